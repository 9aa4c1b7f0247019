#pragma once

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui::welcome
{
/** The welcome window keeps its dark brand background in every theme: its words take the
    theme's colour in the shade of it that reaches the contrast there, or, where no shade of
    that hue does (a light theme's dark grey), the light text that reads on it, a little softened. */
inline juce::Colour welcomeText (const Theme& theme, juce::Colour wanted, juce::Colour background, float contrast = 4.5f)
{
    const auto shade = readableShadeOf (wanted, background, contrast);
    if (readingContrast (shade, background) >= contrast)
        return shade;
    return textColourOn (background, theme).interpolatedWith (background, 0.2f);
}

inline juce::Colour welcomeText (const Theme& theme, juce::Colour wanted) { return welcomeText (theme, wanted, theme.welcomeBackground); }
inline juce::Colour welcomeText (const Theme& theme) { return welcomeText (theme, theme.textPrimary); }

/** The secondary words: small body text, aimed above 4.5 since the soft edges of small letters take some of it. */
inline juce::Colour welcomeSubtext (const Theme& theme, juce::Colour background)
{
    return welcomeText (theme, theme.textSecondary, background, 7.0f);
}

inline juce::Colour welcomeSubtext (const Theme& theme) { return welcomeSubtext (theme, theme.welcomeBackground); }
} // namespace kavrodaw::ui::welcome
