#include "ui/tracks/MarkerLaneView.h"

#include "model/ActionExecutor.h"
#include "model/MarkerActions.h"
#include "model/MarkerTrack.h"
#include "model/ModelRanges.h"
#include "model/Track.h"

#include <cmath>

namespace kavrodaw::ui
{
void MarkerLaneView::mouseMove (const juce::MouseEvent& e)
{
    auto* section = markerAtX (e.x);
    const auto id = section != nullptr ? section->getId() : juce::Uuid::null();
    if (id != hoveredSectionId)
    {
        hoveredSectionId = id;
        repaint();
    }

    if (section == nullptr)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else if (edgeHitTest (e.x, *section) != 0)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (e.mods.isAltDown() && section->isSection())
        setMouseCursor (juce::MouseCursor::CopyingCursor);
    else
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void MarkerLaneView::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showContextMenu (e);
        return;
    }

    if (auto* section = markerAtX (e.x))
    {
        selectedSectionId = section->getId();
        dragSectionId = section->getId();
        initialStart = section->getPositionInBeats();
        initialLength = section->getLengthInBeats();

        if (e.mods.isAltDown() && section->isSection())
        {
            dragMode = 4;
            dragStartBeat = beatAtX (e.x);
            sectionDragState = {};
            sectionDragState.active = true;
            sectionDragState.sectionId = section->getId();
            sectionDragState.sourceStartBeat = initialStart;
            sectionDragState.lengthBeats = initialLength;
            sectionDragState.targetStartBeat = initialStart;
            sectionDragState.colour = section->getColour();
            sectionDragState.name = section->getName();
            const auto end = initialStart + initialLength;
            for (const auto& track : project.getTracks())
                if (track != nullptr)
                    for (const auto& clip : track->getClips())
                        if (clip != nullptr && clip->getRange().startBeat < end && clip->getRange().endBeat > initialStart)
                            sectionDragState.clips.emplace_back (track->getId(), clip->toValueTree().createCopy());
            if (onSectionDragStarted)
                onSectionDragStarted (sectionDragState);
        }
        else
        {
            const auto edge = edgeHitTest (e.x, *section);
            dragMode = edge == 2 ? 3 : edge == 1 ? 2 : 1;
            dragStartBeat = beatAtX (e.x);
        }
        repaint();
        return;
    }

    selectedSectionId = juce::Uuid::null();
    repaint();
    if (e.mods.isLeftButtonDown())
        showNewSectionMenu (snapBeat (beatAtX (e.x)));
}

void MarkerLaneView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == 0)
        return;

    if (dragMode == 4)
    {
        // Nothing is placed past the timeline's last beat: the drag stops there.
        sectionDragState.targetStartBeat = juce::jlimit (0.0, juce::jmax (0.0, model::ranges::maxTimelineBeats - initialLength),
                                                         snapBeat (beatAtX (e.x) - dragStartBeat + initialStart));
        if (onSectionDragMoved)
            onSectionDragMoved (sectionDragState.targetStartBeat);
        repaint();
        return;
    }

    auto* section = findSection (dragSectionId);
    if (section == nullptr)
        return;

    const auto minimumLength = grid > 0.0 ? grid : 0.25;
    if (dragMode == 1)
    {
        section->setPositionInBeats (juce::jlimit (0.0, juce::jmax (0.0, model::ranges::maxTimelineBeats - initialLength),
                                                   snapBeat (beatAtX (e.x) - dragStartBeat + initialStart)));
    }
    else if (dragMode == 2)
    {
        const auto s = juce::jmax (0.0, snapBeat (beatAtX (e.x)));
        const auto end = initialStart + initialLength;
        // A section shorter than the minimum keeps its end and starts at 0 at the earliest.
        const auto start = juce::jmax (0.0, juce::jmin (s, end - minimumLength));
        section->setPositionInBeats (start);
        section->setLengthInBeats (end - start);
    }
    else if (dragMode == 3)
    {
        const auto position = section->getPositionInBeats();
        section->setLengthInBeats (juce::jmin (juce::jmax (position + minimumLength, snapBeat (beatAtX (e.x))),
                                               model::ranges::maxTimelineBeats) - position);
    }

    repaint();
    if (onMarkersEdited)
        onMarkersEdited();
}

void MarkerLaneView::commitGesture()
{
    if (dragMode == 4)
    {
        if (onSectionDuplicateCommitted)
            onSectionDuplicateCommitted (sectionDragState.targetStartBeat);
        sectionDragState = {};
        return;
    }

    auto* section = findSection (dragSectionId);
    if (executor == nullptr || section == nullptr)
        return;

    const auto id = section->getId();
    const auto newStart = section->getPositionInBeats();
    const auto newLength = section->getLengthInBeats();

    if (dragMode == 1)
    {
        if (std::abs (newStart - initialStart) > 0.001)
        {
            section->setPositionInBeats (initialStart);
            (void) executor->perform (std::make_unique<model::MoveMarkerAction> (project, id, initialStart, newStart));
        }
    }
    else if (dragMode == 2)
    {
        section->setPositionInBeats (initialStart);
        section->setLengthInBeats (initialLength);
        if (std::abs (newStart - initialStart) > 0.001)
        {
            // Moving the start edge is one edit for the user: both actions share one undo step.
            model::ActionExecutor::ScopedTransaction step (*executor, "Resize marker");
            (void) executor->perform (std::make_unique<model::MoveMarkerAction> (project, id, initialStart, newStart));
            (void) executor->perform (std::make_unique<model::ResizeMarkerAction> (project, id, initialLength, newLength));
        }
    }
    else if (dragMode == 3)
    {
        if (std::abs (newLength - initialLength) > 0.001)
        {
            section->setLengthInBeats (initialLength);
            (void) executor->perform (std::make_unique<model::ResizeMarkerAction> (project, id, initialLength, newLength));
        }
    }
}

void MarkerLaneView::mouseUp (const juce::MouseEvent&)
{
    if (dragMode != 0)
        commitGesture();
    dragMode = 0;
    dragSectionId = juce::Uuid::null();
    repaint();
}

void MarkerLaneView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    if (auto* section = markerAtX (e.x))
        beginInlineRename (*section);
}
} // namespace kavrodaw::ui
