#include "ui/pianoroll/PianoRollView.h"

#include <cmath>

namespace kavrodaw::ui
{
void PianoRollView::mouseMove (const juce::MouseEvent& e)
{
    refreshClipPointer();
    const auto p = e.getPosition();
    lastMousePosition_ = p;
    const auto grid = getNoteGridArea();
    const auto inGrid = grid.contains (p);
    const auto oldHover = hoverNoteIndex_;

    hoverNoteIndex_ = (currentTool_ == Select && inGrid) ? findNoteAt (p) : -1;

    if (currentTool_ == Draw && inGrid)
    {
        auto beat = screenXToBeats (p.x);
        if (snapEnabled_)
            beat = snapToGrid (beat);
        beat = juce::jmax (0.0, beat);
        auto pitch = juce::jlimit (0, 127, screenYToNoteNumber (p.y));
        if (scaleConstrain_)
            pitch = snapNoteToCurrentScale (pitch);
        setMouseCursor (juce::MouseCursor::CrosshairCursor);

        if (! ghostNoteVisible_ || beat != ghostNoteBeat_ || pitch != ghostNoteNumber_)
        {
            const auto old = ghostNoteRepaintRect();
            ghostNoteBeat_ = beat;
            ghostNoteNumber_ = pitch;
            ghostNoteVisible_ = true;
            if (chordMode_)
                updateGhostChordPreviewCache();
            const auto now = ghostNoteRepaintRect();
            if (old.isEmpty() && now.isEmpty())
                repaint();
            else
                repaint (old.isEmpty() ? now : (now.isEmpty() ? old : old.getUnion (now)));
            if (chordMode_)
                previewChordAtGhost();
        }
    }
    else if (ghostNoteVisible_)
    {
        const auto old = ghostNoteRepaintRect();
        ghostNoteVisible_ = false;
        if (old.isEmpty())
            repaint();
        else
            repaint (old);
    }

    bool handled = false;
    if (hasAnyCCLaneVisible() && getCCLaneArea().contains (p))
    {
        const auto lane = ccLaneIndexFromY (p.y);
        const auto point = lane >= 0 ? findCCPointNear (lane, p.x, p.y) : -1;
        if (lane != hoverCCLane_ || point != hoverCCPointIndex_)
        {
            hoverCCLane_ = lane;
            hoverCCPointIndex_ = point;
            setMouseCursor (point >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
            repaint (getCCLaneArea());
        }
        handled = true;
    }
    else if (hoverCCLane_ >= 0 || hoverCCPointIndex_ >= 0)
    {
        hoverCCLane_ = hoverCCPointIndex_ = -1;
        repaint (getCCLaneArea());
    }

    if (! handled)
    {
        if (getVelocityArea().contains (p))
        {
            const auto stalk = findVelocityStalkAt (p);
            setMouseCursor (stalk >= 0 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
            if (stalk != hoverStalkIndex_)
            {
                hoverStalkIndex_ = stalk;
                repaint (getVelocityArea());
            }
        }
        else
        {
            if (hoverStalkIndex_ >= 0)
            {
                hoverStalkIndex_ = -1;
                repaint();
            }

            int index = -1;
            if (isOverPatternResizeHandle (p))
                setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            else if (inGrid)
            {
                switch (currentTool_)
                {
                    case Select:
                        setMouseCursor ((isOverStretchHandle (p) || isOverNoteLeftResizeHandle (p, index)
                                         || isOverNoteResizeHandle (p, index))
                                            ? juce::MouseCursor::LeftRightResizeCursor
                                            : juce::MouseCursor::NormalCursor);
                        break;
                    case Erase: setMouseCursor (juce::MouseCursor::CrosshairCursor); break;
                    case Draw: break;
                    case Velocity: setMouseCursor (juce::MouseCursor::NormalCursor); break;
                }
            }
            else
            {
                setMouseCursor (juce::MouseCursor::NormalCursor);
            }
        }
    }

    if (hoverNoteIndex_ != oldHover)
    {
        repaint (getNoteRect (oldHover).expanded (4));
        repaint (getNoteRect (hoverNoteIndex_).expanded (4));
    }
}

void PianoRollView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    refreshClipPointer();
    const auto p = e.getPosition();
    const auto& mods = e.mods;

    if (chordMode_ && mods.isShiftDown() && currentTool_ == Draw && getNoteGridArea().contains (p))
    {
        const auto n = (int) music::getChordIntervals ((music::ChordQuality) chordQuality_).size();
        chordInversion_ = wheel.deltaY > 0 ? (chordInversion_ + 1) % n : ((chordInversion_ - 1) % n + n) % n;
        lastGhostPreviewNote_ = -1;
        lastGhostPreviewTimeMs_ = 0.0;
        previewChordAtGhost();
        repaint();
        return;
    }

    if (mods.isCommandDown() && ! mods.isAltDown() && ! getPianoArea().contains (p))
    {
        const auto leftBeat = scrollBeats_;
        pixelsPerBeat_ = juce::jlimit (20.0, 400.0, pixelsPerBeat_ * (1.0 + 0.1 * wheel.deltaY));
        scrollBeats_ = leftBeat;
        setZoomSliderSilently (pixelsPerBeat_);
        velocityStalksDirty_ = true;
    }
    else if (mods.isCommandDown())
    {
        const auto pitch = screenYToNoteNumber (p.y);
        const auto step = 3.0f * wheel.deltaY;
        const auto rounded = (int) (step < 0 ? -std::floor (-step + 0.5f) : std::floor (step + 0.5f));
        const auto newHeight = juce::jlimit (6, 40, rowHeight_ + rounded);
        if (newHeight == rowHeight_)
            return;

        rowHeight_ = newHeight;
        const auto r = (p.y - gridTop) / newHeight;
        if (foldMode_ && ! foldedRows_.empty())
        {
            const auto it = foldedRowOfNote_.find (pitch);
            scrollRow_ = juce::jmax (0, (it != foldedRowOfNote_.end() ? it->second : 0) - r);
        }
        else
        {
            scrollRow_ = juce::jmax (0, 127 - pitch - r);
        }
        velocityStalksDirty_ = true;
    }
    else if (mods.isShiftDown())
    {
        const auto d = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
        scrollBeats_ = juce::jmax (0.0, scrollBeats_ - 2.0 * d);
        velocityStalksDirty_ = true;
    }
    else
    {
        const auto top = (foldMode_ && ! foldedRows_.empty()) ? juce::jmax (0, (int) foldedRows_.size() - 1) : 127;
        scrollRow_ = juce::jlimit (0, top, scrollRow_ - (int) (10.0f * wheel.deltaY));
    }

    layoutPianoRollScrollbars();
    repaint();
}
} // namespace kavrodaw::ui
