#include "ui/DialogFit.h"

namespace kavrodaw::ui
{
void fitTogglesToTheirText (juce::AlertWindow& window)
{
    bool widened = false;
    for (auto* child : window.getChildren())
    {
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
        {
            if (const int needed = widthToShowToggleText (*toggle); needed > toggle->getWidth())
            {
                toggle->setSize (needed, toggle->getHeight());
                widened = true;
            }
        }
    }

    // The box takes its width from its parts' sizes whenever it lays itself out.
    if (widened)
        window.sendLookAndFeelChange();
}
} // namespace kavrodaw::ui
