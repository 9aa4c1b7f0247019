#pragma once

#include "model/AudioClipData.h"

#include <juce_graphics/juce_graphics.h>

namespace kavrodaw::ui::detail
{
/** Shades the area under a fade-in's gain curve between x1 and x2, from the bottom
    of the strip up to the curve, and outlines it. Nothing for an empty box.
*/
void drawFadeInEnvelope (juce::Graphics& g, int x1, int x2, int top, int bottom, model::ClipFadeType type,
                         juce::Colour fill, juce::Colour line);

/** The same for a fade-out. */
void drawFadeOutEnvelope (juce::Graphics& g, int x1, int x2, int top, int bottom, model::ClipFadeType type,
                          juce::Colour fill, juce::Colour line);

/** The number of line segments an envelope of the given pixel width is drawn with (8 to 96). */
int fadeEnvelopeSteps (int width);
} // namespace kavrodaw::ui::detail
