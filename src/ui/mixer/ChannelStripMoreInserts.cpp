#include "ui/mixer/ChannelStripComponent.h"

#include "plugins/PluginSlotChain.h"

namespace kavrodaw::ui
{
// The strip shows at most 8 of the chain's 16 slots. Inserts in the slots below the rows shown
// still run: a tag on the last row says how many, and its menu reaches each of them through
// its own slot's menu.

juce::Array<int> ChannelStripComponent::getInsertSlotsOutOfSight() const
{
    juce::Array<int> slots;
    const auto* chain = getActivePluginChain();
    if (chain == nullptr || visiblePluginSlots <= 0)
        return slots;
    for (int slot = visiblePluginSlots; slot < plugins::PluginSlotChain::numSlots; ++slot)
    {
        const auto* host = chain->getPluginHost (slot);
        if ((host != nullptr && host->isLoaded()) || holdsWaitingInsert (slot))
            slots.add (slot);
    }
    return slots;
}

juce::String ChannelStripComponent::getInsertDisplayName (int slot) const
{
    const auto* chain = getActivePluginChain();
    const auto* host = chain != nullptr ? chain->getPluginHost (slot) : nullptr;
    if (host == nullptr || ! host->isLoaded())
        return {};
    const auto name = host->getPluginName();
    const auto description = host->getPluginDescription();
    // Two makers' plug-ins may share a name: then each says whose it is.
    for (int other = 0; other < plugins::PluginSlotChain::numSlots; ++other)
    {
        const auto* otherHost = other != slot ? chain->getPluginHost (other) : nullptr;
        if (otherHost == nullptr || ! otherHost->isLoaded() || otherHost->getPluginName() != name)
            continue;
        if (otherHost->getPluginDescription().createIdentifierString() == description.createIdentifierString())
            continue;
        const auto maker = description.manufacturerName.isNotEmpty() ? description.manufacturerName : description.pluginFormatName;
        return name + " (" + maker + ")";
    }
    return name;
}

juce::Rectangle<int> ChannelStripComponent::getMoreInsertsBounds() const
{
    if (getInsertSlotsOutOfSight().isEmpty())
        return {};
    // A small "+N" badge at the row's right end: the row keeps its name and its clicks
    // everywhere else.
    const auto row = getPluginSlotBounds (visiblePluginSlots - 1);
    const int width = juce::jmin (px (18), row.getWidth() / 4);
    return { row.getRight() - px (2) - width, row.getY() + px (3), width, juce::jmax (0, row.getHeight() - px (6)) };
}

juce::PopupMenu ChannelStripComponent::buildMoreInsertsMenu() const
{
    juce::PopupMenu menu;
    const auto* chain = getActivePluginChain();
    if (chain == nullptr)
        return menu;
    menu.addSectionHeader ("Inserts below the slots shown");
    for (const auto slot : getInsertSlotsOutOfSight())
    {
        const int base = (slot + 1) * moreInsertsIdBase;
        juce::PopupMenu slotMenu;
        const auto own = buildPluginSlotMenu (slot);
        for (juce::PopupMenu::MenuItemIterator it (own); it.next();)
        {
            auto item = it.getItem();
            if (item.itemID != 0)
                item.itemID += base;
            slotMenu.addItem (std::move (item));
        }
        const auto* host = chain->getPluginHost (slot);
        const auto running = host != nullptr && host->isLoaded();
        const auto name = running ? getInsertDisplayName (slot) : getMissingPluginName (slot) + " (not loaded)";
        // Numbered from 1, as the track header's automation menu numbers slots.
        menu.addSubMenu ("Slot " + juce::String (slot + 1) + ": " + name
                             + (running && chain->isMonitorOnly (slot) ? " (MON)" : juce::String()),
                         slotMenu);
    }
    return menu;
}

void ChannelStripComponent::showMoreInsertsMenu()
{
    const auto area = getMoreInsertsBounds();
    if (area.isEmpty())
        return;
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    const auto recentCopy = recentEffects_;
    buildMoreInsertsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (localAreaToGlobal (area)),
                                          [safe, recentCopy] (int result)
                                          {
                                              if (auto* s = safe.getComponent())
                                                  s->handleMoreInsertsMenuResult (result, recentCopy);
                                          });
}

void ChannelStripComponent::handleMoreInsertsMenuResult (int result, const std::vector<plugins::PluginDescription>& recentCopy)
{
    const int slot = result / moreInsertsIdBase - 1;
    if (result <= 0 || slot < 0 || slot >= plugins::PluginSlotChain::numSlots)
        return;
    handlePluginSlotMenuResult (slot, result % moreInsertsIdBase, recentCopy);
}
} // namespace kavrodaw::ui
