#include "ui/HoverTooltips.h"

namespace kavrodaw::ui
{
HoverTooltips::HoverTooltips (juce::Component& parentToUse, int delay, std::function<bool()> pointerTest)
    : parent (parentToUse), delayMs (delay), pointerOverProgram (std::move (pointerTest))
{
    if (! pointerOverProgram)
        pointerOverProgram = [] { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() != nullptr; };
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    // Made at once when the pointer is already over the program.
    if (pointerOverProgram())
        makeWindow();
}

HoverTooltips::~HoverTooltips()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    cancelPendingUpdate();
    window.reset();
}

void HoverTooltips::makeWindow()
{
    cancelPendingUpdate();
    if (window == nullptr)
        window = std::make_unique<juce::TooltipWindow> (&parent, delayMs);
}

void HoverTooltips::mouseEnter (const juce::MouseEvent&) { makeWindow(); }
void HoverTooltips::mouseMove (const juce::MouseEvent&) { makeWindow(); }

void HoverTooltips::mouseExit (const juce::MouseEvent&)
{
    // Leaving one component for another enters the other at once; leaving the window enters
    // nothing. Which of the two it was is known after this event.
    triggerAsyncUpdate();
}

void HoverTooltips::handleAsyncUpdate()
{
    if (! pointerOverProgram())
        window.reset();
}
} // namespace kavrodaw::ui
