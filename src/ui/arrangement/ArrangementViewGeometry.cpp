#include "ui/arrangement/ArrangementView.h"
#include "ui/Theme.h"

#include "engine/files/AudioFileManager.h"
#include "model/ActionExecutor.h"
#include "model/BarGrid.h"
#include "model/ClipActions.h"
#include "model/ClipSplit.h"

#include <cmath>

namespace kavrodaw::ui
{
double ArrangementView::snapToGrid (double beat) const
{
    return snapEnabled ? nearestGridLine (beat) : beat;
}

double ArrangementView::nearestGridLine (double beat) const
{
    // The grid follows the meter in force, not four beats from beat 0: bar lines where the
    // bars start, and the finer steps counted from each bar's start, as the grid is drawn.
    if (snapGridIndex == 0)
        return model::nearestBarLine (project.getTempoMap(), beat);
    return model::nearestGridStep (project.getTempoMap(), beat, snapGridBeats);
}

void ArrangementView::toggleSnapEnabled()
{
    snapEnabled = ! snapEnabled;
    syncMarkerLane();
    repaint();
}

void ArrangementView::cycleSnapGrid()
{
    snapGridIndex = (snapGridIndex + 1) % 6;
    snapGridBeats = snapGridValues[(size_t) snapGridIndex];
    syncMarkerLane();
    repaint();
}

void ArrangementView::setToolMode (ToolMode mode)
{
    toolMode = mode;
    cutPreviewX = -1;
    cutPreviewClip = nullptr;
    selectToolButton.setToggleState (mode == ToolMode::Select, juce::dontSendNotification);
    cutToolButton.setToggleState (mode == ToolMode::Cut, juce::dontSendNotification);
    setMouseCursor (mode == ToolMode::Cut ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

//==============================================================================
void ArrangementView::layoutAudioClipRect (int trackIndex, const model::Clip& clip, int& x, int& y, int& w, int& h) const
{
    const auto* track = project.getTrackByIndex (trackIndex);
    h = track != nullptr ? scaledRowHeight (track->getHeight()) - 5 : 75;
    const auto& r = clip.getRange();
    x = xAtBeat (r.startBeat);
    w = juce::jmax (1, (int) ((r.endBeat - r.startBeat) * pixelsPerBeat));
    y = trackYStart (trackIndex) - verticalOffset + headerHeight() + 2;
}

void ArrangementView::audioFadeHandleXPositions (const model::Clip& clip, int clipX, int clipWidth, int& fadeInX,
                                                 int& fadeOutX) const
{
    int fadeInPx = 0, fadeOutPx = 0;
    if (const auto* audio = clip.getAudioData())
    {
        fadeInPx = (int) std::lround (audio->fadeInLength * pixelsPerBeat);
        fadeOutPx = (int) std::lround (audio->fadeOutLength * pixelsPerBeat);
    }

    const auto clampX = [&] (int v) { return juce::jmax (clipX + 3, juce::jmin (v, clipX + clipWidth - 3)); };
    fadeInX = clampX (clipX + fadeInPx);
    fadeOutX = clampX (clipX + clipWidth - fadeOutPx);
}

bool ArrangementView::pickAudioFadeHandle (int px, int py, int trackIndex, const model::Clip& clip, bool& isFadeIn) const
{
    if (! clip.isAudio() || clip.getAudioData() == nullptr)
        return false;

    int x, y, w, h;
    layoutAudioClipRect (trackIndex, clip, x, y, w, h);
    if (w < 12 || h < 8)
        return false;
    if (py < y || py >= y + 11)
        return false;

    int fadeInX, fadeOutX;
    audioFadeHandleXPositions (clip, x, w, fadeInX, fadeOutX);
    const auto dIn = std::abs (px - fadeInX);
    const auto dOut = std::abs (px - fadeOutX);
    if (dIn >= 7 && dOut >= 7)
        return false;

    isFadeIn = dIn < 7 && (dOut >= 7 || dIn <= dOut);
    return true;
}

float ArrangementView::gainDbToNormY (float gainDb, float top, float height)
{
    const auto n = juce::jlimit (0.0f, 1.0f, (gainDb + 36.0f) / 48.0f);
    return top + height - n * height;
}

float ArrangementView::normYToGainDb (float y, float top, float height)
{
    const auto h = height < 2.0f ? 1.0f : height;
    auto n = 1.0f - (y - top) / h;
    if (n > 1.0f)
        n = 1.0f;
    if (n < 0.0f)
        return -36.0f;
    return n * 48.0f - 36.0f;
}

bool ArrangementView::pickAudioGainHandle (int px, int py, int trackIndex, const model::Clip& clip) const
{
    const auto* audio = clip.getAudioData();
    if (! clip.isAudio() || audio == nullptr)
        return false;

    int x, y, w, h;
    layoutAudioClipRect (trackIndex, clip, x, y, w, h);
    if (w < 20 || h < 16)
        return false;
    if (px < x + 4 || px > x + w - 4)
        return false;

    const auto gainY = gainDbToNormY (audio->gainDb, (float) y, (float) h);
    return std::abs ((float) py - gainY) <= 4.0f;
}

bool ArrangementView::isOverClipResizeHandle (int px, int py, model::Clip*& clip, int& trackIndex, bool& rightEdge) const
{
    const auto [index, hit] = clipAtPosition (px, py);
    if (hit == nullptr || index < 0)
        return false;

    const auto* track = project.getTrackByIndex (index);
    if (track == nullptr)
        return false;

    const auto left = xAtBeat (hit->getRange().startBeat);
    const auto right = xAtBeat (hit->getRange().endBeat);
    const auto top = trackYStart (index) + headerHeight() - verticalOffset;
    const auto height = scaledRowHeight (track->getHeight());
    if (py >= top + height - height / 2)
        return false;

    const auto zone = juce::jlimit (2, 8, right - left > 0 ? (right - left) / 4 : 0);
    if (px >= right - zone && px <= right + 2 && py >= top)
    {
        clip = hit;
        trackIndex = index;
        rightEdge = true;
        return true;
    }
    if (px >= left - 2 && px <= left + zone && py >= top)
    {
        clip = hit;
        trackIndex = index;
        rightEdge = false;
        return true;
    }
    return false;
}

bool ArrangementView::isOverClipResizeHandle (int px, int py) const
{
    model::Clip* clip = nullptr;
    int track = -1;
    bool right = true;
    return isOverClipResizeHandle (px, py, clip, track, right);
}

bool ArrangementView::isReversedAudio (const model::Clip& clip) noexcept
{
    const auto* audio = clip.getAudioData();
    return clip.isAudio() && audio != nullptr && audio->reversed;
}

double ArrangementView::earliestAtLeftEdge (const model::AudioClipData& audio, double startBeat, double endBeat) const
{
    // Seconds are measured at the clip, so a tempo change earlier in the song does not
    // shift the audio. Forward, the start plays the offset: it reaches back to the file's
    // start. Reversed, the start plays the far end of the stretch: it reaches back until
    // that far end is the file's end.
    const auto& tempo = project.getTempoMap();
    const auto speed = audio.getSourceSecondsPerSecond();
    if (! (speed > 0.0))
        return startBeat;

    if (! audio.reversed)
        return juce::jmax (0.0, tempo.secondsToBeats (tempo.beatsToSeconds (startBeat) - audio.sourceOffset / speed));

    const auto* info = audioFileManager.getFileInfo (audio.sourceFilePath);
    if (info == nullptr)
        return startBeat;
    const auto playable = juce::jmax (0.0, info->durationSeconds - audio.sourceOffset) / speed;
    return juce::jmin (startBeat, juce::jmax (0.0, tempo.secondsToBeats (tempo.beatsToSeconds (endBeat) - playable)));
}

double ArrangementView::longestAtRightEdge (const model::Clip& clip, double startBeat, double originalLength, double originalOffset) const
{
    if (! isReversedAudio (clip))
        return getAudioClipMaxLength (clip);

    // Reversed, the end plays the offset: it reaches on until the offset is the file's start.
    const auto speed = clip.getAudioData()->getSourceSecondsPerSecond();
    if (! (speed > 0.0))
        return originalLength;
    const auto& tempo = project.getTempoMap();
    const auto latestEnd = tempo.secondsToBeats (tempo.beatsToSeconds (startBeat + originalLength) + originalOffset / speed);
    return juce::jmax (0.125, latestEnd - startBeat);
}

void ArrangementView::keepReversedSoundAtRightEdge (model::Clip& clip, double startBeat, double originalLength, double originalOffset) const
{
    if (! isReversedAudio (clip))
        return;

    auto original = *clip.getAudioData();
    original.sourceOffset = originalOffset;
    clip.getOrCreateAudioData().sourceOffset
        = model::sourceOffsetForEdges (original, startBeat, startBeat + originalLength,
                                        startBeat, clip.getRange().endBeat, project.getTempoMap());
}

double ArrangementView::getAudioClipMaxLength (const model::Clip& clip) const
{
    if (! clip.isAudio())
        return 999.0;

    const auto* audio = clip.getAudioData();
    if (audio == nullptr)
        return 4.0;

    const auto* info = audioFileManager.getFileInfo (audio->sourceFilePath);
    if (info == nullptr)
        return 4.0;

    const auto available = juce::jmax (0.0, info->durationSeconds - audio->sourceOffset);
    const auto speed = audio->getSourceSecondsPerSecond();
    // Measured from the clip's own start, so a tempo change before it does not
    // distort the limit.
    return juce::jmax (0.125, beatsAfter (clip.getRange().startBeat, available / speed));
}

double ArrangementView::getMidiClipMinLength (const model::Clip& clip)
{
    if (const auto* midi = clip.getMidiData(); midi != nullptr && clip.isMidi() && ! midi->notes.empty())
    {
        double lastEnd = 0.0;
        for (const auto& note : midi->notes)
            lastEnd = juce::jmax (lastEnd, note.startBeat + note.lengthBeats);
        return juce::jmax (0.25, lastEnd + 0.1);
    }
    return 0.25;
}

//==============================================================================
namespace
{
int dragClipWidth (const model::Clip& clip, double ppb)
{
    const auto w = (int) ((clip.getRange().endBeat - clip.getRange().startBeat) * ppb);
    return w < 3 ? 2 : w;
}
} // namespace

juce::Rectangle<int> ArrangementView::computeSelectedClipsBounds() const
{
    juce::Rectangle<int> bounds;
    const auto hh = headerHeight();
    const auto& tracks = project.getTracks();
    const auto starts = computeTrackStarts();
    const auto& selected = selectedClipUuids();
    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        const auto* track = tracks[(size_t) i].get();
        if (track == nullptr)
            continue;
        const auto top = starts[(size_t) i] + hh - verticalOffset;
        for (const auto& clip : track->getClips())
            if (clip != nullptr && selected.count (clip->getId()) > 0)
                bounds = bounds.getUnion ({ xAtBeat (clip->getRange().startBeat), top,
                                            dragClipWidth (*clip, pixelsPerBeat), scaledRowHeight (track->getHeight()) });
    }
    return bounds;
}

juce::Rectangle<int> ArrangementView::computeSelectedClipsBoundsWithDelta() const
{
    juce::Rectangle<int> bounds;
    const auto hh = headerHeight();
    const auto& tracks = project.getTracks();
    const auto numTracks = (int) tracks.size();
    const auto starts = computeTrackStarts();
    const auto& selected = selectedClipUuids();
    for (int i = 0; i < numTracks; ++i)
    {
        const auto* track = tracks[(size_t) i].get();
        if (track == nullptr)
            continue;
        const auto top = starts[(size_t) i] + hh - verticalOffset;
        for (const auto& clip : track->getClips())
        {
            if (clip == nullptr || selected.count (clip->getId()) == 0)
                continue;
            const auto x = xAtBeat (clip->getRange().startBeat + dragDeltaBeats);
            const auto w = dragClipWidth (*clip, pixelsPerBeat);
            bounds = bounds.getUnion ({ x, top, w, scaledRowHeight (track->getHeight()) });

            const auto target = i + dragDeltaTracks;
            if (dragDeltaTracks != 0 && target >= 0 && target < numTracks && tracks[(size_t) target] != nullptr
                && scaledRowHeight (tracks[(size_t) target]->getHeight()) > 0)
                bounds = bounds.getUnion ({ x, starts[(size_t) target] + hh - verticalOffset, w,
                                            scaledRowHeight (tracks[(size_t) target]->getHeight()) });
        }
    }
    return bounds;
}

juce::Rectangle<int> ArrangementView::computeAltGhostClipsBounds() const
{
    juce::Rectangle<int> bounds;
    if (dragOrigins.empty() || altGhostTrack < 0)
        return bounds;

    const auto anchorIt = dragOrigins.find (draggedClipId);
    const auto anchor = anchorIt != dragOrigins.end() ? anchorIt->second.second : dragOriginStartBeat;
    const auto numTracks = project.getNumTracks();
    const auto hh = headerHeight();
    const auto starts = computeTrackStarts();
    const auto index = buildClipIndex();
    bool first = true;

    for (const auto& [id, origin] : dragOrigins)
    {
        const auto target = origin.first + altGhostTrack - draggedClipTrack;
        if (target < 0 || target >= numTracks)
            continue;
        const auto found = index.find (id);
        const auto* track = project.getTrackByIndex (target);
        if (found == index.end() || track == nullptr)
            continue;

        const auto length = found->second.second->getRange().getLengthBeats();
        const auto start = origin.second - anchor + altGhostBeat;
        const auto x = xAtBeat (start);
        auto w = xAtBeat (start + length) - x;
        if (w < 3)
            w = 2;
        const auto rowHeight = scaledRowHeight (track->getHeight());
        if (! first && rowHeight <= 4)
            continue;
        bounds = bounds.getUnion ({ x, starts[(size_t) target] + hh - verticalOffset + 2, w, rowHeight - 4 });
        first = false;
    }
    return bounds;
}

//==============================================================================
void ArrangementView::performCutAtPosition (int x, int y)
{
    const auto [trackIndex, clip] = clipAtPosition (x, y);
    auto* track = project.getTrackByIndex (trackIndex);
    if (clip == nullptr || track == nullptr)
        return;

    const auto b = snapToGrid (beatAtX (x));
    const auto& range = clip->getRange();
    if (! (range.startBeat + 0.0001 < b && b < range.endBeat - 0.0001))
        return;

    auto left = model::buildLeftSplitClip (*clip, b, project.getTempoMap());

    auto right = model::buildRightSplitClip (*clip, b, project.getTempoMap());
    if (right == nullptr)
        return;

    const auto clipId = clip->getId();
    const auto before = clip->toValueTree().createCopy();
    const auto leftTree = left.toValueTree().createCopy();
    const auto rightTree = right->toValueTree().createCopy();

    if (actionExecutor != nullptr)
    {
        model::ActionExecutor::ScopedTransaction step (*actionExecutor, "Cut clip");
        if (actionExecutor->perform (std::make_unique<model::EditClipAction> (project, clipId, before, leftTree)))
            (void) actionExecutor->perform (std::make_unique<model::AddClipAction> (project, track->getId(), rightTree));
    }
    else
    {
        *clip = model::Clip::fromValueTree (leftTree);
        track->addClip (std::move (right));
        project.markDirty();
        project.sendChangeMessage();
    }

    cutPreviewClip = nullptr;
    rebuildClipThumbnails();
    repaint();
}
} // namespace kavrodaw::ui
