#include "ui/arrangement/ArrangementView.h"
#include "ui/Theme.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/ClipSplit.h"
#include "model/CrossfadeManager.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
/** Sets a fade in or out to the wanted length, kept within what the other fade leaves
    of the clip (less 0.0001 beat) and not below 0; a fade that appears gets a linear
    shape. Returns the length set. */
double setClampedFade (model::AudioClipData& audio, double clipLength, bool fadeIn, double wanted)
{
    auto& length = fadeIn ? audio.fadeInLength : audio.fadeOutLength;
    auto& type = fadeIn ? audio.fadeInType : audio.fadeOutType;
    const auto other = fadeIn ? audio.fadeOutLength : audio.fadeInLength;
    length = juce::jmin (juce::jmax (clipLength - other - 0.0001, 0.0), juce::jmax (wanted, 0.0));
    if (length > 0.0001 && type == model::ClipFadeType::none)
        type = model::ClipFadeType::linear;
    return length;
}
} // namespace

namespace
{
constexpr double minimumLoopBeats = 1.0 / 64.0;

juce::ValueTree clipElementCopy (const model::Clip& clip)
{
    return clip.toValueTree().createCopy();
}

model::TimeRange beatRange (double start, double end)
{
    model::TimeRange r;
    r.startBeat = start;
    r.endBeat = end;
    return r;
}

bool changed (double a, double b)
{
    return std::abs (a - b) > 1.0e-6;
}

bool isCommandOrShift (const juce::ModifierKeys& mods)
{
    return mods.isShiftDown() || mods.isCommandDown();
}
} // namespace

//==============================================================================
// Wheel
void ArrangementView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        pushZoomHistory();
        setPixelsPerBeatKeepingReference (pixelsPerBeat * (1.0 + 0.3 * wheel.deltaY), e.x);
        layoutTimelineScrollbars();
    }
    else
    {
        bool horizontal = false;
        double amount = 0.0;
        if (e.mods.isShiftDown())
        {
            horizontal = true;
            amount = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
        }
        else if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
        {
            horizontal = true;
            amount = wheel.deltaX;
        }
        else
        {
            amount = wheel.deltaY;
        }

        const juce::ScopedValueSetter<bool> guard (updatingScrollBars, true);
        if (horizontal)
        {
            horizontalOffsetBeats = juce::jlimit (0.0, maxHorizontalOffsetBeats(),
                                                  horizontalOffsetBeats - amount * 160.0 / pixelsPerBeat);
            horizontalScrollBar.setCurrentRange (horizontalOffsetBeats, viewportWidth / pixelsPerBeat,
                                                 juce::dontSendNotification);
            setRulerRange();
        }
        else
        {
            verticalOffset = juce::jlimit (0, maxVerticalOffset(), verticalOffset - (int) (amount * 80.0));
            verticalScrollBar.setCurrentRange (verticalOffset, viewportHeight, juce::dontSendNotification);
        }
    }

    syncAutomationLaneViews();
    if (onVerticalScroll)
        onVerticalScroll (verticalOffset);
    repaint();
}

//==============================================================================
// Press
void ArrangementView::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    const auto x = e.x, y = e.y;
    contextTrack = trackIndexAtY (y);
    contextBeat = snapEnabled ? snapToGrid (beatAtX (x)) : beatAtX (x);

    // On this platform Ctrl is the command key, so only the right button opens a menu.
    if (e.mods.isPopupMenu())
    {
        showContextMenu (e);
        return;
    }

    if (e.mods.isLeftButtonDown() && ! transcriptionOverlays.empty())
    {
        for (const auto& [key, overlay] : transcriptionOverlays)
        {
            if (! overlay.active || overlay.progress >= 1.0f)
                continue;
            const auto [index, clip] = findClipById (juce::Uuid (key));
            const auto* track = project.getTrackByIndex (index);
            if (clip == nullptr || track == nullptr)
                continue;
            const auto x1 = xAtBeat (clip->getRange().startBeat);
            const auto x2 = xAtBeat (clip->getRange().endBeat);
            const auto top = trackYStart (index) - verticalOffset + headerHeight();
            if (x >= x1 && x < x2 && y >= top && y < top + scaledRowHeight (track->getHeight()))
            {
                if (onCancelTranscription)
                    onCancelTranscription (key);
                return;
            }
        }
    }

    if (y < rulerHeight())
    {
        auto beat = beatAtX (x);
        if (snapEnabled)
            beat = snapToGrid (beat);
        beat = juce::jmax (0.0, beat);
        auto* transport = audioEngine.getTransportController();

        if (e.getNumberOfClicks() >= 2)
        {
            if (transport != nullptr)
            {
                transport->setPosition (beat);
                if (! transport->isPlaying())
                    transport->play();
            }
            return;
        }

        const auto& loop = project.getTransportState();
        const auto dS = std::abs (xAtBeat (loop.getLoopStartBeat()) - x);
        const auto dE = std::abs (x - xAtBeat (loop.getLoopEndBeat()));
        if (dS < 9 || dE < 9)
        {
            if (dS < 9 && dE >= 9)
                rulerDragMode = 2;
            else if (dE < 9 && dS >= 9)
                rulerDragMode = 3;
            else if (dS != dE)
                rulerDragMode = dS < dE ? 2 : 3;
            else
                rulerDragMode = beat <= (loop.getLoopStartBeat() + loop.getLoopEndBeat()) / 2.0 ? 2 : 3;
        }
        else if (const auto* endMarker = findMarkerByName ("End");
                 endMarker != nullptr && std::abs (xAtBeat (endMarker->getPositionInBeats()) - x) <= 8)
        {
            rulerDragMode = 4;
        }
        else
        {
            rulerDragMode = 1;
            if (transport != nullptr)
                transport->setPosition (beat);
        }
        return;
    }

    if (toolMode == ToolMode::Cut)
    {
        performCutAtPosition (x, y);
        return;
    }

    if (e.mods.isAltDown() && y >= headerHeight() && clipAtPosition (x, y).second == nullptr)
    {
        zoomDragMode = 0;
        zoomDragStart = { x, y };
        zoomDragStartPixelsPerBeat = pixelsPerBeat;
        zoomDragStartScrollBeats = horizontalOffsetBeats;
        pushZoomHistory();
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    const auto [trackIndex, clip] = clipAtPosition (x, y);
    auto* track = project.getTrackByIndex (trackIndex);

    if (clip != nullptr && track != nullptr)
    {
        // One index serves every snapshot below, however many clips are selected.
        const auto clipIndex = buildClipIndex();
        const auto idText = clip->getId().toString();
        if (! isCommandOrShift (e.mods))
        {
            if (selectedClipIds.count (idText) == 0)
            {
                selectedClipIds.clear();
                selectedClipIds.insert (idText);
            }
        }
        else if (selectedClipIds.count (idText) > 0)
        {
            selectedClipIds.erase (idText);
        }
        else
        {
            selectedClipIds.insert (idText);
        }
        activeClip = clip;
        activeTrack = trackIndex;

        bool isFadeIn = true;
        if (clip->isAudio() && pickAudioFadeHandle (x, y, trackIndex, *clip, isFadeIn))
        {
            fadeDragClip = clip;
            fadeDragTrack = trackIndex;
            fadeDragIsFadeIn = isFadeIn;
            fadeDragClipId = clip->getId();
            fadeDragBeforeState = clipElementCopy (*clip);
            fadeSnapshots.clear();
            forEachOtherSelectedClip (clipIndex, clip->getId(), [this] (const juce::Uuid& id, int otherTrack, model::Clip& other)
            {
                if (other.isAudio() && other.getAudioData() != nullptr)
                    fadeSnapshots[id] = { otherTrack, other.getAudioData()->fadeInLength,
                                          other.getAudioData()->fadeOutLength, clipElementCopy (other) };
            });
            repaint();
            return;
        }

        if (clip->isAudio() && pickAudioGainHandle (x, y, trackIndex, *clip))
        {
            gainDragClip = clip;
            gainDragTrack = trackIndex;
            gainDragClipId = clip->getId();
            gainDragBeforeState = clipElementCopy (*clip);
            gainDragStartDb = clip->getAudioData()->gainDb;
            gainDragStartY = y;
            setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
            repaint();
            return;
        }

        model::Clip* edgeClip = nullptr;
        int edgeTrack = -1;
        bool rightEdge = true;
        if (isOverClipResizeHandle (x, y, edgeClip, edgeTrack, rightEdge) && edgeClip == clip)
        {
            const auto* audio = clip->getAudioData();
            resizeClip = clip;
            resizeTrack = trackIndex;
            resizeRightEdge = rightEdge;
            resizeClipId = clip->getId();
            resizeOriginalStart = clip->getRange().startBeat;
            resizeOriginalLength = clip->getRange().getLengthBeats();
            resizeOriginalSourceOffset = audio != nullptr ? audio->sourceOffset : 0.0;
            stretchResize = e.mods.isAltDown() && clip->isAudio() && rightEdge;
            if (stretchResize)
            {
                stretchBeforeState = clipElementCopy (*clip);
                stretchOriginalRatio = audio != nullptr ? audio->timeStretchRatio : 1.0;
            }
            else
            {
                stretchBeforeState = {};
                stretchOriginalRatio = 1.0;
            }

            resizeSnapshots.clear();
            forEachOtherSelectedClip (clipIndex, clip->getId(), [this] (const juce::Uuid& id, int otherTrack, model::Clip& other)
            {
                const auto* otherAudio = other.getAudioData();
                ClipResizeSnapshot snapshot;
                snapshot.trackIndex = otherTrack;
                snapshot.start = other.getRange().startBeat;
                snapshot.length = other.getRange().getLengthBeats();
                snapshot.sourceOffset = otherAudio != nullptr ? otherAudio->sourceOffset : 0.0;
                snapshot.stretchRatio = otherAudio != nullptr ? otherAudio->timeStretchRatio : 1.0;
                if (stretchResize && other.isAudio())
                    snapshot.beforeState = clipElementCopy (other);
                resizeSnapshots[id] = snapshot;
            });
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            repaint();
            return;
        }

        if (e.getNumberOfClicks() >= 2)
        {
            bool handled = false;
            handleClipDoubleClick (e, trackIndex, *clip, handled);
            if (handled)
                return;
        }

        const auto* audio = clip->getAudioData();
        draggedClip = clip;
        draggedClipTrack = trackIndex;
        dragGrabOffsetBeats = beatAtX (x) - clip->getRange().startBeat;
        draggedClipId = clip->getId();
        dragOriginTrackId = track->getId();
        dragOriginStartBeat = clip->getRange().startBeat;
        altCopyDrag = e.mods.isAltDown();
        panelDragPending = clip->isAudio() && e.mods.isCommandDown() && ! e.mods.isAltDown() && audio != nullptr
                           && audio->sourceFilePath.isNotEmpty() && ! audio->sourceFileMissing
                           && juce::File::isAbsolutePath (audio->sourceFilePath)
                           && juce::File (audio->sourceFilePath).existsAsFile();
        fileDragPending = clip->isAudio() && ! e.mods.isCommandDown() && ! e.mods.isAltDown();
        dragMousePosition = { x, y };
        altGhostBeat = clip->getRange().startBeat;
        altGhostTrack = trackIndex;
        dragOrigins.clear();
        dragOriginTrackIds.clear();
        for (const auto& selectedId : selectedClipIds)
        {
            const juce::Uuid id (selectedId);
            if (const auto found = clipIndex.find (id); found != clipIndex.end())
            {
                dragOrigins[id] = { found->second.first, found->second.second->getRange().startBeat };
                if (const auto* originTrack = project.getTrackByIndex (found->second.first))
                    dragOriginTrackIds.insert_or_assign (id, originTrack->getId()); // no throwaway random id
            }
        }
        repaint();
        return;
    }

    // Empty part of a row, or below the last track.
    if (selectedTrackIds != nullptr && y >= headerHeight() && track != nullptr)
    {
        const auto id = track->getId();
        if (! isCommandOrShift (e.mods))
        {
            selectedTrackIds->clear();
            selectedTrackIds->insert (id);
        }
        else if (selectedTrackIds->count (id) > 0)
        {
            selectedTrackIds->erase (id);
        }
        else
        {
            selectedTrackIds->insert (id);
        }
        if (onTrackSelectionChanged)
            onTrackSelectionChanged();
    }

    if (! isCommandOrShift (e.mods))
    {
        activeClip = nullptr;
        activeTrack = -1;
        selectedClipIds.clear();
    }

    rubberBandActive = e.getNumberOfClicks() < 2;
    rubberBandRect = { x, y, 0, 0 };
    rubberBandStart = { x, y };

    if (e.getNumberOfClicks() >= 2)
    {
        const auto rowTrack = trackIndexAtY (y);
        if (const auto* t = project.getTrackByIndex (rowTrack); t != nullptr && (t->isMidiTrack() || t->isInstrumentTrack()))
        {
            auto beat = beatAtX (x);
            if (snapEnabled)
                beat = snapToGrid (beat);
            if (e.mods.isCtrlDown() || e.mods.isCommandDown())
                showClipAIPromptBar (rowTrack, beat);
            else
                createMidiClipAt (rowTrack, beat);
        }
    }
    repaint();
}

void ArrangementView::handleClipDoubleClick (const juce::MouseEvent& e, int trackIndex, model::Clip& clip, bool& handled)
{
    if (clip.isAudio())
    {
        if (const auto region = crossfadeRegionAtPosition (e.x, e.y))
        {
            showCrossfadeEditor (*region, e.x, e.y);
            handled = true;
            return;
        }
        if (onOpenAudioInspector)
        {
            if (auto* track = project.getTrackByIndex (trackIndex))
                onOpenAudioInspector (*track, clip);
            handled = true;
        }
        return;
    }

    if (clip.isMidi() && onOpenPianoRoll)
    {
        handled = true;
        try
        {
            auto* track = project.getTrackByIndex (trackIndex);
            if (track == nullptr)
                return;
            if (auto* present = track->getClip (clip.getId()))
            {
                Logger::info ("Opening piano roll for MIDI clip: " + present->getName());
                onOpenPianoRoll (*track, *present);
            }
            else
            {
                Logger::warning ("Clip no longer exists in track - skipping piano roll open");
            }
        }
        catch (const std::exception& ex)
        {
            Logger::error ("Exception in MIDI clip double-click: " + juce::String (ex.what()));
        }
        catch (...)
        {
            Logger::error ("Unknown exception in MIDI clip double-click");
        }
    }
}

//==============================================================================
// Drag
void ArrangementView::mouseDrag (const juce::MouseEvent& e)
{
    const auto x = e.x, y = e.y;
    auto beat = beatAtX (x);
    if (snapEnabled)
        beat = snapToGrid (beat);

    const bool otherGestureArmed = draggedClip != nullptr || resizeClip != nullptr || fadeDragClip != nullptr
                                   || gainDragClip != nullptr || rulerDragMode != 0;

    if (e.mods.isAltDown() && zoomDragStartPixelsPerBeat > 0.0 && ! otherGestureArmed && ! rubberBandActive)
    {
        const auto dx = x - zoomDragStart.x;
        const auto dy = y - zoomDragStart.y;
        if (zoomDragMode == 0)
        {
            if (std::abs (dx) < 3 && std::abs (dy) < 3)
                return;
            zoomDragMode = std::abs (dy) < std::abs (dx) ? 2 : 1;
        }

        if (zoomDragMode == 1)
        {
            pixelsPerBeat = juce::jlimit (4.0, 400.0, zoomDragStartPixelsPerBeat * std::exp (-0.009 * dy));
            horizontalOffsetBeats = juce::jmax (0.0, zoomDragStartScrollBeats + zoomDragStart.x / zoomDragStartPixelsPerBeat
                                                         - zoomDragStart.x / pixelsPerBeat);
        }
        else
        {
            horizontalOffsetBeats = juce::jlimit (0.0, maxHorizontalOffsetBeats(),
                                                  zoomDragStartScrollBeats - dx / zoomDragStartPixelsPerBeat);
        }
        layoutTimelineScrollbars();
        repaint();
        return;
    }

    if (e.mouseDownPosition.y < (float) rulerHeight())
    {
        const auto b = juce::jmax (0.0, beat);
        auto& loop = project.getTransportState();
        if (rulerDragMode == 2)
        {
            const auto end = juce::jmax (b + minimumLoopBeats, loop.getLoopEndBeat());
            loop.setLoopEndBeat (end);
            loop.setLoopStartBeat (juce::jmin (end - minimumLoopBeats, b));
        }
        else if (rulerDragMode == 3)
        {
            if (b >= loop.getLoopStartBeat() + minimumLoopBeats)
            {
                loop.setLoopEndBeat (b);
            }
            else
            {
                const auto start = juce::jmax (0.0, b - minimumLoopBeats);
                loop.setLoopStartBeat (start);
                const auto effective = b - minimumLoopBeats < 0.0 ? minimumLoopBeats : b;
                loop.setLoopEndBeat (juce::jmax (start + minimumLoopBeats, effective));
            }
        }
        else if (rulerDragMode == 4)
        {
            if (auto* endMarker = findMarkerByName ("End"))
                if (auto* markers = project.getMarkerTrack())
                    markers->moveMarker (endMarker->getId(), b);
            songEndBeat = b;
            project.markDirty();
            repaint();
            return;
        }
        else
        {
            if (auto* transport = audioEngine.getTransportController())
                transport->setPosition (b);
            return;
        }
        project.markDirty();
        repaintLoopIfMoved();
        return;
    }

    if (fadeDragClip != nullptr)
    {
        // Found by id: a track removed meanwhile may have shifted the indices.
        const auto [foundTrack, clip] = findClipById (fadeDragClipId);
        fadeDragTrack = foundTrack;
        if (clip != nullptr && clip->isAudio())
        {
            auto& audio = clip->getOrCreateAudioData();
            const auto& r = clip->getRange();
            const auto value = setClampedFade (audio, r.getLengthBeats(), fadeDragIsFadeIn,
                                               fadeDragIsFadeIn ? beat - r.startBeat : r.endBeat - beat);

            for (const auto& [id, snapshot] : fadeSnapshots)
            {
                auto* other = findClipById (id).second;
                if (other == nullptr || ! other->isAudio())
                    continue;
                setClampedFade (other->getOrCreateAudioData(), other->getRange().getLengthBeats(), fadeDragIsFadeIn, value);
            }
        }
        repaint();
        return;
    }

    if (gainDragClip != nullptr)
    {
        // Found by id: a track removed meanwhile may have shifted the indices.
        const auto [foundTrack, clip] = findClipById (gainDragClipId);
        gainDragTrack = foundTrack;
        if (clip != nullptr && clip->isAudio())
        {
            int bx, by, bw, bh;
            layoutAudioClipRect (gainDragTrack, *clip, bx, by, bw, bh);
            const auto db = normYToGainDb ((float) y, (float) by, (float) bh);
            clip->getOrCreateAudioData().gainDb = (float) (std::round (db * 2.0) / 2.0);
        }
        repaint();
        return;
    }

    if (resizeClip != nullptr)
    {
        resizeMousePosition = { x, y };
        // Found by id: a track removed meanwhile may have shifted the indices.
        const auto [foundTrack, clip] = findClipById (resizeClipId);
        resizeTrack = foundTrack;
        if (clip == nullptr)
        {
            repaint();
            return;
        }

        const auto minimumFor = [] (const model::Clip& c) { return c.isMidi() ? getMidiClipMinLength (c) : 0.125; };
        const auto start = clip->getRange().startBeat;
        const auto end = clip->getRange().endBeat;

        if (resizeRightEdge && stretchResize)
        {
            const auto length = juce::jmax (beat - start, minimumFor (*clip));
            clip->setRange (beatRange (start, start + length));
            auto& audio = clip->getOrCreateAudioData();
            audio.timeStretchRatio = juce::jlimit (0.05, 40.0, resizeOriginalLength / length * stretchOriginalRatio);

            for (const auto& [id, snapshot] : resizeSnapshots)
            {
                auto* other = findClipById (id).second;
                if (other == nullptr || ! other->isAudio())
                    continue;
                auto otherLength = snapshot.length * length / resizeOriginalLength;
                otherLength = otherLength < 0.125 ? 0.125 : juce::jmin (otherLength, getAudioClipMaxLength (*other));
                other->setRange (beatRange (snapshot.start, snapshot.start + otherLength));
                other->getOrCreateAudioData().timeStretchRatio
                    = juce::jlimit (0.05, 40.0, snapshot.length / otherLength * snapshot.stretchRatio);
            }
        }
        else if (resizeRightEdge)
        {
            auto length = beat - start;
            length = length < minimumFor (*clip) ? minimumFor (*clip) : juce::jmin (length, longestAtRightEdge (*clip, start, resizeOriginalLength, resizeOriginalSourceOffset));
            clip->setRange (beatRange (start, start + length));
            keepReversedSoundAtRightEdge (*clip, start, resizeOriginalLength, resizeOriginalSourceOffset);

            for (const auto& [id, snapshot] : resizeSnapshots)
            {
                auto* other = findClipById (id).second;
                if (other == nullptr)
                    continue;
                auto otherLength = snapshot.length + (length - resizeOriginalLength);
                otherLength = otherLength < minimumFor (*other) ? minimumFor (*other)
                                                                 : juce::jmin (otherLength, longestAtRightEdge (*other, snapshot.start, snapshot.length, snapshot.sourceOffset));
                other->setRange (beatRange (snapshot.start, snapshot.start + otherLength));
                keepReversedSoundAtRightEdge (*other, snapshot.start, snapshot.length, snapshot.sourceOffset);
            }
        }
        else
        {
            const auto latest = end - minimumFor (*clip);
            double newStart;
            if (clip->isAudio() && clip->getAudioData() != nullptr)
            {
                auto& audio = clip->getOrCreateAudioData();
                const auto earliest = earliestAtLeftEdge (audio, start, end);
                newStart = beat < earliest ? earliest : juce::jmin (beat, latest);
                audio.sourceOffset = model::sourceOffsetForEdges (audio, start, end, newStart, end, project.getTempoMap());
            }
            else
            {
                newStart = beat < 0.0 ? 0.0 : juce::jmin (beat, latest);
            }
            clip->setRange (beatRange (newStart, end));

            const auto delta = newStart - resizeOriginalStart;
            for (const auto& [id, snapshot] : resizeSnapshots)
            {
                auto* other = findClipById (id).second;
                if (other == nullptr)
                    continue;
                const auto snapshotEnd = snapshot.start + snapshot.length;
                const auto otherLatest = snapshotEnd - minimumFor (*other);
                auto target = snapshot.start + delta;
                if (other->isAudio() && other->getAudioData() != nullptr)
                {
                    // A left-edge drag changes no clip's speed: the current one is the snapshot's.
                    auto original = *other->getAudioData();
                    original.sourceOffset = snapshot.sourceOffset;
                    const auto earliest = earliestAtLeftEdge (original, snapshot.start, snapshotEnd);
                    target = juce::jmin (juce::jmax (target, earliest), otherLatest);
                    other->getOrCreateAudioData().sourceOffset
                        = model::sourceOffsetForEdges (original, snapshot.start, snapshotEnd, target, snapshotEnd, project.getTempoMap());
                }
                else
                {
                    target = juce::jmin (juce::jmax (target, 0.0), otherLatest);
                }
                other->setRange (beatRange (target, snapshotEnd));
            }
        }
        repaint();
        return;
    }

    if (draggedClip != nullptr)
    {
        refreshDragOriginIndices();

        const auto endClipGesture = [this]
        {
            panelDragPending = fileDragPending = fileDragRenderStarted = altCopyDrag = false;
            draggedClip = nullptr;
            draggedClipTrack = -1;
            draggedClipId = juce::Uuid::null();
            dragOriginTrackId = juce::Uuid::null();
            dragOrigins.clear();
            dragOriginTrackIds.clear();
            clipDragStarted = false;
            dragDeltaBeats = 0.0;
            dragDeltaTracks = 0;
            lastDragRepaintArea = {};
            repaint();
        };

        // Another editor (an undo, the assistant) may have deleted the clip since the press.
        draggedClip = findClipById (draggedClipId).second;
        if (draggedClip == nullptr)
        {
            endClipGesture();
            return;
        }

        // Command-drag hands the clip's source file to another panel.
        if (panelDragPending)
        {
            if (e.getDistanceFromDragStart() < 6)
                return;
            const auto* audio = draggedClip->getAudioData();
            if (audio != nullptr && audio->sourceFilePath.isNotEmpty() && ! audio->sourceFileMissing
                && juce::File::isAbsolutePath (audio->sourceFilePath) && juce::File (audio->sourceFilePath).existsAsFile())
                if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
                {
                    auto* description = new juce::DynamicObject();
                    description->setProperty ("veriZudozInputFile", juce::File (audio->sourceFilePath).getFullPathName());
                    container->startDragging (juce::var (description), this, juce::ScaledImage (buildClipDragImage (*draggedClip)), true);
                }
            endClipGesture();
            return;
        }

        // A plain drag of an audio clip renders it for export; once the file is
        // complete, leaving the window offers it to the operating system's drag.
        if (fileDragPending && exportClipRenderer && draggedClip->isAudio() && e.getDistanceFromDragStart() >= 6)
        {
            const auto* audio = draggedClip->getAudioData();
            if (! fileDragRenderStarted && audio != nullptr && audio->sourceFilePath.isNotEmpty() && ! audio->sourceFileMissing)
            {
                fileDragRenderStarted = true;
                startExportRender (*draggedClip, dragOriginTrackId);
            }
            const auto outside = x < -60 || y < -60 || x > getWidth() + 60 || y > getHeight() + 60;
            if (outside && fileDragTarget != juce::File() && exportReady.load() && fileDragTarget.existsAsFile())
            {
                const juce::StringArray files (fileDragTarget.getFullPathName());
                endClipGesture();
                if (startExternalFileDrag)
                    startExternalFileDrag (files);
                else
                    juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this);
                return;
            }
        }
        if (fileDragPending)
            dragMousePosition = { x, y };

        auto grabbed = juce::jmax (0.0, beatAtX (x) - dragGrabOffsetBeats);
        if (snapEnabled)
            grabbed = snapToGrid (grabbed);

        juce::Rectangle<int> before, after;
        if (altCopyDrag)
        {
            before = computeSelectedClipsBounds().getUnion (computeAltGhostClipsBounds());
            altGhostBeat = grabbed;
            const auto row = trackIndexAtY (y);
            altGhostTrack = row >= 0 ? row : draggedClipTrack;
            after = computeAltGhostClipsBounds();
        }
        else
        {
            // Where the previous step drew the clips is already in its repaint area.
            if (! clipDragStarted)
                before = computeSelectedClipsBounds();
            else if (lastDragRepaintArea.isEmpty())
                before = computeSelectedClipsBoundsWithDelta();
            clipDragStarted = true;
            const auto originIt = dragOrigins.find (draggedClipId);
            const auto origin = originIt != dragOrigins.end() ? originIt->second.second : dragOriginStartBeat;
            dragDeltaBeats = grabbed - origin;
            const auto row = trackIndexAtY (y);
            dragDeltaTracks = row >= 0 ? row - draggedClipTrack : 0;
            after = computeSelectedClipsBoundsWithDelta();
        }

        auto area = before.getUnion (after).expanded (8);
        area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
        if (! lastDragRepaintArea.isEmpty())
            area = area.getUnion (lastDragRepaintArea);
        if (fileDragPending)
            area = area.getUnion (juce::Rectangle<int> (x - 104, y - 30, 208, 60));
        repaint (area);
        lastDragRepaintArea = area;
        return;
    }

    if (rubberBandActive)
    {
        rubberBandRect = juce::Rectangle<int>::leftTopRightBottom (juce::jmin (rubberBandStart.x, x), juce::jmin (rubberBandStart.y, y),
                                                                  juce::jmax (rubberBandStart.x, x), juce::jmax (rubberBandStart.y, y));
        selectedClipIds.clear();
        const auto hh = headerHeight();
        const auto& tracks = project.getTracks();
        const auto starts = computeTrackStarts();
        for (int i = 0; i < (int) tracks.size(); ++i)
        {
            const auto* track = tracks[(size_t) i].get();
            if (track == nullptr || scaledRowHeight (track->getHeight()) <= 5 || starts[(size_t) i + 1] == starts[(size_t) i])
                continue;
            const auto top = starts[(size_t) i] + hh - verticalOffset + 2;
            for (const auto& clip : track->getClips())
            {
                if (clip == nullptr)
                    continue;
                const juce::Rectangle<int> box (xAtBeat (clip->getRange().startBeat), top,
                                                (int) (clip->getRange().getLengthBeats() * pixelsPerBeat), scaledRowHeight (track->getHeight()) - 5);
                if (! box.isEmpty() && ! rubberBandRect.isEmpty() && box.intersects (rubberBandRect))
                    selectedClipIds.insert (clip->getId().toString());
            }
        }
        repaint();
    }
}

//==============================================================================
// Release
void ArrangementView::mouseUp (const juce::MouseEvent&)
{
    if (zoomDragMode != 0)
    {
        zoomDragMode = 0;
        zoomDragStartPixelsPerBeat = 0.0;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    if (rulerDragMode != 0)
    {
        if (rulerDragMode == 4)
            repaint();
        rulerDragMode = 0;
    }

    if (fadeDragClip != nullptr)
    {
        const auto* clip = findClipById (fadeDragClipId).second;
        if (clip != nullptr && actionExecutor != nullptr && fadeDragBeforeState.isValid())
        {
            const auto after = clipElementCopy (*clip);
            if (! after.isEquivalentTo (fadeDragBeforeState))
                (void) actionExecutor->perform (std::make_unique<model::EditClipAction> (project, fadeDragClipId, fadeDragBeforeState, after));
        }

        int others = 0;
        for (const auto& [id, snapshot] : fadeSnapshots)
        {
            const auto* other = findClipById (id).second;
            if (other == nullptr || ! snapshot.beforeState.isValid() || actionExecutor == nullptr)
                continue;
            const auto after = clipElementCopy (*other);
            if (! after.isEquivalentTo (snapshot.beforeState))
            {
                (void) actionExecutor->perform (std::make_unique<model::EditClipAction> (project, id, snapshot.beforeState, after));
                ++others;
            }
        }
        if (others > 0)
            Logger::info ("Multi-clip fade: " + juce::String (others + 1) + " clip(s) modified");

        fadeSnapshots.clear();
        fadeDragClip = nullptr;
        fadeDragTrack = -1;
        fadeDragClipId = juce::Uuid::null();
        fadeDragBeforeState = {};
        if (actionExecutor == nullptr)
            project.markDirty(); // with an executor, the actions marked what changed
        repaint();
    }

    if (gainDragClip != nullptr)
    {
        const auto* clip = findClipById (gainDragClipId).second;
        if (clip != nullptr && actionExecutor != nullptr && gainDragBeforeState.isValid())
        {
            const auto after = clipElementCopy (*clip);
            if (! after.isEquivalentTo (gainDragBeforeState))
                (void) actionExecutor->perform (std::make_unique<model::EditClipAction> (project, gainDragClipId, gainDragBeforeState, after));
        }
        gainDragClip = nullptr;
        gainDragTrack = -1;
        gainDragClipId = juce::Uuid::null();
        gainDragBeforeState = {};
        setMouseCursor (juce::MouseCursor::NormalCursor);
        if (actionExecutor == nullptr)
            project.markDirty();
        repaint();
    }

    if (draggedClip != nullptr)
        commitClipDrag();

    if (rubberBandActive)
    {
        const auto wasVisible = rubberBandRect.getWidth() > 1 && rubberBandRect.getHeight() > 1;
        rubberBandActive = false;
        rubberBandRect = {};
        if (wasVisible)
            repaint();
    }

    if (resizeClip != nullptr)
        commitResize();

    panelDragPending = false;
    fileDragPending = false;
    fileDragRenderStarted = false;
    fileDragTarget = juce::File();
}

bool ArrangementView::addClipThroughExecutorOrDirectly (model::Track& track, const model::Clip& clip)
{
    if (actionExecutor != nullptr)
        return actionExecutor->perform (std::make_unique<model::AddClipAction> (project, track.getId(), clip.toValueTree()));

    track.addClip (std::make_unique<model::Clip> (clip));
    return true;
}

void ArrangementView::refreshDragOriginIndices()
{
    // Track indices shift when another editor removes or inserts a track during the
    // gesture; the origins follow their tracks by id, and clips whose track is gone
    // leave the gesture.
    for (auto it = dragOrigins.begin(); it != dragOrigins.end();)
    {
        const auto trackId = dragOriginTrackIds.find (it->first);
        const auto* atIndex = project.getTrackByIndex (it->second.first);
        if (trackId == dragOriginTrackIds.end() || (atIndex != nullptr && atIndex->getId() == trackId->second))
        {
            ++it;
            continue;
        }
        const auto* track = project.getTrack (trackId->second);
        if (track == nullptr)
        {
            it = dragOrigins.erase (it);
            continue;
        }
        it->second.first = track->getIndex();
        ++it;
    }

    if (const auto* grabbedTrack = project.getTrack (dragOriginTrackId))
        draggedClipTrack = grabbedTrack->getIndex();
}

void ArrangementView::commitClipDrag()
{
    refreshDragOriginIndices();
    const bool changedClips = altCopyDrag || clipDragStarted;

    std::set<int> affectedTracks;
    bool madeTransaction = false;

    if (altCopyDrag)
    {
        const auto originIt = dragOrigins.find (draggedClipId);
        const auto origin = originIt != dragOrigins.end() ? originIt->second.second : dragOriginStartBeat;
        selectedClipIds.clear();
        activeClip = nullptr;

        for (const auto& [id, entry] : dragOrigins)
        {
            const auto destinationIndex = entry.first - draggedClipTrack + altGhostTrack;
            auto* destination = project.getTrackByIndex (destinationIndex);
            const auto* clip = findClipById (id).second;
            if (destination == nullptr || clip == nullptr)
                continue;
            if (clip->isAudio() != destination->isAudioTrack())
                continue;

            auto element = clipElementCopy (*clip);
            const auto newId = juce::Uuid();
            element.setProperty ("id", newId.toString(), nullptr);
            // A copy starts no earlier than beat 0, like a move.
            const auto start = juce::jmax (0.0, entry.second - origin + altGhostBeat);
            auto range = element.getChildWithName ("Range");
            if (range.isValid())
            {
                range.setProperty ("startBeat", start, nullptr);
                range.setProperty ("endBeat", start + clip->getRange().getLengthBeats(), nullptr);
                range.setProperty ("startSample", 0, nullptr);
                range.setProperty ("endSample", 0, nullptr);
            }

            if (actionExecutor != nullptr)
            {
                madeTransaction |= actionExecutor->perform (std::make_unique<model::AddClipAction> (project, destination->getId(), element));
            }
            else
            {
                destination->addClip (std::make_unique<model::Clip> (model::Clip::fromValueTree (element)));
            }

            selectedClipIds.insert (newId.toString());
            if (auto* added = destination->getClip (newId))
            {
                activeClip = added;
                activeTrack = destinationIndex;
            }
            affectedTracks.insert (destinationIndex);
        }
    }
    else if (clipDragStarted)
    {
        // The press made the grabbed clip the active one; find it again after the move.
        const auto activeId = draggedClipId;

        // Clips leave each origin track last-listed first, and undo puts them back in
        // the reverse order, so an undone move restores every track's clip order.
        struct Entry
        {
            juce::Uuid id;
            int originTrack;
            double originStart;
            int originPosition;
        };
        // Each origin track's list positions, read in one pass per track.
        std::unordered_map<juce::Uuid, int, UuidHash> positions;
        {
            std::set<int> originTracks;
            for (const auto& [id, entry] : dragOrigins)
                originTracks.insert (entry.first);
            for (const auto index : originTracks)
                if (const auto* origin = project.getTrackByIndex (index))
                    for (size_t i = 0; i < origin->getClips().size(); ++i)
                        if (const auto& clip = origin->getClips()[i]; clip != nullptr && dragOrigins.count (clip->getId()) > 0)
                            positions[clip->getId()] = (int) i;
        }
        std::vector<Entry> order;
        order.reserve (dragOrigins.size());
        for (const auto& [id, entry] : dragOrigins)
        {
            // Only a position on the clip's own origin track counts.
            int position = -1;
            if (const auto* origin = project.getTrackByIndex (entry.first))
                if (const auto found = positions.find (id); found != positions.end())
                    if (const auto* atPosition = origin->getClip (found->second); atPosition != nullptr && atPosition->getId() == id)
                        position = found->second;
            order.push_back ({ id, entry.first, entry.second, position });
        }
        std::sort (order.begin(), order.end(), [] (const Entry& a, const Entry& b)
        {
            return a.originTrack != b.originTrack ? a.originTrack < b.originTrack : a.originPosition > b.originPosition;
        });

        const auto clipIndex = buildClipIndex();
        for (const auto& entry : order)
            if (const auto found = clipIndex.find (entry.id); found != clipIndex.end())
            {
                auto* clip = found->second.second;
                const auto start = juce::jmax (0.0, entry.originStart + dragDeltaBeats);
                clip->setRange (beatRange (start, start + clip->getRange().getLengthBeats()));
            }

        if (dragDeltaTracks != 0)
        {
            int moved = 0;
            for (const auto& entry : order)
            {
                const auto destinationIndex = entry.originTrack + dragDeltaTracks;
                auto* from = project.getTrackByIndex (entry.originTrack);
                auto* to = project.getTrackByIndex (destinationIndex);
                if (from == nullptr || to == nullptr || from == to)
                    continue;

                // Taken out of the origin track and appended to the destination, the
                // clip object itself: id, data and every pointer to it stay intact.
                auto clip = from->releaseClip (entry.id);
                if (clip == nullptr)
                    continue;
                to->addClip (std::move (clip));
                if (entry.id == draggedClipId)
                    draggedClipTrack = destinationIndex;
                ++moved;
            }
            activeClip = activeId.isNull() ? nullptr : findClipById (activeId).second;
            if (moved > 0)
                Logger::info ("Multi-clip move: " + juce::String (moved) + " clip(s) moved, deltaTrack=" + juce::String (dragDeltaTracks));
        }

        if (actionExecutor != nullptr)
        {
            const auto movedIndex = buildClipIndex();
            const auto& selected = selectedClipUuids();
            for (const auto& entry : order)
            {
                if (selected.count (entry.id) == 0)
                    continue;
                const auto* originTrack = project.getTrackByIndex (entry.originTrack);
                const auto found = movedIndex.find (entry.id);
                if (found == movedIndex.end())
                    continue;
                const auto [currentIndex, clip] = found->second;
                const auto* currentTrack = project.getTrackByIndex (currentIndex);
                if (originTrack == nullptr || currentTrack == nullptr || clip == nullptr)
                    continue;
                if (originTrack != currentTrack || changed (clip->getRange().startBeat, entry.originStart))
                    madeTransaction |= actionExecutor->perform (std::make_unique<model::MoveClipAction> (
                        project, entry.id, originTrack->getId(), entry.originStart, currentTrack->getId(),
                        clip->getRange().startBeat));
            }
        }
    }

    const auto finalIndex = buildClipIndex();
    for (const auto& [id, entry] : dragOrigins)
    {
        affectedTracks.insert (entry.first);
        if (const auto found = finalIndex.find (id); found != finalIndex.end())
            affectedTracks.insert (found->second.first);
    }
    recomputeCrossfadesAfterGesture (affectedTracks, madeTransaction);

    clipDragStarted = false;
    dragDeltaBeats = 0.0;
    dragDeltaTracks = 0;
    lastDragRepaintArea = {};
    altCopyDrag = false;
    draggedClip = nullptr;
    draggedClipTrack = -1;
    draggedClipId = juce::Uuid::null();
    dragOriginTrackId = juce::Uuid::null();
    dragOrigins.clear();
    dragOriginTrackIds.clear();
    // A press and release that moved nothing (a click, the clicks of a double-click)
    // leaves the project as it was.
    if (changedClips)
        project.markDirty();
    rebuildClipThumbnails();
    repaint();
}

void ArrangementView::recomputeCrossfadesAfterGesture (const std::set<int>& trackIndices, bool gestureMadeTransaction)
{
    // Crossfades are recomputed as an undoable step, so undoing the gesture also
    // restores the crossfade links the engine plays. Each track joins the gesture's
    // last transaction; without one the first opens its own.
    for (const auto index : trackIndices)
    {
        auto* track = project.getTrackByIndex (index);
        if (track == nullptr || ! track->isAudioTrack())
            continue;

        std::vector<model::AudioClipData> before;
        for (const auto& clip : track->getClips())
            if (clip != nullptr && clip->isAudio() && clip->getAudioData() != nullptr)
                before.push_back (*clip->getAudioData());

        if (actionExecutor == nullptr)
        {
            model::CrossfadeManager::updateCrossfadesForTrack (*track);
            continue;
        }

        // A dry run tells whether anything would change; the data is put back before
        // the action does the same work undoably.
        model::CrossfadeManager::updateCrossfadesForTrack (*track);
        size_t k = 0;
        bool differs = false;
        for (const auto& clip : track->getClips())
            if (clip != nullptr && clip->isAudio() && clip->getAudioData() != nullptr)
            {
                if (! (*clip->getAudioData() == before[k]))
                    differs = true;
                clip->setAudioData (before[k++]);
            }

        if (! differs)
            continue;

        auto action = std::make_unique<model::UpdateTrackCrossfadesAction> (project, track->getId());
        if (gestureMadeTransaction)
            (void) actionExecutor->performInCurrentStep (std::move (action));
        else
            gestureMadeTransaction = actionExecutor->perform (std::move (action));
    }
}

void ArrangementView::commitResize()
{
    const auto* clip = findClipById (resizeClipId).second;

    if (clip != nullptr && actionExecutor != nullptr)
    {
        const auto start = clip->getRange().startBeat;
        const auto length = clip->getRange().getLengthBeats();
        const auto after = clipElementCopy (*clip);

        if (stretchResize && stretchBeforeState.isValid())
        {
            if (! after.isEquivalentTo (stretchBeforeState))
                (void) actionExecutor->perform (std::make_unique<model::EditClipAction> (project, resizeClipId, stretchBeforeState, after));
        }
        else if (changed (start, resizeOriginalStart) || changed (length, resizeOriginalLength))
        {
            auto action = std::make_unique<model::ResizeClipAction> (project, resizeClipId, resizeOriginalStart,
                                                                     resizeOriginalLength, start, length);
            if (clip->isAudio() && (! resizeRightEdge || isReversedAudio (*clip)))
                action->setSourceOffsetChange (resizeOriginalSourceOffset,
                                               clip->getAudioData() != nullptr ? clip->getAudioData()->sourceOffset : 0.0);
            (void) actionExecutor->perform (std::move (action));
        }

        int committed = 0;
        for (const auto& [id, snapshot] : resizeSnapshots)
        {
            const auto* other = findClipById (id).second;
            if (other == nullptr)
                continue;

            if (stretchResize && snapshot.beforeState.isValid())
            {
                const auto otherAfter = clipElementCopy (*other);
                if (! otherAfter.isEquivalentTo (snapshot.beforeState))
                {
                    (void) actionExecutor->perform (std::make_unique<model::EditClipAction> (project, id, snapshot.beforeState, otherAfter));
                    ++committed;
                }
            }
            else if (changed (other->getRange().startBeat, snapshot.start)
                     || changed (other->getRange().getLengthBeats(), snapshot.length))
            {
                auto action = std::make_unique<model::ResizeClipAction> (project, id, snapshot.start, snapshot.length,
                                                                         other->getRange().startBeat,
                                                                         other->getRange().getLengthBeats());
                if (other->isAudio() && (! resizeRightEdge || isReversedAudio (*other)))
                    action->setSourceOffsetChange (snapshot.sourceOffset, other->getAudioData() != nullptr
                                                                              ? other->getAudioData()->sourceOffset
                                                                              : 0.0);
                (void) actionExecutor->perform (std::move (action));
                ++committed;
            }
        }
        if (committed > 0)
            Logger::info ("Multi-clip resize: " + juce::String (stretchResize ? "stretch" : "geometry") + ", "
                          + juce::String (committed + 1) + " clip(s) modified");
    }

    resizeSnapshots.clear();
    resizeClip = nullptr;
    resizeTrack = -1;
    resizeRightEdge = true;
    resizeClipId = juce::Uuid::null();
    stretchResize = false;
    stretchBeforeState = {};
    stretchOriginalRatio = 1.0;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (actionExecutor == nullptr)
        project.markDirty();
    rebuildClipThumbnails();
    repaint();
}

//==============================================================================
// Hover and modifiers
void ArrangementView::updateClipStretchHoverAt (int x, int y)
{
    if (y < headerHeight())
    {
        if (! stretchHoverClipId.isNull())
        {
            stretchHoverClipId = juce::Uuid::null();
            repaint();
        }
        return;
    }

    auto candidate = juce::Uuid::null();
    model::Clip* clip = nullptr;
    int track = -1;
    bool right = true;
    if (isOverClipResizeHandle (x, y, clip, track, right) && juce::ModifierKeys::currentModifiers.isAltDown()
        && clip->isAudio() && right)
        candidate = clip->getId();

    if (candidate != stretchHoverClipId)
    {
        stretchHoverClipId = candidate;
        repaint();
    }
}

void ArrangementView::mouseMove (const juce::MouseEvent& e)
{
    const auto x = e.x, y = e.y;
    updateClipStretchHoverAt (x, y);

    const auto nearLoopOrEnd = [this, x]
    {
        const auto& loop = project.getTransportState();
        return std::abs (x - xAtBeat (loop.getLoopStartBeat())) < 9 || std::abs (x - xAtBeat (loop.getLoopEndBeat())) < 9
               || (songEndBeat > 0.0 && std::abs (x - xAtBeat (songEndBeat)) < 9);
    };

    if (y <= 31)
    {
        setMouseCursor (nearLoopOrEnd() ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
        return;
    }

    const auto [trackIndex, clip] = clipAtPosition (x, y);
    const auto* track = project.getTrackByIndex (trackIndex);

    if (toolMode == ToolMode::Cut)
    {
        if (clip != nullptr)
        {
            cutPreviewX = xAtBeat (snapEnabled ? snapToGrid (beatAtX (x)) : beatAtX (x));
            cutPreviewY = trackYStart (trackIndex) + headerHeight() - verticalOffset;
            cutPreviewHeight = track != nullptr ? scaledRowHeight (track->getHeight()) : 80;
        }
        else
        {
            cutPreviewX = -1;
        }
        cutPreviewClip = clip;
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        repaint();
        return;
    }

    if (clip != nullptr && track != nullptr)
    {
        if (setAudioHandleCursor (x, y, trackIndex, *clip))
            return;

        const auto top = trackYStart (trackIndex) + headerHeight() - verticalOffset;
        const auto h = scaledRowHeight (track->getHeight());
        if (y < top + h - h / 2)
        {
            const auto x1 = xAtBeat (clip->getRange().startBeat);
            const auto x2 = xAtBeat (clip->getRange().endBeat);
            const auto zone = juce::jlimit (2, 8, juce::jmax (0, x2 - x1) / 4);
            const auto inZone = ((x >= x2 - zone && x <= x2 + 2) || (x >= x1 - 2 && x <= x1 + zone)) && y >= top && y < top + h;
            setMouseCursor (inZone ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
        }
        else
        {
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        }
        return;
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

bool ArrangementView::setAudioHandleCursor (int x, int y, int trackIndex, const model::Clip& clip)
{
    if (! clip.isAudio())
        return false;
    bool fadeIn = true;
    if (pickAudioFadeHandle (x, y, trackIndex, clip, fadeIn))
    {
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        return true;
    }
    if (pickAudioGainHandle (x, y, trackIndex, clip))
    {
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        return true;
    }
    return false;
}

void ArrangementView::modifierKeysChanged (const juce::ModifierKeys& mods)
{
    juce::Component::modifierKeysChanged (mods);
    const auto position = getMouseXYRelative();
    updateClipStretchHoverAt (position.x, position.y);
    mouseCursorForModifiers();
}

void ArrangementView::mouseCursorForModifiers()
{
    const auto position = getMouseXYRelative();
    const auto x = position.x, y = position.y;

    if (toolMode == ToolMode::Cut)
    {
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        return;
    }

    if (y <= 31)
    {
        const auto& loop = project.getTransportState();
        const auto near = std::abs (x - xAtBeat (loop.getLoopStartBeat())) < 9 || std::abs (x - xAtBeat (loop.getLoopEndBeat())) < 9
                          || (songEndBeat > 0.0 && std::abs (x - xAtBeat (songEndBeat)) < 9);
        setMouseCursor (near ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
        return;
    }

    const auto [trackIndex, clip] = clipAtPosition (x, y);
    const auto* track = project.getTrackByIndex (trackIndex);
    if (clip == nullptr || track == nullptr)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    if (setAudioHandleCursor (x, y, trackIndex, *clip))
        return;

    const auto top = trackYStart (trackIndex) + headerHeight() - verticalOffset;
    const auto x1 = xAtBeat (clip->getRange().startBeat);
    const auto x2 = xAtBeat (clip->getRange().endBeat);
    const auto inZone = ((x >= x2 - 8 && x <= x2 + 2) || (x >= x1 - 2 && x <= x1 + 8)) && y >= top && y < top + scaledRowHeight (track->getHeight());
    setMouseCursor (inZone ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
void ArrangementView::installExportRenderer()
{
    // The engine's offline render of one track over the clip's range. The view cancels
    // and joins the worker before it goes, and the engine outlives the view.
    exportClipRenderer = [this] (const juce::File& out, const model::TimeRange& range, const juce::Uuid& trackId,
                                 const std::atomic<bool>&)
    { return audioEngine.bounceToFile (out, range, 44100.0, 24, "WAV", {}, &exportCancel, false, trackId); };
}

void ArrangementView::startExportRender (const model::Clip& clip, const juce::Uuid& trackId)
{
    if (stoppingExport)
        return;
    stopExportRender();
    exportReady = false;
    exportCancel = false;
    exportFinished = false;

    if (exportFolder == juce::File())
    {
        exportFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("kavro_export_" + juce::Uuid().toString().removeCharacters ("-"));
        if (! exportFolder.createDirectory())
        {
            exportFolder = juce::File();
            return;
        }
    }

    const auto id = juce::Uuid().toString().removeCharacters ("-");
    fileDragTarget = exportFolder.getChildFile ("kavro_zod_" + id + ".wav");
    const auto renderFile = exportFolder.getChildFile ("kavro_zod_" + id + ".tmp.wav");
    const auto target = fileDragTarget;
    const auto range = clip.getRange();

    // The worker touches nothing of the view but the two flags, which outlive it:
    // the view cancels and joins the worker before they go.
    fileDragRenderThread = std::thread ([renderer = exportClipRenderer, renderFile, target, range, trackId,
                                         cancel = &exportCancel, ready = &exportReady, finished = &exportFinished]
    {
        const auto ok = renderer (renderFile, range, trackId, *cancel);
        if (ok && ! cancel->load() && renderFile.existsAsFile() && renderFile.moveFileTo (target))
            ready->store (true);
        else
            renderFile.deleteFile();
        finished->store (true);
    });
}

void ArrangementView::stopExportRender()
{
    exportCancel = true;
    if (! fileDragRenderThread.joinable())
        return;

    // A render sets itself up and tears itself down on the message thread and waits
    // for it there; joining it from the message thread keeps that thread serving
    // messages until the worker is done, or the two would wait for each other.
    const juce::ScopedValueSetter<bool> guard (stoppingExport, true);
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        while (! exportFinished.load())
            mm->runDispatchLoopUntil (2);
    fileDragRenderThread.join();
}
} // namespace kavrodaw::ui
