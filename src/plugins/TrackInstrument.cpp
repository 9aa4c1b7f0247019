// The live instrument of a model::Track: the protocol between the stored
// instrument state, the hosted plug-in and the threads that use them. Defined
// here because the model library does not link plug-in hosting.

#include "model/Track.h"
#include "plugins/PluginThreading.h"

#include "app/Logger.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

namespace kavrodaw::model
{
namespace
{
bool isHostLoaded (const PluginHost* host) noexcept
{
    return host != nullptr && host->isLoaded() && ! host->hasCrashed();
}

// Bytes one event takes inside a juce::MidiBuffer: its position, its size and its data.
constexpr int midiBufferBytesFor (int numDataBytes) noexcept
{
    return (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + numDataBytes;
}
} // namespace

bool Track::loadInstrumentPlugin (PluginManager& manager, double sampleRate, int blockSize)
{
    if (isOffMessageThread())
        return false;

    if (instrumentPlugin == nullptr)
        return false;

    if (sampleRate <= 0.0)
        sampleRate = 44100.0;

    if (blockSize <= 0)
        blockSize = 512;

    auto& state = *instrumentPlugin;
    const auto name = state.getPluginName();
    const auto description = manager.findPluginForState (state);

    if (! description.has_value())
    {
        Logger::error ("Could not find instrument plugin: " + name);
        return false;
    }

    // Created, loaded and restored outside the lock: the audio thread keeps playing
    // the previous host until the swap.
    auto newHost = std::make_shared<PluginHost>();

    if (! newHost->loadPlugin (manager, *description, sampleRate, blockSize))
    {
        Logger::error ("Failed to load instrument plugin: " + name);
        return false;
    }

    if (const auto data = state.getState(); ! data.isEmpty())
        newHost->setState (data);

    const auto stableId = PluginManager::makeStablePluginStateId (newHost->getPluginDescription());

    if (stableId != state.getPluginId())
        state.setPluginInfo (stableId, state.getPluginName(), state.getPluginFormat());

    {
        // Under the lock only the exchange: the audio thread skips at most the
        // instant of the swap, never the previous host's teardown.
        const juce::ScopedLock sl (instrumentLock);
        std::swap (instrumentHost, newHost);
    }

    newHost.reset(); // the previous host, which the audio thread can no longer reach

    Logger::info ("Successfully loaded instrument plugin: " + name);
    return true;
}

bool Track::syncInstrumentHostWithModel (PluginManager& manager, double sampleRate, int blockSize)
{
    if (! isInstrumentTrack() && ! isMidiTrack())
        return false;

    std::shared_ptr<PluginHost> detached;
    bool needsLoad = false;

    {
        const juce::ScopedLock sl (instrumentLock);

        if (instrumentPlugin == nullptr)
        {
            detached = std::move (instrumentHost);
        }
        else if (instrumentHost == nullptr)
        {
            needsLoad = true;
        }
        else
        {
            const auto hostId = PluginManager::makeStablePluginStateId (instrumentHost->getPluginDescription());

            if (hostId == instrumentPlugin->getPluginId())
            {
                if (const auto data = instrumentPlugin->getState(); ! data.isEmpty())
                    instrumentHost->setState (data);

                return isHostLoaded (instrumentHost.get());
            }

            detached = std::move (instrumentHost);
            needsLoad = true;
        }

        detached.reset();
    }

    return needsLoad && loadInstrumentPlugin (manager, sampleRate, blockSize);
}

void Track::unloadInstrumentPlugin()
{
    std::shared_ptr<PluginHost> detached;

    {
        const juce::ScopedLock sl (instrumentLock);

        if (instrumentHost == nullptr)
            return;

        if (instrumentPlugin != nullptr)
        {
            instrumentPlugin->setState (instrumentHost->getState());
            Logger::info ("Saved state for instrument plugin: " + instrumentPlugin->getPluginName());
        }

        detached = std::move (instrumentHost);
    }

    detached.reset(); // destroyed outside the lock
}

void Track::copyInstrumentHostStateToPluginStateIfLoaded()
{
    const juce::ScopedLock sl (instrumentLock);

    if (instrumentPlugin != nullptr && isHostLoaded (instrumentHost.get()))
    {
        instrumentPlugin->setState (instrumentHost->getState());
        instrumentPlugin->setBypassed (instrumentHost->isBypassed());
    }
}

bool Track::modifyLoadedInstrumentState (const std::function<bool (const juce::MemoryBlock&, juce::MemoryBlock&)>& transform)
{
    const juce::ScopedLock sl (instrumentLock);

    if (instrumentPlugin == nullptr || ! isHostLoaded (instrumentHost.get()) || ! transform)
        return false;

    const auto current = instrumentHost->getState();

    if (current.isEmpty())
        return false;

    juce::MemoryBlock filled;
    const bool changed = transform (current, filled);

    if (! changed || filled.isEmpty())
        return false;

    instrumentHost->setState (filled);
    const auto readBack = instrumentHost->getState();
    instrumentPlugin->setState (readBack.isEmpty() ? filled : readBack);
    return true;
}

void Track::prepareInstrumentPlugin (double sampleRate, int blockSize)
{
    const juce::ScopedLock sl (instrumentLock);

    if (isHostLoaded (instrumentHost.get()))
        instrumentHost->prepareToPlay (sampleRate, blockSize);
}

int Track::getInstrumentHostLatencySamples()
{
    const juce::ScopedLock sl (instrumentLock);
    return isHostLoaded (instrumentHost.get()) ? instrumentHost->getLatencySamples() : 0;
}

bool Track::isInstrumentHostLoaded()
{
    const juce::ScopedLock sl (instrumentLock);
    return isHostLoaded (instrumentHost.get());
}

bool Track::processInstrumentPluginBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    const juce::ScopedTryLock stl (instrumentLock);

    if (! stl.isLocked())
    {
        // Held back for the next block that renders. The buffer's storage was
        // reserved up front; an event that does not fit is dropped and counted.
        for (const auto metadata : midi)
        {
            if (pendingInstrumentMidi.data.size() + midiBufferBytesFor (metadata.numBytes) > instrumentMidiCapacityBytes)
            {
                droppedInstrumentMidiEvents.fetch_add (1);
                continue;
            }

            pendingInstrumentMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
        }

        return false;
    }

    auto* host = instrumentHost.get();

    if (! isHostLoaded (host))
    {
        pendingInstrumentMidi.clear();
        return false;
    }

    if (pendingInstrumentMidi.isEmpty())
    {
        host->processBlock (buffer, midi);
        return true;
    }

    // Held-back events keep their positions, clamped into this block, and come
    // before this block's events at an equal position.
    const auto lastSample = juce::jmax (0, buffer.getNumSamples() - 1);
    mergedInstrumentMidi.clear();

    const auto append = [this] (const juce::MidiMessageMetadata& m, int position)
    {
        if (mergedInstrumentMidi.data.size() + midiBufferBytesFor (m.numBytes) > instrumentMidiCapacityBytes)
        {
            droppedInstrumentMidiEvents.fetch_add (1);
            return;
        }

        mergedInstrumentMidi.addEvent (m.data, m.numBytes, position);
    };

    for (const auto metadata : pendingInstrumentMidi)
        append (metadata, juce::jlimit (0, lastSample, metadata.samplePosition));

    for (const auto metadata : midi)
        append (metadata, metadata.samplePosition);

    pendingInstrumentMidi.clear();
    host->processBlock (buffer, mergedInstrumentMidi);
    return true;
}

void Track::updateInstrumentTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                                           bool isPlaying, bool isRecording, int numerator, int denominator) noexcept
{
    const juce::ScopedTryLock stl (instrumentLock);

    if (stl.isLocked() && instrumentHost != nullptr)
        instrumentHost->setTransportInfo (bpm, ppqPosition, timeInSeconds, isPlaying, isRecording, numerator, denominator);
}

void Track::setInstrumentParameterByIndexRealtime (int index, float value) noexcept
{
    const juce::ScopedTryLock stl (instrumentLock);

    if (stl.isLocked() && isHostLoaded (instrumentHost.get()))
        instrumentHost->setParameterByIndexRealtime (index, value);
}
} // namespace kavrodaw::model
