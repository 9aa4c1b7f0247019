#include "ui/arrangement/PlayheadOverlay.h"

namespace kavrodaw::ui
{
PlayheadOverlay::PlayheadOverlay()
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
}

void PlayheadOverlay::updatePosition (int x, int y, int height)
{
    const juce::Rectangle<int> wanted (x - 1, y, 3, height);
    if (getBounds() != wanted)
        setBounds (wanted);
}

void PlayheadOverlay::paint (juce::Graphics& g)
{
    g.setColour (lineColour);
    g.fillRect (0, 0, 2, getHeight());
}
} // namespace kavrodaw::ui
