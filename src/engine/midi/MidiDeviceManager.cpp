#include "engine/midi/MidiDeviceManager.h"

#include "app/RealtimeThread.h"
#include "app/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <thread>

namespace kavrodaw
{
/** Sends the queued outgoing records in order, off the audio thread. */
class MidiDeviceManager::OutputThread final : public juce::Thread
{
public:
    explicit OutputThread (MidiDeviceManager& m) : juce::Thread ("MIDI output"), manager (m) {}

    void run() override
    {
        // Sleeps until records are queued, a port opens, someone waits for the queue to
        // empty or the thread is stopped: each of them raises the wake.
        while (! threadShouldExit())
        {
            manager.sendOutgoing();
            wake.wait (-1);
        }
    }

    void stop()
    {
        signalThreadShouldExit();
        wake.raise();
        stopThread (2000);
    }

    /** Any thread, the audio thread included. */
    WakeSignal wake;

private:
    MidiDeviceManager& manager;
};

MidiDeviceManager::MidiDeviceManager() : MidiDeviceManager (MidiPortBackend::createSystemBackend()) {}

MidiDeviceManager::MidiDeviceManager (std::unique_ptr<MidiPortBackend> portBackend)
    : backend (portBackend != nullptr ? std::move (portBackend) : MidiPortBackend::createSystemBackend())
{
    incomingSlots.resize ((size_t) queueCapacity);

    lastSeenInputs = backend->listInputs();
    lastSeenOutputs = backend->listOutputs();

    outputThread = std::make_unique<OutputThread> (*this);
    outputThread->startThread (juce::Thread::Priority::high);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (pollIntervalMs);
}

MidiDeviceManager::~MidiDeviceManager()
{
    stopTimer();
    stopMidiLearn();
    outputThread->stop();

    const juce::ScopedLock sl (lock);
    for (auto& [id, input] : openInputs)
        input->stop();
    openInputs.clear();
    openOutputs.clear();
}

//==============================================================================
void MidiDeviceManager::addListener (MidiDeviceListener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void MidiDeviceManager::removeListener (MidiDeviceListener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

bool MidiDeviceManager::hasListener (const MidiDeviceListener* listener) const
{
    const juce::ScopedLock sl (lock);
    return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
}

int MidiDeviceManager::getNumListeners() const
{
    const juce::ScopedLock sl (lock);
    return (int) listeners.size();
}

void MidiDeviceManager::dispatchToListeners (const juce::MidiMessage& message, const juce::String& deviceName)
{
    const juce::ScopedLock sl (lock);
    for (auto* listener : listeners)
        listener->midiMessageReceived (message, deviceName);
}

//==============================================================================
std::vector<MidiDeviceInfo> MidiDeviceManager::toInfos (const std::vector<MidiPortBackend::Port>& ports, bool inputs)
{
    std::vector<MidiDeviceInfo> infos;
    infos.reserve (ports.size());
    for (const auto& p : ports)
        infos.push_back ({ p.name, p.identifier, inputs, ! inputs, false });
    return infos;
}

std::vector<MidiDeviceInfo> MidiDeviceManager::getAvailableInputDevices() const
{
    auto infos = toInfos (backend->listInputs(), true);
    for (auto& info : infos)
    {
        const juce::ScopedLock sl (lock);
        info.isEnabled = openInputs.count (info.identifier) > 0;
    }
    return infos;
}

std::vector<MidiDeviceInfo> MidiDeviceManager::getAvailableOutputDevices() const
{
    auto infos = toInfos (backend->listOutputs(), false);
    for (auto& info : infos)
    {
        const juce::ScopedLock sl (lock);
        info.isEnabled = openOutputs.count (info.identifier) > 0;
    }
    return infos;
}

std::vector<MidiDeviceInfo> MidiDeviceManager::getActiveInputs() const
{
    const juce::ScopedLock sl (lock);
    std::vector<MidiDeviceInfo> infos;
    for (const auto& [id, input] : openInputs)
        infos.push_back ({ input != nullptr ? input->getName() : id, id, true, false, true });
    return infos;
}

std::vector<MidiDeviceInfo> MidiDeviceManager::getActiveOutputs() const
{
    const juce::ScopedLock sl (lock);
    std::vector<MidiDeviceInfo> infos;
    for (const auto& [id, output] : openOutputs)
        infos.push_back ({ output != nullptr ? output->getName() : id, id, false, true, true });
    return infos;
}

bool MidiDeviceManager::enableInput (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    if (openInputs.count (identifier) > 0)
        return true;

    auto input = backend->openInput (identifier, *this);
    if (input == nullptr)
        return false;

    input->start();
    openInputs.emplace (identifier, std::move (input));

    if (routing.count (identifier) == 0)
        routing[identifier] = armedTrackSentinel();

    return true;
}

void MidiDeviceManager::disableInput (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    auto it = openInputs.find (identifier);
    if (it == openInputs.end())
        return;

    it->second->stop();
    openInputs.erase (it);
}

bool MidiDeviceManager::enableOutput (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    if (openOutputs.count (identifier) > 0)
        return true;

    auto output = backend->openOutput (identifier);
    if (output == nullptr)
        return false;

    openOutputs.emplace (identifier, std::move (output));
    rebuildClockSnapshotLocked();
    outputThread->wake.raise();
    return true;
}

void MidiDeviceManager::disableOutput (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    openOutputs.erase (identifier);
    rebuildClockSnapshotLocked();
}

void MidiDeviceManager::timerCallback()
{
    refreshDeviceList();
}

void MidiDeviceManager::refreshDeviceList()
{
    const auto inputs = backend->listInputs();
    const auto outputs = backend->listOutputs();

    const auto contains = [] (const std::vector<MidiPortBackend::Port>& list, const juce::String& id)
    {
        return std::any_of (list.begin(), list.end(), [&] (const auto& p) { return p.identifier == id; });
    };

    const juce::ScopedLock sl (lock);
    const auto oldInputs = lastSeenInputs;
    const auto oldOutputs = lastSeenOutputs;

    for (const auto* list : { &inputs, &outputs })
    {
        const auto& seen = list == &inputs ? oldInputs : oldOutputs;
        for (const auto& p : *list)
            if (! contains (seen, p.identifier))
                for (auto* l : std::vector<MidiDeviceListener*> (listeners))
                    l->midiDeviceConnected (p.identifier);
    }

    for (const auto& p : oldInputs)
    {
        if (contains (inputs, p.identifier))
            continue;

        if (auto it = openInputs.find (p.identifier); it != openInputs.end())
        {
            it->second->stop();
            openInputs.erase (it);
        }

        for (auto* l : std::vector<MidiDeviceListener*> (listeners))
            l->midiDeviceDisconnected (p.identifier);
    }

    for (const auto& p : oldOutputs)
    {
        if (contains (outputs, p.identifier))
            continue;

        openOutputs.erase (p.identifier);
        rebuildClockSnapshotLocked();
    
        for (auto* l : std::vector<MidiDeviceListener*> (listeners))
            l->midiDeviceDisconnected (p.identifier);
    }

    lastSeenInputs = inputs;
    lastSeenOutputs = outputs;
}

//==============================================================================
void MidiDeviceManager::routeInputToTrack (const juce::String& identifier, juce::Uuid trackId)
{
    const juce::ScopedLock sl (lock);
    routing[identifier] = trackId;
}

void MidiDeviceManager::routeInputToArmedTrack (const juce::String& identifier)
{
    routeInputToTrack (identifier, armedTrackSentinel());
}

juce::Uuid MidiDeviceManager::getInputRouting (const juce::String& identifier) const
{
    const juce::ScopedLock sl (lock);
    auto it = routing.find (identifier);
    return it != routing.end() ? it->second : juce::Uuid::null();
}

bool MidiDeviceManager::isRoutedToArmedTrack (const juce::String& identifier) const
{
    const juce::ScopedLock sl (lock);
    auto it = routing.find (identifier);
    return it != routing.end() && it->second == armedTrackSentinel();
}

//==============================================================================
void MidiDeviceManager::setControlSurfaceRouter (MidiDispatchTarget* router) noexcept
{
    surfaceRouter.store (router);
    while (routerUsers.load() > 0)
        std::this_thread::yield();
}

void MidiDeviceManager::deliverIncomingMidi (const juce::String& identifier, const juce::MidiMessage& message)
{
    injectMidiMessage (identifier, message);
}

void MidiDeviceManager::injectMidiMessage (const juce::String& identifier, const juce::MidiMessage& message)
{
    inputActivity.store (true);

    if (learning.load() && (message.isController() || message.isNoteOn (false)))
    {
        MidiLearnResult result;
        result.deviceId = identifier;
        result.channel = message.getChannel();
        result.isController = message.isController();
        result.number = result.isController ? message.getControllerNumber() : message.getNoteNumber();

        std::function<void (const MidiLearnResult&)> callback;
        if (learning.exchange (false))
        {
            const juce::ScopedLock sl (lock);
            callback = std::move (learnCallback);
            learnCallback = nullptr;
        }

        if (callback)
            callback (result);
        return;
    }

    {
        // Counted while in use, so that a router being unset is never used after the setter returns.
        const RouterUse use (routerUsers);
        if (auto* router = surfaceRouter.load())
            if (router->dispatchMidi (identifier, message))
                return;
    }

    juce::Uuid target = armedTrackSentinel();
    int deviceIndex = -1;
    {
        const juce::ScopedLock sl (lock);
        if (auto it = routing.find (identifier); it != routing.end())
            target = it->second;

        deviceIndex = deviceIndexNames.indexOf (identifier);
        if (deviceIndex < 0 && deviceIndexNames.size() < maxDeviceIndices)
        {
            deviceIndexNames.add (identifier);
            deviceIndex = deviceIndexNames.size() - 1;
        }
    }

    // Only short messages travel to the audio thread (copying one allocates nothing);
    // longer system-exclusive data reaches the listeners alone.
    if (message.getRawDataSize() <= 8)
    {
        const juce::SpinLock::ScopedLockType producer (producerLock);
        const auto scope = incomingFifo.write (1);
        if (scope.blockSize1 == 1)
        {
            auto& slot = incomingSlots[(size_t) scope.startIndex1];
            slot.message = message;
            slot.trackId = target;
            slot.timestampSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001;
            slot.deviceIndex = deviceIndex;
        }
    }

    dispatchToListeners (message, identifier);
}

int MidiDeviceManager::drainMidiBuffer (RoutedMidiMessage* destination, int maxMessages) noexcept
{
    if (destination == nullptr || maxMessages <= 0)
        return 0;

    const auto scope = incomingFifo.read (juce::jmin (maxMessages, incomingFifo.getNumReady()));
    int n = 0;
    for (int i = 0; i < scope.blockSize1; ++i)
        destination[n++] = incomingSlots[(size_t) (scope.startIndex1 + i)];
    for (int i = 0; i < scope.blockSize2; ++i)
        destination[n++] = incomingSlots[(size_t) (scope.startIndex2 + i)];
    return n;
}

juce::String MidiDeviceManager::getDeviceIdentifierForIndex (int index) const
{
    const juce::ScopedLock sl (lock);
    return deviceIndexNames[index];
}

int MidiDeviceManager::getNumWaitingMessages() const noexcept
{
    return incomingFifo.getNumReady();
}

//==============================================================================
bool MidiDeviceManager::pushOutgoing (const OutgoingRecord& record) noexcept
{
    const bool realtime = ScopedRealtimeThread::isCurrentThreadRealtime();
    auto& queue = realtime ? realtimeOutgoing : outgoing;
    if (realtime)
    {
        if (! queue.producers.tryEnter())
            return false;
    }
    else
        queue.producers.enter();

    bool written = false;
    {
        // The write is finished (the record made visible) before the next producer may
        // write: finished after the lock, two producers' writes could take one slot and
        // lose a record, which the output thread then waits for for ever.
        const auto scope = queue.fifo.write (1);
        written = scope.blockSize1 == 1;
        if (written)
        {
            queue.slots[(size_t) scope.startIndex1] = record;
            outgoingQueued.fetch_add (1);
        }
    }
    queue.producers.exit();
    if (written)
        outputThread->wake.raise();
    return written;
}

juce::int64 MidiDeviceManager::keyFor (const juce::String& identifier) noexcept
{
    const auto key = identifier.hashCode64();
    return key != 0 ? key : 1;
}

void MidiDeviceManager::publishOpenOutputsLocked()
{
    size_t i = 0;
    for (const auto& [id, port] : openOutputs)
        if (i < openOutputKeys.size())
            openOutputKeys[i++].store (keyFor (id));
    for (; i < openOutputKeys.size(); ++i)
        openOutputKeys[i].store (0);
}

bool MidiDeviceManager::isOutputKeyOpen (juce::int64 key) const noexcept
{
    for (const auto& k : openOutputKeys)
        if (k.load() == key)
            return true;
    return false;
}

bool MidiDeviceManager::sendMidiMessage (const juce::String& identifier, const juce::MidiMessage& message)
{
    const auto key = keyFor (identifier);
    if (! isOutputKeyOpen (key) || message.getRawDataSize() > 8 || message.getRawDataSize() <= 0)
        return false;

    OutgoingRecord record;
    record.key = key;
    record.size = (juce::uint8) message.getRawDataSize();
    std::copy_n (message.getRawData(), record.size, record.bytes);

    if (! pushOutgoing (record))
        return false;

    outputActivity.store (true);
    return true;
}

void MidiDeviceManager::sendOutgoing()
{
    for (auto* queue : { &realtimeOutgoing, &outgoing })
    {
        while (queue->fifo.getNumReady() > 0)
        {
            const auto scope = queue->fifo.read (1);
            if (scope.blockSize1 != 1)
                break;

            const auto record = queue->slots[(size_t) scope.startIndex1];
            {
                const juce::ScopedLock sl (lock);
                for (auto& [id, port] : openOutputs)
                {
                    if (keyFor (id) == record.key && port != nullptr)
                    {
                        port->send (juce::MidiMessage (record.bytes, (int) record.size));
                        break;
                    }
                }
            }
            outgoingSent.fetch_add (1);
        }
    }
}

bool MidiDeviceManager::waitUntilOutputSent (int timeoutMs) const
{
    const auto target = outgoingQueued.load();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (outgoingSent.load() < target)
    {
        outputThread->wake.raise();
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

//==============================================================================
void MidiDeviceManager::startMidiLearn (std::function<void (const MidiLearnResult&)> callback)
{
    const juce::ScopedLock sl (lock);
    learnCallback = std::move (callback);
    learning.store (true);
}

void MidiDeviceManager::stopMidiLearn()
{
    learning.store (false);
    const juce::ScopedLock sl (lock);
    learnCallback = nullptr;
}

//==============================================================================
void MidiDeviceManager::sendMidiClock (const juce::String& identifier, bool on)
{
    const juce::ScopedLock sl (lock);
    clockFlags[identifier] = on;
    rebuildClockSnapshotLocked();
}

bool MidiDeviceManager::isClockEnabled (const juce::String& identifier) const
{
    const juce::ScopedLock sl (lock);
    auto it = clockFlags.find (identifier);
    return it != clockFlags.end() && it->second;
}

void MidiDeviceManager::rebuildClockSnapshotLocked()
{
    publishOpenOutputsLocked();

    const int next = 1 - currentClockSnapshot.load();
    auto& snapshot = clockSnapshots[(size_t) next];
    int count = 0;
    for (const auto& [id, on] : clockFlags)
    {
        if (count >= maxClockOutputs)
            break;
        if (on && openOutputs.count (id) > 0)
            snapshot.keys[(size_t) count++].store (keyFor (id));
    }
    for (int i = count; i < maxClockOutputs; ++i)
        snapshot.keys[(size_t) i].store (0);
    snapshot.count.store (count);
    currentClockSnapshot.store (next);
}

void MidiDeviceManager::processClockTick (double bpm, double sampleRate, int numSamples) noexcept
{
    if (sampleRate <= 0.0 || bpm <= 0.0 || numSamples < 1)
        return;

    if (clockResetPending.exchange (false))
        clockAccumulator = 0.0;

    const auto& snapshot = clockSnapshots[(size_t) currentClockSnapshot.load()];
    const int count = snapshot.count.load();
    if (count <= 0)
        return;

    const double interval = sampleRate * 60.0 / (bpm * 24.0);
    clockAccumulator += (double) numSamples;

    while (clockAccumulator >= interval)
    {
        // A pulse that cannot be queued now (another producer holds the queue for
        // a moment) stays in the accumulator and goes out with the next block.
        auto& queue = realtimeOutgoing;
        if (! queue.producers.tryEnter())
            return;

        const int free = queue.fifo.getFreeSpace();
        if (free < count)
        {
            queue.producers.exit();
            return;
        }

        for (int i = 0; i < count; ++i)
        {
            OutgoingRecord record;
            record.key = snapshot.keys[(size_t) i].load();
            record.bytes[0] = 0xf8;
            record.size = 1;
            const auto scope = queue.fifo.write (1);
            queue.slots[(size_t) scope.startIndex1] = record;
            outgoingQueued.fetch_add (1);
        }
        queue.producers.exit();
        outputThread->wake.raise();
        clockAccumulator -= interval;
    }
}

void MidiDeviceManager::sendToClockOutputs (juce::uint8 statusByte)
{
    const auto& snapshot = clockSnapshots[(size_t) currentClockSnapshot.load()];
    const int count = snapshot.count.load();
    for (int i = 0; i < count; ++i)
    {
        OutgoingRecord record;
        record.key = snapshot.keys[(size_t) i].load();
        record.bytes[0] = statusByte;
        record.size = 1;
        pushOutgoing (record);
    }
}

void MidiDeviceManager::sendTransportStart()
{
    sendToClockOutputs (0xfa);
    clockResetPending.store (true);
    outputActivity.store (true);
}

void MidiDeviceManager::sendTransportStop()
{
    sendToClockOutputs (0xfc);
    outputActivity.store (true);
}

void MidiDeviceManager::sendMidiStart (const juce::String& identifier)
{
    sendMidiMessage (identifier, juce::MidiMessage::midiStart());
}

void MidiDeviceManager::sendMidiStop (const juce::String& identifier)
{
    sendMidiMessage (identifier, juce::MidiMessage::midiStop());
}
} // namespace kavrodaw
