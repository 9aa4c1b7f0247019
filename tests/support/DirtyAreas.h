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

/** Keeps the display's pointer from reaching a component on the desktop and its children. A
    test's display may be shared: another program's clicks and pointer moves (the desktop tests
    drive the real pointer) cross this window, and each crossing of a header or a button asks for
    a hover repaint that no edit made. Whatever the pointer already hovers is let go at the next
    loop turn, before a recording clears what it kept. */
inline void keepThePointerOff (juce::Component& component)
{
    component.setInterceptsMouseClicks (false, false);
    juce::Desktop::getInstance().getMainMouseSource().triggerFakeMove();
}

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
