#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace kavrodaw::test
{
/** The relative luminance of a colour (sRGB channels made linear, weighted as the eye sees them). */
inline double relativeLuminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 v)
    {
        const auto x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

/** How far apart two colours read, from 1 (the same) to 21 (black on white). */
inline double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}
} // namespace kavrodaw::test
