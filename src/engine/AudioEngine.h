#pragma once

#include "engine/analysis/MasterAnalyzer.h"
#include "engine/clips/StretchCache.h"
#include "engine/graph/GraphSnapshot.h"
#include "engine/midi/ControlSurfaceRouter.h"
#include "engine/midi/ControlSurfaceTarget.h"
#include "engine/midi/DeviceMidiSource.h"
#include "engine/midi/MidiDeviceManager.h"
#include "engine/midi/MidiMappingStore.h"
#include "engine/processors/AutomationPlayback.h"
#include "engine/processors/LatencyCompensationManager.h"
#include "engine/processors/MeterSet.h"
#include "engine/recording/RecordingManager.h"
#include "engine/transport/MetronomeGenerator.h"
#include "engine/transport/TransportController.h"
#include "app/EpochReclaimer.h"
#include "app/LoopTurns.h"
#include "app/UserFileWriter.h"
#include "model/Project.h"
#include "model/TimeRange.h"
#include "plugins/PluginHost.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kavrodaw::model
{
class ActionExecutor;
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
class PluginSlotChain;
} // namespace kavrodaw::plugins

namespace kavrodaw::insertsync
{
struct Memory;
} // namespace kavrodaw::insertsync

namespace kavrodaw::stems
{
class StemPreviewPlayer;
}

namespace kavrodaw::revarev
{
class VeriZudozPlayer;
}

namespace kavrodaw::voice
{
class VoiceAudioPort;
}

namespace kavrodaw
{
class AudioFileManager;
class PreviewOutput;
class SpatialManager;
class TrackProcessor;
struct TrackRenderData;
class BusProcessor;
class ExternalInstrumentProcessor;
class TrackRenderPool;

/** The one object through which the rest of the system reaches sound.

    Opens and closes the audio device and is its callback; listens to the project and
    rebuilds the processing graph when its structure changes, or refreshes the clip,
    routing and automation data when only content changed; owns the transport of the
    attached project, the metronome, the master insert chain and meters, the latency
    compensation, automation playback and the time-stretch workers.

    Everything the device callback reads is published immutable through the shared
    epoch reclaimer (graph, render data, automation lookup, tempo, file cache); the
    callback takes no lock but try-locks, allocates nothing and logs through the
    real-time log. Every other operation runs on the message thread.

    The callback renders the tracks of a block on a few worker threads beside the device
    thread (TrackRenderPool, started and stopped with the device), each track into buffers
    of its own, then mixes them into the buses and the output in track order, as a render
    in series adds them, so the result is the same to the bit. A track with a hardware
    instrument renders on the device thread; the bounce and stem renders run in series.
*/
class AudioEngine final : public juce::AudioIODeviceCallback,
                          public juce::ChangeListener,
                          public juce::MidiInputCallback,
                          private model::Project::Listener
{
public:
    struct QueuedMidiMessage
    {
        juce::MidiMessage message;
        int trackIndex = -1;
    };

    static constexpr int midiQueueSize = 1024;
    static constexpr int maxInputChannels = 64;
    static constexpr int maxDeviceMidiPerBlock = 128;

    /** MIDI ports come from the given backend, or the platform's when it is null. */
    explicit AudioEngine (std::unique_ptr<MidiPortBackend> midiPorts = nullptr);
    ~AudioEngine() override;

    //==============================================================================
    // Lifecycle and wiring
    void initialiseAudio();

    /** Ends a take that is still running as a stop would (committed; prepared count-in
        takes cancelled), then closes the device. Message thread.
    */
    void shutdownAudio();

    /** Stops the transport when it records or counts in, so a running take is committed
        rather than lost; what the application does before it quits. Message thread.
    */
    void stopRecordingForQuit();
    void setProject (model::Project* project);
    void setFileManager (AudioFileManager* manager);
    void setPluginManager (plugins::PluginManager* manager);
    /** Message thread. A player that is replaced or removed is no longer used
        when this returns (the block in flight has ended), so its owner may
        destroy it.
    */
    void setStemPreviewPlayer (stems::StemPreviewPlayer* player);
    /** The remix panel's lane player, or null. A replaced player is no longer used when this returns. */
    void setVeriZudozPlayer (revarev::VeriZudozPlayer* player);
    void setSamplePreviewPlayer (PreviewOutput* player) noexcept { samplePreviewPlayer.store (player); }
    PreviewOutput* getSamplePreviewPlayer() const noexcept { return samplePreviewPlayer.load(); }
    /** The voice assistant's audio port, or null. Message thread. A port set while the
        device runs is prepared for it first; a port that is replaced or removed is no
        longer used when this returns, so its owner may destroy it.
    */
    void setVoiceAssistant (voice::VoiceAudioPort* port);

    /** The source of routed device MIDI (the MIDI device manager), or null. */
    void setDeviceMidiSource (DeviceMidiSource* source) noexcept { deviceMidiSource.store (source); }

    std::function<void (const juce::StringArray&)> onPluginLoadFailures;

    /** The names of the project's plug-ins (track, bus and master inserts, instruments) that do not
        run in the graph the last rebuild published, whatever the reason; their states are
        marked missing. Message thread. */
    const juce::StringArray& getLastPluginLoadFailures() const noexcept { return lastPluginLoadFailures; }

    /** Loads the inserts of tracks, buses and the master whose slots are empty while the project holds
        a plug-in for them: the plug-ins found again since (a rescan, a blacklist entry
        removed). The project's missing flags are set again from the catalogue. Returns how
        many loaded. Message thread. */
    int loadPluginsThatCameBack();

    /** Called on the message thread with the reason when a recording could not start. */
    std::function<void (const juce::String&)> onRecordingFailed;

    /** The takes of the current recording, their live previews and the monitoring rule. */
    RecordingManager& getRecordingManager() noexcept { return recordingManager; }

    /** The device's input plus output latency in samples (0 without a device). */
    int getDeviceRoundTripLatency() const noexcept { return deviceRoundTripLatency.load(); }

    TransportController* getTransportController() noexcept { return transport.get(); }

    /** The project the engine was given, or null; message thread. */
    model::Project* getProject() const noexcept { return project; }

    /** The registry of device MIDI listeners (step input and live recording register here). */
    MidiDeviceManager& getMidiDeviceManager() noexcept { return midiDeviceManager; }
    control::MidiMappingStore& getMidiMappingStore() noexcept { return mappingStore; }
    control::ControlSurfaceTarget& getControlSurfaceTarget() noexcept { return surfaceTarget; }
    control::ControlSurfaceRouter& getControlSurfaceRouter() noexcept { return surfaceRouter; }

    /** Reopens the MIDI devices saved in the settings (or the first input that
        opens) and offers each input opened to control-surface profile detection.
        Part of initialiseAudio once the device is up; callable on its own. */
    void openMidiDevicesFromSettings();
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getBlockSize() const noexcept { return blockSize.load(); }
    int getGraphGeneration() const noexcept { return graphGeneration.load(); }
    SpatialManager* getSpatialManager() noexcept { return spatialManager.get(); }
    bool preloadAudioFile (const juce::File& file);
    AudioFileManager* getFileManager() const noexcept { return fileManager; }
    StretchCache& getStretchCache() noexcept { return stretchCache; }
    AutomationPlayback& getAutomationPlayback() noexcept { return automationPlayback; }
    LatencyCompensationManager& getLatencyCompensation() noexcept { return latencyCompensation; }

    //==============================================================================
    // Graph
    void rebuildProcessors();
    /** Brings the plug-ins of the tracks named (their inserts and instruments) in line with the
        project in the processors that play them, as a rebuild would, and touches nothing else:
        for an edit of those plug-ins' states alone, which costs what it changed, not what the
        song holds. False, with nothing left half done that a rebuild would not mend, when it
        cannot stand for a rebuild: no graph, a track it does not play, a chain that still
        differs from the project afterwards or whose latency moved; the caller rebuilds then.
        Message thread. */
    [[nodiscard]] bool syncPluginsOfTracks (const std::vector<juce::Uuid>& trackIds);

    /** The same for buses (the master bus by its id): brings the insert chains of these buses
        alone in line with the project. False when a bus is not found, still differs afterwards
        or its chain's latency moved; the caller rebuilds then. Message thread. */
    [[nodiscard]] bool syncPluginsOfBuses (const std::vector<juce::Uuid>& busIds);

    /** Brings in line, alone, the tracks, buses and master whose inserts differ from the
        project only in what they are given (an undo or redo of a plug-in's settings): true when
        that was all that differed and it was done. False when a plug-in is to be loaded or
        unloaded, an instrument differs, nothing differs, or syncPluginsOfTracks or
        syncPluginsOfBuses could not stand for a rebuild: the caller rebuilds then.
        Message thread. */
    [[nodiscard]] bool syncTracksWhoseInsertSettingsDiffer();
    void clearProcessorsForReload();

    /** The next song put in place (an open, New Project) has its graph built in steps: its
        tracks' plug-ins are made and prepared a few in each turn of the message loop, so that
        the window goes on answering while a large song opens, and the graph is published once
        the last of them is ready (until then the device plays silence, as during any open).
        whenBuilt is called on the message thread once it is, or once the steps are dropped
        (another song put in place first). Asked for once; a song of a few tracks is built at
        once all the same. Message thread. */
    void buildNextContentInSteps (std::function<void()> whenBuilt);
    /** True from the start of a build in steps to its publication. */
    bool isBuildingInSteps() const noexcept { return ! inSteps.processors.empty(); }
    /** The same, for a thread that waits for the song to be whole rather than have it made at
        once (an agent's call): any thread. */
    bool areStepsUnderWay() const noexcept { return stepsUnderWay.load(); }
    /** Builds the rest of a build in steps now, and publishes the graph: for what needs the
        song's plug-ins at once and cannot wait for them (a render or a tool's call made on the
        message thread itself). A gesture in the window, or a render or call from a thread of
        its own, waits instead (whenSongWhole); play and record need not either: the transport
        holds their start until the steps publish the song. Nothing when none is under way.
        Message thread. */
    void finishBuildInSteps();
    /** Runs whenWhole once the song's graph is whole: at once when no build in steps is under
        way, else on a turn after the steps publish the song, so that a gesture or a render that
        needs the song's plug-ins waits for them with the window answering rather than have the
        rest made at once. When the steps are dropped first (another song put in place, or none),
        whenGone runs instead, on a later turn, if given. Neither runs once the engine is gone.
        Message thread. */
    void whenSongWhole (std::function<void()> whenWhole, std::function<void()> whenGone = {});
    /** While a song is made in steps, makes this one track's processor ready now (its plug-ins
        made and prepared, as its own step would) and hands it out, so that a gesture on the
        track alone (a click on one of its insert slots) need not wait for the rest of the song:
        the steps keep it, and publish it with the song. Null when no steps are under way, the
        track is not among them or a render holds the processors. Message thread. */
    std::shared_ptr<TrackProcessor> makeTrackReadyInSteps (const model::Track& track);
    /** The processors a build in steps has made so far, handed over (the build dropped): for a
        caller that releases them on later turns before their tracks go. */
    std::vector<std::shared_ptr<TrackProcessor>> takeProcessorsBuiltInSteps();

    std::vector<std::shared_ptr<TrackProcessor>> getProcessors() const;
    std::shared_ptr<BusProcessor> getBusProcessor (const juce::Uuid& busId) const;
    plugins::PluginSlotChain* getBusPluginChain (const juce::Uuid& busId) const;
    bool hasProcessorTopologyChanged() const;

    /** True when a track's, bus's or the master's insert chain no longer holds what the project says
        (an insert added, removed, moved, bypassed or given other state data by an edit
        that did not go through the chain), or a track's instrument is to be loaded,
        replaced or unloaded. Message thread. */
    bool insertsDifferFromModel() const;

    /** How many of the project's change messages so far had the inserts compared with the
        project (insertsDifferFromModel); one that follows only levels or pans has not.
        Message thread. */
    int getInsertComparisonCount() const noexcept { return insertComparisons; }

    /** Message thread (the housekeeping tick): what the plug-ins reported of their latency
        since last asked is followed, the chains' bypasses and, when a path's latency changed,
        the compensation, published with the same processors. Nothing while a bounce holds them. */
    void followReportedLatencies();
    std::shared_ptr<const GraphSnapshot> getCurrentGraph() const { return graph.getShared(); }

    /** Re-copies clips, sends and bus routing into the published data and refreshes
        automation and the armed-track mask, without touching the processors.
    */
    void refreshRenderData();

    //==============================================================================
    // Meters and master volume
    float getMasterPeakLevel (int channel) const noexcept { return postMeters.peak (channel); }
    float getMasterRMSLevel (int channel) const noexcept { return postMeters.rms (channel); }
    float getMasterPrePeakLevel (int channel) const noexcept { return preMeters.peak (channel); }
    float getMasterPreRMSLevel (int channel) const noexcept { return preMeters.rms (channel); }
    float getMasterMaxPeak (int channel, bool preVolume) const noexcept { return (preVolume ? preMeters : postMeters).maxPeak (channel); }
    bool isMasterClipped (int channel, bool preVolume) const noexcept { return (preVolume ? preMeters : postMeters).clipped (channel); }
    void resetMasterMaxPeak() noexcept
    {
        preMeters.resetMaxPeak();
        postMeters.resetMaxPeak();
        masterAnalyzer.resetTruePeakMax();
    }

    /** Loudness, true peak, correlation, goniometer and spectrum of the master output. */
    analysis::MasterAnalyzer& getMasterAnalyzer() noexcept { return masterAnalyzer; }
    void clearMasterClip() noexcept { preMeters.clearClip(); postMeters.clearClip(); }
    int getNumInputChannels() const noexcept { return inputChannelCount.load(); }
    float getInputPeakLevel (int channel) const noexcept;
    float getInputRMSLevel (int channel) const noexcept;
    int absoluteToCallbackInput (int channel) const noexcept;
    float getBusPeakLevel (const juce::Uuid& busId, int channel) const;
    float getBusRMSLevel (const juce::Uuid& busId, int channel) const;
    /** The master gain stage: the level (clamped to -60..+12 dB) the device callback and the
        bounce apply to the master output. With a project attached it follows the master
        bus's fader (followMasterBus): a level is changed on the master bus, not here. */
    void setMasterVolumeDb (float db) noexcept;
    float getMasterVolumeDb() const noexcept { return masterVolumeDb.load(); }
    float getMasterGain() const noexcept { return masterGain.load(); }
    /** The master bus's pan and mute as the master gain stage applies them. The pan is a
        balance: at the centre both sides pass at the level, so a project's loudness does not
        change with the master at the centre; towards one side the other side fades out. */
    float getMasterPan() const noexcept { return masterPan.load (std::memory_order_relaxed); }
    bool isMasterMuted() const noexcept { return masterMuted.load (std::memory_order_relaxed); }
    /** Message thread: the master gain stage takes the attached project's master bus's
        level, pan and mute (unity, centre and sounding without a project). Run whenever the
        project changes, is attached, or its content is replaced (open, new). */
    void followMasterBus();
    /** Audio or bounce thread: applies the master level, balance and mute to the first
        numSamples of the buffer; real-time safe. */
    void applyMasterGain (juce::AudioBuffer<float>& buffer, int numSamples) const noexcept;
    /** The chain that runs the master bus's inserts (null until a plug-in manager is set).
        The project's master bus owns them: each rebuild brings this chain in line with its
        stored inserts, as a bus processor does with its bus's, and a plug-in loaded here
        without a stored insert is taken out again. Edit the master bus, not the chain. */
    plugins::PluginSlotChain* getMasterPluginChain() noexcept { return masterChain.get(); }

    //==============================================================================
    // Other operations
    void pollDiagnostics();
    void setSpatialEnabled (bool enabled);
    bool isSpatialEnabled() const noexcept { return spatialManager != nullptr; }
    void setSpatialWindowCaptureEnabled (bool enabled);
    bool isSpatialWindowCaptureEnabled() const;
    /** Makes the takes of the armed tracks in "Kavro/recordings" of the documents
        folder. A take that cannot be made refuses the recording: the reason is
        logged, given to onRecordingFailed and returned; nothing is left behind.
    */
    juce::Result prepareRecording();
    /** Ends the takes: their clips go onto their tracks as one undo step ("Record") through
        the executor set here, so that undo takes the take away and leaves the track; without
        an executor they are added directly. Returns how many clips were made. */
    int commitRecording();
    /** The file that names the takes of the running recording (message thread; none: no
        note). Written when a recording starts, removed when it ends into its tracks or is
        cancelled: found at a start, it names the takes that a hard end (a kill, a crash, a
        power cut) left in no song. */
    void setTakesNoteFile (const juce::File& file) { takesNoteFile = file; }
    /** What the latest commit that had something to tell left undone or could not do (passes of
        a long loop recording kept only in the file, a file that failed), one line each, and how
        many commits have had such lines so far: a reader shows the lines when the count moved
        since it last looked. Message thread. */
    const juce::StringArray& getRecordingNotices() const noexcept { return recordingNotices; }
    int getRecordingNoticeCount() const noexcept { return recordingNoticeCount; }
    /** The executor the recording commit performs its clips through; null adds them directly.
        From the moment a recording's takes are made until it ends, its undo history holds the
        steps from before the recording (ActionExecutor::holdEarlierSteps): undoing the add of a
        track that records, or redoing an older step, would otherwise leave a take that the
        recording's own step then clears from the redo list. Message thread. */
    void setActionExecutor (model::ActionExecutor* executor);
    void cancelRecording();
    void sendAllNotesOff();
    void syncTrackPluginStatesToModel();
    /** Copies the master chain's live plug-in states (data, bypass, monitor-only) into the
        master bus's stored inserts. Message thread. */
    void syncMasterPluginStatesToModel();

    /** Pairs every record of the project (inserts of tracks, buses and the master, instruments)
        with the plug-in that plays it, so that a read of the record takes the live state
        (model::PluginState::setPlayedBy). Each rebuild does so; and after an edit that left
        the plug-ins as they were. Message thread. */
    void pairRecordsWithPlugins();

    /** Takes what the plug-ins reported changing of their own (a parameter, a program, their
        state, in their windows) since last asked into their records, and marks the project
        changed when one did. Not an undo step. The housekeeping timer calls it, so reports
        are gathered into one copy per plug-in and tick. True when a record changed. Message
        thread. */
    bool takeReportedPluginChanges (plugins::PluginHost::Untold what = plugins::PluginHost::Untold::reported);
    void sendMidiTransportStart() { midiDeviceManager.sendTransportStart(); }
    void sendMidiTransportStop() { midiDeviceManager.sendTransportStop(); }
    void setOfflineRenderActive (bool active) noexcept { offlineRenderActive.store (active); }

    //==============================================================================
    // Offline bounce
    /** Renders the project, a beat range of it, or one track into a stereo WAV, AIFF
        or FLAC file, block by block through the same per-block code the device
        callback runs (automation, inserts, sends, latency compensation, buses,
        master chain and volume), at the requested rate in blocks of 1024 samples.
        Runs on the caller's thread (a worker, or the message thread); processors are
        built and prepared on the message thread, so a worker must not block it.
        sampleRate: 44100, 48000, 88200 or 96000; bitDepth 16, 24 or 32 (FLAC at most
        24); format "WAV", "AIFF" or "FLAC" in any case. progress gets 0 to 1 on the
        caller's thread; cancel is polled before every block; normalize lowers the
        level so that the written file's true peak is at most -1 dBTP. True when the
        file was written completely; on false no new file is left behind.
        onlyClipId (with a trackId): the render hears that clip of the track alone;
        the track's other clips stay out of this render only, their mute flags in the
        project are not touched. onBlock (normalise off) gets every block as it goes to
        the file, on the caller's thread. tailSeconds (at most 60): the render goes on
        past the range's end for as long as the output still sounds, up to that long,
        and the file ends where the sound did (a release or an echo is kept; a render
        that ends in silence is exactly the range).
    */
    bool bounceToFile (const juce::File& file, const std::optional<model::TimeRange>& range, double sampleRate, int bitDepth,
                       const juce::String& format, std::function<void (double)> progress = {}, std::atomic<bool>* cancel = nullptr,
                       bool normalize = false, const std::optional<juce::Uuid>& trackId = std::nullopt,
                       const std::optional<juce::Uuid>& onlyClipId = std::nullopt,
                       std::function<void (const float* const* channels, int numSamples)> onBlock = {}, double tailSeconds = 0.0);

    /** The same into one of the files a UserFileWriter grant lets be written, under the
        name the grant gives it (a link's target, whatever its extension): a file the grant
        does not hold is refused. Written, the grant counts it among its written files. */
    bool bounceToFile (UserFileWriter::Grant& grant, const juce::File& file, const std::optional<model::TimeRange>& range,
                       double sampleRate, int bitDepth, const juce::String& format, std::function<void (double)> progress = {},
                       std::atomic<bool>* cancel = nullptr, bool normalize = false, const std::optional<juce::Uuid>& trackId = std::nullopt,
                       const std::optional<juce::Uuid>& onlyClipId = std::nullopt,
                       std::function<void (const float* const* channels, int numSamples)> onBlock = {}, double tailSeconds = 0.0);

    /** Renders one track as it leaves its own processor, as bounceToFile does with its id
        but without what comes after the track: no bus, no send, no master chain, volume
        or balance. The file holds what the track sends on (its clips or instrument through
        its fader, pan, filters and inserts, with their automation and VCA levels), so that
        a new track routed and sending where it does plays it as the track sounded. No
        normalising; the rest as bounceToFile. */
    bool renderTrackOutputToFile (const juce::File& file, const std::optional<model::TimeRange>& range, double sampleRate, int bitDepth,
                                  const juce::String& format, std::function<void (double)> progress, std::atomic<bool>* cancel,
                                  const juce::Uuid& trackId, const std::optional<juce::Uuid>& onlyClipId = std::nullopt,
                                  std::function<void (const float* const* channels, int numSamples)> onBlock = {},
                                  double tailSeconds = 0.0);

    /** The samples a bounce of the range renders at that rate (the whole project for no
        range), as bounceToFile works them out. Message thread. */
    juce::int64 getBounceLengthSamples (const std::optional<model::TimeRange>& range, double sampleRate) const;

    /** The most an export holds on its disk at once: stems stems (each with a 32-bit staging
        copy beside it while normalised), then, withMix, the mix beside the finished stems
        (with its own staging copy while normalised), in the format's files as
        CheckedAudioFileWriter::estimatedBytes gives them. frames as getBounceLengthSamples gives. */
    static juce::int64 exportPeakBytes (juce::int64 frames, int bitDepth, bool normalize, int stems, bool withMix,
                                        const juce::String& format = "WAV");

    /** One stem of a stems bounce: a track and the file its signal is written to. */
    struct StemTarget
    {
        juce::Uuid trackId;
        juce::File file;
    };

    /** Renders several tracks to a file each in one pass over the range: every file
        holds what bounceToFile with that track's id would write (its track alone
        through its own inserts, the buses it reaches and the master volume; each
        normalised by itself), with rendering done once per block for all of them and
        the files written and flushed side by side. The files are committed in order:
        when one fails, those before it stay and neither it nor any later one is
        written. Returns how many were written (stems.size() when all were), or -1
        when these stems cannot share one pass (a master chain with plug-ins would
        need a copy per stem): nothing is written then, and the caller renders them
        one by one. progress and cancel as for bounceToFile.
    */
    int bounceStemsToFiles (const std::vector<StemTarget>& stems, const std::optional<model::TimeRange>& range, double sampleRate,
                            int bitDepth, const juce::String& format, std::function<void (double)> progress = {},
                            std::atomic<bool>* cancel = nullptr, bool normalize = false);

    /** The same into files a UserFileWriter grant lets be written (see bounceToFile). */
    int bounceStemsToFiles (UserFileWriter::Grant& grant, const std::vector<StemTarget>& stems, const std::optional<model::TimeRange>& range,
                            double sampleRate, int bitDepth, const juce::String& format, std::function<void (double)> progress = {},
                            std::atomic<bool>* cancel = nullptr, bool normalize = false);

    /** True while a bounce holds the engine (from its set-up to its clean-up). */
    bool isBounceActive() const noexcept { return bounceActive.load(); }

    /** Ends the bounce that is running, if any, at its next block: it returns false and
        leaves no file of its own behind (what the quit and a termination request do).
        Any thread. */
    void cancelBounce() noexcept;

    /** Why the last bounceToFile or bounceStemsToFiles call on this thread wrote nothing
        (or not everything), in a sentence for the user; empty after one that succeeded
        or gave no reason. A bounce is refused before it starts when the volume of its
        file has less room than the file will take (its length at its rate, channels and
        bit depth, plus the staging copy of a normalised render), and stopped, its part
        file removed, when the room runs short while it writes or a write fails.
    */
    static juce::String getLastBounceError();

    /** The files the latest bounceToFile or bounceStemsToFiles call wrote that hold
        nothing but silence (an empty range, muted or empty tracks); empty when every
        file it wrote carries sound. Any thread, once that call has returned.
    */
    juce::Array<juce::File> getSilentFilesOfLastBounce() const;

    //==============================================================================
    // Engine MIDI
    void sendMidiToTrack (int trackIndex, const juce::MidiMessage& message);
    void updateArmedTrackBitmask();
    juce::uint64 getArmedTrackMask() const noexcept { return armedTrackMask.load(); }
    bool openMidiInputDevice (const juce::String& identifier);
    void closeAllMidiInputDevices();
    int getMidiOverflowCount() const noexcept { return midiOverflows.load(); }

    //==============================================================================
    // juce::AudioIODeviceCallback
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Told by the project before load or a new project replaces its content: the
        graph is unpublished (the device renders silence) before anything goes. */
    void projectContentAboutToBeReplaced (model::Project&) override;
    void projectContentReplaced (model::Project&) override;
    /** What the plug-ins changed and was not taken yet goes into their records and the project
        first (takeReportedPluginChanges). */
    void projectAskedForUnsavedChanges (model::Project&, model::Project::Untaken what) override;
    /** Told before a track leaves the project by any road: a take still recording into it
        ends into it first (RecordingManager::endTakesInto), so that the track takes its
        take with it and an undo brings both back; the other takes record on. When it was
        the last take, the transport plays on without recording. What happened is told as a
        recording notice. */
    void trackAboutToBeRemoved (model::Project&, model::Track&) override;
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** The threads the next device start makes to render tracks beside the device thread:
        count (at most TrackRenderPool::maxWorkers; 0: the tracks render in series on the device
        thread), or, when negative (the default), the cores the process may run on less one.
        Message thread; a device running keeps its workers until it starts again. */
    void setRenderWorkers (int count) noexcept { requestedRenderWorkers.store (count); }
    /** The workers the running device's blocks render tracks on (0: none, or no device). */
    int getRenderWorkerCount() const noexcept;

    /** Counters of the audio thread, for diagnostics and tests. */
    int getBlocksProcessed() const noexcept { return blocks.load(); }
    /** Blocks that found no graph where one was due: not the start before the first graph,
        nor the gap of a reload, which are expected and counted apart. */
    int getNullGraphBlocks() const noexcept { return nullGraphBlocks.load(); }
    /** Blocks that found no graph at the start or while a reload had withdrawn it. */
    int getExpectedNullGraphBlocks() const noexcept { return expectedNullGraphBlocks.load(); }

private:
    bool bounceToTarget (const juce::File& file, bool exactName, const std::optional<model::TimeRange>& range, double rate, int bitDepth,
                         const juce::String& format, std::function<void (double)> progress, std::atomic<bool>* cancel, bool normalize,
                         const std::optional<juce::Uuid>& trackId, const std::optional<juce::Uuid>& onlyClipId,
                         std::function<void (const float* const*, int)> onBlock, double tailSeconds, bool trackOutputOnly);
    int bounceStemsToTargets (const std::vector<StemTarget>& stems, bool exactNames, const std::optional<model::TimeRange>& range,
                              double rate, int bitDepth, const juce::String& format, std::function<void (double)> progress,
                              std::atomic<bool>* cancel, bool normalize);

    class Housekeeping;

    void publishGraph (std::shared_ptr<const GraphSnapshot> next);

    /** Message thread: returns true once no real-time reader can still hold
        anything published before the call. The wait is bounded; false (logged)
        when a block is still running then: callers free nothing directly, they
        retire through the reclaimer, which releases it later.
    */
    bool waitForRealtimeReaders();
    void postRefresh();
    /** The render data brought in line after an edit of levels or pans alone. */
    void postRenderDataRefresh();
    /** Message thread: the project records the running device's rate and block size. */
    void passDeviceSettingsToProject();
    void updateInputMetering (const float* const* inputs, int numInputs, int numSamples) noexcept;
    void emitDiagnosticsIfDue (int blockCount, int trackCount) noexcept;
    void dispatchMidiToTracks (const GraphSnapshot& g, int numSamples) noexcept;
    /** The transport's state that decides, with each armed track's monitor mode, whether the
        track hears its input in a device block. */
    struct Monitoring
    {
        bool playing = false, recording = false, punchAllows = true;
    };
    /** The working buffers of one mix: the device's, or an offline bounce's own. */
    struct MixBuffers
    {
        juce::AudioBuffer<float>* trackWork;
        juce::AudioBuffer<float>* trackOutput;
        juce::AudioBuffer<float>* busWork;
        juce::AudioBuffer<float>* preFaderSend;
        const juce::AudioBuffer<float>* input;
        /** Which armed tracks hear their input (a device block's); null: none do (a bounce). */
        const Monitoring* monitoring;
    };
    /** Audio thread: gives every processor the input it monitors in this block (or none). */
    void assignMonitoredInput (TrackProcessor& processor, const MixBuffers& buffers, int offset) const noexcept;

    class Bounce;
    void noteSilentBounceFiles (const juce::Array<juce::File>& files);

    /** The per-block mix shared by the device callback and the offline bounce, over
        the block's spans (a bounce's block is one). Every span after a wrap begins
        with all notes off and reads the automation at its own beats. With onlyTrack,
        only that track is rendered, whatever the solo states.
    */
    void renderTracks (const GraphSnapshot& g, const BlockSpans& spans, const TimeMapping& mapping,
                       juce::AudioBuffer<float>& output, bool playing, MixBuffers& buffers, const juce::Uuid* onlyTrack,
                       TrackRenderPool* workers = nullptr) noexcept;

    /** One block's shared reading for every track's render and mix. */
    struct TrackBlock;
    /** Renders track i of the block into the buffers given (the work buffer is the calling
        thread's). With mixIntoDestination, the one-pass mix adds straight into the track's
        destination; otherwise every result stays in the track's buffers. Any render thread. */
    GraphScratch::TrackPass renderTrack (const TrackBlock& b, size_t i, juce::AudioBuffer<float>& outputBuffer,
                                         juce::AudioBuffer<float>& preFaderBuffer, juce::AudioBuffer<float>& workBuffer,
                                         bool mixIntoDestination) noexcept;
    void renderSharedTrack (const TrackBlock& b, int i, int slot) noexcept;
    /** Audio thread: adds what a track's render left into its sends' buses and its destination. */
    void mixTrack (const TrackBlock& b, const GraphScratch::TrackPass& pass, juce::AudioBuffer<float>& outputBuffer,
                   juce::AudioBuffer<float>& preFaderBuffer) noexcept;
    /** Device start and stop (no block runs): the workers that render tracks beside the device
        thread, with a work buffer of this capacity for each thread that renders. */
    void startRenderWorkers (int capacity);
    void stopRenderWorkers();
    void routeBusesToOutput (const GraphSnapshot& g, const TimeMapping& mapping, juce::AudioBuffer<float>& output,
                             double startBeat, bool playing, int numSamples, MixBuffers& buffers) noexcept;
    /** Brings the master chain in line with the project's master bus; true when a plug-in
        was loaded or unloaded. Message thread. */
    bool syncMasterChainFromModel (const std::function<void (const juce::String&, const juce::String&)>& onFailure);
    [[nodiscard]] bool masterDiffersFromModel() const;
    void processMasterChain (juce::AudioBuffer<float>& output, juce::MidiBuffer& midi, const TimeMapping& mapping,
                             double startBeat, bool playing, int numSamples) noexcept;
    void sizeBuffers (int numSamples, int numInputs);
    void configureExternalInstrument (ExternalInstrumentProcessor& external, const model::Track& track, double rate);
    void processRecording (const GraphSnapshot& g, const TransportController& transport, const BlockSpans& spans,
                           const float* const* inputs, int numInputs, bool playing, bool countingIn) noexcept;
    void addStereo (juce::AudioBuffer<float>& dest, int destOffset, const juce::AudioBuffer<float>& source, int numSamples, float gain) noexcept;
    /** Message thread: holds the undo history's older steps while the recording runs, and
        lets them go once it has ended (by a commit, a cancel or its last track leaving). */
    void followRecordingInHistory();
    /** Message thread: tells of each armed track the running recording records nothing into
        (armed, or brought back by an undo, after it began), once a recording. */
    void tellOfArmedTracksOutsideRecording();
    /** Message thread: a take whose file can no longer be written (a disk that filled) is said
        at once, as a recording notice, not only when the recording stops. */
    void tellOfTakeWriteFailures();
    /** Message thread: the note of the takes a recording makes (its project's file and name,
        then each take's file and track), and its removal once the takes have ended. */
    void writeTakesNote();
    void removeTakesNote();
    juce::File takesNoteFile;

    juce::AudioDeviceManager deviceManager;
    MidiDeviceManager midiDeviceManager;
    control::MidiMappingStore mappingStore;
    control::ControlSurfaceTarget surfaceTarget;
    control::ControlSurfaceRouter surfaceRouter { mappingStore, surfaceTarget };
    RecordingManager recordingManager;
    juce::StringArray recordingNotices;
    int recordingNoticeCount = 0;
    bool removalNoticesGathering = false; // message thread
    // Armed tracks a running recording records nothing into, already told of. Message thread.
    std::set<juce::Uuid> armedOutsideRecordingTold;
    model::ActionExecutor* actionExecutor = nullptr; // message thread only
    juce::StringArray lastPluginLoadFailures;         // message thread only
    std::atomic<int> deviceRoundTripLatency { 0 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };

    model::Project* project = nullptr;
    std::atomic<model::Project*> audioThreadProject { nullptr };
    std::unique_ptr<TransportController> transport;
    std::atomic<TransportController*> audioThreadTransport { nullptr };
    MetronomeGenerator metronome;
    AudioFileManager* fileManager = nullptr;
    plugins::PluginManager* pluginManager = nullptr;

    std::atomic<stems::StemPreviewPlayer*> stemPreviewPlayer { nullptr };
    std::atomic<revarev::VeriZudozPlayer*> veriZudozPlayer { nullptr };
    std::atomic<PreviewOutput*> samplePreviewPlayer { nullptr };
    std::atomic<voice::VoiceAudioPort*> voiceAssistant { nullptr };
    std::atomic<DeviceMidiSource*> deviceMidiSource { nullptr };

    EpochReclaimer::Reader epochReader;
    PublishedPointer<GraphSnapshot> graph;
    juce::CriticalSection graphLock;

    // Engine-wide buffers, sized when the device starts (no block runs then).
    juce::AudioBuffer<float> trackWork, trackOutput, busWork, preFaderSend, inputCopy;
    std::atomic<int> bufferCapacity { 0 };
    std::array<RoutedMidiMessage, maxDeviceMidiPerBlock> routedMidi;

    StretchCache stretchCache;
    LatencyCompensationManager latencyCompensation;
    AutomationPlayback automationPlayback;

    std::atomic<float> masterVolumeDb { 0.0f };
    std::atomic<float> masterGain { 1.0f };
    std::atomic<float> masterPan { 0.0f };
    std::atomic<bool> masterMuted { false };
    std::unique_ptr<plugins::PluginSlotChain> masterChain;
    std::unique_ptr<insertsync::Memory> masterInsertMemory; // message thread
    juce::MidiBuffer masterMidi;
    MeterSet postMeters, preMeters;
    analysis::MasterAnalyzer masterAnalyzer;

    std::atomic<int> inputChannelCount { 0 };
    std::array<std::atomic<float>, maxInputChannels> inputPeaks {}, inputRms {};
    std::array<int, maxInputChannels> callbackToAbsolute {}, absoluteToCallback {};
    int mappedInputCount = 0;

    juce::AbstractFifo midiQueueIndex { midiQueueSize };
    std::array<QueuedMidiMessage, midiQueueSize> midiQueue;
    juce::SpinLock midiWriterLock;
    std::atomic<int> midiOverflows { 0 };

    std::atomic<bool> rebuildPending { false };
    bool rebuildInProgress = false;

    // The project's content and insert counts when its inserts were last compared with the
    // chains (none for a project not yet compared): a change message that finds both the same
    // changed only levels, pans or tracks' own settings, which leave processors and plug-ins
    // as they are.
    static std::pair<juce::uint64, juce::uint64> editCountsOf (const model::Project& p) noexcept
    {
        return { p.getContentChangeCount(), p.getInsertChangeCount() };
    }
    std::optional<std::pair<juce::uint64, juce::uint64>> contentComparedAt;
    int insertComparisons = 0;

    // A build in steps (message thread): every track's processor, in the project's order,
    // the next to prepare, the plug-ins that failed in the steps so far, and whom to tell.
    struct BuildInSteps
    {
        std::vector<std::shared_ptr<TrackProcessor>> processors;
        size_t next = 0;
        juce::StringArray failures;
        std::function<void()> whenBuilt;
        juce::uint32 serial = 0;
    };
    BuildInSteps inSteps;
    std::atomic<bool> stepsUnderWay { false };
    // Each step comes at a turn of the message loop of its own, the window's input taken
    // between two steps.
    std::unique_ptr<LoopTurns> stepTurns;
    std::function<void()> nextContentInSteps;
    // What waits for the song that the steps make (whenSongWhole): what to run once it is
    // published, and once it is dropped.
    struct WaitForWholeSong
    {
        std::function<void()> whenWhole, whenGone;
    };
    std::vector<WaitForWholeSong> waitingForWholeSong;
    bool startBuildInSteps = false;
    juce::uint32 buildSerial = 0;
    void prepareNextStep();
    /** Prepares one processor of the steps at the engine's working rate, unless it is already;
        its plug-ins' failures go with the steps'. */
    void prepareInSteps (TrackProcessor& processor);
    void postNextStep();
    /** Ends the build in steps: published, or dropped (false); those told are told on a later turn. */
    void endBuildInSteps (bool published);
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::atomic<int> graphGeneration { 0 };
    std::atomic<int> publishedTrackCount { 0 };
    std::atomic<int> blocks { 0 }, nullGraphBlocks { 0 }, expectedNullGraphBlocks { 0 };
    // True while the missing graph is expected: before the first one, and from a reload's
    // withdrawal to the next graph. A graph withdrawn for a missing dependency is not.
    std::atomic<bool> graphGapExpected { true };
    void withdrawGraph (bool expected);
    std::atomic<int> diagBlocks { 0 }, diagNullGraph { 0 }, diagOverflows { 0 }, diagTracks { 0 };
    std::atomic<bool> diagnosticsDue { false };
    int lastReportedNullGraphBlocks = 0;
    std::atomic<bool> offlineRenderActive { false };

    // Offline bounce: one at a time. While one runs, it holds the processors (its
    // own, or the live ones) and the tracks' instruments they share: a rebuild and a
    // device restart leave them alone and the bounce's clean-up catches up; a
    // project reload aborts it first.
    std::atomic<bool> bounceActive { false }, bounceHoldsProcessors { false }, bounceAbort { false };
    // Asked for by cancelBounce; cleared as the next bounce takes the engine.
    std::atomic<bool> bounceCancelRequested { false };
    std::atomic<bool> deviceRestartedDuringBounce { false };
    // Written by the bounce's own thread as it ends, read by the one that asked for it.
    mutable juce::CriticalSection silentBounceFilesLock;
    juce::Array<juce::File> silentBounceFiles;
    bool rebuildAfterBounce = false;
    // Message thread: while a bounce renders one clip of a track, every render data
    // built for that track keeps the track's other clips out.
    std::optional<std::pair<juce::Uuid, juce::Uuid>> bounceOnlyClip;
    std::shared_ptr<const TrackRenderData> buildRenderData (const TrackProcessor& processor);

    juce::OwnedArray<juce::MidiInput> engineMidiInputs;
    std::atomic<juce::uint64> armedTrackMask { 0 };
    std::unique_ptr<SpatialManager> spatialManager;
    std::unique_ptr<Housekeeping> housekeeping;

    // Made and ended by the device's start and stop, while no block runs; the device callback
    // reads the pointer. Each thread that renders a block's tracks has its work buffer (slot 0
    // the device thread's).
    std::atomic<int> requestedRenderWorkers { -1 };
    std::vector<juce::AudioBuffer<float>> slotWork;
    std::unique_ptr<TrackRenderPool> renderPool;
    std::atomic<TrackRenderPool*> activeRenderPool { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
} // namespace kavrodaw
