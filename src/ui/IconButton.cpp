#include "ui/IconButton.h"

#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
IconButton::IconButton (juce::Path iconToUse, bool isToggleable)
    : icon (std::move (iconToUse)),
      toggleable (isToggleable),
      iconColour (themeColour (&Theme::textSecondary)),
      activeColour (themeColour (&Theme::accent))
{
    setRepaintsOnMouseActivity (true);
}

IconButton::~IconButton() = default;

void IconButton::setIcon (const juce::Path& newIcon)   { icon = newIcon; repaint(); }
void IconButton::setToggled (bool shouldBeOn)
{
    // Owners mirror an outside state on every change they hear of: only a new state repaints.
    if (toggled == shouldBeOn)
        return;
    toggled = shouldBeOn;
    repaint();
}
void IconButton::setIconColour (juce::Colour colour)   { setIconColour ([colour] (const Theme&) { return colour; }); }
void IconButton::setActiveColour (juce::Colour colour) { setActiveColour ([colour] (const Theme&) { return colour; }); }
void IconButton::setIconColour (ThemeColour colour)    { iconColour = std::move (colour); repaint(); }
void IconButton::setActiveColour (ThemeColour colour)  { activeColour = std::move (colour); repaint(); }

void IconButton::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void IconButton::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    pressed = false;
    repaint();
}

void IconButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void IconButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;

    if (getLocalBounds().contains (e.getPosition()))
    {
        if (toggleable)
            toggled = ! toggled;

        if (onClick)
            onClick();
    }

    repaint();
}

juce::Colour IconButton::getCurrentIconColour() const
{
    const auto& theme = getTheme();
    const auto on = toggleable && toggled;
    auto colour = on ? activeColour (theme).brighter (0.1f) : iconColour (theme);

    if (pressed)
        colour = colour.brighter (0.5f);
    else if (hovered && ! on)
        colour = colour.brighter (0.3f);

    return colour;
}

void IconButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const auto r = 0.42f * std::min (bounds.getWidth(), bounds.getHeight());
    const juce::Rectangle<float> ring (cx - r + 0.5f, cy - r + 0.5f, 2.0f * r - 1.0f, 2.0f * r - 1.0f);

    auto disc = [&g, cx, cy] (float radius)
    {
        g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
    };

    // The hover and press marks are a tint of the theme's text colour: light on a dark theme,
    // dark on a light one.
    const auto& theme = getTheme();
    const auto tint = theme.textPrimary;
    if (toggleable && toggled)
    {
        const auto active = activeColour (theme);
        g.setColour (active.withAlpha (0.12f));
        disc (r + 3.0f);
        g.setColour (active.withAlpha (0.22f));
        disc (r);
        g.setColour (active.withAlpha (0.55f));
        g.drawEllipse (ring, 0.9f);
    }
    else if (pressed)
    {
        g.setColour (tint.withAlpha (0.12f));
        disc (r);
    }
    else if (hovered)
    {
        g.setColour (tint.withAlpha (0.06f));
        disc (r);
        g.setColour (tint.withAlpha (0.1f));
        g.drawEllipse (ring, 0.7f);
    }

    Icons::drawIcon (g, icon, Icons::iconArea (getLocalBounds(), 0.22f), getCurrentIconColour(), true, 1.5f);
}
} // namespace kavrodaw::ui
