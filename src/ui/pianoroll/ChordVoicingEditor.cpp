#include "ui/pianoroll/ChordVoicingEditor.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <algorithm>

namespace kavrodaw::ui
{
ChordVoicingEditor::ChordVoicingEditor()
{
    const std::pair<juce::TextButton*, const char*> buttons[] {
        { &closePresetButton_, "Load Close voicing into the grid" },
        { &drop2PresetButton_, "Load Drop 2 voicing into the grid" },
        { &octaveBassPresetButton_, "Load Octave Bass voicing into the grid" },
        { &powerPresetButton_, "Load Power Chord voicing into the grid" },
        { &widePresetButton_, "Load Wide Open voicing into the grid" },
        { &dancePresetButton_, "Load Dance Stack voicing into the grid" },
        { &playButton_, "Audition the current voicing on the track instrument" },
        { &clearButton_, "Reset to the base chord (Close voicing)" },
        { &saveButton_, "Save this voicing as a named preset" },
    };

    for (const auto& [button, tip] : buttons)
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::controlBackground);
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
        setThemeColour (*button, juce::TextButton::buttonOnColourId, &Theme::accent);
        setThemeColour (*button, juce::TextButton::textColourOnId, &Theme::insetBackground);
        button->setTooltip (tip);
        button->setTitle (button->getButtonText());
        addAndMakeVisible (*button);
    }

    using P = music::VoicingPreset;
    closePresetButton_.onClick = [this] { loadPreset (P::close); };
    drop2PresetButton_.onClick = [this] { loadPreset (P::drop2); };
    octaveBassPresetButton_.onClick = [this] { loadPreset (P::octaveBass); };
    powerPresetButton_.onClick = [this] { loadPreset (P::power); };
    widePresetButton_.onClick = [this] { loadPreset (P::wide); };
    dancePresetButton_.onClick = [this] { loadPreset (P::danceStack); };
    clearButton_.onClick = [this] { clearVoicing(); };
    playButton_.onClick = [this]
    {
        if (onAudition)
            onAudition();
    };
    saveButton_.onClick = [this]
    {
        if (onSave)
            onSave (voicing_);
    };

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setSize (320, 480);
}

ChordVoicingEditor::~ChordVoicingEditor() = default;

void ChordVoicingEditor::show (juce::Component& anchor, int rootPc, music::ChordQuality quality, int octave,
                               const music::CustomVoicing& voicing,
                               std::function<void (const music::CustomVoicing&)> onVoicingChanged,
                               std::function<void()> onAudition,
                               std::function<void (const music::CustomVoicing&)> onSave)
{
    auto editor = std::make_unique<ChordVoicingEditor>();
    editor->setChord (rootPc, quality, octave);
    editor->setVoicing (voicing);
    editor->onVoicingChanged = std::move (onVoicingChanged);
    editor->onAudition = std::move (onAudition);
    editor->onSave = std::move (onSave);
    juce::CallOutBox::launchAsynchronously (std::move (editor), anchor.getScreenBounds(), nullptr);
}

void ChordVoicingEditor::setChord (int rootPc, music::ChordQuality quality, int octave)
{
    rootPc_ = music::pitchClass (rootPc);
    quality_ = quality;
    octave_ = juce::jlimit (0, 9, octave);
    repaint();
}

void ChordVoicingEditor::setVoicing (const music::CustomVoicing& voicing)
{
    voicing_ = voicing;
    repaint();
}

void ChordVoicingEditor::loadPreset (music::VoicingPreset preset)
{
    voicing_.offsets = music::presetToVoicingOffsets (rootPc_, quality_, preset, 0, octave_);
    voicing_.name = {};
    notifyChanged();
    repaint();
}

void ChordVoicingEditor::clearVoicing()
{
    loadPreset (music::VoicingPreset::close);
}

void ChordVoicingEditor::toggleOffset (int offset)
{
    auto& offsets = voicing_.offsets;
    const auto it = std::find (offsets.begin(), offsets.end(), offset);
    if (it != offsets.end())
        offsets.erase (it);
    else
        offsets.push_back (offset);
    std::sort (offsets.begin(), offsets.end());
    notifyChanged();
    repaint();
}

void ChordVoicingEditor::notifyChanged()
{
    if (onVoicingChanged)
        onVoicingChanged (voicing_);
}

bool ChordVoicingEditor::isOffsetActive (int offset) const
{
    return std::find (voicing_.offsets.begin(), voicing_.offsets.end(), offset) != voicing_.offsets.end();
}

bool ChordVoicingEditor::isChordTone (int offset) const
{
    for (auto i : music::getChordIntervals (quality_))
        if (i % 12 == music::pitchClass (offset))
            return true;
    return false;
}

juce::String ChordVoicingEditor::labelForOffset (int offset) const
{
    const auto n = juce::jlimit (0, 127, music::pitchClass (rootPc_) + 12 * octave_ + offset);
    return juce::String (music::noteNameSharp (n % 12)) + juce::String (n / 12 - 1);
}

juce::Rectangle<int> ChordVoicingEditor::presetRowArea() const { return { 8, 8, getWidth() - 16, 26 }; }
juce::Rectangle<int> ChordVoicingEditor::bottomRowArea() const { return { 8, getHeight() - 36, getWidth() - 16, 28 }; }
juce::Rectangle<int> ChordVoicingEditor::gridArea() const { return { 8, 38, getWidth() - 16, juce::jmax (0, getHeight() - 78) }; }
int ChordVoicingEditor::cellHeight() const { return juce::jmax (1, gridArea().getHeight() / 37); }

juce::Rectangle<int> ChordVoicingEditor::cellRectForOffset (int offset) const
{
    return { 8, 38 + (24 - offset) * cellHeight(), getWidth() - 16, cellHeight() };
}

int ChordVoicingEditor::offsetForY (int y) const
{
    if (y <= 37)
        return 1000;
    const auto cell = cellHeight();
    const auto row = (y - 38) / cell;
    return (y < 38 + 37 * cell && row < 37) ? 24 - row : 1000;
}

int ChordVoicingEditor::offsetInGridBand (juce::Point<int> p) const
{
    const auto w = getWidth();
    if (! (p.x > 7 && p.x < w - 8 && p.y >= 38 && p.y < juce::jmax (38, getHeight() - 40)))
        return 1000;
    const auto cell = cellHeight();
    const auto row = (p.y - 38) / cell;
    return (p.y < 38 + 37 * cell && row <= 36) ? 24 - row : 1000;
}

void ChordVoicingEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto offset = offsetInGridBand (e.getPosition());
    if (offset != 1000)
        toggleOffset (offset);
}

void ChordVoicingEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto offset = offsetInGridBand (e.getPosition());
    if (offset != hoveredOffset_)
    {
        hoveredOffset_ = offset;
        repaint (gridArea());
    }
}

void ChordVoicingEditor::mouseExit (const juce::MouseEvent&)
{
    if (hoveredOffset_ != 1000)
    {
        hoveredOffset_ = 1000;
        repaint (gridArea());
    }
}

void ChordVoicingEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto bw = juce::jmax (20, (w - 36) / 6);
    juce::TextButton* presets[] { &closePresetButton_, &drop2PresetButton_, &octaveBassPresetButton_,
                                  &powerPresetButton_, &widePresetButton_, &dancePresetButton_ };
    for (int i = 0; i < 6; ++i)
        presets[i]->setBounds (8 + i * (bw + 4), 8, bw, 26);

    const auto bw2 = juce::jmax (20, (w - 24) / 3);
    playButton_.setBounds (8, h - 36, bw2, 28);
    clearButton_.setBounds (bw2 + 12, h - 36, bw2, 28);
    saveButton_.setBounds (2 * bw2 + 16, h - 36, w - 2 * bw2 - 24, 28);
}

void ChordVoicingEditor::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto w = getWidth(), h = getHeight();
    const auto cell = cellHeight();

    g.setColour (theme.menuBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (theme.menuBorder);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, w - 1), (float) juce::jmax (0, h - 1), 6.0f, 1.0f);

    const auto grid = gridArea();
    g.setColour (theme.insetBackground);
    g.fillRect (grid);
    g.setColour (theme.border);
    g.drawRect (grid, 1);

    g.setFont (theme.typography.mono.withHeight (10.0f));
    for (int o = -12; o <= 24; ++o)
    {
        const auto top = 38 + (24 - o) * cell;
        const auto pc = music::pitchClass (o);
        const juce::Rectangle<int> row (9, top, juce::jmax (0, w - 18), cell);

        if (pc == 0)
            g.setColour (theme.accentSubtle.withAlpha (0.3f));
        else if (isChordTone (o))
            g.setColour (theme.buttonBase.withAlpha (0.18f));
        else
            g.setColour (theme.controlBackground.withAlpha (0.06f));
        g.fillRect (row);

        if (o == hoveredOffset_)
        {
            g.setColour (theme.accent.withAlpha (0.12f));
            g.fillRect (row);
        }

        g.setColour (isChordTone (o) ? theme.textPrimary : theme.textMuted);
        g.drawText (labelForOffset (o), 12, top, 40, cell, juce::Justification::centredLeft, false);

        const auto active = isOffsetActive (o);
        if (h >= 337)
        {
            const auto d = (float) (juce::jmin (cell, 16) - 4);
            const juce::Rectangle<float> dot (72.0f - d / 2.0f, (float) (top + cell / 2) - d / 2.0f, d, d);
            if (active)
            {
                g.setColour (theme.accent);
                g.fillEllipse (dot);
            }
            else
            {
                g.setColour (theme.border);
                g.drawEllipse (dot, 1.0f);
            }
        }

        if (active && cell >= 3 && w - 96 >= 5)
        {
            g.setColour (theme.accent.withAlpha (0.2f));
            g.fillRoundedRectangle ((float) 90, (float) (top + 1), (float) (w - 100), (float) (cell - 2), 2.0f);
        }

        if (pc == 0 && o != -12)
        {
            g.setColour (theme.border.withAlpha (0.5f));
            g.drawLine (8.0f, (float) top, (float) (w - 8), (float) top, 0.5f);
        }
    }

    // The title sits at the right of the grid's top rows, clear of the preset buttons.
    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.mono.withHeight (11.0f).boldened());
    const auto title = juce::String (music::chordSymbol (rootPc_, quality_, false)) + " -- "
                       + juce::String ((int) voicing_.offsets.size()) + " notes";
    g.drawText (title, w / 2 - 20, 38, w / 2, juce::jmax (cell, 12), juce::Justification::centredRight, false);
}
} // namespace kavrodaw::ui
