#include "ui/ClipPalette.h"

#include "ui/Theme.h"

namespace kavrodaw::ui
{
namespace
{
std::vector<juce::Colour> buildClipPalette()
{
    const auto& theme = getTheme();
    const juce::Colour anchors[] { theme.vividBlue, theme.vividCyan, theme.vividGreen,
                                   theme.vividYellow, theme.vividOrange, theme.vividPink };
    constexpr int stepsPerAnchor = 7;

    std::vector<juce::Colour> palette;
    palette.reserve (std::size (anchors) * stepsPerAnchor);
    for (size_t i = 0; i < std::size (anchors); ++i)
    {
        const auto from = anchors[i];
        const auto to = anchors[(i + 1) % std::size (anchors)];
        for (int step = 0; step < stepsPerAnchor; ++step)
            palette.push_back (from.interpolatedWith (to, (float) step / (float) stepsPerAnchor));
    }
    return palette;
}

size_t paletteCounter = 0;
} // namespace

const std::vector<juce::Colour>& getClipPalette()
{
    static const std::vector<juce::Colour> palette = buildClipPalette();
    return palette;
}

juce::Colour nextPaletteColor()
{
    const auto& palette = getClipPalette();
    return palette[paletteCounter++ % palette.size()];
}
} // namespace kavrodaw::ui
