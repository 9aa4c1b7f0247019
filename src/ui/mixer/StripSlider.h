#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace kavrodaw::ui
{
/** A mixer strip's fader or knob. A press of the menu button (the right button, or a
    Ctrl-click on a Mac) is not a drag: the control keeps its value through the whole
    gesture (press, drag, release, a second click) and hands the press to onPopupMenu,
    which opens its strip's menu. Every other gesture is the slider's own. During a drag that
    began on the thumb (any drag of a knob) it tells whether the pointer is back where the press
    was, along the control's axis (isAtPressPosition): a pixel's own value is rounded, and a
    level that sits on no pixel must come back exact there. Back there it calls onBackAtPress
    even when the slider's own value did not change (a neighbouring pixel can round to the
    pressed pixel's value): the owner gives back the exact level. A press beside a fader's thumb
    moves the fader to the pixel's value, as ever. Message thread only.
*/
class StripSlider : public juce::Slider
{
public:
    /** Called with the press of the menu button; nothing opens when empty. */
    std::function<void (const juce::MouseEvent&)> onPopupMenu;

    /** Called during a drag from the thumb, on each move that brings the pointer back where it
        was pressed (and at the release there) without a change of the slider's value. */
    std::function<void()> onBackAtPress;

    /** Whether a drag that began on the thumb (of a knob: any) is under way and the pointer is
        where it was pressed (along the axis that moves the value). */
    bool isAtPressPosition() const noexcept { return pressed && atPress; }

    void mouseDown (const juce::MouseEvent& e) override
    {
        menuGesture = e.mods.isPopupMenu();
        if (! menuGesture)
        {
            pressAt = e.position;
            pressed = atPress = pressesTheThumb (e.position);
            juce::Slider::mouseDown (e);
            return;
        }
        if (onPopupMenu)
            onPopupMenu (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (menuGesture)
            return;
        atPress = pressed && sameAlongTheAxis (e.position);
        const auto before = getValue();
        juce::Slider::mouseDrag (e);
        if (isAtPressPosition() && getValue() == before)
            backAtPress();
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (menuGesture)
            return;
        // Before the slider ends its drag: the level given back is a move of that drag.
        atPress = pressed && sameAlongTheAxis (e.position);
        if (isAtPressPosition())
            backAtPress();
        juce::Slider::mouseUp (e);
        pressed = atPress = false;
    }

    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        // The second click of a double-click is told after the release, with the buttons
        // that were down: a double right-click resets nothing either.
        if (! menuGesture && ! e.mods.isPopupMenu())
            juce::Slider::mouseDoubleClick (e);
    }

private:
    void backAtPress()
    {
        if (onBackAtPress)
            onBackAtPress();
    }

    bool pressesTheThumb (juce::Point<float> p)
    {
        const auto style = getSliderStyle();
        if (style != LinearVertical && style != LinearHorizontal)
            return true; // a knob turns from where it is, wherever it is pressed
        const auto thumb = getPositionOfValue (getValue());
        const auto along = style == LinearVertical ? p.y : p.x;
        return std::abs (along - (float) thumb) <= (float) getLookAndFeel().getSliderThumbRadius (*this);
    }

    bool sameAlongTheAxis (juce::Point<float> p) const noexcept
    {
        const auto style = getSliderStyle();
        const bool alongX = style == LinearHorizontal || style == LinearBar || style == RotaryHorizontalDrag
                            || style == RotaryHorizontalVerticalDrag;
        const bool alongY = ! alongX || style == RotaryHorizontalVerticalDrag;
        return (! alongX || p.x == pressAt.x) && (! alongY || p.y == pressAt.y);
    }

    bool menuGesture = false;
    bool pressed = false, atPress = false;
    juce::Point<float> pressAt;
};
} // namespace kavrodaw::ui
