#include "ui/Theme.h"

#include "app/AppSettings.h"
#include "ui/EmbeddedFonts.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
juce::Colour argb (juce::uint32 value) { return juce::Colour (value); }

juce::DropShadow shadow (juce::Colour colour, int radius, int dx, int dy)
{
    return juce::DropShadow (colour, radius, { dx, dy });
}

Elevation elevation (juce::Colour colour, int radius, int dx, int dy, float highlight)
{
    return { shadow (colour, radius, dx, dy), highlight };
}

const auto white = juce::Colours::white;
const auto black = juce::Colours::black;

// Families, fonts and spacing metrics are the same in every theme.
void applyTypographyAndMetrics (Theme& t)
{
    // The families are the embedded fonts, registered before the first font is made, so
    // that no text is measured in whatever fonts the machine happens to have installed.
    registerEmbeddedFonts();

    const auto s = t.uiScale;
    auto& ty = t.typography;
    ty.sansFamily = "Space Grotesk";
    ty.monoFamily = "Space Mono";
    ty.displayFamily = "Orbitron";

    ty.display   = juce::Font (ty.displayFamily, 18.0f * s, juce::Font::bold);
    ty.title     = juce::Font (ty.displayFamily, 16.0f * s, juce::Font::bold);
    ty.heading   = juce::Font (ty.displayFamily, 14.0f * s, juce::Font::bold);
    ty.body      = juce::Font (ty.sansFamily, 12.0f * s, juce::Font::plain);
    ty.small     = juce::Font (ty.sansFamily, 11.0f * s, juce::Font::plain);
    ty.tiny      = juce::Font (ty.sansFamily, 10.0f * s, juce::Font::plain);
    ty.mono      = juce::Font (ty.monoFamily, 13.0f * s, juce::Font::plain);
    ty.monoSmall = juce::Font (ty.monoFamily, 11.5f * s, juce::Font::plain);
    ty.label     = juce::Font (ty.sansFamily, 12.0f * s, juce::Font::plain);

    t.spaceXs = Theme::scaleMetric (2, s);
    t.spaceSm = Theme::scaleMetric (4, s);
    t.spaceMd = Theme::scaleMetric (6, s);
    t.spaceLg = Theme::scaleMetric (8, s);
    t.spaceXl = Theme::scaleMetric (12, s);
    t.space2xl = Theme::scaleMetric (16, s);
    t.space3xl = Theme::scaleMetric (24, s);
    t.space4xl = Theme::scaleMetric (32, s);
    t.panelPadding = Theme::scaleMetric (12, s);
    t.sectionGap = Theme::scaleMetric (16, s);
    t.rowGap = Theme::scaleMetric (6, s);
    t.rowHeight = Theme::scaleMetric (28, s);
}

// The colours, shadows and elevations of the dark theme; the Nocrix theme is the same
// apart from its secondary accent.
void applyDarkColours (Theme& t)
{
    t.windowBackground = argb (0xff14141f);
    t.insetBackground = argb (0xff0e0e16);
    t.surface = argb (0xff1e1e30);
    t.controlBackground = argb (0xff1e1e30);
    t.hoverBackground = argb (0xff262640);
    t.buttonBase = argb (0xff303058);
    t.borderStrong = argb (0xff3a3a5c);
    t.border = argb (0xff2e2e4a);
    t.focusOutline = argb (0xff5b7fff);
    t.textPrimary = argb (0xffececf4);
    t.textSecondary = argb (0xffaeaec8);
    t.textMuted = argb (0xff8080a0);
    t.accent = argb (0xff5b7fff);
    t.accentHover = argb (0xff7b9aff);
    t.accentSubtle = argb (0xff5b7fff).withAlpha (0.15f);
    t.success = argb (0xff2ed573);
    t.warning = argb (0xffffa502);
    t.error = argb (0xffff4757);

    t.transportIdle = t.textMuted;
    t.transportPlay = t.success;
    t.transportRecord = t.error;
    t.soloActive = argb (0xffffa502);
    t.muteActive = argb (0xffff4757);
    t.armActive = argb (0xffff4757);
    t.dialogBackground = t.surface;
    t.dialogBorder = t.border;
    t.cardHighlight = white.withAlpha (0.03f);
    t.floatingShadow = black.withAlpha (0.55f);
    t.scrollbarThumb = t.textMuted.withAlpha (0.3f);
    t.scrollbarTrack = juce::Colours::transparentBlack;
    t.tooltipBackground = argb (0xff28284a);
    t.tooltipText = t.textPrimary;
    t.menuBackground = argb (0xff1a1a30);
    t.menuBorder = t.borderStrong;
    t.menuHighlight = t.accent.withAlpha (0.15f);
    t.accentSecondary = argb (0xff5b7fff);
    t.meterLow = argb (0xff2ed573);
    t.meterMid = argb (0xffffa502);
    t.meterHigh = argb (0xffff4757);
    t.accentTranslucent = argb (0xff5b7fff).withAlpha (0.6f);
    t.accentSolid = argb (0xff5b7fff);
    t.accentLine = argb (0xff5b7fff);
    t.accentLineHover = argb (0xff7b9aff);
    t.playhead = argb (0xffff4757);
    t.gridLine = white.withAlpha (0.06f);
    t.gridLineBar = white.withAlpha (0.12f);
    t.selectionMarquee = argb (0xff5b7fff).withAlpha (0.2f);
    t.timelineMarker = argb (0xffffa502);
    t.stemDrums = argb (0xffff8c42);
    t.stemBass = argb (0xff4e9af1);
    t.stemVocals = argb (0xffe84393);
    t.stemOther = argb (0xff2ed573);
    t.stemGuitar = argb (0xffd4a574);
    t.stemPiano = argb (0xff9b59b6);
    t.stemProgressFill = argb (0xff5b7fff);
    t.stemProgressTrack = argb (0xff2a2a44);
    t.vividBlue = argb (0xff5b7fff);
    t.vividGreen = argb (0xff2ed573);
    t.vividOrange = argb (0xffff9500);
    t.vividCyan = argb (0xff00e5ff);
    t.vividPink = argb (0xffff2d78);
    t.vividYellow = argb (0xffffcc44);
    t.vividPurple = argb (0xffb44be8);
    t.vividCyanAlt = argb (0xff00e5ff);
    t.infoTint = argb (0xff4a6fa8).withAlpha (0.42f);
    t.infoTintBorder = argb (0xff8eb4ff).withAlpha (0.85f);
    t.infoTintText = argb (0xffb8d4ff).withAlpha (0.9f);
    t.successTint = argb (0xff2ed573).withAlpha (0.22f);
    t.errorTint = argb (0xffff6b6b).withAlpha (0.2f);
    t.successTintText = argb (0xff5ee8a0).withAlpha (0.88f);
    t.errorTintText = argb (0xffff9494).withAlpha (0.88f);
    t.debugBlue = argb (0xff5b7fff);
    t.debugGreen = argb (0xff2ed573);
    t.debugOrange = argb (0xffffa502);
    t.debugCyan = argb (0xff00e5ff);
    t.debugMuted = t.textMuted;
    t.debugRowSelected = t.accent.withAlpha (0.12f);
    t.chatSurface = argb (0xff1a1a2e);
    t.chatInputBackground = argb (0xff222240);
    t.heroGradientStart = argb (0xff050507);
    t.heroGradientEnd = argb (0xff12001e);
    t.welcomeBackground = argb (0xff0d0d12);
    t.chipBackground = argb (0xff13131a);
    t.paletteColours = { argb (0xff6366f1), argb (0xff8b5cf6), argb (0xffec4899), argb (0xfff43f5e),
                         argb (0xfff97316), argb (0xffeab308), argb (0xff22c55e), argb (0xff14b8a6),
                         argb (0xff06b6d4), argb (0xff3b82f6) };

    t.shadowSm = shadow (black.withAlpha (0.2f), 4, 0, 2);
    t.shadowMd = shadow (black.withAlpha (0.3f), 8, 0, 4);
    t.shadowLg = shadow (black.withAlpha (0.4f), 16, 0, 6);
    t.shadowGlow = shadow (t.accent.withAlpha (0.3f), 8, 0, 0);

    t.elevationNone = elevation (argb (0x90000000), 4, 0, 0, 0.0f);
    t.elevationLow = elevation (black.withAlpha (0.15f), 4, 0, 1, 0.02f);
    t.elevationMid = elevation (black.withAlpha (0.25f), 8, 0, 3, 0.04f);
    t.elevationHigh = elevation (black.withAlpha (0.4f), 16, 0, 6, 0.06f);
}

Theme startTheme (float scale)
{
    Theme t;
    t.uiScale = Theme::clampUiScale (scale);
    return t;
}
} // namespace

//==============================================================================
float Theme::clampUiScale (float scale) noexcept
{
    // A NaN is not below the minimum and not above the maximum: treat it as the default.
    if (std::isnan (scale))
        return 1.0f;

    if (scale < minUiScale)
        return minUiScale;

    return std::min (scale, maxUiScale);
}

int Theme::scaleMetric (int base, float scale) noexcept
{
    const float value = (float) base * scale;
    const float lower = std::floor (value);
    const float fraction = value - lower;
    auto result = (int) lower;

    if (fraction > 0.5f)
        ++result;
    else if (fraction == 0.5f && (result % 2) != 0)
        ++result;

    return result;
}

Theme Theme::createDarkTheme (float scale)
{
    auto t = startTheme (scale);
    applyDarkColours (t);
    applyTypographyAndMetrics (t);
    return t;
}

Theme Theme::createNocrixTheme (float scale)
{
    auto t = startTheme (scale);
    applyDarkColours (t);
    t.accentSecondary = argb (0xffff2d78);
    applyTypographyAndMetrics (t);
    return t;
}

Theme Theme::createMidnightTheme (float scale)
{
    // The dark theme, recoloured; the stem colours keep their dark values.
    auto t = createDarkTheme (scale);

    t.windowBackground = argb (0xff080c14);
    t.insetBackground = argb (0xff04080e);
    t.surface = argb (0xff101824);
    t.controlBackground = argb (0xff101824);
    t.hoverBackground = argb (0xff182030);
    t.buttonBase = argb (0xff1e2a3e);
    t.borderStrong = argb (0xff263248);
    t.border = argb (0xff1a2436);
    t.focusOutline = argb (0xff00d4aa);
    t.textPrimary = argb (0xffe4eaf0);
    t.textSecondary = argb (0xff8899aa);
    t.textMuted = argb (0xff556678);
    t.accent = argb (0xff00d4aa);
    t.accentHover = argb (0xff33e5c0);
    t.accentSubtle = argb (0xff00d4aa).withAlpha (0.12f);
    t.success = argb (0xff00e68c);
    t.warning = argb (0xffffb347);
    t.error = argb (0xffff5577);

    t.transportIdle = t.textMuted;
    t.transportPlay = t.success;
    t.transportRecord = t.error;
    t.soloActive = argb (0xffffb347);
    t.muteActive = t.error;
    t.armActive = t.error;
    t.dialogBackground = t.surface;
    t.dialogBorder = t.border;
    t.cardHighlight = white.withAlpha (0.02f);
    t.floatingShadow = black.withAlpha (0.62f);
    t.scrollbarThumb = t.textMuted.withAlpha (0.25f);
    t.scrollbarTrack = juce::Colours::transparentBlack;
    t.tooltipBackground = argb (0xff14202e);
    t.tooltipText = t.textPrimary;
    t.menuBackground = argb (0xff0c1420);
    t.menuBorder = t.borderStrong;
    t.menuHighlight = t.accent.withAlpha (0.12f);
    t.accentSecondary = t.accent;
    t.meterLow = t.success;
    t.meterMid = t.warning;
    t.meterHigh = argb (0xffff5577);
    t.accentTranslucent = t.accent.withAlpha (0.55f);
    t.accentSolid = t.accent;
    t.accentLine = t.accent;
    t.accentLineHover = t.accentHover;
    t.playhead = argb (0xffff5577);
    t.gridLine = white.withAlpha (0.04f);
    t.gridLineBar = white.withAlpha (0.09f);
    t.selectionMarquee = t.accent.withAlpha (0.18f);
    t.timelineMarker = t.warning;
    t.vividBlue = argb (0xff00a8ff);
    t.vividGreen = t.success;
    t.vividOrange = argb (0xffff9500);
    t.vividCyan = t.accent;
    t.vividPink = argb (0xffff5599);
    t.vividYellow = argb (0xffffcc44);
    t.vividPurple = argb (0xff9966ff);
    t.vividCyanAlt = t.accent;
    t.infoTint = argb (0xff2e6498).withAlpha (0.38f);
    t.infoTintBorder = argb (0xff6eb4ff).withAlpha (0.8f);
    t.infoTintText = argb (0xff98d4ff).withAlpha (0.85f);
    t.successTint = t.success.withAlpha (0.18f);
    t.errorTint = t.error.withAlpha (0.16f);
    t.successTintText = t.success.withAlpha (0.85f);
    t.errorTintText = t.error.withAlpha (0.85f);
    t.debugBlue = t.accent;
    t.debugGreen = t.success;
    t.debugOrange = t.warning;
    t.debugCyan = argb (0xff00a8ff);
    t.debugMuted = t.textMuted;
    t.debugRowSelected = t.accent.withAlpha (0.1f);
    t.chatSurface = argb (0xff0c1420);
    t.chatInputBackground = argb (0xff14202e);
    t.heroGradientStart = argb (0xff050507);
    t.heroGradientEnd = argb (0xff12001e);
    t.welcomeBackground = argb (0xff0d0d12);
    t.chipBackground = argb (0xff13131a);
    t.paletteColours = { argb (0xff4466cc), argb (0xff7755dd), argb (0xffcc4488), argb (0xffdd3355),
                         argb (0xffee7722), argb (0xffddaa22), argb (0xff22aa55), argb (0xff11aa99),
                         argb (0xff0099bb), argb (0xff3377ee) };

    t.shadowSm = shadow (black.withAlpha (0.25f), 4, 0, 2);
    t.shadowMd = shadow (black.withAlpha (0.35f), 8, 0, 4);
    t.shadowLg = shadow (black.withAlpha (0.5f), 16, 0, 6);
    t.shadowGlow = shadow (t.accent.withAlpha (0.25f), 8, 0, 0);
    return t;
}

Theme Theme::createLightTheme (float scale)
{
    auto t = startTheme (scale);

    t.windowBackground = argb (0xffededf2);
    t.insetBackground = argb (0xffd8d8e2);
    t.surface = argb (0xfffafafc);
    t.controlBackground = argb (0xfffafafc);
    t.hoverBackground = argb (0xffe6e6ee);
    t.buttonBase = argb (0xffd0d0dc);
    t.borderStrong = argb (0xffaaaabb);
    t.border = argb (0xffbbbbcc);
    t.focusOutline = argb (0xff2850e0);
    t.textPrimary = argb (0xff050510);
    t.textSecondary = argb (0xff2e2e48);
    t.textMuted = argb (0xff555568);
    t.accent = argb (0xff2850e0);
    t.accentHover = argb (0xff1c3fbf);
    t.accentSubtle = argb (0xff2850e0).withAlpha (0.15f);
    t.success = argb (0xff0a6e30);
    t.warning = argb (0xffc47400);
    t.error = argb (0xffcc2936);

    t.transportIdle = t.textMuted;
    t.transportPlay = t.success;
    t.transportRecord = argb (0xffcc2936);
    t.soloActive = argb (0xffbb6d00);
    t.muteActive = argb (0xffcc2936);
    t.armActive = argb (0xffcc2936);
    t.dialogBackground = t.surface;
    t.dialogBorder = t.border;
    t.cardHighlight = white.withAlpha (0.85f);
    t.floatingShadow = black.withAlpha (0.4f);
    t.scrollbarThumb = black.withAlpha (0.3f);
    t.scrollbarTrack = black.withAlpha (0.04f);
    t.tooltipBackground = argb (0xff222238);
    t.tooltipText = argb (0xfff0f0f8);
    t.menuBackground = argb (0xfff6f6fa);
    t.menuBorder = t.borderStrong;
    t.menuHighlight = t.accent.withAlpha (0.16f);
    t.accentSecondary = t.accent;
    t.meterLow = t.success;
    t.meterMid = t.warning;
    t.meterHigh = t.error;
    t.accentTranslucent = t.accent.withAlpha (0.55f);
    t.accentSolid = t.accent;
    t.accentLine = t.accent;
    t.accentLineHover = t.accentHover;
    t.playhead = argb (0xffcc2936);
    t.gridLine = black.withAlpha (0.1f);
    t.gridLineBar = black.withAlpha (0.22f);
    t.selectionMarquee = t.accent.withAlpha (0.22f);
    t.timelineMarker = argb (0xffbb6d00);
    t.stemDrums = argb (0xffcc5522);
    t.stemBass = argb (0xff1e60b8);
    t.stemVocals = argb (0xffa82870);
    t.stemOther = argb (0xff0a6e30);
    t.stemGuitar = argb (0xff8b6530);
    t.stemPiano = argb (0xff6838a0);
    t.stemProgressFill = t.accent;
    t.stemProgressTrack = argb (0xffccccd8);
    t.vividBlue = argb (0xff2850e0);
    t.vividGreen = argb (0xff0a6e30);
    t.vividOrange = argb (0xffbb6d00);
    t.vividCyan = argb (0xff007a8c);
    t.vividPink = argb (0xffa82870);
    t.vividYellow = argb (0xff9a7b00);
    t.vividPurple = argb (0xff6838a0);
    t.vividCyanAlt = argb (0xff007a8c);
    t.infoTint = t.accent.withAlpha (0.22f);
    t.infoTintBorder = t.accent.withAlpha (0.8f);
    t.infoTintText = t.accent;
    t.successTint = t.success.withAlpha (0.18f);
    t.errorTint = t.error.withAlpha (0.18f);
    t.successTintText = t.success;
    t.errorTintText = t.error;
    t.debugBlue = t.accent;
    t.debugGreen = t.success;
    t.debugOrange = t.warning;
    t.debugCyan = argb (0xff007a8c);
    t.debugMuted = t.textMuted;
    t.debugRowSelected = t.accent.withAlpha (0.12f);
    t.chatSurface = argb (0xffe8e8f0);
    t.chatInputBackground = argb (0xfff2f2f8);
    t.heroGradientStart = argb (0xff050507);
    t.heroGradientEnd = argb (0xff12001e);
    t.welcomeBackground = argb (0xff0d0d12);
    t.chipBackground = argb (0xff13131a);
    t.paletteColours = { argb (0xff2850e0), argb (0xff6838a0), argb (0xffa82870), argb (0xffcc2936),
                         argb (0xffcc5522), argb (0xff9a7b00), argb (0xff0a6e30), argb (0xff007a6b),
                         argb (0xff007a8c), argb (0xff1e60b8) };

    t.shadowSm = shadow (black.withAlpha (0.14f), 4, 0, 1);
    t.shadowMd = shadow (black.withAlpha (0.2f), 8, 0, 3);
    t.shadowLg = shadow (black.withAlpha (0.28f), 16, 0, 6);
    t.shadowGlow = shadow (t.accent.withAlpha (0.3f), 8, 0, 0);

    t.elevationNone = elevation (argb (0x90000000), 4, 0, 0, 0.0f);
    t.elevationLow = elevation (black.withAlpha (0.1f), 4, 0, 1, 0.02f);
    t.elevationMid = elevation (black.withAlpha (0.16f), 8, 0, 3, 0.04f);
    t.elevationHigh = elevation (black.withAlpha (0.24f), 16, 0, 6, 0.06f);

    applyTypographyAndMetrics (t);
    return t;
}

Theme Theme::createDarkTheme()     { return createDarkTheme (AppSettings::getUiScale()); }
Theme Theme::createNocrixTheme()   { return createNocrixTheme (AppSettings::getUiScale()); }
Theme Theme::createMidnightTheme() { return createMidnightTheme (AppSettings::getUiScale()); }
Theme Theme::createLightTheme()    { return createLightTheme (AppSettings::getUiScale()); }

Theme Theme::createThemeByName (const juce::String& name, float scale)
{
    if (name == "nocrix")
        return createNocrixTheme (scale);

    if (name == "midnight")
        return createMidnightTheme (scale);

    if (name == "light")
        return createLightTheme (scale);

    return createDarkTheme (scale);
}
int scaledRowHeight (int storedHeight)
{
    return Theme::scaleMetric (storedHeight, getUiScale());
}

int scaledLaneHeight()
{
    return Theme::scaleMetric (60, getUiScale());
}
} // namespace kavrodaw::ui
