#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** A mixer strip's fader or knob. A press of the menu button (the right button, or a
    Ctrl-click on a Mac) is not a drag: the control keeps its value through the whole
    gesture (press, drag, release, a second click) and hands the press to onPopupMenu,
    which opens its strip's menu. Every other gesture is the slider's own.
    Message thread only.
*/
class StripSlider : public juce::Slider
{
public:
    /** Called with the press of the menu button; nothing opens when empty. */
    std::function<void (const juce::MouseEvent&)> onPopupMenu;

    void mouseDown (const juce::MouseEvent& e) override
    {
        menuGesture = e.mods.isPopupMenu();
        if (! menuGesture)
        {
            juce::Slider::mouseDown (e);
            return;
        }
        if (onPopupMenu)
            onPopupMenu (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! menuGesture)
            juce::Slider::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! menuGesture)
            juce::Slider::mouseUp (e);
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        // The second click of a double-click is told after the release, with the buttons
        // that were down: a double right-click resets nothing either.
        if (! menuGesture && ! e.mods.isPopupMenu())
            juce::Slider::mouseDoubleClick (e);
    }

private:
    bool menuGesture = false;
};
} // namespace kavrodaw::ui
