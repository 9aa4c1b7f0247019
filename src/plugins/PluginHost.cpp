#include "plugins/PluginHost.h"

#include "app/Logger.h"
#include "app/RealtimeThread.h"
#include "plugins/PluginLoadMarker.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <chrono>
#include <utility>
#include <optional>

namespace kavrodaw::plugins
{
namespace
{
std::atomic<PluginHost::Clock> testClock { nullptr };

juce::int64 steadyNowMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

juce::int64 watchdogLimitMs() noexcept
{
    return juce::jlimit<juce::int64> (1, 86400000, PluginHost::crashTimeout.inMilliseconds());
}

juce::String truncatedName (const juce::String& name)
{
    return name.substring (0, 100);
}

// Marks a call into the plug-in as in progress for the watchdog while it lives. The clock is
// read once a call: its reading is also the time of the host's last activity. Plain stores
// (release): nothing else is ordered by them, and a full barrier in every block of every
// plug-in is a cost of its own.
struct ScopedCallTimer
{
    explicit ScopedCallTimer (std::atomic<juce::int64>& startedIn) noexcept
        : started (startedIn), at (juce::jmax<juce::int64> (1, PluginHost::nowMs()))
    {
        started.store (at, std::memory_order_release);
    }

    ~ScopedCallTimer() { started.store (0, std::memory_order_release); }

    std::atomic<juce::int64>& started;
    const juce::int64 at;
};

/** Whether the format lets a state or program be written into a plug-in while it
    processes. A VST3 component's setState is called on the message thread in any
    state, processing included, and the component makes the two safe; the stock
    plug-ins' states are parameters and snapshots their processing reads atomically.
    An LV2 plug-in's restore() may not run beside run(); nothing is known of any other.
*/
bool formatTakesStateBesideProcessing (const juce::String& formatName) noexcept
{
    return formatName == "VST3" || formatName == InternalStockPlugins::formatName;
}

// Blocks of silence a fresh instance runs before it is swapped in: the framework's LV2 host
// hands restored port values and parameters to the plug-in in its next block, and reports
// its latency only after one has run.
constexpr int primingBlocks = 2;

// Channels of the new instance's copy of a piece while a replaced one is handed over.
constexpr int handoverChannels = 16;

// How long a fresh instance plays on the real input beside the one it replaces before it is
// heard, even without latency: long enough for what it builds up from what it hears (a
// compressor's or limiter's gain reduction, a smoothed parameter starting from its default,
// a restarted note's attack) to reach what the replaced one plays. Primed on silence alone,
// a compressor came in without its gain reduction, up to 8 dB louder than its setting.
constexpr double settleSeconds = 0.25;

// How often the message thread looks for a handover that is over and for replaced
// instances it could not release because a block was inside them.
constexpr int settleIntervalMs = 20;
} // namespace

class PluginHost::ScopedStateWrite final
{
public:
    explicit ScopedStateWrite (PluginHost& host) : own (host)
    {
        if (! host.statesBesideProcessing.load (std::memory_order_relaxed))
            callbackLock.emplace (host.instance->getCallbackLock());
    }

private:
    ScopedOwnWrite own;
    std::optional<juce::ScopedLock> callbackLock;
    JUCE_DECLARE_NON_COPYABLE (ScopedStateWrite)
};

const juce::RelativeTime PluginHost::crashTimeout = juce::RelativeTime::seconds (5.0);

juce::int64 PluginHost::nowMs() noexcept
{
    if (auto clock = testClock.load())
        return clock();

    return steadyNowMs();
}

void PluginHost::setClockForTesting (Clock clock) noexcept
{
    testClock.store (clock);
}

PluginHost::PluginHost() : liveSource (makeLiveSource()), changeWatcher (makeChangeWatcher())
{
    pieceMidiIn.ensureSize ((size_t) pieceMidiCapacityBytes);
    blockMidiOut.ensureSize ((size_t) pieceMidiCapacityBytes);
    restartMidi.ensureSize ((size_t) restartMidiCapacityBytes);
    lastActivityMs.store (nowMs());
    positionInfo.setTimeInSamples (juce::int64 (0));
}

PluginHost::~PluginHost()
{
    stateRestoredListeners.call ([this] (StateRestoredListener& l) { l.pluginHostWillBeDestroyed (*this); });
    unloadPlugin();
    masterReference.clear();
}

bool PluginHost::isOffMessageThread() const
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->isThisTheMessageThread();
}

//==============================================================================
bool PluginHost::loadPlugin (PluginManager& manager, const juce::PluginDescription& desc,
                             double newSampleRate, int newBlockSize, PluginCall::Making making)
{
    if (isOffMessageThread())
        return false;

    const juce::ScopedLock sl (lock);
    const juce::ScopedLock rl (renderLock);
    unloadPlugin();
    lastLoadThrew = false;
    lastLoadError = {};

    if (desc.name.isEmpty() || desc.fileOrIdentifier.isEmpty())
    {
        lastLoadError = "Invalid plugin description - empty name or identifier";
        Logger::error (lastLoadError);
        return false;
    }

    if (newSampleRate <= 0.0 || newBlockSize <= 0)
    {
        lastLoadError = "Invalid audio parameters for plugin loading";
        Logger::error (lastLoadError);
        return false;
    }

    const auto& name = desc.name;
    Logger::info ("Attempting to load plugin: " + name + " (" + desc.manufacturerName + ")");

    juce::String errorText;
    bool threw = false;
    auto created = PluginCall::create (manager, desc, newSampleRate, newBlockSize, errorText, threw, making);

    if (created == nullptr)
    {
        lastLoadThrew = threw;
        lastLoadError = errorText;
        Logger::error ((threw ? "Exception during plugin instantiation: " : "Failed to create plugin instance: ") + name + " - "
                       + errorText);

        if (! threw && juce::File::isAbsolutePath (desc.fileOrIdentifier))
        {
            juce::File file (desc.fileOrIdentifier);

            if (file.exists())
            {
                if (errorText.containsIgnoreCase ("Unable to load"))
                    Logger::error ("  The plugin bundle exists but could not be loaded. Common causes: "
                                   "missing shared libraries the plugin depends on, an architecture "
                                   "mismatch (the plugin was built for another processor), or a damaged "
                                   "bundle. Reinstall the plugin with its maker's installer.");
            }
            else
            {
                Logger::error ("  Plugin file does not exist on disk: " + desc.fileOrIdentifier);
            }
        }

        return false;
    }

    if (created->getName().isEmpty())
    {
        lastLoadError = "Created plugin instance has invalid name";
        Logger::error ("Created plugin instance has invalid name: " + name);
        return false;
    }

    if (const auto prepared = PluginCall::prepare (*created, desc, newSampleRate, newBlockSize, making); prepared.failed())
    {
        lastLoadThrew = true;
        lastLoadError = prepared.getErrorMessage();
        Logger::error ("Exception during plugin prepareToPlay: " + name + " - " + lastLoadError);
        return false;
    }

    description = desc;
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    this->manager = &manager;

    // Sized here so the audio thread never allocates for an ordinary block.
    const auto widest = juce::jmax (created->getTotalNumInputChannels(), created->getTotalNumOutputChannels());

    if (widest > 0)
        scratchBuffer.setSize (widest, newBlockSize, false, true, false);

    names = std::make_unique<PluginCall::Names> (desc);
    instance = std::move (created);
    watchReportsOf (*instance);
    statesBesideProcessing.store (formatTakesStateBesideProcessing (desc.pluginFormatName), std::memory_order_relaxed);
    instance->setPlayHead (this);
    publishAlone();
    hasInstance.store (true);

    try
    {
        updateParameterInfo();
    }
    catch (...)
    {
        Logger::warning ("Failed to update parameter info for " + name);
    }

    crashed.store (false);
    lastActivityMs.store (nowMs());
    Logger::info ("Successfully loaded and prepared plugin: " + name);
    return true;
}

void PluginHost::deleteInstanceLocked()
{
    // Under both locks: no block is inside any of the instances.
    hasInstance.store (false);
    published.store (nullptr);
    waiting.store (nullptr);
    waitingList.reset();
    stopTimer();
    retired.clear();
    awaitingListeners.clear();
    playingList.reset();
    outgoingInstance.reset();
    incomingInstance.reset();
    if (instance != nullptr)
        leaveRecordsOf (*instance);
    instance.reset();
    stateInStore.reset(); // a new instance agrees with no store until it is restored or read
    faceInStore.reset();
}

void PluginHost::unloadPlugin()
{
    const juce::ScopedLock sl (lock);
    const juce::ScopedLock rl (renderLock);

    if (instance == nullptr)
        return;

    for (auto* gone : { instance.get(), outgoingInstance.get(), incomingInstance.get() })
    {
        if (gone == nullptr)
            continue;
        gone->setPlayHead (nullptr);
        // The editor belongs to whoever created it; an open one goes with the instance.
        deleteEditorsOf (*gone);
        // A plug-in that throws while being released is deleted all the same.
        (void) PluginCall::release (*gone, *names);
    }
    for (auto& r : retired)
        if (r.instance != nullptr)
        {
            deleteEditorsOf (*r.instance);
            (void) PluginCall::release (*r.instance, *names);
        }
    for (auto& gone : awaitingListeners)
    {
        deleteEditorsOf (*gone);
        (void) PluginCall::release (*gone, *names);
    }

    deleteInstanceLocked();
    description = juce::PluginDescription();
    parameterInfos.clear();
}

void PluginHost::deleteEditorsOf (juce::AudioPluginInstance& gone)
{
    const CrashReporter::ScopedRunningCode running (getEditorRunningCode());

    if (auto* editor = gone.getActiveEditor())
        delete editor; // the editor belongs to whoever created it; an open one goes with the instance

    if (auto* generic = genericEditor.getComponent(); generic != nullptr && &generic->processor == &gone)
        delete generic; // the same for a parameter editor made on the instance
}

void PluginHost::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // A plug-in may not process while it prepares: a block that meets this passes the host by.
    const juce::ScopedLock sl (lock);
    const juce::ScopedLock rl (renderLock);

    if (instance == nullptr)
        return;

    // A handover in progress ends here, also when nothing else changes: what is prepared
    // starts again (a bounce, a device that starts), and plays the last state written from its
    // first sample. The replaced instance is not prepared again.
    // No block is inside: a list that waits is taken back, or, taken already, adopted.
    adoptTakenLocked();
    if (waiting.exchange (nullptr) != nullptr)
        retired.push_back ({ std::move (waitingList), nullptr });
    waitingList.reset();
    if (outgoingInstance != nullptr || incomingInstance != nullptr)
        publishAlone();

    if (newSampleRate == sampleRate && newBlockSize == blockSize)
        return;

    if (const auto prepared = PluginCall::prepare (*instance, description, newSampleRate, newBlockSize); prepared.failed())
    {
        Logger::error ("Plugin threw while being prepared: " + description.name + " - " + prepared.getErrorMessage());
        handlePluginCrash();
        return;
    }

    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    const auto widest = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());

    if (widest > 0 && (widest != scratchBuffer.getNumChannels() || newBlockSize != scratchBuffer.getNumSamples()))
        scratchBuffer.setSize (widest, newBlockSize, false, true, false);

    publishAlone();
}

bool PluginHost::runInstance (juce::AudioPluginInstance& which, juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi) noexcept
{
    const auto numSamples = piece.getNumSamples();
    const auto needed = juce::jmax (which.getTotalNumInputChannels(), which.getTotalNumOutputChannels());

    if (needed <= piece.getNumChannels())
        return PluginCall::process (which, *names, piece, midi);

    // More channels than the caller has: through the scratch buffer sized at load.
    // A piece never exceeds the prepared block size, so the buffer never grows here.
    if (needed > scratchBuffer.getNumChannels() || numSamples > scratchBuffer.getNumSamples())
        return true;

    juce::AudioBuffer<float> scratch (scratchBuffer.getArrayOfWritePointers(), needed, 0, numSamples);
    scratch.clear();

    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
        scratch.copyFrom (ch, 0, piece, ch, 0, numSamples);

    if (! PluginCall::process (which, *names, scratch, midi))
        return false;

    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
        piece.copyFrom (ch, 0, scratch, ch, 0, numSamples);
    return true;
}

bool PluginHost::processPiece (Playing& list, juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi, const juce::MidiBuffer& callerMidi,
                               int callerStart) noexcept
{
    const int numSamples = piece.getNumSamples();
    const int done = list.outgoing != nullptr ? list.handedOver.load (std::memory_order_relaxed) : list.handoverSamples;
    auto& copy = list.incomingBuffer;

    if (done >= list.handoverSamples || piece.getNumChannels() > copy.getNumChannels() || numSamples > copy.getNumSamples())
        return runInstance (*list.current, piece, midi);

    // Both play this piece: the new instance on a copy, the one it replaced on the piece
    // itself. The replaced one's output is heard until the new one has had the real input for
    // the handover (its latency, and time to settle on what it hears; its first output is
    // what it was primed with); from that sample on, the new one's. The replaced one hears
    // the caller's events too (not the held notes started again on the new one), so that a
    // note played or let go meanwhile is heard.
    juce::AudioBuffer<float> incoming (copy.getArrayOfWritePointers(), piece.getNumChannels(), 0, numSamples);
    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
        incoming.copyFrom (ch, 0, piece, ch, 0, numSamples);

    list.outgoingMidi.clear();
    for (const auto m : callerMidi)
        if (m.samplePosition >= callerStart && m.samplePosition < callerStart + numSamples
            && list.outgoingMidi.data.size() + (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + m.numBytes <= pieceMidiCapacityBytes)
            list.outgoingMidi.addEvent (m.data, m.numBytes, m.samplePosition - callerStart);
    if (! runInstance (*list.outgoing, piece, list.outgoingMidi) || ! runInstance (*list.current, incoming, midi))
        return false;

    const int from = juce::jlimit (0, numSamples, list.handoverSamples - done);
    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
        piece.copyFrom (ch, from, incoming, ch, from, numSamples - from);

    list.handedOver.store (done + numSamples, std::memory_order_relaxed);
    return true;
}

bool PluginHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    if (bypassed.load() || crashed.load())
        return true;

    // Only a load, unload, prepare or reset of this very host holds it (never a
    // getter, a state read or write, or a parameter change), so a block is passed by
    // only while the plug-in may not process anyway.
    const ScopedRenderLock stl (renderLock);

    if (! stl.isLocked())
    {
        blocksPassedByBusy.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    if (! markedPlaying.load (std::memory_order_relaxed))
        markedPlaying.store (true);
    const auto editsBefore = editsReported.load (std::memory_order_acquire); // what this block lets in

    // Counted in before the list is read: the message thread frees a replaced instance
    // only once no block is inside (both sides sequentially consistent, as the insert
    // chain's lists are).
    const ScopedInside inside (blocksInside);
    auto* list = published.load();

    if (list == nullptr || list->current == nullptr)
        return true;

    // The handover over, a state written during it is handed over to from here, to the sample:
    // the list that waits takes the one this list brought in as the one it replaces.
    if (list->outgoing != nullptr && list->handedOver.load (std::memory_order_relaxed) >= list->handoverSamples
        && waiting.load (std::memory_order_relaxed) != nullptr)
    {
        if (auto* next = waiting.exchange (nullptr))
        {
            next->outgoing = list->current;
            published.store (next);
            list = next;
        }
    }

    // Held only while a state or program is written straight into an instance that may
    // not take it beside its processing: one no block has reached yet, or a write from a
    // thread that cannot make a fresh instance (the framework's LV2 host takes it itself
    // around restore()). This plug-in alone passes the block by meanwhile.
    const ScopedRenderLock callbackLock (list->current->getCallbackLock());

    if (! callbackLock.isLocked())
    {
        blocksPassedByBusy.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    if (! performPluginSafetyCheck())
        return true;

    // A fresh instance has heard none of the MIDI before it came in: each channel's notes,
    // controllers, bend, pressure and program are given to it at the block's start, rather
    // than lost until played anew.
    auto& midiIn = restartChannelState (list->current, midi);
    const int callerBytes = midi.data.size(); // storage the caller's buffer is known to hold
    noteChannelState (midi);

    const juce::ScopedNoDenormals noDenormals;
    const ScopedCallTimer timer (callStartedMs);
    const auto numSamples = buffer.getNumSamples();
    const auto pieceSize = juce::jmax (1, blockSize.load (std::memory_order_relaxed));
    bool fine = true;

    if (numSamples <= pieceSize)
    {
        fine = processPiece (*list, buffer, midiIn, midi, 0);

        if (&midiIn != &midi)
        {
            // What the plug-in put out, back into the caller's buffer within its storage.
            midi.clear();
            for (const auto m : midiIn)
                if (midi.data.size() + (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + m.numBytes <= callerBytes)
                    midi.addEvent (m.data, m.numBytes, m.samplePosition);
        }
    }
    else
    {
        // Longer than the plug-in was prepared for: consecutive pieces, each with
        // the MIDI that falls into it, moved to the piece's own time. What the
        // plug-in puts out is gathered back at the block's positions.
        const auto fits = [] (const juce::MidiBuffer& b, int numBytes)
        {
            return b.data.size() + (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + numBytes <= pieceMidiCapacityBytes;
        };

        blockMidiOut.clear();

        for (int start = 0; start < numSamples && fine; start += pieceSize)
        {
            const int length = juce::jmin (pieceSize, numSamples - start);
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

            pieceMidiIn.clear();
            for (const auto m : midiIn)
                if (m.samplePosition >= start && m.samplePosition < start + length && fits (pieceMidiIn, m.numBytes))
                    pieceMidiIn.addEvent (m.data, m.numBytes, m.samplePosition - start);

            fine = processPiece (*list, piece, pieceMidiIn, midi, start);

            for (const auto m : pieceMidiIn)
                if (fits (blockMidiOut, m.numBytes))
                    blockMidiOut.addEvent (m.data, m.numBytes, juce::jmin (numSamples - 1, m.samplePosition + start));
        }

        // Back into the caller's buffer within the storage it already had; what a
        // plug-in adds beyond that is dropped rather than allocated for.
        midi.clear();
        for (const auto m : blockMidiOut)
            if (midi.data.size() + (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + m.numBytes <= callerBytes)
                midi.addEvent (m.data, m.numBytes, m.samplePosition);
    }

    if (fine)
    {
        lastActivityMs.store (timer.at, std::memory_order_release);
        lastBlockMs.store (timer.at, std::memory_order_relaxed);
        editsHeard.store (editsBefore, std::memory_order_release);
    }
    else
    {
        handlePluginCrash();
    }

    return true;
}

juce::MidiBuffer& PluginHost::restartChannelState (juce::AudioPluginInstance* current, juce::MidiBuffer& midi) noexcept
{
    const bool swapped = lastCurrent != nullptr && current != lastCurrent;
    lastCurrent = current;
    if (! swapped)
        return midi;

    restartMidi.clear();
    bool any = false;
    const auto add = [this, &any] (int b0, int b1, int b2, int numBytes)
    {
        if (restartMidi.data.size() + (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + numBytes > restartMidiCapacityBytes)
            return;
        const juce::uint8 bytes[3] { (juce::uint8) b0, (juce::uint8) b1, (juce::uint8) b2 };
        restartMidi.addEvent (bytes, numBytes, 0);
        any = true;
    };
    const auto isDataEntry = [] (int cc) { return cc == 6 || cc == 38 || (cc >= 96 && cc <= 101); };

    for (int channel = 0; channel < 16; ++channel)
    {
        const auto& state = channels[(size_t) channel];
        const int cc = 0xb0 | channel;
        const auto controller = [&] (int number)
        {
            if (const auto value = state.controller[(size_t) number]; value != ChannelState::unset)
                add (cc, number, value, 3);
        };
        // The bank before the program it selects, then every other controller's last value,
        // then the parameter the data entry went to last with its value.
        controller (0);
        controller (32);
        if (state.program >= 0)
            add (0xc0 | channel, state.program, 0, 2);
        for (int number = 1; number < 120; ++number)
            if (number != 32 && ! isDataEntry (number))
                controller (number);
        if (state.selected == ChannelState::Selected::registered)
        {
            controller (101);
            controller (100);
        }
        else if (state.selected == ChannelState::Selected::unregistered)
        {
            controller (99);
            controller (98);
        }
        if (state.selected != ChannelState::Selected::none)
        {
            controller (6);
            controller (38);
        }
        if (state.pitchBend >= 0)
            add (0xe0 | channel, state.pitchBend & 0x7f, (state.pitchBend >> 7) & 0x7f, 3);
        if (state.pressure >= 0)
            add (0xd0 | channel, state.pressure, 0, 2);
        for (int note = 0; note < 128; ++note)
            if (const auto velocity = state.velocity[(size_t) note]; velocity > 0)
                add (0x90 | channel, note, velocity, 3);
    }
    if (! any)
        return midi;
    for (const auto m : midi)
        if (restartMidi.data.size() + (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + m.numBytes <= restartMidiCapacityBytes)
            restartMidi.addEvent (m.data, m.numBytes, m.samplePosition);
    return restartMidi;
}

void PluginHost::noteChannelState (const juce::MidiBuffer& midi) noexcept
{
    for (const auto m : midi)
    {
        if (m.numBytes < 2 || m.data[0] < 0x80 || m.data[0] >= 0xf0)
            continue;
        auto& state = channels[(size_t) (m.data[0] & 0x0f)];
        const int kind = m.data[0] & 0xf0;
        const int first = m.data[1] & 0x7f, second = m.numBytes >= 3 ? m.data[2] & 0x7f : 0;
        const bool pedalDown = state.controller[64] >= 64;

        if (kind == 0xc0)
            state.program = first;
        else if (kind == 0xd0)
            state.pressure = first;
        else if (m.numBytes < 3)
            continue;
        else if (kind == 0xe0)
            state.pitchBend = first | (second << 7);
        else if (kind == 0x90 && second > 0)
        {
            state.velocity[(size_t) first] = (juce::uint8) second;
            state.pedalled[(size_t) first] = false;
        }
        else if (kind == 0x80 || kind == 0x90)
        {
            // Let go under the pedal, the note sounds on until the pedal is lifted.
            state.pedalled[(size_t) first] = pedalDown && state.velocity[(size_t) first] > 0;
            if (! state.pedalled[(size_t) first])
                state.velocity[(size_t) first] = 0;
        }
        else if (kind == 0xb0 && first < 120)
        {
            state.controller[(size_t) first] = (juce::int8) second;
            if (first == 101 || first == 100)
                state.selected = ChannelState::Selected::registered;
            else if (first == 99 || first == 98)
                state.selected = ChannelState::Selected::unregistered;
            else if (first == 64 && second < 64)
                for (int note = 0; note < 128; ++note)
                    if (std::exchange (state.pedalled[(size_t) note], false))
                        state.velocity[(size_t) note] = 0;
        }
        else if (kind == 0xb0 && first == 121)
        {
            // Reset all controllers: those a reset leaves (the bank, volume, pan, the sound
            // and effect controllers) are kept.
            for (int number = 0; number < 120; ++number)
                if (! (number == 0 || number == 32 || number == 7 || number == 10 || (number >= 70 && number <= 79)
                       || (number >= 91 && number <= 95)))
                    state.controller[(size_t) number] = ChannelState::unset;
            state.pitchBend = state.pressure = -1;
            state.selected = ChannelState::Selected::none;
            for (int note = 0; note < 128; ++note)
                if (std::exchange (state.pedalled[(size_t) note], false))
                    state.velocity[(size_t) note] = 0;
        }
        else if (kind == 0xb0 && (first == 120 || first >= 123))
        {
            state.velocity.fill (0);
            state.pedalled.fill (false);
        }
    }
}

void PluginHost::reset()
{
    const juce::ScopedLock sl (lock);
    const juce::ScopedLock rl (renderLock);

    if (instance == nullptr)
        return;

    for (auto* which : { instance.get(), outgoingInstance.get(), incomingInstance.get() })
        if (which != nullptr)
            if (const auto done = PluginCall::reset (*which, *names); done.failed())
            {
                Logger::error (description.name + ": " + done.getErrorMessage());
                handlePluginCrash();
                return;
            }
}

void PluginHost::setTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                                   bool isPlaying, bool isRecording, int numerator, int denominator) noexcept
{
    positionInfo.setBpm (bpm);
    positionInfo.setPpqPosition (ppqPosition);
    positionInfo.setTimeInSeconds (timeInSeconds);
    positionInfo.setTimeInSamples ((juce::int64) (timeInSeconds * sampleRate));
    positionInfo.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    positionInfo.setIsPlaying (isPlaying);
    positionInfo.setIsRecording (isRecording);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> PluginHost::getPosition() const
{
    return positionInfo;
}

//==============================================================================
juce::String PluginHost::getPluginName() const
{
    const juce::ScopedLock sl (lock);
    return description.name;
}

juce::String PluginHost::getManufacturerName() const  { return description.manufacturerName; }
juce::String PluginHost::getFormatName() const        { return description.pluginFormatName; }
juce::PluginDescription PluginHost::getPluginDescription() const { return description; }

bool PluginHost::hasActiveEditor() const
{
    const juce::ScopedLock sl (lock);
    return instance != nullptr && instance->getActiveEditor() != nullptr;
}

int PluginHost::getLatencySamples() const
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return 0;

    return instance->getLatencySamples();
}

void PluginHost::setBypass (bool shouldBypass) noexcept
{
    if (bypassed.exchange (shouldBypass) != shouldBypass)
        lastActivityMs.store (nowMs());
}

//==============================================================================
int PluginHost::getNumParameters() const
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return 0;

    return instance->getParameters().size();
}

juce::AudioProcessorParameter* PluginHost::getParameter (int index) const
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return nullptr;

    const auto& params = instance->getParameters();
    return juce::isPositiveAndBelow (index, params.size()) ? params[index] : nullptr;
}

juce::AudioProcessorParameter* PluginHost::getParameter (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return nullptr;

    for (auto* p : instance->getParameters())
        if (p != nullptr && p->getName (100).equalsIgnoreCase (name))
            return p;

    return nullptr;
}

void PluginHost::setParameter (const juce::String& name, float value)
{
    const juce::ScopedLock sl (lock);
    const ScopedOwnWrite own (*this);

    if (auto* p = getParameter (name))
        p->setValueNotifyingHost (value);
}

float PluginHost::getParameterValue (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);

    if (auto* p = getParameter (name))
        return p->getValue();

    return 0.0f;
}

void PluginHost::setParameterByIndexRealtime (int index, float value) noexcept
{
    const ScopedRenderLock stl (renderLock);

    if (! stl.isLocked() || crashed.load())
        return;

    const ScopedInside inside (blocksInside);
    const auto* list = published.load();

    if (list == nullptr || list->current == nullptr)
        return;

    // While a replaced instance is still heard, it follows the change as the new one does.
    const bool handingOver = list->outgoing != nullptr && list->handedOver.load (std::memory_order_relaxed) < list->handoverSamples;
    for (auto* which : { list->current, handingOver ? list->outgoing : nullptr })
    {
        if (which == nullptr)
            continue;
        const auto& params = which->getParameters();
        if (juce::isPositiveAndBelow (index, params.size()) && params[index] != nullptr)
        {
            try
            {
                params[index]->setValue (value);
            }
            catch (...)
            {
                handlePluginCrash();
                return;
            }
        }
    }
}

int PluginHost::getProgramCount() const
{
    const juce::ScopedLock sl (lock);
    int count = 0;
    if (instance == nullptr || crashed.load())
        return 0;
    if (const auto read = PluginCall::getNumPrograms (*instance, *names, count); read.failed())
    {
        Logger::error (description.name + " threw while telling its programs: " + read.getErrorMessage());
        const_cast<PluginHost*> (this)->handlePluginCrash();
        return 0;
    }
    return count;
}

int PluginHost::getChosenProgram() const
{
    const juce::ScopedLock sl (lock);
    int index = 0;
    if (instance == nullptr || crashed.load())
        return 0;
    if (const auto read = PluginCall::getCurrentProgram (*instance, *names, index); read.failed())
    {
        Logger::error (description.name + " threw while telling its program: " + read.getErrorMessage());
        const_cast<PluginHost*> (this)->handlePluginCrash();
        return 0;
    }
    return index;
}

juce::Result PluginHost::callParameters (const std::function<void (juce::AudioPluginInstance&)>& calls)
{
    const juce::ScopedLock sl (lock);
    if (instance == nullptr || crashed.load())
        return juce::Result::fail ("no plug-in runs");
    const auto done = PluginCall::onParameters (*instance, *names, calls);
    if (done.failed())
    {
        Logger::error (description.name + " threw while its parameters were read or set: " + done.getErrorMessage());
        handlePluginCrash();
    }
    return done;
}

void PluginHost::selectProgram (int index)
{
    std::unique_ptr<juce::AudioPluginInstance> replaced;
    {
        const juce::ScopedLock sl (lock);

        if (instance == nullptr || crashed.load())
            return;

        const auto what = "program " + juce::String (index);
        if (! writesIntoFreshInstance())
        {
            (void) writeDirectly ([this, index] (juce::AudioPluginInstance& target) { return PluginCall::setCurrentProgram (target, *names, index); },
                                  what);
            return;
        }

        // A program changes what the plug-in holds now: the fresh instance takes that first.
        juce::MemoryBlock now;
        if (const auto read = PluginCall::getState (*instance, *names, now); read.failed())
        {
            Logger::error (description.name + ": " + read.getErrorMessage());
            handlePluginCrash();
            return;
        }

        const auto write = [this, index, &now] (juce::AudioPluginInstance& fresh)
        {
            if (! now.isEmpty())
                if (auto taken = PluginCall::setState (fresh, *names, now); taken.failed())
                    return taken;
            return PluginCall::setCurrentProgram (fresh, *names, index);
        };
        if (! writeIntoFreshInstance (write, what, replaced))
            return;
    }
    finishSwap (std::move (replaced));
}

juce::String PluginHost::getNameOfProgram (int index) const
{
    const juce::ScopedLock sl (lock);
    juce::String name;
    if (instance == nullptr || crashed.load())
        return name;
    if (const auto read = PluginCall::getProgramName (*instance, *names, index, name); read.failed())
    {
        Logger::error (description.name + " threw while naming a program: " + read.getErrorMessage());
        const_cast<PluginHost*> (this)->handlePluginCrash();
        return {};
    }
    return name;
}

void PluginHost::renameProgram (int index, const juce::String& newName)
{
    std::unique_ptr<juce::AudioPluginInstance> replaced;
    {
        const juce::ScopedLock sl (lock);

        if (instance == nullptr || crashed.load())
            return;

        const auto rename = [this, index, newName] (juce::AudioPluginInstance& target)
        {
            return PluginCall::changeProgramName (target, *names, index, newName);
        };
        if (! writesIntoFreshInstance())
        {
            (void) writeDirectly (rename, "a program's name");
            return;
        }

        juce::MemoryBlock now;
        if (const auto read = PluginCall::getState (*instance, *names, now); read.failed())
        {
            Logger::error (description.name + ": " + read.getErrorMessage());
            handlePluginCrash();
            return;
        }
        const auto write = [this, &now, &rename] (juce::AudioPluginInstance& fresh)
        {
            if (! now.isEmpty())
                if (auto taken = PluginCall::setState (fresh, *names, now); taken.failed())
                    return taken;
            return rename (fresh);
        };
        if (! writeIntoFreshInstance (write, "a program's name", replaced))
            return;
    }
    finishSwap (std::move (replaced));
}

//==============================================================================
juce::MemoryBlock PluginHost::getState() const
{
    // Not under the render lock nor the callback lock: every hosted format lets the
    // state be read while the plug-in processes, so a save never takes a block away
    // from the plug-in.
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load())
        return {};

    juce::MemoryBlock block;

    if (const auto read = PluginCall::getState (*instance, *names, block); read.failed())
    {
        Logger::error ("Exception getting plugin state: " + read.getErrorMessage());
        return {};
    }

    return block;
}

void PluginHost::setState (const juce::MemoryBlock& state)
{
    (void) writeState (state);
}

bool PluginHost::writeState (const juce::MemoryBlock& state)
{
    std::unique_ptr<juce::AudioPluginInstance> replaced;
    bool swapped = false;
    {
        const juce::ScopedLock sl (lock);

        if (instance == nullptr || crashed.load() || state.isEmpty())
            return false;

        const auto write = [this, &state] (juce::AudioPluginInstance& target) { return PluginCall::setState (target, *names, state); };

        if (writesIntoFreshInstance())
        {
            if (! writeIntoFreshInstance (write, "a state", replaced))
                return false;
            swapped = true;
        }
        else if (! writeDirectly (write, "a state"))
        {
            return false;
        }
    }

    if (swapped)
    {
        finishSwap (std::move (replaced));
        return true;
    }

    juce::WeakReference<PluginHost> weakThis (this);

    juce::MessageManager::callAsync ([weakThis]
    {
        auto* host = weakThis.get();

        if (host == nullptr || ! host->isLoaded() || host->hasCrashed())
            return;

        host->stateRestoredListeners.call ([host] (StateRestoredListener& l) { l.pluginHostFullStateRestored (*host); });
    });
    return true;
}

bool PluginHost::writeDirectly (const std::function<juce::Result (juce::AudioPluginInstance&)>& write, const juce::String& what)
{
    const ScopedStateWrite guard (*this);

    if (const auto done = write (*instance); done.failed())
    {
        Logger::error ("Exception restoring plugin state (" + what + "): " + done.getErrorMessage());
        handlePluginCrash();
        return false;
    }
    return true;
}

bool PluginHost::writesIntoFreshInstance() const
{
    // A thread other than the message thread can make no instance: it writes straight
    // into the one that plays, which the framework holds off its processing meanwhile.
    return ! statesBesideProcessing.load (std::memory_order_relaxed) && markedPlaying.load() && ! offline.load() && ! isOffMessageThread();
}

bool PluginHost::writeIntoFreshInstance (const std::function<juce::Result (juce::AudioPluginInstance&)>& write, const juce::String& what,
                                         std::unique_ptr<juce::AudioPluginInstance>& replaced)
{
    auto* catalogue = manager.get();
    if (catalogue == nullptr)
    {
        Logger::error ("No plug-in catalogue to make a fresh instance of " + description.name + " for " + what + "; nothing was written");
        return false;
    }

    const auto rate = sampleRate.load();
    const auto size = blockSize.load();
    juce::String error;
    bool threw = false;
    // Named as restoring its settings: the plug-in loaded long before (an LV2 plug-in's prepare
    // restores a state already).
    auto fresh = PluginCall::create (*catalogue, description, rate, size, error, threw, PluginCall::Making::toRestoreSettings);

    const auto fail = [&] (const juce::String& why, bool asCrash)
    {
        Logger::error ("A fresh instance of " + description.name + " for " + what + " failed: " + why
                       + "; the running one plays on as it was");
        if (fresh != nullptr)
        {
            deleteEditorsOf (*fresh);
            (void) PluginCall::release (*fresh, *names);
            fresh.reset();
        }
        if (asCrash)
            handlePluginCrash();
        return false;
    };

    if (fresh == nullptr)
        return fail (error, threw);
    if (const auto prepared = PluginCall::prepare (*fresh, description, rate, size, PluginCall::Making::toRestoreSettings); prepared.failed())
        return fail (prepared.getErrorMessage(), true);
    if (const auto written = write (*fresh); written.failed())
        return fail (written.getErrorMessage(), true);

    // Primed with silence: what it was given reaches its processing before its first real block.
    const auto widest = juce::jmax (2, fresh->getTotalNumInputChannels(), fresh->getTotalNumOutputChannels());
    juce::AudioBuffer<float> silence (widest, size);
    juce::MidiBuffer midi;
    for (int i = 0; i < primingBlocks; ++i)
    {
        silence.clear();
        midi.clear();
        if (! PluginCall::process (*fresh, *names, silence, midi))
            return fail ("it threw while being primed", true);
    }
    // Only now: what the play head reports is the audio thread's, written as it plays.
    fresh->setPlayHead (this);

    // What the audio thread did meanwhile first: a list it took, a handover that is over.
    adoptTakenLocked();
    (void) endHandoverLocked();
    const bool handingOver = outgoingInstance != nullptr;
    auto previous = std::move (instance);
    instance = std::move (fresh);
    // What the plug-in reports is heard from the newest one; the records it plays stay paired
    // with this host, which is the same.
    if (previous != nullptr)
        previous->removeListener (changeWatcher.get());
    instance->addListener (changeWatcher.get());
    if (handingOver)
    {
        // The handover under way goes on, and this one waits for its end, when the first block
        // after it hands over to this one. Starting it again from the one heard now would keep
        // writes closer together than a handover from ever being heard. It hands over from the
        // list's current then: the one the handover under way brings in.
        const bool anotherWaits = incomingInstance != nullptr && waitingList != nullptr && waiting.load() != nullptr;
        auto* from = anotherWaits ? incomingInstance.get() : previous.get();
        auto next = makePlaying (instance.get(), nullptr, juce::jmax (handoverSamplesFor (*from), handoverSamplesFor (*previous)), true);
        auto* left = waiting.exchange (next.get());
        auto before = std::exchange (waitingList, std::move (next));
        if (left != nullptr)
        {
            // The one that waited was never taken, and is never heard: it goes.
            retired.push_back ({ std::move (before), nullptr });
            replaced = std::move (previous);
        }
        else if (before != nullptr)
        {
            // A block took the one that waited just now: it plays, handed over from the one the
            // handover before brought in, and this one follows it.
            adoptTaken (std::move (before));
            incomingInstance = std::move (previous);
        }
        else
        {
            incomingInstance = std::move (previous); // the list's current
        }
        startTimer (settleIntervalMs);
        updateParameterInfo();
        return true;
    }

    // The one heard until the fresh one has had its latency's worth of the real input, and
    // time to settle on it: the one that plays now.
    outgoingInstance = std::move (previous);
    publishLocked (makePlaying (instance.get(), outgoingInstance.get(), handoverSamplesFor (*outgoingInstance)));
    startTimer (settleIntervalMs);
    updateParameterInfo();
    return true;
}

int PluginHost::handoverSamplesFor (const juce::AudioPluginInstance& outgoing) const
{
    const int settle = juce::roundToInt (settleSeconds * sampleRate.load());
    return juce::jmax (outgoing.getLatencySamples(), instance->getLatencySamples(), settle);
}

void PluginHost::adoptTakenLocked()
{
    // Only a block empties `waiting` while a list waits in it.
    if (waitingList != nullptr && waiting.load() == nullptr)
        adoptTaken (std::move (waitingList));
}

void PluginHost::adoptTaken (std::unique_ptr<Playing> taken)
{
    // It plays the newest instance but one (or the newest), handed over from the one the list
    // before it brought in; the one that list replaced, and the list, are heard no more.
    auto gone = std::move (outgoingInstance);
    outgoingInstance = std::move (incomingInstance);
    if (outgoingInstance != nullptr)
        deleteEditorsOf (*outgoingInstance);
    publishTaken (std::move (taken));
    retire (std::move (gone));
}

bool PluginHost::endHandoverLocked()
{
    if (waitingList != nullptr || outgoingInstance == nullptr || playingList == nullptr
        || playingList->handedOver.load() < playingList->handoverSamples)
        return false;

    deleteEditorsOf (*outgoingInstance);
    publishAlone();
    return true;
}

void PluginHost::finishSwap (std::unique_ptr<juce::AudioPluginInstance> replaced)
{
    // The replaced instance is kept, with its editor, until what shows it (an editor window)
    // has made itself anew on the one that plays now: the listeners hear of the state later
    // on the message thread, as after any state written.
    if (replaced != nullptr)
    {
        const juce::ScopedLock sl (lock);
        awaitingListeners.push_back (std::move (replaced));
    }

    juce::WeakReference<PluginHost> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        auto* host = weakThis.get();
        if (host == nullptr)
            return;
        if (host->isLoaded() && ! host->hasCrashed())
            host->stateRestoredListeners.call ([host] (StateRestoredListener& l) { l.pluginHostFullStateRestored (*host); });

        const juce::ScopedLock sl (host->lock);
        for (auto* playing : { host->outgoingInstance.get(), host->incomingInstance.get() })
            if (playing != nullptr)
                host->deleteEditorsOf (*playing);
        for (auto& gone : std::exchange (host->awaitingListeners, {}))
            host->retire (std::move (gone));
    });
}

std::unique_ptr<PluginHost::Playing> PluginHost::makePlaying (juce::AudioPluginInstance* current, juce::AudioPluginInstance* outgoing,
                                                               int handover, bool handsOver) const
{
    auto next = std::make_unique<Playing>();
    next->current = current;
    next->outgoing = outgoing;
    handsOver = handsOver || outgoing != nullptr;
    next->handoverSamples = handsOver ? handover : 0;
    if (handsOver)
    {
        next->incomingBuffer.setSize (handoverChannels, juce::jmax (1, blockSize.load()));
        next->incomingBuffer.clear();
        next->outgoingMidi.ensureSize ((size_t) pieceMidiCapacityBytes);
    }
    return next;
}

void PluginHost::publishAlone()
{
    auto gone = std::move (outgoingInstance);
    auto between = std::move (incomingInstance);
    publishLocked (makePlaying (instance.get(), nullptr, 0));
    retire (std::move (gone));
    retire (std::move (between));
}

void PluginHost::publishTaken (std::unique_ptr<Playing> taken)
{
    // Published by the block that took it (or about to be, by the block inside that took it:
    // what is retired here waits for no block to be inside, and that block publishes it before
    // it leaves).
    auto previous = std::exchange (playingList, std::move (taken));
    if (previous != nullptr)
        retired.push_back ({ std::move (previous), nullptr });
    releaseRetired();
}

void PluginHost::publishLocked (std::unique_ptr<Playing> next)
{
    auto previous = std::exchange (playingList, std::move (next));
    published.store (playingList.get());
    if (previous != nullptr)
        retired.push_back ({ std::move (previous), nullptr });
    releaseRetired();
}

void PluginHost::retire (std::unique_ptr<juce::AudioPluginInstance> gone)
{
    if (gone == nullptr)
        return;
    retired.push_back ({ nullptr, std::move (gone) });
    releaseRetired();
}

void PluginHost::releaseRetired()
{
    if (retired.empty())
        return;

    // Everything retired left the published list before this load: a block that starts
    // after it finds only the new list, so with no block inside nothing retired can still
    // be reached (a block counts itself in, then loads the list; this thread stores the
    // list, then loads the count; both sequentially consistent).
    if (blocksInside.load() != 0)
    {
        if (! isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            startTimer (settleIntervalMs);
        return;
    }

    auto done = std::move (retired);
    retired.clear();
    for (auto& r : done)
        if (r.instance != nullptr)
        {
            r.instance->setPlayHead (nullptr);
            deleteEditorsOf (*r.instance);
            (void) PluginCall::release (*r.instance, *names);
        }
    done.clear(); // the instances are destroyed here, on the message thread
}

void PluginHost::timerCallback()
{
    const juce::ScopedLock sl (lock);

    adoptTakenLocked();
    if (! endHandoverLocked())
        releaseRetired();

    if (outgoingInstance == nullptr && waitingList == nullptr && retired.empty())
        stopTimer();
}

bool PluginHost::isHandingOver() const
{
    const juce::ScopedLock sl (lock);
    return outgoingInstance != nullptr || waitingList != nullptr;
}

bool PluginHost::restoreStoredState (const juce::MemoryBlock& stored)
{
    {
        const juce::ScopedLock sl (lock);

        if (stored.isEmpty() || stored == stateInStore)
            return false;
    }

    if (! writeState (stored))
        return false;

    const juce::ScopedLock sl (lock);
    if (instance == nullptr || crashed.load())
        return false;
    stateInStore = stored;
    noteFaceInStoreLocked();
    return true;
}

bool PluginHost::wouldRestoreStoredState (const juce::MemoryBlock& stored) const
{
    const juce::ScopedLock sl (lock);
    return ! stored.isEmpty() && stored != stateInStore && instance != nullptr && ! crashed.load();
}

juce::MemoryBlock PluginHost::getStateForStore()
{
    letEditsReachThePlugIn (editorMayHoldUntoldChange());
    auto state = getState();
    const juce::ScopedLock sl (lock);
    if (! state.isEmpty())
    {
        stateInStore = state;
        noteFaceInStoreLocked();
    }
    return state;
}

juce::AudioProcessorEditor* PluginHost::createEditor()
{
    const juce::ScopedLock sl (lock);

    try
    {
        if (instance == nullptr || crashed.load())
        {
            Logger::error ("Cannot create editor - plugin not loaded or crashed");
            return nullptr;
        }

        if (! instance->hasEditor())
        {
            Logger::info ("Plugin does not support GUI editor: " + instance->getName());
            return nullptr;
        }

        if (isOffMessageThread())
        {
            Logger::error ("Plugin editor must be created on message thread");
            return nullptr;
        }

        Logger::info ("Creating editor for plugin: " + instance->getName());
        juce::AudioProcessorEditor* editor = nullptr;
        // A plug-in that takes the process down while it makes its editor is named at the next start.
        const CrashReporter::ScopedRunningCode running (getEditorRunningCode());

        try
        {
            editor = instance->createEditorIfNeeded();
        }
        catch (const std::bad_alloc& e)
        {
            Logger::error ("Memory allocation error creating editor: " + juce::String (e.what()));
            return nullptr;
        }
        catch (const std::exception& e)
        {
            Logger::error ("Exception during editor creation: " + juce::String (e.what()));
            handlePluginCrash();
            return nullptr;
        }
        catch (...)
        {
            Logger::error ("Unknown exception during editor creation");
            handlePluginCrash();
            return nullptr;
        }

        if (editor == nullptr)
        {
            Logger::info ("Plugin createEditor() returned nullptr");
            return nullptr;
        }

        try
        {
            // An editor may take its size only once it is shown: it is kept, and the
            // window waits for its size. Not so an LV2 plug-in's: its interface has no size
            // when it could not be created, and the framework's host then keeps calling the
            // missing interface (a crash a moment later). The window shows the parameters.
            if (editor->getWidth() < 1 || editor->getHeight() < 1)
            {
                if (description.pluginFormatName == "LV2")
                {
                    Logger::error ("Plugin editor has invalid bounds: " + editor->getBounds().toString());
                    delete editor; // the instance forgets its editor when the editor is deleted
                    return nullptr;
                }
                Logger::info ("Plugin editor has no size yet: " + editor->getBounds().toString());
            }
        }
        catch (...)
        {
            Logger::error ("Exception validating editor bounds");
            delete editor;
            return nullptr;
        }

        Logger::info ("Successfully created plugin editor");
        return editor;
    }
    catch (const std::exception& e)
    {
        Logger::error ("Critical exception in createEditor: " + juce::String (e.what()));
    }
    catch (...)
    {
        Logger::error ("Critical unknown exception in createEditor");
    }

    handlePluginCrash();
    return nullptr;
}

juce::AudioProcessorEditor* PluginHost::createGenericEditor()
{
    const juce::ScopedLock sl (lock);

    if (instance == nullptr || crashed.load() || isOffMessageThread())
        return nullptr;

    try
    {
        auto* editor = new juce::GenericAudioProcessorEditor (*instance);
        genericEditor = editor;
        Logger::info ("Created generic parameter editor for plugin: " + instance->getName());
        return editor;
    }
    catch (const std::exception& e)
    {
        Logger::error ("Exception creating generic editor: " + juce::String (e.what()));
    }
    catch (...)
    {
        Logger::error ("Unknown exception creating generic editor");
    }
    return nullptr;
}

//==============================================================================
void PluginHost::handlePluginCrash()
{
    if (crashed.exchange (true))
        return;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        unloadPlugin();
}

bool PluginHost::checkPluginStillValid()     { return watchdogCheck(); }
bool PluginHost::performPluginSafetyCheck()  { return watchdogCheck(); }

bool PluginHost::watchdogCheck()
{
    const auto started = callStartedMs.load (std::memory_order_acquire);

    if (started == 0)
        return true;

    const auto now = nowMs();

    if (now <= started || now - started <= watchdogLimitMs())
        return true;

    if (! crashed.exchange (true))
    {
        // The hung call still holds the render lock; unloading would wait for it forever.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        {
            const juce::ScopedTryLock stl (lock);
            const juce::ScopedTryLock rtl (renderLock);

            if (stl.isLocked() && rtl.isLocked())
                unloadPlugin();
        }
    }

    return false;
}

void PluginHost::updateParameterInfo()
{
    parameterInfos.clear();

    if (instance == nullptr)
        return;

    const auto& parameters = instance->getParameters();
    parameterInfos.reserve ((size_t) parameters.size());

    for (auto* p : parameters)
    {
        if (p == nullptr)
            continue;

        ParameterInfo info;
        // The two are the same text: the name is asked of the plug-in once (a sampler has hundreds).
        info.name = truncatedName (p->getName (100));
        info.displayName = info.name;
        info.defaultValue = p->getDefaultValue();
        info.isAutomatable = p->isAutomatable();
        info.isDiscrete = p->isDiscrete();
        parameterInfos.push_back (std::move (info));
    }
}

void PluginHost::closeViews()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stateRestoredListeners.call ([this] (StateRestoredListener& l) { l.pluginHostWillBeDestroyed (*this); });
}

void PluginHost::addStateRestoredListener (StateRestoredListener* listener)
{
    stateRestoredListeners.add (listener);
}

void PluginHost::removeStateRestoredListener (StateRestoredListener* listener)
{
    stateRestoredListeners.remove (listener);
}
} // namespace kavrodaw::plugins
