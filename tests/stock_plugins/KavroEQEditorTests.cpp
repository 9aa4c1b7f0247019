#include "EditorTestSupport.h"
#include "StockTestSupport.h"

#include "stock_plugins/KavroEQEditor.h"
#include "stock_plugins/KavroEQPlugin.h"

namespace kavrodaw::test
{
using namespace kavrodaw::stock;
namespace stockui = kavrodaw::stock::ui;
using KavroEQEditorTest = EditorTest;

TEST_F (KavroEQEditorTest, LayoutAndTheFrequencyTableFollowTheSize)
{
    KavroEQPlugin eq;
    stockui::KavroEQEditor editor (eq);
    EXPECT_EQ (editor.getWidth(), 920);
    EXPECT_EQ (editor.getHeight(), 628);
    EXPECT_EQ (editor.getResponseDisplay().getBounds(), juce::Rectangle<int> (10, 48, 900, 220));
    EXPECT_EQ (editor.getResponseDisplay().getTableSize(), 1800);
    EXPECT_EQ (editor.getProgramBox().getBounds(), juce::Rectangle<int> (504, 10, 182, 24));
    EXPECT_EQ (editor.getBypassToggle().getBounds(), juce::Rectangle<int> (828, 10, 84, 24));
    EXPECT_EQ (editor.getHighPassSlopeBox().getBounds().getY(), 282);
    EXPECT_EQ (editor.getTrimSlider().getWidth(), 152);

    for (int band = 0; band < 5; ++band)
    {
        const auto top = 324 + 56 * band;
        auto& row = editor.getBand (band);
        EXPECT_EQ (row.label.getBounds().getPosition(), juce::Point<int> (10, top + 2));
        EXPECT_EQ (row.enabled.getX(), 82);
        EXPECT_EQ (row.type.getBounds(), juce::Rectangle<int> (134, top + 10, 108, 36));
        EXPECT_EQ (row.frequency.getX(), 242);
        EXPECT_EQ (row.gain.getX(), 462);
        EXPECT_EQ (row.q.getBounds(), juce::Rectangle<int> (818, top - 2, 92, 60));
    }

    auto& display = editor.getResponseDisplay();
    const std::pair<int, int> widths[] = { { 320, 640 }, { 900, 1800 }, { 1200, 2048 } };

    for (const auto& [width, entries] : widths)
    {
        display.setSize (width, 220);
        EXPECT_EQ (display.getTableSize(), entries) << width;
    }

    EXPECT_FLOAT_EQ (display.getFrequencies().front(), 20.0f);
    EXPECT_NEAR (display.getFrequencies().back(), 20000.0f, 0.5f);
}

TEST_F (KavroEQEditorTest, ControlsDriveTheirBandsAndTheCurveShowsIt)
{
    KavroEQPlugin eq;
    stockui::KavroEQEditor editor (eq);
    ParameterRecorder hears (eq);

    // The down arrow in band 2's type box picks "Low shelf": choice index 1 of four.
    pressKey (editor.getBand (1).type, juce::KeyPress::downKey);
    EXPECT_EQ (editor.getBand (1).type.getText(), "Low shelf");
    ASSERT_EQ (hears.valuesFor ("band_2_type").size(), 1u);
    EXPECT_FLOAT_EQ (hears.valuesFor ("band_2_type")[0], eq.findParameter ("band_2_type")->convertTo0to1 (1.0f));

    // Dragging band 3's gain slider to the right boosts it.
    auto& gain = editor.getBand (2).gain;
    drag (gain, { 60.0f, 28.0f }, { 140.0f, 28.0f });
    const auto boost = valueOf (eq, "band_3_gain_db");
    EXPECT_GT (boost, 3.0f);
    typeValue (editor.getBand (2).frequency, "1000");
    EXPECT_NEAR (valueOf (eq, "band_3_freq_hz"), 1000.0f, 0.5f);
    typeValue (editor.getBand (2).q, "2.5");
    EXPECT_EQ (valueText (editor.getBand (2).q), "2.50 Q");

    click (editor.getBand (4).enabled);
    EXPECT_EQ (hears.valuesFor ("band_5_enabled"), std::vector<float> ({ 0.0f }));
    EXPECT_EQ (hears.gestures, 0);

    // The curve: a green boost fill just above the 0 dB line at 1 kHz, none at 20 kHz.
    auto& display = editor.getResponseDisplay();
    const auto image = snapshot (display);
    const auto plot = display.getLocalBounds().toFloat().reduced (8.0f, 6.0f);
    const auto xOf = [&] (float hz) { return (int) (plot.getX() + plot.getWidth() * std::log10 (hz / 20.0f) / 3.0f); };
    const auto mid = (int) plot.getCentreY();
    const auto above = image.getPixelAt (xOf (1000.0f), mid - 4);
    EXPECT_GT (above.getGreen(), above.getRed() + 20);
    const auto flat = image.getPixelAt (xOf (150.0f), mid - 4);
    EXPECT_LT (flat.getGreen(), above.getGreen());

    // Automation moves the curve on the next paint, not the slider.
    setParameter (eq, "band_3_gain_db", -12.0f);
    EXPECT_NEAR (editor.getBand (2).gain.getValue(), boost, 0.05);
    const auto cut = snapshot (display).getPixelAt (xOf (1000.0f), mid + 6);
    EXPECT_GT (cut.getRed(), cut.getGreen() + 20);
}

TEST_F (KavroEQEditorTest, ProgramsAndDefaultsResyncEveryControl)
{
    KavroEQPlugin eq;
    eq.setCurrentProgram (8);
    stockui::KavroEQEditor editor (eq);
    EXPECT_EQ (editor.getProgramBox().getText(), "Radio band");
    EXPECT_EQ (editor.getHighPassSlopeBox().getText(), "24 dB/oct");
    EXPECT_EQ (valueText (editor.getHighPassSlider()), "400");

    pressKey (editor.getProgramBox(), juce::KeyPress::upKey);
    EXPECT_EQ (eq.getCurrentProgram(), 7);
    EXPECT_EQ (editor.getProgramBox().getText(), "Master gentle");
    EXPECT_EQ (editor.getBand (0).type.getText(), "Low shelf");

    click (editor.getDefaultsButton());
    EXPECT_EQ (editor.getProgramBox().getText(), "Default");
    EXPECT_EQ (valueText (editor.getBand (2).frequency), "1500 Hz");
    EXPECT_EQ (valueText (editor.getTrimSlider()), "0.0 dB");
}

TEST_F (KavroEQEditorTest, TheAnalyserRunsWhileTheEditorIsOpen)
{
    KavroEQPlugin eq;
    eq.setCurrentProgram (1);
    eq.prepareToPlay (48000.0, 512);
    const float at1k = 1000.0f;
    float db = 0.0f;

    {
        stockui::KavroEQEditor editor (eq);
        auto noise = sine (1000.0, 0.3f, 48000, 48000.0);
        juce::Random random (3);

        for (int i = 0; i < noise.size(); ++i)
        {
            const auto n = 0.05f * (random.nextFloat() * 2.0f - 1.0f);
            noise.left[(size_t) i] += n;
            noise.right[(size_t) i] += n;
        }

        render (eq, noise, 512);
        eq.getInputSpectrumDb (&at1k, &db, 1);
        EXPECT_GT (db, -20.0f);
        EXPECT_TRUE (writeSnapshot (editor, "eq").existsAsFile());
    }

    // Closed: the analyser stops and its points stay where they were.
    render (eq, Signal (48000), 512);
    float after = 0.0f;
    eq.getInputSpectrumDb (&at1k, &after, 1);
    EXPECT_EQ (after, db);
}
} // namespace kavrodaw::test
