#pragma once

#include "engine/clips/AudioClipPlayer.h"
#include "engine/graph/TrackRenderData.h"
#include "engine/processors/Biquad.h"
#include "engine/processors/InjectedMidiRing.h"
#include "engine/processors/FaderMeters.h"
#include "engine/transport/TimeMapping.h"
#include "app/EpochReclaimer.h"
#include "engine/processors/InsertChainSync.h"
#include "plugins/PluginSlotChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kavrodaw::model
{
class Track;
class TempoMap;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw
{
class AudioFileManager;
class ExternalInstrumentProcessor;

/** Renders one track for one audio block: its source (audio clips, or the track's
    instrument fed with the block's MIDI), mute, pre-fader meters, the copy for
    pre-fader sends, volume with the VCA offset, constant-power pan, high- and
    low-pass filters, the insert chain and post-fader meters.

    Created, prepared and synced on the message thread by the graph rebuild and
    published inside a GraphSnapshot; process() runs on the audio thread (or an
    offline render worker) inside an epoch read scope. Everything the audio thread
    reads about the track besides its atomic mixer values comes from the render data
    published through setRenderData().
*/
class TrackProcessor final : public FaderMeters
{
public:
    using FailureCallback = std::function<void (const juce::String& pluginName, const juce::String& reason)>;

    TrackProcessor (model::Track& track, AudioFileManager& fileManager, model::TempoMap& tempoMap,
                    plugins::PluginManager& pluginManager);
    ~TrackProcessor();

    FailureCallback onPluginLoadFailure;

    //==============================================================================
    void prepare (double sampleRate, int blockSize);
    void release();

    /** Message thread: publishes new render data (clips, sends, output). */
    void setRenderData (std::shared_ptr<const TrackRenderData> data);
    const std::shared_ptr<const TrackRenderData>& getRenderData() const noexcept { return renderData.getShared(); }
    const TrackRenderData* getRenderDataRealtime() const noexcept { return renderData.get(); }

    //==============================================================================
    /** Audio thread: renders one block into a cleared buffer. */
    void process (juce::AudioBuffer<float>& buffer, double startBeat, int numSamples, bool playing,
                  juce::AudioBuffer<float>* preFaderSend, bool jumpPanicAllowed) noexcept;

    void process (juce::AudioBuffer<float>& buffer, double startBeat, int numSamples) noexcept
    {
        process (buffer, startBeat, numSamples, true, nullptr, true);
    }

    /** Audio thread: the same over an explicit span of beats through a loaded mapping;
        the device callback uses it so that every part of a block shares its timing.
    */
    void processSpan (juce::AudioBuffer<float>& buffer, const TimeMapping& mapping, double startBeat, double endBeat,
                      int numSamples, bool playing, juce::AudioBuffer<float>* preFaderSend, bool jumpPanicAllowed) noexcept;

    /** Audio thread: the whole block in one pass over its samples, where the track's chain
        allows it: the clips read at their gains, the fader and pan, both meters and the add
        into the first two channels of destination, with no buffer in between. Returns false,
        having done nothing, for a track that needs processSpan's separate passes: an
        instrument or hardware source, inserts, its filters, volume or pan automation, or clips
        that are not straight copies (another rate or speed, fades, reversed, overlapping).
        The caller leaves it out for blocks that must be split, sends and delayed tracks.
    */
    bool mixBlockInto (juce::AudioBuffer<float>& destination, const TimeMapping& mapping, double startBeat, double endBeat,
                       int numSamples, bool playing) noexcept;

    //==============================================================================
    /** Brings the inserts and the instrument in line with the track (see syncInsertsFromModel). */
    bool syncPluginsFromModel();

    /** Brings the insert chain in line with the track's plug-in states: loads, empties
        and reloads slots, and hands a plug-in its state when the track's changed (an
        edit, an undo). Message thread. True when a plug-in was loaded or unloaded. */
    bool syncInsertsFromModel();

    /** True when syncInsertsFromModel has something to do. Message thread. */
    bool insertsDifferFromModel() const;

    /** True when syncPluginsFromModel has something to do: the inserts differ, or the
        track's instrument is to be loaded, replaced or unloaded. An instrument whose load
        failed counts again only when its record or the catalogue changes. Message thread. */
    bool pluginsDifferFromModel() const;

    /** True when what differs from the project is only what the inserts are given (their
        states, bypass, flags): the same plug-ins play in the same slots, and the instrument
        is as the project has it. Message thread. */
    bool onlyInsertSettingsDiffer() const;

    void syncHostStatesToModel();

    /** Copies the inserts' live states (what their editors changed) into the track. */
    void syncInsertStatesToModel();

    /** Pairs the track's inserts and instrument with the plug-ins that play them, so that
        their records' reads take the live states (model::PluginState::setPlayedBy). */
    void pairRecordsWithPlugins();

    /** Takes what the track's plug-ins (inserts and instrument) reported changing since last
        asked (and, with Untold::reportedOrInEditor, what those whose editor is open hold) into
        their records; true when a record's data changed. Message thread. */
    bool takeReportedPluginChanges (plugins::PluginHost::Untold what = plugins::PluginHost::Untold::reported);

    void setPluginParameterRealtime (int slot, int parameterIndex, float value) noexcept;
    void setInstrumentParameterRealtime (int parameterIndex, float value) noexcept;
    int getPluginChainLatency() const;

    //==============================================================================
    // MIDI
    void injectMidiEvents (const juce::MidiBuffer& events) noexcept;
    void collectMidiEvents (juce::MidiBuffer& blockMidi, double startBeat, int numSamples) noexcept;
    void collectMidiEvents (juce::MidiBuffer& blockMidi, const TimeMapping& mapping, double startBeat, double endBeat,
                            int numSamples) noexcept;
    void onMidiPlaybackBlockEnd (double beat) noexcept { lastBlockEndBeat = beat; }
    void sendAllNotesOff();
    void sendAllNotesOffFromAudioThread() noexcept;
    void injectAutomationCC (int channel, int controller, int value, int sampleOffset) noexcept;
    InjectedMidiRing& getInjectedRing() noexcept { return injectedRing; }

    /** Called with every block's MIDI before it reaches the instrument (tests, recording). */
    std::function<void (const juce::MidiBuffer&, int numSamples)> onBlockMidiForTesting;

    //==============================================================================
    // Automation overrides, written by automation playback on the audio thread.
    struct AutomationState
    {
        float volumeStartDb = 0.0f, volumeEndDb = 0.0f;
        float panStart = 0.0f, panEnd = 0.0f;
        bool mute = false;
        bool volumeAutomated = false, panAutomated = false, muteAutomated = false;
        float highPassHz = 20.0f, lowPassHz = 20000.0f;
        bool highPassAutomated = false, lowPassAutomated = false;
    };

    AutomationState& getAutomationState() noexcept { return automation; }
    void clearAutomationOverrides() noexcept;
    void setVcaOffsetDb (float db) noexcept { vcaOffsetDb.store (db, std::memory_order_relaxed); }
    float getVcaOffsetDb() const noexcept { return vcaOffsetDb.load (std::memory_order_relaxed); }
    float getAutomatedVolumeShown() const noexcept { return automatedVolumeShown.load(); }
    float getAutomatedPanShown() const noexcept { return automatedPanShown.load(); }

    //==============================================================================
    model::Track& getTrack() noexcept { return track; }
    const model::Track& getTrack() const noexcept { return track; }
    plugins::PluginSlotChain& getPluginChain() noexcept { return chain; }
    AudioClipPlayer& getClipPlayer() noexcept { return clipPlayer; }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return blockSize.load (std::memory_order_relaxed); }

    /** The external-instrument processor of this track (null when it plays no
        hardware instrument), set by the graph builder before it publishes; the graph
        that holds it keeps it alive. */
    ExternalInstrumentProcessor* getExternalInstrument() const noexcept { return externalInstrument.load(); }
    void setExternalInstrument (ExternalInstrumentProcessor* processor) noexcept { externalInstrument.store (processor); }

    /** While set (an offline bounce), a hardware instrument renders silence and sends
        nothing, and the meters rest at zero: nobody watches a render faster than real time.
    */
    void setOfflineRender (bool offline) noexcept
    {
        offlineRender.store (offline);
        resetMetering();
    }
    void setExternalInput (const juce::AudioBuffer<float>* input) noexcept { externalInput = input; }

    /** The device input an armed audio track monitors in the coming block (audio thread; null
        channels: none). It joins the track's clips before everything the track does to them
        (mute, fader, pan, filters, inserts, routing), so that it is heard as its take will be.
        Set before every block: nothing else clears it. */
    void setMonitoredInput (const float* left, const float* right) noexcept
    {
        monitoredInput[0] = left;
        monitoredInput[1] = right;
    }
    bool hasMonitoredInput() const noexcept { return monitoredInput[0] != nullptr || monitoredInput[1] != nullptr; }

    /** The filter cutoff actually designed for a requested one: kept below the
        Nyquist frequency (at most 0.45 of the rate), never below 20 Hz.
    */
    static float clampCutoffForRate (float cutoffHz, double sampleRate) noexcept;

    int getNumSoundingClipNotes() const noexcept { return numSounding; }

private:
    void assembleBlockMidi (const TimeMapping&, double startBeat, double endBeat, int numSamples, bool playing, bool jumpPanicAllowed) noexcept;
    void releaseSoundingNotes (const TrackRenderData*, const TimeMapping&, double startBeat, double endBeat, int numSamples, bool playing) noexcept;
    void applyFilters (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void renderInstrument (juce::AudioBuffer<float>&, const TimeMapping&, double startBeat, bool playing) noexcept;
    void prepareInstrument (double sampleRate, int blockSize);
    bool syncInstrument();
    bool instrumentDiffersFromModel() const;
    bool isRememberedInstrumentFailure (const model::PluginState& state) const;
    void copyInstrumentStateToModel();
    int getInstrumentLatency() const;
    bool isInstrumentOrMidi() const noexcept;

    struct SoundingNote
    {
        juce::Uuid clipId;
        int channel = 1;
        int note = 60;
    };

    void noteStarted (const juce::Uuid& clipId, int channel, int note) noexcept;
    void noteEnded (int channel, int note) noexcept;

    model::Track& track;
    plugins::PluginManager& pluginManager;
    AudioClipPlayer clipPlayer;
    plugins::PluginSlotChain chain;
    insertsync::Memory insertMemory; // message thread
    std::optional<insertsync::Memory::Failure> instrumentFailure; // message thread: not tried again until it changes
    model::TempoMap& tempoMap;
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 512 };
    std::atomic<ExternalInstrumentProcessor*> externalInstrument { nullptr };
    std::atomic<bool> offlineRender { false };
    const juce::AudioBuffer<float>* externalInput = nullptr;
    std::array<const float*, 2> monitoredInput {}; // audio thread

    std::atomic<float> automatedVolumeShown { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> automatedPanShown { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> vcaOffsetDb { 0.0f }; // written by the audio thread, shown by the views
    AutomationState automation;

    juce::MidiBuffer incomingMidi;
    InjectedMidiRing injectedRing { 256 };
    juce::MidiBuffer blockMidi;
    juce::MidiBuffer automationCC;
    double lastBlockEndBeat = std::numeric_limits<double>::quiet_NaN();

    static constexpr int maxSoundingNotes = 256;
    std::array<SoundingNote, maxSoundingNotes> sounding;
    int numSounding = 0;

    // Audio thread only; prepare() asks for a reset through the flag.
    std::array<Biquad, 4> filters;
    float lastHighPassCutoff = -1.0f, lastLowPassCutoff = -1.0f;

    // The one-pass mix's fader and pan gains and what they were worked out from (audio thread).
    struct MixGains
    {
        float volumeDb = std::numeric_limits<float>::quiet_NaN(), pan = 0.0f;
        float out[2] {};
    };
    MixGains mixGains;

    /** The fader and pan gains of both channels, worked out again only when they move. */
    const float* currentMixGains() noexcept;

    /** Into a cleared stereo block: clips that are straight copies at their gains, times the fader
        and pan gains, with the pre-fader meters read on the way. False, having done nothing, where
        volume or pan is automated or a clip needs the player.
    */
    bool copyClipsWithGains (juce::AudioBuffer<float>& block, const TrackRenderData& data, const TimeMapping& mapping,
                             double startBeat, double endBeat, int numSamples, bool metering) noexcept;
    std::atomic<bool> filterResetPending { false };

    PublishedPointer<TrackRenderData> renderData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackProcessor)
};
} // namespace kavrodaw
