#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavrodaw::ui
{
/** The busy spinner and progress ring drawn by the generation panels and the render
    overlay. Stateless: the caller advances the phase over time.
*/
struct Spinner
{
    /** Draws one frame into area. phase is an angle in radians; a negative progress
        draws the endless spinner (a 216-degree arc starting at the phase), a progress
        from 0 to 1 a ring filled clockwise from 12 o'clock. An area too small for a
        positive radius draws nothing; above a radius of 14 a faster orbit arc circles
        outside the ring.
    */
    static void paintInto (juce::Graphics& g, juce::Rectangle<float> area, float phase, juce::Colour arcColour,
                           juce::Colour trackColour, double progress);
};
} // namespace kavrodaw::ui
