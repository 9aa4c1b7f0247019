#pragma once

#include "plugins/PluginDescription.h"
#include "plugins/PluginHost.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kavrodaw
{
class ReleaseQueue;
}

namespace kavrodaw::plugins
{
class PluginManager;

/** The insert chain of one track, bus or the master: 16 slots, each holding at
    most one plug-in host, processed in slot order.

    The message thread owns the slots: it loads, unloads, moves and marks them and
    reads them back (names, descriptions, latency, saved states) without any lock
    the audio thread needs. After each change it builds an immutable run list (each
    slot's host and its bypass and monitor-only flags) and publishes it by
    exchanging an atomic pointer. setTransportInfo, processBlock and
    setParameterByIndexRealtime read the list they find at their start and never
    wait and never skip the chain because another thread is busy with it.

    A list that has been replaced, and every host that left the chain with it, is
    released on the message thread only once no block is still inside the chain
    (at once when none is, otherwise by a timer, or at the next change). A load
    creates and prepares the new plug-in before it is published; a removed plug-in
    is released and destroyed only after that. So no plug-in is created, prepared
    or destroyed while a block can be inside it, and a change to one slot leaves
    every other slot running, with its state, from one block to the next.

    A latent plug-in keeps its place in time when it is bypassed: the chain plays its input
    delayed by the latency it reported, so what the chain reports as its latency holds whether
    the plug-in runs or not, and the compensation of the other tracks never moves for a bypass.
    For as long as its latency after an enable, that delayed input is heard in place of what
    the plug-in puts out (what its own delay held from before the bypass).

    Load failures are reported through onPluginCrash (the plug-in threw while
    loading) and onPluginLoadFailed (it refused to load); the plug-in manager
    installs both.
*/
class PluginSlotChain final : private juce::Timer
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
    /** Message thread: creates and prepares the plug-in, then puts it in the slot; a
        plug-in the slot held is released once no block can still be inside it.
        False (and the slot emptied) when it does not load.
    */
    [[nodiscard]] bool loadPlugin (int slotIndex, const PluginDescription& description);

    /** As loadPlugin, and the new plug-in takes the state (when not empty) and the
        bypass flag before its first block, so it is never heard without them. The state is
        restored as the owner's stored state (PluginHost::restoreStoredState): the host
        remembers it as what the two hold.
    */
    [[nodiscard]] bool loadPlugin (int slotIndex, const PluginDescription& description,
                                   const juce::MemoryBlock& initialState, bool bypassed);
    void unloadPlugin (int slotIndex);
    void unloadAllPlugins();

    /** While one lives, a plug-in that leaves the chain and that no block can reach any more
        has its windows closed and goes to the queue, which lets go of it on a later turn,
        instead of being deleted at once: what a document's replacement takes out of the
        master chain goes as the replaced song's tracks do. One that a block could still reach
        when it left is deleted later by the chain, as always. Message thread; the queue
        outlives the scope.
    */
    class ScopedReleaseThrough final
    {
    public:
        ScopedReleaseThrough (PluginSlotChain& chainToRelease, ReleaseQueue& queue) noexcept
            : chain (chainToRelease), previous (std::exchange (chain.releaseQueue, &queue))
        {
        }

        ~ScopedReleaseThrough() { chain.releaseQueue = previous; }

    private:
        PluginSlotChain& chain;
        ReleaseQueue* previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedReleaseThrough)
    };

    /** The slot's host, or null. Message thread; valid until that slot is unloaded,
        reloaded or swapped. */
    PluginHost* getPluginHost (int slotIndex) const;

    /** Exchanges two slots' whole contents; true whenever both indices are valid. */
    bool movePlugin (int slotA, int slotB);
    bool swapPlugins (int slotA, int slotB) { return movePlugin (slotA, slotB); }

    /** Stores the values for later loads and prepares every host. Also sizes the
        monitor-only copy buffers, so processing never allocates. A host being prepared
        is passed by (only that one) by a block that meets it: a plug-in may not
        process while it prepares.
    */
    void prepareToPlay (double sampleRate, int blockSize);

    //==============================================================================
    /** Audio thread (or a thread rendering offline). These take no lock of the chain
        and never skip it because another thread reads or changes it. */
    void setTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                           bool isPlaying, bool isRecording, int numerator, int denominator) noexcept;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void setParameterByIndexRealtime (int slotIndex, int parameterIndex, float value) noexcept;

    void reset();
    /** What the chain delays its input by: every live plug-in's latency, bypassed ones too. */
    int getTotalLatencySamples() const;

    /** Message thread: takes the plug-ins' latency reports; when one of them now reports
        another latency than the chain plays a bypass with, a new run list holds it. True when
        any plug-in reported (the owner's compensation may have to follow). */
    bool followLatencies();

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
        crashed and taken out of the chain; a hung one is destroyed only once its
        call has returned.
    */
    void checkAllPlugins();
    void handlePluginCrash (int slotIndex);
    void removeCrashedPlugins();

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept     { return blockSize; }

    /** Replaced run lists and removed hosts not yet released (a block was inside the
        chain when they were replaced). For tests. */
    int getNumRetiredForTesting() const noexcept { return (int) retired.size(); }

private:
    /** A latent slot's input, delayed by its plug-in's latency: played while the plug-in is
        bypassed and for the latency's length after it is enabled. One line for the device's
        thread, one for a thread rendering offline, as the monitor buffers are. */
    struct LatencyKeeper
    {
        LatencyKeeper (int latencySamples, int numChannels);

        struct Line
        {
            juce::AudioBuffer<float> ring, held;
            int position = 0;
            int sinceEnabled = 0; // samples the plug-in has run since it was last bypassed, up to the latency
        };

        void reset() noexcept;

        const int latency;
        std::array<Line, 2> lines;
    };

    /** What a block runs for one slot. */
    struct RunSlot
    {
        PluginHost* host = nullptr;
        bool bypassed = false;
        bool monitorOnly = false;
        LatencyKeeper* keeper = nullptr; // a latent slot's, held by the list
    };

    /** The immutable list a block runs, in slot order, and the buffers that keep a
        monitor-only slot's input (handed on from list to list while large enough): one
        for the device's thread, one for a thread rendering offline, so that the two never
        share one (in the block a bounce starts in, both can be inside the chain). */
    struct RunList
    {
        std::array<RunSlot, numSlots> slots;
        std::array<std::shared_ptr<juce::AudioBuffer<float>>, 2> monitorBuffers;
        std::array<std::shared_ptr<LatencyKeeper>, numSlots> keepers;
    };

    /** A replaced list, or a host that left the chain, waiting for the blocks
        inside the chain to finish. */
    struct Retired
    {
        std::shared_ptr<const RunList> list;
        std::unique_ptr<PluginHost> host;
    };

    /** Counts a block (or a parameter change) inside the chain while it lives. */
    struct ScopedReader
    {
        explicit ScopedReader (std::atomic<int>& r) noexcept : readers (r) { readers.fetch_add (1); }
        ~ScopedReader() { readers.fetch_sub (1); }
        std::atomic<int>& readers;
    };

    static bool isValidSlot (int index) noexcept { return index >= 0 && index < numSlots; }
    /** The latency a slot's bypass is played with (0: none), and the keeper of the published
        list that plays it for that host. Message thread. */
    static int keptLatencyOf (const PluginSlot& slot);
    std::shared_ptr<LatencyKeeper> publishedKeeperOf (const PluginHost* host) const;
    /** Audio thread: a latent slot's block, through its plug-in or, bypassed, its keeper. */
    static void processLatent (const RunSlot& slot, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    std::unique_ptr<PluginHost> takeHost (int index, bool keepState);
    void publish();
    void retire (std::unique_ptr<PluginHost> host);
    void releaseRetired();
    void timerCallback() override;

    std::array<PluginSlot, numSlots> slots; // message thread
    PluginManager& pluginManager;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::atomic<bool> chainBypassed { false };
    std::atomic<int> loadedHosts { 0 };

    std::shared_ptr<const RunList> current; // message thread: the list published last
    bool renewKeepers = false;              // message thread: publish() makes new keepers
    std::atomic<const RunList*> published { nullptr };
    std::atomic<int> readersInside { 0 };
    std::vector<Retired> retired; // message thread
    ReleaseQueue* releaseQueue = nullptr; // message thread: set by a ScopedReleaseThrough

    static_assert (std::atomic<const RunList*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSlotChain)
};
} // namespace kavrodaw::plugins
