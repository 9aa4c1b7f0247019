#pragma once

#include "app/CrashReporter.h"
#include "model/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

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
    where a plug-in declares thread-safe restore) is written under the instance's
    callback lock, which processBlock holds around the plug-in's processing and
    only tries: a block that meets the write passes this one plug-in by,
    unprocessed, while every other plug-in runs on (a thread rendering offline
    waits for it). Lock order: the host's lock, then the render lock, then the
    instance's callback lock. Every call into the plug-in is wrapped: an
    exception marks the host crashed instead of escaping. Faults below the level
    of exceptions are not contained.

    The watchdog times calls that are in progress: a processing call that has
    not returned after crashTimeout makes the next check report a hang. A host
    that simply receives no blocks (muted, bypassed, left out of processing) is
    never taken for hung.
*/
class PluginHost : public juce::AudioPlayHead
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
        the host empty.
    */
    [[nodiscard]] bool loadPlugin (PluginManager& manager, const juce::PluginDescription& description,
                                   double sampleRate, int blockSize);
    void unloadPlugin();

    void prepareToPlay (double sampleRate, int blockSize);

    /** Audio thread. Passes the block unchanged when bypassed, crashed, or while the
        instance is being loaded, unloaded, prepared, reset or given a state or
        program it may not take beside its processing. A block longer than the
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
    juce::AudioProcessorParameter* getParameter (int index) const;
    juce::AudioProcessorParameter* getParameter (const juce::String& name) const;
    void setParameter (const juce::String& name, float value);
    float getParameterValue (const juce::String& name) const;

    /** Audio thread; tries the render lock once and drops the change only while the
        instance is being loaded, unloaded, prepared or reset. */
    void setParameterByIndexRealtime (int index, float value) noexcept;

    int getNumPrograms() const;
    int getCurrentProgram() const;
    /** Writes into the plug-in as setState does, under the same rule. */
    void setCurrentProgram (int index);
    juce::String getProgramName (int index) const;
    void changeProgramName (int index, const juce::String& name);

    //==============================================================================
    /** The plug-in's own opaque state; empty without an instance, when crashed or
        when the plug-in throws.
    */
    juce::MemoryBlock getState() const;

    /** Applies a non-empty state; listeners hear of it later on the message thread.
        Beside the plug-in's processing only where its format allows that (see above). */
    void setState (const juce::MemoryBlock& state);

    /** True when a state or program is written into this plug-in while it processes,
        as its format allows; false when the write holds its processing off. */
    bool takesStateBesideProcessing() const noexcept { return statesBesideProcessing.load (std::memory_order_relaxed); }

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

    /** The plug-in's own window closed: what was changed in it is to be taken into its record. */
    void noteChangeReported() noexcept { changeReported.store (true, std::memory_order_release); }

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
    const CrashReporter::RunningCode* getEditorRunningCode() const noexcept { return editorCode.get(); }

    /** The instance itself, for calls of the stock plug-ins' own interfaces (the
        pad sampler's pads): through the host's owner (Track::ifInstrumentHostLoaded),
        on the message thread, which alone replaces the host. Null without an instance
        or when crashed. Such calls are not wrapped: only Kavro's own plug-ins are
        reached this way, and they take them beside their processing.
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

    void addStateRestoredListener (StateRestoredListener* listener);
    void removeStateRestoredListener (StateRestoredListener* listener);

    /** Milliseconds of the steady clock. */
    using Clock = juce::int64 (*)();
    static juce::int64 nowMs() noexcept;

    /** Replaces the watchdog's clock; null restores the steady clock. For tests. */
    static void setClockForTesting (Clock clock) noexcept;

    juce::int64 getLastActivityMs() const noexcept { return lastActivityMs.load(); }

private:
    bool watchdogCheck();
    bool isOffMessageThread() const;
    void deleteInstanceLocked();

    std::unique_ptr<juce::AudioPluginInstance> instance;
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
    juce::MidiBuffer pieceMidiIn, blockMidiOut; // reserved at construction; audio thread only
    juce::MemoryBlock stateInStore; // under the lock: the state last restored from or read for the owner's store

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
    std::atomic<int> ownWrites { 0 }; // writes of the host's own under way: what the plug-in reports then is no change of its own
    static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

    /** Bytes reserved for each of the MIDI buffers of a piece of an oversized block. */
    static constexpr int pieceMidiCapacityBytes = 16384;

    void processPiece (juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi);

    /** Holds the instance's callback lock for a write of state or program unless the
        plug-in takes one beside its processing. Under the host's lock, with an instance. */
    class ScopedStateWrite;
    PositionInfo positionInfo;
    juce::ListenerList<StateRestoredListener> stateRestoredListeners;
    bool lastLoadThrew = false;
    juce::String lastLoadError;
    // Names the plug-in in the crash record while the audio thread is inside it; none for
    // the stock plug-ins, which are the program's own code.
    std::unique_ptr<const CrashReporter::RunningCode> runningCode;
    // The same for the message thread while it runs the plug-in's editor.
    std::unique_ptr<const CrashReporter::RunningCode> editorCode;

    static_assert (std::atomic<juce::int64>::is_always_lock_free);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginHost)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
} // namespace kavrodaw::plugins
