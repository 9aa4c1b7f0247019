#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
} // namespace kavrodaw::test
