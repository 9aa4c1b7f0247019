#include "model/Bus.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"
#include "model/OwnedLists.h"

namespace kavrodaw::model
{
Bus::Bus() = default;

Bus::Bus (const juce::String& busName, BusType busType) : name (NameText::clean (busName)), type (busType) {}

Bus::~Bus() = default;

void Bus::setVolumeDb (float db) noexcept
{
    const auto level = ranges::finiteOr (db, 0.0f);
    volumeDb.store (level, std::memory_order_relaxed);
    volumeLinear.store (ranges::decibelsToGain (level), std::memory_order_relaxed);
}

void Bus::setPan (float p) noexcept { pan.store (ranges::pan (p), std::memory_order_relaxed); }

PluginState* Bus::addPlugin (std::unique_ptr<PluginState> state) { return owned::addPlugin (plugins, std::move (state)); }

void Bus::takeLivePluginStates() const
{
    for (const auto& state : plugins)
        if (state != nullptr)
            (void) state->takeLiveState();
}
bool Bus::removePlugin (int i) { return owned::removePlugin (plugins, i); }
bool Bus::movePlugin (int from, int to) { return owned::movePlugin (plugins, from, to); }
PluginState* Bus::getPlugin (int i) const { return owned::getPlugin (plugins, i); }

AutomationLane* Bus::getOrCreateLane (const AutomationTarget& target) { return owned::getOrCreateLane (lanes, target); }
AutomationLane* Bus::getLane (const AutomationTarget& target) const { return owned::findLane (lanes, target); }
std::vector<AutomationLane*> Bus::getAllLanes() const { return owned::allLanes (lanes); }
std::vector<AutomationLane*> Bus::getVisibleLanes() const { return owned::visibleLanes (lanes); }
std::vector<AutomationTarget> Bus::getAutomatableParameters() const { return owned::mixerTargets (id); }

juce::ValueTree Bus::settingsToValueTree() const
{
    auto t = propertiesToValueTree();
    t.appendChild (routing.toValueTree(), nullptr);
    return t;
}

juce::ValueTree Bus::toValueTree() const
{
    auto t = propertiesToValueTree();
    owned::appendChainLanesAndRouting (t, plugins, lanes, routing);
    return t;
}

juce::ValueTree Bus::propertiesToValueTree() const
{
    juce::ValueTree t (ids::Bus);
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::name, name, nullptr);
    t.setProperty (ids::color, colour.toString(), nullptr);
    t.setProperty (ids::type, (int) getType(), nullptr);
    t.setProperty (ids::channelConfig, channelConfig, nullptr);
    t.setProperty (ids::volumeDb, (double) getVolumeDb(), nullptr);
    t.setProperty (ids::pan, (double) getPan(), nullptr);
    t.setProperty (ids::muted, isMuted(), nullptr);
    t.setProperty (ids::soloed, isSoloed(), nullptr);
    t.setProperty (ids::automationMode, (int) getAutomationMode(), nullptr);
    return t;
}

std::unique_ptr<Bus> Bus::fromValueTree (const juce::ValueTree& t)
{
    IdRegistry registry;
    return fromValueTree (t, registry);
}

std::unique_ptr<Bus> Bus::fromValueTree (const juce::ValueTree& t, IdRegistry& registry)
{
    auto bus = std::make_unique<Bus>();
    bus->id = registry.claim (values::readUuid (t, ids::id));
    bus->name = NameText::clean (values::readString (t, ids::name, "Untitled Bus"));
    bus->colour = values::readColour (t, ids::color, juce::Colour (0xffffa500));
    const auto typeValue = values::readInt (t, ids::type, 0);
    bus->type = (BusType) (typeValue >= 0 && typeValue <= 2 ? typeValue : 0);
    bus->channelConfig = values::readInt (t, ids::channelConfig, 0);
    bus->setVolumeDb (ranges::decibels (values::readFloat (t, ids::volumeDb, 0.0f)));
    bus->pan = ranges::pan (values::readFloat (t, ids::pan, 0.0f));
    bus->muted = values::readBool (t, ids::muted, false);
    bus->soloed = values::readBool (t, ids::soloed, false);
    const auto mode = values::readInt (t, ids::automationMode, 0);
    bus->automationMode = (AutomationMode) (mode >= 0 && mode <= 4 ? mode : 0);

    owned::readChainLanesAndRouting (t, bus->plugins, bus->lanes, bus->routing);
    return bus;
}
} // namespace kavrodaw::model
