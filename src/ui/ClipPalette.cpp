#include "ui/ClipPalette.h"

#include "ui/Theme.h"

#include <atomic>

namespace kavrodaw::ui
{
namespace
{
std::vector<juce::Colour> buildPalette()
{
    const auto& theme = getTheme();
    const std::array<juce::Colour, 6> bases { theme.stemVocals, theme.stemDrums, theme.stemOther,
                                              theme.stemBass,   theme.stemPiano, theme.stemGuitar };
    std::vector<juce::Colour> palette;
    palette.reserve (42);

    for (size_t k = 0; k < bases.size(); ++k)
    {
        float h0 = 0, s0 = 0, b0 = 0, h1 = 0, s1 = 0, b1 = 0;
        bases[k].getHSB (h0, s0, b0);
        bases[(k + 1) % bases.size()].getHSB (h1, s1, b1);

        for (int i = 0; i < 7; ++i)
        {
            const float t = (float) i / 7.0f;
            float step = h1 - h0;
            if (step > 0.5f)
                step -= 1.0f;
            else if (step < -0.5f)
                step += 1.0f;

            float hue = h0 + step * t;
            if (hue < 0.0f)
                hue += 1.0f;
            else if (hue > 1.0f)
                hue -= 1.0f;

            const float sat = juce::jlimit (0.55f, 0.95f, s0 + (s1 - s0) * t);
            const float bri = juce::jlimit (0.7f, 0.95f, b0 + (b1 - b0) * t);
            palette.push_back (juce::Colour::fromHSV (hue, sat, bri, 1.0f));
        }
    }

    return palette;
}

std::atomic<unsigned int> paletteCounter { 0 };
} // namespace

const std::vector<juce::Colour>& getClipPalette()
{
    static const std::vector<juce::Colour> palette = buildPalette();
    return palette;
}

juce::Colour nextPaletteColor()
{
    const auto& palette = getClipPalette();
    const auto n = paletteCounter.fetch_add (1);

    if (palette.empty())
        return juce::Colours::transparentBlack;

    return palette[(size_t) (n % (unsigned int) palette.size())];
}
} // namespace kavrodaw::ui
