#include "UiTestHelpers.h"

#include "app/AppSettings.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
using ColourField = juce::Colour Theme::*;

struct ColourCase
{
    const char* theme;
    const char* field;
    ColourField member;
    juce::uint32 argb;
};

#define KAVRO_FIELD(name) #name, &Theme::name

// A cross-section of every kind of cell: constants, alpha variants, copies of other
// fields, and the fields one theme takes over from another.
const ColourCase colourCases[] = {
    { "dark", KAVRO_FIELD (windowBackground), 0xff14141f },
    { "dark", KAVRO_FIELD (accentSubtle), 0x265b7fff },
    { "dark", KAVRO_FIELD (transportIdle), 0xff8080a0 },
    { "dark", KAVRO_FIELD (cardHighlight), 0x08ffffff },
    { "dark", KAVRO_FIELD (floatingShadow), 0x8c000000 },
    { "dark", KAVRO_FIELD (scrollbarThumb), 0x4c8080a0 },
    { "dark", KAVRO_FIELD (scrollbarTrack), 0x00000000 },
    { "dark", KAVRO_FIELD (menuHighlight), 0x265b7fff },
    { "dark", KAVRO_FIELD (accentSecondary), 0xff5b7fff },
    { "dark", KAVRO_FIELD (accentTranslucent), 0x995b7fff },
    { "dark", KAVRO_FIELD (gridLine), 0x0fffffff },
    { "dark", KAVRO_FIELD (infoTint), 0x6b4a6fa8 },
    { "dark", KAVRO_FIELD (successTintText), 0xe05ee8a0 },
    { "dark", KAVRO_FIELD (debugRowSelected), 0x1f5b7fff },
    { "nocrix", KAVRO_FIELD (accentSecondary), 0xffff2d78 },
    { "nocrix", KAVRO_FIELD (accent), 0xff5b7fff },
    { "nocrix", KAVRO_FIELD (errorTintText), 0xe0ff9494 },
    { "midnight", KAVRO_FIELD (windowBackground), 0xff080c14 },
    { "midnight", KAVRO_FIELD (accentSubtle), 0x1f00d4aa },
    { "midnight", KAVRO_FIELD (muteActive), 0xffff5577 },
    { "midnight", KAVRO_FIELD (cardHighlight), 0x05ffffff },
    { "midnight", KAVRO_FIELD (floatingShadow), 0x9e000000 },
    { "midnight", KAVRO_FIELD (scrollbarThumb), 0x40556678 },
    { "midnight", KAVRO_FIELD (accentSecondary), 0xff00d4aa },
    { "midnight", KAVRO_FIELD (meterMid), 0xffffb347 },
    { "midnight", KAVRO_FIELD (accentTranslucent), 0x8c00d4aa },
    { "midnight", KAVRO_FIELD (selectionMarquee), 0x2e00d4aa },
    { "midnight", KAVRO_FIELD (vividCyan), 0xff00d4aa },
    { "midnight", KAVRO_FIELD (errorTint), 0x29ff5577 },
    { "midnight", KAVRO_FIELD (successTintText), 0xd900e68c },
    { "midnight", KAVRO_FIELD (stemDrums), 0xffff8c42 },
    { "midnight", KAVRO_FIELD (stemProgressFill), 0xff5b7fff },
    { "midnight", KAVRO_FIELD (stemProgressTrack), 0xff2a2a44 },
    { "light", KAVRO_FIELD (windowBackground), 0xffededf2 },
    { "light", KAVRO_FIELD (textPrimary), 0xff050510 },
    { "light", KAVRO_FIELD (cardHighlight), 0xd9ffffff },
    { "light", KAVRO_FIELD (scrollbarThumb), 0x4c000000 },
    { "light", KAVRO_FIELD (scrollbarTrack), 0x0a000000 },
    { "light", KAVRO_FIELD (tooltipText), 0xfff0f0f8 },
    { "light", KAVRO_FIELD (menuHighlight), 0x292850e0 },
    { "light", KAVRO_FIELD (gridLineBar), 0x38000000 },
    { "light", KAVRO_FIELD (stemProgressFill), 0xff2850e0 },
    { "light", KAVRO_FIELD (infoTintText), 0xff2850e0 },
    { "light", KAVRO_FIELD (errorTint), 0x2ecc2936 },
    { "light", KAVRO_FIELD (transportRecord), 0xffcc2936 },
    { "light", KAVRO_FIELD (muteActive), 0xffcc2936 },
    { "light", KAVRO_FIELD (armActive), 0xffcc2936 },
    { "light", KAVRO_FIELD (playhead), 0xffcc2936 },
    { "light", KAVRO_FIELD (error), 0xffcc2936 },
};

#undef KAVRO_FIELD

juce::String hex (juce::uint32 v) { return juce::String::toHexString ((juce::int64) v).paddedLeft ('0', 8); }

std::array<int, 12> scaledMetrics (const Theme& t)
{
    return { t.spaceXs, t.spaceSm, t.spaceMd, t.spaceLg, t.spaceXl, t.space2xl, t.space3xl, t.space4xl,
             t.panelPadding, t.sectionGap, t.rowGap, t.rowHeight };
}

bool sameShadow (const juce::DropShadow& a, const juce::DropShadow& b)
{
    return a.colour == b.colour && a.radius == b.radius && a.offset == b.offset;
}

/** A private settings folder, and no theme left behind. */
class ThemeRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { resetTheme(); }
    void TearDown() override { resetTheme(); }

    kavrodaw::test::TempAppData appData;
};
} // namespace

TEST (ThemeFactories, BuildTheTabledColoursAtScaleOne)
{
    for (const auto& c : colourCases)
    {
        SCOPED_TRACE (juce::String (c.theme) + "." + c.field);
        const auto theme = Theme::createThemeByName (c.theme, 1.0f);
        EXPECT_EQ (hex ((theme.*c.member).getARGB()), hex (c.argb));
    }
}

TEST (ThemeFactories, SharePalettesShadowsAndWelcomeColoursAsTabled)
{
    const auto dark = Theme::createDarkTheme (1.0f);
    const auto midnight = Theme::createMidnightTheme (1.0f);
    const auto light = Theme::createLightTheme (1.0f);

    EXPECT_EQ (dark.paletteColours[0], juce::Colour (0xff6366f1));
    EXPECT_EQ (dark.paletteColours[9], juce::Colour (0xff3b82f6));
    EXPECT_EQ (midnight.paletteColours[4], juce::Colour (0xffee7722));
    EXPECT_EQ (light.paletteColours[7], juce::Colour (0xff007a6b));

    for (const auto* name : test::themeNames)
    {
        SCOPED_TRACE (name);
        const auto t = Theme::createThemeByName (name, 1.0f);
        EXPECT_EQ (t.heroGradientStart, juce::Colour (0xff050507));
        EXPECT_EQ (t.heroGradientEnd, juce::Colour (0xff12001e));
        EXPECT_EQ (t.welcomeBackground, juce::Colour (0xff0d0d12));
        EXPECT_EQ (t.chipBackground, juce::Colour (0xff13131a));
        EXPECT_TRUE (sameShadow (t.elevationNone.shadow, juce::DropShadow()));
        EXPECT_EQ (t.typography.sansFamily, "Space Grotesk");
        EXPECT_EQ (t.typography.monoFamily, "Space Mono");
        EXPECT_EQ (t.typography.displayFamily, "Orbitron");
        EXPECT_TRUE (t.typography.heading.isBold());
        EXPECT_FALSE (t.typography.body.isBold());
    }

    EXPECT_TRUE (sameShadow (dark.shadowMd, juce::DropShadow (juce::Colours::black.withAlpha (0.3f), 8, { 0, 4 })));
    EXPECT_TRUE (sameShadow (dark.shadowGlow, juce::DropShadow (juce::Colour (0xff5b7fff).withAlpha (0.3f), 8, {})));
    EXPECT_TRUE (sameShadow (midnight.shadowLg, juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 16, { 0, 6 })));
    EXPECT_TRUE (sameShadow (midnight.shadowGlow, juce::DropShadow (juce::Colour (0xff00d4aa).withAlpha (0.25f), 8, {})));
    EXPECT_TRUE (sameShadow (light.shadowSm, juce::DropShadow (juce::Colours::black.withAlpha (0.14f), 4, { 0, 1 })));
    EXPECT_TRUE (sameShadow (midnight.elevationMid.shadow, dark.elevationMid.shadow));
    EXPECT_TRUE (sameShadow (light.elevationHigh.shadow, juce::DropShadow (juce::Colours::black.withAlpha (0.24f), 16, { 0, 6 })));
    EXPECT_FLOAT_EQ (light.elevationHigh.highlight, 0.06f);
}

TEST (ThemeFactories, ClampTheScaleAndRoundMetricsHalvesToEven)
{
    struct Case
    {
        float scale;
        float expectedScale;
        std::array<int, 12> metrics;
    };

    const Case cases[] = {
        { 0.5f, 0.75f, { 2, 3, 4, 6, 9, 12, 18, 24, 9, 12, 4, 21 } },
        { 0.75f, 0.75f, { 2, 3, 4, 6, 9, 12, 18, 24, 9, 12, 4, 21 } },
        { 1.0f, 1.0f, { 2, 4, 6, 8, 12, 16, 24, 32, 12, 16, 6, 28 } },
        { 1.5f, 1.5f, { 3, 6, 9, 12, 18, 24, 36, 48, 18, 24, 9, 42 } },
        { 2.0f, 2.0f, { 4, 8, 12, 16, 24, 32, 48, 64, 24, 32, 12, 56 } },
        { 3.0f, 2.0f, { 4, 8, 12, 16, 24, 32, 48, 64, 24, 32, 12, 56 } },
    };

    for (const auto& c : cases)
    {
        for (const auto* name : test::themeNames)
        {
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (c.scale));
            const auto t = Theme::createThemeByName (name, c.scale);
            EXPECT_FLOAT_EQ (t.uiScale, c.expectedScale);
            EXPECT_EQ (scaledMetrics (t), c.metrics);
            EXPECT_FLOAT_EQ (t.typography.display.getHeight(), 18.0f * c.expectedScale);
            EXPECT_FLOAT_EQ (t.typography.monoSmall.getHeight(), 11.5f * c.expectedScale);

            // Radii, widths and animation constants do not scale.
            EXPECT_EQ (t.radiusSm, 4);
            EXPECT_EQ (t.radiusFull, 9999);
            EXPECT_FLOAT_EQ (t.focusRingWidth, 1.5f);
            EXPECT_EQ (t.dialogRadius, 16);
            EXPECT_EQ (t.animationSlowMs, 300);
        }
    }

    const auto small = Theme::createDarkTheme (0.75f);
    EXPECT_FLOAT_EQ (small.typography.display.getHeight(), 13.5f);
    EXPECT_FLOAT_EQ (small.typography.body.getHeight(), 9.0f);
    EXPECT_FLOAT_EQ (small.typography.monoSmall.getHeight(), 8.625f);
}

TEST (ThemeFactories, DefaultThemeHoldsBaseValuesAndTransparentColours)
{
    const Theme t;
    EXPECT_EQ (t.accent.getARGB(), 0u);
    EXPECT_EQ (t.paletteColours[5].getARGB(), 0u);
    EXPECT_TRUE (t.typography.sansFamily.isEmpty());
    EXPECT_EQ (scaledMetrics (t), (std::array<int, 12> { 2, 4, 6, 8, 12, 16, 24, 32, 12, 16, 6, 28 }));
    EXPECT_TRUE (sameShadow (t.shadowLg, juce::DropShadow (juce::Colour (0x90000000), 4, {})));
    EXPECT_FLOAT_EQ (t.elevationHigh.highlight, 0.0f);
    EXPECT_FLOAT_EQ (t.animationPhaseStep, 0.05f);
    EXPECT_FLOAT_EQ (t.uiScale, 1.0f);
}

TEST_F (ThemeRegistryTest, FirstUseBuildsTheStoredThemeAtTheStoredScale)
{
    AppSettings::setThemeName ("midnight");
    AppSettings::setUiScale (1.5f);

    const auto& t = getTheme();
    EXPECT_EQ (t.accent, juce::Colour (0xff00d4aa));
    EXPECT_FLOAT_EQ (t.uiScale, 1.5f);
    EXPECT_EQ (t.rowHeight, 42);
    EXPECT_EQ (&getTheme(), &t);
}

TEST_F (ThemeRegistryTest, MissingSettingsGiveTheDarkThemeAtScaleOne)
{
    const auto& t = getTheme();
    EXPECT_EQ (t.accent, juce::Colour (0xff5b7fff));
    EXPECT_FLOAT_EQ (getUiScale(), 1.0f);
    EXPECT_EQ (getThemeName(), "dark");
}

TEST_F (ThemeRegistryTest, ApplyUiScaleClampsStoresAndRebuilds)
{
    struct Case { float requested, stored; };
    const Case cases[] = { { 0.5f, 0.75f }, { 3.0f, 2.0f }, { 1.25f, 1.25f } };

    applyThemeName ("light");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        applyUiScale (c.requested);
        EXPECT_FLOAT_EQ ((float) (double) AppSettings::getValue ("uiScale"), c.stored);
        EXPECT_FLOAT_EQ (getUiScale(), c.stored);
        EXPECT_FLOAT_EQ (getTheme().typography.body.getHeight(), 12.0f * c.stored);
        EXPECT_EQ (getTheme().accent, juce::Colour (0xff2850e0)); // still the stored theme
    }
}

TEST_F (ThemeRegistryTest, AReferenceTakenEarlierSeesLaterChanges)
{
    applyUiScale (2.0f);
    const auto& before = getTheme();
    const auto* address = &before;

    applyThemeName ("light");

    EXPECT_EQ (&getTheme(), address);
    EXPECT_EQ (before.windowBackground, juce::Colour (0xffededf2));
    EXPECT_FLOAT_EQ (before.uiScale, 2.0f); // the stored scale is kept
}

TEST_F (ThemeRegistryTest, ThemeNamesAreStoredUnchangedAndMatchedCaseSensitively)
{
    applyThemeName ("Light");

    EXPECT_EQ (getThemeName(), "Light");
    EXPECT_EQ (AppSettings::getValue ("themeName").toString(), "Light");
    EXPECT_EQ (getTheme().accent, juce::Colour (0xff5b7fff)); // the dark theme

    applyThemeName ("no-such-theme");
    EXPECT_EQ (getThemeName(), "no-such-theme");
    EXPECT_EQ (getTheme().windowBackground, juce::Colour (0xff14141f));
}

TEST_F (ThemeRegistryTest, ResetEndsTheInstanceAndTheNextUseRebuildsFromSettings)
{
    setTheme (Theme::createLightTheme (1.0f));
    EXPECT_EQ (getTheme().accent, juce::Colour (0xff2850e0));

    AppSettings::setThemeName ("nocrix");
    resetTheme();

    EXPECT_EQ (getTheme().accentSecondary, juce::Colour (0xffff2d78));
}
} // namespace kavrodaw::ui
