#include "engine/processors/BusProcessor.h"

#include "engine/processors/InsertChainSync.h"
#include "engine/processors/PanLaw.h"
#include "model/Bus.h"
#include "plugins/PluginManager.h"

#include <cmath>

namespace kavrodaw
{
BusProcessor::BusProcessor (model::Bus& b, plugins::PluginManager& manager)
    : bus (b), pluginManager (manager), chain (manager)
{
    midi.ensureSize (1024);
    pluginManager.setupPluginSlotChainCallbacks (chain);
}

BusProcessor::~BusProcessor() = default;

void BusProcessor::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate.store (newSampleRate);
    blockSize.store (newBlockSize);
    chain.prepareToPlay (newSampleRate, newBlockSize);
    syncPluginsFromModel();
}

void BusProcessor::release()
{
    sampleRate.store (0.0);
    chain.reset();
}

void BusProcessor::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, juce::jmax (0, numSamples));

    midi.clear();
    if (numSamples > 0)
        chain.processBlock (block, midi);

    if (numSamples >= 1)
        preMeters.measure (block, numSamples);

    const float gain = bus.getVolumeLinear();
    if (numSamples > 0 && std::abs (gain - 1.0f) > 0.0001f)
        block.applyGain (gain);

    if (numSamples > 0 && block.getNumChannels() >= 2)
    {
        float left, right;
        panGains (bus.getPan(), left, right);
        block.applyGain (0, 0, numSamples, left);
        block.applyGain (1, 0, numSamples, right);
    }

    if (numSamples >= 1)
        postMeters.measure (block, numSamples);
}

bool BusProcessor::syncPluginsFromModel()
{
    return insertsync::syncChain (chain, pluginManager, bus.getPlugins(), insertMemory, onPluginLoadFailure);
}

bool BusProcessor::insertsDifferFromModel() const
{
    return insertsync::needsSync (chain, pluginManager, bus.getPlugins(), insertMemory);
}

void BusProcessor::syncHostStatesToModel()
{
    insertsync::copyHostStatesToModel (chain, pluginManager, bus.getPlugins());
}

void BusProcessor::pairRecordsWithPlugins()
{
    insertsync::pairRecords (chain, pluginManager, bus.getPlugins());
}

bool BusProcessor::takeReportedPluginChanges (plugins::PluginHost::Untold what)
{
    return insertsync::takeReportedChanges (chain, pluginManager, bus.getPlugins(), what);
}
} // namespace kavrodaw
