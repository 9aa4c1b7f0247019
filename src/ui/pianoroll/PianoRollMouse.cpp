#include "ui/pianoroll/PianoRollView.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/Project.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kavrodaw::ui
{
void PianoRollView::mouseDown (const juce::MouseEvent& e)
{
    if (hotkeyOverlayVisible_)
    {
        hotkeyOverlayVisible_ = false;
        hotkeyHelpButton_.setToggleState (false, juce::dontSendNotification);
        repaint();
        return;
    }

    refreshClipPointer();
    if (clip_ == nullptr)
        return;

    // Every press snapshots, step input included, so that every gesture is one undo step.
    if (clip_->isMidi())
        if (auto* data = clip_->getMidiData())
            gestureSnapshot_ = *data;

    gestureChangedNotes_ = false;
    if (isShowing())
        grabKeyboardFocus();
    const auto p = e.getPosition();
    mouseDownPos_ = p;

    if (isOverPatternResizeHandle (p))
    {
        patternResizeActive_ = true;
        patternResizeOriginalEnd_ = clip_->getRange().endBeat;
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        return;
    }

    // A popup-menu press on a note's edge opens the note's menu, as it does on the note's body.
    if (currentTool_ == Select && ! e.mods.isPopupMenu())
    {
        int index = -1;

        // An edge drag on a note of a larger selection resizes the whole selection; each
        // note's value before the drag is kept.
        const auto rememberOriginals = [this, &index] (std::unordered_map<int, double>& originals, double model::MidiNote::*field)
        {
            originals.clear();
            if (auto* data = clip_->getMidiData(); data != nullptr && index >= 0 && index < (int) data->notes.size())
            {
                if (selectedNotes_.count (index) > 0 && selectedNotes_.size() >= 2)
                    for (auto i : validSelection())
                        originals[i] = data->notes[(size_t) i].*field;
                else
                    originals[index] = data->notes[(size_t) index].*field;
            }
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        };

        // A press on a note's edge grip is a press on the note: it selects the note as a press
        // on its body does, so that the keys then act on the note the user pressed.
        if (isOverNoteLeftResizeHandle (p, index))
        {
            selectPressedNote (index, e.mods);
            leftEdgeResizeActive_ = true;
            leftEdgeResizeNote_ = index;
            rememberOriginals (resizeOriginalStarts_, &model::MidiNote::startBeat);
            return;
        }

        if (isOverNoteResizeHandle (p, index))
        {
            selectPressedNote (index, e.mods);
            rightEdgeResizeActive_ = true;
            rightEdgeResizeNote_ = index;
            rememberOriginals (resizeOriginalLengths_, &model::MidiNote::lengthBeats);
            return;
        }
    }

    if (getToolbarArea().contains (p))
        return;

    if (getRulerArea().contains (p))
    {
        const auto beat = screenXToBeats (p.x);
        if (auto* transport = engine_.getTransportController())
            transport->setPosition (clip_->getRange().startBeat + beat);
        if (stepInputEnabled_)
            stepCursorBeat_ = stepLastTransportBeat_ = juce::jmax (beat, 0.0);
        repaint();
        return;
    }

    if (getNoteGridArea().contains (p))
    {
        if (e.mods.isPopupMenu())
        {
            showNoteContextMenu (p);
            return;
        }

        if (currentTool_ == Select && selectedNotes_.size() >= 2 && isOverStretchHandle (p) && clip_->getMidiData() != nullptr)
        {
            auto* data = clip_->getMidiData();
            stretchActive_ = true;
            stretchOriginalNotes_.clear();
            auto smallest = 1.0e9, largest = 0.0;
            for (auto i : validSelection())
            {
                const auto& n = data->notes[(size_t) i];
                stretchOriginalNotes_[i] = n;
                smallest = juce::jmin (smallest, n.startBeat);
                largest = juce::jmax (largest, n.getEndBeat());
            }
            stretchAnchorBeat_ = smallest;
            stretchOriginalSpan_ = largest - smallest;
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            return;
        }

        if (e.mods.isAltDown() && findNoteAt (p) < 0)
        {
            zoomScrollDragActive_ = true;
            zoomScrollDragAxis_ = 0;
            zoomScrollStartPixelsPerBeat_ = pixelsPerBeat_;
            zoomScrollStartScrollBeats_ = scrollBeats_;
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            return;
        }

        handleNoteGridClick (e);
        return;
    }

    if (getPianoArea().contains (p))
    {
        handlePianoKeyClick (e);
        return;
    }

    if (getVelocityArea().contains (p))
    {
        handleVelocityLaneMouseDown (e);
        return;
    }

    if (hasAnyCCLaneVisible() && getCCLaneArea().contains (p))
        handleCCLaneMouseDown (e);
}

void PianoRollView::handleNoteGridClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto i = findNoteAt (p);
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;

    switch (currentTool_)
    {
        case Select:
        {
            pushSelectionUndo();

            if (i < 0 && clipRefs_.size() >= 2)
            {
                int clipIndex = -1;
                if (findNoteInPassiveClips (p, clipIndex) >= 0)
                {
                    const auto passives = resolvePassiveClips();
                    if (clipIndex >= 0 && clipIndex < (int) passives.size())
                        switchToPassiveClipById (passives[(size_t) clipIndex].clip->getId());
                    repaint();
                    return;
                }
            }

            if (i < 0)
            {
                if (! (e.mods.isShiftDown() || e.mods.isCommandDown()))
                    clearSelection();
                rubberBandBaseSelection_ = selectedNotes_;
                rubberBandActive_ = true;
                rubberBand_ = { p.x, p.y, 0, 0 };
                return;
            }

            if (data == nullptr)
                return;

            selectPressedNote (i, e.mods);
            playNotePreview (data->notes[(size_t) i].noteNumber, data->notes[(size_t) i].velocity);

            dragNoteIndex_ = i;
            mouseDownPos_ = p;
            noteDragActive_ = true;
            duplicateDragActive_ = e.mods.isAltDown();
            dragBeatDelta_ = 0.0;
            dragPitchDelta_ = 0;
            dragOriginalNotes_.clear();
            for (auto k : validSelection())
                dragOriginalNotes_[k] = data->notes[(size_t) k];
            if (const auto it = dragOriginalNotes_.find (i); it != dragOriginalNotes_.end())
            {
                dragAnchorBeat_ = it->second.startBeat;
                dragAnchorNote_ = it->second.noteNumber;
            }
            return;
        }

        case Draw:
            if (i >= 0)
            {
                selectNote (i, false);
                return;
            }
            if (chordMode_)
                insertChordAtImpl (p, false);
            else
                createNoteAt (p);
            drawDragActive_ = true;
            return;

        case Erase:
            if (i >= 0)
                deleteNoteAt (p);
            eraseDragActive_ = true;
            return;

        case Velocity:
            if (i < 0 || data == nullptr)
                return;
            selectNote (i, e.mods.isShiftDown() || e.mods.isCommandDown());
            velocityToolDragActive_ = true;
            velocityToolDragNote_ = i;
            velocityToolDragStartValue_ = data->notes[(size_t) i].velocity;
            velocityToolDragStartY_ = p.y;
            velocityToolOriginals_.clear();
            for (auto k : validSelection())
                velocityToolOriginals_[k] = data->notes[(size_t) k].velocity;
            return;
    }
}

void PianoRollView::selectPressedNote (int index, juce::ModifierKeys mods)
{
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr || index < 0 || index >= (int) data->notes.size())
        return;

    pushSelectionUndo();
    if (mods.isShiftDown() && selectionAnchorNote_ >= 0 && selectionAnchorNote_ < (int) data->notes.size())
    {
        const auto& a = data->notes[(size_t) selectionAnchorNote_];
        const auto& b = data->notes[(size_t) index];
        const auto lo = juce::jmin (a.startBeat, b.startBeat);
        const auto hi = juce::jmax (a.getEndBeat(), b.getEndBeat());
        if (! mods.isCommandDown())
            selectedNotes_.clear();
        for (int k = 0; k < (int) data->notes.size(); ++k)
            if (data->notes[(size_t) k].getEndBeat() > lo && data->notes[(size_t) k].startBeat < hi)
                selectedNotes_.insert (k);
        repaint();
    }
    else if (selectedNotes_.count (index) == 0)
    {
        selectNote (index, mods.isCommandDown());
    }

    selectionAnchorNote_ = index;
}

void PianoRollView::createNoteAt (juce::Point<int> p)
{
    auto* data = getActiveMidiData();
    if (data == nullptr || p.x < 0 || p.y < 0 || p.x > getWidth() || p.y > getHeight())
        return;

    auto beat = screenXToBeats (p.x);
    if (snapEnabled_)
        beat = snapToGrid (beat);
    beat = juce::jlimit (0.0, 999.0, beat);

    auto pitch = juce::jlimit (0, 127, screenYToNoteNumber (p.y));
    if (scaleConstrain_)
        pitch = snapNoteToCurrentScale (pitch);

    for (const auto& n : data->notes)
        if (n.noteNumber == pitch && std::abs (n.startBeat - beat) < 0.01)
            return;

    const auto index = data->addNote ({ pitch, 0.8f, beat, juce::jlimit (0.01, 100.0, noteLengthBeats_), 1 });
    if (index < 0)
        return;

    gestureChangedNotes_ = true;
    lastPlacedNote_ = pitch;
    afterNotesRemovedOrAdded();
    selectNote (index, false);
    playNotePreview (pitch, 0.8f);
    if (onNotesChanged)
        onNotesChanged();
    repaint();
}

void PianoRollView::deleteNoteAt (juce::Point<int> p)
{
    refreshClipPointer();
    const auto index = findNoteAt (p);
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (index < 0 || data == nullptr)
        return;

    eraseNoteOfGesture (*data, index);
    if (onNotesChanged)
        onNotesChanged();
    repaint();
}

//==============================================================================
void PianoRollView::mouseDrag (const juce::MouseEvent& e)
{
    refreshClipPointer();
    if (clip_ == nullptr)
        return;

    if (stretchActive_)
        handleStretchDrag (e);
    else if (zoomScrollDragActive_)
        handleZoomScrollDrag (e);
    else if (ccDrawActive_ || ccPointDragActive_)
        handleCCLaneDrag (e);
    else if (eraseDragActive_ && currentTool_ == Erase)
        handleEraseDrag (e);
    else if (velocityLaneGesture_ != 0)
        handleVelocityLaneDrag (e);
    else if (velocityToolDragActive_ && velocityToolDragNote_ >= 0)
        handleVelocityToolDrag (e);
    else if (drawDragActive_ && currentTool_ == Draw)
        handleDrawToolDrag (e);
    else if (patternResizeActive_)
    {
        auto length = juce::jmax (screenXToBeats (e.x), 1.0);
        if (snapEnabled_)
            length = snapToGrid (length);
        setPatternLength (length);
        repaint();
    }
    else if (rightEdgeResizeActive_ && rightEdgeResizeNote_ >= 0)
        handleNoteEdgeResizeDrag (e, false);
    else if (leftEdgeResizeActive_ && leftEdgeResizeNote_ >= 0)
        handleNoteEdgeResizeDrag (e, true);
    else if (noteDragActive_ && dragNoteIndex_ >= 0)
        handleNoteDrag (e);
    else if (rubberBandActive_)
        handleRubberBandDrag (e);
}

void PianoRollView::handleVelocityToolDrag (const juce::MouseEvent& e)
{
    auto* data = clip_->getMidiData();
    if (data == nullptr)
        return;

    const auto delta = (float) (velocityToolDragStartY_ - e.y) / 150.0f;
    for (auto i : validSelection())
    {
        // The pressed note follows the pointer; the other selected notes move from
        // their press velocities by half as much.
        const auto it = velocityToolOriginals_.find (i);
        const auto start = it != velocityToolOriginals_.end() ? it->second : data->notes[(size_t) i].velocity;
        const auto target = i == velocityToolDragNote_ ? velocityToolDragStartValue_ + delta : start + delta * 0.5f;
        data->notes[(size_t) i].velocity = juce::jlimit (0.01f, 1.0f, target);
        data->bumpChangeCounter();
    }

    gestureChangedNotes_ = true;
    updateVelocityStalkCacheVelocities();
    repaint();
}

void PianoRollView::handleNoteDrag (const juce::MouseEvent& e)
{
    try
    {
        if (std::abs (e.x - mouseDownPos_.x) <= 3 && std::abs (e.y - mouseDownPos_.y) <= 3)
            return;

        auto* data = clip_->getMidiData();
        if (data == nullptr || dragOriginalNotes_.empty())
            return;

        // The note moves by the pointer's travel, so the point that was grabbed stays under
        // the pointer; the pressed note's new start is what snaps to the grid.
        auto start = dragAnchorBeat_ + (screenXToBeats (e.x) - screenXToBeats (mouseDownPos_.x));
        if (snapEnabled_)
            start = snapToGrid (start);
        const auto grid = getNoteGridArea();
        const auto pitch = juce::jlimit (0, 127, screenYToNoteNumber (juce::jlimit (grid.getY(), grid.getBottom(), e.y)));

        const auto beatOffset = juce::jlimit (-1000.0, 1000.0, juce::jmax (start, 0.0) - dragAnchorBeat_);
        const auto pitchOffset = juce::jlimit (-127, 127, pitch - dragAnchorNote_);

        if (duplicateDragActive_)
        {
            dragBeatDelta_ = beatOffset;
            dragPitchDelta_ = pitchOffset;
            repaint();
            return;
        }

        // Every selected note moves; the clamps apply to each result.
        bool wrote = false;
        for (const auto& [index, original] : dragOriginalNotes_)
        {
            if (index < 0 || index >= (int) data->notes.size())
                continue;
            auto& n = data->notes[(size_t) index];
            n.noteNumber = juce::jlimit (0, 127, original.noteNumber + pitchOffset);
            n.startBeat = juce::jlimit (0.0, 999.0, original.startBeat + beatOffset);
            n.velocity = original.velocity;
            n.lengthBeats = original.lengthBeats;
            n.channel = original.channel;
            data->bumpChangeCounter();
            wrote = true;
        }

        if (wrote)
        {
            gestureChangedNotes_ = true;
            velocityStalksDirty_ = true;
            repaint();
        }
    }
    catch (const std::exception& ex)
    {
        Logger::error ("Error in note dragging: " + juce::String (ex.what()));
    }
}

void PianoRollView::handleStretchDrag (const juce::MouseEvent& e)
{
    auto* data = clip_->getMidiData();
    if (data == nullptr || stretchOriginalNotes_.empty() || stretchOriginalSpan_ < 0.001)
        return;

    auto beat = screenXToBeats (e.x);
    if (snapEnabled_)
        beat = snapToGrid (beat);
    const auto factor = juce::jlimit (0.1, 10.0, (beat - stretchAnchorBeat_) / stretchOriginalSpan_);

    for (const auto& [index, original] : stretchOriginalNotes_)
    {
        if (index < 0 || index >= (int) data->notes.size())
            continue;
        auto& n = data->notes[(size_t) index];
        auto start = stretchAnchorBeat_ + (original.startBeat - stretchAnchorBeat_) * factor;
        if (snapEnabled_)
            start = snapToGrid (start);
        n = original;
        n.startBeat = juce::jmax (0.0, start);
        n.lengthBeats = juce::jmax (original.lengthBeats * factor, 0.03125);
        data->bumpChangeCounter();
    }

    gestureChangedNotes_ = true;
    velocityStalksDirty_ = true;
    repaint();
}

void PianoRollView::handleDrawToolDrag (const juce::MouseEvent& e)
{
    auto* data = clip_->getMidiData();
    if (data == nullptr || selectedNotes_.empty())
        return;

    auto beat = screenXToBeats (e.x);
    if (snapEnabled_)
        beat = snapToGrid (beat);

    const auto shortest = snapEnabled_ ? snapBeats_ : 0.03125;
    for (auto i : validSelection())
    {
        auto& n = data->notes[(size_t) i];
        const auto length = juce::jlimit (shortest, 64.0, beat - n.startBeat);
        if (std::abs (length - n.lengthBeats) > 0.001)
        {
            n.lengthBeats = length;
            data->bumpChangeCounter();
            gestureChangedNotes_ = true;
        }
    }
    repaint();
}

void PianoRollView::handleEraseDrag (const juce::MouseEvent& e)
{
    const auto index = findNoteAt (e.getPosition());
    auto* data = clip_->getMidiData();
    if (index < 0 || data == nullptr)
        return;

    // Removed at once; the notes-changed callback waits for the release.
    eraseNoteOfGesture (*data, index);
    repaint();
}

void PianoRollView::eraseNoteOfGesture (model::MidiClipData& data, int index)
{
    data.notes.erase (data.notes.begin() + index);
    data.bumpChangeCounter();
    gestureChangedNotes_ = true;

    // The selection loses the note and keeps pointing at the same notes after it.
    std::set<int> shifted;
    for (auto s : selectedNotes_)
        if (s != index)
            shifted.insert (s > index ? s - 1 : s);
    selectedNotes_ = shifted;

    afterNotesRemovedOrAdded();
}

void PianoRollView::handleRubberBandDrag (const juce::MouseEvent& e)
{
    const auto old = rubberBand_;
    rubberBand_ = juce::Rectangle<int>::leftTopRightBottom (juce::jmin (mouseDownPos_.x, e.x), juce::jmin (mouseDownPos_.y, e.y),
                                                            juce::jmax (mouseDownPos_.x, e.x), juce::jmax (mouseDownPos_.y, e.y));
    if (rubberBand_ == old)
        return;

    auto* data = clip_->getMidiData();
    auto selection = rubberBandBaseSelection_;
    if (data != nullptr && rubberBand_.getWidth() > 0 && rubberBand_.getHeight() > 0)
        for (int i = 0; i < (int) data->notes.size(); ++i)
        {
            const auto r = noteRectFor (data->notes[(size_t) i]);
            if (r.getWidth() > 0 && r.getHeight() > 0 && r.intersects (rubberBand_))
                selection.insert (i);
        }

    // The band's outline moves and its tint covers what it took or let go of; inside both
    // bands, away from their outlines, nothing changes. Of the notes only those it took or
    // let go of change.
    const auto area = old.isEmpty() ? rubberBand_ : (rubberBand_.isEmpty() ? old : old.getUnion (rubberBand_));
    juce::RectangleList<int> bandChange (area.expanded (2));
    if (const auto kept = old.getIntersection (rubberBand_).reduced (2); ! kept.isEmpty())
        bandChange.subtract (kept);
    for (const auto& r : bandChange)
        repaint (r);

    if (selection != selectedNotes_)
    {
        std::vector<int> changed;
        std::set_symmetric_difference (selectedNotes_.begin(), selectedNotes_.end(), selection.begin(), selection.end(),
                                       std::back_inserter (changed));
        const auto handleBefore = getStretchHandleArea();
        selectedNotes_ = std::move (selection);
        repaintSelectionChangeOf (changed, handleBefore);
    }
}

void PianoRollView::repaintSelectionChangeOf (const std::vector<int>& changedNotes, juce::Rectangle<int> handleBefore)
{
    const auto grid = getNoteGridArea();

    // The chord name sits over the selection's first and highest note: it follows the whole of it.
    if (detectedChordName_.isNotEmpty())
        repaint (grid);

    if (const auto handleAfter = getStretchHandleArea(); handleAfter != handleBefore)
    {
        repaint (handleBefore);
        repaint (handleAfter);
    }

    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr)
        return;

    // A selected note wears a 2-pixel outline 2 pixels outside it.
    for (auto i : changedNotes)
        if (i >= 0 && i < (int) data->notes.size())
            repaint (noteRectFor (data->notes[(size_t) i]).getIntersection (grid).expanded (4).getIntersection (grid));

    // A selected stalk shows its value above its head, 12 pixels either side of the stalk.
    const auto lane = getVelocityArea();
    for (const auto& s : getVelocityStalks())
        if (std::binary_search (changedNotes.begin(), changedNotes.end(), s.noteIndex))
        {
            const auto sx = juce::jlimit (lane.getX(), lane.getRight() - 1, s.x);
            repaint (juce::Rectangle<int> (sx - 14, lane.getY(), 29, lane.getHeight()).getIntersection (lane.withTrimmedLeft (-4)));
        }
}

void PianoRollView::handleZoomScrollDrag (const juce::MouseEvent& e)
{
    const auto dx = e.x - mouseDownPos_.x;
    const auto dy = e.y - mouseDownPos_.y;

    if (zoomScrollDragAxis_ == 0)
    {
        if (std::abs (dx) < 3 && std::abs (dy) < 3)
            return;
        zoomScrollDragAxis_ = std::abs (dy) < std::abs (dx) ? 2 : 1;
    }

    if (zoomScrollDragAxis_ == 2)
    {
        scrollBeats_ = juce::jmax (0.0, zoomScrollStartScrollBeats_ - dx / pixelsPerBeat_);
    }
    else
    {
        pixelsPerBeat_ = juce::jlimit (20.0, 400.0, zoomScrollStartPixelsPerBeat_ * std::exp (-0.009 * dy));
        const auto a = (double) (mouseDownPos_.x - keyboardWidth);
        scrollBeats_ = juce::jmax (0.0, zoomScrollStartScrollBeats_ + a / zoomScrollStartPixelsPerBeat_ - a / pixelsPerBeat_);
        setZoomSliderSilently (pixelsPerBeat_);
    }

    velocityStalksDirty_ = true;
    layoutPianoRollScrollbars();
    repaint();
}

//==============================================================================
void PianoRollView::mouseUp (const juce::MouseEvent& e)
{
    refreshClipPointer();

    if (ccDrawActive_ || ccPointDragActive_)
    {
        handleCCLaneMouseUp (e);
        return;
    }

    if (patternResizeActive_)
        commitPatternLengthChange (patternResizeOriginalEnd_);

    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (duplicateDragActive_ && noteDragActive_ && clip_ != nullptr && ! dragOriginalNotes_.empty()
        && (std::abs (dragBeatDelta_) > 0.000001 || dragPitchDelta_ != 0) && data != nullptr)
    {
        const auto before = *data;
        clearSelection();

        std::vector<std::pair<int, model::MidiNote>> ordered (dragOriginalNotes_.begin(), dragOriginalNotes_.end());
        std::sort (ordered.begin(), ordered.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        auto lastEnd = 0.0;
        for (auto [index, copy] : ordered)
        {
            copy.startBeat = juce::jlimit (0.0, 999.0, copy.startBeat + dragBeatDelta_);
            copy.noteNumber = juce::jlimit (0, 127, copy.noteNumber + dragPitchDelta_);
            selectedNotes_.insert (data->addNote (copy));
            lastEnd = juce::jmax (lastEnd, copy.getEndBeat());
        }
        afterNotesRemovedOrAdded();
        growClipToHold (lastEnd, [this, &before] { commitEdit (before); });
        gestureSnapshot_.reset();
        gestureChangedNotes_ = false;
        if (onNotesChanged)
            onNotesChanged();
    }
    else if (noteDragActive_ && data != nullptr && gestureChangedNotes_)
    {
        // The moved notes are the ones the drag started with, at the same indices.
        auto lastEnd = 0.0;
        for (const auto& entry : dragOriginalNotes_)
            if (entry.first >= 0 && entry.first < (int) data->notes.size())
                lastEnd = juce::jmax (lastEnd, data->notes[(size_t) entry.first].getEndBeat());
        growClipToHold (lastEnd, [this] { commitGesture(); });
    }
    else
    {
        commitGesture();
    }

    resetGestureState();
    handleVelocityLaneMouseUp();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void PianoRollView::resetGestureState()
{
    noteDragActive_ = rubberBandActive_ = patternResizeActive_ = false;
    rightEdgeResizeActive_ = leftEdgeResizeActive_ = duplicateDragActive_ = false;
    stretchActive_ = drawDragActive_ = eraseDragActive_ = velocityToolDragActive_ = false;
    zoomScrollDragActive_ = false;
    zoomScrollDragAxis_ = 0;
    dragNoteIndex_ = rightEdgeResizeNote_ = leftEdgeResizeNote_ = velocityToolDragNote_ = -1;
    dragBeatDelta_ = 0.0;
    dragPitchDelta_ = 0;
    dragOriginalNotes_.clear();
    stretchOriginalNotes_.clear();
    resizeOriginalLengths_.clear();
    resizeOriginalStarts_.clear();
    velocityToolOriginals_.clear();
    rubberBandBaseSelection_.clear();
    rubberBand_ = {};
    velocityToolDragStartValue_ = 0.0f;
    velocityToolDragStartY_ = 0;
}
} // namespace kavrodaw::ui
