#pragma once

#include "app/NameText.h"

#include "model/AutomationLane.h"
#include "model/InsertChain.h"
#include "model/PluginState.h"
#include "model/RoutingConfig.h"
#include "model/Track.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kavrodaw::model
{
enum class BusType : int
{
    submix = 0,
    auxSend = 1,
    master = 2
};

/** A mixer bus (submix, aux send or master) with its fader level and the cached
    linear gain the audio thread multiplies by, pan, mute, solo, an insert chain,
    automation lanes and its own routing.

    Edited on the message thread; the linear gain always follows the dB level.
    The values the audio thread reads (type, levels, pan, mute, solo) are relaxed
    atomics.
*/
class Bus final
{
public:
    Bus();
    Bus (const juce::String& name, BusType type);
    ~Bus();

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& n) { name = NameText::clean (n); }
    [[nodiscard]] juce::Colour getColor() const noexcept { return colour; }
    void setColor (juce::Colour c) noexcept { colour = c; }
    [[nodiscard]] BusType getType() const noexcept { return type.load (std::memory_order_relaxed); }
    void setType (BusType t) noexcept { type.store (t, std::memory_order_relaxed); }
    [[nodiscard]] ChannelConfig getChannelConfig() const noexcept { return channelConfig; }
    void setChannelConfig (ChannelConfig c) noexcept { channelConfig = c; }
    [[nodiscard]] bool isSubmix() const noexcept { return getType() == BusType::submix; }
    [[nodiscard]] bool isAuxSend() const noexcept { return getType() == BusType::auxSend; }
    [[nodiscard]] bool isMaster() const noexcept { return getType() == BusType::master; }

    [[nodiscard]] float getVolumeDb() const noexcept { return volumeDb.load (std::memory_order_relaxed); }
    /** Stores the level and recomputes the linear gain. */
    void setVolumeDb (float db) noexcept;
    [[nodiscard]] float getVolumeLinear() const noexcept { return volumeLinear.load (std::memory_order_relaxed); }
    [[nodiscard]] float getPan() const noexcept { return pan.load (std::memory_order_relaxed); }
    void setPan (float p) noexcept;
    [[nodiscard]] bool isMuted() const noexcept { return muted.load (std::memory_order_relaxed); }
    void setMuted (bool m) noexcept { muted.store (m, std::memory_order_relaxed); }
    [[nodiscard]] bool isSoloed() const noexcept { return soloed.load (std::memory_order_relaxed); }
    void setSoloed (bool s) noexcept { soloed.store (s, std::memory_order_relaxed); }

    /** The insert chain's rules over this list: every road that adds, finds or drops an insert uses them. */
    [[nodiscard]] InsertChain getInsertChain() noexcept { return InsertChain (plugins); }
    /** Adds by the chain's rules (its own slot when free, else a free one); null when the chain is full. */
    PluginState* addPlugin (std::unique_ptr<PluginState> state);
    bool removePlugin (int index);
    bool movePlugin (int from, int to);
    [[nodiscard]] PluginState* getPlugin (int index) const;
    [[nodiscard]] const std::vector<std::unique_ptr<PluginState>>& getPlugins() const noexcept { return plugins; }
    [[nodiscard]] int getNumPlugins() const noexcept { return (int) plugins.size(); }
    /** Takes every live insert state of the bus into its records (PluginState::takeLiveState):
        what a road that keeps or retires the bus does first. Message thread. */
    void takeLivePluginStates() const;

    AutomationLane* getOrCreateLane (const AutomationTarget& target);
    [[nodiscard]] AutomationLane* getLane (const AutomationTarget& target) const;
    [[nodiscard]] std::vector<AutomationLane*> getAllLanes() const;
    [[nodiscard]] std::vector<AutomationLane*> getVisibleLanes() const;
    [[nodiscard]] std::vector<AutomationTarget> getAutomatableParameters() const;

    [[nodiscard]] AutomationMode getAutomationMode() const noexcept { return automationMode.load (std::memory_order_relaxed); }
    void setAutomationMode (AutomationMode m) noexcept { automationMode.store (m, std::memory_order_relaxed); }
    [[nodiscard]] RoutingConfig& getRouting() noexcept { return routing; }
    [[nodiscard]] const RoutingConfig& getRouting() const noexcept { return routing; }

    [[nodiscard]] juce::ValueTree toValueTree() const;
    /** The bus's own settings as an element: its properties and routing; neither its lanes nor
        its plug-ins (none of them is read). */
    [[nodiscard]] juce::ValueTree settingsToValueTree() const;

    /** Reads a "Bus" element; pan and level are brought into range, and a missing
        or null id gives a fresh one (also when the registry has seen it). */
    [[nodiscard]] static std::unique_ptr<Bus> fromValueTree (const juce::ValueTree& tree, IdRegistry& ids);
    [[nodiscard]] static std::unique_ptr<Bus> fromValueTree (const juce::ValueTree& tree);

private:
    juce::ValueTree propertiesToValueTree() const;

    juce::Uuid id;
    juce::String name { "Untitled Bus" };
    juce::Colour colour { 0xffffa500 };
    std::atomic<BusType> type { BusType::submix };
    ChannelConfig channelConfig = 1;
    std::atomic<float> volumeDb { 0.0f };
    std::atomic<float> volumeLinear { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<bool> muted { false };
    std::atomic<bool> soloed { false };
    std::vector<std::unique_ptr<PluginState>> plugins;
    std::vector<std::unique_ptr<AutomationLane>> lanes;
    std::atomic<AutomationMode> automationMode { AutomationMode::read };
    RoutingConfig routing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bus)
};
} // namespace kavrodaw::model
