#include "stock_plugins/KavroEQEditor.h"

#include "stock_plugins/KavroEQPlugin.h"
#include "stock_plugins/StockEditorSupport.h"

namespace kavrodaw::stock::ui
{
using P = KavroPluginLookAndFeel::Palette;

namespace
{
juce::String bandParameter (int band, const char* suffix)
{
    return "band_" + juce::String (band + 1) + "_" + suffix;
}

void styleQKnob (juce::Slider& knob)
{
    styleKnob (knob, 56, 16, " Q");
    knob.setSliderSnapsToMousePosition (false);
    knob.setVelocityBasedMode (false);
    knob.setScrollWheelEnabled (false);
    knob.setMouseDragSensitivity (300);
}

void styleRowLabel (juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (KavroPluginLookAndFeel::getStockFont());
    label.setColour (juce::Label::textColourId, colour);
}

void fillSlopeBox (juce::ComboBox& box)
{
    box.addItem ("12 dB/oct", 1);
    box.addItem ("24 dB/oct", 2);
    styleSelector (box);
}
} // namespace

KavroEQEditor::KavroEQEditor (KavroEQPlugin& p) : juce::AudioProcessorEditor (p), plugin (p), responseDisplay (p)
{
    setSize (920, 628);
    setLookAndFeel (&lookAndFeel);

    title.setText ("Kavro Parametric EQ", juce::dontSendNotification);
    subtitle.setText ("Spectrum, input analyser", juce::dontSendNotification);
    styleTitle (title);
    styleSubtitle (subtitle);
    styleSwitch (bypassToggle);
    bypassToggle.setTitle ("Bypass");
    addAndMakeVisible (title);
    addAndMakeVisible (subtitle);

    fillProgramBox (programBox, plugin);
    programBox.setTitle ("Preset");
    addAndMakeVisible (programBox);
    styleDefaultsButton (defaultsButton);
    addAndMakeVisible (defaultsButton);
    addAndMakeVisible (bypassToggle);
    addAndMakeVisible (responseDisplay);

    styleRowLabel (hpfLabel, "HPF", P::secondaryText);
    styleRowLabel (lpfLabel, "LPF", P::secondaryText);
    styleRowLabel (trimLabel, "Trim", P::secondaryText);

    for (auto* label : { &hpfLabel, &lpfLabel, &trimLabel })
        addAndMakeVisible (label);

    styleLinearSlider (hpfSlider, {});
    styleLinearSlider (lpfSlider, {});
    styleLinearSlider (trimSlider, " dB");
    hpfSlider.setTitle ("High-pass frequency");
    lpfSlider.setTitle ("Low-pass frequency");
    trimSlider.setTitle ("Output trim");

    for (auto* slider : { &hpfSlider, &lpfSlider, &trimSlider })
        addAndMakeVisible (slider);

    fillSlopeBox (hpfSlopeBox);
    fillSlopeBox (lpfSlopeBox);
    hpfSlopeBox.setTitle ("High-pass slope");
    lpfSlopeBox.setTitle ("Low-pass slope");
    addAndMakeVisible (hpfSlopeBox);
    addAndMakeVisible (lpfSlopeBox);

    for (int b = 0; b < 5; ++b)
    {
        auto& row = bands[(size_t) b];
        const auto name = "Band " + juce::String (b + 1);
        styleRowLabel (row.label, name, P::accent);
        styleSwitch (row.enabled);
        row.enabled.setTitle (name + " on");
        row.type.addItem ("Peak", 1);
        row.type.addItem ("Low shelf", 2);
        row.type.addItem ("High shelf", 3);
        row.type.addItem ("Notch", 4);
        styleSelector (row.type);
        row.type.setTitle (name + " type");
        styleLinearSlider (row.frequency, " Hz");
        styleLinearSlider (row.gain, " dB");
        row.frequency.setTitle (name + " frequency");
        row.gain.setTitle (name + " gain");
        styleQKnob (row.q);
        row.q.setTitle (name + " Q");

        for (auto* c : std::initializer_list<juce::Component*> { &row.label, &row.enabled, &row.type, &row.frequency, &row.gain, &row.q })
            addAndMakeVisible (c);

        wireBand (b);
    }

    resized();
    wireGlobal();
    syncFromProcessor();
    plugin.setAnalyserActive (true);
    startTimerHz (30);
}

KavroEQEditor::~KavroEQEditor()
{
    stopTimer();
    plugin.setAnalyserActive (false);
    setLookAndFeel (nullptr);
}

juce::AudioParameterFloat* KavroEQEditor::findFloat (const juce::String& id) const { return findStockParameter<juce::AudioParameterFloat> (plugin, id); }
juce::AudioParameterChoice* KavroEQEditor::findChoice (const juce::String& id) const { return findStockParameter<juce::AudioParameterChoice> (plugin, id); }
juce::AudioParameterBool* KavroEQEditor::findBool (const juce::String& id) const { return findStockParameter<juce::AudioParameterBool> (plugin, id); }

void KavroEQEditor::wireBand (int b)
{
    auto& row = bands[(size_t) b];
    bindSwitch (row.enabled, findBool (bandParameter (b, "enabled")));
    bindChoiceBox (row.type, findChoice (bandParameter (b, "type")));
    bindSlider (row.frequency, findFloat (bandParameter (b, "freq_hz")));
    bindSlider (row.gain, findFloat (bandParameter (b, "gain_db")));
    bindSlider (row.q, findFloat (bandParameter (b, "q")));
}

void KavroEQEditor::wireGlobal()
{
    bindProgramControls (programBox, defaultsButton, plugin, [this] { syncFromProcessor(); });

    bindSlider (hpfSlider, findFloat ("hpf_hz"));
    bindSlider (lpfSlider, findFloat ("lpf_hz"));
    bindSlider (trimSlider, findFloat ("output_trim_db"));
    bindChoiceBox (hpfSlopeBox, findChoice ("hpf_slope"));
    bindChoiceBox (lpfSlopeBox, findChoice ("lpf_slope"));
    bindSwitch (bypassToggle, findBool ("bypass"));
}

void KavroEQEditor::syncFromProcessor()
{
    programBox.setSelectedId (plugin.getCurrentProgram() + 1, juce::dontSendNotification);
    syncSlider (hpfSlider, findFloat ("hpf_hz"));
    syncSlider (lpfSlider, findFloat ("lpf_hz"));
    syncSlider (trimSlider, findFloat ("output_trim_db"));
    syncChoiceBox (hpfSlopeBox, findChoice ("hpf_slope"));
    syncChoiceBox (lpfSlopeBox, findChoice ("lpf_slope"));
    syncSwitch (bypassToggle, findBool ("bypass"));

    for (int b = 0; b < 5; ++b)
    {
        auto& row = bands[(size_t) b];
        syncSwitch (row.enabled, findBool (bandParameter (b, "enabled")));
        syncChoiceBox (row.type, findChoice (bandParameter (b, "type")));
        syncSlider (row.frequency, findFloat (bandParameter (b, "freq_hz")));
        syncSlider (row.gain, findFloat (bandParameter (b, "gain_db")));
        syncSlider (row.q, findFloat (bandParameter (b, "q")));
    }
}

void KavroEQEditor::timerCallback()
{
    responseDisplay.repaint();
}

void KavroEQEditor::paint (juce::Graphics& g)
{
    g.fillAll (P::headerBottom);
    drawKavroPluginHeader (g, getLocalBounds().withHeight (juce::jmin (44, getHeight())), juce::Colour (0xff00e5ff));
}

void KavroEQEditor::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop (44);
    title.setBounds (header.removeFromLeft (300).reduced (12, 8));
    subtitle.setBounds (header.removeFromLeft (200).reduced (0, 10));
    programBox.setBounds (header.removeFromLeft (190).reduced (4, 10));
    defaultsButton.setBounds (header.removeFromLeft (82).reduced (4, 10));
    bypassToggle.setBounds (header.removeFromRight (100).reduced (8, 10));

    responseDisplay.setBounds (area.removeFromTop (228).reduced (10, 4));

    auto row = area.removeFromTop (52).reduced (12, 4);
    hpfLabel.setBounds (row.removeFromLeft (36));
    hpfSlider.setBounds (row.removeFromLeft (200));
    hpfSlopeBox.setBounds (row.removeFromLeft (100).reduced (0, 6));
    row.removeFromLeft (16);
    lpfLabel.setBounds (row.removeFromLeft (36));
    lpfSlider.setBounds (row.removeFromLeft (200));
    lpfSlopeBox.setBounds (row.removeFromLeft (100).reduced (0, 6));
    row.removeFromLeft (16);
    trimLabel.setBounds (row.removeFromLeft (40));
    trimSlider.setBounds (row.removeFromLeft (160));

    for (auto& band : bands)
    {
        auto r = area.removeFromTop (56).reduced (10, 2);
        const auto top = r.getY();
        const auto rowHeight = r.getHeight();
        band.label.setBounds (r.removeFromLeft (72));
        band.enabled.setBounds (r.removeFromLeft (52));
        band.type.setBounds (r.removeFromLeft (108).reduced (0, 8));
        band.frequency.setBounds (r.removeFromLeft (220));
        band.gain.setBounds (r.removeFromLeft (200));
        const auto qArea = r.removeFromRight (92);
        band.q.setBounds (qArea.getX(), top - 4, qArea.getWidth(), juce::jmin (rowHeight, 80) + 8);
    }
}
} // namespace kavrodaw::stock::ui
