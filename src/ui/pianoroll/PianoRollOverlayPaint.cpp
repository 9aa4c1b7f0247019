#include "ui/pianoroll/PianoRollView.h"

#include "app/HotkeyManager.h"
#include "engine/AudioEngine.h"
#include "model/Project.h"
#include "ui/ShortcutText.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
namespace
{
void fillPreviewRect (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour colour, float fillAlpha, float outlineAlpha)
{
    g.setColour (colour.withAlpha (fillAlpha));
    g.fillRoundedRectangle (r.toFloat(), 2.0f);
    g.setColour (colour.withAlpha (outlineAlpha));
    g.drawRoundedRectangle ((float) r.getX() + 0.5f, (float) r.getY() + 0.5f, (float) juce::jmax (r.getWidth() - 1, 0),
                            (float) juce::jmax (r.getHeight() - 1, 0), 2.0f, 1.0f);
}

/** A 1-pixel dashed outline just inside r, its dashes filled pixel rectangles: stroked, each
    dash is a path of its own, and a band across the grid has hundreds. */
void fillDashedRect (juce::Graphics& g, juce::Rectangle<int> r, int dash, int gap)
{
    for (auto x = r.getX(); x < r.getRight(); x += dash + gap)
    {
        const auto length = juce::jmin (dash, r.getRight() - x);
        g.fillRect (x, r.getY(), length, 1);
        g.fillRect (x, r.getBottom() - 1, length, 1);
    }
    for (auto y = r.getY() + 1; y < r.getBottom() - 1; y += dash + gap)
    {
        const auto length = juce::jmin (dash, r.getBottom() - 1 - y);
        g.fillRect (r.getX(), y, 1, length);
        g.fillRect (r.getRight() - 1, y, 1, length);
    }
}
} // namespace

void PianoRollView::paintToolbar (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto a = getToolbarArea();
    g.setColour (theme.controlBackground);
    g.fillRect (a);

    g.setColour (theme.accent);
    for (auto* b : { &selectToolButton_, &drawToolButton_, &eraseToolButton_, &velocityToolButton_ })
        if (b->getToggleState())
            g.fillRect (b->getX(), b->getBottom() - 2, b->getWidth(), 2);

    g.setColour (theme.border);
    g.fillRect (a.getX(), a.getBottom() - 1, a.getWidth(), 1);
}

void PianoRollView::paintPianoKeyboard (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto a = getPianoArea();
    const auto x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();

    g.setColour (juce::Colour (0xff1a1a1f));
    g.fillRect (a);
    if (w <= 0 || rowHeight_ <= 0)
        return;

    const auto blackLength = 0.58f * (float) w;
    std::vector<std::pair<int, int>> rows; // note, centre y
    if (foldMode_ && ! foldedRows_.empty())
    {
        for (auto n : foldedRows_)
            rows.push_back ({ n, foldedNoteNumberToScreenY (n) });
    }
    else
    {
        for (int n = juce::jmax (0, screenYToNoteNumber (y + h)); n <= juce::jmin (127, screenYToNoteNumber (y)); ++n)
            rows.push_back ({ n, noteNumberToScreenY (n) });
    }

    const auto whiteHeight = rowHeight_ < 10 ? 7.0f : rowHeight_ < 14 ? 8.0f : rowHeight_ < 20 ? 10.0f : rowHeight_ < 30 ? 12.0f : 14.0f;
    const auto whiteFont = theme.typography.mono.withHeight (whiteHeight);
    const auto whiteBold = whiteFont.boldened();
    const auto blackHeight = rowHeight_ < 10 ? 0.0f : rowHeight_ < 14 ? 7.0f : rowHeight_ < 20 ? 9.0f : rowHeight_ < 30 ? 10.0f : 12.0f;
    const auto blackFont = theme.typography.mono.withHeight (juce::jmax (1.0f, blackHeight)).boldened();

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (a);

    for (const auto& [n, yn] : rows)
    {
        if (isBlackKey (n) || yn < y || yn > y + h)
            continue;
        const auto t = yn - rowHeight_ / 2;
        const auto x0 = x + 1;
        const auto wk = juce::jmax (w - 1, 0);
        const auto odd = (n / 12) % 2 == 1;
        g.setGradientFill (juce::ColourGradient (juce::Colour (odd ? 0xfff9f9f9 : 0xfff5f5f5), 0.0f, (float) t,
                                                 juce::Colour (odd ? 0xffdfdfdf : 0xffdbdbdb), 0.0f, (float) (t + rowHeight_), false));
        g.fillRect (x0, t, wk, rowHeight_);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.fillRect (x0, t, wk, 1);
        g.setColour (juce::Colour (0xff999999));
        g.fillRect (x0, t + rowHeight_ - 1, wk, 1);
        g.setColour (juce::Colour (0xffaaaaaa));
        g.fillRect ((float) x0, (float) t + (float) rowHeight_ - 0.5f, (float) wk, 0.5f);

        const auto isC = n % 12 == 0;
        if (isC)
        {
            g.setColour (theme.accent.withAlpha (0.65f));
            g.fillRect (x0, t, 2, rowHeight_);
        }
        if (isC || rowHeight_ >= 10)
        {
            g.setFont (isC && rowHeight_ >= 20 ? whiteBold : whiteFont);
            g.setColour (juce::Colour (0xff2a2a2a));
            g.drawText (getNoteNameForNumber (n), x0 + 4, t, juce::jmax (wk - 8, 0), rowHeight_, juce::Justification::centredLeft, true);
        }
    }

    for (const auto& [n, yn] : rows)
    {
        if (! isBlackKey (n) || yn < y || yn > y + h)
            continue;
        const auto xb = (float) (x + 1);
        const auto tb = (float) (yn - rowHeight_ / 2) + 0.5f;
        const auto hb = (float) (rowHeight_ - 1);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2c2c2c), 0.0f, tb, juce::Colour (0xff1a1a1a), 0.0f, tb + hb, false));
        g.fillRoundedRectangle (xb, tb, blackLength, hb, 1.0f);
        g.setColour (juce::Colour (0xff444444));
        g.fillRect (xb + 1.0f, tb, blackLength - 2.0f, 1.0f);
        g.setColour (juce::Colour (0xff0a0a0a));
        g.fillRect (xb, tb + hb - 1.0f, blackLength, 1.0f);
        g.setColour (juce::Colour (0xff0c0c0c));
        g.drawRoundedRectangle (xb, tb, blackLength, hb, 1.0f, 0.5f);

        if (blackHeight > 0.0f)
        {
            g.setFont (blackFont);
            g.setColour (juce::Colour (0xffcccccc));
            g.drawText (getNoteNameForNumber (n), juce::Rectangle<float> (xb + 4.0f, tb, juce::jmax (blackLength - 8.0f, 0.0f), hb).toNearestInt(),
                        juce::Justification::centredLeft, true);
        }
    }

    g.setColour (juce::Colour (0xff333338));
    g.fillRect (x + w - 1, y, 1, h);
}

void PianoRollView::paintVelocityLane (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto a = getVelocityArea();
    const auto x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();
    const auto usable = h - 4;
    const auto base = y + h;

    g.setColour (theme.insetBackground.brighter (0.035f));
    g.fillRect (a);
    g.setColour (theme.border.withAlpha (0.35f));
    const auto ref = base - (int) (0.8f * (float) usable) - 2;
    g.drawLine ((float) x, (float) ref, (float) (x + w), (float) ref, 0.5f);
    g.setColour (theme.border);
    g.fillRect (x, y, w, 1);

    if (getActiveMidiData() == nullptr)
        return;

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (x - 4, y, juce::jmax (w + 4, 0), h);
    const auto font = theme.typography.mono.withHeight (9.0f);
    for (const auto& s : getVelocityStalks())
    {
        const auto sx = juce::jlimit (x, x + w - 1, s.x);
        // A stalk with its head and value reaches 13 pixels either side; only those in the
        // part being repainted are drawn.
        if (! g.clipRegionIntersects ({ sx - 13, y, 27, h }))
            continue;
        const auto v = s.velocity;
        const auto sh = (int) (v * (float) usable);
        const auto selected = selectedNotes_.count (s.noteIndex) > 0;
        const auto highlighted = s.noteIndex == hoverNoteIndex_ || s.noteIndex == hoverStalkIndex_;

        auto colour = (selected ? theme.accent : theme.warning).interpolatedWith (juce::Colour (0xffff2020), v > 0.8f ? (v - 0.8f) / 0.2f : 0.0f);
        auto strength = v < 0.8f ? v / 0.8f * 0.5f + 0.5f : 1.0f;
        if (highlighted)
        {
            colour = colour.brighter (0.3f);
            strength = 1.0f;
        }

        g.setColour (colour.withAlpha (0.55f * strength));
        g.fillRect (sx, base - sh + 2, 1, juce::jmax (sh, 4) - 4);

        // The head is a diamond of pixel rows: hundreds of stalks share a frame, and
        // filling paths for each would cost more than the rest of the lane.
        const auto cy = base - sh - 2;
        g.setColour (colour.withAlpha (strength));
        for (int dy = -4; dy <= 4; ++dy)
        {
            const auto half = 4 - std::abs (dy);
            g.fillRect (sx - half, cy + dy, 2 * half + 1, 1);
        }

        if (selected || highlighted)
        {
            juce::Path diamond;
            diamond.addQuadrilateral ((float) sx, (float) cy - 4.0f, (float) sx + 4.0f, (float) cy, (float) sx,
                                      (float) cy + 4.0f, (float) sx - 4.0f, (float) cy);
            // The lane is the theme's: its text colour reads on it, light or dark.
            g.setColour (theme.textPrimary.withAlpha (highlighted ? 0.6f : 0.25f));
            g.strokePath (diamond, juce::PathStrokeType (1.0f));
            g.setColour (theme.textPrimary.withAlpha (0.92f));
            g.setFont (font);
            g.drawText (juce::String (juce::roundToInt (v * 127.0f)), sx - 12, base - sh - 19, 24, 11, juce::Justification::centred, false);
        }
    }

    paintVelocityLaneOverlays (g);
}

void PianoRollView::paintPlayhead (juce::Graphics& g)
{
    const auto grid = getNoteGridArea();
    if (playheadX_ < 0 || playheadX_ < grid.getX() || playheadX_ > grid.getRight())
        return;

    auto* transport = engine_.getTransportController();
    const auto alpha = transport != nullptr && transport->isPlaying() ? 1.0f : 0.55f;
    const auto& theme = getTheme();
    g.setColour (theme.playhead.withAlpha (alpha));

    const auto top = getRulerArea().getY();
    const auto cc = getCCLaneArea();
    const auto bottom = (cc.getWidth() > 0 && cc.getHeight() > 0) ? cc.getBottom() : getVelocityArea().getBottom();
    g.fillRect (playheadX_ - 1, top, 2, bottom - top);

    juce::Path head;
    head.addTriangle ((float) playheadX_ - 4.0f, (float) top, (float) playheadX_ + 4.0f, (float) top, (float) playheadX_, (float) top + 8.0f);
    g.fillPath (head);
}

void PianoRollView::paintGhostNotePreview (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (! ghostNoteVisible_ || currentTool_ != Draw)
        return;
    if (chordMode_)
        updateGhostChordPreviewCache();

    const auto& theme = getTheme();
    const auto x1 = beatsToScreenX (ghostNoteBeat_);
    const auto x2 = beatsToScreenX (ghostNoteBeat_ + noteLengthBeats_);
    const auto previewRect = [&] (int n)
    {
        auto w = x2 - x1;
        if (w < 3)
            w = 2;
        return juce::Rectangle<int> (x1, noteNumberToScreenY (n) - rowHeight_ / 2 + 1, w, rowHeight_ - 2).getIntersection (area);
    };

    if (chordMode_)
    {
        const auto fillAlpha = ghostChordOutOfScale_ ? 0.12f : 0.22f;
        const auto outlineAlpha = ghostChordOutOfScale_ ? 0.25f : 0.45f;
        for (auto n : ghostChordNotes_)
            if (const auto r = previewRect (juce::jlimit (0, 127, n)); ! r.isEmpty())
                fillPreviewRect (g, r, theme.accent, fillAlpha, outlineAlpha);
    }
    else if (const auto r = previewRect (ghostNoteNumber_); ! r.isEmpty())
    {
        fillPreviewRect (g, r, theme.accent, 0.3f, 0.6f);
    }

    juce::String text;
    if (chordMode_)
    {
        text = music::chordSymbol (ghostNoteNumber_ % 12, (music::ChordQuality) ghostChordQuality_, false);
        if (chordInversion_ > 0)
            text << " inv" << chordInversion_;
        if (ghostChordNumeral_.isNotEmpty())
            text << "  " << ghostChordNumeral_;
    }
    else
    {
        text = getNoteNameForNumber (ghostNoteNumber_);
        if (lastPlacedNote_ >= 0 && lastPlacedNote_ <= 127)
            text << "  (" << getNoteNameForNumber (lastPlacedNote_) << " " << getIntervalName (ghostNoteNumber_ - lastPlacedNote_) << ")";
    }

    const auto font = theme.typography.mono.withHeight (10.0f).boldened();
    const auto width = font.getStringWidth (text) + 12;
    const juce::Rectangle<float> box ((float) x1, (float) (noteNumberToScreenY (ghostNoteNumber_) - rowHeight_ / 2 - 18), (float) width, 16.0f);
    g.setColour (juce::Colour (0xee1a1a24));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (theme.accent.withAlpha (0.7f));
    g.drawRoundedRectangle (box, 4.0f, 0.5f);
    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, true);
}

void PianoRollView::paintSnapFeedback (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (! snapEnabled_ || ! noteDragActive_ || dragNoteIndex_ < 0)
        return;

    double beat = 0.0;
    if (duplicateDragActive_)
    {
        const auto it = dragOriginalNotes_.find (dragNoteIndex_);
        if (it == dragOriginalNotes_.end())
            return;
        beat = it->second.startBeat + dragBeatDelta_;
    }
    else
    {
        auto* data = getActiveMidiData();
        if (data == nullptr || dragNoteIndex_ >= (int) data->notes.size())
            return;
        beat = data->notes[(size_t) dragNoteIndex_].startBeat;
    }

    const auto x = beatsToScreenX (beat);
    if (beat < 0.0 || x < area.getX() || x > area.getRight())
        return;
    g.setColour (getTheme().accent.withAlpha (0.25f));
    g.fillRect (x, area.getY(), 1, area.getHeight());
}

void PianoRollView::paintRubberBand (juce::Graphics& g, juce::Rectangle<int>)
{
    if (! rubberBandActive_ || rubberBand_.getWidth() <= 0 || rubberBand_.getHeight() <= 0)
        return;

    const auto& theme = getTheme();
    g.setColour (theme.accent.withAlpha (0.08f));
    g.fillRect (rubberBand_);
    g.setColour (theme.accent.withAlpha (0.4f));
    fillDashedRect (g, rubberBand_, 4, 3);
}

void PianoRollView::paintStepInputCursor (juce::Graphics& g)
{
    if (! stepInputEnabled_)
        return;

    const auto grid = getNoteGridArea();
    const auto x = beatsToScreenX (stepCursorBeat_);
    if (x < grid.getX() || x > grid.getRight())
        return;

    const juce::Colour colour (0xff00d4cc);
    g.setColour (colour.withAlpha (0.9f));
    g.fillRect (x - 1, grid.getY(), 2, grid.getHeight());
    juce::Path head;
    head.addTriangle ((float) x - 3.0f, (float) grid.getY(), (float) x + 3.0f, (float) grid.getY(), (float) x, (float) grid.getY() + 7.0f);
    g.setColour (colour);
    g.fillPath (head);
    g.setColour (colour.withAlpha (0.07f));
    g.fillRect (x, grid.getY(), juce::jmax (2, beatsToScreenX (stepCursorBeat_ + noteLengthBeats_) - x), grid.getHeight());
}

void PianoRollView::paintOverChildren (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto grid = getNoteGridArea();

    if (clip_ != nullptr)
    {
        const auto noteRect = [this] (const model::MidiNote& n, double start, int pitch)
        {
            const auto x1 = beatsToScreenX (start);
            auto w = beatsToScreenX (start + n.lengthBeats) - x1;
            if (w < 2)
                w = 2;
            return juce::Rectangle<int> (x1, noteNumberToScreenY (pitch) - rowHeight_ / 2 + 1, w, rowHeight_ - 2);
        };

        if (stretchActive_ && ! stretchOriginalNotes_.empty())
        {
            const auto x = beatsToScreenX (stretchAnchorBeat_);
            if (x >= grid.getX() && x <= grid.getRight())
            {
                g.setColour (theme.accent.withAlpha (0.5f));
                g.drawLine ((float) x, (float) grid.getY(), (float) x, (float) grid.getBottom(), 1.5f);
            }
            for (const auto& [index, n] : stretchOriginalNotes_)
                fillPreviewRect (g, noteRect (n, n.startBeat, n.noteNumber), theme.warning, 0.18f, 0.45f);
        }
        else if (currentTool_ == Select && selectedNotes_.size() >= 2)
        {
            if (auto* data = getActiveMidiData())
            {
                int lowest = 127, highest = 0;
                double latest = 0.0;
                bool any = false;
                for (auto i : validSelection())
                {
                    lowest = juce::jmin (lowest, data->notes[(size_t) i].noteNumber);
                    highest = juce::jmax (highest, data->notes[(size_t) i].noteNumber);
                    latest = juce::jmax (latest, data->notes[(size_t) i].getEndBeat());
                    any = true;
                }
                if (any)
                {
                    const auto x = beatsToScreenX (latest);
                    const auto yHi = noteNumberToScreenY (highest), yLo = noteNumberToScreenY (lowest);
                    const juce::Rectangle<float> handle ((float) x - 2.0f, (float) (yHi - rowHeight_), 4.0f,
                                                         (float) (yLo - yHi + 2 * rowHeight_));
                    g.setColour (theme.accent.withAlpha (0.35f));
                    g.fillRoundedRectangle (handle, 2.0f);
                    g.setColour (theme.accent.withAlpha (0.7f));
                    g.drawRoundedRectangle (handle, 2.0f, 1.0f);
                    const auto c = handle.getCentreY();
                    g.drawArrow ({ (float) x, c, (float) x + 5.0f, c }, 1.0f, 4.0f, 4.0f);
                    g.drawArrow ({ (float) x, c, (float) x - 5.0f, c }, 1.0f, 4.0f, 4.0f);
                }
            }
        }

        paintStepInputCursor (g);
        paintDetectedChordLabel (g, grid);

        if (duplicateDragActive_ && noteDragActive_ && ! dragOriginalNotes_.empty())
            for (const auto& [index, n] : dragOriginalNotes_)
                fillPreviewRect (g, noteRect (n, juce::jmax (n.startBeat + dragBeatDelta_, 0.0),
                                              juce::jlimit (0, 127, n.noteNumber + dragPitchDelta_)),
                                 theme.accent, 0.4f, 0.85f);
    }

    for (auto* bar : { &horizontalScrollBar_, &verticalScrollBar_ })
    {
        if (! bar->isVisible())
            continue;
        const auto r = bar->getBounds();
        if (r.getWidth() < 1 || r.getHeight() < 1)
            continue;
        const auto vertical = bar == &verticalScrollBar_;
        g.setColour (theme.buttonBase.withAlpha (0.35f));
        g.fillRoundedRectangle (r.toFloat(), 6.0f);
        const auto end = vertical ? juce::Point<float> ((float) r.getRight(), (float) r.getY())
                                  : juce::Point<float> ((float) r.getX(), (float) r.getBottom());
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (vertical ? 0.18f : 0.14f), (float) r.getX(),
                                                 (float) r.getY(), juce::Colours::transparentBlack, end.x, end.y, false));
        g.fillRoundedRectangle (r.toFloat().reduced (1.0f), 5.0f);
        g.setColour (theme.border.withAlpha (0.7f));
        g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 6.0f, 1.0f);
    }

    paintHotkeyOverlay (g);
}

void PianoRollView::paintHotkeyOverlay (juce::Graphics& g)
{
    if (! hotkeyOverlayVisible_)
        return;

    struct Row
    {
        const char* key;
        const char* description;
        int command = -1; // the shortcut table's command the row names the key of, if any
    };
    struct Group
    {
        const char* title;
        std::vector<Row> rows;
    };

    static const std::vector<Group> groups {
        { "Tools", { { "1", "Select tool", HotkeyCommand::pianoRollSelectTool }, { "2", "Draw tool", HotkeyCommand::drawTool },
                     { "3", "Erase tool", HotkeyCommand::eraseTool }, { "4", "Velocity tool", HotkeyCommand::velocityTool },
                     { "C", "Chord stamp toggle" }, { "S", "Toggle snap", HotkeyCommand::pianoRollToggleSnap },
                     { "F", "Fold mode", HotkeyCommand::foldCollapse } } },
        { "Chord Stamp", { { "Alt+1-7", "Select diatonic chord degree" }, { "V", "Open voicing editor" },
                           { "[ / ]", "Cycle voicing preset" } } },
        { "Navigation", { { "Z", "Zoom to selection", HotkeyCommand::pianoRollZoomToSelection },
                          { "Shift+Z", "Zoom to fit all", HotkeyCommand::pianoRollZoomToFitAll },
                          { "Alt+Z", "Birds-eye view", HotkeyCommand::birdsEyeView },
                          { "Cmd+wheel", "Zoom in/out" }, { "Esc", "Close piano roll", HotkeyCommand::closePianoRoll } } },
        { "Mouse", { { "Alt+drag note", "Duplicate drag" }, { "Alt+click empty", "Zoom/scroll drag" },
                     { "Cmd+click", "Toggle select" }, { "Shift+click", "Range select" },
                     { "Shift+wheel", "Cycle chord inversion" } } },
        { "Other", { { "Step", "Step input mode" }, { "Tab", "Advance step cursor" }, { "Rec", "Live MIDI record" },
                     { "?", "Toggle this overlay" } } },
        { "Note Editing", { { "Up / Down", "Transpose semitone" }, { "Shift+Up/Down", "Transpose octave" },
                            { "Left / Right", "Nudge time" }, { "Shift+Left/Right", "Nudge by beat" },
                            { "W / E", "Dec / inc note length" }, { "D / Cmd+D", "Duplicate" },
                            { "Del / Backspace", "Delete selected" }, { "Cmd+A", "Select all", HotkeyCommand::selectAllNotes } } },
        { "Transforms", { { "Q", "Quantize to grid", HotkeyCommand::quantizeNotes }, { "Cmd+H", "Humanize", HotkeyCommand::humanize },
                          { "Cmd+L", "Legato", HotkeyCommand::legato }, { "0", "Mute / unmute", HotkeyCommand::muteUnmuteNotes },
                          { "Cmd+E", "Split at playhead", HotkeyCommand::pianoRollSplitAtPlayhead },
                          { "Cmd+J", "Glue / join", HotkeyCommand::glueJoinNotes }, { "Cmd+R", "Reverse", HotkeyCommand::reverseNotes },
                          { "Cmd+I", "Invert pitch", HotkeyCommand::invertPitch }, { "Cmd+] / [", "Double / half speed" } } },
        { "Clipboard", { { "Cmd+C", "Copy", HotkeyCommand::copyNotes }, { "Cmd+V", "Paste", HotkeyCommand::pasteNotes },
                         { "Cmd+X", "Cut" }, { "Cmd+Z", "Undo", HotkeyCommand::pianoRollUndo },
                         { "Cmd+Shift+Z", "Redo", HotkeyCommand::pianoRollRedo } } },
    };

    // A row of a command shows the key the user gave it; while the command keeps its default, the row's own words.
    const auto keyText = [] (const Row& row)
    {
        const auto& keys = HotkeyManager::getInstance();
        if (row.command < 0 || keys.keepsDefaultKey (row.command))
            return ui::shortcutText (row.key);
        const auto key = keys.getDisplayTextForCommand (row.command);
        return key.isNotEmpty() ? key : juce::String ("(none)");
    };

    const auto& theme = getTheme();
    g.fillAll (juce::Colour (0xcc0e0e14));

    const auto ph = juce::jmin (getHeight(), 966) - 40;
    const auto cx = getWidth() / 2, cy = getHeight() / 2;
    const juce::Rectangle<int> panel (cx - 367, cy - ph / 2, 734, ph);
    // The panel is a dialog of the theme: the theme's text colours read on it.
    g.setColour (theme.dialogBackground.withAlpha (0.96f));
    g.fillRoundedRectangle (panel.toFloat(), 12.0f);
    g.setColour (theme.border.withAlpha (0.5f));
    g.drawRoundedRectangle ((float) panel.getX() + 0.5f, (float) panel.getY() + 0.5f, 733.0f, (float) juce::jmax (ph - 1, 0), 12.0f, 1.0f);

    const auto titleHeight = juce::jmin (ph, 52);
    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.body.withHeight (22.0f).boldened());
    g.drawText ("Keyboard Shortcuts", panel.getX(), panel.getY(), 734, titleHeight, juce::Justification::centred, false);

    g.setColour (theme.textSecondary.withAlpha (0.6f));
    g.setFont (theme.typography.mono.withHeight (12.0f));
    g.drawText ("Press ? or click anywhere to dismiss", panel.getX(), panel.getY() + ph - 30, 734, 20, juce::Justification::centred, false);

    const auto keyFont = theme.typography.mono.withHeight (13.0f);
    const auto textFont = theme.typography.body.withHeight (13.0f);
    const auto titleFont = theme.typography.body.withHeight (15.0f).boldened();

    for (int column = 0; column < 2; ++column)
    {
        const auto x = panel.getX() + (column == 0 ? 18 : 376);
        auto y = panel.getY() + titleHeight + 4;
        for (size_t gi = (size_t) column * 4; gi < (size_t) column * 4 + 4; ++gi)
        {
            const auto& group = groups[gi];
            g.setColour (theme.accent);
            g.setFont (titleFont);
            g.drawText (group.title, x, y, 340, 34, juce::Justification::bottomLeft, true);
            g.setColour (theme.border.withAlpha (0.3f));
            g.drawLine ((float) x, (float) (y + 34), (float) (x + 330), (float) (y + 34), 0.5f);

            auto rowY = y + 40;
            for (const auto& row : group.rows)
            {
                g.setColour (theme.controlBackground);
                g.fillRoundedRectangle ((float) x, (float) rowY, 145.0f, 20.0f, 4.0f);
                g.setColour (theme.textPrimary.withAlpha (0.92f));
                g.setFont (keyFont);
                g.drawText (keyText (row), x + 6, rowY, 133, 20, juce::Justification::centredLeft, true);
                g.setColour (theme.textSecondary);
                g.setFont (textFont);
                g.drawText (row.description, x + 155, rowY - 2, 185, 26, juce::Justification::centredLeft, true);
                rowY += 26;
            }
            y = group.rows.empty() ? y + 38 + 18 : rowY - 26 + 42;
        }
    }
}
} // namespace kavrodaw::ui
