#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kavrodaw::ui
{
/** The three font families of the interface and the nine fonts built from them
    at the theme's UI scale (heights are exact products, not rounded).
*/
struct Typography
{
    juce::String sansFamily;
    juce::String monoFamily;
    juce::String displayFamily;

    juce::Font display;
    juce::Font title;
    juce::Font heading;
    juce::Font body;
    juce::Font small;
    juce::Font tiny;
    juce::Font mono;
    juce::Font monoSmall;
    juce::Font label;
};

/** A drop shadow with the brightness added to the top of a card that carries it. */
struct Elevation
{
    juce::DropShadow shadow;
    float highlight = 0.0f;
};

/** The process-wide look of the interface: named colours, typography, metrics,
    shadows, elevation presets, animation constants and the UI scale they were
    built for.

    A plain value. Painters fetch the one process-wide instance with getTheme() on
    every paint and keep no copy, so a change of theme or scale shows at the next
    repaint; a colour a component keeps (a colour id, a placeholder) is given through
    setThemeColour and its kin (ThemeColours.h), which set it again when the theme
    changes. Spacing metrics are scaled (rounded, halves to even); radii, outline
    widths, shadows and animation constants are not.
*/
struct Theme
{
    //==============================================================================
    juce::Colour windowBackground, insetBackground, surface, controlBackground, hoverBackground,
                 buttonBase, borderStrong, border, focusOutline;
    juce::Colour textPrimary, textSecondary, textMuted;
    juce::Colour accent, accentHover, accentSubtle;
    juce::Colour success, warning, error;
    juce::Colour transportIdle, transportPlay, transportRecord;
    juce::Colour soloActive, muteActive, armActive;
    juce::Colour dialogBackground, dialogBorder, cardHighlight, floatingShadow;
    juce::Colour scrollbarThumb, scrollbarTrack;
    juce::Colour tooltipBackground, tooltipText;
    juce::Colour menuBackground, menuBorder, menuHighlight;
    juce::Colour accentSecondary;
    juce::Colour meterLow, meterMid, meterHigh;
    juce::Colour accentTranslucent, accentSolid, accentLine, accentLineHover;
    juce::Colour playhead, gridLine, gridLineBar, selectionMarquee, timelineMarker;
    juce::Colour stemDrums, stemBass, stemVocals, stemOther, stemGuitar, stemPiano;
    juce::Colour stemProgressFill, stemProgressTrack;
    juce::Colour vividBlue, vividGreen, vividOrange, vividCyan, vividPink, vividYellow, vividPurple, vividCyanAlt;
    juce::Colour infoTint, infoTintBorder, infoTintText;
    juce::Colour successTint, errorTint, successTintText, errorTintText;
    juce::Colour debugBlue, debugGreen, debugOrange, debugCyan, debugMuted, debugRowSelected;
    juce::Colour chatSurface, chatInputBackground;
    juce::Colour heroGradientStart, heroGradientEnd, welcomeBackground, chipBackground;
    std::array<juce::Colour, 10> paletteColours {};

    //==============================================================================
    Typography typography;

    // Scaled metrics
    int spaceXs = 2, spaceSm = 4, spaceMd = 6, spaceLg = 8, spaceXl = 12,
        space2xl = 16, space3xl = 24, space4xl = 32;
    int panelPadding = 12, sectionGap = 16, rowGap = 6, rowHeight = 28;

    // Unscaled metrics
    int radiusNone = 0, radiusSm = 4, radiusMd = 6, radiusLg = 8, radiusXl = 12, radiusFull = 9999;
    float borderWidth = 1.0f, borderWidthStrong = 1.5f, focusRingWidth = 1.5f;
    int dialogRadius = 16, cardRadius = 8, buttonRadius = 12;

    juce::DropShadow shadowSm, shadowMd, shadowLg, shadowGlow;
    Elevation elevationNone, elevationLow, elevationMid, elevationHigh;

    int animationFastMs = 80, animationNormalMs = 150, animationSlowMs = 300;
    int animationFrameRate = 60, animationFrameRateLow = 30;
    float animationPhaseStep = 0.05f;

    /** The clamped scale, in [0.75, 2.0], the theme was built with. */
    float uiScale = 1.0f;

    //==============================================================================
    /** The factories clamp the scale to [0.75, 2.0]; the overloads without an
        argument use the stored UI scale.
    */
    static Theme createDarkTheme (float scale);
    static Theme createNocrixTheme (float scale);
    static Theme createMidnightTheme (float scale);
    static Theme createLightTheme (float scale);
    static Theme createDarkTheme();
    static Theme createNocrixTheme();
    static Theme createMidnightTheme();
    static Theme createLightTheme();

    /** "nocrix", "midnight" and "light" (exact, case-sensitive); anything else is dark. */
    static Theme createThemeByName (const juce::String& name, float scale);

    static constexpr float minUiScale = 0.75f;
    static constexpr float maxUiScale = 2.0f;
    static float clampUiScale (float scale) noexcept;

    /** base × scale rounded to the nearest integer, halves to even. */
    static int scaleMetric (int base, float scale) noexcept;
};

//==============================================================================
// The process-wide theme. Message thread only.

/** The process-wide theme, built on first use from the stored theme name and UI
    scale. Its address stays the same across theme and scale changes.
*/
const Theme& getTheme();

/** Copies the given theme into the process-wide instance (creating it if needed). */
void setTheme (const Theme& theme);

/** Deletes the process-wide instance; the next getTheme() builds a fresh one. */
void resetTheme();

/** Clamps, stores ("uiScale") and applies a UI scale to the stored theme. Notifies nobody. */
void applyUiScale (float scale);

/** Stores ("themeName") a theme name unchanged and applies it at the stored scale. Notifies nobody. */
void applyThemeName (const juce::String& name);

/** The stored theme name ("dark" when none is stored), not necessarily the theme built. */
juce::String getThemeName();

/** The UI scale of the current theme. */
float getUiScale();

/** A track row's height on screen: the track's stored height (at UI scale 1) scaled by the UI scale.
    Track headers and the arrangement's rows use it alike, so they stay level. */
int scaledRowHeight (int storedHeight);

/** An automation lane's height on screen (60 at UI scale 1). */
int scaledLaneHeight();
} // namespace kavrodaw::ui
