#pragma once

#include "engine/processors/FaderMeters.h"
#include "engine/processors/InsertChainSync.h"
#include "plugins/PluginSlotChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>

namespace kavrodaw::model
{
class Bus;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw
{
/** Renders one mixer bus for one block: its insert chain, pre-fader meters, fader
    gain, constant-power pan and post-fader meters. A muted bus is left out by the
    caller. Created and prepared on the message thread, processed on the audio thread.
*/
class BusProcessor final : public FaderMeters
{
public:
    using FailureCallback = std::function<void (const juce::String& pluginName, const juce::String& reason)>;

    BusProcessor (model::Bus& bus, plugins::PluginManager& pluginManager);
    ~BusProcessor();

    FailureCallback onPluginLoadFailure;

    void prepare (double sampleRate, int blockSize);
    void release();

    /** Audio thread: processes the first numSamples samples of the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Brings the insert chain in line with the bus's plug-in states (as the track
        processor's syncInsertsFromModel does). True when a plug-in was loaded or unloaded. */
    bool syncPluginsFromModel();
    bool insertsDifferFromModel() const;
    void syncHostStatesToModel();
    /** Pairs the bus's inserts with the plug-ins that play them (insertsync::pairRecords). */
    void pairRecordsWithPlugins();
    /** Takes what the bus's plug-ins reported changing (or, with Untold::reportedOrInEditor, hold
        while their editor is open) into their records; true when one changed. */
    bool takeReportedPluginChanges (plugins::PluginHost::Untold what = plugins::PluginHost::Untold::reported);

    model::Bus& getBus() noexcept { return bus; }
    const model::Bus& getBus() const noexcept { return bus; }
    plugins::PluginSlotChain& getPluginChain() noexcept { return chain; }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return blockSize.load (std::memory_order_relaxed); }

private:
    model::Bus& bus;
    plugins::PluginManager& pluginManager;
    plugins::PluginSlotChain chain;
    insertsync::Memory insertMemory; // message thread
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 512 };
    juce::MidiBuffer midi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusProcessor)
};
} // namespace kavrodaw
