#include "EditorTestSupport.h"
#include "StockTestSupport.h"

#include "stock_plugins/KavroDelayEditor.h"
#include "stock_plugins/KavroDelayPlugin.h"

namespace kavrodaw::test
{
using namespace kavrodaw::stock;
namespace stockui = kavrodaw::stock::ui;
using KavroDelayEditorTest = EditorTest;

TEST_F (KavroDelayEditorTest, LayoutFollowsTheColumnRule)
{
    KavroDelayPlugin delay;
    stockui::KavroDelayEditor editor (delay);
    EXPECT_EQ (editor.getWidth(), 880);
    EXPECT_EQ (editor.getPresetSelector().getBounds(), juce::Rectangle<int> (404, 10, 182, 24));
    EXPECT_EQ (editor.getSyncSwitch().getBounds(), juce::Rectangle<int> (728, 10, 56, 24));
    EXPECT_EQ (editor.getBypassSwitch().getBounds(), juce::Rectangle<int> (800, 10, 72, 24));
    EXPECT_EQ (editor.getTapDisplayBounds(), juce::Rectangle<int> (12, 50, 856, 80));
    EXPECT_EQ (editor.getDivisionSelector().getBounds(), juce::Rectangle<int> (84, 170, 100, 260));
    EXPECT_EQ (editor.getCaption (1).getBounds(), juce::Rectangle<int> (84, 142, 100, 14));

    const int knobX[] = { 10, 184, 258, 332, 406, 480, 554 };

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (editor.getKnob (i).getBounds(), juce::Rectangle<int> (knobX[i], 156, 74, 288)) << i;

    editor.setSize (600, 450);
    EXPECT_EQ (editor.getKnob (0).getWidth(), 58);
    EXPECT_EQ (editor.getDivisionSelector().getWidth(), 72);

    editor.setSize (880, 44);
    EXPECT_EQ (editor.getTapDisplayBounds().getHeight(), 0);
}

TEST_F (KavroDelayEditorTest, TheDivisionBoxComesFromTheParameterAndSendsItsIndex)
{
    KavroDelayPlugin delay;
    delay.setCurrentProgram (4);
    stockui::KavroDelayEditor editor (delay);
    ParameterRecorder hears (delay);
    EXPECT_EQ (editor.getPresetSelector().getText(), "Bright sync");
    EXPECT_TRUE (editor.getSyncSwitch().getToggleState());
    EXPECT_EQ (editor.getDivisionSelector().getNumItems(), 13);
    EXPECT_EQ (editor.getDivisionSelector().getText(), "1_4");
    EXPECT_EQ (valueText (editor.getKnob (3)), "20000 Hz");

    // Four steps down from "1_4" is "1_8d", choice 7 of 13.
    for (int i = 0; i < 4; ++i)
        pressKey (editor.getDivisionSelector(), juce::KeyPress::downKey);

    EXPECT_EQ (editor.getDivisionSelector().getText(), "1_8d");
    ASSERT_FALSE (hears.valuesFor ("sync_division").empty());
    EXPECT_FLOAT_EQ (hears.valuesFor ("sync_division").back(), delay.findParameter ("sync_division")->convertTo0to1 (7.0f));

    click (editor.getSyncSwitch());
    EXPECT_EQ (hears.valuesFor ("sync_enabled"), std::vector<float> ({ 0.0f }));
    typeValue (editor.getKnob (0), "480");
    EXPECT_EQ (valueText (editor.getKnob (0)), "480.0 ms");
    EXPECT_EQ (hears.gestures, 0);

    // "Dub feedback" leaves bypass as it is; the refilled box re-sends the index it shows, once.
    setParameter (delay, "bypass", 1.0f);
    hears.changes.clear();
    editor.getPresetSelector().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (delay.getCurrentProgram(), 3);
    pumpFor (100);
    EXPECT_TRUE (editor.getBypassSwitch().getToggleState());
    EXPECT_EQ (editor.getDivisionSelector().getText(), "1_4d");
    EXPECT_EQ (hears.valuesFor ("sync_division").size(), 2u);
}

TEST_F (KavroDelayEditorTest, TheTapDisplayFollowsMixAndFeedback)
{
    KavroDelayPlugin delay;
    stockui::KavroDelayEditor editor (delay);
    EXPECT_FLOAT_EQ (editor.getTapLevel (0), 0.25f);
    EXPECT_FLOAT_EQ (editor.getTapLevel (1), 0.075f);

    setParameter (delay, "feedback_pct", 80.0f);
    setParameter (delay, "mix_pct", 90.0f);
    EXPECT_FLOAT_EQ (editor.getTapLevel (2), 0.9f * 0.64f);
    EXPECT_EQ (valueText (editor.getKnob (1)), "30.0 %"); // the knob stays

    const auto image = snapshot (editor);
    const auto inner = editor.getTapDisplayBounds().toFloat().reduced (6.0f);
    const auto x = (int) (inner.getX() + inner.getWidth() * 0.08f);
    const auto y0 = (int) (inner.getY() + 14.0f + 0.5f * (inner.getHeight() - 14.0f));
    const auto bar = image.getPixelAt (x, y0 - 20);
    EXPECT_GT (bar.getBlue(), bar.getRed() + 60);

    setParameter (delay, "feedback_pct", 55.0f);
    setParameter (delay, "mix_pct", 60.0f);
    EXPECT_TRUE (writeSnapshot (editor, "delay").existsAsFile());
}
} // namespace kavrodaw::test
