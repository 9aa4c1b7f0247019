#include "stock_plugins/KavroDynamicsEditor.h"

#include "stock_plugins/StockEditorSupport.h"

namespace kavrodaw::stock::ui
{
using P = KavroPluginLookAndFeel::Palette;

namespace
{
} // namespace

KavroDynamicsEditor::KavroDynamicsEditor (juce::AudioProcessor& p, const Design& d, const std::atomic<float>& meterValue)
    : juce::AudioProcessorEditor (p), plugin (p), design (d), meter (meterValue)
{
    title.setText (design.title, juce::dontSendNotification);
    subtitle.setText (design.subtitle, juce::dontSendNotification);

    for (size_t i = 0; i < captions.size(); ++i)
        captions[i].setText (design.captions[i], juce::dontSendNotification);

    meterBounds = {};
    setSize (design.width, design.height);
    setLookAndFeel (&lookAndFeel);

    styleTitle (title);
    styleSubtitle (subtitle);
    addAndMakeVisible (title);
    addAndMakeVisible (subtitle);
    styleSwitch (bypassSwitch);
    bypassSwitch.setTitle ("Bypass");

    fillProgramBox (presetSelector, plugin);
    presetSelector.setTitle ("Preset");
    addAndMakeVisible (presetSelector);
    styleDefaultsButton (defaultsButton);
    addAndMakeVisible (defaultsButton);
    addAndMakeVisible (bypassSwitch);

    for (auto& caption : captions)
    {
        if (design.brightCaptions)
            styleKnobCaption (caption);
        else
            styleMutedCaption (caption);

        addAndMakeVisible (caption);
    }

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        styleKnob (knobs[i], 58, 16, design.suffixes[i]);
        knobs[i].setTitle (design.captions[i]);
        addAndMakeVisible (knobs[i]);
    }

    detectorSelector.addItem ("Peak", 1);
    detectorSelector.addItem ("RMS", 2);
    styleSelector (detectorSelector);
    detectorSelector.setTitle ("Detector");
    addAndMakeVisible (detectorSelector);

    resized();
    wire();
    sync();
    startTimerHz (30);
}

KavroDynamicsEditor::~KavroDynamicsEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::AudioParameterFloat* KavroDynamicsEditor::findF (const juce::String& id) const { return findStockParameter<juce::AudioParameterFloat> (plugin, id); }
juce::AudioParameterChoice* KavroDynamicsEditor::findC (const juce::String& id) const { return findStockParameter<juce::AudioParameterChoice> (plugin, id); }
juce::AudioParameterBool* KavroDynamicsEditor::findB (const juce::String& id) const { return findStockParameter<juce::AudioParameterBool> (plugin, id); }

void KavroDynamicsEditor::wire()
{
    bindProgramControls (presetSelector, defaultsButton, plugin, [this] { sync(); });

    for (size_t i = 0; i < knobs.size(); ++i)
        bindSlider (knobs[i], findF (design.knobIds[i]));

    bindChoiceBox (detectorSelector, findC ("detector_mode"));
    bindSwitch (bypassSwitch, findB ("bypass"));
}

void KavroDynamicsEditor::sync()
{
    presetSelector.setSelectedId (plugin.getCurrentProgram() + 1, juce::dontSendNotification);

    for (size_t i = 0; i < knobs.size(); ++i)
        syncSlider (knobs[i], findF (design.knobIds[i]));

    syncChoiceBox (detectorSelector, findC ("detector_mode"));
    syncSwitch (bypassSwitch, findB ("bypass"));
}

void KavroDynamicsEditor::timerCallback()
{
    repaint (meterBounds);
}

void KavroDynamicsEditor::paint (juce::Graphics& g)
{
    g.fillAll (P::headerBottom);
    drawKavroPluginHeader (g, getLocalBounds().withHeight (juce::jmin (stockHeaderHeight, getHeight())), design.accent);

    if (meterBounds.getWidth() > 0 && meterBounds.getHeight() > 0)
        paintBarMeter (g, meterBounds, meter.load (std::memory_order_relaxed), design.meterFullScaleDb, design.meterCaption);
}

void KavroDynamicsEditor::resized()
{
    auto body = getLocalBounds();
    auto header = body.removeFromTop (stockHeaderHeight);
    const auto headerBottom = header.getBottom();

    title.setBounds (header.removeFromLeft (design.titleWidth).reduced (12, 8));
    subtitle.setBounds (header.removeFromLeft (180).reduced (0, 10));
    presetSelector.setBounds (header.removeFromLeft (200).reduced (4, 10));
    defaultsButton.setBounds (header.removeFromLeft (82).reduced (4, 10));
    bypassSwitch.setBounds (header.removeFromRight (96).reduced (8, 10));

    const auto meterColumn = body.removeFromRight (52);
    meterBounds = { meterColumn.getX() + 12, headerBottom + 22, juce::jmax (0, meterColumn.getWidth() - 24),
                    juce::jmax (0, body.getHeight() - 36) };

    body.removeFromRight (6);
    auto knobArea = body.reduced (12, 10);
    auto captionRow = knobArea.removeFromTop (15);
    auto knobRow = knobArea;
    const auto column = juce::jmin (knobArea.getWidth() / 9, design.maxColumnWidth);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i].setBounds (knobRow.removeFromLeft (column));
        captions[i].setBounds (captionRow.removeFromLeft (column));
    }

    captions[7].setBounds (captionRow.removeFromLeft (104));
    detectorSelector.setBounds (knobRow.removeFromLeft (104).reduced (0, 18));
}
} // namespace kavrodaw::stock::ui
