#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace kavrodaw::model
{
/** The stored form of one hosted plug-in: identity, opaque state data, bypass,
    monitor-only, insert slot and whether it was missing at load. Holds no live plug-in. */
class PluginState final
{
public:
    PluginState() = default;
    PluginState (const juce::String& pluginId, const juce::String& pluginName, const juce::String& pluginFormat);

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    void setId (const juce::Uuid& newId) noexcept { id = newId; }
    [[nodiscard]] const juce::String& getPluginId() const noexcept { return pluginId; }
    [[nodiscard]] const juce::String& getPluginName() const noexcept { return pluginName; }
    [[nodiscard]] const juce::String& getPluginFormat() const noexcept { return pluginFormat; }
    void setPluginInfo (const juce::String& newPluginId, const juce::String& newPluginName, const juce::String& newPluginFormat);
    /** The plug-in's maker as it ran here last (empty until it ran, and in older files): what a
        notice names when the plug-in is missing, where another maker's may share its name. */
    [[nodiscard]] const juce::String& getPluginMaker() const noexcept { return pluginMaker; }
    void setPluginMaker (const juce::String& maker) { pluginMaker = maker; }

    [[nodiscard]] juce::MemoryBlock getState() const { return stateData; }
    /** The same data without a copy, for comparisons. */
    [[nodiscard]] const juce::MemoryBlock& getStateData() const noexcept { return stateData; }
    void setState (const juce::MemoryBlock& data) { stateData = data; }
    [[nodiscard]] bool isBypassed() const noexcept { return bypassed; }
    void setBypassed (bool b) noexcept { bypassed = b; }
    [[nodiscard]] int getSlotIndex() const noexcept { return slotIndex; }
    void setSlotIndex (int s) noexcept { slotIndex = s; }
    [[nodiscard]] bool isPluginMissing() const noexcept { return pluginMissing; }
    void setPluginMissing (bool m) noexcept { pluginMissing = m; }
    /** An insert whose plug-in runs while the chain's output stays as it was before it. */
    [[nodiscard]] bool isMonitorOnly() const noexcept { return monitorOnly; }
    void setMonitorOnly (bool m) noexcept { monitorOnly = m; }
    /** An insert that found no slot in its chain (one more than the chain holds, or one
        stored for a slot another holds when none was free): it runs nowhere and stays out
        of the chain, on every road and across saves, until the user places it or removes
        it. Its slot index keeps the slot it was stored for, to say why. */
    [[nodiscard]] bool isUnplaced() const noexcept { return unplaced; }
    void setUnplaced (bool u) noexcept { unplaced = u; }

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static PluginState fromValueTree (const juce::ValueTree& tree);

    /** Decodes standard Base64 text; empty on failure. */
    [[nodiscard]] static juce::MemoryBlock base64ToMemoryBlock (const juce::String& text);

    bool operator== (const PluginState&) const = default;

private:
    juce::Uuid id = juce::Uuid::null();
    juce::String pluginId;
    juce::String pluginName;
    juce::String pluginFormat;
    juce::String pluginMaker;
    juce::MemoryBlock stateData;
    bool bypassed = false;
    int slotIndex = -1;
    bool pluginMissing = false;
    bool monitorOnly = false;
    bool unplaced = false;
};

/** Cleans an insert list read from a file (see InsertChain::repair): every insert keeps
    a valid slot of its own; one outside the chain or repeated takes a free slot, and
    stays out of the chain when none is free. */
void repairPluginChainSlotIndices (std::vector<std::unique_ptr<PluginState>>& plugins);
} // namespace kavrodaw::model
