#include "ui/arrangement/ArrangementView.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "ui/ClipPalette.h"

#include <cmath>
#include <set>

namespace kavrodaw::ui
{
juce::Colour ArrangementView::getNextClipColor() const
{
    return nextPaletteColor();
}

void ArrangementView::createMidiClipAt (int trackIndex, double beat)
{
    auto* track = project.getTrackByIndex (trackIndex);
    if (track == nullptr)
        return;

    const auto start = juce::jmax (0.0, std::round (beat * 4.0) / 4.0);
    model::TimeRange range;
    range.startBeat = start;
    range.endBeat = start + 4.0;

    model::Clip clip ("MIDI Clip " + juce::String (track->getNumClips() + 1), model::ClipType::midi, range);
    clip.setMidiData ({});
    clip.setColor (getNextClipColor());

    addClipThroughExecutorOrDirectly (*track, clip);
    if (actionExecutor == nullptr)
    {
        project.markDirty();
        rebuildClipThumbnails();
        repaint();
    }
}

void ArrangementView::duplicateClip (int trackIndex, model::Clip& source)
{
    auto* track = project.getTrackByIndex (trackIndex);
    if (track == nullptr)
        return;

    const auto& r = source.getRange();
    model::TimeRange range;
    range.startBeat = r.endBeat;
    range.endBeat = r.endBeat + r.getLengthBeats();

    model::Clip copy (source.getName() + " Copy", source.getClipType(), range);
    copy.setColor (source.getColor());
    copy.setMuted (source.isMuted());
    if (source.isMidi())
    {
        model::MidiClipData data;
        if (const auto* midi = source.getMidiData())
            for (const auto& note : midi->notes)
                data.addNote (note);
        copy.setMidiData (data);
    }
    else if (const auto* audio = source.getAudioData())
    {
        copy.setAudioData (*audio);
    }

    const auto copyId = copy.getId();
    addClipThroughExecutorOrDirectly (*track, copy);

    auto* added = actionExecutor != nullptr ? track->getClip (copyId)
                                            : (track->getNumClips() > 0 ? track->getClips().back().get() : nullptr);
    if (added == nullptr)
        return;

    selectedClipIds.insert (added->getId().toString());
    activeClip = added;
    activeTrack = trackIndex;
    project.markDirty();
    rebuildClipThumbnails();
    repaint();
}

//==============================================================================
void ArrangementView::copyClipToClipboard (const model::Clip& clip)
{
    juce::ValueTree board ("ClipClipboard");
    board.setProperty ("baseTrack", 0, nullptr);
    board.setProperty ("baseBeat", clip.getRange().startBeat, nullptr);
    auto child = clip.toValueTree().createCopy();
    child.setProperty ("relTrack", 0, nullptr);
    child.setProperty ("relBeat", 0.0, nullptr);
    board.appendChild (child, nullptr);
    clipClipboard = board;
}

void ArrangementView::copySelectionToClipboard()
{
    const auto selected = getSelectedClips();
    if (selected.empty())
        return;

    auto baseTrack = selected.front().first;
    auto baseBeat = selected.front().second->getRange().startBeat;
    for (const auto& [index, clip] : selected)
    {
        baseTrack = juce::jmin (baseTrack, index);
        baseBeat = juce::jmin (baseBeat, clip->getRange().startBeat);
    }

    juce::ValueTree board ("ClipClipboard");
    board.setProperty ("baseTrack", baseTrack, nullptr);
    board.setProperty ("baseBeat", baseBeat, nullptr);
    for (const auto& [index, clip] : selected)
    {
        auto child = clip->toValueTree().createCopy();
        child.setProperty ("relTrack", index - baseTrack, nullptr);
        child.setProperty ("relBeat", clip->getRange().startBeat - baseBeat, nullptr);
        board.appendChild (child, nullptr);
    }
    clipClipboard = board;
}

int ArrangementView::pasteClipFromClipboard (int targetTrack, double targetBeat)
{
    const auto tell = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
        else
            Logger::info (text);
    };

    const auto numTracks = project.getNumTracks();
    if (! clipClipboard.isValid() || clipClipboard.getNumChildren() == 0)
    {
        tell ("Nothing to paste: copy a clip first.");
        return 0;
    }
    if (! juce::isPositiveAndBelow (targetTrack, numTracks))
    {
        tell ("Nothing pasted: there is no track to paste onto.");
        return 0;
    }

    // The same clip at the same place on the same track is not stacked a second time.
    const auto alreadyThere = [] (const model::Track& track, const model::Clip& pasted)
    {
        for (const auto& existing : track.getClips())
        {
            if (existing == nullptr || existing->getClipType() != pasted.getClipType()
                || std::abs (existing->getRange().startBeat - pasted.getRange().startBeat) > 1.0e-6
                || std::abs (existing->getRange().endBeat - pasted.getRange().endBeat) > 1.0e-6)
                continue;

            const auto* a = existing->getAudioData();
            const auto* b = pasted.getAudioData();
            const auto* m = existing->getMidiData();
            const auto* n = pasted.getMidiData();
            if ((a == nullptr) == (b == nullptr) && (a == nullptr || *a == *b) && (m == nullptr) == (n == nullptr)
                && (m == nullptr || *m == *n))
                return true;
        }
        return false;
    };

    std::set<juce::String> pastedIds;
    int skipped = 0;
    for (const auto& child : clipClipboard)
    {
        const auto relTrack = (int) child.getProperty ("relTrack", 0);
        const auto relBeat = (double) child.getProperty ("relBeat", 0.0);
        const auto read = model::Clip::fromValueTree (child);

        const auto start = juce::jmax (0.0, targetBeat + relBeat);
        const auto length = juce::jmax (0.001, read.getRange().getLengthBeats());
        const auto destinationIndex = juce::jlimit (0, numTracks - 1, targetTrack + relTrack);
        auto* destination = project.getTrackByIndex (destinationIndex);
        if (destination == nullptr)
            continue;

        model::TimeRange range;
        range.startBeat = start;
        range.endBeat = start + length;
        model::Clip pasted (read.getName() + " Copy", read.getClipType(), range);
        pasted.setColor (read.getColor());
        pasted.setMuted (read.isMuted());
        if (const auto* audio = read.getAudioData())
            pasted.setAudioData (*audio);
        if (const auto* midi = read.getMidiData())
            pasted.setMidiData (*midi);

        if (alreadyThere (*destination, pasted))
        {
            ++skipped;
            continue;
        }

        const auto id = pasted.getId();
        if (pastedIds.empty())
            selectedClipIds.clear();
        addClipThroughExecutorOrDirectly (*destination, pasted);
        pastedIds.insert (id.toString());
        selectedClipIds.insert (id.toString());
        activeClip = destination->getClip (id);
        activeTrack = destinationIndex;
    }

    if (pastedIds.empty())
    {
        tell (skipped == 1 ? "Nothing pasted: the same clip is already there."
                           : "Nothing pasted: the same clips are already there.");
        return 0;
    }

    project.markDirty();
    rebuildClipThumbnails();
    repaint();
    return (int) pastedIds.size();
}

int ArrangementView::pasteClipsAtPlayhead()
{
    auto target = contextTrack >= 0 ? contextTrack : activeTrack;
    if (target < 0 && clipClipboard.isValid())
        target = (int) clipClipboard.getProperty ("baseTrack", 0);

    const auto* transport = audioEngine.getTransportController();
    const auto beat = transport != nullptr ? juce::jmax (0.0, transport->getPositionBeats()) : 0.0;
    return pasteClipFromClipboard (target, beat);
}

//==============================================================================
int ArrangementView::parsePromptBars (const juce::String& prompt, int fallback)
{
    const auto lower = prompt.toLowerCase();
    for (const auto n : { 32, 24, 16, 12, 8, 4, 2 })
    {
        const juce::String number (n);
        if (lower.contains (number + " bar") || lower.contains (number + "-bar"))
            return n;
    }
    return fallback;
}

void ArrangementView::showClipAIPromptBar (int trackIndex, double beat)
{
    promptTrack = trackIndex;
    promptBeat = beat;
    promptBars = 8;
    promptBarVisible = true;
    repaint();

    const auto* track = project.getTrackByIndex (trackIndex);
    const auto trackName = track != nullptr ? track->getName() : juce::String();

    promptBar.onSubmit = [this, trackName] (juce::String text)
    {
        promptBars = parsePromptBars (text, promptBars);
        if (onClipAIPrompt)
            onClipAIPrompt (text, trackName, promptBeat, promptBars);
        promptBarVisible = false;
        promptBar.dismiss();
        repaint();
    };
    promptBar.onDismiss = [this] { dismissClipAIPromptBar(); };
    promptBar.showForTrack (trackName, beat, *this);
}

void ArrangementView::dismissClipAIPromptBar()
{
    promptBarVisible = false;
    promptBar.dismiss();
    repaint();
}

//==============================================================================
std::optional<model::CrossfadeRegion> ArrangementView::crossfadeRegionAtPosition (int x, int y) const
{
    const auto* track = project.getTrackByIndex (trackIndexAtY (y));
    if (track == nullptr || ! track->isAudioTrack())
        return std::nullopt;

    const auto beat = beatAtX (x);
    for (const auto& region : model::CrossfadeManager::findOverlaps (*track))
        if (region.overlapStart <= beat && beat <= region.overlapEnd)
            return region;
    return std::nullopt;
}

void ArrangementView::showCrossfadeEditor (const model::CrossfadeRegion& region, int x, int y)
{
    if (crossfadeEditor != nullptr)
    {
        removeChildComponent (crossfadeEditor.get());
        crossfadeEditor.reset();
        repaint();
    }

    if (! createCrossfadeEditor)
        return;

    juce::Component::SafePointer<ArrangementView> safeThis (this);
    crossfadeEditor = createCrossfadeEditor (region, [safeThis]
    {
        // The editor calls this from its own handler: remove it at once, delete it
        // on the next turn of the message loop.
        if (safeThis != nullptr)
            safeThis->dismissCrossfadeEditor();
    });
    if (crossfadeEditor == nullptr)
        return;

    const auto left = x < 200 ? 0 : juce::jmin (x - 200, getWidth() - 400);
    const auto top = y < 260 ? 0 : juce::jmin (y - 260, getHeight() - 250);
    addAndMakeVisible (*crossfadeEditor);
    crossfadeEditor->setBounds (left, top, 400, 250);
    crossfadeEditor->toFront (true);
}

void ArrangementView::dismissCrossfadeEditor()
{
    if (crossfadeEditor == nullptr)
        return;

    removeChildComponent (crossfadeEditor.get());
    // Destroyed with the posted call, outside the editor's own callback.
    std::shared_ptr<juce::Component> retired (std::move (crossfadeEditor));
    juce::MessageManager::callAsync ([retired] {});
    repaint();
}

//==============================================================================

} // namespace kavrodaw::ui
