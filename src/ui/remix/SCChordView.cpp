#include "ui/remix/SCChordView.h"

#include "ui/Theme.h"

namespace kavrodaw::ui
{
namespace
{
    constexpr int paletteIndexByQuality[16] = { 9, 1, 2, 3, 6, 6, 4, 9, 1, 2, 1, 3, 7, 7, 7, 1 };
} // namespace

//==============================================================================
void SCChordView::setProgression (const std::vector<remix::RevarevChord>& chords)
{
    progression = chords;
    repaint();
}

void SCChordView::setKey (int root, music::NoteScale newScale)
{
    keyRoot = root;
    scale = newScale;
    repaint();
}

juce::Colour SCChordView::qualityColour (music::ChordQuality quality)
{
    const auto& theme = getTheme();
    const auto q = static_cast<int> (quality);
    return q >= 0 && q < 16 ? theme.paletteColours[(size_t) paletteIndexByQuality[q]] : theme.textMuted;
}

juce::String SCChordView::numeralFor (const remix::RevarevChord& chord) const
{
    const auto pc = music::pitchClass (chord.root);
    for (const auto& scaleChord : music::getChordsInScale (keyRoot, scale))
        if (scaleChord.root == pc)
            return music::romanNumeral (scaleChord.degree, scaleChord.quality);
    return {};
}

int SCChordView::chordAtX (int x) const
{
    const auto timeline = timelineBounds();
    if (x >= timeline.getRight())
        return -1;
    for (size_t i = 0; i < progression.size(); ++i)
    {
        const auto& chord = progression[i];
        const auto x1 = beatToX (chord.startBeat, timeline);
        const auto x2 = beatToX (chord.startBeat + chord.durationBeats, timeline);
        if ((float) x >= x1 && (float) x < x2)
            return (int) i;
    }
    return -1;
}

void SCChordView::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.setColour (theme.insetBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), (float) theme.radiusSm);

    const auto timeline = timelineBounds();
    paintRuler (g, timeline.withHeight (rulerHeight));
    paintChordBlocks (g, timeline.withTrimmedTop (juce::jmin (rulerHeight, timeline.getHeight())));
    const auto midiBox = paintExportStrip (g, exportStripBounds(), theme.accent.withAlpha (0.85f));
    if (! midiBox.isEmpty())
        paintMidiPreview (g, midiBox);
    paintPlayheadLine (g, theme.accent.brighter (0.2f).withAlpha (0.95f));
}

void SCChordView::paintChordBlocks (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (progression.empty())
        return;
    const auto& theme = getTheme();
    const auto t = (float) area.getY() + 2.0f;
    const auto bh = (float) area.getHeight() - 4.0f;
    const auto ih = juce::jmax (bh - 4.0f, 0.0f);
    const auto tt = t + 2.0f;
    const auto background = theme.insetBackground;
    juce::Graphics::ScopedSaveState keepInTimeline (g);
    g.reduceClipRegion (area);

    for (size_t i = 0; i < progression.size(); ++i)
    {
        const auto& chord = progression[i];
        const auto x1 = beatToX (chord.startBeat, area);
        const auto x2 = beatToX (chord.startBeat + chord.durationBeats, area);
        const auto l = x1 + 2.0f;
        const auto bw = (x2 - 2.0f) - l;
        if (! (bw >= 4.0f) || bh <= 0.0f)
            continue;

        const juce::Rectangle<float> block (l, t, bw, bh);
        const auto q = qualityColour (chord.quality);
        // Over the opaque background the tint is filled already mixed: an opaque fill
        // costs a fraction of a blended one, and the pixels are the same.
        g.setColour (background.isOpaque() ? background.overlaidWith (q.withAlpha (0.25f)) : q.withAlpha (0.25f));
        g.fillRoundedRectangle (block, 4.0f);
        g.setColour (q.withAlpha (0.6f));
        g.drawRoundedRectangle (block, 4.0f, 1.0f);
        if ((int) i == hoveredChord)
        {
            g.setColour (q.withAlpha (0.35f));
            g.drawRoundedRectangle (block.expanded (1.0f), 5.0f, 2.0f);
        }

        // Text and picture stay inside the block, however long a symbol or tall a chord.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (block.getSmallestIntegerContainer());

        const auto numeral = numeralFor (chord);
        const auto roomy = bh > 28.0f && bw > 30.0f;
        if (roomy && numeral.isNotEmpty())
        {
            g.setColour (theme.textMuted);
            g.setFont (theme.typography.tiny);
            g.drawText (numeral, juce::Rectangle<float> (l + 4.0f, tt, juce::jmax (bw - 8.0f, 0.0f), juce::jmin (ih, 14.0f)),
                        juce::Justification::centredLeft, false);
        }

        const auto symbol = juce::String (music::chordSymbol (chord.root, chord.quality, false));
        g.setColour (theme.textPrimary);
        g.setFont (theme.typography.small);
        if (roomy)
            g.drawText (symbol, juce::Rectangle<float> (l + 4.0f, tt + ih - juce::jmin (ih, 16.0f), juce::jmax (bw - 8.0f, 0.0f), juce::jmin (ih, 16.0f)),
                        juce::Justification::centredLeft, false);
        else
            g.drawText (symbol, juce::Rectangle<float> (l + 2.0f, tt, juce::jmax (bw - 4.0f, 0.0f), ih), juce::Justification::centred, false);

        if (bw > 50.0f && bh > 36.0f)
        {
            const auto notes = music::getChordMidiNotes (chord.root, chord.quality, chord.inversion, chord.octave);
            if (notes.empty())
                continue;
            const auto lo = notes.front();
            const auto rows = (float) (notes.back() - lo + 2);
            g.setColour (q.withAlpha (0.55f));
            for (const auto note : notes)
                g.fillRoundedRectangle (l + bw - 18.0f, (t + bh - 6.0f) - (float) (note - lo + 1) / rows * (bh - 12.0f), 12.0f, 3.0f, 1.0f);
        }
    }
}

void SCChordView::paintMidiPreview (juce::Graphics& g, juce::Rectangle<float> box) const
{
    if (progression.empty())
        return;
    int lo = 127, hi = 0;
    for (const auto& chord : progression)
    {
        lo = juce::jmin (lo, chord.root);
        hi = juce::jmax (hi, chord.root);
    }
    const auto d = (float) (juce::jmax (hi - lo, -5) + 6);
    const auto boxArea = box.toNearestInt();
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (boxArea);
    for (const auto& chord : progression)
    {
        const auto xs = beatToX (chord.startBeat, boxArea);
        const auto xe = beatToX (chord.startBeat + chord.durationBeats, boxArea);
        const auto y = box.getY() + (1.0f - (float) (chord.root - lo + 3) / d) * (box.getHeight() - 4.0f);
        g.setColour (qualityColour (chord.quality).withAlpha (0.75f));
        g.fillRoundedRectangle (xs, y, juce::jmax (xe - xs - 0.5f, 2.0f), 3.0f, 1.0f);
    }
}

void SCChordView::mouseDown (const juce::MouseEvent& e)
{
    if (armExportDrag (e))
        return;
    const auto timeline = timelineBounds();
    if (e.x >= timeline.getRight())
        return;
    if (e.y >= 0 && e.y < rulerHeight)
    {
        if (onSeek)
            onSeek (fractionAtX (e.x));
        return;
    }
    const auto index = chordAtX (e.x);
    if (index < 0)
        return;
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        if (onChordRightClicked)
            onChordRightClicked (index);
    }
    else if (onChordClicked)
    {
        onChordClicked (index, localPointToGlobal (e.getPosition()));
    }
}

void SCChordView::mouseMove (const juce::MouseEvent& e)
{
    setHoveredChord (chordAtX (e.x));
}

void SCChordView::mouseExit (const juce::MouseEvent&)
{
    setHoveredChord (-1);
}

void SCChordView::setHoveredChord (int index)
{
    if (index == hoveredChord)
        return;
    hoveredChord = index;
    repaint();
}

//==============================================================================
SCChordPickerContent::SCChordPickerContent (std::vector<juce::String> itemTexts, std::vector<bool> flags, std::function<void (int)> pick)
    : items (std::move (itemTexts)), inKeyFlags (std::move (flags)), onPick (std::move (pick))
{
    if (inKeyFlags.size() < items.size())
        inKeyFlags.resize (items.size(), true);
    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setOutlineThickness (0);
    addAndMakeVisible (list);
}

int SCChordPickerContent::getNumRows()
{
    return (int) items.size();
}

void SCChordPickerContent::resized()
{
    const auto b = getLocalBounds();
    list.setBounds (b.getX() + 4, b.getY() + 4, juce::jmax (b.getWidth() - 8, 0), juce::jmax (b.getHeight() - 8, 0));
}

void SCChordPickerContent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) items.size())
        return;
    const auto& theme = getTheme();
    const juce::Rectangle<float> r (2.0f, 1.0f, (float) juce::jmax (width - 4, 0), (float) juce::jmax (height - 2, 0));
    if (selected)
    {
        g.setColour (theme.accent.withAlpha (0.22f));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (theme.accent.withAlpha (0.55f));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
    }
    else if (row % 2 == 1)
    {
        g.setColour (theme.controlBackground.withAlpha (0.35f));
        g.fillRoundedRectangle (r, 4.0f);
    }
    g.setFont (theme.typography.small);
    g.setColour (inKeyFlags[(size_t) row] ? theme.textPrimary : theme.textMuted);
    g.drawText (items[(size_t) row], 8, 0, juce::jmax (width - 16, 0), juce::jmax (height, 0), juce::Justification::centredLeft, true);
}

void SCChordPickerContent::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= (int) items.size())
        return;
    if (onPick)
        onPick (row);
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
} // namespace kavrodaw::ui
