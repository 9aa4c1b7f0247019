#include "EditorTestSupport.h"

#include "stock_plugins/KavroPluginLookAndFeel.h"

namespace kavrodaw::test
{
namespace stockui = kavrodaw::stock::ui;
using KavroPluginLookAndFeelTest = EditorTest;

namespace
{
juce::Image paintInto (juce::Component& c, stockui::KavroPluginLookAndFeel& lf)
{
    c.setLookAndFeel (&lf);
    auto image = snapshot (c);
    c.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST_F (KavroPluginLookAndFeelTest, ColoursAndFontsAreTheStockOnes)
{
    stockui::KavroPluginLookAndFeel lf;
    const std::pair<int, juce::uint32> samples[] = {
        { juce::Slider::thumbColourId, 0xff5b7fff }, { juce::Slider::rotarySliderOutlineColourId, 0xff3a3a5c },
        { juce::ComboBox::arrowColourId, 0xffaeaec8 }, { juce::PopupMenu::highlightedBackgroundColourId, 0xff303058 },
        { juce::ToggleButton::tickDisabledColourId, 0xff8080a0 }, { juce::TextEditor::highlightColourId, 0x4c5b7fff },
        { juce::TooltipWindow::outlineColourId, 0xff3a3a5c },
    };

    for (const auto& [id, argb] : samples)
        EXPECT_EQ (lf.findColour (id), juce::Colour (argb)) << std::hex << id;

    juce::Label label ({}, "text");
    label.setFont (juce::Font ("Orbitron", 17.0f, juce::Font::bold));
    const auto font = lf.getLabelFont (label);
    EXPECT_EQ (font.getTypefaceName(), "Space Grotesk");
    EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
    EXPECT_FALSE (font.isBold());
}

TEST_F (KavroPluginLookAndFeelTest, ALinearSliderAtItsMinimumHasNoFillAndAtItsMaximumAFullOne)
{
    stockui::KavroPluginLookAndFeel lf;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setBounds (0, 0, 200, 30);

    slider.setValue (0.0);
    auto image = paintInto (slider, lf);
    const auto trackY = 15;
    const auto atMiddle = image.getPixelAt (100, trackY);
    EXPECT_LT (atMiddle.getBlue(), 80);

    slider.setValue (1.0);
    image = paintInto (slider, lf);
    const auto filled = image.getPixelAt (100, trackY);
    EXPECT_GT (filled.getBlue(), 180);
}

TEST_F (KavroPluginLookAndFeelTest, PrimaryButtonsDrawDarkTextOnTheAccentAndNarrowTogglesOnlyTheSwitch)
{
    stockui::KavroPluginLookAndFeel lf;
    juce::TextButton primary ("Load");
    primary.setName ("kavro_primary");
    primary.setBounds (0, 0, 80, 24);
    auto face = paintInto (primary, lf).getPixelAt (4, 12);
    EXPECT_GT (face.getBlue(), 180);
    EXPECT_GT (face.getBlue(), face.getRed() + 60);

    juce::TextButton plain ("Load");
    plain.setBounds (0, 0, 80, 24);
    face = paintInto (plain, lf).getPixelAt (4, 12);
    EXPECT_LT (face.getBlue(), 80);

    juce::ToggleButton narrow ("Bypass"), wide ("Bypass");
    narrow.setBounds (0, 0, 34, 24);
    wide.setBounds (0, 0, 120, 24);
    const auto narrowImage = paintInto (narrow, lf);
    const auto wideImage = paintInto (wide, lf);
    int textPixels = 0;

    for (int x = 34; x < 120; ++x)
        for (int y = 0; y < 24; ++y)
            textPixels += wideImage.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_GT (textPixels, 20);

    for (int y = 0; y < 24; ++y)
        EXPECT_EQ (narrowImage.getPixelAt (30, y).getAlpha(), 0) << y;
}

TEST_F (KavroPluginLookAndFeelTest, KnobsKeepTheirRadiusAndTheHeaderFadesAtItsEnds)
{
    stockui::KavroPluginLookAndFeel lf;
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setValue (1.0);
    knob.setBounds (0, 0, 200, 200);
    const auto image = paintInto (knob, lf);

    // r stays 32 on a large knob: the track ring sits 30 px from the centre, nothing beyond 36.
    EXPECT_GT (image.getPixelAt (100 - 30, 100).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100 - 40, 100).getAlpha(), 0);

    juce::Image header (juce::Image::ARGB, 400, 50, true);
    {
        juce::Graphics g (header);
        stockui::drawKavroPluginHeader (g, { 0, 0, 400, 44 }, juce::Colour (0xffff2d78));
    }
    const auto middle = header.getPixelAt (200, 43), end = header.getPixelAt (1, 43);
    EXPECT_GT (middle.getRed(), end.getRed() + 60);
    EXPECT_GT (header.getPixelAt (200, 45).getAlpha(), 0); // the glow reaches below the band

    juce::Label caption;
    stockui::styleKnobCaption (caption);
    EXPECT_EQ (caption.findColour (juce::Label::textColourId), juce::Colour (0xffaeaec8));
    EXPECT_EQ (caption.getJustificationType(), juce::Justification::centred);
}
// A menu window may be shown without compositing: every pixel of it, the corners outside
// the rounded body included, is painted opaque, at any menu size.
TEST_F (KavroPluginLookAndFeelTest, PopupMenuBackgroundLeavesNoCornerUnpainted)
{
    stockui::KavroPluginLookAndFeel lf;
    for (const auto& size : { juce::Point<int> (120, 40), juce::Point<int> (300, 500), juce::Point<int> (12, 12) })
    {
        juce::Image image (juce::Image::ARGB, size.x, size.y, true);
        {
            juce::Graphics g (image);
            lf.drawPopupMenuBackground (g, size.x, size.y);
        }
        for (const auto& corner : { juce::Point<int> (0, 0), juce::Point<int> (size.x - 1, 0), juce::Point<int> (0, size.y - 1),
                                    juce::Point<int> (size.x - 1, size.y - 1) })
        {
            const auto pixel = image.getPixelAt (corner.x, corner.y);
            EXPECT_EQ (pixel.getAlpha(), 255) << size.toString() << " corner " << corner.toString();
            EXPECT_LT (pixel.getBrightness(), 0.5f) << size.toString() << " corner " << corner.toString();
        }
    }
}

} // namespace kavrodaw::test
