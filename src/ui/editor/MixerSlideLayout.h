#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kavrodaw::ui
{
class MixerPanel;

/** Where the mixer slide panel and the round mixer toggle go in the arrangement's area.

    The toggle floats at the area's right, 10 in from its edge: 76 above the area's bottom while
    the slide is closed, 72 above the panel's top while it is open, but never over the ruler's
    row (with its tools and zoom). Where the open panel leaves it no room above (a tall panel, a
    low window), the toggle goes onto the panel's top, left of the master strip's column, and the
    strips' area leaves it that column: under the toggle a strip's name and instrument could be
    neither read nor clicked, and the master's name, Meters and Inline would stay hidden.
    Pure functions of the geometry. */
struct MixerSlideLayout
{
    static constexpr int toggleSide = 44;

    /** The open panel's least height at a UI scale: 320, and at larger scales what a strip
        above the strips' scroll bar needs to show an insert row beside a usable fader. */
    static int leastPanelHeight (float scale);

    /** The open panel's height in an area of this height, for the height asked for: the least
        height at this UI scale at least, else at most the area's height. */
    static int openPanelHeight (int areaHeight, int askedHeight, float scale);

    /** The toggle's place while the panel is open with its top at panelTop. masterColumnX is
        the left edge of the panel's master column, in the area's coordinates. */
    static juce::Rectangle<int> openToggle (juce::Rectangle<int> area, int panelTop, int rulerHeight, int masterColumnX);

    /** The width of the panel's strips' area the open toggle takes (0 when it lies above the
        panel): the strips keep clear of it. */
    static int roomForOpenToggle (juce::Rectangle<int> toggle, int panelTop, int masterColumnX);

    /** The toggle's place while the slide is closed. */
    static juce::Rectangle<int> closedToggle (juce::Rectangle<int> area);

    /** The left edge of the panel's master column (the divider left of the master strip), in
        the panel's parent's coordinates. */
    static int masterColumnLeft (const MixerPanel& panel);
};
} // namespace kavrodaw::ui
