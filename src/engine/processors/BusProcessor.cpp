#include "engine/processors/BusProcessor.h"

#include "model/Bus.h"
#include "plugins/PluginManager.h"

#include <cmath>

namespace kavrodaw
{
BusProcessor::BusProcessor (model::Bus& b, model::PluginManager& manager)
    : bus (b), pluginManager (manager), chain (manager)
{
    midi.ensureSize (1024);
    pluginManager.setupPluginSlotChainCallbacks (chain);
}

BusProcessor::~BusProcessor() = default;

void BusProcessor::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    chain.prepareToPlay (newSampleRate, newBlockSize);
    syncPluginsFromModel();
}

void BusProcessor::release()
{
    sampleRate = 0.0;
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
        const float pan = juce::jlimit (-1.0f, 1.0f, bus.getPan());
        const float theta = (pan + 1.0f) * 0.5f * juce::MathConstants<float>::halfPi;
        block.applyGain (0, 0, numSamples, std::cos (theta));
        block.applyGain (1, 0, numSamples, std::sin (theta));
    }

    if (numSamples >= 1)
        postMeters.measure (block, numSamples);
}

void BusProcessor::syncPluginsFromModel()
{
    chain.unloadAllPlugins();

    for (int i = 0; i < bus.getNumPlugins(); ++i)
    {
        const auto* state = bus.getPlugin (i);
        if (state == nullptr)
            continue;

        const int stored = state->getSlotIndex();
        const int slot = stored >= 0 && stored < model::PluginSlotChain::numSlots ? stored : i;
        if (slot >= model::PluginSlotChain::numSlots)
            continue;

        const auto description = pluginManager.findPluginForState (*state);
        if (! description.has_value())
        {
            if (onPluginLoadFailure)
                onPluginLoadFailure (state->getPluginName(), "Plugin not found (not installed or not scanned)");
            continue;
        }

        if (chain.loadPlugin (slot, *description))
        {
            if (auto* host = chain.getPluginHost (slot))
            {
                if (state->getState().getSize() > 0)
                    host->setState (state->getState());
                host->setBypass (state->isBypassed());
            }
        }
        else if (onPluginLoadFailure)
        {
            onPluginLoadFailure (state->getPluginName(), "Failed to load plugin instance");
        }
    }
}

void BusProcessor::syncHostStatesToModel()
{
    for (int i = 0; i < bus.getNumPlugins(); ++i)
    {
        auto* state = bus.getPlugin (i);
        if (state == nullptr)
            continue;

        const int stored = state->getSlotIndex();
        const int slot = stored >= 0 && stored < model::PluginSlotChain::numSlots ? stored : i;
        if (slot >= model::PluginSlotChain::numSlots)
            continue;

        if (auto* host = chain.getPluginHost (slot); host != nullptr && host->isLoaded() && ! host->hasCrashed())
        {
            state->setState (host->getState());
            state->setBypassed (host->isBypassed());
        }
    }
}
} // namespace kavrodaw
