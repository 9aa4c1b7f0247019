#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavrodaw::ui
{
struct Theme;

/** How drawCard draws a card: shadow and top highlight (usually copied from one of
    the theme's elevation presets), an optional accent strip and the corner radius.
*/
struct CardStyle
{
    juce::DropShadow shadow;               // drawn when its radius is above 0
    float highlight = 0.0f;                // added brightness of the top; above 0 also draws the highlight band
    juce::Colour accentColour;             // transparent: no strip
    int accentEdge = 0;                    // 0 none, 1 left edge, 2 top edge
    float accentThickness = 3.0f;
    float cornerRadius = -1.0f;            // negative: the theme's radiusLg
};

/** Stateless drawing routines shared by panels: cards, panels, headers, badges,
    list rows, strips, bars, animated dots, the countdown ring and glows.

    Each routine reads the theme it is given and keeps nothing; animated ones take
    their phase from the caller. Message thread only (they paint).
*/
class PaintHelpers final
{
public:
    struct GradientBarStyle
    {
        juce::Colour startColour { 0xff5b7fff };
        juce::Colour endColour { 0xff7b9aff };
        bool gloss = true;
        float cornerRadius = 3.0f;
    };

    struct CircularTimerStyle
    {
        float radius = 48.0f;       // multiplied by the UI scale
        float strokeWidth = 6.0f;   // multiplied by the UI scale
        bool showBar = false;
    };

    static void drawCard (juce::Graphics&, juce::Rectangle<float> bounds, const Theme&, const CardStyle&);
    static void drawGlowCard (juce::Graphics&, juce::Rectangle<float> bounds, const Theme&,
                              juce::Colour glow, float intensity, const CardStyle&);
    static void drawPanel (juce::Graphics&, juce::Rectangle<float> bounds, const Theme&, juce::Colour tint, float tintAmount);
    static void drawSectionHeader (juce::Graphics&, juce::Rectangle<int> bounds, const juce::String& title, const Theme&);
    static void drawBadge (juce::Graphics&, juce::Rectangle<int> bounds, const juce::String& text, juce::Colour fill, const Theme&);
    static void drawListRow (juce::Graphics&, juce::Rectangle<int> row, bool selected, bool hovered, bool alternate, const Theme&);
    static void drawStatusStrip (juce::Graphics&, juce::Rectangle<float> bounds, juce::Colour, float alpha, const Theme&);
    static void drawGradientBar (juce::Graphics&, juce::Rectangle<float> bounds, float value,
                                 const GradientBarStyle&, const Theme&);
    static void drawBouncingDots (juce::Graphics&, juce::Rectangle<float> bounds, float phase,
                                  juce::Colour, const Theme&, int count);
    static void drawProgressDots (juce::Graphics&, juce::Rectangle<int> bounds, int current, int total,
                                  float phase, const Theme&);
    static void drawCircularTimer (juce::Graphics&, juce::Rectangle<int> bounds, int remainingSeconds,
                                   int totalSeconds, float pulse, const Theme&, const CircularTimerStyle&);
    static void drawScoreGlow (juce::Graphics&, float cx, float cy, float radius, juce::Colour, float phase);

    /** The height of the text wrapped by word into maxWidth, never below the font
        height; 0 for an empty text or a width of 0 or less.
    */
    static int measureTextHeight (const juce::Font&, const juce::String& text, int maxWidth);

    /** "m:ss" of a number of seconds, as the countdown ring prints it. */
    static juce::String formatCountdown (int remainingSeconds);

private:
    PaintHelpers() = delete;
};
} // namespace kavrodaw::ui
