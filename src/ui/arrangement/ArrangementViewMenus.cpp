#include "ui/arrangement/ArrangementView.h"

#include "ui/TempoText.h"
#include "ui/TypingAlertWindow.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/ActionExecutor.h"
#include "model/BarGrid.h"
#include "model/ClipActions.h"
#include "model/ClipSplit.h"
#include "model/DuplicateTrackAction.h"
#include "model/MarkerActions.h"
#include "model/NameRule.h"
#include "model/TrackActions.h"
#include "ui/ClipPalette.h"
#include "ui/arrangement/ClipColourPicker.h"
#include "ui/arrangement/ClipEdits.h"
#include "ui/tracks/PatternDropDialog.h"

#if __has_include("model/RemoveTracksAction.h")
    #include "model/RemoveTracksAction.h"
    #define KAVRO_HAS_REMOVE_TRACKS_ACTION 1
#else
    #define KAVRO_HAS_REMOVE_TRACKS_ACTION 0
#endif

#include <algorithm>
#include <random>
#include <unordered_map>

namespace kavrodaw::ui
{
namespace
{
/** Moves clips along one track to new starts, keeping their lengths ("Move clip"),
    as many single moves would, but finding the clips through one map of the track per
    step instead of a search of the whole project per clip. */
class ShiftTrackClipsAction final : public model::DAWAction
{
public:
    ShiftTrackClipsAction (model::Project& p, juce::Uuid track, std::vector<std::pair<juce::Uuid, double>> newStarts)
        : DAWAction ("Move clip"), project (p), trackId (track)
    {
        shifts.reserve (newStarts.size());
        for (const auto& [id, start] : newStarts)
            shifts.push_back ({ id, 0.0, start, 0.0 });
    }

    bool perform() override { return apply (true); }
    bool undo() override { return apply (false); }
    /** The track's clips, and those of any track that holds one of the clips instead. */
    model::EditTargets getTargets() const override
    {
        auto targets = model::EditTargets::parts();
        const auto* track = project.getTrack (trackId);
        if (track != nullptr)
            targets.trackClips (trackId);
        for (const auto& shift : shifts)
            if (track == nullptr || track->getClip (shift.clipId) == nullptr)
                if (const auto* owner = project.findTrackOwningClip (shift.clipId))
                    targets.trackClips (owner->getId());
        return targets;
    }

private:
    struct Shift
    {
        juce::Uuid clipId;
        double oldStart, newStart, length;
    };

    bool apply (bool forward)
    {
        auto* track = project.getTrack (trackId);
        if (track == nullptr)
            return false;
        std::unordered_map<juce::Uuid, model::Clip*> clips;
        clips.reserve (track->getClips().size());
        for (const auto& c : track->getClips())
            if (c != nullptr)
                clips.emplace (c->getId(), c.get());

        bool any = false;
        for (auto& shift : shifts)
        {
            auto it = clips.find (shift.clipId);
            auto* clip = it != clips.end() ? it->second : nullptr;
            if (clip == nullptr)
                if (auto* owner = project.findTrackOwningClip (shift.clipId))
                    clip = owner->getClip (shift.clipId);
            if (clip == nullptr)
                continue;
            if (! captured)
            {
                shift.oldStart = clip->getRange().startBeat;
                shift.length = clip->getRange().endBeat - clip->getRange().startBeat;
            }
            model::TimeRange range;
            range.startBeat = forward ? shift.newStart : shift.oldStart;
            range.endBeat = range.startBeat + shift.length;
            range.startSample = range.endSample = 0;
            clip->setRange (range);
            any = true;
        }
        captured = true;
        project.markDirty();
        project.sendChangeMessage();
        return any;
    }

    model::Project& project;
    juce::Uuid trackId;
    std::vector<Shift> shifts;
    bool captured = false;
};
} // namespace

namespace detail
{
void transposeClipTree (model::Clip& clip, int semitones)
{
    if (semitones == 0)
        return;
    if (clip.isMidi())
    {
        auto data = clip.getMidiData() != nullptr ? *clip.getMidiData() : model::MidiClipData();
        for (auto& note : data.notes)
            note.noteNumber = juce::jlimit (0, 127, note.noteNumber + semitones);
        data.bumpChangeCounter();
        clip.setMidiData (data);
        return;
    }
    auto audio = clip.getAudioData() != nullptr ? *clip.getAudioData() : model::AudioClipData();
    audio.transposeSemitones = juce::jlimit (-48, 48, audio.transposeSemitones + semitones);
    clip.setAudioData (audio);
}
} // namespace detail

namespace
{
bool sourceUsable (const model::Clip& clip)
{
    const auto* audio = clip.getAudioData();
    return audio != nullptr && audio->sourceFilePath.isNotEmpty() && juce::File::isAbsolutePath (audio->sourceFilePath)
           && juce::File (audio->sourceFilePath).existsAsFile() && ! audio->sourceFileMissing;
}

void addItem (juce::PopupMenu& menu, int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    menu.addItem (id, text, enabled, ticked);
}

const char* const audioPatterns = "*.wav;*.aiff;*.aif;*.flac;*.mp3;*.ogg";

/** The amounts the Insert and Delete Time menus offer: two beats, then one, two and four
    bars from the beat clicked, as the meter there makes them long. */
double timeAmountBeats (const model::TempoMap& tempoMap, double at, int index)
{
    if (index <= 0)
        return 2.0;
    const juce::int64 bars = index == 1 ? 1 : index == 2 ? 2 : 4;
    return model::beatBarsLater (tempoMap, at, bars) - at;
}

juce::String timeAmountText (const model::TempoMap& tempoMap, double at, int index)
{
    if (index <= 0)
        return "2 Beats";
    const auto beats = timeAmountBeats (tempoMap, at, index);
    const auto rounded = std::round (beats);
    const auto beatText = std::abs (beats - rounded) < 1.0e-6 ? juce::String ((juce::int64) rounded) : juce::String (beats, 2);
    const int bars = index == 1 ? 1 : index == 2 ? 2 : 4;
    return beatText + " Beats (" + juce::String (bars) + (bars == 1 ? " Bar)" : " Bars)");
}
} // namespace

//==============================================================================
void ArrangementView::showContextMenu (const juce::MouseEvent& e)
{
    const auto [trackIndex, clip] = clipAtPosition (e.x, e.y);
    contextTrack = trackIndex;
    contextBeat = snapEnabled ? snapToGrid (beatAtX (e.x)) : beatAtX (e.x);

    juce::PopupMenu menu;
    if (clip != nullptr)
        buildClipContextMenu (menu, clip, trackIndex);
    else
        buildEmptySpaceContextMenu (menu, trackIndex);

    // The completion keeps ids, not the clip: it may be gone when the menu closes.
    const auto clipId = clip != nullptr ? clip->getId() : juce::Uuid::null();
    const auto press = std::make_shared<juce::MouseEvent> (e);
    juce::Component::SafePointer<ArrangementView> safe (this);
    const auto screen = e.getScreenPosition();
    const juce::Rectangle<int> area (screen.x, screen.y, 1, 1);
    std::function<void (int)> completion = [safe, clipId, trackIndex = trackIndex, press] (int id)
                        {
                            auto* view = safe.getComponent();
                            if (view == nullptr || id == 0)
                                return;
                            if (clipId.isNull())
                            {
                                view->handleEmptySpaceMenuResult (id, trackIndex, *press);
                                return;
                            }
                            const auto [index, found] = view->findClipById (clipId);
                            if (found != nullptr)
                                view->handleClipMenuResult (id, found, index, *press);
                        };
    if (showPopupMenu)
        showPopupMenu (menu, area, std::move (completion));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area), std::move (completion));
}

void ArrangementView::buildClipContextMenu (juce::PopupMenu& menu, model::Clip* clip, int trackIndex)
{
    if (clip == nullptr)
        return;
    const auto* track = project.getTrackByIndex (trackIndex);

    addItem (menu, 1, "Delete Clip");
    addItem (menu, 2, "Duplicate Clip");
    menu.addSeparator();
    addItem (menu, 3, "Cut");
    addItem (menu, 4, "Copy");
    menu.addSeparator();

    if (clip->isMidi())
    {
        const auto renderable = track != nullptr
                                && (track->getType() == model::TrackType::midi || track->getType() == model::TrackType::instrument);
        addItem (menu, 10, "Open in Piano Roll");
        addItem (menu, 12, "Render MIDI Clip to New Audio Track", renderable);
        addItem (menu, 14, "Render MIDI Clip to File...", renderable);
        addItem (menu, 30, "Import MIDI File...");
        menu.addSeparator();
    }

    addItem (menu, 11, "Split Clip at Cursor");
    juce::PopupMenu transpose;
    addItem (transpose, 50, "Semitone +1");
    addItem (transpose, 51, "Semitone -1");
    transpose.addSeparator();
    addItem (transpose, 52, "Octave +1");
    addItem (transpose, 53, "Octave -1");
    menu.addSubMenu ("Transpose", transpose);

    if (clip->isAudio())
    {
        const auto* audio = clip->getAudioData();
        const auto renderable = track != nullptr && ! track->isFolderTrack();
        addItem (menu, 13, "Render Clip to New Audio Track", renderable);
        addItem (menu, 15, "Render Clip to File...", renderable);
        menu.addSeparator();

        const auto fadeIn = audio != nullptr ? (int) audio->fadeInType : 0;
        const auto fadeOut = audio != nullptr ? (int) audio->fadeOutType : 0;
        const char* shapes[] { "None", "Linear", "Equal Power", "S-Curve" };
        juce::PopupMenu fadeInMenu, fadeOutMenu;
        for (int i = 0; i < 4; ++i)
        {
            addItem (fadeInMenu, 70 + i, shapes[i], true, fadeIn == i);
            addItem (fadeOutMenu, 74 + i, shapes[i], true, fadeOut == i);
        }
        menu.addSubMenu ("Fade In Shape", fadeInMenu);
        menu.addSubMenu ("Fade Out Shape", fadeOutMenu);
        addItem (menu, 78, "Fade In Length: 1 Beat");
        addItem (menu, 79, "Fade In Length: 2 Beats");
        addItem (menu, 80, "Fade In Length: Clear");
        addItem (menu, 81, "Fade Out Length: 1 Beat");
        addItem (menu, 82, "Fade Out Length: 2 Beats");
        addItem (menu, 83, "Fade Out Length: Clear");
        addItem (menu, 84, "Reset Time Stretch");
        menu.addSeparator();

        const auto reversed = audio != nullptr && audio->reversed;
        addItem (menu, 85, reversed ? "Unreverse" : "Reverse", true, reversed);
        menu.addSeparator();

        addItem (menu, 90, "Set BPM...");
        const auto bpm = audio != nullptr ? (double) audio->detectedBpm : 0.0;
        const auto beatSyncOff = audio != nullptr && audio->beatDetectionDisabled;
        if (bpm > 0.0 && ! beatSyncOff)
        {
            addItem (menu, 86, "Halve BPM  (" + wholeBpm (bpm) + " -> " + wholeBpm (bpm * 0.5) + ")");
            addItem (menu, 87, "Double BPM  (" + wholeBpm (bpm) + " -> " + wholeBpm (bpm * 2.0) + ")");
            addItem (menu, 89, "Apply Beat Match  (" + tempoText (bpm) + ")");
        }
        addItem (menu, 88, beatSyncOff ? "Enable Beat Sync" : "Disable Beat Sync", true, beatSyncOff);
        addItem (menu, 96, "Align start to grid");
        addItem (menu, 92, "Preserve Pitch", true, audio != nullptr && audio->preservePitch);
        menu.addSeparator();

        const auto usable = sourceUsable (*clip);
        juce::PopupMenu convert, studio, smart;
        addItem (convert, 99, "Fast (Local Preview)", usable);
        convert.addSeparator();
        addItem (studio, 1097, "Auto-detect", usable);
        addItem (studio, 1197, "Monophonic (Lead/Bass/Vocal)", usable);
        addItem (studio, 1297, "Polyphonic (Chords/Piano/Guitar)", usable);
        convert.addSubMenu ("Studio (Cloud)", studio, usable);
        addItem (smart, 1100, "Auto-detect", usable);
        addItem (smart, 1200, "Monophonic (Lead/Bass/Vocal)", usable);
        addItem (smart, 1300, "Polyphonic (Chords/Piano/Guitar)", usable);
        convert.addSubMenu ("Smart (Fast -> Studio refine)", smart, usable);
        menu.addSubMenu ("Convert to MIDI", convert);

        addItem (menu, 91, "Separate Stems...");
        juce::PopupMenu veri;
        const char* lanes[] { "vocals", "other", "bass", "drums", "guitar", "piano" };
        for (int i = 0; i < 6; ++i)
            addItem (veri, 200 + i, juce::String (lanes[i]) + " input", usable);
        veri.addSeparator();
        addItem (veri, 206, "Set as analysis source", usable);
        menu.addSubMenu ("Veri Zudoz", veri);
    }

    menu.addSeparator();
    addItem (menu, 5, "Rename Clip");
    addItem (menu, 6, "Change Color...");

    // A stack of takes (clips over one another on the track): the one heard is chosen here,
    // whichever of them lies on top.
    if (auto* owner = project.getTrackByIndex (trackIndex); owner != nullptr && owner->getClip (clip->getId()) != nullptr)
    {
        const auto stack = takeStackOf (*owner, *clip);
        if (stack.size() > 1)
        {
            juce::PopupMenu takes;
            const auto labels = takeMenuLabels (stack);
            for (size_t k = 0; k < stack.size() && (int) k < maxTakeMenuItems; ++k)
                addItem (takes, firstTakeMenuId + (int) k, labels[k], true, ! stack[k]->isMuted());
            menu.addSubMenu ("Take Heard", takes);
        }
    }
}

std::vector<model::Clip*> ArrangementView::takeStackOf (model::Track& track, const model::Clip& clip) const
{
    std::vector<model::Clip*> stack;
    const auto& range = clip.getRange();
    for (const auto& c : track.getClips())
        if (c != nullptr
            && (c.get() == &clip || (c->getRange().startBeat < range.endBeat && range.startBeat < c->getRange().endBeat)))
            stack.push_back (c.get());
    return stack;
}

std::vector<juce::String> ArrangementView::takeMenuLabels (const std::vector<model::Clip*>& stack)
{
    std::vector<juce::String> labels;
    for (size_t k = 0; k < stack.size(); ++k)
    {
        const auto& name = stack[k]->getName();
        labels.push_back (name.isEmpty() ? "Clip " + juce::String ((int) k + 1) : name);
    }
    // Takes that share a name (two recordings named alike, a copy) are told apart by the
    // file they play, else by their place in the stack.
    std::vector<juce::String> told (labels);
    for (size_t k = 0; k < stack.size(); ++k)
    {
        if (std::count (labels.begin(), labels.end(), labels[k]) < 2)
            continue;
        const auto* audio = stack[k]->getAudioData();
        const auto file = audio != nullptr ? juce::File::createFileWithoutCheckingPath (audio->sourceFilePath).getFileName() : juce::String();
        told[k] = labels[k] + " (" + (file.isNotEmpty() ? file : "clip " + juce::String ((int) k + 1)) + ")";
    }
    const auto byFile = told;
    for (size_t k = 0; k < stack.size(); ++k)
        if (std::count (byFile.begin(), byFile.end(), byFile[k]) > 1)
            told[k] = labels[k] + " (clip " + juce::String ((int) k + 1) + ")";
    return told;
}

void ArrangementView::chooseTake (model::Track& track, const model::Clip& chosen)
{
    // Heard over its own beats, the other takes outside them, by the rule a recording's take keeps.
    const auto choice = TakeLayering::choose (track, project.getTempoMap(), chosen.getId());
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (actionExecutor != nullptr)
        step.emplace (*actionExecutor, "Choose take");
    bool changed = false;
    for (const auto& after : choice.changed)
    {
        auto* clip = track.getClip (after.getId());
        if (clip == nullptr)
            continue;
        if (actionExecutor != nullptr)
        {
            changed = actionExecutor->perform (std::make_unique<model::EditClipAction> (project, clip->getId(), clip->toValueTree().createCopy(),
                                                                                       after.toValueTree().createCopy()))
                      || changed;
        }
        else
        {
            *clip = after;
            changed = true;
        }
    }
    for (const auto& part : choice.added)
    {
        if (actionExecutor != nullptr)
        {
            changed = actionExecutor->perform (std::make_unique<model::AddClipAction> (project, track.getId(), part.toValueTree())) || changed;
        }
        else
        {
            track.addClip (std::make_unique<model::Clip> (part));
            changed = true;
        }
    }
    if (changed && actionExecutor == nullptr)
    {
        project.markDirty();
        project.sendChangeMessage();
    }
    repaint();
}

void ArrangementView::handleClipMenuResult (int id, model::Clip* clip, int trackIndex, const juce::MouseEvent& e)
{
    if (clip == nullptr)
        return;

    const auto numTracks = project.getNumTracks();
    const auto inRange = trackIndex >= 0 && trackIndex < numTracks;
    auto* track = project.getTrackByIndex (trackIndex);
    const auto clipId = clip->getId();

    if (id >= firstTakeMenuId && id < firstTakeMenuId + maxTakeMenuItems)
    {
        if (track != nullptr && track->getClip (clipId) != nullptr)
        {
            const auto stack = takeStackOf (*track, *clip);
            if ((size_t) (id - firstTakeMenuId) < stack.size())
                chooseTake (*track, *stack[(size_t) (id - firstTakeMenuId)]);
        }
        return;
    }

    const auto deleteClip = [this, clipId, trackIndex]
    {
        // Decided before the clip goes: afterwards activeClip may point at freed memory.
        if (activeClip != nullptr && activeClip->getId() == clipId)
            activeClip = nullptr;
        if (actionExecutor != nullptr)
            (void) actionExecutor->perform (std::make_unique<model::DeleteClipAction> (project, clipId));
        else if (auto* t = project.getTrackByIndex (trackIndex))
            t->removeClip (clipId);
        selectedClipIds.erase (clipId.toString());
        project.markDirty();
        rebuildClipThumbnails();
        repaint();
    };

    switch (id)
    {
        case 1:
            if (inRange)
                deleteClip();
            return;
        case 2:
            if (trackIndex >= 0)
            {
                // A clip of the selection duplicates the selection with it, as Ctrl+D does.
                if (selectedClipIds.count (clip->getId().toString()) > 0)
                    duplicateClips (getSelectedClips());
                else
                    duplicateClip (trackIndex, *clip);
            }
            return;
        case 3:
            if (trackIndex >= 0)
            {
                activeClip = clip;
                activeTrack = trackIndex;
                copyClipToClipboard (*clip);
                if (trackIndex < numTracks)
                    deleteClip();
            }
            return;
        case 4:
            activeClip = clip;
            activeTrack = trackIndex;
            copyClipToClipboard (*clip);
            return;
        case 5:
        {
            juce::Component::SafePointer<ArrangementView> safe (this);
            auto answer = [safe, clipId] (bool ok, juce::String text)
            {
                auto* view = safe.getComponent();
                text = text.trim();
                if (view == nullptr || ! ok || text.isEmpty())
                    return;
                if (auto* found = view->findClipById (clipId).second)
                    view->commitClipEdit (*found, [text] (model::Clip& c)
                                          {
                                              if (c.getName() == text)
                                                  return false;
                                              c.setName (text);
                                              return true;
                                          });
            };
            requestText ("Rename Clip", "Enter a new name for \"" + clip->getName() + "\":", "name", "Name", clip->getName(), {}, 0,
                         answer);
            return;
        }
        case 6:
        {
            auto picker = std::make_unique<ClipColourPickerComponent>();
            juce::Component::SafePointer<ArrangementView> safe (this);
            picker->onColourSelected = [safe, clipId] (juce::Colour colour)
            {
                auto* view = safe.getComponent();
                if (view == nullptr)
                    return;
                if (auto* found = view->findClipById (clipId).second)
                {
                    found->setColor (colour);
                    view->project.markDirty();
                    view->project.sendChangeMessage();
                    view->repaint();
                }
            };
            const auto screen = e.getScreenPosition();
            const juce::Rectangle<int> area (screen.x, screen.y, 1, 1);
            if (showColourPicker)
                showColourPicker (std::move (picker), area);
            else
                juce::CallOutBox::launchAsynchronously (std::move (picker), area, nullptr);
            return;
        }
        case 10:
            if (clip->isMidi() && inRange && track != nullptr && onOpenPianoRoll)
            {
                Logger::info ("Opening piano roll from context menu for: " + clip->getName());
                try
                {
                    onOpenPianoRoll (*track, *clip);
                }
                catch (const std::exception& ex)
                {
                    Logger::error ("Exception opening piano roll from menu: " + juce::String (ex.what()));
                }
                catch (...)
                {
                    Logger::error ("Unknown exception opening piano roll from menu");
                }
            }
            return;
        case 12:
        case 14:
            if (inRange && clip->isMidi() && track != nullptr
                && (track->getType() == model::TrackType::midi || track->getType() == model::TrackType::instrument)
                && track->getClip (clipId) != nullptr)
            {
                if (id == 12 && onRenderMidiClipToNewAudioTrack)
                    onRenderMidiClipToNewAudioTrack (*track, *clip);
                else if (id == 14 && onExportClipStemToFile)
                    onExportClipStemToFile (*track, *clip);
            }
            return;
        case 13:
        case 15:
            if (inRange && clip->isAudio() && track != nullptr && ! track->isFolderTrack() && track->getClip (clipId) != nullptr)
            {
                if (id == 13 && onRenderMidiClipToNewAudioTrack)
                    onRenderMidiClipToNewAudioTrack (*track, *clip);
                else if (id == 15 && onExportClipStemToFile)
                    onExportClipStemToFile (*track, *clip);
            }
            return;
        case 30:
            importChosenFilesAsDrop (choose ("Import MIDI File...", "*.mid;*.midi"), e.x, e.y);
            return;
        default:
            break;
    }

    const auto* audio = clip->getAudioData();
    const auto hasSource = clip->isAudio() && audio != nullptr && audio->sourceFilePath.isNotEmpty();
    const juce::File source = hasSource && juce::File::isAbsolutePath (audio->sourceFilePath) ? juce::File (audio->sourceFilePath)
                                                                                              : juce::File();

    if (id == 91)
    {
        if (hasSource && onOpenStemSeparation)
            onOpenStemSeparation (source, clip->getName());
        return;
    }

    const std::pair<int, int> modes[] { { 99, 2 }, { 1097, 1 }, { 1197, 11 }, { 1297, 21 }, { 1100, 3 }, { 1200, 13 }, { 1300, 23 } };
    for (const auto& [itemId, mode] : modes)
        if (id == itemId)
        {
            if (hasSource && onAudioToMidi)
                onAudioToMidi (source, clip->getName(), clipId.toString(), clip->getRange(), audio->sourceOffset, 0.0, mode);
            return;
        }

    if (id >= 200 && id <= 205)
    {
        if (hasSource && onOpenRevarevInputLane && source.existsAsFile() && ! audio->sourceFileMissing)
            onOpenRevarevInputLane (source, id - 200);
        return;
    }
    if (id == 206)
    {
        if (hasSource && onOpenRevarev)
            onOpenRevarev (source);
        return;
    }

    handleClipEditMenuItem (id, *clip, trackIndex, e);
}

//==============================================================================
bool ArrangementView::commitClipEdit (model::Clip& clip, const std::function<bool (model::Clip&)>& edit)
{
    const auto before = clip.toValueTree().createCopy();
    auto working = model::Clip::fromValueTree (before);
    if (! edit (working))
        return false;
    const auto after = working.toValueTree().createCopy();

    if (actionExecutor != nullptr)
    {
        if (! actionExecutor->perform (std::make_unique<model::EditClipAction> (project, clip.getId(), before, after)))
            return false;
    }
    else
    {
        clip = model::Clip::fromValueTree (after);
        project.markDirty();
        project.sendChangeMessage();
    }
    rebuildClipThumbnails();
    repaint();
    return true;
}

void ArrangementView::handleClipEditMenuItem (int id, model::Clip& clip, int trackIndex, const juce::MouseEvent& e)
{
    const auto clipId = clip.getId();
    const auto isAudio = clip.isAudio();
    const auto& tempoMap = project.getTempoMap();
    const auto durationOf = [this] (const model::Clip& c) -> double
    {
        const auto* audio = c.getAudioData();
        if (audio == nullptr)
            return 0.0;
        const auto* info = audioFileManager.getFileInfo (audio->sourceFilePath);
        return info != nullptr ? info->durationSeconds : 0.0;
    };

    if (id >= 50 && id <= 53)
    {
        const int amounts[] { 1, -1, 12, -12 };
        commitClipEdit (clip, [n = amounts[id - 50]] (model::Clip& c)
                        {
                            detail::transposeClipTree (c, n);
                            return true;
                        });
        return;
    }

    if (id == 11)
    {
        auto* track = project.getTrackByIndex (trackIndex);
        if (track == nullptr)
            return;
        auto b = beatAtX (e.x);
        if (snapEnabled)
            b = snapToGrid (b);
        if (splitClipAtBeat (*track, clip, b) && actionExecutor == nullptr)
        {
            project.markDirty();
            project.sendChangeMessage();
        }
        rebuildClipThumbnails();
        repaint();
        return;
    }

    if (! isAudio)
        return;

    const auto L = clip.getRange().getLengthBeats();
    const auto tempo = tempoMap.getTempoAtBeat (clip.getRange().startBeat);
    const auto duration = durationOf (clip);
    const auto setEnd = [] (model::Clip& c, double end)
    {
        auto r = c.getRange();
        r.endBeat = end;
        r.startSample = r.endSample = 0;
        c.setRange (r);
    };

    std::function<bool (model::Clip&)> edit;
    bool invalidate = false;
    switch (id)
    {
        case 70: case 71: case 72: case 73:
            edit = [id] (model::Clip& c) { c.getOrCreateAudioData().fadeInType = (model::ClipFadeType) (id - 70); return true; };
            break;
        case 74: case 75: case 76: case 77:
            edit = [id] (model::Clip& c) { c.getOrCreateAudioData().fadeOutType = (model::ClipFadeType) (id - 74); return true; };
            break;
        case 78: case 79: case 80:
            edit = [id, L] (model::Clip& c)
            {
                auto& a = c.getOrCreateAudioData();
                a.fadeInLength = id == 80 ? 0.0 : juce::jmin (id == 78 ? 1.0 : 2.0, juce::jmax (0.0, L - a.fadeOutLength - 0.0001));
                return true;
            };
            break;
        case 81: case 82: case 83:
            edit = [id, L] (model::Clip& c)
            {
                auto& a = c.getOrCreateAudioData();
                a.fadeOutLength = id == 83 ? 0.0 : juce::jmin (id == 81 ? 1.0 : 2.0, juce::jmax (0.0, L - a.fadeInLength - 0.0001));
                return true;
            };
            break;
        case 84:
            edit = [] (model::Clip& c) { c.getOrCreateAudioData().timeStretchRatio = 1.0; return true; };
            break;
        case 85:
            edit = [] (model::Clip& c) { auto& a = c.getOrCreateAudioData(); a.reversed = ! a.reversed; return true; };
            break;
        case 86: case 87:
            invalidate = true;
            edit = [id, duration, setEnd] (model::Clip& c)
            {
                auto& a = c.getOrCreateAudioData();
                if (a.detectedBpm <= 0.0f)
                    return false;
                a.detectedBpm *= id == 86 ? 0.5f : 2.0f;
                a.timeStretchRatio *= id == 86 ? 2.0 : 0.5;
                if (a.beatMatchApplied && duration > 0.0)
                    setEnd (c, c.getRange().startBeat + duration * a.detectedBpm / 60.0);
                return true;
            };
            break;
        case 88:
            invalidate = true;
            edit = [tempo, duration, setEnd] (model::Clip& c)
            {
                auto& a = c.getOrCreateAudioData();
                a.beatDetectionDisabled = ! a.beatDetectionDisabled;
                if (! a.beatDetectionDisabled && a.detectedBpm > 0.0f)
                {
                    a.timeStretchRatio = tempo / a.detectedBpm;
                    a.beatMatchApplied = true;
                    if (duration > 0.0)
                        setEnd (c, c.getRange().startBeat + duration * a.detectedBpm / 60.0);
                }
                return true;
            };
            break;
        case 89:
            edit = [this, tempo, duration] (model::Clip& c)
            {
                if (c.getAudioData() == nullptr)
                    return false;
                auto& a = c.getOrCreateAudioData();
                const double bpm = a.detectedBpm;
                if (bpm <= 0.0 || tempo <= 0.0)
                    return false;
                a.timeStretchRatio = tempo / bpm;
                a.beatMatchApplied = true;
                if (audioFileManager.getFileInfo (a.sourceFilePath) != nullptr)
                {
                    const auto length = duration * bpm / 60.0;
                    const auto offset = a.firstBeatOffsetSec * bpm / 60.0;
                    auto anchor = c.getRange().startBeat;
                    if (snapEnabled)
                        anchor = snapToGrid (anchor);
                    const auto start = anchor - offset >= 0.0 ? anchor - offset : anchor;
                    model::TimeRange r;
                    r.startBeat = start;
                    r.endBeat = start + length;
                    c.setRange (r);
                }
                return true;
            };
            break;
        case 92:
            edit = [] (model::Clip& c) { auto& a = c.getOrCreateAudioData(); a.preservePitch = ! a.preservePitch; return true; };
            break;
        case 96:
            if (trackIndex < 0 || L <= 0.0)
                return;
            invalidate = true;
            edit = [this, L] (model::Clip& c)
            {
                auto r = c.getRange();
                // The grid applies here whether or not snapping is on.
                const auto snapped = nearestGridLine (r.startBeat);
                if (std::abs (snapped - r.startBeat) < 1.0e-9)
                    return false;
                r.startBeat = snapped;
                r.endBeat = snapped + L;
                c.setRange (r);
                return true;
            };
            break;
        case 90:
        {
            const auto* audio = clip.getAudioData();
            const auto initial = audio != nullptr && audio->detectedBpm > 0.0f ? juce::String (audio->detectedBpm, 1) : juce::String();
            juce::Component::SafePointer<ArrangementView> safe (this);
            auto answer = [safe, clipId, trackIndex] (bool ok, juce::String text)
            {
                auto* view = safe.getComponent();
                if (view == nullptr || ! ok)
                    return;
                const auto value = text.trim().getDoubleValue();
                if (value < 20.0 || value > 999.0)
                    return;
                auto* t = view->project.getTrackByIndex (trackIndex);
                auto* c = t != nullptr ? t->getClip (clipId) : nullptr;
                if (c == nullptr || ! c->isAudio())
                    return;
                const auto tempoHere = view->project.getTempoMap().getTempoAtBeat (c->getRange().startBeat);
                const auto* info = c->getAudioData() != nullptr ? view->audioFileManager.getFileInfo (c->getAudioData()->sourceFilePath)
                                                               : nullptr;
                const auto dur = info != nullptr ? info->durationSeconds : 0.0;
                view->invalidateClipThumbnail (clipId);
                view->commitClipEdit (*c, [value, tempoHere, dur] (model::Clip& w)
                                      {
                                          auto& a = w.getOrCreateAudioData();
                                          a.detectedBpm = (float) value;
                                          if (a.beatMatchApplied)
                                          {
                                              if (tempoHere > 0.0)
                                                  a.timeStretchRatio = tempoHere / value;
                                              if (dur > 0.0)
                                              {
                                                  auto r = w.getRange();
                                                  r.endBeat = r.startBeat + dur * value / 60.0;
                                                  r.startSample = r.endSample = 0;
                                                  w.setRange (r);
                                              }
                                          }
                                          return true;
                                      });
            };
            requestText ("Set Clip BPM", "Enter the BPM for this audio clip:", "bpm", "BPM", initial, "0123456789.", 6, answer);
            return;
        }
        default:
            return;
    }

    if (invalidate)
        invalidateClipThumbnail (clipId);
    if (! commitClipEdit (clip, edit) && id != 96)
        repaint();
}

//==============================================================================
void ArrangementView::buildEmptySpaceContextMenu (juce::PopupMenu& menu, int trackIndex)
{
    juce::PopupMenu addTrack;
    addItem (addTrack, 300, "Audio Track");
    addItem (addTrack, 301, "Instrument Track");
    addItem (addTrack, 302, "MIDI Track");
    addItem (addTrack, 303, "Folder Track");
    menu.addSubMenu ("Add Track", addTrack);
    menu.addSeparator();

    const auto hasClipboard = clipClipboard.isValid() && clipClipboard.getNumChildren() > 0;
    if (const auto* track = project.getTrackByIndex (trackIndex))
    {
        const auto id = track->getId();
        const auto many = selectedTrackIds != nullptr && selectedTrackIds->size() >= 2 && selectedTrackIds->count (id) > 0;
        addItem (menu, 40, many ? "Delete " + juce::String ((int) selectedTrackIds->size()) + " Tracks" : juce::String ("Delete Track"));
        addItem (menu, 320, "Duplicate Track");
        addItem (menu, 321, "Rename Track...");
        menu.addSeparator();
        if (track->getType() == model::TrackType::midi)
            addItem (menu, 20, "Create MIDI Clip");
        if (track->getType() == model::TrackType::audio)
            addItem (menu, 21, "Create Audio Clip...");
        addItem (menu, 95, "Drop Pattern...");
        menu.addSeparator();
        addItem (menu, 7, "Paste", hasClipboard);
        menu.addSeparator();

        // Bars are counted by the meter at the beat clicked: in 3/4 one bar is 3 beats.
        juce::PopupMenu insertTime, deleteTime;
        for (int i = 0; i < 4; ++i)
        {
            const auto text = timeAmountText (project.getTempoMap(), contextBeat, i);
            addItem (insertTime, 310 + i, text);
            addItem (deleteTime, 314 + i, text);
        }
        menu.addSubMenu ("Insert Time Here", insertTime);
        menu.addSubMenu ("Delete Time Here", deleteTime);
        return;
    }

    juce::PopupMenu import;
    addItem (import, 30, "MIDI File...");
    addItem (import, 304, "Audio File...");
    menu.addSubMenu ("Import", import);
    menu.addSeparator();
    addItem (menu, 305, "Add Marker Here");
    addItem (menu, 306, "Set Loop Start Here");
    addItem (menu, 307, "Set Loop End Here");
    menu.addSeparator();
    addItem (menu, 308, "Paste", hasClipboard && project.getNumTracks() > 0);
}

void ArrangementView::insertOrDeleteTime (double b, double a, bool insert)
{
    model::ActionExecutor* undo = actionExecutor;
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (undo != nullptr)
        step.emplace (*undo, insert ? "Insert time" : "Delete time");

    const auto e = b + a;
    for (const auto& track : project.getTracks())
    {
        std::vector<juce::Uuid> deletions;
        std::vector<std::pair<juce::Uuid, double>> moves;
        for (const auto& clip : track->getClips())
        {
            const auto& r = clip->getRange();
            if (insert)
            {
                if (r.startBeat >= b - 1.0e-9)
                    moves.emplace_back (clip->getId(), r.startBeat + a);
            }
            else if (r.startBeat >= b - 1.0e-9 && r.endBeat <= e + 1.0e-9)
                deletions.push_back (clip->getId());
            else if (r.startBeat >= e - 1.0e-9)
                moves.emplace_back (clip->getId(), r.startBeat - a);
        }

        for (const auto& id : deletions)
        {
            if (undo != nullptr)
                (void) undo->perform (std::make_unique<model::DeleteClipAction> (project, id)); // the undo manager owns it
            else
                track->removeClip (id);
        }
        if (moves.empty())
            continue;
        if (undo != nullptr)
            (void) undo->perform (std::make_unique<ShiftTrackClipsAction> (project, track->getId(), std::move (moves))); // likewise
        else
            for (const auto& [id, start] : moves)
                if (auto* clip = track->getClip (id))
                {
                    auto r = clip->getRange();
                    const auto length = r.getLengthBeats();
                    r.startBeat = start;
                    r.endBeat = start + length;
                    clip->setRange (r);
                }
    }

    project.markDirty();
    if (undo == nullptr)
        project.sendChangeMessage();
    rebuildClipThumbnails();
    repaint();
    Logger::info ((insert ? "Inserted " : "Deleted ") + juce::String ((int) a) + " beats at beat " + juce::String (b, 2));
}

void ArrangementView::handleEmptySpaceMenuResult (int id, int trackIndex, const juce::MouseEvent& e)
{
    auto b = beatAtX (e.x);
    if (snapEnabled)
        b = snapToGrid (b);
    auto* track = project.getTrackByIndex (trackIndex);

    if (id >= 300 && id <= 303)
    {
        const char* labels[] { "Audio", "Instrument", "MIDI", "Folder" };
        const model::TrackType types[] { model::TrackType::audio, model::TrackType::instrument, model::TrackType::midi,
                                         model::TrackType::folder };
        const auto name = juce::String (labels[id - 300]) + " " + juce::String (project.getNumTracks() + 1);
        const auto colour = nextPaletteColor();
        const auto insertIndex = trackIndex >= 0 ? trackIndex + 1 : -1;
        if (actionExecutor != nullptr)
            (void) actionExecutor->perform (
                std::make_unique<model::AddTrackAction> (project, name, types[id - 300], colour, std::nullopt, insertIndex));
        else if (auto* added = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, name, labels[id - 300]),
                                                 types[id - 300], insertIndex))
            added->setColor (colour);
        return;
    }

    switch (id)
    {
        case 40:
        {
            if (trackIndex < 0)
                return;
            if (track != nullptr)
            {
                const auto trackId = track->getId();
                std::vector<juce::Uuid> ids;
                const auto many = selectedTrackIds != nullptr && selectedTrackIds->size() >= 2 && selectedTrackIds->count (trackId) > 0;
                if (many)
                {
                    for (const auto& t : project.getTracks()) // track order, so undo restores positions in turn
                        if (selectedTrackIds->count (t->getId()) > 0)
                            ids.push_back (t->getId());
                    selectedTrackIds->clear();
                }
                else
                {
                    ids.push_back (trackId);
                    if (selectedTrackIds != nullptr)
                        selectedTrackIds->erase (trackId);
                }
                selectedClipIds.clear();
                activeClip = nullptr;
                activeTrack = -1;
#if KAVRO_HAS_REMOVE_TRACKS_ACTION
                if (actionExecutor != nullptr)
                    (void) actionExecutor->perform (std::make_unique<model::RemoveTracksAction> (project, ids));
                else
#endif
                    for (const auto& removeId : ids)
                        project.removeTrack (removeId);
            }
            if (onTrackSelectionChanged)
                onTrackSelectionChanged();
            project.markDirty();
            rebuildClipThumbnails();
            repaint();
            return;
        }
        case 320:
        {
            if (track == nullptr)
                return;
            // The whole channel, as one step: instrument, inserts, mixer, sends, routing, lanes, clips.
            const auto sourceName = track->getName();
            auto duplicate = std::make_unique<model::DuplicateTrackAction> (project, track->getId(), nextPaletteColor());
            if (actionExecutor != nullptr ? ! actionExecutor->perform (std::move (duplicate)) : ! duplicate->perform())
                return;
            project.markDirty();
            rebuildClipThumbnails();
            repaint();
            Logger::info ("Duplicated track: " + sourceName);
            return;
        }
        case 321:
        {
            if (track == nullptr)
                return;
            juce::Component::SafePointer<ArrangementView> safe (this);
            auto answer = [safe, trackId = track->getId()] (bool ok, juce::String text)
            {
                auto* view = safe.getComponent();
                text = text.trim();
                if (view == nullptr || ! ok || text.isEmpty())
                    return;
                auto* t = view->project.getTrack (trackId);
                if (t == nullptr || t->getName() == text)
                    return;
                if (view->actionExecutor != nullptr)
                    (void) view->actionExecutor->perform (std::make_unique<model::RenameTrackAction> (view->project, trackId, text));
                else if (const auto chosen = model::NameRule::forTrack (view->project, text, { trackId }); ! chosen.isRefused())
                {
                    // The one name rule, as the undoable rename holds it.
                    t->setName (chosen.name);
                    view->project.markDirty();
                    view->project.sendChangeMessage();
                }
                Logger::info ("Track renamed to: " + t->getName());
            };
            const auto message = "Enter a new name for \"" + track->getName() + "\":";
            requestText ("Rename Track", message, "name", "Name", track->getName(), {}, 0, answer);
            return;
        }
        case 20:
            if (trackIndex >= 0)
                createMidiClipAt (trackIndex, b);
            return;
        case 21:
        case 304:
        {
            if (id == 21 && trackIndex < 0)
                return;
            const auto files = choose ("Import Audio File...", audioPatterns);
            if (files.isEmpty())
                return;
            if (id == 21)
                importDroppedAudioFiles (files, {}, e.x, e.y);
            else
                importChosenFilesAsDrop (files, e.x, e.y);
            return;
        }
        case 30:
            importChosenFilesAsDrop (choose ("Import MIDI File...", "*.mid;*.midi"), e.x, e.y);
            return;
        case 95:
            showPatternDropDialog (trackIndex, b);
            return;
        case 7:
            if (trackIndex >= 0)
                pasteClipFromClipboard (trackIndex, b);
            return;
        case 308:
        {
            const auto n = project.getNumTracks();
            if (n == 0)
                return;
            int target = n - 1;
            if (selectedTrackIds != nullptr && ! selectedTrackIds->empty())
                for (int i = 0; i < n; ++i)
                    if (selectedTrackIds->count (project.getTrackByIndex (i)->getId()) > 0)
                    {
                        target = i;
                        break;
                    }
            pasteClipFromClipboard (target, b);
            return;
        }
        case 310: case 311: case 312: case 313:
            insertOrDeleteTime (b, timeAmountBeats (project.getTempoMap(), b, id - 310), true);
            return;
        case 314: case 315: case 316: case 317:
            insertOrDeleteTime (b, timeAmountBeats (project.getTempoMap(), b, id - 314), false);
            return;
        case 305:
        {
            const model::Marker marker (model::NameRule::freeName (project, model::NameRule::Kind::marker, "Marker", "Marker"), b,
                                        juce::Colours::yellow);
            const auto tree = marker.toValueTree();
            bool added = false;
            if (actionExecutor != nullptr)
                added = actionExecutor->perform (std::make_unique<model::AddMarkerAction> (project, tree));
            else if (auto* markers = project.getMarkerTrack())
                added = markers->addMarkerFromTree (tree) != nullptr;
            if (! added)
            {
                Logger::warning ("Marker not added at beat " + juce::String (b, 2));
                return;
            }
            if (! markerLaneVisible)
                setMarkerLaneVisible (true);
            project.markDirty();
            repaint();
            Logger::info ("Marker added at beat " + juce::String (b, 2));
            return;
        }
        case 306:
        case 307:
        {
            constexpr double minLoop = 0.015625;
            const auto p = juce::jmax (0.0, b);
            auto& transport = project.getTransportState();
            if (id == 306)
            {
                transport.setLoopStartBeat (p);
                transport.setLoopEndBeat (juce::jmax (transport.getLoopEndBeat(), p + minLoop));
            }
            else if (p >= transport.getLoopStartBeat() + minLoop)
                transport.setLoopEndBeat (p);
            else if (p < minLoop)
            {
                transport.setLoopStartBeat (0.0);
                transport.setLoopEndBeat (minLoop);
            }
            else
            {
                transport.setLoopStartBeat (p - minLoop);
                transport.setLoopEndBeat (p);
            }
            project.markDirty();
            repaintLoopIfMoved();
            return;
        }
        default:
            return;
    }
}

//==============================================================================
void ArrangementView::importChosenFilesAsDrop (const juce::Array<juce::File>& files, int x, int y)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add (f.getFullPathName());
    if (! paths.isEmpty())
        dropFilesAt (paths, x, y);
}

//==============================================================================
void ArrangementView::requestText (const juce::String& title, const juce::String& message, const juce::String& fieldName,
                                   const juce::String& label, const juce::String& initialText,
                                   const juce::String& allowedCharacters, int maxLength,
                                   std::function<void (bool, juce::String)> answer)
{
    if (askText)
    {
        askText (title, message, fieldName, label, initialText, allowedCharacters, maxLength, std::move (answer));
        return;
    }
    auto* window = new TypingAlertWindow (title, message, juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor (fieldName, initialText, label);
    if (auto* editor = window->getTextEditor (fieldName))
    {
        editor->setInputRestrictions (maxLength, allowedCharacters);
        // Ordered with the buttons and above them: the field is where the window's keyboard goes,
        // now and whenever the window system makes the window active.
        editor->setExplicitFocusOrder (1);
    }
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The window deletes itself when it closes (the last argument).
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, fieldName, answer = std::move (answer)] (int result)
                             { answer (result == 1, window->getTextEditorContents (fieldName)); }),
                             true);
}

//==============================================================================
void ArrangementView::showPatternDropDialog (int trackIndex, double beat)
{
    const auto* track = project.getTrackByIndex (trackIndex);
    if (track == nullptr || ! createPatternDropDialog)
        return;

    if (patternDropDialog != nullptr)
        removeChildComponent (patternDropDialog.get());
    patternDropDialog.reset();

    juce::Component::SafePointer<ArrangementView> safe (this);
    const auto close = [safe]
    {
        if (safe != nullptr)
            juce::MessageManager::callAsync ([safe]
            {
                if (auto* v = safe.getComponent(); v != nullptr && v->patternDropDialog != nullptr)
                {
                    v->removeChildComponent (v->patternDropDialog.get());
                    v->patternDropDialog.reset();
                }
            });
    };
    auto dialog = createPatternDropDialog (
        [safe, trackId = track->getId(), beat, close] (const PatternDrop& drop)
        {
            auto* view = safe.getComponent();
            if (view == nullptr || ! view->applyPatternDrop (trackId, beat, drop))
                return false;
            close();
            return true;
        },
        close);
    if (dialog == nullptr)
        return;
    // The preview counts the hits in bars of the meter in force where the pattern lands.
    if (auto* patternDialog = dynamic_cast<PatternDropDialog*> (dialog.get()))
        patternDialog->setBeatsPerBar (project.getTempoMap().barAt (beat).beatsPerBar);

    const auto local = getLocalBounds();
    dialog->setBounds (local.getX() + (local.getWidth() - 360) / 2, local.getY() + (local.getHeight() - 420) / 2, 360, 420);
    addAndMakeVisible (*dialog);
    dialog->toFront (true);
    patternDropDialog = std::move (dialog);
}

bool ArrangementView::applyPatternDrop (const juce::Uuid& trackId, double beat, const PatternDrop& r)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || ! r.sampleFile.existsAsFile())
        return false;
    audioFileManager.loadFile (r.sampleFile);
    const auto* info = audioFileManager.getFileInfo (r.sampleFile.getFullPathName());
    if (info == nullptr)
        return false;

    const auto sampleBeats = project.getTempoMap().secondsToBeats (info->durationSeconds);
    // Bars of the meter in force where the pattern is dropped.
    const auto numerator = project.getTempoMap().barAt (beat).beatsPerBar;
    const double B = numerator > 0 ? numerator : 4;

    std::function<double()> random = patternRandom;
    if (! random)
    {
        auto engine = std::make_shared<std::mt19937> (std::random_device {}());
        random = [engine] { return std::uniform_real_distribution<double> (0.0, 1.0) (*engine); };
    }

    model::ActionExecutor* undo = actionExecutor;
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (undo != nullptr)
        step.emplace (*undo, "Drop Pattern");

    // Where the hits land comes from the dialog's own placement rule (without its
    // draws); the variation then leaves hits out with this view's generator, one
    // draw per candidate hit in order, as the rule does.
    PatternDropResult placement;
    placement.hitBeats = r.hitBeats;
    placement.lengthBars = r.patternBars;
    placement.bars = r.bars;
    for (const auto offset : placePatternHits (placement, (int) B))
    {
        if (r.variation > 0.0 && r.variation > random())
            continue;

        model::TimeRange range;
        range.startBeat = beat + offset;
        range.endBeat = range.startBeat + sampleBeats;
        model::Clip clip (r.sampleFile.getFileNameWithoutExtension(), model::ClipType::audio, range);
        auto& audio = clip.getOrCreateAudioData();
        audio.sourceFilePath = r.sampleFile.getFullPathName();
        audio.timeStretchRatio = 1.0;
        clip.setColor (track->getColor());
        if (undo != nullptr)
            (void) undo->perform (std::make_unique<model::AddClipAction> (project, trackId, clip.toValueTree())); // owned by the undo manager
        else
            track->addClip (std::make_unique<model::Clip> (clip));
    }

    project.markDirty();
    if (undo == nullptr)
        project.sendChangeMessage();
    rebuildClipThumbnails();
    repaint();
    return true;
}
} // namespace kavrodaw::ui
