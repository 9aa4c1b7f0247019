#include "EditorTestSupport.h"
#include "StockTestSupport.h"

#include "stock_plugins/KavroCompressorEditor.h"
#include "stock_plugins/KavroCompressorPlugin.h"
#include "stock_plugins/KavroGateEditor.h"
#include "stock_plugins/KavroGatePlugin.h"
#include "stock_plugins/StockEditorSupport.h"

namespace kavrodaw::test
{
using namespace kavrodaw::stock;
namespace stockui = kavrodaw::stock::ui;
using KavroDynamicsEditorTest = EditorTest;

namespace
{
juce::StringArray knobTexts (stockui::KavroDynamicsEditor& editor)
{
    juce::StringArray texts;

    for (int i = 0; i < 7; ++i)
        texts.add (valueText (editor.getKnob (i)));

    return texts;
}
} // namespace

TEST_F (KavroDynamicsEditorTest, ANewEditorShowsTheDefaultsAndSendsNothing)
{
    KavroGatePlugin gate;
    ParameterRecorder gateHears (gate);
    std::unique_ptr<juce::AudioProcessorEditor> gateEditor (gate.createEditor());
    auto& g = dynamic_cast<stockui::KavroGateEditor&> (*gateEditor);

    EXPECT_EQ (gateEditor->getWidth(), 820);
    EXPECT_EQ (gateEditor->getHeight(), 460);
    EXPECT_EQ (knobTexts (g), juce::StringArray ({ "-40.0 dB", "3.00 :1", "3.00 ms", "50.0 ms", "120.0 ms", "80.0 dB", "100.0 %" }));
    EXPECT_EQ (g.getDetectorSelector().getText(), "Peak");
    EXPECT_FALSE (g.getBypassSwitch().getToggleState());
    EXPECT_EQ (g.getPresetSelector().getText(), "Default");
    EXPECT_EQ (g.getPresetSelector().getNumItems(), 9);
    EXPECT_EQ (g.getTitleLabel().getText(), "Kavro Gate");

    KavroCompressorPlugin compressor;
    ParameterRecorder compressorHears (compressor);
    compressor.setCurrentProgram (4);
    compressorHears.changes.clear();
    std::unique_ptr<juce::AudioProcessorEditor> compressorEditor (compressor.createEditor());
    auto& c = dynamic_cast<stockui::KavroCompressorEditor&> (*compressorEditor);
    EXPECT_EQ (compressorEditor->getWidth(), 780);
    EXPECT_EQ (c.getPresetSelector().getText(), "Bus glue");

    // "Defaults" loads program 0 here too, as in the gate editor.
    click (c.getDefaultsButton());
    EXPECT_EQ (compressor.getCurrentProgram(), 0);
    EXPECT_EQ (c.getPresetSelector().getText(), "Default");
    EXPECT_EQ (knobTexts (c), juce::StringArray ({ "-18.0 dB", "4.00 :1", "10.00 ms", "120.0 ms", "6.0 dB", "0.0 dB", "100.0 %" }));

    pumpFor (100);
    EXPECT_TRUE (gateHears.changes.empty());
    EXPECT_EQ (gateHears.gestures, 0);
}

TEST_F (KavroDynamicsEditorTest, LayoutFollowsTheColumnRule)
{
    KavroGatePlugin gate;
    stockui::KavroGateEditor g (gate);
    EXPECT_EQ (g.getPresetSelector().getBounds(), juce::Rectangle<int> (384, 10, 192, 24));
    EXPECT_EQ (g.getDefaultsButton().getBounds(), juce::Rectangle<int> (584, 10, 74, 24));
    EXPECT_EQ (g.getBypassSwitch().getBounds(), juce::Rectangle<int> (732, 10, 80, 24));
    EXPECT_EQ (g.getKnob (0).getBounds(), juce::Rectangle<int> (12, 69, 82, 381));
    EXPECT_EQ (g.getCaption (7).getBounds(), juce::Rectangle<int> (586, 54, 104, 15));
    EXPECT_EQ (g.getDetectorSelector().getBounds(), juce::Rectangle<int> (586, 87, 104, 345));
    EXPECT_EQ (g.getMeterBounds(), juce::Rectangle<int> (780, 66, 28, 380));

    g.setSize (520, 460);
    EXPECT_EQ (g.getKnob (3).getWidth(), 48);
    EXPECT_EQ (g.getCaption (7).getWidth(), 102);

    g.setSize (820, 40);
    EXPECT_EQ (g.getMeterBounds().getHeight(), 0);

    KavroCompressorPlugin compressor;
    stockui::KavroCompressorEditor c (compressor);
    EXPECT_EQ (c.getKnob (1).getBounds(), juce::Rectangle<int> (89, 69, 77, 381));
    EXPECT_EQ (c.getDetectorSelector().getBounds(), juce::Rectangle<int> (551, 87, 104, 345));
    EXPECT_EQ (c.getMeterBounds(), juce::Rectangle<int> (740, 66, 28, 380));
    EXPECT_EQ (c.getCaption (0).findColour (juce::Label::textColourId), juce::Colour (0xffaeaec8));
    EXPECT_EQ (g.getCaption (0).findColour (juce::Label::textColourId), juce::Colour (0xff8080a0));
}

TEST_F (KavroDynamicsEditorTest, ControlsSendTheirValuesAtOnceWithoutGestures)
{
    KavroGatePlugin gate;
    stockui::KavroGateEditor editor (gate);
    ParameterRecorder hears (gate);

    // Dragging the threshold knob up raises it, step by step.
    auto& threshold = editor.getKnob (0);
    drag (threshold, { 41.0f, 200.0f }, { 41.0f, 120.0f });
    EXPECT_GT (valueOf (gate, "threshold_db"), -40.0f);
    EXPECT_GT (hears.valuesFor ("threshold_db").size(), 3u);

    // A typed value goes through the value box.
    typeValue (editor.getKnob (4), "333");
    EXPECT_NEAR (valueOf (gate, "release_ms"), 333.0f, 0.05f);
    EXPECT_EQ (valueText (editor.getKnob (4)), "333.0 ms");

    // The down arrow in the detector box picks "RMS": choice index 1 of two is 1.0.
    editor.getDetectorSelector().grabKeyboardFocus();
    pressKey (editor.getDetectorSelector(), juce::KeyPress::downKey);
    EXPECT_EQ (editor.getDetectorSelector().getText(), "RMS");
    EXPECT_EQ (hears.valuesFor ("detector_mode"), std::vector<float> ({ 1.0f }));

    click (editor.getBypassSwitch());
    click (editor.getBypassSwitch());
    EXPECT_EQ (hears.valuesFor ("bypass"), std::vector<float> ({ 1.0f, 0.0f }));
    EXPECT_EQ (hears.gestures, 0);
}

TEST_F (KavroDynamicsEditorTest, ProgramsResyncTheControlsButAutomationDoesNot)
{
    KavroGatePlugin gate;
    gate.setCurrentProgram (3);
    setParameter (gate, "bypass", 1.0f);
    stockui::KavroGateEditor editor (gate);
    EXPECT_EQ (editor.getPresetSelector().getText(), "Fast chop");
    EXPECT_TRUE (editor.getBypassSwitch().getToggleState());

    // Automation moves the parameter, not the knob.
    setParameter (gate, "hold_ms", 400.0f);
    EXPECT_EQ (valueText (editor.getKnob (3)), "0.0 ms");

    // The up arrow in the preset box goes to "Vocal room", which also switches bypass off.
    ParameterRecorder hears (gate);
    pressKey (editor.getPresetSelector(), juce::KeyPress::upKey);
    EXPECT_EQ (gate.getCurrentProgram(), 2);
    EXPECT_EQ (editor.getPresetSelector().getText(), "Vocal room");
    EXPECT_FALSE (editor.getBypassSwitch().getToggleState());
    EXPECT_EQ (editor.getDetectorSelector().getText(), "RMS");
    EXPECT_EQ (valueText (editor.getKnob (3)), "120.0 ms");
    EXPECT_EQ (hears.valuesFor ("hold_ms").size(), 1u); // the program's own write, nothing echoed back

    click (editor.getDefaultsButton());
    EXPECT_EQ (editor.getPresetSelector().getText(), "Default");
    EXPECT_EQ (valueText (editor.getKnob (0)), "-40.0 dB");
}

TEST_F (KavroDynamicsEditorTest, TheMeterFillsItsShareOfTheTrack)
{
    const juce::Colour track (0xff0e0e16);

    KavroGatePlugin gate;
    stockui::KavroGateEditor gateEditor (gate);
    const auto meter = gateEditor.getMeterBounds();
    const auto x = meter.getCentreX();
    const auto trackTop = meter.getY() + 1, trackHeight = meter.getHeight() - 2;
    const auto yAt = [&] (float fraction) { return trackTop + (int) ((1.0f - fraction) * (float) trackHeight); };

    gate.attenuationDb = 48.0f; // half of 96
    auto image = snapshot (gateEditor);
    EXPECT_FALSE (isNear (image.getPixelAt (x, yAt (0.40f)), track));
    EXPECT_TRUE (isNear (image.getPixelAt (x, yAt (0.60f)), track));

    gate.attenuationDb = 0.0f;
    image = snapshot (gateEditor);
    EXPECT_TRUE (isNear (image.getPixelAt (x, yAt (0.10f)), track));

    KavroCompressorPlugin compressor;
    stockui::KavroCompressorEditor compressorEditor (compressor);
    compressor.gainReductionDb = 6.0f; // a quarter of 24
    image = snapshot (compressorEditor);
    EXPECT_FALSE (isNear (image.getPixelAt (x - 40, yAt (0.15f)), track));
    EXPECT_TRUE (isNear (image.getPixelAt (x - 40, yAt (0.35f)), track));

    EXPECT_EQ (stockui::formatMeterValue (12.5f), "12.5 dB");
    EXPECT_EQ (stockui::formatMeterValue (130.0f), "130.0 dB");

    compressor.gainReductionDb = 7.4f;
    gate.attenuationDb = 38.0f;
    EXPECT_TRUE (writeSnapshot (compressorEditor, "compressor").existsAsFile());
    EXPECT_TRUE (writeSnapshot (gateEditor, "gate").existsAsFile());
}
} // namespace kavrodaw::test
