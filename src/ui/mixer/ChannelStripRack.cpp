#include "ui/mixer/ChannelStripComponent.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/UserFolders.h"
#include "engine/processors/InsertChainSync.h"
#include "engine/processors/TrackProcessor.h"
#include "model/AtomicFileWriter.h"
#include "model/Bus.h"
#include "model/Project.h"
#include "model/ValueTreeXmlReader.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "ui/mixer/PluginWindowSeams.h"

namespace kavrodaw::ui
{
namespace
{
constexpr auto fxDragPrefix = "FXDRAG:";
constexpr auto pluginDragPrefix = "PLUGIN:";

bool occupied (const plugins::PluginSlotChain& chain, int slot)
{
    auto* host = chain.getPluginHost (slot);
    return host != nullptr && host->isLoaded();
}

/** What a slot holds, to put it back or elsewhere. */
struct SlotContents
{
    juce::PluginDescription description;
    juce::MemoryBlock state;
    bool bypassed = false, monitorOnly = false;
};

std::optional<SlotContents> takeContents (plugins::PluginSlotChain& chain, int slot)
{
    auto* host = chain.getPluginHost (slot);
    if (host == nullptr || ! host->isLoaded())
        return std::nullopt;
    return SlotContents { host->getPluginDescription(), host->getState(), host->isBypassed(), chain.isMonitorOnly (slot) };
}

void restoreInto (plugins::PluginSlotChain& chain, int slot, const SlotContents& c)
{
    if (auto* host = chain.getPluginHost (slot))
    {
        if (c.state.getSize() > 0)
            host->setState (c.state);
        host->setBypass (c.bypassed);
    }
    chain.setMonitorOnly (slot, c.monitorOnly);
}

/** A dropped slot text: "FXDRAG:" and a decimal slot number 0..15; anything else is refused. */
std::optional<int> parseFxDrag (const juce::String& text)
{
    if (! text.startsWith (fxDragPrefix))
        return std::nullopt;
    const auto digits = text.fromFirstOccurrenceOf (fxDragPrefix, false, false);
    if (digits.isEmpty() || digits.length() > 2 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;
    const auto slot = digits.getIntValue();
    if (slot < 0 || slot >= plugins::PluginSlotChain::numSlots)
        return std::nullopt;
    return slot;
}

void defaultLoadFailure (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}
} // namespace

std::function<juce::StringArray()> ChannelStripComponent::favouriteKeys = [] { return AppSettings::getPluginFavorites(); };
std::function<void (const juce::String&, const juce::String&)> ChannelStripComponent::showLoadFailure = defaultLoadFailure;

//==============================================================================
plugins::PluginSlotChain* ChannelStripComponent::getActivePluginChain() const
{
    if (processor != nullptr)
        return &processor->getPluginChain();
    if (busChainProvider)
        return busChainProvider();
    return nullptr;
}

juce::String ChannelStripComponent::getMissingPluginName (int slot) const
{
    const auto* chain = getActivePluginChain();
    if (chain != nullptr)
        if (const auto* host = chain->getPluginHost (slot); host != nullptr && host->isLoaded())
            return {};

    const std::vector<std::unique_ptr<model::PluginState>>* states = nullptr;
    if (bus != nullptr)
        states = &bus->getPlugins();
    else if (track != nullptr)
        states = &track->getPlugins();
    if (states == nullptr)
        return {};

    for (int i = 0; i < (int) states->size(); ++i)
        if (const auto* state = (*states)[(size_t) i].get(); state != nullptr && insertsync::slotFor (*state, i) == slot)
            return state->getPluginName();
    return {};
}

juce::Rectangle<int> ChannelStripComponent::getPluginSlotBounds (int slot) const
{
    if (slot < 0 || slot >= visiblePluginSlots)
        return {};
    return { 8, pluginSlotsTop + 20 * slot, juce::jmax (0, getWidth() - 16), 18 };
}

int ChannelStripComponent::getPluginSlotAtPosition (const juce::Point<int>& p) const
{
    for (int i = 0; i < visiblePluginSlots; ++i)
        if (getPluginSlotBounds (i).contains (p))
            return i;
    return -1;
}

int ChannelStripComponent::getInsertionIndexAtY (int y) const
{
    for (int i = 0; i < visiblePluginSlots; ++i)
        if (y < pluginSlotsTop + 20 * i + 9)
            return i;
    return visiblePluginSlots;
}

int ChannelStripComponent::getInsertionLineY (int index) const
{
    if (visiblePluginSlots <= 0)
        return pluginSlotsTop;
    return pluginSlotsTop + 20 * juce::jlimit (0, visiblePluginSlots, index) - 1;
}

void ChannelStripComponent::setPluginRackEnabled (bool enabled)
{
    if (enabled == pluginRackEnabled)
        return;
    pluginRackEnabled = enabled;
    visiblePluginSlots = 0;
    resized();
    repaint();
}

void ChannelStripComponent::updatePluginSlotDisplay() { repaint(); }

//==============================================================================
void ChannelStripComponent::handlePluginSlotClick (int slot, const juce::MouseEvent& e)
{
    Logger::info ("Plugin slot clicked: " + juce::String (slot));
    auto* chain = getActivePluginChain();
    if (chain == nullptr)
    {
        Logger::warning ("No plugin chain available");
        return;
    }
    if (pluginManager == nullptr)
    {
        Logger::warning ("No plugin manager available");
        return;
    }

    if (e.mods.isPopupMenu())
    {
        Logger::info ("Showing context menu for slot " + juce::String (slot));
        showPluginContextMenu (slot, e.getMouseDownPosition());
    }
    else if (occupied (*chain, slot))
    {
        Logger::info ("Opening editor for loaded plugin in slot " + juce::String (slot));
        showPluginEditor (slot);
    }
    else
    {
        Logger::info ("Empty slot clicked: " + juce::String (slot));
        showPluginContextMenu (slot, e.getMouseDownPosition());
    }
}

std::vector<plugins::PluginDescription> ChannelStripComponent::getFavouriteEffects() const
{
    std::vector<plugins::PluginDescription> result;
    if (pluginManager == nullptr)
        return result;
    const auto keys = favouriteKeys ? favouriteKeys() : juce::StringArray();
    if (keys.isEmpty())
        return result;
    for (const auto& d : pluginManager->getAllPlugins())
        if (! d.isInstrument && keys.contains (plugins::PluginManager::makePluginKey (d)))
            result.push_back (d);
    return result;
}

juce::PopupMenu ChannelStripComponent::buildPluginSlotMenu (int slot) const
{
    juce::PopupMenu menu;
    auto* chain = getActivePluginChain();
    if (chain == nullptr)
        return menu;

    if (occupied (*chain, slot))
    {
        auto* host = chain->getPluginHost (slot);
        menu.addItem (1, "Open Editor");
        menu.addSeparator();
        menu.addItem (2, host->isBypassed() ? "Enable" : "Bypass");
        menu.addItem (7, "Monitor Only", true, chain->isMonitorOnly (slot));
        menu.addItem (3, "Replace...");
        menu.addItem (4, "Remove");
        menu.addSeparator();
        menu.addItem (5, "Move Up", slot > 0);
        menu.addItem (6, "Move Down", slot < visiblePluginSlots - 1);
        return menu;
    }

    menu.addItem (1, "Browse Plugins...");
    const auto favourites = getFavouriteEffects();
    if (! favourites.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Favorites:");
        for (int i = 0; i < juce::jmin (10, (int) favourites.size()); ++i)
            menu.addItem (200 + i, juce::String (juce::CharPointer_UTF8 ("\xe2\x98\x85 ")) + favourites[(size_t) i].name);
    }
    if (! recentEffects_.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Recent Effects:");
        for (int i = 0; i < juce::jmin (4, (int) recentEffects_.size()); ++i)
            menu.addItem (100 + i, recentEffects_[(size_t) i].name);
    }
    return menu;
}

void ChannelStripComponent::showPluginContextMenu (int slot, const juce::Point<int>& localPosition)
{
    if (getActivePluginChain() == nullptr)
        return;
    const auto screen = localPointToGlobal (localPosition);
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    const auto recentCopy = recentEffects_;
    buildPluginSlotMenu (slot).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                                              [safe, slot, recentCopy] (int result)
                                              {
                                                  if (auto* s = safe.getComponent())
                                                      s->handlePluginSlotMenuResult (slot, result, recentCopy);
                                              });
}

void ChannelStripComponent::handlePluginSlotMenuResult (int slot, int result,
                                                        const std::vector<plugins::PluginDescription>& recentCopy)
{
    auto* chain = getActivePluginChain();
    if (result == 0 || chain == nullptr)
        return;

    const auto isOccupied = occupied (*chain, slot);
    switch (result)
    {
        case 1:
            if (isOccupied)
                showPluginEditor (slot);
            else
                showPluginBrowser (slot);
            return;
        case 3: showPluginBrowser (slot); return;
        case 2:
            if (isOccupied)
                chain->getPluginHost (slot)->setBypass (! chain->getPluginHost (slot)->isBypassed());
            break;
        case 4:
            closeEditorWindowsForHost (chain->getPluginHost (slot));
            chain->unloadPlugin (slot);
            break;
        case 5:
            if (slot >= 1)
                chain->movePlugin (slot, slot - 1);
            break;
        case 6:
            if (slot < visiblePluginSlots - 1)
                chain->movePlugin (slot, slot + 1);
            break;
        case 7: chain->setMonitorOnly (slot, ! chain->isMonitorOnly (slot)); break;
        default:
            if (result >= 100 && result < 104)
            {
                if (result - 100 < (int) recentCopy.size())
                    loadEffectToSlot (slot, recentCopy[(size_t) (result - 100)]);
            }
            else if (result >= 200 && result < 210 && pluginManager != nullptr)
            {
                const auto favourites = getFavouriteEffects();
                if (result - 200 < (int) favourites.size())
                    loadEffectToSlot (slot, favourites[(size_t) (result - 200)]);
            }
            return;
    }

    syncModelPluginsFromChain();
    repaint();
}

//==============================================================================
void ChannelStripComponent::showPluginEditor (int slot)
{
    auto* chain = getActivePluginChain();
    if (chain == nullptr || ! occupied (*chain, slot))
        return;

    auto* service = getPluginEditorWindowService();
    if (service == nullptr)
    {
        Logger::info ("Plugin editor windows are not available");
        return;
    }

    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    auto* host = chain->getPluginHost (slot);
    const bool shown = service->showEditor (*host, [safe] (bool)
    {
        if (auto* s = safe.getComponent())
        {
            s->syncModelPluginsFromChain();
            s->repaint();
        }
    });
    if (shown)
        Logger::info ("Opened plugin editor for slot " + juce::String (slot) + ": " + host->getPluginName());
    else
        Logger::warning ("The plugin editor for slot " + juce::String (slot) + " shows nothing: " + host->getPluginName());
}

void ChannelStripComponent::closeEditorWindowsForHost (plugins::PluginHost* host)
{
    if (host == nullptr)
        return;
    if (auto* service = getPluginEditorWindowService())
        service->closeEditorsFor (*host);
}

void ChannelStripComponent::showPluginBrowser (int slot)
{
    if (pluginManager == nullptr)
        return;
    auto* service = getPluginBrowserService();
    if (service == nullptr)
    {
        Logger::warning ("The plugin browser is not available");
        return;
    }
    juce::Component::SafePointer<ChannelStripComponent> safe (this);
    service->showBrowser (*pluginManager, false, *this, [safe, slot] (const plugins::PluginDescription& chosen)
    {
        if (auto* s = safe.getComponent())
            s->effectChosenFromBrowser (slot, chosen);
    });
}

void ChannelStripComponent::effectChosenFromBrowser (int slot, const plugins::PluginDescription& description)
{
    loadEffectToSlot (slot, description);
    addToRecentEffects (description);
}

bool ChannelStripComponent::loadEffectToSlot (int slot, const plugins::PluginDescription& description)
{
    auto* chain = getActivePluginChain();
    if (chain == nullptr)
        return false;

    // A replaced plug-in's editors close before it goes; its contents are kept so
    // that a failed replacement can put it back as it was.
    const auto previous = takeContents (*chain, slot);
    if (previous.has_value())
        closeEditorWindowsForHost (chain->getPluginHost (slot));

    if (chain->loadPlugin (slot, description))
    {
        syncModelPluginsFromChain();
        repaint();
        showPluginEditor (slot);
        Logger::info ("Successfully loaded effect: " + description.name + " to slot " + juce::String (slot));
        return true;
    }

    Logger::error ("Failed to load effect: " + description.name);
    if (previous.has_value())
    {
        if (chain->loadPlugin (slot, plugins::PluginDescription (previous->description)))
            restoreInto (*chain, slot, *previous);
        else
            Logger::error ("Could not restore the previous plugin in slot " + juce::String (slot));
    }
    syncModelPluginsFromChain();
    repaint();

    juce::String reason = "The plugin may need to be reinstalled or rescanned.";
    if (pluginManager != nullptr && pluginManager->isBlacklisted (description))
        reason = "This plugin is blacklisted (crashed or failed repeatedly).";
    else if (pluginManager != nullptr && pluginManager->isPluginUserDisabled (description))
        reason = "This plugin is disabled in Settings > Manage plugin library.";
    if (showLoadFailure)
        showLoadFailure ("Plugin Load Failed", "Failed to load: " + description.name + "\n\n" + reason);
    return false;
}

bool ChannelStripComponent::insertFxAtIndex (plugins::PluginSlotChain& chain, int index, const juce::PluginDescription& description,
                                             const juce::MemoryBlock& state, bool bypassed, bool monitorOnly)
{
    constexpr auto last = plugins::PluginSlotChain::numSlots - 1;
    auto t = juce::jlimit (0, last, index);

    int free = -1;
    for (int e = t; e <= last; ++e)
        if (! occupied (chain, e))
        {
            free = e;
            break;
        }

    if (free >= 0)
    {
        for (int d = free; d > t; --d)
            chain.movePlugin (d - 1, d);
    }
    else
    {
        int below = -1;
        for (int e = t - 1; e >= 0; --e)
            if (! occupied (chain, e))
            {
                below = e;
                break;
            }
        if (index <= 0 || below < 0)
        {
            Logger::warning ("Cannot insert FX: chain is full");
            return false;
        }
        for (int d = below + 1; d <= t - 1; ++d)
            chain.movePlugin (d, d - 1);
        t = t - 1;
    }

    if (! chain.loadPlugin (t, plugins::PluginDescription (description)))
        return false;
    restoreInto (chain, t, { description, state, bypassed, monitorOnly });
    return true;
}

void ChannelStripComponent::beginFxDragIfNeeded (const juce::MouseEvent& e)
{
    if (fxDragStarted || e.getDistanceFromDragStart() < 6)
        return;
    auto* chain = getActivePluginChain();
    if (chain == nullptr || ! occupied (*chain, pressedPluginSlot))
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr || container->isDragAndDropActive())
        return;

    const auto area = getPluginSlotBounds (pressedPluginSlot).getIntersection (getLocalBounds());
    auto image = createComponentSnapshot (area, true, 1.0f);
    fxDragStarted = true;
    container->startDragging (juce::String (fxDragPrefix) + juce::String (pressedPluginSlot), this,
                              juce::ScaledImage (image, 1.0), true);
}

void ChannelStripComponent::moveOrCopySlot (ChannelStripComponent& source, ChannelStripComponent& target, int sourceSlot, int index)
{
    auto* from = source.getActivePluginChain();
    auto* to = target.getActivePluginChain();
    if (from == nullptr || to == nullptr)
        return;
    const auto contents = takeContents (*from, sourceSlot);
    if (! contents.has_value())
        return;

    if (from == to)
    {
        if (index == sourceSlot || index == sourceSlot + 1)
            return;
        // The plug-in walks to its place by swaps with its neighbours: it keeps its
        // instance, its state and its open editors.
        const auto destination = juce::jlimit (0, plugins::PluginSlotChain::numSlots - 1, sourceSlot < index ? index - 1 : index);
        if (sourceSlot < destination)
            for (int i = sourceSlot; i < destination; ++i)
                from->movePlugin (i, i + 1);
        else
            for (int i = sourceSlot; i > destination; --i)
                from->movePlugin (i, i - 1);
    }
    else if (! target.insertFxAtIndex (*to, index, contents->description, contents->state, contents->bypassed, contents->monitorOnly))
    {
        Logger::warning ("FX drop failed to insert on target chain");
        return;
    }

    source.syncModelPluginsFromChain();
    if (&target != &source)
        target.syncModelPluginsFromChain();
    source.repaint();
    target.repaint();
}

void ChannelStripComponent::syncModelPluginsFromChain()
{
    auto* chain = getActivePluginChain();
    if (chain == nullptr)
        return;

    auto rebuild = [chain] (auto& target)
    {
        while (target.getNumPlugins() > 0)
            target.removePlugin (0);
        for (int slot = 0; slot < plugins::PluginSlotChain::numSlots; ++slot)
        {
            auto* host = chain->getPluginHost (slot);
            if (host == nullptr || ! host->isLoaded())
                continue;
            const auto d = host->getPluginDescription();
            auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name, d.pluginFormatName);
            state->setSlotIndex (slot);
            state->setBypassed (host->isBypassed());
            state->setState (host->getState());
            target.addPlugin (std::move (state));
        }
    };

    if (bus != nullptr)
        rebuild (*bus);
    else
        rebuild (*track);

    if (project != nullptr)
        project->markDirty();
}

//==============================================================================
bool ChannelStripComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    return text.startsWith (pluginDragPrefix) || parseFxDrag (text).has_value();
}

void ChannelStripComponent::itemDragEnter (const SourceDetails& details) { itemDragMove (details); }

void ChannelStripComponent::itemDragMove (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (text.startsWith (fxDragPrefix))
    {
        const auto index = getInsertionIndexAtY (details.localPosition.y);
        if (index != fxDropInsertIndex)
        {
            fxDropInsertIndex = index;
            pluginDropTargetSlot = -1;
            repaint();
        }
    }
    else if (text.startsWith (pluginDragPrefix))
    {
        auto target = getPluginSlotAtPosition (details.localPosition);
        if (target < 0)
            for (int i = visiblePluginSlots - 1; i >= 0 && target < 0; --i)
                if (! getPluginSlotBounds (i).isEmpty())
                    target = i;
        if (target != pluginDropTargetSlot)
        {
            pluginDropTargetSlot = target;
            fxDropInsertIndex = -1;
            repaint();
        }
    }
}

void ChannelStripComponent::itemDragExit (const SourceDetails&)
{
    if (pluginDropTargetSlot >= 0 || fxDropInsertIndex >= 0)
    {
        pluginDropTargetSlot = -1;
        fxDropInsertIndex = -1;
        repaint();
    }
}

void ChannelStripComponent::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (const auto sourceSlot = parseFxDrag (text))
    {
        const auto index = fxDropInsertIndex >= 0 ? fxDropInsertIndex : getInsertionIndexAtY (details.localPosition.y);
        pluginDropTargetSlot = -1;
        fxDropInsertIndex = -1;
        repaint();
        if (auto* source = dynamic_cast<ChannelStripComponent*> (details.sourceComponent.get()))
        {
            juce::Component::SafePointer<ChannelStripComponent> safeSource (source), safeTarget (this);
            const auto slot = *sourceSlot;
            juce::MessageManager::callAsync ([safeSource, safeTarget, slot, index]
            {
                if (safeSource != nullptr && safeTarget != nullptr)
                    moveOrCopySlot (*safeSource, *safeTarget, slot, index);
            });
        }
        return;
    }

    if (text.startsWith (pluginDragPrefix))
    {
        const auto slot = juce::jmax (0, pluginDropTargetSlot);
        pluginDropTargetSlot = -1;
        fxDropInsertIndex = -1;
        repaint();
        if (pluginManager == nullptr)
            return;
        const auto key = text.fromFirstOccurrenceOf (pluginDragPrefix, false, false);
        for (const auto& d : pluginManager->getAllPlugins())
            if (plugins::PluginManager::makePluginKey (d) == key)
            {
                loadEffectToSlot (slot, d);
                return;
            }
    }
}

//==============================================================================
std::vector<plugins::PluginDescription> ChannelStripComponent::recentEffects_;

namespace
{
bool& recentLoadedFlag()
{
    static bool loaded = false;
    return loaded;
}
} // namespace

juce::File ChannelStripComponent::getRecentEffectsFile()
{
    return kavroConfigFolder()
        .getChildFile ("recent_effects.xml");
}

void ChannelStripComponent::resetRecentEffectsForTesting()
{
    recentEffects_.clear();
    recentLoadedFlag() = false;
}

void ChannelStripComponent::addToRecentEffects (const plugins::PluginDescription& d)
{
    const auto id = d.createIdentifierString();
    const auto it = std::find_if (recentEffects_.begin(), recentEffects_.end(),
                                  [&id] (const auto& e) { return e.createIdentifierString() == id; });
    if (it != recentEffects_.end())
        recentEffects_.erase (it);
    recentEffects_.insert (recentEffects_.begin(), d);
    if (recentEffects_.size() > 4)
        recentEffects_.resize (4);
    Logger::info ("Added to recent effects: " + d.name);
    saveRecentEffects();
}

void ChannelStripComponent::saveRecentEffects()
{
    const auto file = getRecentEffectsFile();
    (void) file.getParentDirectory().createDirectory();

    juce::ValueTree tree ("RecentEffects");
    for (const auto& d : recentEffects_)
    {
        juce::ValueTree e ("Effect");
        e.setProperty ("name", d.name, nullptr);
        e.setProperty ("manufacturer", d.manufacturerName, nullptr);
        e.setProperty ("format", d.pluginFormatName, nullptr);
        e.setProperty ("isInstrument", d.isInstrument ? "1" : "0", nullptr);
        e.setProperty ("descriptiveName", d.descriptiveName, nullptr);
        e.setProperty ("version", d.version, nullptr);
        e.setProperty ("category", d.category, nullptr);
        e.setProperty ("numInputChannels", juce::String (d.numInputChannels), nullptr);
        e.setProperty ("numOutputChannels", juce::String (d.numOutputChannels), nullptr);
        e.setProperty ("hasSharedContainer", d.hasSharedContainer ? "1" : "0", nullptr);
        e.setProperty ("uniqueId", juce::String (d.uniqueId), nullptr);
        e.setProperty ("identifier", plugins::PluginManager::makeStablePluginStateId (d), nullptr);
        tree.appendChild (e, nullptr);
    }

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return;
    const auto written = model::AtomicFileWriter::writeText (file, xml->toString());
    if (written.failed())
        Logger::warning ("Could not save recent effects: " + written.getErrorMessage());
    Logger::info ("Saved " + juce::String ((int) recentEffects_.size()) + " recent effects");
}

void ChannelStripComponent::loadRecentEffects()
{
    if (pluginManager == nullptr || recentLoadedFlag())
        return;
    recentLoadedFlag() = true;

    // Outside text: only a regular file of sensible size, through the bounded reader.
    const auto file = getRecentEffectsFile();
    constexpr juce::int64 maxBytes = 256 * 1024;
    if (! file.existsAsFile() || file.isSymbolicLink() || file.getSize() > maxBytes)
        return;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return;
    const auto read = model::ValueTreeXmlReader::read (in);
    if (! read.tree.isValid() || ! read.tree.hasType ("RecentEffects"))
        return;

    recentEffects_.clear();
    for (int i = 0; i < juce::jmin (4, read.tree.getNumChildren()); ++i)
    {
        const auto child = read.tree.getChild (i);
        if (! child.hasType ("Effect"))
            continue;
        const auto name = child.getProperty ("name").toString();
        const auto format = child.getProperty ("format").toString();
        const auto identifier = child.getProperty ("identifier").toString();
        if (name.isEmpty() || identifier.isEmpty())
            continue;
        const model::PluginState state (identifier, name, format);
        if (const auto found = pluginManager->findPluginForState (state))
            recentEffects_.push_back (*found);
    }
    Logger::info ("Loaded " + juce::String ((int) recentEffects_.size()) + " recent effects");
}
} // namespace kavrodaw::ui
