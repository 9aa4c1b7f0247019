#include "ui/tracks/PatternDropDialog.h"

#include "ui/TypedFileChooser.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
std::vector<double> placePatternHits (const PatternDropResult& result, int beatsPerBar, juce::Random* random)
{
    std::vector<double> hits;
    const auto perBar = (double) (beatsPerBar > 0 ? beatsPerBar : 4);
    const auto patternBars = juce::jmax (1, result.lengthBars);
    for (int k = 0; k < result.bars; ++k)
    {
        const auto barStart = k * perBar;
        const auto i = k % patternBars;
        for (const auto h : result.hitBeats)
        {
            if (result.lengthBars >= 2 && h < i * perBar)
                continue;
            const auto offset = result.lengthBars >= 2 ? h - i * perBar : h;
            if (offset < 0.0 || offset >= perBar)
                continue;
            if (result.variation > 0.0f && random != nullptr && random->nextFloat() < result.variation)
                continue;
            hits.push_back (barStart + offset);
        }
    }
    return hits;
}

std::vector<BeatPattern> PatternDropDialog::getBuiltInPatterns()
{
    const auto every = [] (double step, double last)
    {
        std::vector<double> v;
        for (double b = 0.0; b <= last + 1.0e-9; b += step)
            v.push_back (b);
        return v;
    };
    return {
        { "Four on the Floor", "Kick", { 0, 1, 2, 3 }, 1 },
        { "Half-time Kick", "Kick", { 0, 2 }, 1 },
        { "Boom Bap Kick", "Kick", { 0, 1.75, 2.5 }, 1 },
        { "Trap Kick", "Kick", { 0, 0.75, 2, 2.5, 3.5 }, 2 },
        { "Reggaeton Kick", "Kick", { 0, 1.5, 2, 3.5 }, 1 },
        { "Backbeat Snare", "Snare", { 1, 3 }, 1 },
        { "Half-time Snare", "Snare", { 2 }, 1 },
        { "Trap Snare", "Snare", { 1, 3, 3.5 }, 1 },
        { "Funk Snare", "Snare", { 1, 2.5, 3 }, 1 },
        { "One-drop Snare", "Snare", { 2 }, 1 },
        { "Straight 8ths", "Hi-Hat", every (0.5, 3.5), 1 },
        { "Straight 16ths", "Hi-Hat", every (0.25, 3.75), 1 },
        { "Quarter Notes", "Hi-Hat", { 0, 1, 2, 3 }, 1 },
        { "Off-beat 8ths", "Hi-Hat", { 0.5, 1.5, 2.5, 3.5 }, 1 },
        { "Trap Hi-Hat Roll", "Hi-Hat", { 0, 0.25, 0.5, 0.75, 1, 1.5, 2, 2.25, 2.5, 2.75, 3, 3.25, 3.5, 3.75 }, 1 },
        { "Clap on 2 and 4", "Percussion", { 1, 3 }, 1 },
        { "Shaker 8ths", "Percussion", every (0.5, 3.5), 1 },
        { "Rim Shot Syncopated", "Percussion", { 0.75, 1.5, 2.75, 3.5 }, 1 },
        { "Basic Rock Beat", "Full Kit", every (0.5, 3.5), 1 },
        { "Boom Bap Full", "Full Kit", { 0, 0.5, 1, 1.5, 1.75, 2, 2.5, 3, 3.5 }, 1 },
    };
}

PatternDropDialog::PatternDropDialog()
{
    const auto& theme = getTheme();
    const auto& type = theme.typography;

    titleLabel.setText ("Drop Pattern", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (type.title);
    setThemeColour (titleLabel, juce::Label::textColourId, &Theme::textPrimary);

    const auto caption = [&] (juce::Label& l, const juce::String& text)
    {
        l.setText (text, juce::dontSendNotification);
        l.setFont (type.small);
        setThemeColour (l, juce::Label::textColourId, &Theme::textSecondary);
    };
    caption (sampleLabel, "Sample:");
    caption (patternLabel, "Pattern:");
    caption (barsLabel, "Bars:");
    caption (variationLabel, "Variation:");
    caption (velocityLabel, "Velocity Spread:");

    sampleNameLabel.setText ("No sample selected", juce::dontSendNotification);
    sampleNameLabel.setFont (type.body);
    setThemeColour (sampleNameLabel, juce::Label::textColourId, &Theme::textMuted);

    setThemeColour (browseButton, juce::TextButton::buttonColourId, &Theme::controlBackground);
    setThemeColour (browseButton, juce::TextButton::textColourOffId, &Theme::accent);
    setThemeColour (browseButton, juce::TextButton::textColourOnId, &Theme::accent);
    browseButton.onClick = [this] { browse(); };

    setThemeColour (patternCombo, juce::ComboBox::backgroundColourId, &Theme::insetBackground);
    setThemeColour (patternCombo, juce::ComboBox::textColourId, &Theme::textPrimary);
    setThemeColour (patternCombo, juce::ComboBox::outlineColourId, &Theme::borderStrong);
    patternCombo.onChange = [this] { updatePreview(); };

    const auto slider = [&] (juce::Slider& s, double min, double max, double step, double value)
    {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 20);
        s.setRange (min, max, step);
        s.setValue (value, juce::dontSendNotification);
        setThemeColour (s, juce::Slider::trackColourId, &Theme::accent);
        setThemeColour (s, juce::Slider::thumbColourId, &Theme::accent);
        setThemeColour (s, juce::Slider::backgroundColourId, &Theme::insetBackground);
        setThemeColour (s, juce::Slider::textBoxBackgroundColourId, &Theme::insetBackground);
        setThemeColour (s, juce::Slider::textBoxTextColourId, &Theme::textPrimary);
    };
    slider (barsSlider, 1.0, 64.0, 1.0, 4.0);
    slider (variationSlider, 0.0, 1.0, 0.01, 0.0);
    slider (velocitySlider, 0.0, 1.0, 0.01, 0.1);
    barsSlider.onValueChange = [this] { updatePreview(); };

    previewLabel.setFont (type.small);
    setThemeColour (previewLabel, juce::Label::textColourId, &Theme::textMuted);

    setThemeColour (applyButton, juce::TextButton::buttonColourId, &Theme::accent);
    setThemeColour (applyButton, juce::TextButton::textColourOffId, &Theme::textPrimary);
    applyButton.onClick = [this] { apply(); };
    setThemeColour (cancelButton, juce::TextButton::buttonColourId, &Theme::controlBackground);
    setThemeColour (cancelButton, juce::TextButton::textColourOffId, &Theme::textSecondary);
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel(); // the owner deletes this dialog: nothing after it
    };

    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &sampleLabel, &sampleNameLabel, &browseButton,
                                                             &patternLabel, &patternCombo, &barsLabel, &barsSlider,
                                                             &variationLabel, &variationSlider, &velocityLabel,
                                                             &velocitySlider, &previewLabel, &applyButton, &cancelButton })
        addAndMakeVisible (c);

    patterns = getBuiltInPatterns();
    rebuildPatternList();
}

PatternDropDialog::~PatternDropDialog() = default;

void PatternDropDialog::setUserPatterns (const std::vector<BeatPattern>& extra)
{
    patterns.insert (patterns.end(), extra.begin(), extra.end());
    rebuildPatternList();
}

void PatternDropDialog::setBeatsPerBar (int beats)
{
    beatsPerBar = beats > 0 ? beats : 4;
    updatePreview();
}

void PatternDropDialog::rebuildPatternList()
{
    patternCombo.clear (juce::dontSendNotification);
    for (size_t i = 0; i < patterns.size(); ++i)
    {
        if (i > 0 && patterns[i].category != patterns[i - 1].category)
            patternCombo.addSeparator();
        patternCombo.addItem (patterns[i].category + " - " + patterns[i].name, (int) i + 1);
    }
    if (! patterns.empty())
        patternCombo.setSelectedItemIndex (0, juce::dontSendNotification);
    updatePreview();
}

const BeatPattern* PatternDropDialog::selectedPattern() const
{
    const auto index = patternCombo.getSelectedId() - 1;
    return juce::isPositiveAndBelow (index, (int) patterns.size()) ? &patterns[(size_t) index] : nullptr;
}

void PatternDropDialog::updatePreview()
{
    const auto* pattern = selectedPattern();
    if (pattern == nullptr)
    {
        previewLabel.setText ({}, juce::dontSendNotification);
        return;
    }
    // The count is what the arrangement will place (a two-bar pattern plays its second bar
    // on every other bar), without the random leave-outs of the variation.
    PatternDropResult r;
    r.hitBeats = pattern->hitBeats;
    r.lengthBars = pattern->lengthBars;
    r.bars = (int) barsSlider.getValue();
    const auto n = placePatternHits (r, beatsPerBar).size();
    previewLabel.setText (juce::String ((int) n) + " hits over " + juce::String (r.bars) + " bars", juce::dontSendNotification);
}

void PatternDropDialog::browse()
{
    juce::File chosen;
    if (chooseSampleFile)
        chosen = chooseSampleFile();
    else
    {
        (void) chooseFileToOpen ("Pick sample file", "*.wav;*.aiff;*.aif;*.flac;*.mp3", chosen);
    }
    if (chosen == juce::File())
        return;
    sampleFile = chosen;
    sampleNameLabel.setText (chosen.getFileName(), juce::dontSendNotification);
    setThemeColour (sampleNameLabel, juce::Label::textColourId, &Theme::textPrimary);
}

void PatternDropDialog::apply()
{
    const auto* pattern = selectedPattern();
    if (! sampleFile.existsAsFile() || pattern == nullptr)
        return;

    PatternDropResult r;
    r.sampleFile = sampleFile;
    r.patternName = pattern->name;
    r.category = pattern->category;
    r.hitBeats = pattern->hitBeats;
    r.lengthBars = pattern->lengthBars;
    r.bars = (int) barsSlider.getValue();
    r.variation = (float) variationSlider.getValue();
    r.velocitySpread = (float) velocitySlider.getValue();
    if (onApply)
        onApply (r); // the owner may delete this dialog: nothing after it
}

void PatternDropDialog::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.windowBackground.withMultipliedAlpha (0.95f));
    g.setColour (theme.borderStrong);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 8.0f, 1.0f);
}

void PatternDropDialog::resized()
{
    auto area = getLocalBounds().reduced (16);
    auto buttons = area.removeFromBottom (juce::jmin (36, area.getHeight()));
    const auto half = (buttons.getWidth() - 8) / 2;
    cancelButton.setBounds (buttons.removeFromLeft (half));
    buttons.removeFromLeft (8);
    applyButton.setBounds (buttons);

    const auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    titleLabel.setBounds (take (32));
    take (8);
    sampleLabel.setBounds (take (16));
    auto row = take (28);
    browseButton.setBounds (row.removeFromRight (juce::jmin (90, row.getWidth())));
    row.removeFromRight (juce::jmin (8, row.getWidth()));
    sampleNameLabel.setBounds (row);
    take (8);
    patternLabel.setBounds (take (16));
    patternCombo.setBounds (take (28));
    for (auto [label, slider] : { std::pair { &barsLabel, &barsSlider }, std::pair { &variationLabel, &variationSlider },
                                  std::pair { &velocityLabel, &velocitySlider } })
    {
        take (8);
        label->setBounds (take (16));
        slider->setBounds (take (28));
    }
    take (8);
    previewLabel.setBounds (take (28));
}
} // namespace kavrodaw::ui
