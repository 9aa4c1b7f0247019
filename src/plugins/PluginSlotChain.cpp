#include "plugins/PluginSlotChain.h"
#include "plugins/PluginThreading.h"

#include "app/Logger.h"
#include "app/RealtimeThread.h"
#include "app/ReleaseQueue.h"
#include "plugins/PluginManager.h"

#include <thread>

namespace kavrodaw::plugins
{
namespace
{
bool isLive (const PluginSlotChain::PluginSlot& slot)
{
    return slot.host != nullptr && ! slot.host->hasCrashed();
}

// How often the message thread looks again for replaced lists it could not release
// because a block was inside the chain.
constexpr int releaseRetryMs = 20;

// The longest latency a bypass keeps (as long as the compensation's own lines delay).
constexpr int maxKeptLatency = 16384;
} // namespace

PluginSlotChain::LatencyKeeper::LatencyKeeper (int latencySamples, int numChannels) : latency (latencySamples)
{
    for (auto& line : lines)
    {
        line.ring.setSize (numChannels, latency);
        line.held.setSize (numChannels, latency);
    }
    reset();
}

void PluginSlotChain::LatencyKeeper::reset() noexcept
{
    for (auto& line : lines)
    {
        line.ring.clear();
        line.held.clear();
        line.position = 0;
        line.sinceEnabled = latency; // a plug-in that has not run yet holds nothing from before
    }
}

int PluginSlotChain::keptLatencyOf (const PluginSlot& slot)
{
    if (slot.host == nullptr || slot.bypassed || slot.monitorOnly || slot.host->hasCrashed())
        return 0;
    return juce::jlimit (0, maxKeptLatency, slot.host->getLatencySamples());
}

std::shared_ptr<PluginSlotChain::LatencyKeeper> PluginSlotChain::publishedKeeperOf (const PluginHost* host) const
{
    if (current != nullptr && host != nullptr)
        for (int i = 0; i < numSlots; ++i)
            if (current->slots[(size_t) i].host == host)
                return current->keepers[(size_t) i];
    return nullptr;
}

PluginSlotChain::PluginSlotChain (PluginManager& manager) : pluginManager (manager)
{
    publish();
}

PluginSlotChain::~PluginSlotChain()
{
    // The owner stops every block from reaching the chain before it goes. Should one
    // still have entered before the list is withdrawn, it finishes before the lists and
    // hosts it runs are freed below; one entering after finds no list and leaves at once.
    stopTimer();
    published.store (nullptr);

    while (readersInside.load() != 0)
        std::this_thread::yield();

    retired.clear();
    current.reset();

    for (auto& slot : slots)
        if (slot.host != nullptr)
        {
            slot.host->unloadPlugin();
            slot.host.reset();
        }
}

//==============================================================================
void PluginSlotChain::publish()
{
    auto next = std::make_shared<RunList>();
    int channels = 2;
    int hosts = 0;
    bool anyMonitorOnly = false;

    for (int i = 0; i < numSlots; ++i)
    {
        const auto& slot = slots[(size_t) i];
        next->slots[(size_t) i] = { slot.host.get(), slot.bypassed, slot.monitorOnly };

        if (slot.host == nullptr)
            continue;

        // From this list on a block may reach it at any moment.
        slot.host->markAsPlaying();
        ++hosts;
        anyMonitorOnly = anyMonitorOnly || slot.monitorOnly;

        if (auto desc = slot.host->getPluginDescription(); desc.fileOrIdentifier.isNotEmpty())
            channels = juce::jmax (channels, desc.numInputChannels, desc.numOutputChannels);
    }

    // The monitor-only copies live in buffers sized here, so a block never allocates;
    // ones large enough are handed on from list to list.
    channels = juce::jmin (channels, 32);

    // A latent slot's keeper goes on with its host (its delay holds what the plug-in heard)
    // while the latency stays what it was.
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& slot = slots[(size_t) i];
        const int latency = keptLatencyOf (slot);
        if (latency == 0)
            continue;

        auto keeper = renewKeepers ? nullptr : publishedKeeperOf (slot.host.get());
        if (keeper == nullptr || keeper->latency != latency || keeper->lines[0].ring.getNumChannels() < channels)
            keeper = std::make_shared<LatencyKeeper> (latency, channels);
        next->slots[(size_t) i].keeper = keeper.get();
        next->keepers[(size_t) i] = std::move (keeper);
    }

    for (size_t i = 0; i < next->monitorBuffers.size(); ++i)
    {
        auto buffer = current != nullptr ? current->monitorBuffers[i] : nullptr;

        if (anyMonitorOnly && (buffer == nullptr || buffer->getNumChannels() < channels || buffer->getNumSamples() < blockSize))
        {
            buffer = std::make_shared<juce::AudioBuffer<float>> (channels, blockSize);
            buffer->clear();
        }

        next->monitorBuffers[i] = std::move (buffer);
    }

    auto previous = std::exchange (current, std::move (next));
    published.store (current.get());
    loadedHosts.store (hosts, std::memory_order_relaxed);

    if (previous != nullptr)
        retired.push_back ({ std::move (previous), nullptr });

    releaseRetired();
}

void PluginSlotChain::retire (std::unique_ptr<PluginHost> host)
{
    if (host == nullptr)
        return;

    retired.push_back ({ nullptr, std::move (host) });
    releaseRetired();
}

void PluginSlotChain::releaseRetired()
{
    if (retired.empty())
    {
        stopTimer();
        return;
    }

    // Everything in the list left the published list before this load: a block that
    // starts after it finds only the new list, so with no block inside nothing can
    // still be reached. Both sides must stay sequentially consistent (the default
    // order): a block counts itself in, then loads the list; this thread stores the
    // list, then loads the count. With weaker orders the two loads could each miss the
    // other side's write, and a block would run a list freed here.
    if (readersInside.load() != 0)
    {
        if (! isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            startTimer (releaseRetryMs);
        return;
    }

    auto done = std::move (retired);
    retired.clear();
    stopTimer();

    for (auto& r : done)
        if (r.host != nullptr)
        {
            if (releaseQueue != nullptr)
            {
                r.host->closeViews();
                releaseQueue->add (std::shared_ptr<PluginHost> (std::move (r.host)));
                continue;
            }
            r.host->unloadPlugin();
            r.host.reset();
        }
}

void PluginSlotChain::timerCallback()
{
    releaseRetired();
}

std::unique_ptr<PluginHost> PluginSlotChain::takeHost (int index, bool keepState)
{
    auto& slot = slots[(size_t) index];
    slot.bypassed = false;

    if (slot.host == nullptr)
        return {};

    // Reading the state of a plug-in that may be processing is allowed by the plug-in
    // interfaces (the hosted formats serialise it with their own processing); the
    // plug-in is not held off the audio thread for it.
    if (keepState)
        slot.savedState = slot.host->getState();

    Logger::info ("Unloaded plugin from slot " + juce::String (index));
    return std::move (slot.host);
}

//==============================================================================
bool PluginSlotChain::loadPlugin (int slotIndex, const PluginDescription& description)
{
    return loadPlugin (slotIndex, description, {}, false);
}

bool PluginSlotChain::loadPlugin (int slotIndex, const PluginDescription& description,
                                  const juce::MemoryBlock& initialState, bool bypassed)
{
    if (isOffMessageThread())
        return false;

    if (! isValidSlot (slotIndex))
        return false;

    const auto n = juce::String (slotIndex);
    const auto& name = description.name;
    // The host logs its attempt; the slot logs the outcome, with its number.

    // The new host is created, prepared and given its state before any block can
    // reach it: the audio thread keeps running every slot (the old plug-in of this
    // one included) until the list that holds it is published.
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

    if (loaded)
    {
        // Restored as the owner's stored state: the host remembers it as what the two hold.
        (void) host->restoreStoredState (initialState);
        // Its latency is known before the list that holds it is published, so the owner
        // compensates it from its first block, bypassed or not.
        host->learnLatency();
        host->setBypass (bypassed);
    }
    else
    {
        host.reset();
    }

    // A failed load still empties the slot; the previous plug-in's state is kept.
    auto previous = takeHost (slotIndex, true);
    slots[(size_t) slotIndex].host = std::move (host);
    publish();
    retire (std::move (previous));

    if (loaded)
        Logger::info ("Successfully loaded plugin in slot " + n + ": " + name);

    return loaded;
}

void PluginSlotChain::unloadPlugin (int slotIndex)
{
    if (! isValidSlot (slotIndex))
        return;

    auto previous = takeHost (slotIndex, true);
    publish();
    retire (std::move (previous));
}

void PluginSlotChain::unloadAllPlugins()
{
    std::vector<std::unique_ptr<PluginHost>> gone;

    for (int i = 0; i < numSlots; ++i)
        if (auto host = takeHost (i, true))
            gone.push_back (std::move (host));

    publish();

    for (auto& host : gone)
        retire (std::move (host));
}

PluginHost* PluginSlotChain::getPluginHost (int slotIndex) const
{
    return isValidSlot (slotIndex) ? slots[(size_t) slotIndex].host.get() : nullptr;
}

bool PluginSlotChain::movePlugin (int a, int b)
{
    if (! isValidSlot (a) || ! isValidSlot (b))
        return false;

    if (a != b)
    {
        // The hosts themselves move: each keeps running, with its state, in its new place.
        std::swap (slots[(size_t) a], slots[(size_t) b]);
        publish();
        Logger::info ("Moved plugin from slot " + juce::String (a) + " to slot " + juce::String (b));
    }

    return true;
}

void PluginSlotChain::prepareToPlay (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    for (auto& slot : slots)
        if (slot.host != nullptr)
            slot.host->prepareToPlay (newSampleRate, newBlockSize);

    // A list whose monitor buffer matches the new block size, and whose keepers hold nothing
    // from before (the plug-ins were prepared anew).
    renewKeepers = true;
    publish();
    renewKeepers = false;
}

//==============================================================================
void PluginSlotChain::setTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                                        bool isPlaying, bool isRecording, int numerator, int denominator) noexcept
{
    const ScopedReader reader (readersInside);
    const auto* list = published.load();

    if (list == nullptr)
        return;

    for (const auto& slot : list->slots)
        if (slot.host != nullptr)
            slot.host->setTransportInfo (bpm, ppqPosition, timeInSeconds, isPlaying, isRecording, numerator, denominator);
}

void PluginSlotChain::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    if (chainBypassed.load())
        return;

    const ScopedReader reader (readersInside);
    const auto* list = published.load();

    if (list == nullptr)
        return;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    for (const auto& slot : list->slots)
    {
        if (slot.host == nullptr || slot.bypassed || slot.host->hasCrashed())
            continue;

        if (slot.keeper != nullptr)
        {
            processLatent (slot, buffer, midi);
            continue;
        }

        if (slot.monitorOnly)
        {
            // A block larger than the buffer sized on the message thread is left out
            // for the monitor-only slot rather than allocating. A thread rendering offline
            // keeps its copy apart from the device's.
            const bool offline = ScopedOfflineRenderThread::isCurrentThreadRenderingOffline();
            auto* monitor = list->monitorBuffers[offline ? 1 : 0].get();

            if (monitor == nullptr || numChannels > monitor->getNumChannels() || numSamples > monitor->getNumSamples())
                continue;

            for (int ch = 0; ch < numChannels; ++ch)
                monitor->copyFrom (ch, 0, buffer, ch, 0, numSamples);

            (void) slot.host->processBlock (buffer, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, *monitor, ch, 0, numSamples);

            continue;
        }

        (void) slot.host->processBlock (buffer, midi); // a busy plug-in passes the block on as it is
    }
}

void PluginSlotChain::processLatent (const RunSlot& slot, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    auto& keeper = *slot.keeper;
    auto& line = keeper.lines[ScopedOfflineRenderThread::isCurrentThreadRenderingOffline() ? 1 : 0];
    const int latency = keeper.latency;
    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), line.ring.getNumChannels());
    const bool bypassed = slot.host->isBypassed();
    // Running, the keeper's output is heard only until the plug-in has run for its latency
    // since it was enabled.
    const int kept = bypassed ? numSamples : juce::jlimit (0, numSamples, latency - line.sinceEnabled);

    // Every block goes into the keeper's delay, so that a bypass takes over where the plug-in
    // left off.
    for (int ch = 0; ch < channels; ++ch)
    {
        float* io = buffer.getWritePointer (ch);
        float* ring = line.ring.getWritePointer (ch);
        float* held = line.held.getWritePointer (ch);
        int at = line.position;
        for (int i = 0; i < numSamples; ++i)
        {
            const float in = io[i];
            if (bypassed)
                io[i] = ring[at];
            else if (i < kept)
                held[i] = ring[at];
            ring[at] = in;
            if (++at == latency)
                at = 0;
        }
    }
    line.position = (line.position + numSamples % latency) % latency;

    if (bypassed)
    {
        line.sinceEnabled = 0;
        return;
    }

    (void) slot.host->processBlock (buffer, midi); // a busy plug-in passes the block on as it is
    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, line.held, ch, 0, kept);
    line.sinceEnabled = juce::jmin (latency, line.sinceEnabled + numSamples);
}

void PluginSlotChain::setParameterByIndexRealtime (int slotIndex, int parameterIndex, float value) noexcept
{
    if (! isValidSlot (slotIndex))
        return;

    const ScopedReader reader (readersInside);
    const auto* list = published.load();

    if (list == nullptr)
        return;

    const auto& slot = list->slots[(size_t) slotIndex];

    if (slot.host != nullptr && ! slot.bypassed && ! slot.host->hasCrashed())
        slot.host->setParameterByIndexRealtime (parameterIndex, value);
}

void PluginSlotChain::reset()
{
    for (auto& slot : slots)
        if (slot.host != nullptr)
            slot.host->reset();

}

bool PluginSlotChain::followLatencies()
{
    bool reported = false;
    for (auto& slot : slots)
        if (slot.host != nullptr && slot.host->takeLatencyReport())
            reported = true;

    if (! reported || current == nullptr)
        return reported;

    for (int i = 0; i < numSlots; ++i)
    {
        const auto* keeper = current->slots[(size_t) i].keeper;
        if ((keeper != nullptr ? keeper->latency : 0) != keptLatencyOf (slots[(size_t) i]))
        {
            publish();
            break;
        }
    }
    return true;
}

int PluginSlotChain::getTotalLatencySamples() const
{
    int total = 0;

    for (auto& slot : slots)
        if (slot.host != nullptr && ! slot.bypassed && ! slot.host->hasCrashed())
            total += slot.host->getLatencySamples();

    return total;
}

void PluginSlotChain::setMonitorOnly (int slotIndex, bool shouldMonitorOnly)
{
    if (isValidSlot (slotIndex) && slots[(size_t) slotIndex].monitorOnly != shouldMonitorOnly)
    {
        slots[(size_t) slotIndex].monitorOnly = shouldMonitorOnly;
        publish();
    }
}

bool PluginSlotChain::isMonitorOnly (int slotIndex) const
{
    return isValidSlot (slotIndex) && slots[(size_t) slotIndex].monitorOnly;
}

int PluginSlotChain::getNumLoadedPlugins() const
{
    return getOccupiedSlots().size();
}

juce::Array<int> PluginSlotChain::getOccupiedSlots() const
{
    juce::Array<int> result;

    for (int i = 0; i < numSlots; ++i)
        if (isLive (slots[(size_t) i]))
            result.add (i);

    return result;
}

int PluginSlotChain::findFirstEmptySlot() const
{
    for (int i = 0; i < numSlots; ++i)
        if (! isLive (slots[(size_t) i]))
            return i;

    return -1;
}

bool PluginSlotChain::isSlotOccupied (int slotIndex) const
{
    return isValidSlot (slotIndex) && isLive (slots[(size_t) slotIndex]);
}

juce::String PluginSlotChain::getPluginName (int slotIndex) const
{
    if (auto* host = getPluginHost (slotIndex))
        return host->getPluginName();

    return {};
}

juce::PluginDescription PluginSlotChain::getPluginDescription (int slotIndex) const
{
    if (auto* host = getPluginHost (slotIndex))
        return host->getPluginDescription();

    return {};
}

//==============================================================================
void PluginSlotChain::saveChainState()
{
    for (auto& slot : slots)
        if (slot.host != nullptr)
            slot.savedState = slot.host->getState();
}

void PluginSlotChain::restoreChainState()
{
    for (auto& slot : slots)
        if (slot.host != nullptr && ! slot.savedState.isEmpty())
            slot.host->setState (slot.savedState);
}

void PluginSlotChain::updatePluginState (int slotIndex)
{
    if (isValidSlot (slotIndex))
        if (auto& slot = slots[(size_t) slotIndex]; slot.host != nullptr)
            slot.savedState = slot.host->getState();
}

juce::MemoryBlock PluginSlotChain::getSavedState (int slotIndex) const
{
    return isValidSlot (slotIndex) ? slots[(size_t) slotIndex].savedState : juce::MemoryBlock();
}

void PluginSlotChain::checkAllPlugins()
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto* host = slots[(size_t) i].host.get();

        if (host != nullptr && ! host->checkPluginStillValid())
            handlePluginCrash (i);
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

    // Out of the list at once; a call still hung inside the plug-in keeps it alive
    // until it returns.
    auto gone = takeHost (slotIndex, true);
    publish();
    retire (std::move (gone));
}

void PluginSlotChain::removeCrashedPlugins()
{
    std::vector<std::unique_ptr<PluginHost>> gone;

    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[(size_t) i];

        if (slot.host != nullptr && slot.host->hasCrashed())
        {
            Logger::warning ("Removing crashed plugin from slot " + juce::String (i));
            gone.push_back (takeHost (i, false));
            slot.savedState.reset();
        }
    }

    if (gone.empty())
        return;

    publish();

    for (auto& host : gone)
        retire (std::move (host));
}
} // namespace kavrodaw::plugins
