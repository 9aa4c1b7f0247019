#include "UiTestHelpers.h"

#include "ui/ClipPalette.h"

namespace kavrodaw::ui
{
TEST (ClipPalette, FortyTwoColoursInOneRotation)
{
    const auto& palette = getClipPalette();
    ASSERT_EQ (palette.size(), 42u);

    float h = 0, s = 0, b = 0;
    palette.front().getHSB (h, s, b);
    EXPECT_GE (s, 0.55f - 1.0e-3f);
    EXPECT_LE (b, 0.95f + 1.0e-3f);
    for (const auto& c : palette)
    {
        c.getHSB (h, s, b);
        EXPECT_GE (b, 0.7f - 1.0e-2f);
        EXPECT_EQ (c.getAlpha(), 255);
    }

    // One counter: successive calls walk the palette and wrap after 42.
    const auto first = nextPaletteColor();
    int index = -1;
    for (size_t i = 0; i < palette.size(); ++i)
        if (palette[i] == first)
            index = (int) i;
    ASSERT_GE (index, 0);
    for (int n = 1; n <= 42; ++n)
        EXPECT_EQ (nextPaletteColor(), palette[(size_t) ((index + n) % 42)]);

    setTheme (Theme::createLightTheme (1.0f));
    EXPECT_EQ (&getClipPalette(), &palette) << "built once";
    resetTheme();
}
} // namespace kavrodaw::ui
