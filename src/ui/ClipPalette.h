#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kavrodaw::ui
{
/** The process-wide clip palette of 42 colours, built once on first use from the
    current theme: seven steps from each of six theme colours toward the next.
    Message thread only.
*/
const std::vector<juce::Colour>& getClipPalette();

/** The next colour of the palette in one process-wide rotation shared by every
    view that colours new clips and tracks: the n-th call returns entry n modulo
    the palette size. Message thread only.
*/
juce::Colour nextPaletteColor();
} // namespace kavrodaw::ui
