#include "ui/editor/MixerSlideLayout.h"

#include "ui/mixer/ChannelStripComponent.h"
#include "ui/mixer/MixerPanel.h"

namespace kavrodaw::ui
{
namespace
{
    /** Between the toggle and what is around it: the ruler's row above, the panel below. */
    constexpr int toggleGap = 8;

    /** The toggle's distance from the area's right edge to its own right edge. */
    constexpr int toggleInset = 10;
} // namespace

int MixerSlideLayout::leastPanelHeight (float scale)
{
    return juce::jmax (320, ChannelStripComponent::leastHeightWithAnInsertRow (scale) + MixerPanel::heightLostToScrollBar (scale));
}

int MixerSlideLayout::openPanelHeight (int areaHeight, int askedHeight, float scale)
{
    const auto least = leastPanelHeight (scale);
    return askedHeight < least ? least : juce::jmin (askedHeight, juce::jmax (areaHeight, least));
}

juce::Rectangle<int> MixerSlideLayout::openToggle (juce::Rectangle<int> area, int panelTop, int rulerHeight, int masterColumnX)
{
    const int y = juce::jmax (area.getY() + rulerHeight + toggleGap, panelTop - 72);
    if (y + toggleSide + toggleGap <= panelTop)
        return { area.getRight() - toggleInset - toggleSide, y, toggleSide, toggleSide };

    // No room above the panel: on its top, left of the master strip's column.
    return { masterColumnX - toggleGap - toggleSide, juce::jmax (area.getY(), panelTop) + toggleGap, toggleSide, toggleSide };
}

int MixerSlideLayout::roomForOpenToggle (juce::Rectangle<int> toggle, int panelTop, int masterColumnX)
{
    return toggle.getY() >= panelTop ? juce::jmax (0, masterColumnX - toggle.getX()) : 0;
}

juce::Rectangle<int> MixerSlideLayout::closedToggle (juce::Rectangle<int> area)
{
    return { area.getRight() - toggleInset - toggleSide, area.getBottom() - 76, toggleSide, toggleSide };
}

int MixerSlideLayout::masterColumnLeft (const MixerPanel& panel)
{
    // The panel paints a 2-pixel divider left of its master strip.
    if (panel.masterStrip == nullptr)
        return panel.getRight();
    return panel.getX() + panel.masterStrip->getX() - 2;
}
} // namespace kavrodaw::ui
