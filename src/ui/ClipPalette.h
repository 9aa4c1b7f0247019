#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kavrodaw::ui
{
/** The process-wide palette of 42 clip and track colours: seven steps from each
    of the theme's six stem colours (vocals, drums, other, bass, piano, guitar)
    toward the next, built once from the theme active at first use. Message thread.
*/
const std::vector<juce::Colour>& getClipPalette();

/** The palette colour at one process-wide counter (modulo the palette size;
    transparent black for an empty palette), then advances the counter. Every
    view that colours new clips or tracks walks the palette through this one
    rotation.
*/
juce::Colour nextPaletteColor();
} // namespace kavrodaw::ui
