#include "UiTestHelpers.h"
#include "support/Contrast.h"

#include "ui/DialogFit.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
const auto lookAndFeelCanvas = juce::Colour (0xff000000);

/** Runs a check once per theme and UI scale, with a fresh look-and-feel for that theme. */
template <typename Check>
void forEachThemeScaleAndLookAndFeel (Check&& check)
{
    test::forEachThemeAndScale ([&check] (const Theme& theme)
    {
        KavroLookAndFeel lnf;
        check (theme, lnf);
    });
}

} // namespace

TEST (KavroLookAndFeel, RefreshColoursCopiesTheThemeIntoTheColourIds)
{
    test::ScopedTheme theme ("midnight", 1.0f);
    KavroLookAndFeel lnf;
    const auto& t = theme.get();

    EXPECT_EQ (lnf.findColour (juce::Slider::thumbColourId), t.accent);
    EXPECT_EQ (lnf.findColour (juce::TextButton::buttonColourId), t.buttonBase.withAlpha (0.06f));
    EXPECT_EQ (lnf.findColour (juce::TextEditor::focusedOutlineColourId), t.accent.withAlpha (0.55f));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (lnf.findColour (juce::ResizableWindow::backgroundColourId), t.windowBackground);

    // A theme change reaches the colour ids only through refreshColours, but the fonts at once.
    setTheme (Theme::createLightTheme (2.0f));
    EXPECT_EQ (lnf.findColour (juce::Slider::thumbColourId), juce::Colour (0xff00d4aa));
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), 24.0f);

    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab ("A", juce::Colours::grey, -1);
    EXPECT_EQ (lnf.getTabButtonBestWidth (*bar.getTabButton (0), 30), 84);
    EXPECT_EQ (lnf.getTabButtonBestWidth (*bar.getTabButton (0), 90), 90);

    lnf.refreshColours();
    EXPECT_EQ (lnf.findColour (juce::Slider::thumbColourId), juce::Colour (0xff2850e0));
}

TEST (KavroLookAndFeel, ToggleButtonBoxFollowsTheScaleAndFillsWithTheAccent)
{
    forEachThemeScaleAndLookAndFeel ([] (const Theme& t, KavroLookAndFeel& lnf)
    {
        juce::ToggleButton button ("Loop");
        button.setLookAndFeel (&lnf);
        button.setBounds (0, 0, 200, 40);

        button.setToggleState (true, juce::dontSendNotification);
        const auto on = test::paintComponent (button, lookAndFeelCanvas);
        EXPECT_TRUE (test::pixelIs (on, 11 * (int) t.uiScale, 20, t.accent));

        // At scale 1 the box is 16 px wide, at 2 it is 32: only the larger one covers (12, 10).
        EXPECT_EQ (test::pixelIs (on, 12, 10, t.accent), t.uiScale > 1.5f);

        button.setToggleState (false, juce::dontSendNotification);
        const auto off = test::paintComponent (button, lookAndFeelCanvas);
        EXPECT_TRUE (test::pixelIs (off, 11 * (int) t.uiScale, 20, t.insetBackground));
        button.setLookAndFeel (nullptr);
    });
}

TEST (KavroLookAndFeel, ChipsAndSelfPaintedButtonsDrawTheirOwnBackgrounds)
{
    forEachThemeScaleAndLookAndFeel ([] (const Theme& t, KavroLookAndFeel& lnf)
    {
        juce::TextButton chip ("pad");
        chip.setLookAndFeel (&lnf);
        chip.setComponentID ("chip"); // the id alone makes it a chip
        chip.setBounds (0, 0, 120, 22);

        chip.setToggleState (true, juce::dontSendNotification);
        EXPECT_TRUE (test::pixelIs (test::paintComponent (chip, lookAndFeelCanvas), 4, 11, t.accent));

        chip.setToggleState (false, juce::dontSendNotification);
        // An unchosen chip wears a control's colour of the theme, which its text reads on.
        EXPECT_TRUE (test::pixelIs (test::paintComponent (chip, lookAndFeelCanvas), 4, 11, t.controlBackground));

        juce::TextButton solo;
        solo.setLookAndFeel (&lnf);
        solo.setName ("sc_lane_solo");
        solo.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
        solo.setBounds (0, 0, 40, 20);
        EXPECT_TRUE (test::pixelIs (test::paintComponent (solo, lookAndFeelCanvas), 3, 10, lookAndFeelCanvas, 0));

        chip.setLookAndFeel (nullptr);
        solo.setLookAndFeel (nullptr);
    });
}

TEST (KavroLookAndFeel, PrimaryButtonsFillFromTheAccentAndDoNotMoveWhenPressed)
{
    test::ScopedTheme theme ("dark", 1.0f);
    KavroLookAndFeel lnf;
    const auto& t = theme.get();

    juce::TextButton normal, primary;
    primary.setName ("primary");
    normal.setColour (juce::TextButton::buttonColourId, juce::Colours::white);

    // Pressing a normal button moves its body 0.5 px down: the top edge row changes.
    const auto topRow = [&] (juce::TextButton& b, bool down)
    {
        auto image = test::drawInto (80, 24, [&] (juce::Graphics& g)
        {
            b.setBounds (0, 0, 80, 24);
            lnf.drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), false, down);
        });
        return image.getPixelAt (40, 0);
    };

    EXPECT_NE (topRow (normal, false), topRow (normal, true));
    EXPECT_EQ (topRow (primary, false).getAlpha(), topRow (primary, true).getAlpha());

    // The primary body is the accent, darkened, whatever colour the button was given.
    primary.setColour (juce::TextButton::buttonColourId, juce::Colours::yellow);
    const auto body = test::drawInto (80, 24, [&] (juce::Graphics& g)
    {
        primary.setBounds (0, 0, 80, 24);
        lnf.drawButtonBackground (g, primary, juce::Colours::yellow, false, false);
    }).getPixelAt (40, 16);
    EXPECT_GT (body.getBlue(), body.getRed());
    EXPECT_LT (std::abs ((int) body.getBlue() - (int) t.accent.darker (0.08f).getBlue()), 24);
}

TEST (KavroLookAndFeel, ProgressBarsShowTheTrackAndAClampedFill)
{
    forEachThemeScaleAndLookAndFeel ([] (const Theme& t, KavroLookAndFeel& lnf)
    {
        double progress = 0.0;
        juce::ProgressBar bar (progress);

        struct Case { double value; bool filledAtRight; bool filledAtLeft; };
        for (const auto& c : { Case { 0.5, false, true }, Case { -1.0, false, false }, Case { 0.004, false, false },
                               Case { 1.7, true, true } })
        {
            SCOPED_TRACE (c.value);
            const auto image = test::drawInto (200, 20, [&] (juce::Graphics& g) { lnf.drawProgressBar (g, bar, 200, 20, c.value, {}); });
            EXPECT_EQ (! test::pixelIs (image, 190, 10, t.insetBackground), c.filledAtRight);
            EXPECT_EQ (! test::pixelIs (image, 10, 10, t.insetBackground), c.filledAtLeft);
        }
    });
}

TEST (KavroLookAndFeel, TabButtonsMarkTheFrontTabAndShowIconsForNamedTabs)
{
    forEachThemeScaleAndLookAndFeel ([] (const Theme& t, KavroLookAndFeel& lnf)
    {
        juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
        bar.setLookAndFeel (&lnf);
        bar.addTab ("Tracks", juce::Colours::grey, -1);
        bar.addTab ("tracks", juce::Colours::grey, -1);
        bar.setBounds (0, 0, 200, 30);
        bar.setCurrentTabIndex (0);

        auto* front = bar.getTabButton (0);
        auto* other = bar.getTabButton (1);
        front->setSize (80, 30);
        other->setSize (80, 30);

        const auto paintTab = [&] (juce::TabBarButton& b)
        {
            return test::drawInto (80, 30, [&] (juce::Graphics& g) { lnf.drawTabButton (b, g, false, false); });
        };

        const auto frontImage = paintTab (*front);
        const auto area = front->getActiveArea();
        EXPECT_TRUE (test::pixelIs (frontImage, area.getX() + 3, area.getBottom() - 1, t.accent));
        EXPECT_TRUE (test::pixelIs (frontImage, area.getX() + 3, area.getY() + 3, t.controlBackground));

        // The track-list icon's middle bar, in the accent colour; the text is not drawn.
        const auto iconX = (float) area.getX() + ((float) area.getWidth() - 14.0f) / 2.0f;
        const auto iconY = (float) area.getY() + ((float) area.getHeight() - 14.0f) / 2.0f;
        EXPECT_TRUE (test::pixelIs (frontImage, (int) (iconX + 7.0f), (int) (iconY + 0.5f * 14.0f), t.accent, 40));

        // A name that differs in case shows its text, not the icon.
        const auto otherImage = paintTab (*other);
        EXPECT_TRUE (test::pixelIs (otherImage, area.getX() + 3, area.getY() + 3, t.insetBackground));
        bar.setLookAndFeel (nullptr);
    });
}

TEST (KavroLookAndFeel, KnobValueArcsGrowFromTheCentreInTwoColours)
{
    forEachThemeScaleAndLookAndFeel ([] (const Theme& t, KavroLookAndFeel& lnf)
    {
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        const auto start = -2.4f, end = 2.4f;
        const auto size = 60;
        const auto r = (float) size / 2.0f - 4.0f;
        const auto ar = r + 3.5f;
        const auto c = (float) size / 2.0f;

        const auto pixelOnArc = [&] (const juce::Image& image, float angle)
        {
            return image.getPixelAt ((int) std::floor (c + ar * std::sin (angle)), (int) std::floor (c - ar * std::cos (angle)));
        };

        struct Case { float position; float probeAngle; juce::Colour expected; };
        const Case cases[] = {
            { 0.1f, -1.2f, juce::Colour (0xff38bdf8) },
            { 0.9f, 1.2f, t.accent },
        };

        for (const auto& k : cases)
        {
            const auto image = test::drawInto (size, size, [&] (juce::Graphics& g)
            {
                lnf.drawRotarySlider (g, 0, 0, size, size, k.position, start, end, knob);
            });
            const auto pixel = pixelOnArc (image, k.probeAngle);
            EXPECT_LT (std::abs ((int) pixel.getRed() - (int) k.expected.getRed()), 40);
            EXPECT_LT (std::abs ((int) pixel.getGreen() - (int) k.expected.getGreen()), 40);
            EXPECT_LT (std::abs ((int) pixel.getBlue() - (int) k.expected.getBlue()), 40);
        }

        // At the centre there is no value arc: the probe shows only the dim range arc.
        const auto centred = test::drawInto (size, size, [&] (juce::Graphics& g)
        {
            lnf.drawRotarySlider (g, 0, 0, size, size, 0.5f, start, end, knob);
        });
        EXPECT_LT (pixelOnArc (centred, 1.2f).getBrightness(), 0.5f);
    });
}

// A menu is as wide as its items ask: an item drawn at its ideal width, the submenu's arrow
// beside it, shows its whole text, exactly as it would with room to spare.
TEST (KavroLookAndFeel, AMenuItemAtItsIdealWidthShowsItsWholeText)
{
    forEachThemeScaleAndLookAndFeel ([] (const Theme&, KavroLookAndFeel& lnf)
    {
        for (const juce::String text : { "Insert Time Here", "Delete Time Here", "16 Beats (4 Bars)", "Convert to MIDI (Drums)" })
        {
            SCOPED_TRACE (text);
            int width = 0, height = 0;
            lnf.getIdealPopupMenuItemSize (text, false, 22, width, height);
            const auto draw = [&] (int w)
            {
                return test::drawInto (w, height, [&] (juce::Graphics& g)
                {
                    lnf.drawPopupMenuItem (g, { 0, 0, w, height }, false, true, false, false, true, text, {}, nullptr, nullptr);
                });
            };
            const auto fitted = draw (width);
            const auto roomy = draw (width + 200);
            int differing = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width - 20; ++x) // left of the arrow, which moves with the width
                    differing += fitted.getPixelAt (x, y) != roomy.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "the text is cut short at " << width << " px";
        }
    });
}

TEST (KavroLookAndFeel, FieldsMenusAndBarsUseTheThemeNotTheirOwnColours)
{
    forEachThemeScaleAndLookAndFeel ([] (const Theme& t, KavroLookAndFeel& lnf)
    {
        juce::TextEditor editor;
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::red);
        const auto field = test::drawInto (100, 24, [&] (juce::Graphics& g) { lnf.fillTextEditorBackground (g, 100, 24, editor); });
        EXPECT_TRUE (test::pixelIs (field, 50, 12, test::over (lookAndFeelCanvas, t.insetBackground.withAlpha (0.85f))));

        const auto tooltip = test::drawInto (200, 24, [&] (juce::Graphics& g) { lnf.drawTooltip (g, "Tip", 200, 24); });
        EXPECT_TRUE (test::pixelIs (tooltip, 190, 12, t.tooltipBackground));

        juce::MenuBarComponent menuBar;
        const auto barImage = test::drawInto (300, 24, [&] (juce::Graphics& g) { lnf.drawMenuBarBackground (g, 300, 24, false, menuBar); });
        EXPECT_TRUE (test::pixelIs (barImage, 150, 10, t.windowBackground));

        const juce::Rectangle<int> item (0, 0, 200, 10);
        const auto ticked = test::drawInto (200, 10, [&] (juce::Graphics& g)
        {
            lnf.drawPopupMenuItem (g, item, false, false, false, true, false, {}, {}, nullptr, nullptr);
        });
        EXPECT_TRUE (test::pixelIs (ticked, 10, 5, t.accent, 8));

        // The tick has a column of its own: the first letter of an item starts right of it.
        const juce::Rectangle<int> tall (0, 0, 200, 22);
        const auto blank = test::drawInto (200, 22, [&] (juce::Graphics& g)
        {
            lnf.drawPopupMenuItem (g, tall, false, true, false, false, false, {}, {}, nullptr, nullptr);
        });
        const auto worded = test::drawInto (200, 22, [&] (juce::Graphics& g)
        {
            lnf.drawPopupMenuItem (g, tall, false, true, false, false, false, "I Chat", {}, nullptr, nullptr);
        });
        int firstLetterX = -1;
        for (int x = 0; x < 200 && firstLetterX < 0; ++x)
            for (int y = 0; y < 22; ++y)
                if (worded.getPixelAt (x, y) != blank.getPixelAt (x, y))
                {
                    firstLetterX = x;
                    break;
                }
        EXPECT_GT (firstLetterX, 6 + 8) << "the tick is drawn from x = 6 to 14";

        const auto separator = test::drawInto (200, 10, [&] (juce::Graphics& g)
        {
            lnf.drawPopupMenuItem (g, item, true, true, false, false, false, {}, {}, nullptr, nullptr);
        });
        const auto line = test::over (lookAndFeelCanvas, t.border.withAlpha (0.45f));
        EXPECT_TRUE (test::pixelIs (separator, 100, 4, line));
        EXPECT_TRUE (test::pixelIs (separator, 100, 5, lookAndFeelCanvas, 0));

        juce::ComboBox combo;
        combo.setBounds (0, 0, 120, 24);
        combo.setLookAndFeel (&lnf);
        const auto comboImage = test::drawInto (120, 24, [&] (juce::Graphics& g)
        {
            lnf.drawComboBox (g, 120, 24, false, 96, 0, 24, 24, combo);
        });
        EXPECT_TRUE (test::pixelIs (comboImage, 108, 11, t.textMuted, 8));
        combo.setLookAndFeel (nullptr);
    });
}
using kavrodaw::test::contrastRatio;

// Text that can be used reads at 4.5:1 or better against what it is drawn on: menu bar
// titles as drawn, and the text of enabled buttons, dialog buttons among them. A disabled
// button's text is visibly fainter than an enabled one's.
TEST (KavroLookAndFeel, MenuBarTitlesAndButtonTextReadClearlyInEveryTheme)
{
    forEachThemeScaleAndLookAndFeel ([] (const Theme& t, KavroLookAndFeel& lnf)
    {
        // Also while the window is not the active one, which disables its menu bar.
        for (const bool active : { true, false })
        {
            juce::MenuBarComponent bar;
            bar.setEnabled (active);
            const auto title = test::drawInto (80, 24, [&] (juce::Graphics& g)
            {
                lnf.drawMenuBarBackground (g, 80, 24, false, bar);
                lnf.drawMenuBarItem (g, 80, 24, 0, "File", false, false, false, bar);
            });
            double best = 1.0;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 80; ++x)
                    best = std::max (best, contrastRatio (title.getPixelAt (x, y), t.windowBackground));
            EXPECT_GE (best, 4.5) << (active ? "active" : "inactive");
        }

        EXPECT_GE (contrastRatio (lnf.findColour (juce::TextButton::textColourOffId), t.dialogBackground), 4.5);

        juce::TextButton enabled ("OK"), disabled ("OK");
        disabled.setEnabled (false);
        double enabledBest = 1.0, disabledBest = 1.0;
        for (auto* b : { &enabled, &disabled })
        {
            b->setBounds (0, 0, 80, 28);
            b->setLookAndFeel (&lnf);
            const auto image = test::drawInto (80, 28, [&] (juce::Graphics& g)
            {
                g.fillAll (t.dialogBackground);
                lnf.drawButtonText (g, *b, false, false);
            });
            auto& bestOf = b == &enabled ? enabledBest : disabledBest;
            for (int y = 0; y < 28; ++y)
                for (int x = 0; x < 80; ++x)
                    bestOf = std::max (bestOf, contrastRatio (image.getPixelAt (x, y), t.dialogBackground));
            b->setLookAndFeel (nullptr);
        }
        EXPECT_GE (enabledBest, 4.5);
        EXPECT_LT (disabledBest, enabledBest * 0.7);
    });
}

// A menu window may be shown without compositing: every pixel of it, the corners outside
// the rounded body included, is painted opaque.
TEST (KavroLookAndFeel, PopupMenuBackgroundLeavesNoCornerUnpainted)
{
    forEachThemeScaleAndLookAndFeel ([] (const Theme&, KavroLookAndFeel& lnf)
    {
        for (const auto& size : { juce::Point<int> (120, 40), juce::Point<int> (300, 500), juce::Point<int> (12, 12) })
        {
            juce::Image image (juce::Image::ARGB, size.x, size.y, true);
            {
                juce::Graphics g (image);
                lnf.drawPopupMenuBackground (g, size.x, size.y);
            }
            for (const auto& corner : { juce::Point<int> (0, 0), juce::Point<int> (size.x - 1, 0), juce::Point<int> (0, size.y - 1),
                                        juce::Point<int> (size.x - 1, size.y - 1) })
                EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 255) << size.toString() << " corner " << corner.toString();
        }
    });
}

// A dialog's icon lies inside the dialog, in the column kept for it, whatever its height;
// drawn, nothing of it reaches the dialog's top or left edge.
TEST (KavroLookAndFeel, DialogIconsStayInsideTheirDialog)
{
    for (const int height : { 40, 60, 90, 140, 400 })
    {
        const auto r = KavroLookAndFeel::getAlertIconArea (height);
        EXPECT_GE (r.getX(), 8.0f) << height;
        EXPECT_LE (r.getRight(), 80.0f) << height;
        EXPECT_GE (r.getY(), 8.0f) << height;
        EXPECT_LE (r.getBottom(), (float) height - 8.0f) << height;
        EXPECT_LE (r.getHeight(), 40.0f) << height;
    }

    test::ScopedTheme theme ("dark", 1.0f);
    KavroLookAndFeel lnf;
    juce::AlertWindow alert ("Unsaved changes", "Save the project first?", juce::MessageBoxIconType::WarningIcon);
    alert.setLookAndFeel (&lnf);
    alert.setSize (420, 150);
    juce::TextLayout layout;
    const auto image = test::drawInto (420, 150, [&] (juce::Graphics& g) { lnf.drawAlertBox (g, alert, { 0, 0, 420, 100 }, layout); });
    const auto inside = theme.get().dialogBackground;
    // An icon hung over the top-left corner, larger than a short dialog, tinted these.
    EXPECT_TRUE (test::pixelIs (image, 60, 20, inside, 8));
    EXPECT_TRUE (test::pixelIs (image, 100, 100, inside, 8));
    EXPECT_FALSE (test::pixelIs (image, 30, 58, inside, 8)); // the icon itself
    alert.setLookAndFeel (nullptr);
}

// A question that names no window of its own opens centred on the main window, wherever that
// is on the screen; its text and buttons follow the UI scale.
TEST (KavroLookAndFeel, QuestionsCentreOnTheMainWindowAndFollowTheScale)
{
    juce::DocumentWindow window ("Kavro", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (false);
    window.setBounds (40, 60, 700, 420); // away from the screen's centre
    window.setVisible (true);
    KavroLookAndFeel::setDialogAnchor (&window);

    float lastTitleHeight = 0.0f;
    int lastButtonHeight = 0;
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        test::ScopedTheme theme ("dark", scale);
        KavroLookAndFeel lnf;
        std::unique_ptr<juce::AlertWindow> box (
            lnf.createAlertWindow ("Plugin Scan", "Would you like to scan?", "Scan Now", "Skip", {},
                                   juce::MessageBoxIconType::QuestionIcon, 2, nullptr));
        ASSERT_NE (box, nullptr);
        const auto centre = box->getBounds().getCentre();
        const auto windowCentre = window.getScreenBounds().getCentre();
        EXPECT_NEAR (centre.x, windowCentre.x, 2);
        EXPECT_NEAR (centre.y, windowCentre.y, 2);

        EXPECT_NEAR (lnf.getAlertWindowMessageFont().getHeight(), 14.0f * scale, 0.01f);
        EXPECT_GT (lnf.getAlertWindowTitleFont().getHeight(), lastTitleHeight);
        EXPECT_GT (lnf.getAlertWindowButtonHeight(), lastButtonHeight);
        lastTitleHeight = lnf.getAlertWindowTitleFont().getHeight();
        lastButtonHeight = lnf.getAlertWindowButtonHeight();
    }

    // A window that is gone or hidden anchors nothing: the box goes back to the screen's centre.
    window.setVisible (false);
    EXPECT_EQ (KavroLookAndFeel::getDialogAnchor(), nullptr);
    KavroLookAndFeel::setDialogAnchor (nullptr);
}

// A box's combo-box and text-field rows grow with the UI scale: each holds a line of its
// text, its name has the room above it, nothing overlaps and the buttons stay below and
// inside the box. At 100 % nothing moves; a tall part never runs under the buttons.
TEST (KavroLookAndFeel, DialogFieldRowsGrowWithTheScale)
{
    registerEmbeddedFonts();
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        test::ScopedTheme theme ("dark", scale);
        KavroLookAndFeel lnf;
        juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
        {
            juce::AlertWindow box ("Export MIDI File", "Choose what to export", juce::MessageBoxIconType::NoIcon);
            box.addComboBox ("source", { "All MIDI Tracks", "Selected Track Index..." }, "Source");
            box.addTextEditor ("index", "1", "Track Index (1-based)");
            juce::ToggleButton keep ("Keep tempo changes");
            keep.setSize (320, 24);
            box.addCustomComponent (&keep);
            box.addComboBox ("ppq", { "96", "480", "960" }, "PPQ");
            box.addButton ("Export", 1);
            box.addButton ("Cancel", 0);
            const auto before = box.getBounds();
            const auto comboBefore = box.getComboBoxComponent ("source")->getBounds();

            fitTogglesToTheirText (box);
            growFieldRowsWithTheScale (box);

            juce::Component* fields[] = { box.getComboBoxComponent ("source"), box.getTextEditor ("index"),
                                          box.getComboBoxComponent ("ppq") };
            const float nameHeight = lnf.getAlertWindowFont().getHeight();
            int previousBottom = 0;
            for (auto* field : fields)
            {
                SCOPED_TRACE (field->getName().toStdString());
                auto* editor = dynamic_cast<juce::TextEditor*> (field);
                auto* combo = dynamic_cast<juce::ComboBox*> (field);
                const float textHeight = editor != nullptr ? editor->getFont().getHeight() : lnf.getComboBoxFont (*combo).getHeight();
                EXPECT_GE ((float) field->getHeight(), textHeight + 4.0f);
                EXPECT_GE ((float) (field->getY() - previousBottom), nameHeight);
                previousBottom = field->getBottom();
            }
            EXPECT_LE (box.getTextEditor ("index")->getBottom(), keep.getY());
            EXPECT_LE (keep.getBottom(), box.getComboBoxComponent ("ppq")->getY());
            for (auto* child : box.getChildren())
            {
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                {
                    EXPECT_GE (button->getY(), previousBottom);
                    EXPECT_LE (button->getBottom(), box.getHeight());
                }
            }
            if (scale == 1.0f)
            {
                EXPECT_EQ (box.getBounds(), before);
                EXPECT_EQ (box.getComboBoxComponent ("source")->getBounds(), comboBefore);
            }
        }
        {
            // A tall form, as the preset pool's, above a row of buttons.
            juce::AlertWindow box ("Preset Pool", "Manage preset mappings", juce::MessageBoxIconType::NoIcon);
            juce::Component form;
            form.setSize (Theme::scaleMetric (720, scale), Theme::scaleMetric (340, scale));
            box.addCustomComponent (&form);
            for (const auto* name : { "Close", "Save Mapping", "Remove Mapping" })
                box.addButton (name, 1);
            growFieldRowsWithTheScale (box);
            for (auto* child : box.getChildren())
            {
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                {
                    EXPECT_GE (button->getY(), form.getBottom());
                    EXPECT_LE (button->getBottom(), box.getHeight());
                }
            }
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}

// A dialog's toggle sized for the text at 100 % shows the whole of its text at a larger UI
// scale once the box is fitted, and the box widens to hold it; at 100 % nothing moves.
TEST (KavroLookAndFeel, TogglesInADialogShowTheirWholeTextAtEveryScale)
{
    registerEmbeddedFonts();
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        test::ScopedTheme theme ("dark", scale);
        KavroLookAndFeel lnf;
        juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
        {
            juce::AlertWindow box ("Bounce to Audio File", "Configure export settings", juce::MessageBoxIconType::NoIcon);
            juce::ToggleButton normalize ("Normalize to -1 dBTP"), stems ("Export each track as separate file (stems)");
            for (auto* toggle : { &normalize, &stems })
            {
                toggle->setSize (320, 24);
                box.addCustomComponent (toggle);
            }
            box.addButton ("Bounce", 1);
            const auto boxWidthBefore = box.getWidth();

            fitTogglesToTheirText (box);

            for (auto* toggle : { &normalize, &stems })
            {
                SCOPED_TRACE (toggle->getButtonText());
                EXPECT_GE (toggle->getWidth(), 320);
                EXPECT_LE (toggle->getRight(), box.getWidth());

                // Drawn at its width it looks as it does with room to spare: no text is cut short.
                const auto drawAt = [&] (int width)
                {
                    toggle->setSize (width, 24);
                    return test::drawInto (width, 24, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, *toggle, false, false); });
                };
                const int width = toggle->getWidth();
                const auto fitted = drawAt (width), roomy = drawAt (width + 300);
                toggle->setSize (width, 24);
                int differing = 0, lastInk = 0;
                for (int y = 0; y < 24; ++y)
                {
                    for (int x = 0; x < width + 300; ++x)
                    {
                        if (x < width && fitted.getPixelAt (x, y) != roomy.getPixelAt (x, y))
                            ++differing;
                        if (roomy.getPixelAt (x, y).getBrightness() > 0.5f)
                            lastInk = std::max (lastInk, x);
                    }
                }
                EXPECT_EQ (differing, 0);
                EXPECT_GT (lastInk, 30) << "the text is drawn";
            }
            if (scale == 1.0f)
            {
                EXPECT_EQ (stems.getWidth(), 320);
                EXPECT_EQ (box.getWidth(), boxWidthBefore);
            }
            else
            {
                EXPECT_GT (stems.getWidth(), 320);
            }
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}

TEST (KavroLookAndFeel, ALongTooltipShowsWholeOnSeveralLinesAndAShortOneStaysSmall)
{
    test::ScopedTheme theme ("dark", 1.0f);
    KavroLookAndFeel lnf;
    const auto& t = theme.get();
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);

    // A reason as the voice pill shows it.
    const juce::String reason = "Speech output cannot work yet: no voice is set up for text to speech on this machine. "
                                "Install a voice for espeak-ng, or sign in to use the cloud voice, then switch speech "
                                "output on again in Settings > Voice.";
    const auto bounds = lnf.getTooltipBounds (reason, { 1700, 1000 }, screen);
    EXPECT_TRUE (screen.contains (bounds));
    EXPECT_LE (bounds.getWidth(), 420);
    const auto lineHeight = t.typography.small.getHeight();
    EXPECT_GE ((float) bounds.getHeight(), 3.0f * lineHeight) << "the text wraps onto lines of its own";

    // Drawn at those bounds: ink on every line down to the last, where the last words are.
    const auto image = test::drawInto (bounds.getWidth(), bounds.getHeight(),
                                       [&] (juce::Graphics& g) { lnf.drawTooltip (g, reason, bounds.getWidth(), bounds.getHeight()); });
    int lastInkRow = -1, firstInkRow = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 6; x < image.getWidth() - 6; ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > t.tooltipBackground.getPerceivedBrightness() + 0.3f)
            {
                lastInkRow = y;
                firstInkRow = firstInkRow < 0 ? y : firstInkRow;
                break;
            }
    EXPECT_GE (lastInkRow - firstInkRow, (int) (2.0f * lineHeight)) << "the text is drawn on one line only";
    const auto layout = KavroLookAndFeel::layOutTooltip (reason, (float) bounds.getWidth() - 6.0f);
    EXPECT_LE (layout.getHeight(), (float) bounds.getHeight() - 4.0f) << "the last line falls outside the tooltip";

    const auto shortTip = lnf.getTooltipBounds ("Tip", { 100, 100 }, screen);
    EXPECT_LT (shortTip.getWidth(), 60);
    EXPECT_LT ((float) shortTip.getHeight(), 2.0f * lineHeight + 8.0f);
}

} // namespace kavrodaw::ui
