#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::test
{
/** Keeps the areas a component asks to have repainted, as a window would before its next
    frame. Given to the component with setCachedComponentImage, which takes ownership; set
    bounds to the component's local bounds first. */
struct DirtyAreas final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.add (bounds);
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area.getIntersection (bounds));
        return true;
    }
    void releaseResources() override {}

    juce::Rectangle<int> bounds;
    juce::RectangleList<int> areas;
};

/** Makes the edit with nothing recorded before it, then waits: until its first repaint when
    one is expected, else as long as a repaint that should not come takes to be asked for; then
    a moment more for the rest of what it repaints. False when the edit was not made. */
inline bool recordRepaintsOf (DirtyAreas& dirty, const std::function<bool()>& edit, bool repaintExpected)
{
    pumpFor (20);
    dirty.areas.clear();
    if (! edit())
        return false;
    if (repaintExpected)
        (void) pumpUntil ([&dirty] { return ! dirty.areas.isEmpty(); }, 1000);
    else
        pumpFor (60);
    pumpFor (20);
    return true;
}
} // namespace kavrodaw::test
