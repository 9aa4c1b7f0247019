#include "stock_plugins/KavroDelayEditor.h"

#include "stock_plugins/KavroDelayPlugin.h"
#include "stock_plugins/StockEditorSupport.h"

namespace kavrodaw::stock::ui
{
using P = KavroPluginLookAndFeel::Palette;

namespace
{
constexpr const char* delayCaptionTexts[] = { "Time", "Division", "Feedback", "Mix", "FB LP", "FB HP", "In LP", "Trim" };
constexpr const char* delayKnobIds[] = { "time_ms", "feedback_pct", "mix_pct", "feedback_lp_hz", "feedback_hp_hz", "input_lp_hz", "output_trim_db" };
constexpr const char* delayKnobSuffixes[] = { " ms", " %", " %", " Hz", " Hz", " Hz", " dB" };
constexpr const char* delayKnobCaptions[] = { "Time", "Feedback", "Mix", "FB LP", "FB HP", "In LP", "Trim" };
} // namespace

KavroDelayEditor::KavroDelayEditor (KavroDelayPlugin& p) : juce::AudioProcessorEditor (p), plugin (p)
{
    title.setText ("Kavro Delay", juce::dontSendNotification);
    subtitle.setText ("Time, feedback, filters", juce::dontSendNotification);

    for (size_t i = 0; i < captions.size(); ++i)
        captions[i].setText (delayCaptionTexts[i], juce::dontSendNotification);

    tapBounds = {};
    setSize (880, 450);
    setLookAndFeel (&lookAndFeel);

    styleTitle (title);
    styleSubtitle (subtitle);
    styleSwitch (bypassSwitch);
    styleSwitch (syncSwitch);
    bypassSwitch.setTitle ("Bypass");
    syncSwitch.setTitle ("Sync");
    addAndMakeVisible (title);
    addAndMakeVisible (subtitle);

    fillProgramBox (presetSelector, plugin);
    presetSelector.setTitle ("Preset");
    addAndMakeVisible (presetSelector);
    addAndMakeVisible (bypassSwitch);
    addAndMakeVisible (syncSwitch);
    styleDefaultsButton (defaultsButton);
    addAndMakeVisible (defaultsButton);

    for (auto& caption : captions)
    {
        styleMutedCaption (caption);
        addAndMakeVisible (caption);
    }

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        styleKnob (knobs[i], 54, 16, delayKnobSuffixes[i]);
        knobs[i].setTitle (delayKnobCaptions[i]);
        addAndMakeVisible (knobs[i]);
    }

    styleSelector (divisionSelector);
    divisionSelector.setTitle ("Division");
    addAndMakeVisible (divisionSelector);

    resized();
    wire();
    sync();
    startTimerHz (20);
}

KavroDelayEditor::~KavroDelayEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::AudioParameterFloat* KavroDelayEditor::findFloat (const juce::String& id) const { return findStockParameter<juce::AudioParameterFloat> (plugin, id); }
juce::AudioParameterChoice* KavroDelayEditor::findC (const juce::String& id) const { return findStockParameter<juce::AudioParameterChoice> (plugin, id); }
juce::AudioParameterBool* KavroDelayEditor::findB (const juce::String& id) const { return findStockParameter<juce::AudioParameterBool> (plugin, id); }

void KavroDelayEditor::wire()
{
    bindProgramControls (presetSelector, defaultsButton, plugin, [this] { sync(); });

    for (size_t i = 0; i < knobs.size(); ++i)
        bindSlider (knobs[i], findFloat (delayKnobIds[i]));

    bindChoiceBox (divisionSelector, findC ("sync_division"));
    bindSwitch (syncSwitch, findB ("sync_enabled"));
    bindSwitch (bypassSwitch, findB ("bypass"));
}

void KavroDelayEditor::sync()
{
    presetSelector.setSelectedId (plugin.getCurrentProgram() + 1, juce::dontSendNotification);

    for (size_t i = 0; i < knobs.size(); ++i)
        syncSlider (knobs[i], findFloat (delayKnobIds[i]));

    refillChoiceBox (divisionSelector, findC ("sync_division"));
    ui::syncSwitch (syncSwitch, findB ("sync_enabled"));
    ui::syncSwitch (bypassSwitch, findB ("bypass"));
}

void KavroDelayEditor::timerCallback()
{
    repaint (tapBounds);
}

float KavroDelayEditor::getTapLevel (int k) const
{
    const auto* fbParameter = findFloat ("feedback_pct");
    const auto* mixParameter = findFloat ("mix_pct");
    const auto fb = fbParameter != nullptr ? fbParameter->get() / 100.0f : 0.3f;
    const auto mix = mixParameter != nullptr ? mixParameter->get() / 100.0f : 0.25f;
    return mix * std::pow (fb, (float) k);
}

void KavroDelayEditor::paint (juce::Graphics& g)
{
    g.fillAll (P::headerBottom);
    drawKavroPluginHeader (g, getLocalBounds().withHeight (juce::jmin (stockHeaderHeight, getHeight())), juce::Colour (0xffff9500));

    if (tapBounds.getWidth() <= 0 || tapBounds.getHeight() <= 0)
        return;

    const auto r = controls_internal::reducedClamped (tapBounds.toFloat(), 2.0f);
    g.setGradientFill (juce::ColourGradient (P::deepest, r.getCentreX(), r.getY(), P::face.withAlpha (0.5f), r.getCentreX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (P::outline);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    const auto inner = controls_internal::reducedClamped (r, 4.0f);
    const auto ch = juce::jmin (inner.getHeight(), 14.0f);
    g.setFont (juce::Font ("Space Grotesk", 12.0f, juce::Font::plain));
    g.setColour (P::mutedText);
    g.drawText ("Tap visualization", inner.withHeight (ch), juce::Justification::centred, true);

    const auto span = inner.getHeight() - ch;
    const auto h = 0.85f * span;
    const auto y0 = inner.getY() + ch + 0.5f * span;

    for (int k = 0; k < 8; ++k)
    {
        const auto level = getTapLevel (k);
        const auto b = level * h;
        g.setColour (P::accent.withAlpha (juce::jlimit (0.0f, 1.0f, level * 0.55f + 0.15f)));
        g.fillRoundedRectangle (inner.getX() + inner.getWidth() * (0.08f + 0.11f * (float) k) - 3.0f, y0 - b / 2.0f, 6.0f,
                                juce::jmax (b, 4.0f), 2.0f);
    }
}

void KavroDelayEditor::resized()
{
    auto body = getLocalBounds();
    auto header = body.removeFromTop (stockHeaderHeight);

    title.setBounds (header.removeFromLeft (200).reduced (12, 8));
    subtitle.setBounds (header.removeFromLeft (200).reduced (0, 10));
    presetSelector.setBounds (header.removeFromLeft (190).reduced (4, 10));
    defaultsButton.setBounds (header.removeFromLeft (82).reduced (4, 10));
    bypassSwitch.setBounds (header.removeFromRight (88).reduced (8, 10));
    syncSwitch.setBounds (header.removeFromRight (72).reduced (8, 10));

    tapBounds = body.removeFromTop (92).reduced (12, 6);

    auto knobArea = body.reduced (10, 6);
    auto captionRow = knobArea.removeFromTop (14);
    auto knobRow = knobArea;
    const auto w = juce::jmin (74, knobArea.getWidth() / 10);
    const auto d = juce::jmin (100, knobArea.getWidth() / 8);

    knobs[0].setBounds (knobRow.removeFromLeft (w));
    captions[0].setBounds (captionRow.removeFromLeft (w));
    divisionSelector.setBounds (knobRow.removeFromLeft (d).reduced (0, 14));
    captions[1].setBounds (captionRow.removeFromLeft (d));

    for (size_t i = 1; i < knobs.size(); ++i)
    {
        knobs[i].setBounds (knobRow.removeFromLeft (w));
        captions[i + 1].setBounds (captionRow.removeFromLeft (w));
    }
}
} // namespace kavrodaw::stock::ui
