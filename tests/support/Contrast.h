#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <map>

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

/** How well the text in an area of a picture reads: the contrast between the colour most of the
    area has (its background) and the pixel farthest from it (the core of a letter or an icon).
    1 for an area of one colour (or none). */
inline double textContrastIn (const juce::Image& picture, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    area = area.getIntersection (picture.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[picture.getPixelAt (x, y).getARGB()];
    if (counts.empty())
        return 1.0;
    const auto background = juce::Colour (std::max_element (counts.begin(), counts.end(),
                                                             [] (const auto& a, const auto& b) { return a.second < b.second; })->first);
    double best = 1.0;
    for (const auto& entry : counts)
        best = std::max (best, contrastRatio (juce::Colour (entry.first), background));
    return best;
}
} // namespace kavrodaw::test
