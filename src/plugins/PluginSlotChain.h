#pragma once

#include "plugins/PluginDescription.h"
#include "plugins/PluginHost.h"

#include <array>
#include <functional>
#include <memory>

namespace kavrodaw::plugins
{
class PluginManager;

/** The insert chain of one track, bus or the master: 16 slots, each holding at
    most one plug-in host, processed in slot order.

    The message thread loads, unloads, swaps and marks slots, always waiting for
    the chain's lock. The audio thread calls setTransportInfo, processBlock and
    setParameterByIndexRealtime, which only try the lock and give up the block's
    work when it is busy. Lock order: the chain's lock, then a host's lock.
    A load creates and prepares the new plug-in before it takes the lock and
    holds it only to exchange the slot's host, so the other slots never miss a
    block while a slow plug-in loads.

    Load failures are reported through onPluginCrash (the plug-in threw while
    loading) and onPluginLoadFailed (it refused to load); the plug-in manager
    installs both.
*/
class PluginSlotChain final
{
public:
    static constexpr int numSlots = 16;

    using FailureCallback = std::function<void (const juce::String& fileOrIdentifier, const juce::String& reason)>;

    struct PluginSlot
    {
        std::unique_ptr<PluginHost> host;
        bool bypassed = false;
        bool monitorOnly = false;
        juce::MemoryBlock savedState;
    };

    explicit PluginSlotChain (PluginManager& manager);
    ~PluginSlotChain();

    FailureCallback onPluginCrash;
    FailureCallback onPluginLoadFailed;

    //==============================================================================
    [[nodiscard]] bool loadPlugin (int slotIndex, const PluginDescription& description);
    void unloadPlugin (int slotIndex);
    void unloadAllPlugins();

    /** The slot's host, or null. Valid until that slot is unloaded, reloaded or swapped. */
    PluginHost* getPluginHost (int slotIndex) const;

    /** Exchanges two slots' whole contents; true whenever both indices are valid. */
    bool movePlugin (int slotA, int slotB);
    bool swapPlugins (int slotA, int slotB) { return movePlugin (slotA, slotB); }

    /** Stores the values for later loads and prepares every host. Also sizes the
        monitor-only copy buffer, so processing never allocates.
    */
    void prepareToPlay (double sampleRate, int blockSize);

    //==============================================================================
    void setTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                           bool isPlaying, bool isRecording, int numerator, int denominator) noexcept;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void setParameterByIndexRealtime (int slotIndex, int parameterIndex, float value) noexcept;

    void reset();
    int getTotalLatencySamples() const;

    void setMonitorOnly (int slotIndex, bool shouldMonitorOnly);
    bool isMonitorOnly (int slotIndex) const;

    int getNumLoadedPlugins() const;
    juce::Array<int> getOccupiedSlots() const;
    int findFirstEmptySlot() const;
    bool isSlotOccupied (int slotIndex) const;

    /** Audio thread: true when processBlock would leave every block as it is (no plug-in
        loaded, or the whole chain bypassed); a track may then skip the chain's pass.
    */
    bool passesAudioThrough() const noexcept
    {
        return chainBypassed.load (std::memory_order_relaxed) || loadedHosts.load (std::memory_order_relaxed) == 0;
    }

    void setChainBypass (bool shouldBypass) noexcept { chainBypassed.store (shouldBypass); }
    bool isChainBypassed() const noexcept            { return chainBypassed.load(); }

    juce::String getPluginName (int slotIndex) const;
    juce::PluginDescription getPluginDescription (int slotIndex) const;

    //==============================================================================
    void saveChainState();
    void restoreChainState();
    void updatePluginState (int slotIndex);
    juce::MemoryBlock getSavedState (int slotIndex) const;

    /** The watchdog sweep: hosts whose call into the plug-in hangs are marked
        crashed and, when the chain is not held by the hung call, unloaded.
    */
    void checkAllPlugins();
    void handlePluginCrash (int slotIndex);
    void removeCrashedPlugins();

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept     { return blockSize; }

private:
    static bool isValidSlot (int index) noexcept { return index >= 0 && index < numSlots; }
    void unloadSlotLocked (int index);
    void ensureMonitorCapacityLocked();
    void countHostsLocked() noexcept;

    std::array<PluginSlot, numSlots> slots;
    PluginManager& pluginManager;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::atomic<bool> chainBypassed { false };
    std::atomic<int> loadedHosts { 0 };
    juce::CriticalSection lock;
    juce::AudioBuffer<float> monitorBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSlotChain)
};
} // namespace kavrodaw::plugins
