#pragma once

#include "app/CrashReporter.h"
#include "plugins/PluginCall.h"
#include "model/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::plugins
{
class PluginManager;

/** Owns one hosted plug-in instance and is the only way the rest of the system
    touches it.

    The message thread loads, unloads, saves and restores state, changes
    parameters by name and programs, reads names and latency and creates the
    editor under the host's lock, which the audio thread never takes. The audio
    thread calls setTransportInfo, processBlock and setParameterByIndexRealtime;
    the last two only try the render lock, which is held only while the instance
    is loaded, unloaded, prepared or reset (when it may not process anyway), and
    skip their work then (a thread rendering offline waits for it instead).

    A state read runs beside processing: every hosted format allows it (an LV2
    plug-in's save() is not of its instantiation class). A state or program
    written into the plug-in runs beside its processing only where its format
    lets it: a VST3 component takes setState while it processes and makes the two
    safe itself, and the stock plug-ins publish what their processing reads
    (atomic parameters, published snapshots). Any other plug-in (LV2, whose
    restore() belongs to its instantiation class: it is held off processing even
    where a plug-in declares thread-safe restore) takes the write, once blocks may
    reach it (markAsPlaying), in a fresh instance of its own: made, prepared,
    given the state and primed with a few blocks of silence on the message thread
    while the running one plays on, then swapped in between two blocks, without a
    lock the audio thread needs. For as many samples as the plug-in's latency, and at
    least a quarter of a second, the one it replaced still plays beside it (with the
    same notes and automated parameters) and is what is heard, so the output keeps its
    timing, never holds a block the plug-in did not process, and the new one comes in
    only once what it builds up from the real input (a compressor's gain reduction, a
    smoothed parameter) is there; the replaced one is released on the message thread
    once no block is inside it. The fresh instance is given, in its first block, the whole
    state the MIDI left each channel in (notes, pedal, controllers, pitch bend, pressure,
    program). A write that comes while a handover runs does not start it again: it goes into
    a fresh instance of its own that waits, unheard, until the handover under way is over,
    and then is handed over to in turn, by the first block after that end (a later write
    replaces one that waits). So every write is heard at most two handovers (2 x the larger
    of the latency and a quarter of a second) and a block after its answer, in the samples
    played, for writes at any rate and whatever the message thread does meanwhile; and each
    write makes one instance. Before any block
    can reach the host (a chain's new insert, an instrument being loaded, a copy a
    tool edits offline) a write goes straight into the instance.

    Every call into the plug-in goes through PluginCall: it names the plug-in for the
    crash record while its code runs, and an exception marks the host crashed
    instead of escaping. Lock order: the host's lock, then the render lock, then the
    instance's callback lock.

    The watchdog times calls that are in progress: a processing call that has
    not returned after crashTimeout makes the next check report a hang. A host
    that simply receives no blocks (muted, bypassed, left out of processing) is
    never taken for hung.
*/
class PluginHost : public juce::AudioPlayHead,
                   private juce::Timer
{
public:
    /** One parameter of the instance, for display. Rebuilt after each load. */
    struct ParameterInfo
    {
        juce::String name;
        juce::String displayName;
        float defaultValue = 0.0f;
        bool isAutomatable = false;
        bool isDiscrete = false;
    };

    /** Told when a state restore completed and when the host is about to go. */
    class StateRestoredListener
    {
    public:
        virtual ~StateRestoredListener() = default;
        virtual void pluginHostFullStateRestored (PluginHost&) {}
        virtual void pluginHostWillBeDestroyed (PluginHost&) {}
    };

    /** How long a call into the plug-in may run before the watchdog calls it hung. */
    static const juce::RelativeTime crashTimeout;

    PluginHost();
    ~PluginHost() override;

    //==============================================================================
    /** Replaces the instance with a new one for the description. Message thread
        only: any other thread gets false and nothing changes. A failed load leaves
        the host empty. making names it for the crash record (a copy of a plug-in the song
        plays, made to take its settings, as restoring them).
    */
    [[nodiscard]] bool loadPlugin (PluginManager& manager, const juce::PluginDescription& description,
                                   double sampleRate, int blockSize, PluginCall::Making making = PluginCall::Making::load);
    void unloadPlugin();

    void prepareToPlay (double sampleRate, int blockSize);

    /** Audio thread. Passes the block unchanged when bypassed, crashed, or while the
        instance is being loaded, unloaded, prepared or reset. A block longer than the
        prepared block size is processed in consecutive pieces of at most that size
        (its MIDI split with it), never by growing a buffer.

        False only when the plug-in was busy so (the block and its MIDI never reached
        it, and the caller may hold the MIDI back for the next block); true when it
        processed the block, and when it is bypassed, crashed or empty.
    */
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void reset();

    /** Audio thread; takes no lock. Writes what the play head reports. */
    void setTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                           bool isPlaying, bool isRecording, int numerator, int denominator) noexcept;
    juce::Optional<PositionInfo> getPosition() const override;

    //==============================================================================
    juce::String getPluginName() const;
    juce::String getManufacturerName() const;
    juce::String getFormatName() const;
    juce::PluginDescription getPluginDescription() const;
    bool hasActiveEditor() const;
    int getLatencySamples() const;

    /** True once since the plug-in last reported a new latency (on any thread: the framework's
        LV2 host reports it after a run, from the audio thread). Message thread. */
    bool takeLatencyReport() noexcept { return latencyReported.exchange (false); }

    /** Message thread, before the first block reaches the plug-in: an LV2 plug-in runs once on
        a little silence, off every block, so that the latency it reports only from a run is
        known before the compensation is worked out. Nothing for the other formats, which
        report it as they are prepared. */
    void learnLatency();

    bool isLoaded() const noexcept            { return hasInstance.load(); }
    bool isBypassed() const noexcept          { return bypassed.load(); }
    bool hasCrashed() const noexcept          { return crashed.load(); }
    void setBypass (bool shouldBypass) noexcept;

    /** True when the last failed loadPlugin failed because the plug-in threw
        (while being created or prepared), as opposed to refusing to load.
    */
    bool didLastLoadThrow() const noexcept    { return lastLoadThrew; }
    juce::String getLastLoadError() const     { return lastLoadError; }

    //==============================================================================
    int getNumParameters() const;
    /** A parameter of the instance that plays; valid until the instance is replaced (a state
        or program written into a playing plug-in that may not take one beside its
        processing, a load, an unload): read it anew rather than keep it. */
    juce::AudioProcessorParameter* getParameter (int index) const;
    juce::AudioProcessorParameter* getParameter (const juce::String& name) const;
    /** Message thread: calls of the instance's parameters (their values, texts, the texts'
        values), named for the crash record as setting its parameters; an exception marks the
        host crashed and fails the result. A copy an agent's tool edits offline goes this way. */
    juce::Result callParameters (const std::function<void (juce::AudioPluginInstance&)>& calls);

    void setParameter (const juce::String& name, float value);
    float getParameterValue (const juce::String& name) const;

    /** Audio thread; tries the render lock once and drops the change only while the
        instance is being loaded, unloaded, prepared or reset. A replaced instance still
        heard takes the change too. */
    void setParameterByIndexRealtime (int index, float value) noexcept;

    /** The plug-in's programs as it tells them (0, 0 and empty without an instance, crashed, or
        when it throws, which marks it crashed). Message thread. */
    int getProgramCount() const;
    int getChosenProgram() const;
    /** Chooses one of the plug-in's programs: written into the plug-in as setState does,
        under the same rule. */
    void selectProgram (int index);
    juce::String getNameOfProgram (int index) const;
    void renameProgram (int index, const juce::String& name);

    //==============================================================================
    /** The plug-in's own opaque state; empty without an instance, when crashed or
        when the plug-in throws.
    */
    juce::MemoryBlock getState() const;

    /** Applies a non-empty state; listeners hear of it later on the message thread.
        Beside the plug-in's processing only where its format allows that (see above). */
    void setState (const juce::MemoryBlock& state);

    /** True when a state or program is written into this plug-in while it processes,
        as its format allows; false when a playing one takes it in a fresh instance. */
    bool takesStateBesideProcessing() const noexcept { return statesBesideProcessing.load (std::memory_order_relaxed); }

    /** From now on a block may reach the plug-in at any moment: a state or program it may
        not take beside its processing goes into a fresh instance. Said by whatever hands
        the host to processing (an insert chain, an instrument's loader); a host that was
        given a block knows it by itself. */
    void markAsPlaying() noexcept { markedPlaying.store (true); }

    /** A copy that plays nowhere: its blocks are its owner's, handed to it on the message thread
        between the owner's writes, never beside them, so every write goes straight into the
        instance, even after a block (as for a copy a tool edits offline). Message thread. */
    void markAsOffline() noexcept { offline.store (true); }

    /** True while a replaced instance still plays beside the one swapped in for it (its
        output is heard until the new one's latency and settling time have passed), or a state
        written meanwhile waits for that to end. Message thread; for tests. */
    bool isHandingOver() const;

    /** Blocks that passed the plug-in by, unprocessed, because it was busy (processBlock
        returned false). For tests and diagnostics. */
    int getBlocksPassedByBusy() const noexcept { return blocksPassedByBusy.load (std::memory_order_relaxed); }

    /** Applies the state its owner stores for this plug-in (a track's instrument, an insert
        slot) unless it is the state the two last agreed on, restored from the store or read
        for it: writing that again would suspend the plug-in, cut what it plays, rebuild an
        open editor and undo what was changed in the editor since. True when it wrote.
    */
    bool restoreStoredState (const juce::MemoryBlock& stored);

    /** True when restoreStoredState would write this stored state: it is not empty, not
        the state the two last agreed on, and the plug-in runs. Message thread. */
    [[nodiscard]] bool wouldRestoreStoredState (const juce::MemoryBlock& stored) const;

    /** The state for the owner's store (as getState), remembered as the one the two agree on. */
    juce::MemoryBlock getStateForStore();

    /** The live state for a stored record whose data is `stored`, when that is the state the
        two last agreed on (as getStateForStore, and remembered so); nothing when the record
        holds something else (an edit not yet written), or without a running instance or state.
        Message thread. */
    std::optional<juce::MemoryBlock> takeStateForStore (const juce::MemoryBlock& stored);

    /** Notes a state the owner's store holds that was written into the plug-in by another road
        than restoreStoredState: the state the two now agree on. */
    void rememberStateInStore (const juce::MemoryBlock& stored);

    /** True when the plug-in holds a state from the owner's store (restored or read for it). */
    [[nodiscard]] bool holdsStateFromStore() const;

    /** What a stored record pairs with (model::PluginState::setPlayedBy), so that its reads
        take this plug-in's live state: a new one with each instance, so that a record of the
        plug-in that ran before is never given another's state. Message thread. */
    [[nodiscard]] std::shared_ptr<model::LivePluginSource> getLiveSource() const { return liveSource; }

    /** True once after the plug-in reported a change of its own (a parameter, a program, its
        state) or its editor window closed: what its owner's record should take. Changes the
        host itself writes (a state, a program, a parameter by name) are not reports. The
        report is set from any thread, the audio thread included; taken on the message thread. */
    bool takeReportedChange() noexcept { return changeReported.exchange (false, std::memory_order_acq_rel); }

    /** What is to be asked of the plug-in before a question about the project's changes. */
    enum class Untold
    {
        reported,           ///< what it reported (takeReportedChange)
        reportedOrInEditor  ///< that, or anything while an editor of it is open, which may change it unreported
    };

    /** As takeReportedChange, and with Untold::reportedOrInEditor true too while an editor of
        the plug-in is open (its own or its parameters'): a plug-in may change what it holds in
        its window without telling the host (a program it chooses there), and the window's
        close alone would tell. Message thread. */
    bool takeUntoldChange (Untold what);

    /** True once after a read of the plug-in's live state for its record (takeStateForStore)
        found a change of the plug-in's own that its owner had not taken yet (one reported, or
        made while its editor is open): the record holds it now, and the project is still to
        be told that it changed. Message thread. */
    bool takeChangeReadForStore() noexcept { return changeReadForStore.exchange (false, std::memory_order_acq_rel); }

    /** True while an editor of the instance is open: its own or its parameters'. Message thread. */
    [[nodiscard]] bool showsEditor() const;

    /** The plug-in's own window closed: what was changed in it is to be taken into its record. */
    void noteChangeReported() noexcept
    {
        editsReported.fetch_add (1, std::memory_order_acq_rel);
        changeReported.store (true, std::memory_order_release);
    }

    /** The instance's editor (reusing an open one), or null. The caller owns it and
        deletes it before the host unloads, or leaves it to unloadPlugin. An editor
        may still have no size (below 1 x 1): some formats' editors take theirs only
        once they are shown.
    */
    juce::AudioProcessorEditor* createEditor();

    /** An editor of the instance's parameters (sliders, boxes, switches), for a
        plug-in without an editor of its own or whose editor fails; null without an
        instance, when crashed or off the message thread. Owned as createEditor's. */
    juce::AudioProcessorEditor* createGenericEditor();

    /** What names the plug-in in the crash record while the message thread runs its editor's
        code (a CrashReporter::ScopedRunningCode around it): createEditor and the editor's
        deletion on unload do so themselves; the window that shows the editor does so while it
        shows it. Null without an instance, and for the stock plug-ins, which are the program's
        own code. Valid until the next load or the host's end. Message thread.
    */
    const CrashReporter::RunningCode* getEditorRunningCode() const noexcept { return names != nullptr ? names->editor() : nullptr; }

    /** The instance itself, for calls of the stock plug-ins' own interfaces (the
        pad sampler's pads) through the host's owner (Track::ifInstrumentHostLoaded), and
        for the parameters of a copy that never plays (a tool's offline edit), on the
        message thread, which alone replaces the host. Null without an instance or when
        crashed. Such calls are not wrapped: only Kavro's own plug-ins are reached this
        way, and they take them beside their processing, and a parameter is the host's
        side of the plug-in. A stock plug-in's instance is never replaced; any other's is
        replaced by a state or program written into it while it plays.
    */
    juce::AudioPluginInstance* getInstanceForOwner() const noexcept
    {
        return hasInstance.load() && ! crashed.load() ? instance.get() : nullptr;
    }

    //==============================================================================
    void handlePluginCrash();
    void markPluginAsCrashed() noexcept       { crashed.store (true); }

    /** The watchdog check: false when a call into the plug-in has been running for
        longer than crashTimeout (the host is then marked crashed, and on the
        message thread unloaded when its lock is free).
    */
    bool checkPluginStillValid();
    bool performPluginSafetyCheck();

    void updateParameterInfo();
    const std::vector<ParameterInfo>& getParameterInfos() const noexcept { return parameterInfos; }

    /** Tells the listeners that the host goes, as its destruction does, so that what shows it
        (its editor's window) closes now: for a host that leaves with a replaced song and is
        destroyed a little later. Message thread. */
    void closeViews();

    void addStateRestoredListener (StateRestoredListener* listener);
    void removeStateRestoredListener (StateRestoredListener* listener);

    /** Milliseconds of the steady clock. */
    using Clock = juce::int64 (*)();
    static juce::int64 nowMs() noexcept;

    /** Replaces the watchdog's clock; null restores the steady clock. For tests. */
    static void setClockForTesting (Clock clock) noexcept;

    juce::int64 getLastActivityMs() const noexcept { return lastActivityMs.load(); }

private:
    /** What a block runs: the instance that plays and, for the first handoverSamples after
        it was swapped in (its latency, and time to settle on the real input), the one it
        replaced, which plays beside it and is heard meanwhile.
        Made on the message thread and not changed once published, but for the count of the
        samples handed over, which the audio thread keeps, and the outgoing instance of a list
        that waited, which the block that takes it writes before it publishes it. */
    struct Playing
    {
        juce::AudioPluginInstance* current = nullptr;
        juce::AudioPluginInstance* outgoing = nullptr; // of a list that waited: written by the block that takes it
        int handoverSamples = 0;
        std::atomic<int> handedOver { 0 };
        juce::AudioBuffer<float> incomingBuffer; // the new instance's copy of a piece while both play
        juce::MidiBuffer outgoingMidi;           // the replaced one's copy of the caller's events
    };

    /** A replaced instance or list waiting for the blocks inside it to finish. */
    struct Retired
    {
        std::unique_ptr<Playing> playing;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    /** Counts a block (or a parameter change) inside the published list while it lives. */
    struct ScopedInside
    {
        explicit ScopedInside (std::atomic<int>& r) noexcept : readers (r) { readers.fetch_add (1); }
        ~ScopedInside() { readers.fetch_sub (1); }
        std::atomic<int>& readers;
    };

    bool watchdogCheck();
    bool isOffMessageThread() const;
    void deleteInstanceLocked();
    void timerCallback() override;

    /** Under the lock, with an instance: true when a write must go into a fresh instance. */
    bool writesIntoFreshInstance() const;
    /** Under the lock: makes, prepares and primes a fresh instance of the plug-in, hands it
        to write, and swaps it in; false (nothing swapped, logged) when any step fails. The
        replaced instance is handed back for the caller to retire once its editor went. */
    bool writeIntoFreshInstance (const std::function<juce::Result (juce::AudioPluginInstance&)>& write, const juce::String& what,
                                 std::unique_ptr<juce::AudioPluginInstance>& replaced);
    /** After a swap, outside the lock: later on the message thread, the listeners rebuild
        what they showed of the replaced instance; then its editors go and it is retired. */
    void finishSwap (std::unique_ptr<juce::AudioPluginInstance> replaced);
    /** Under the lock: publishes a list with the instance alone (the handover over, or none). */
    void publishAlone();
    /** Under the lock: once the handover under way is over and no later state waits, the one it
        brought in plays alone. True when it was over. */
    bool endHandoverLocked();
    /** Under the lock: when a block took the list that waited, it is what plays: the one its
        handover replaced and the list before it are retired. */
    void adoptTakenLocked();
    void adoptTaken (std::unique_ptr<Playing> taken);
    /** Samples the replaced instance is heard beside the one swapped in for it. */
    int handoverSamplesFor (const juce::AudioPluginInstance& outgoing) const;
    void publishLocked (std::unique_ptr<Playing> next);
    /** Under the lock: a list a block took from `waiting` is the one the message thread knows as published. */
    void publishTaken (std::unique_ptr<Playing> taken);
    void retire (std::unique_ptr<juce::AudioPluginInstance> gone);
    void releaseRetired();
    void deleteEditorsOf (juce::AudioPluginInstance& gone);
    /** A list for the audio thread; with handsOver, one whose outgoing instance is still to come
        (the one a block finds playing when it takes it), with room for both to play. */
    std::unique_ptr<Playing> makePlaying (juce::AudioPluginInstance* current, juce::AudioPluginInstance* outgoing, int handover,
                                          bool handsOver = false) const;
    /** setState's work: true when the state was written. */
    bool writeState (const juce::MemoryBlock& state);
    /** The state or program write that does not need a fresh instance; false when the plug-in threw. */
    bool writeDirectly (const std::function<juce::Result (juce::AudioPluginInstance&)>& write, const juce::String& what);

    juce::WeakReference<PluginManager> manager;
    std::unique_ptr<PluginCall::Names> names; // for the plug-in loaded, kept across swaps
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioPluginInstance> outgoingInstance; // message thread: the replaced one heard meanwhile
    // Message thread: while a handover runs and a state written since waits in `instance`, the
    // one the handover brings in (the list's current), heard at its end.
    std::unique_ptr<juce::AudioPluginInstance> incomingInstance;
    // The list of the state that waits (`instance`, to be handed over to from the one the
    // handover under way brings in), handed to the audio thread through `waiting`: the first
    // block after that handover's end takes it (leaving `waiting` empty), gives it the one it
    // hands over from and publishes it. The message thread owns it, and adopts it as
    // playingList once taken (adoptTakenLocked).
    std::unique_ptr<Playing> waitingList;
    std::atomic<Playing*> waiting { nullptr };
    std::unique_ptr<Playing> playingList;                        // message thread: the list published last
    std::atomic<Playing*> published { nullptr };
    std::atomic<int> blocksInside { 0 };
    std::vector<Retired> retired; // message thread
    // Message thread: instances swapped out, kept with their editors until the listeners
    // have heard of the state that replaced them.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> awaitingListeners;
    std::atomic<bool> markedPlaying { false };
    std::atomic<bool> offline { false };
    juce::PluginDescription description;
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 512 };
    std::atomic<bool> bypassed { false };
    std::atomic<bool> crashed { false };
    std::atomic<bool> hasInstance { false };
    std::atomic<bool> statesBesideProcessing { false }; // written at load, under both locks
    std::atomic<int> blocksPassedByBusy { 0 };
    std::vector<ParameterInfo> parameterInfos;
    juce::Component::SafePointer<juce::AudioProcessorEditor> genericEditor; // message thread
    juce::CriticalSection lock;       // message-side calls: getters, state, parameters, editors
    juce::CriticalSection renderLock; // the instance's existence and preparation, against processing
    std::atomic<juce::int64> lastActivityMs { 0 };
    std::atomic<juce::int64> callStartedMs { 0 };
    juce::AudioBuffer<float> scratchBuffer;
    juce::MidiBuffer pieceMidiIn, blockMidiOut, restartMidi; // reserved at construction; audio thread only

    /** What the MIDI into the plug-in left a channel holding, kept as it passes: the notes
        held (and those let go while the pedal holds them), every controller's last value, the
        pitch bend, the channel pressure and the program. Fixed size; audio thread (and a
        thread rendering offline, under the render lock). */
    struct ChannelState
    {
        static constexpr juce::int8 unset = -1;
        ChannelState() noexcept { controller.fill (unset); }

        std::array<juce::uint8, 128> velocity {}; // 0: not held
        std::array<bool, 128> pedalled {};        // let go while the sustain pedal was down
        std::array<juce::int8, 128> controller;   // the last value of each, or unset
        int pitchBend = -1, pressure = -1, program = -1;
        enum class Selected : juce::uint8 { none, registered, unregistered };
        Selected selected = Selected::none; // the parameter the data entry controllers last went to
    };
    std::array<ChannelState, 16> channels;
    juce::AudioPluginInstance* lastCurrent = nullptr; // the instance the MIDI went to last

    /** The block's MIDI, or, in the first block of a fresh instance while a channel holds
        anything, a copy that gives it each channel's whole state (program, controllers, pitch
        bend, pressure, then the notes) at its start. Audio thread. */
    juce::MidiBuffer& restartChannelState (juce::AudioPluginInstance* current, juce::MidiBuffer& midi) noexcept;
    void noteChannelState (const juce::MidiBuffer& midi) noexcept;
    juce::MemoryBlock stateInStore; // under the lock: the state last restored from or read for the owner's store
    // What a user sees of the plug-in (its program and its parameters' values) when stateInStore
    // was last set; none while unknown. Under the lock.
    struct Face
    {
        int program = -1;
        std::vector<float> values;
        bool operator== (const Face&) const = default;
    };
    std::optional<Face> faceInStore;
    Face faceNowLocked() const;
    void noteFaceInStoreLocked() { faceInStore = instance != nullptr ? std::optional<Face> (faceNowLocked()) : std::nullopt; }
    /** True while an editor of the instance is open and its program or a parameter's value is not
        what it was when the owner's store last agreed with the plug-in (or that is unknown): the
        user may have changed it there without the plug-in telling. What the plug-in changes in
        its state by itself while it runs (a count, a buffer) leaves its face as it was, and is no
        change a user made in its window. Message thread. */
    bool editorMayHoldUntoldChange() const;

    // The host and its stored records (PluginHostRecord.cpp): what a record pairs with, and
    // what hears the plug-in's own reports of change.
    class LiveSource;
    class ChangeWatcher;
    std::shared_ptr<model::LivePluginSource> makeLiveSource();
    std::shared_ptr<juce::AudioProcessorListener> makeChangeWatcher();
    /** A new instance: what it reports is heard. */
    void watchReportsOf (juce::AudioPluginInstance& newInstance);
    /** The instance goes: its reports are no longer heard, and the records it played are no
        longer paired with this host. */
    void leaveRecordsOf (juce::AudioPluginInstance& leaving);

    /** Counts a write of the host's own while it lives: what the plug-in reports meanwhile (a
        restore tells its parameters' listeners of their new values) is no change of its own. */
    class ScopedOwnWrite final
    {
    public:
        explicit ScopedOwnWrite (PluginHost& h) noexcept : writes (h.ownWrites) { writes.fetch_add (1); }
        ~ScopedOwnWrite() { writes.fetch_sub (1); }

    private:
        std::atomic<int>& writes;
        JUCE_DECLARE_NON_COPYABLE (ScopedOwnWrite)
    };

    std::shared_ptr<model::LivePluginSource> liveSource; // message thread; renewed with each instance
    std::shared_ptr<juce::AudioProcessorListener> changeWatcher;
    std::atomic<bool> changeReported { false };
    std::atomic<bool> latencyReported { false };
    std::atomic<bool> changeReadForStore { false }; // message thread: a read for the store took a change its owner is yet to be told of
    std::atomic<int> ownWrites { 0 }; // writes of the host's own under way: what the plug-in reports then is no change of its own
    // Reports of change counted as they come (any thread), and the count the plug-in's processing
    // had heard at its last block or at the last run that let them in: an edit in a plug-in's
    // window (a parameter set, a message its own interface queued) reaches what its state holds
    // only through its processing, in the formats other than the stock plug-ins'.
    std::atomic<juce::uint32> editsReported { 0 }, editsHeard { 0 };
    std::atomic<juce::int64> lastBlockMs { 0 }; // when a block last went through the plug-in; 0 before any

    /** Under no lock, message thread: when the plug-in has not heard every edit reported (or
        editorChanged: an open editor's face moved without a report, or its own editor is open,
        which may hold writes queued for its next run) and it runs nowhere now (no
        block for a while: a muted track or bus, a bypassed insert, no device), runs it once on
        a little silence, off every block, so that what was set in its window is in the state
        read next. One that runs hears it in its next block. */
    void letEditsReachThePlugIn (bool editorChanged);
    /** Under the host's lock, with an instance: runs it once on a little silence, holding off
        every block meanwhile. False when it threw. */
    bool runOnSilenceLocked();
    /** True when no block has gone through the plug-in for some blocks' time. */
    bool runsNowhere() const noexcept;
    static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
    static_assert (std::atomic<juce::uint32>::is_always_lock_free);

    /** Bytes reserved for each of the MIDI buffers of a piece of an oversized block. */
    static constexpr int pieceMidiCapacityBytes = 16384;
    /** Bytes reserved for a fresh instance's first block: every channel's whole state, and the block's own MIDI. */
    static constexpr int restartMidiCapacityBytes = 16 * (128 + 128 + 8) * 9 + pieceMidiCapacityBytes;

    /** One piece of at most the block size, by the list's instance or, while a replaced one
        is handed over, by both: the replaced one with the caller's events that fall into the
        piece (callerMidi from callerStart on). False when a plug-in threw. */
    bool processPiece (Playing& list, juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi, const juce::MidiBuffer& callerMidi,
                       int callerStart) noexcept;
    bool runInstance (juce::AudioPluginInstance& which, juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi) noexcept;

    /** Holds the instance's callback lock for a write of state or program unless the
        plug-in takes one beside its processing. Under the host's lock, with an instance. */
    class ScopedStateWrite;
    PositionInfo positionInfo;
    juce::ListenerList<StateRestoredListener> stateRestoredListeners;
    bool lastLoadThrew = false;
    juce::String lastLoadError;
    static_assert (std::atomic<juce::int64>::is_always_lock_free);
    static_assert (std::atomic<Playing*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
} // namespace kavrodaw::plugins
