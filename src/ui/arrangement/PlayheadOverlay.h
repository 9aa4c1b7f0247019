#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kavrodaw::ui
{
/** A click-through vertical playhead line, three pixels wide and centred on its x.
    The arrangement keeps one hidden and paints its playhead itself. Message thread only.
*/
class PlayheadOverlay final : public juce::Component
{
public:
    PlayheadOverlay();

    /** Places the line at x, from y down over the height; nothing when already there. */
    void updatePosition (int x, int y, int height);

    bool hitTest (int, int) override { return false; }
    void paint (juce::Graphics&) override;

    juce::Colour lineColour { 0xffff4757 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayheadOverlay)
};
} // namespace kavrodaw::ui
