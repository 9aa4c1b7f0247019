#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavrodaw::ui
{
/** The program's vector icons. Each factory returns a new path in the unit square
    (x and y from 0 to 1, y downwards), built from JUCE path primitives with the
    default non-zero winding, so an inner shape adds to a filled icon rather than
    cutting a hole and single lines add nothing when filled.

    The factories are pure and may run on any thread; drawIcon paints, so it runs
    where painting is allowed.
*/
class Icons final
{
public:
    static juce::Path play();
    static juce::Path pause();
    static juce::Path stop();
    static juce::Path record();
    static juce::Path rewind();
    static juce::Path loop();
    static juce::Path metronome();
    static juce::Path quantize();
    static juce::Path settings();
    static juce::Path veriZudozLips();
    static juce::Path waveform();
    static juce::Path mixer();
    static juce::Path externalLink();
    static juce::Path chat();
    static juce::Path instrument();
    static juce::Path muteIcon();
    static juce::Path soloIcon();
    static juce::Path panIcon();
    static juce::Path fxChain();
    static juce::Path colorDot();
    static juce::Path midiNote();
    static juce::Path gamepad();
    static juce::Path sectionFlag();
    static juce::Path trackList();
    static juce::Path download();
    static juce::Path autoScroll();
    static juce::Path scissors();
    static juce::Path pointer();
    static juce::Path windowClose();
    static juce::Path windowExpand();
    static juce::Path chevronLeft();
    static juce::Path chevronRight();
    static juce::Path chevronDown();
    static juce::Path folder();
    static juce::Path shuffle();
    static juce::Path refresh();
    static juce::Path star();
    static juce::Path import();
    static juce::Path vrHeadset();

    /** Draws an icon stretched to the area (the axes scale independently): filled,
        or stroked with a plain stroke of strokeWidth pixels (mitred joints, butt ends).
    */
    static void drawIcon (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> area,
                          juce::Colour colour, bool filled, float strokeWidth);

    /** The bounds shrunk on every side by min(width, height) × fraction, sizes not below 0. */
    static juce::Rectangle<float> iconArea (juce::Rectangle<int> bounds, float fraction);

private:
    Icons() = delete;
};
} // namespace kavrodaw::ui
