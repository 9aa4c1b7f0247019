#include "ui/pianoroll/PianoRollView.h"

#include "model/Project.h"
#include "ui/Theme.h"
#include "ui/pianoroll/PianoRollRuler.h"

#include <cmath>

namespace kavrodaw::ui
{
void PianoRollView::paint (juce::Graphics& g)
{
    refreshClipPointer();
    const auto& theme = getTheme();

    if (clip_ != nullptr)
    {
        // The grid paints its own base in the same colour; filling it twice costs a frame's worth of pixels.
        juce::Graphics::ScopedSaveState save (g);
        g.excludeClipRegion (getNoteGridArea());
        g.fillAll (theme.insetBackground);
    }
    else
    {
        g.fillAll (theme.insetBackground);
    }

    if (clip_ == nullptr)
    {
        g.setColour (theme.textMuted);
        g.drawText ("Clip not found (it may have been removed). Close the piano roll or reload the project.",
                    getLocalBounds().reduced (12), juce::Justification::centred, true);
        return;
    }

    paintToolbar (g);
    paintRuler (g);
    paintPianoKeyboard (g);
    paintNoteGrid (g);
    paintVelocityLane (g);
    paintCCLanes (g);
    paintPlayhead (g);
}

void PianoRollView::paintNoteGrid (juce::Graphics& g)
{
    const auto grid = getNoteGridArea();
    // A pitch row is centred on its line, so the top row reaches half a row above the grid:
    // held inside it, it leaves the ruler and its labels whole.
    juce::Graphics::ScopedSaveState insideTheGrid (g);
    g.reduceClipRegion (grid);
    paintGridLines (g, grid);
    paintNotes (g, grid);
    paintGhostNotePreview (g, grid);
    paintSnapFeedback (g, grid);
    paintRubberBand (g, grid);
}

void PianoRollView::paintRuler (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto r = getRulerArea();
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (theme.insetBackground.brighter (0.05f));
    g.fillRect (r);
    g.setFont (theme.typography.mono.withHeight (10.0f));

    const auto clipStart = clip_ != nullptr ? clip_->getRange().startBeat : 0.0;
    for (const auto& mark : pianoRollRulerMarks (tempoMap_, clipStart, std::floor (scrollBeats_), w / pixelsPerBeat_ + scrollBeats_ + 1.0))
    {
        const auto bx = beatsToScreenX (mark.beat);
        if (bx < x || bx > x + w)
            continue;

        if (mark.barStart)
        {
            g.setColour (theme.textPrimary);
            g.fillRect (bx, y, 2, h);
            g.drawText (juce::String (mark.number), bx + 2, y + 2, 30, h - 4, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setColour (theme.textMuted);
            g.fillRect (bx, y + h / 2, 1, h - h / 2);
            g.drawText (juce::String (mark.number), bx + 1, y + 10, 20, 10, juce::Justification::centredLeft, true);
        }
    }

    const auto length = getPatternLength();
    const auto ex = beatsToScreenX (length);
    if (length > 0.0 && ex >= x && ex <= x + w)
    {
        g.setColour (theme.warning);
        g.fillRect (ex - 1, y, 3, h);
        g.setColour (theme.warning.withAlpha (0.3f));
        g.fillRect (ex - 4, y, 8, h);
        g.setColour (theme.warning);
        g.drawRect (ex - 4, y, 8, h, 1);
        g.setFont (theme.typography.mono.withHeight (9.0f));
        g.drawText ("END", ex + 2, y, 30, 12, juce::Justification::centredLeft, false);
    }

    g.setColour (theme.border);
    g.fillRect (x, y + h - 1, w, 1);
}

void PianoRollView::paintGridLines (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& theme = getTheme();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto base = theme.insetBackground;
    const auto whiteRow = base.brighter (0.07f);
    g.setColour (base);
    g.fillRect (area);

    const auto paintRow = [&] (int n, int yn)
    {
        if (yn < y || yn > y + h)
            return;
        const juce::Rectangle<int> row (x, yn - rowHeight_ / 2, w, rowHeight_);

        // White-key rows are lighter and out-of-scale rows darker; both shades are mixed
        // into one opaque colour so each row is filled once.
        auto shade = isBlackKey (n) ? base : whiteRow;
        const auto inScale = isNoteInCurrentScale (n);
        if (! inScale)
            shade = shade.overlaidWith (juce::Colour (0x18000000));
        if (! isBlackKey (n) || ! inScale)
        {
            g.setColour (shade);
            g.fillRect (row);
        }

        // Axis-aligned lines are filled rectangles: a half-pixel line is a pixel at half the alpha.
        const auto c = n % 12 == 0;
        g.setColour (theme.border.withAlpha (c ? 0.85f : 0.35f * 0.5f));
        g.fillRect (x, yn + rowHeight_ / 2, w, 1);
    };

    if (foldMode_ && ! foldedRows_.empty())
    {
        for (auto n : foldedRows_)
            paintRow (n, foldedNoteNumberToScreenY (n));
    }
    else
    {
        const auto low = juce::jmax (0, screenYToNoteNumber (y + h));
        const auto high = juce::jmin (127, screenYToNoteNumber (y));
        for (int n = low; n <= high; ++n)
            paintRow (n, noteNumberToScreenY (n));
    }

    // Beats and their steps counted from the clip's start; bars where the project's meter map
    // places them (as the arrangement's ruler walks them), also off those beats after a meter
    // change that does not fall on one.
    const auto clipStart = clip_ != nullptr ? clip_->getRange().startBeat : 0.0;
    const auto s = screenXToBeats (x), e = screenXToBeats (x + w);
    const auto drawAt = [&] (double b, juce::Colour colour)
    {
        const auto bx = beatsToScreenX (b);
        if (bx < x || bx > x + w)
            return;
        g.setColour (colour);
        g.fillRect (bx, y, 1, h);
    };
    const auto d = pixelsPerBeat_ >= 16.0 ? 0.25 : pixelsPerBeat_ >= 8.0 ? 0.5 : pixelsPerBeat_ >= 4.0 ? 1.0 : 0.0;
    if (d > 0.0)
        for (auto b = std::floor (s / d) * d; b <= e; b += d)
            drawAt (b, b - std::trunc (b) < 0.001 ? theme.border.withAlpha (0.55f) : theme.border.withAlpha (0.28f * 0.5f));

    auto line = tempoMap_.beatLineAtOrAfter (juce::jmax (0.0, clipStart + s - 1.0));
    for (int drawn = 0; line.beat - clipStart <= e && drawn < 100000; ++drawn)
    {
        if (line.startsBar())
            drawAt (line.beat - clipStart, theme.borderStrong.brighter (0.15f));
        const auto next = tempoMap_.beatLineAtOrAfter (line.beat + 1.0e-6);
        if (! (next.beat > line.beat))
            break; // the timeline's end
        line = next;
    }
}

void PianoRollView::paintNotes (juce::Graphics& g, juce::Rectangle<int> area)
{
    auto* data = clip_ != nullptr ? clip_->getMidiData() : nullptr;
    if (data == nullptr)
        return;

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (area);

    if (clipRefs_.size() < 2)
        paintGhostClipNotes (g, area);
    else
        paintPassiveClipNotes (g, area);

    if (area.isEmpty())
        return;

    const auto& theme = getTheme();
    const auto labelFont = theme.typography.mono.withHeight (
        juce::jlimit (7.0f, 16.0f, rowHeight_ >= 20 ? (float) rowHeight_ * 0.45f : 8.5f));

    // Only the notes in the part being repainted are drawn (with the 3 pixels a selected note's
    // outline reaches outside it): a drag repaints a few notes of hundreds.
    if (g.getClipBounds().isEmpty())
        return;
    const auto dirty = g.getClipBounds().expanded (3);
    const auto firstBeat = screenXToBeats (dirty.getX()) - 1.0 / pixelsPerBeat_;
    const auto lastBeat = screenXToBeats (dirty.getRight()) + 1.0 / pixelsPerBeat_;

    if (! noteLabelCache_.font.has_value() || *noteLabelCache_.font != labelFont)
    {
        noteLabelCache_.font = labelFont;
        for (int n = 0; n < 128; ++n)
        {
            auto& layout = noteLabelCache_.layouts[(size_t) n];
            layout.clear();
            layout.addLineOfText (labelFont, getNoteNameForNumber (n), 0.0f, 0.0f);
            noteLabelCache_.widths[(size_t) n] = layout.getBoundingBox (0, -1, true).getRight();
        }
    }

    for (int i = 0; i < (int) data->notes.size(); ++i)
    {
        const auto& visibleCheck = data->notes[(size_t) i];
        if (visibleCheck.getEndBeat() < firstBeat || visibleCheck.startBeat > lastBeat)
            continue;

        auto r = noteRectFor (visibleCheck);
        if (r.getWidth() <= 0 || r.getHeight() <= 0 || ! r.intersects (area) || ! g.clipRegionIntersects (r.expanded (3)))
            continue;
        r = r.getIntersection (area);
        if (r.isEmpty())
            continue;

        const auto& note = data->notes[(size_t) i];
        const auto selected = selectedNotes_.count (i) > 0;
        const auto hovered = i == hoverNoteIndex_ && currentTool_ == Select;
        const auto base = selected ? theme.accent : theme.success;
        const auto v = juce::jlimit (0.0f, 1.0f, note.velocity);
        const auto low = base.darker (0.7f).withSaturation (0.4f * base.getSaturation());
        const auto high = base.brighter (0.25f);
        auto fill = low.interpolatedWith (high, v);

        if (hovered && ! selected)
            fill = fill.brighter (0.1f);
        if (selected)
        {
            g.setColour (theme.accent.withAlpha (0.3f));
            g.drawRoundedRectangle (r.toFloat().expanded (2.0f), 3.0f, 2.0f);
        }

        g.setGradientFill (juce::ColourGradient (fill.brighter (0.15f), (float) r.getX(), (float) r.getY(), fill.darker (0.1f),
                                                 (float) r.getX(), (float) r.getBottom(), false));
        g.fillRect (r);

        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.fillRect (r.getX() + 1, r.getY(), r.getWidth() - 2, 1);

        // Outlines are drawn as pixel rectangles; with hundreds of notes on screen a stroked
        // path per note costs more than the rest of the frame.
        if (hovered && ! selected)
            g.setColour (theme.accent);
        else if (selected)
            g.setColour (theme.accent.brighter (0.35f));
        else
            g.setColour (fill.darker (0.3f));
        g.drawRect (r, 1);

        if (r.getWidth() > 22 && rowHeight_ >= 14)
        {
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            const auto pitch = (size_t) juce::jlimit (0, 127, note.noteNumber);
            if (noteLabelCache_.widths[pitch] <= (float) (r.getWidth() - 6))
            {
                const auto baseline = (float) r.getY() + ((float) r.getHeight() - labelFont.getHeight()) * 0.5f + labelFont.getAscent();
                noteLabelCache_.layouts[pitch].draw (g, juce::AffineTransform::translation ((float) r.getX() + 3.0f, baseline));
            }
            else
            {
                g.setFont (labelFont);
                g.drawText (getNoteNameForNumber (note.noteNumber), r.getX() + 3, r.getY(), r.getWidth() - 6, r.getHeight(),
                            juce::Justification::centredLeft, true);
            }
        }

        if (currentTool_ == Select)
        {
            if (selected)
            {
                const auto handle = getNoteResizeHandle (i).getIntersection (area);
                if (! handle.isEmpty())
                {
                    g.setColour (theme.accent.brighter (0.35f));
                    g.fillRect (handle);
                    g.setColour (theme.accent.darker (0.2f));
                    g.drawRect (handle, 1);
                }
            }
            else if (hovered)
            {
                g.setColour (theme.accent.brighter (0.2f).withAlpha (0.6f));
                g.fillRect (r.getRight() - 2, r.getY() + 1, 2, r.getHeight() - 2);
            }
        }
    }
}

void PianoRollView::paintGhostClipNotes (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (! ghostClipsVisible_ || track_ == nullptr || clip_ == nullptr || rowHeight_ < 3)
        return;

    const auto& theme = getTheme();
    const auto start0 = clip_->getRange().startBeat;
    const float dashes[] { 2.0f, 2.0f };

    for (const auto& other : track_->getClips())
    {
        if (other == nullptr || other->getId() == clipId_ || ! other->isMidi() || other->getMidiData() == nullptr)
            continue;

        const auto offset = other->getRange().startBeat - start0;
        for (const auto& n : other->getMidiData()->notes)
        {
            const auto x1 = beatsToScreenX (n.startBeat + offset);
            const auto x2 = beatsToScreenX (n.startBeat + offset + n.lengthBeats);
            auto w = x2 - x1;
            if (w < 3)
                w = 2;
            const auto t = noteNumberToScreenY (n.noteNumber) - rowHeight_ / 2 + 1;
            if (! (x1 + w > area.getX() && x1 < area.getRight() && t < area.getBottom() && t + rowHeight_ - 2 > area.getY()))
                continue;

            g.setColour (theme.textMuted.withAlpha (0.15f));
            g.fillRoundedRectangle ((float) x1, (float) t, (float) w, (float) (rowHeight_ - 2), 2.0f);

            g.setColour (theme.textMuted.withAlpha (0.25f));
            const juce::Rectangle<float> r ((float) x1 + 0.5f, (float) t + 0.5f, (float) juce::jmax (w - 1, 0),
                                            (float) juce::jmax (rowHeight_ - 3, 0));
            g.drawDashedLine ({ r.getTopLeft(), r.getTopRight() }, dashes, 2, 0.5f);
            g.drawDashedLine ({ r.getTopRight(), r.getBottomRight() }, dashes, 2, 0.5f);
            g.drawDashedLine ({ r.getBottomRight(), r.getBottomLeft() }, dashes, 2, 0.5f);
            g.drawDashedLine ({ r.getBottomLeft(), r.getTopLeft() }, dashes, 2, 0.5f);
        }
    }
}
} // namespace kavrodaw::ui
