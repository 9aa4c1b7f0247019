#include "plugins/PluginSlotChain.h"
#include "plugins/PluginThreading.h"

#include "app/Logger.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::plugins
{
namespace
{
bool isLive (const PluginSlotChain::PluginSlot& slot)
{
    return slot.host != nullptr && ! slot.host->hasCrashed();
}
} // namespace

PluginSlotChain::PluginSlotChain (PluginManager& manager) : pluginManager (manager)
{
    const juce::ScopedLock sl (lock);
    ensureMonitorCapacityLocked();
}

PluginSlotChain::~PluginSlotChain()
{
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < numSlots; ++i)
        unloadSlotLocked (i);
}

//==============================================================================
bool PluginSlotChain::loadPlugin (int slotIndex, const PluginDescription& description)
{
    if (isOffMessageThread())
        return false;

    if (! isValidSlot (slotIndex))
        return false;

    const auto n = juce::String (slotIndex);
    const auto& name = description.name;
    Logger::info ("Loading plugin into slot " + n + ": " + name);

    // The new host is created and prepared without the chain's lock: the audio
    // thread keeps running every slot (the old plug-in of this one included)
    // until the exchange below.
    auto host = std::make_unique<PluginHost>();
    bool loaded = false;

    try
    {
        loaded = host->loadPlugin (pluginManager, description, sampleRate, blockSize);

        if (! loaded)
        {
            // The host contains the plug-in's exceptions; one that threw while being
            // created or prepared is reported as a crash, not as an ordinary refusal.
            if (host->didLastLoadThrow())
            {
                const auto text = host->getLastLoadError();
                Logger::error ("Exception loading plugin " + name + " in slot " + n + ": " + text);

                if (onPluginCrash)
                    onPluginCrash (description.fileOrIdentifier, "Load exception: " + text);
            }
            else
            {
                Logger::error ("Failed to load plugin in slot " + n + ": " + name);

                if (onPluginLoadFailed)
                    onPluginLoadFailed (description.fileOrIdentifier, "Load failed");
            }
        }
    }
    catch (const std::exception& e)
    {
        Logger::error ("Exception loading plugin " + name + " in slot " + n + ": " + e.what());

        if (onPluginCrash)
            onPluginCrash (description.fileOrIdentifier, "Load exception: " + juce::String (e.what()));
    }
    catch (...)
    {
        Logger::error ("Fatal error loading plugin " + name + " in slot " + n);

        if (onPluginCrash)
            onPluginCrash (description.fileOrIdentifier, "Fatal load error");
    }

    if (! loaded)
        host.reset();

    // Under the lock only the exchange; a failed load still empties the slot.
    std::unique_ptr<PluginHost> previous;
    {
        const juce::ScopedLock sl (lock);
        auto& slot = slots[(size_t) slotIndex];
        previous = std::exchange (slot.host, std::move (host));
        slot.bypassed = false;
        ensureMonitorCapacityLocked();
        countHostsLocked();
    }

    // The previous plug-in is out of the audio thread's reach: its state is kept
    // and it is released without holding the chain.
    if (previous != nullptr)
    {
        auto state = previous->getState();
        previous->unloadPlugin();
        previous.reset();

        const juce::ScopedLock sl (lock);
        slots[(size_t) slotIndex].savedState = std::move (state);
        Logger::info ("Unloaded plugin from slot " + n);
    }

    if (loaded)
        Logger::info ("Successfully loaded plugin in slot " + n + ": " + name);

    return loaded;
}

void PluginSlotChain::unloadSlotLocked (int index)
{
    if (! isValidSlot (index))
        return;

    auto& slot = slots[(size_t) index];

    if (slot.host != nullptr)
    {
        slot.savedState = slot.host->getState();
        slot.host->unloadPlugin();
        slot.host.reset();
        Logger::info ("Unloaded plugin from slot " + juce::String (index));
    }

    slot.bypassed = false;
    countHostsLocked();
}

void PluginSlotChain::countHostsLocked() noexcept
{
    int count = 0;
    for (const auto& slot : slots)
        count += slot.host != nullptr ? 1 : 0;
    loadedHosts.store (count, std::memory_order_relaxed);
}

void PluginSlotChain::unloadPlugin (int slotIndex)
{
    const juce::ScopedLock sl (lock);
    unloadSlotLocked (slotIndex);
}

void PluginSlotChain::unloadAllPlugins()
{
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < numSlots; ++i)
        unloadSlotLocked (i);
}

PluginHost* PluginSlotChain::getPluginHost (int slotIndex) const
{
    const juce::ScopedLock sl (lock);
    return isValidSlot (slotIndex) ? slots[(size_t) slotIndex].host.get() : nullptr;
}

bool PluginSlotChain::movePlugin (int a, int b)
{
    const juce::ScopedLock sl (lock);

    if (! isValidSlot (a) || ! isValidSlot (b))
        return false;

    if (a != b)
    {
        std::swap (slots[(size_t) a], slots[(size_t) b]);
        Logger::info ("Moved plugin from slot " + juce::String (a) + " to slot " + juce::String (b));
    }

    return true;
}

void PluginSlotChain::prepareToPlay (double newSampleRate, int newBlockSize)
{
    const juce::ScopedLock sl (lock);
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    for (auto& slot : slots)
        if (slot.host != nullptr)
            slot.host->prepareToPlay (newSampleRate, newBlockSize);

    ensureMonitorCapacityLocked();
}

void PluginSlotChain::ensureMonitorCapacityLocked()
{
    int channels = 2;

    for (auto& slot : slots)
        if (slot.host != nullptr)
            if (auto desc = slot.host->getPluginDescription(); desc.fileOrIdentifier.isNotEmpty())
                channels = juce::jmax (channels, desc.numInputChannels, desc.numOutputChannels);

    channels = juce::jmin (channels, 32);

    if (monitorBuffer.getNumChannels() < channels || monitorBuffer.getNumSamples() < blockSize)
        monitorBuffer.setSize (juce::jmax (channels, monitorBuffer.getNumChannels()),
                               juce::jmax (blockSize, monitorBuffer.getNumSamples()), false, true, false);
}

//==============================================================================
void PluginSlotChain::setTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                                        bool isPlaying, bool isRecording, int numerator, int denominator) noexcept
{
    const juce::ScopedTryLock stl (lock);

    if (! stl.isLocked())
        return;

    for (auto& slot : slots)
        if (slot.host != nullptr)
            slot.host->setTransportInfo (bpm, ppqPosition, timeInSeconds, isPlaying, isRecording, numerator, denominator);
}

void PluginSlotChain::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    if (chainBypassed.load())
        return;

    const juce::ScopedTryLock stl (lock);

    if (! stl.isLocked())
        return;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto& slot : slots)
    {
        if (slot.host == nullptr || slot.bypassed || slot.host->hasCrashed())
            continue;

        if (slot.monitorOnly)
        {
            // The copy lives in a buffer sized on the message thread; a block larger
            // than that is left out for the monitor-only slot rather than allocating.
            if (numChannels > monitorBuffer.getNumChannels() || numSamples > monitorBuffer.getNumSamples())
                continue;

            for (int ch = 0; ch < numChannels; ++ch)
                monitorBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

            slot.host->processBlock (buffer, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, monitorBuffer, ch, 0, numSamples);

            continue;
        }

        slot.host->processBlock (buffer, midi);
    }
}

void PluginSlotChain::setParameterByIndexRealtime (int slotIndex, int parameterIndex, float value) noexcept
{
    const juce::ScopedTryLock stl (lock);

    if (! stl.isLocked() || ! isValidSlot (slotIndex))
        return;

    auto& slot = slots[(size_t) slotIndex];

    if (slot.host != nullptr && ! slot.bypassed && ! slot.host->hasCrashed())
        slot.host->setParameterByIndexRealtime (parameterIndex, value);
}

void PluginSlotChain::reset()
{
    const juce::ScopedLock sl (lock);

    for (auto& slot : slots)
        if (slot.host != nullptr)
            slot.host->reset();
}

int PluginSlotChain::getTotalLatencySamples() const
{
    const juce::ScopedLock sl (lock);
    int total = 0;

    for (auto& slot : slots)
        if (slot.host != nullptr && ! slot.bypassed && ! slot.host->hasCrashed())
            total += slot.host->getLatencySamples();

    return total;
}

void PluginSlotChain::setMonitorOnly (int slotIndex, bool shouldMonitorOnly)
{
    const juce::ScopedLock sl (lock);

    if (isValidSlot (slotIndex))
    {
        slots[(size_t) slotIndex].monitorOnly = shouldMonitorOnly;
        ensureMonitorCapacityLocked();
    }
}

bool PluginSlotChain::isMonitorOnly (int slotIndex) const
{
    const juce::ScopedLock sl (lock);
    return isValidSlot (slotIndex) && slots[(size_t) slotIndex].monitorOnly;
}

int PluginSlotChain::getNumLoadedPlugins() const
{
    return getOccupiedSlots().size();
}

juce::Array<int> PluginSlotChain::getOccupiedSlots() const
{
    const juce::ScopedLock sl (lock);
    juce::Array<int> result;

    for (int i = 0; i < numSlots; ++i)
        if (isLive (slots[(size_t) i]))
            result.add (i);

    return result;
}

int PluginSlotChain::findFirstEmptySlot() const
{
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < numSlots; ++i)
        if (! isLive (slots[(size_t) i]))
            return i;

    return -1;
}

bool PluginSlotChain::isSlotOccupied (int slotIndex) const
{
    const juce::ScopedLock sl (lock);
    return isValidSlot (slotIndex) && isLive (slots[(size_t) slotIndex]);
}

juce::String PluginSlotChain::getPluginName (int slotIndex) const
{
    const juce::ScopedLock sl (lock);

    if (auto* host = isValidSlot (slotIndex) ? slots[(size_t) slotIndex].host.get() : nullptr)
        return host->getPluginName();

    return {};
}

juce::PluginDescription PluginSlotChain::getPluginDescription (int slotIndex) const
{
    const juce::ScopedLock sl (lock);

    if (auto* host = isValidSlot (slotIndex) ? slots[(size_t) slotIndex].host.get() : nullptr)
        return host->getPluginDescription();

    return {};
}

//==============================================================================
void PluginSlotChain::saveChainState()
{
    const juce::ScopedLock sl (lock);

    for (auto& slot : slots)
        if (slot.host != nullptr)
            slot.savedState = slot.host->getState();
}

void PluginSlotChain::restoreChainState()
{
    const juce::ScopedLock sl (lock);

    for (auto& slot : slots)
        if (slot.host != nullptr && ! slot.savedState.isEmpty())
            slot.host->setState (slot.savedState);
}

void PluginSlotChain::updatePluginState (int slotIndex)
{
    // Message thread only: every change of the slots happens there.
    if (isValidSlot (slotIndex))
        if (auto& slot = slots[(size_t) slotIndex]; slot.host != nullptr)
            slot.savedState = slot.host->getState();
}

juce::MemoryBlock PluginSlotChain::getSavedState (int slotIndex) const
{
    const juce::ScopedLock sl (lock);
    return isValidSlot (slotIndex) ? slots[(size_t) slotIndex].savedState : juce::MemoryBlock();
}

void PluginSlotChain::checkAllPlugins()
{
    // A plug-in hung inside processing holds the chain's lock on the audio thread,
    // so the sweep only tries it. Without the lock the hosts are still only marked:
    // the slots change on the message thread alone, so reading them here is safe.
    const juce::ScopedTryLock stl (lock);

    for (int i = 0; i < numSlots; ++i)
    {
        auto* host = slots[(size_t) i].host.get();

        if (host == nullptr || host->checkPluginStillValid())
            continue;

        if (stl.isLocked())
            handlePluginCrash (i);
        else
            Logger::error ("Plugin crash detected in slot " + juce::String (i) + ": " + host->getPluginDescription().name);
    }
}

void PluginSlotChain::handlePluginCrash (int slotIndex)
{
    if (! isValidSlot (slotIndex))
        return;

    auto& slot = slots[(size_t) slotIndex];

    if (slot.host == nullptr)
        return;

    Logger::error ("Plugin crash detected in slot " + juce::String (slotIndex) + ": " + slot.host->getPluginDescription().name);
    slot.host->markPluginAsCrashed();
    unloadSlotLocked (slotIndex);
}

void PluginSlotChain::removeCrashedPlugins()
{
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[(size_t) i];

        if (slot.host != nullptr && slot.host->hasCrashed())
        {
            Logger::warning ("Removing crashed plugin from slot " + juce::String (i));
            slot.host.reset();
            slot.bypassed = false;
            slot.savedState.reset();
        }
    }
}
} // namespace kavrodaw::plugins
