#include "EditorTestSupport.h"
#include "StockTestSupport.h"

#include "stock_plugins/KavroReverbEditor.h"
#include "stock_plugins/KavroReverbPlugin.h"
#include "ui/library/SampleBrowser.h"

namespace kavrodaw::test
{
using namespace kavrodaw::stock;
namespace stockui = kavrodaw::stock::ui;
using KavroReverbEditorTest = EditorTest;

TEST_F (KavroReverbEditorTest, LayoutFollowsTheTwoRowRule)
{
    KavroReverbPlugin reverb;
    stockui::KavroReverbEditor editor (reverb);
    EXPECT_EQ (editor.getPresetSelector().getBounds(), juce::Rectangle<int> (384, 10, 152, 24));
    EXPECT_EQ (editor.getBrowseButton().getBounds(), juce::Rectangle<int> (544, 10, 64, 24));
    EXPECT_EQ (editor.getDefaultsButton().getBounds(), juce::Rectangle<int> (616, 10, 64, 24));
    EXPECT_EQ (editor.getBypassSwitch().getBounds(), juce::Rectangle<int> (836, 10, 76, 24));
    EXPECT_EQ (editor.getRoomFieldBounds(), juce::Rectangle<int> (12, 54, 176, 396));
    EXPECT_EQ (editor.getCaption (0).getBounds(), juce::Rectangle<int> (210, 52, 100, 14));
    EXPECT_EQ (editor.getModeSelector().getBounds(), juce::Rectangle<int> (210, 80, 100, 154));

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (editor.getKnob (i).getBounds(), juce::Rectangle<int> (310 + 120 * i, 66, 120, 182)) << i;

    for (int i = 5; i < 9; ++i)
        EXPECT_EQ (editor.getKnob (i).getBounds(), juce::Rectangle<int> (210 + 140 * (i - 5), 262, 140, 190)) << i;

    editor.setSize (560, 460);
    EXPECT_EQ (editor.getKnob (2).getWidth(), 68);
    EXPECT_EQ (editor.getKnob (3).getWidth(), 36);
    EXPECT_EQ (editor.getKnob (4).getWidth(), 0);
    EXPECT_EQ (editor.getKnob (8).getWidth(), 68);

    editor.setSize (920, 300);
    EXPECT_EQ (editor.getKnob (0).getBottom() - editor.getCaption (1).getY(), 140);
}

TEST_F (KavroReverbEditorTest, BrowseShowsTheProgramsAndADoubleClickLoadsOne)
{
    KavroReverbPlugin reverb;
    reverb.setCurrentProgram (5);
    stockui::KavroReverbEditor editor (reverb);
    EXPECT_EQ (editor.getPresetSelector().getText(), "Dark hall");
    EXPECT_EQ (editor.getModeSelector().getText(), "hall");

    auto* chooser = dynamic_cast<kavrodaw::ui::SampleBrowser*> (editor.getProgramBrowser());
    ASSERT_NE (chooser, nullptr);
    auto& browser = *chooser;
    EXPECT_FALSE (browser.isVisible());
    click (editor.getBrowseButton());
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getBounds(), juce::Rectangle<int> (0, 0, 920, 460));
    ASSERT_EQ ((size_t) browser.getNumRows(), 9u);
    EXPECT_TRUE (pumpUntil ([&] { return browser.fadeProgress >= 1.0f; }));

    juce::StringArray folders, types;

    for (int i = 1; i <= browser.categoryCombo.getNumItems(); ++i)
        folders.add (browser.categoryCombo.getItemText (i - 1));

    for (int i = 1; i <= browser.typeCombo.getNumItems(); ++i)
        types.add (browser.typeCombo.getItemText (i - 1));

    EXPECT_EQ (folders, juce::StringArray ({ "All", "Hall", "Plate", "Room" }));
    EXPECT_EQ (types, juce::StringArray ({ "All", "General", "Long", "Short" }));

    browser.searchField.setText ("dense", true);
    pumpUntil ([&] { return (size_t) browser.getNumRows() == 1; });
    ASSERT_EQ ((size_t) browser.getNumRows(), 1u);
    EXPECT_EQ (browser.entryForRow (0)->name, "Tight plate");
    browser.searchField.setText ({}, true);
    pumpUntil ([&] { return (size_t) browser.getNumRows() == 9; });

    EXPECT_TRUE (writeSnapshot (editor, "reverb-browser").existsAsFile());

    // A single click on a program row loads nothing (at x 20 it stars the row); a double click loads it and hides the browser.
    auto& list = browser.list;
    list.updateContent();
    auto* content = list.getViewport()->getViewedComponent();
    ASSERT_NE (content, nullptr);
    auto* row = content->getComponentAt (20, 2 * list.getRowHeight() + 5);
    ASSERT_NE (row, nullptr);
    const juce::Point<float> inRow (20.0f, 8.0f);
    row->mouseDown (mouseEvent (*row, inRow, inRow));
    row->mouseUp (mouseEvent (*row, inRow, inRow));
    EXPECT_EQ (reverb.getCurrentProgram(), 5);
    row->mouseDoubleClick (mouseEvent (*row, inRow, inRow, 2));
    EXPECT_EQ (reverb.getCurrentProgram(), 2);
    EXPECT_EQ (editor.getPresetSelector().getSelectedId(), 3);
    EXPECT_EQ (editor.getKnob (2).getTextFromValue (editor.getKnob (2).getValue()), "4.50 s");
    EXPECT_TRUE (pumpUntil ([&] { return ! browser.isVisible(); }));
}

TEST_F (KavroReverbEditorTest, ControlsAndTheRoomField)
{
    KavroReverbPlugin reverb;
    stockui::KavroReverbEditor editor (reverb);
    ParameterRecorder hears (reverb);

    auto [centre, stop] = editor.getRoomFieldAlphas();
    EXPECT_FLOAT_EQ (centre, 0.3075f);
    EXPECT_FLOAT_EQ (stop, 0.04f);
    setParameter (reverb, "size", 100.0f);
    setParameter (reverb, "mix_pct", 100.0f);
    std::tie (centre, stop) = editor.getRoomFieldAlphas();
    EXPECT_FLOAT_EQ (centre, 0.57f);
    EXPECT_FLOAT_EQ (stop, 0.08f);
    EXPECT_EQ (valueText (editor.getKnob (3)), "50.0 %"); // automation leaves the knob

    hears.changes.clear();
    pressKey (editor.getModeSelector(), juce::KeyPress::downKey);
    pressKey (editor.getModeSelector(), juce::KeyPress::downKey);
    EXPECT_EQ (editor.getModeSelector().getText(), "room");
    EXPECT_EQ (hears.valuesFor ("mode").back(), 1.0f);

    drag (editor.getKnob (2), { 60.0f, 120.0f }, { 60.0f, 60.0f });
    EXPECT_GT (valueOf (reverb, "decay_time_s"), 2.0f);
    EXPECT_EQ (hears.gestures, 0);

    // Room field pixels: brighter at the centre than near a corner.
    const auto image = snapshot (editor);
    const auto field = editor.getRoomFieldBounds().toFloat().reduced (4.0f);
    const auto centrePixel = image.getPixelAt ((int) field.getCentreX(), (int) field.getCentreY());
    const auto cornerPixel = image.getPixelAt ((int) field.getX() + 12, (int) field.getY() + 30);
    EXPECT_GT (centrePixel.getBlue(), cornerPixel.getBlue() + 40);

    setParameter (reverb, "mix_pct", 35.0f);
    setParameter (reverb, "size", 70.0f);
    EXPECT_TRUE (writeSnapshot (editor, "reverb").existsAsFile());
}
} // namespace kavrodaw::test
