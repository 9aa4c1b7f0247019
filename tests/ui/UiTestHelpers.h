#pragma once

#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace kavrodaw::ui::test
{
inline const std::array<const char*, 4> themeNames { "dark", "nocrix", "midnight", "light" };
inline const std::array<float, 2> paintScales { 1.0f, 2.0f };

/** Installs one theme for the life of the object, with a private settings folder;
    the process-wide theme is reset afterwards.
*/
class ScopedTheme
{
public:
    ScopedTheme (const juce::String& name, float scale)
    {
        resetTheme();
        setTheme (Theme::createThemeByName (name, scale));
    }

    ~ScopedTheme() { resetTheme(); }

    const Theme& get() const { return getTheme(); }

private:
    kavrodaw::test::TempAppData appData;
};

/** Runs a check once per theme and UI scale, with that theme installed. */
template <typename Check>
void forEachThemeAndScale (Check&& check)
{
    for (const auto* name : themeNames)
    {
        for (const auto scale : paintScales)
        {
            SCOPED_TRACE (juce::String (name) + " at scale " + juce::String (scale));
            ScopedTheme theme (name, scale);
            check (theme.get());
        }
    }
}

/** An ARGB image of the given size filled with one opaque colour. */
inline juce::Image makeCanvas (int width, int height, juce::Colour fill = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (fill);
    return image;
}

/** What the draw function paints into a black canvas of the given size. */
template <typename Draw>
juce::Image drawInto (int width, int height, Draw&& draw)
{
    auto image = makeCanvas (width, height);
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** The component and its children painted into an image over an opaque background. */
inline juce::Image paintComponent (juce::Component& c, juce::Colour background = juce::Colours::black)
{
    auto image = makeCanvas (c.getWidth(), c.getHeight(), background);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** Checks a pixel against an expected colour, channel by channel within a tolerance. */
inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    const auto actual = image.getPixelAt (x, y);
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
        && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                         << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

/** A colour drawn over an opaque background. */
inline juce::Colour over (juce::Colour background, juce::Colour top)
{
    return background.overlaidWith (top);
}

/** A mouse event on a component at a position, with the given modifiers. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, 1, false);
}
} // namespace kavrodaw::ui::test
