#pragma once

#include "ui/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** A borderless button that draws one vector icon with a soft circular hover,
    press and on state. Momentary, or self-toggling when made toggleable.

    Owners that mirror an outside state call setToggled with the real value after
    acting on a click. Message thread only.
*/
class IconButton : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    IconButton (juce::Path icon, bool toggleable);
    ~IconButton() override;

    /** Called when a press is released inside the button, after a toggleable button has flipped. */
    std::function<void()> onClick;

    void setIcon (const juce::Path&);
    void setToggled (bool shouldBeOn);
    /** The icon's colour, and its colour while toggled on: fixed, or taken from the theme
        at each paint (so that they follow a change of theme). */
    void setIconColour (juce::Colour);
    void setActiveColour (juce::Colour);
    void setIconColour (ThemeColour);
    void setActiveColour (ThemeColour);

    bool isToggled() const noexcept     { return toggled; }
    bool isToggleable() const noexcept  { return toggleable; }
    bool isHovered() const noexcept     { return hovered; }
    bool isPressed() const noexcept     { return pressed; }

    /** The colour the icon is drawn in for the current state. */
    juce::Colour getCurrentIconColour() const;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::Path icon;
    bool toggleable;
    bool toggled = false;
    bool hovered = false;
    bool pressed = false;
    ThemeColour iconColour;
    ThemeColour activeColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
} // namespace kavrodaw::ui
