#include "ui/arrangement/ArrangementView.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "ui/ClipPalette.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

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
    duplicateClips ({ { trackIndex, &source } });
}

void ArrangementView::duplicateClips (const std::vector<std::pair<int, model::Clip*>>& sources)
{
    // The clips go as one block: each copy keeps its track and its place in the block, and
    // the block starts where the selection ends, so that no copy lands on a clip it copies.
    double blockStart = std::numeric_limits<double>::max(), blockEnd = std::numeric_limits<double>::lowest();
    for (const auto& [index, clip] : sources)
    {
        if (clip == nullptr || project.getTrackByIndex (index) == nullptr)
            continue;
        blockStart = juce::jmin (blockStart, clip->getRange().startBeat);
        blockEnd = juce::jmax (blockEnd, clip->getRange().endBeat);
    }
    if (blockEnd < blockStart)
        return;
    const auto offset = blockEnd - blockStart;

    struct Made
    {
        juce::Uuid trackId;
        int trackIndex;
        model::Clip copy;
    };
    std::vector<Made> made;
    std::map<juce::Uuid, juce::Uuid> copyOf;
    for (const auto& [index, source] : sources)
    {
        const auto* track = project.getTrackByIndex (index);
        if (source == nullptr || track == nullptr)
            continue;

        const auto& r = source->getRange();
        model::TimeRange range;
        range.startBeat = r.startBeat + offset;
        range.endBeat = r.endBeat + offset;
        model::Clip copy (source->getName() + " Copy", source->getClipType(), range);
        copy.setColor (source->getColor());
        copy.setMuted (source->isMuted());
        if (const auto* midi = source->getMidiData())
            copy.setMidiData (*midi);
        else if (const auto* audio = source->getAudioData())
            copy.setAudioData (*audio);
        copyOf[source->getId()] = copy.getId();
        made.push_back ({ track->getId(), index, std::move (copy) });
    }

    // A crossfade between two copied clips joins their copies; one with a clip left behind goes.
    for (auto& m : made)
        if (const auto* audio = m.copy.getAudioData(); audio != nullptr && ! audio->crossfadeLinkedClipId.isNull())
        {
            auto data = *audio;
            const auto partner = copyOf.find (data.crossfadeLinkedClipId);
            data.crossfadeLinkedClipId = partner != copyOf.end() ? partner->second : juce::Uuid::null();
            m.copy.setAudioData (data);
        }

    // One gesture, one undo step, however many clips it copies.
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (actionExecutor != nullptr && made.size() > 1)
        step.emplace (*actionExecutor, "Duplicate clips");

    selectedClipIds.clear();
    for (const auto& m : made)
    {
        auto* track = project.getTrack (m.trackId);
        if (track == nullptr || ! addClipThroughExecutorOrDirectly (*track, m.copy))
            continue;
        if (auto* added = track->getClip (m.copy.getId()))
        {
            selectedClipIds.insert (added->getId().toString());
            activeClip = added;
            activeTrack = m.trackIndex;
        }
    }
    step.reset();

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

    // The clips of each copied track (and kind) go together onto one track that holds their
    // kind: audio clips onto an audio track, MIDI clips onto a MIDI or instrument track. Each
    // row keeps its place below the paste's track where that track fits, else takes the next
    // one that does, below the row before it, so that no two rows share a track; folders hold
    // no clips and are passed by. A row with no such track left is not pasted, and said.
    struct Row
    {
        int relTrack;
        bool audio;
        std::vector<juce::ValueTree> clips;
    };
    std::vector<Row> rows;
    for (const auto& child : clipClipboard)
    {
        const auto relTrack = (int) child.getProperty ("relTrack", 0);
        const auto audio = model::Clip::fromValueTree (child).isAudio();
        auto row = std::find_if (rows.begin(), rows.end(), [&] (const Row& r) { return r.relTrack == relTrack && r.audio == audio; });
        if (row == rows.end())
        {
            rows.push_back ({ relTrack, audio, {} });
            row = rows.end() - 1;
        }
        row->clips.push_back (child);
    }
    std::stable_sort (rows.begin(), rows.end(), [] (const Row& x, const Row& y)
                      { return x.relTrack != y.relTrack ? x.relTrack < y.relTrack : x.audio && ! y.audio; });

    const auto holds = [] (const model::Track& track, bool audio)
    { return audio ? track.isAudioTrack() : (track.isMidiTrack() || track.isInstrumentTrack()); };

    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (actionExecutor != nullptr && clipClipboard.getNumChildren() > 1)
        step.emplace (*actionExecutor, "Paste clips");

    std::set<juce::String> pastedIds;
    int skipped = 0, homelessAudio = 0, homelessMidi = 0;
    int lastUsed = targetTrack - 1;
    for (const auto& row : rows)
    {
        int destinationIndex = juce::jmax (targetTrack + row.relTrack, lastUsed + 1);
        while (destinationIndex < numTracks && ! holds (*project.getTrackByIndex (destinationIndex), row.audio))
            ++destinationIndex;
        auto* destination = project.getTrackByIndex (destinationIndex);
        if (destination == nullptr)
        {
            (row.audio ? homelessAudio : homelessMidi) += (int) row.clips.size();
            continue;
        }
        lastUsed = destinationIndex;

        for (const auto& child : row.clips)
        {
            const auto relBeat = (double) child.getProperty ("relBeat", 0.0);
            const auto read = model::Clip::fromValueTree (child);

            const auto start = juce::jmax (0.0, targetBeat + relBeat);
            const auto length = juce::jmax (0.001, read.getRange().getLengthBeats());
            model::TimeRange range;
            range.startBeat = start;
            range.endBeat = start + length;
            model::Clip pasted (read.getName() + " Copy", read.getClipType(), range);
            pasted.setColor (read.getColor());
            pasted.setMuted (read.isMuted());
            if (const auto* audio = read.getAudioData())
            {
                // The clipboard's crossfade partner is no clip of this paste.
                auto data = *audio;
                data.crossfadeLinkedClipId = juce::Uuid::null();
                pasted.setAudioData (data);
            }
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
            if (! addClipThroughExecutorOrDirectly (*destination, pasted))
                continue;
            pastedIds.insert (id.toString());
            selectedClipIds.insert (id.toString());
            activeClip = destination->getClip (id);
            activeTrack = destinationIndex;
        }
    }
    step.reset();

    juce::String homeless;
    if (homelessAudio + homelessMidi > 0)
    {
        const auto clips = [] (int n, const char* kind) { return juce::String (n) + " " + kind + (n == 1 ? " clip" : " clips"); };
        juce::StringArray parts;
        if (homelessAudio > 0)
            parts.add (clips (homelessAudio, "audio") + " found no audio track");
        if (homelessMidi > 0)
            parts.add (clips (homelessMidi, "MIDI") + " found no MIDI or instrument track");
        const auto* first = project.getTrackByIndex (targetTrack);
        homeless = parts.joinIntoString (" and ") + " from \"" + (first != nullptr ? first->getName() : juce::String()) + "\" down";
    }

    if (pastedIds.empty())
    {
        if (homeless.isNotEmpty())
            tell ("Nothing pasted: " + homeless + (skipped > 0 ? ", and the others are already there." : "."));
        else
            tell (skipped == 1 ? "Nothing pasted: the same clip is already there."
                               : "Nothing pasted: the same clips are already there.");
        return 0;
    }
    if (homeless.isNotEmpty())
        tell ("Pasted " + juce::String ((int) pastedIds.size()) + (pastedIds.size() == 1 ? " clip; " : " clips; ") + homeless
              + (homelessAudio + homelessMidi == 1 ? ", so it was not pasted." : ", so they were not pasted."));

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
