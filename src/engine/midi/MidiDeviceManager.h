#pragma once

#include "engine/midi/DeviceMidiSource.h"
#include "engine/midi/MidiPortBackend.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kavrodaw
{
/** Receives the device MIDI that learn and the control-surface router did not consume.

    midiMessageReceived runs on the MIDI input thread while the manager holds its
    lock; an implementation must only copy what it needs and hand it on. The
    connection calls run on the message thread, also with the lock held; each
    names the device by its identifier.
*/
class MidiDeviceListener
{
public:
    virtual ~MidiDeviceListener() = default;

    virtual void midiMessageReceived (const juce::MidiMessage& message, const juce::String& deviceName) = 0;
    virtual void midiDeviceConnected (const juce::String& /*deviceName*/) {}
    virtual void midiDeviceDisconnected (const juce::String& /*deviceName*/) {}
};

/** One device as the manager lists it. */
struct MidiDeviceInfo
{
    juce::String name;
    juce::String identifier;
    bool isInput = false;
    bool isOutput = false;
    bool isEnabled = false;
};

/** What MIDI learn captured: a controller or a note from one input. */
struct MidiLearnResult
{
    juce::String deviceId;
    int channel = 1;
    int number = 0;
    bool isController = false;
};

/** Consulted for every incoming message before it is routed; true consumes it. */
class MidiDispatchTarget
{
public:
    virtual ~MidiDispatchTarget() = default;
    virtual bool dispatchMidi (const juce::String& deviceId, const juce::MidiMessage& message) = 0;
};

/** The single owner of the system's MIDI ports.

    Lists, opens and closes inputs and outputs, polls the lists every two seconds,
    routes each incoming message to one track or to the armed tracks through a
    lock-free queue that the audio thread drains, and tells listeners about
    messages and about devices that come and go. It also carries MIDI learn, the
    clock and Start/Stop to marked outputs, and the two activity flags.

    Threads: the message thread opens, closes, routes and polls; inputs arrive on
    the platform's MIDI thread (producers into the audio queue are serialised
    among themselves); the audio thread drains and ticks the clock without a lock.
    Nothing sent from the audio thread touches a port there: outgoing messages
    are queued and a high-priority output thread sends them in order, looking
    each output up by its slot, so that a closed output is skipped, never used.
*/
class MidiDeviceManager final : public DeviceMidiSource,
                                private MidiInputSink,
                                private juce::Timer
{
public:
    /** Uses the platform's ports. */
    MidiDeviceManager();
    explicit MidiDeviceManager (std::unique_ptr<MidiPortBackend> backend);
    ~MidiDeviceManager() override;

    static constexpr int queueCapacity = 2048;
    static constexpr int maxClockOutputs = 16;
    static constexpr int pollIntervalMs = 2000;
    static constexpr int maxDeviceIndices = 1024;

    //==============================================================================
    // Listeners
    /** Adds a listener; one already present is not added twice. */
    void addListener (MidiDeviceListener* listener);

    /** Removes a listener; no call of it runs once this returns. */
    void removeListener (MidiDeviceListener* listener);

    [[nodiscard]] bool hasListener (const MidiDeviceListener* listener) const;
    [[nodiscard]] int getNumListeners() const;

    /** Calls every listener in the order added, holding the lock (MIDI input thread). */
    void dispatchToListeners (const juce::MidiMessage& message, const juce::String& deviceName);

    //==============================================================================
    // Devices
    std::vector<MidiDeviceInfo> getAvailableInputDevices() const;
    std::vector<MidiDeviceInfo> getAvailableOutputDevices() const;
    std::vector<MidiDeviceInfo> getActiveInputs() const;
    std::vector<MidiDeviceInfo> getActiveOutputs() const;

    bool enableInput (const juce::String& identifier);
    void disableInput (const juce::String& identifier);
    bool enableOutput (const juce::String& identifier);
    void disableOutput (const juce::String& identifier);

    /** The poll: reports devices that appeared or vanished; a vanished open device is closed. */
    void refreshDeviceList();

    //==============================================================================
    // Routing
    void routeInputToTrack (const juce::String& identifier, juce::Uuid trackId);
    void routeInputToArmedTrack (const juce::String& identifier);
    [[nodiscard]] juce::Uuid getInputRouting (const juce::String& identifier) const;
    [[nodiscard]] bool isRoutedToArmedTrack (const juce::String& identifier) const;

    /** Sets the router consulted for every incoming message (null: none). Once this
        returns, no input thread still uses the previous one. */
    void setControlSurfaceRouter (MidiDispatchTarget* router) noexcept;

    /** Treats the message exactly as if it had arrived from that input (any thread). */
    void injectMidiMessage (const juce::String& identifier, const juce::MidiMessage& message);

    /** Audio thread: copies up to maxMessages waiting messages, in arrival order. */
    int drainMidiBuffer (RoutedMidiMessage* destination, int maxMessages) noexcept override;

    /** The identifier of the input behind a queued record's device index; empty when unknown. */
    juce::String getDeviceIdentifierForIndex (int index) const;

    /** Number of messages waiting for the audio thread. */
    [[nodiscard]] int getNumWaitingMessages() const noexcept;

    //==============================================================================
    // Output
    /** Queues a message for an open output and raises output activity; returns
        false (and sends nothing) when the output is not open. Never waits for the
        manager's lock. */
    bool sendMidiMessage (const juce::String& identifier, const juce::MidiMessage& message);

    /** Blocks until the output thread has sent everything queued so far, or the time runs out. */
    bool waitUntilOutputSent (int timeoutMs = 2000) const;

    //==============================================================================
    // Learn
    void startMidiLearn (std::function<void (const MidiLearnResult&)> callback);
    void stopMidiLearn();
    [[nodiscard]] bool isLearning() const noexcept { return learning.load(); }

    //==============================================================================
    // Clock
    void sendMidiClock (const juce::String& identifier, bool on);
    [[nodiscard]] bool isClockEnabled (const juce::String& identifier) const;

    /** Audio thread: advances the clock by one block and queues its pulses. */
    void processClockTick (double bpm, double sampleRate, int numSamples) noexcept;

    void sendTransportStart();
    void sendTransportStop();
    void sendMidiStart (const juce::String& identifier);
    void sendMidiStop (const juce::String& identifier);

    //==============================================================================
    // Activity: each call reads its flag and clears it.
    bool hasRecentInput() noexcept { return inputActivity.exchange (false); }
    bool hasRecentOutput() noexcept { return outputActivity.exchange (false); }

private:
    /** A fixed-size outgoing record: the output's slot and a message of at most eight bytes. */
    struct OutgoingRecord
    {
        juce::int64 key = 0; // the output's key (see keyFor); 0 names none
        juce::uint8 bytes[8] {};
        juce::uint8 size = 0;
    };

    /** Names outputs by key, never by pointer: an output closed meanwhile is skipped. */
    struct ClockSnapshot
    {
        std::array<std::atomic<juce::int64>, maxClockOutputs> keys {};
        std::atomic<int> count { 0 };
    };

    class OutputThread;

    void deliverIncomingMidi (const juce::String& identifier, const juce::MidiMessage& message) override;
    void timerCallback() override;
    void rebuildClockSnapshotLocked();
    static juce::int64 keyFor (const juce::String& identifier) noexcept;
    void publishOpenOutputsLocked();
    bool isOutputKeyOpen (juce::int64 key) const noexcept;
    /** Queues a record on the calling thread's queue; false when it is full (or, on a
        real-time thread, when another real-time thread holds it at that moment). */
    bool pushOutgoing (const OutgoingRecord& record) noexcept;
    void sendOutgoing();
    void sendToClockOutputs (juce::uint8 statusByte);
    static std::vector<MidiDeviceInfo> toInfos (const std::vector<MidiPortBackend::Port>& ports, bool inputs);

    std::unique_ptr<MidiPortBackend> backend;

    mutable juce::CriticalSection lock;
    std::vector<MidiDeviceListener*> listeners;
    std::map<juce::String, std::unique_ptr<MidiPortBackend::InputPort>> openInputs;
    std::map<juce::String, std::unique_ptr<MidiPortBackend::OutputPort>> openOutputs;
    std::array<std::atomic<juce::int64>, 128> openOutputKeys {};
    std::map<juce::String, juce::Uuid> routing;
    juce::StringArray deviceIndexNames; // append-only: a record's index stays valid
    std::map<juce::String, bool> clockFlags;
    std::vector<MidiPortBackend::Port> lastSeenInputs, lastSeenOutputs;

    // Incoming: fixed slots behind a single-consumer FIFO; producers serialised.
    juce::AbstractFifo incomingFifo { queueCapacity };
    std::vector<RoutedMidiMessage> incomingSlots;
    juce::SpinLock producerLock;

    // Outgoing: fixed records, sent in order by the output thread. The audio thread
    // has a queue of its own, so it never waits for another thread's push: a real-time
    // thread only ever tries the lock of its own queue, which no other thread takes.
    struct OutgoingQueue
    {
        juce::AbstractFifo fifo { 4096 };
        std::vector<OutgoingRecord> slots = std::vector<OutgoingRecord> ((size_t) fifo.getTotalSize());
        juce::SpinLock producers;
    };
    OutgoingQueue outgoing, realtimeOutgoing;
    std::atomic<int> outgoingSent { 0 }, outgoingQueued { 0 };

    // Learn
    std::atomic<bool> learning { false };
    std::function<void (const MidiLearnResult&)> learnCallback;

    // Clock
    std::array<ClockSnapshot, 2> clockSnapshots {};
    std::atomic<int> currentClockSnapshot { 0 };
    double clockAccumulator = 0.0; // audio thread only
    std::atomic<bool> clockResetPending { false };

    std::atomic<bool> inputActivity { false }, outputActivity { false };
    std::atomic<MidiDispatchTarget*> surfaceRouter { nullptr };
    std::atomic<int> routerUsers { 0 };

    struct RouterUse
    {
        explicit RouterUse (std::atomic<int>& c) noexcept : count (c) { count.fetch_add (1); }
        ~RouterUse() { count.fetch_sub (1); }
        std::atomic<int>& count;
    };

    std::unique_ptr<OutputThread> outputThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceManager)
};
} // namespace kavrodaw
