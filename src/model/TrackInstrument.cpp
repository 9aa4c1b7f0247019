// The live instrument of a model::Track: the protocol between the stored
// instrument state, the hosted plug-in and the threads that use them. The host
// itself is reached only through the installed model::LiveInstrumentHosting.

#include "model/Track.h"

#include "app/Logger.h"
#include "app/RealtimeThread.h"
#include "model/LiveInstrumentHosting.h"

#include <atomic>

namespace kavrodaw::model
{
namespace
{
std::atomic<const LiveInstrumentHosting*> installedHosting { nullptr };

// Every host comes from the installed hosting's load, so wherever a track holds a
// host the hosting is there.
const LiveInstrumentHosting& hosting() noexcept
{
    const auto* installed = installedHosting.load (std::memory_order_acquire);
    jassert (installed != nullptr);
    return *installed;
}

// True on a thread other than the message thread while a message manager exists.
bool isOffMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->isThisTheMessageThread();
}

// The host changes on the message thread alone (load, swap, unload), each change under the
// lock that the audio thread tries. So the message thread reads the host without that lock,
// and reading or saving its state never costs the audio thread a block; another thread
// takes the lock.
class LockOffMessageThread final
{
public:
    explicit LockOffMessageThread (juce::CriticalSection& l) : lock (isOffMessageThread() ? &l : nullptr)
    {
        if (lock != nullptr)
            lock->enter();
    }

    ~LockOffMessageThread()
    {
        if (lock != nullptr)
            lock->exit();
    }

private:
    juce::CriticalSection* lock;
    JUCE_DECLARE_NON_COPYABLE (LockOffMessageThread)
};

bool isHostLoaded (const plugins::PluginHost* host) noexcept
{
    return host != nullptr && hosting().isUsable (*host);
}

// Bytes one event takes inside a juce::MidiBuffer: its position, its size and its data.
constexpr int midiBufferBytesFor (int numDataBytes) noexcept
{
    return (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + numDataBytes;
}
} // namespace

const LiveInstrumentHosting* LiveInstrumentHosting::get() noexcept
{
    return installedHosting.load (std::memory_order_acquire);
}

void LiveInstrumentHosting::install (const LiveInstrumentHosting& h) noexcept
{
    installedHosting.store (&h, std::memory_order_release);
}

bool Track::loadInstrumentPlugin (plugins::PluginManager& manager, double sampleRate, int blockSize)
{
    if (isOffMessageThread())
        return false;

    if (instrumentPlugin == nullptr)
        return false;

    if (sampleRate <= 0.0)
        sampleRate = 44100.0;

    if (blockSize <= 0)
        blockSize = 512;

    const auto name = instrumentPlugin->getPluginName();
    const auto* installed = LiveInstrumentHosting::get();

    if (installed == nullptr)
    {
        Logger::error ("No plug-in hosting in this process; instrument plugin not loaded: " + name);
        return false;
    }

    // Created, loaded and restored outside the lock: the audio thread keeps playing
    // the previous host until the swap.
    auto newHost = installed->load (manager, *instrumentPlugin, sampleRate, blockSize);

    if (newHost == nullptr)
        return false;

    {
        // Under the lock only the exchange: the audio thread skips at most the
        // instant of the swap, never the previous host's teardown.
        const juce::ScopedLock sl (instrumentLock);
        std::swap (instrumentHost, newHost);
    }

    newHost.reset(); // the previous host, which the audio thread can no longer reach
    pairInstrumentRecord();

    Logger::info ("Successfully loaded instrument plugin: " + name);
    return true;
}

void Track::pairInstrumentRecord()
{
    // Off the message thread the host does not change: the pairing made there stands.
    if (instrumentPlugin == nullptr || isOffMessageThread())
        return;
    if (isHostLoaded (instrumentHost.get()) && hosting().getStableStateId (*instrumentHost) == instrumentPlugin->getPluginId())
        instrumentPlugin->setPlayedBy (hosting().liveSourceOf (*instrumentHost));
    else
        instrumentPlugin->setPlayedBy (nullptr);
}

bool Track::syncInstrumentHostWithModel (plugins::PluginManager& manager, double sampleRate, int blockSize)
{
    if (! isInstrumentTrack() && ! isMidiTrack())
        return false;

    std::shared_ptr<plugins::PluginHost> detached;
    bool needsLoad = false;

    if (instrumentPlugin != nullptr && instrumentHost != nullptr && ! isOffMessageThread()
        && hosting().getStableStateId (*instrumentHost) == instrumentPlugin->getPluginId())
    {
        // Only a stored state that changed since the host last agreed with it is
        // written: a rewrite suspends the instrument, cuts what it plays (a render
        // starting then loses its first notes) and rebuilds its open editor. The host
        // stays while the message thread restores it, so the audio thread keeps playing.
        if (const auto& data = instrumentPlugin->getStoredStateData(); ! data.isEmpty())
            (void) hosting().restoreStoredState (*instrumentHost, data);

        pairInstrumentRecord();
        return isHostLoaded (instrumentHost.get());
    }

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
            if (hosting().getStableStateId (*instrumentHost) == instrumentPlugin->getPluginId())
            {
                if (const auto& data = instrumentPlugin->getStoredStateData(); ! data.isEmpty())
                    (void) hosting().restoreStoredState (*instrumentHost, data);

                return isHostLoaded (instrumentHost.get());
            }

            detached = std::move (instrumentHost);
            needsLoad = true;
        }
    }

    detached.reset(); // destroyed outside the lock: the audio thread no longer reaches it

    return needsLoad && loadInstrumentPlugin (manager, sampleRate, blockSize);
}

void Track::unloadInstrumentPlugin()
{
    std::shared_ptr<plugins::PluginHost> detached;

    {
        // The state is read before the lock is taken where only this thread changes the host.
        const LockOffMessageThread reading (instrumentLock);

        if (instrumentHost == nullptr)
            return;

        if (instrumentPlugin != nullptr)
        {
            // What it plays goes with the record, unless the record holds an edit not yet written.
            pairInstrumentRecord();
            (void) instrumentPlugin->takeLiveState();
            Logger::info ("Saved state for instrument plugin: " + instrumentPlugin->getPluginName());
        }
    }

    {
        const juce::ScopedLock sl (instrumentLock);
        detached = std::move (instrumentHost);
    }

    detached.reset(); // destroyed outside the lock
}

void Track::copyInstrumentHostStateToPluginStateIfLoaded()
{
    const LockOffMessageThread sl (instrumentLock);

    if (instrumentPlugin != nullptr && isHostLoaded (instrumentHost.get()))
    {
        pairInstrumentRecord();
        (void) instrumentPlugin->takeLiveState();
        instrumentPlugin->setBypassed (hosting().isBypassed (*instrumentHost));
    }
}

bool Track::setInstrumentBypassed (bool shouldBypass)
{
    if (instrumentPlugin == nullptr)
        return false;
    instrumentPlugin->setBypassed (shouldBypass);
    if (isHostLoaded (instrumentHost.get()))
        hosting().setBypass (*instrumentHost, shouldBypass);
    return true;
}

bool Track::modifyLoadedInstrumentState (const std::function<bool (const juce::MemoryBlock&, juce::MemoryBlock&)>& transform)
{
    const LockOffMessageThread sl (instrumentLock);

    if (instrumentPlugin == nullptr || ! isHostLoaded (instrumentHost.get()) || ! transform)
        return false;

    const auto current = hosting().getState (*instrumentHost);

    if (current.isEmpty())
        return false;

    juce::MemoryBlock filled;
    const bool changed = transform (current, filled);

    if (! changed || filled.isEmpty())
        return false;

    (void) hosting().restoreStoredState (*instrumentHost, filled);
    const auto readBack = hosting().getStateForStore (*instrumentHost);
    instrumentPlugin->setState (readBack.isEmpty() ? filled : readBack);
    return true;
}

void Track::prepareInstrumentPlugin (double sampleRate, int blockSize)
{
    const juce::ScopedLock sl (instrumentLock);

    if (isHostLoaded (instrumentHost.get()))
        hosting().prepareToPlay (*instrumentHost, sampleRate, blockSize);
}

int Track::getInstrumentHostLatencySamples()
{
    const LockOffMessageThread sl (instrumentLock);
    return isHostLoaded (instrumentHost.get()) ? hosting().getLatencySamples (*instrumentHost) : 0;
}

bool Track::isInstrumentHostLoaded()
{
    const LockOffMessageThread sl (instrumentLock);
    return isHostLoaded (instrumentHost.get());
}

bool Track::processInstrumentPluginBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    // Held back for the next block that renders. The buffer's storage was reserved
    // up front; an event that does not fit is dropped and counted.
    const auto holdBack = [this] (const juce::MidiBuffer& events)
    {
        for (const auto metadata : events)
        {
            if (pendingInstrumentMidi.data.size() + midiBufferBytesFor (metadata.numBytes) > instrumentMidiCapacityBytes)
            {
                droppedInstrumentMidiEvents.fetch_add (1);
                continue;
            }

            pendingInstrumentMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
        }
    };

    const ScopedRenderLock stl (instrumentLock);

    if (! stl.isLocked())
    {
        holdBack (midi);
        return false;
    }

    auto* host = instrumentHost.get();

    if (! isHostLoaded (host))
    {
        pendingInstrumentMidi.clear();
        return false;
    }

    // A plug-in taking a state or program it may not take beside its processing passes
    // the block by: what it was to play waits for the next block, as above.
    if (pendingInstrumentMidi.isEmpty())
    {
        if (hosting().processBlock (*host, buffer, midi))
            return true;

        holdBack (midi);
        return false;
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
    if (hosting().processBlock (*host, buffer, mergedInstrumentMidi))
        return true;

    holdBack (mergedInstrumentMidi);
    return false;
}

void Track::updateInstrumentTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                                           bool isPlaying, bool isRecording, int numerator, int denominator) noexcept
{
    const ScopedRenderLock stl (instrumentLock);

    if (stl.isLocked() && instrumentHost != nullptr)
        hosting().setTransportInfo (*instrumentHost, bpm, ppqPosition, timeInSeconds, isPlaying, isRecording, numerator,
                                    denominator);
}

void Track::setInstrumentParameterByIndexRealtime (int index, float value) noexcept
{
    const ScopedRenderLock stl (instrumentLock);

    if (stl.isLocked() && isHostLoaded (instrumentHost.get()))
        hosting().setParameterByIndexRealtime (*instrumentHost, index, value);
}

bool Track::ifInstrumentHostLoaded (const std::function<void (plugins::PluginHost&)>& fn)
{
    const LockOffMessageThread sl (instrumentLock);

    if (! isHostLoaded (instrumentHost.get()))
        return false;

    if (fn)
        fn (*instrumentHost);

    return true;
}
} // namespace kavrodaw::model
