#pragma once

#include "app/NameText.h"

#include "model/AutomationLane.h"
#include "model/Clip.h"
#include "model/DrumMap.h"
#include "model/InsertChain.h"
#include "model/PluginState.h"
#include "model/RoutingConfig.h"
#include "model/TakeRegion.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw::plugins
{
class PluginHost;
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class IdRegistry;

enum class TrackType : int
{
    audio = 0,
    midi = 1,
    instrument = 2,
    folder = 3
};

enum class TrackHeightPreset : int
{
    small = 0,   // 32 px
    medium = 1,  // 64 px
    large = 2,   // 120 px
    custom = 3
};

enum class FolderSummingMode : int
{
    none = 0,
    sum = 1
};

/** Channel layout code of a track or bus, kept and stored. */
using ChannelConfig = int;

/** One track of the project: identity and look, mixer state, inputs, external
    MIDI instrument settings, folder and VCA links, and the things it owns
    (clips, take regions, insert states, automation lanes, routing, the stored
    instrument state and an optional drum map).

    Edited on the message thread. The mixer, input and MIDI values that the audio
    thread reads while the message thread may change them (type, level, pan,
    mute, solo, filter cutoffs, channels and the like) are relaxed atomics; the
    lists (clips, sends, inserts, lanes) reach the audio thread only as copies
    the engine publishes.
*/
class Track final
{
public:
    enum class MonitorMode : int
    {
        off = 0,
        on = 1,
        automatic = 2
    };

    enum class AudioInputMode : int
    {
        mono = 0,
        stereo = 1
    };

    Track();
    Track (const juce::String& name, TrackType type);
    ~Track();

    //==============================================================================
    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    [[nodiscard]] int getIndex() const noexcept { return index; }
    void setIndex (int i) noexcept { index = i; }
    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    void setName (const juce::String& n) { name = NameText::clean (n); }
    [[nodiscard]] juce::Colour getColor() const noexcept { return colour; }
    void setColor (juce::Colour c) noexcept { colour = c; }
    [[nodiscard]] TrackType getType() const noexcept { return type.load (std::memory_order_relaxed); }
    void setType (TrackType t) noexcept { type.store (t, std::memory_order_relaxed); }
    [[nodiscard]] bool isAudioTrack() const noexcept { return getType() == TrackType::audio; }
    [[nodiscard]] bool isMidiTrack() const noexcept { return getType() == TrackType::midi; }
    [[nodiscard]] bool isInstrumentTrack() const noexcept { return getType() == TrackType::instrument; }
    [[nodiscard]] bool isFolderTrack() const noexcept { return getType() == TrackType::folder; }
    [[nodiscard]] ChannelConfig getChannelConfig() const noexcept { return channelConfig; }
    void setChannelConfig (ChannelConfig c) noexcept { channelConfig = c; }

    //==============================================================================
    [[nodiscard]] float getVolumeDb() const noexcept { return volumeDb.load (std::memory_order_relaxed); }
    void setVolumeDb (float db) noexcept;
    [[nodiscard]] float getPan() const noexcept { return pan.load (std::memory_order_relaxed); }
    void setPan (float p) noexcept;
    [[nodiscard]] bool isMuted() const noexcept { return muted.load (std::memory_order_relaxed); }
    void setMuted (bool m) noexcept { muted.store (m, std::memory_order_relaxed); }
    [[nodiscard]] bool isSoloed() const noexcept { return soloed.load (std::memory_order_relaxed); }
    void setSoloed (bool s) noexcept { soloed.store (s, std::memory_order_relaxed); }
    [[nodiscard]] bool isArmed() const noexcept { return armed.load (std::memory_order_relaxed); }
    void setArmed (bool a) noexcept { armed.store (a, std::memory_order_relaxed); }
    [[nodiscard]] bool isAuditioned() const noexcept { return auditioned.load (std::memory_order_relaxed); }
    void setAuditioned (bool a) noexcept { auditioned.store (a, std::memory_order_relaxed); }
    [[nodiscard]] bool isPhaseInverted() const noexcept { return phaseInverted.load (std::memory_order_relaxed); }
    void setPhaseInverted (bool p) noexcept { phaseInverted.store (p, std::memory_order_relaxed); }
    [[nodiscard]] bool isVisible() const noexcept { return visible; }
    void setVisible (bool v) noexcept { visible = v; }

    [[nodiscard]] float getFilterHPCutoff() const noexcept { return filterHPCutoff.load (std::memory_order_relaxed); }
    void setFilterHPCutoff (float hz) noexcept;
    [[nodiscard]] float getFilterLPCutoff() const noexcept { return filterLPCutoff.load (std::memory_order_relaxed); }
    void setFilterLPCutoff (float hz) noexcept;

    /** Stores the height clamped to 32..200 and derives the preset from it. */
    void setHeight (int h) noexcept;
    [[nodiscard]] int getHeight() const noexcept { return height; }
    /** Stores the preset; 0, 1 and 2 also set the height to 32, 64 and 120. */
    void setHeightPreset (TrackHeightPreset p) noexcept;
    [[nodiscard]] TrackHeightPreset getHeightPreset() const noexcept { return heightPreset; }

    //==============================================================================
    [[nodiscard]] MonitorMode getMonitorMode() const noexcept { return monitorMode.load (std::memory_order_relaxed); }
    void setMonitorMode (MonitorMode m) noexcept { monitorMode.store (m, std::memory_order_relaxed); }
    [[nodiscard]] AudioInputMode getAudioInputMode() const noexcept { return audioInputMode.load (std::memory_order_relaxed); }
    void setAudioInputMode (AudioInputMode m) noexcept { audioInputMode.store (m, std::memory_order_relaxed); }
    [[nodiscard]] int getAudioInputChannelLeft() const noexcept { return audioInputChannelLeft.load (std::memory_order_relaxed); }
    void setAudioInputChannelLeft (int c) noexcept;
    [[nodiscard]] int getAudioInputChannelRight() const noexcept { return audioInputChannelRight.load (std::memory_order_relaxed); }
    void setAudioInputChannelRight (int c) noexcept;
    [[nodiscard]] int getRecordOffsetSamples() const noexcept { return recordOffsetSamples.load (std::memory_order_relaxed); }
    void setRecordOffsetSamples (int s) noexcept { recordOffsetSamples.store (s, std::memory_order_relaxed); }

    //==============================================================================
    /** 0 means every channel reaches the track, 1 to 16 only that channel; other values are clamped. */
    [[nodiscard]] int getMidiInputChannel() const noexcept { return midiInputChannel.load (std::memory_order_relaxed); }
    void setMidiInputChannel (int c) noexcept;
    [[nodiscard]] const juce::String& getMidiInputDevice() const noexcept { return midiInputDevice; }
    void setMidiInputDevice (const juce::String& d) { midiInputDevice = d; }
    [[nodiscard]] juce::Uuid getMidiOutputTarget() const noexcept { return midiOutputTarget; }
    void setMidiOutputTarget (const juce::Uuid& t) noexcept { midiOutputTarget = t; }
    [[nodiscard]] int getMidiOutputChannel() const noexcept { return midiOutputChannel.load (std::memory_order_relaxed); }
    void setMidiOutputChannel (int c) noexcept;
    [[nodiscard]] const juce::String& getMidiOutputDevice() const noexcept { return midiOutputDevice; }
    void setMidiOutputDevice (const juce::String& d) { midiOutputDevice = d; }
    [[nodiscard]] bool isExternalInstrument() const noexcept { return externalInstrument.load (std::memory_order_relaxed); }
    void setExternalInstrument (bool e) noexcept { externalInstrument.store (e, std::memory_order_relaxed); }
    [[nodiscard]] int getExternalAudioReturnLeft() const noexcept { return externalAudioReturnLeft.load (std::memory_order_relaxed); }
    void setExternalAudioReturnLeft (int c) noexcept;
    [[nodiscard]] int getExternalAudioReturnRight() const noexcept { return externalAudioReturnRight.load (std::memory_order_relaxed); }
    void setExternalAudioReturnRight (int c) noexcept;
    [[nodiscard]] float getExternalLatencyMs() const noexcept { return externalLatencyMs.load (std::memory_order_relaxed); }
    void setExternalLatencyMs (float ms) noexcept;

    //==============================================================================
    [[nodiscard]] juce::Uuid getParentTrackId() const noexcept { return parentTrackId; }
    void setParentTrackId (const juce::Uuid& p) noexcept { parentTrackId = p; }
    [[nodiscard]] bool hasParent() const noexcept { return ! parentTrackId.isNull(); }
    [[nodiscard]] const std::vector<juce::Uuid>& getChildTrackIds() const noexcept { return childTrackIds; }
    void addChildTrackId (const juce::Uuid& childId);
    bool removeChildTrackId (const juce::Uuid& childId);
    void clearChildTrackIds() { childTrackIds.clear(); }
    [[nodiscard]] bool hasChildren() const noexcept { return ! childTrackIds.empty(); }
    [[nodiscard]] int getNumChildren() const noexcept { return (int) childTrackIds.size(); }
    [[nodiscard]] bool isFolderCollapsed() const noexcept { return folderCollapsed; }
    void setFolderCollapsed (bool c) noexcept { folderCollapsed = c; }
    [[nodiscard]] FolderSummingMode getFolderSummingMode() const noexcept { return folderSummingMode; }
    void setFolderSummingMode (FolderSummingMode m) noexcept { folderSummingMode = m; }

    bool addVCAGroupId (const juce::Uuid& groupId);
    [[nodiscard]] bool isInVCAGroup (const juce::Uuid& groupId) const;
    bool removeVCAGroupId (const juce::Uuid& groupId);
    [[nodiscard]] const std::vector<juce::Uuid>& getVCAGroupIds() const noexcept { return vcaGroupIds; }

    [[nodiscard]] AutomationMode getAutomationMode() const noexcept { return automationMode.load (std::memory_order_relaxed); }
    void setAutomationMode (AutomationMode m) noexcept { automationMode.store (m, std::memory_order_relaxed); }
    [[nodiscard]] RoutingConfig& getRouting() noexcept { return routing; }
    [[nodiscard]] const RoutingConfig& getRouting() const noexcept { return routing; }

    /** The stored instrument state, or null. */
    [[nodiscard]] PluginState* getInstrumentPlugin() const noexcept { return instrumentPlugin.get(); }
    /** Replaces the stored instrument state (null removes it). */
    void setInstrumentPlugin (std::unique_ptr<PluginState> state);

    //==============================================================================
    // The live instrument. The model reaches its host only through the installed
    // model::LiveInstrumentHosting (plug-in hosting installs it) and holds it through
    // a shared pointer, so a track is destroyed where PluginHost is an incomplete type.

    /** Message thread: loads the stored state's plug-in into a new host, restores
        its data, and swaps it in under the instrument lock. False leaves the model
        and any previous host as they were. */
    bool loadInstrumentPlugin (plugins::PluginManager& manager, double sampleRate, int blockSize);

    /** Message thread (graph rebuild): brings the live host in line with the
        stored state. True when afterwards a loaded, not crashed host runs the
        stored state's plug-in. */
    bool syncInstrumentHostWithModel (plugins::PluginManager& manager, double sampleRate, int blockSize);

    void unloadInstrumentPlugin();
    /** Takes the live host's state into the stored instrument (PluginState::takeLiveState) and
        its bypass flag. */
    void copyInstrumentHostStateToPluginStateIfLoaded();
    /** Bypasses or enables the stored instrument and the live host that runs it, so that what is
        heard follows the record at once and a later copy of the host's flag keeps it. False when
        the track has no stored instrument. Message thread. */
    bool setInstrumentBypassed (bool shouldBypass);
    /** Pairs the stored instrument with the live host when the host runs its plug-in, so that
        its reads take the host's live state (PluginState::setPlayedBy); unpairs it otherwise.
        Message thread. */
    void pairInstrumentRecord();
    /** Takes every live plug-in state of the track (its inserts' and its instrument's) into
        its records: what a road that keeps or retires the track does first. Message thread. */
    void takeLivePluginStates() const;
    bool modifyLoadedInstrumentState (const std::function<bool (const juce::MemoryBlock&, juce::MemoryBlock&)>& transform);
    void prepareInstrumentPlugin (double sampleRate, int blockSize);
    int getInstrumentHostLatencySamples();
    bool isInstrumentHostLoaded();

    /** Calls fn with the host only while a loaded, not crashed host exists; false
        when fn was not called. On the message thread, which alone replaces the host,
        no lock is taken and the audio thread plays on. Another thread holds the
        instrument lock for fn, and the audio thread then skips the instrument
        (holding its MIDI back): fn should copy what it needs and return quickly.
    */
    bool ifInstrumentHostLoaded (const std::function<void (plugins::PluginHost&)>& fn);

    /** Audio thread; tries the instrument lock. A busy lock, or a plug-in that passed
        the block by while busy (taking a state or program it may not take beside its
        processing), holds the block's MIDI back for the next rendered block. Never
        allocates. A thread rendering offline (ScopedOfflineRenderThread) waits for
        both instead, so no block goes unplayed. */
    bool processInstrumentPluginBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void updateInstrumentTransportInfo (double bpm, double ppqPosition, double timeInSeconds,
                                        bool isPlaying, bool isRecording, int numerator = 4, int denominator = 4) noexcept;
    void setInstrumentParameterByIndexRealtime (int index, float value) noexcept;

    /** The live host or null; message thread, which alone replaces it. */
    [[nodiscard]] plugins::PluginHost* getInstrumentHost() const noexcept { return instrumentHost.get(); }

    /** MIDI events the audio thread had to drop because its preallocated buffers were full. */
    [[nodiscard]] int getDroppedInstrumentMidiEvents() const noexcept { return droppedInstrumentMidiEvents.load(); }

    /** Bytes reserved for each of the instrument's MIDI hand-over buffers. */
    static constexpr int instrumentMidiCapacityBytes = 16384;

    [[nodiscard]] std::optional<DrumMap> getDrumMap() const { return drumMap; }
    void setDrumMap (const DrumMap& map) { drumMap = map; }
    void clearDrumMap() { drumMap.reset(); }

    //==============================================================================
    Clip* addClip (std::unique_ptr<Clip> clip);
    bool removeClip (juce::Uuid clipId);
    /** Takes the clip out of this track whole (the same object); null when the track has no such clip. */
    std::unique_ptr<Clip> releaseClip (juce::Uuid clipId);
    [[nodiscard]] Clip* getClip (juce::Uuid clipId) const;
    [[nodiscard]] Clip* getClip (int index) const;
    [[nodiscard]] std::vector<Clip*> getClipsInRange (const TimeRange& range) const;
    [[nodiscard]] Clip* getClipAt (double beat) const;
    [[nodiscard]] const std::vector<std::unique_ptr<Clip>>& getClips() const noexcept { return clips; }
    [[nodiscard]] int getNumClips() const noexcept { return (int) clips.size(); }

    TakeRegion* addTakeRegion (std::unique_ptr<TakeRegion> region);
    bool removeTakeRegion (juce::Uuid regionId);
    [[nodiscard]] TakeRegion* getTakeRegion (juce::Uuid regionId) const;
    [[nodiscard]] TakeRegion* getTakeRegionAt (double beat) const;
    [[nodiscard]] const std::vector<std::unique_ptr<TakeRegion>>& getTakeRegions() const noexcept { return takeRegions; }
    [[nodiscard]] int getNumTakeRegions() const noexcept { return (int) takeRegions.size(); }

    /** The insert chain's rules over this list: every road that adds, finds or drops an insert uses them. */
    [[nodiscard]] InsertChain getInsertChain() noexcept { return InsertChain (plugins); }
    /** Adds by the chain's rules (its own slot when free, else a free one); null when the chain is full. */
    PluginState* addPlugin (std::unique_ptr<PluginState> state);
    bool removePlugin (int index);
    bool movePlugin (int from, int to);
    [[nodiscard]] PluginState* getPlugin (int index) const;
    [[nodiscard]] const std::vector<std::unique_ptr<PluginState>>& getPlugins() const noexcept { return plugins; }
    [[nodiscard]] int getNumPlugins() const noexcept { return (int) plugins.size(); }

    AutomationLane* getOrCreateLane (const AutomationTarget& target);
    [[nodiscard]] AutomationLane* getLane (const AutomationTarget& target) const;
    /** Removes the target's lane (a pointer to it is left dangling); false when there is none. */
    bool removeLane (const AutomationTarget& target);
    [[nodiscard]] std::vector<AutomationLane*> getAllLanes() const;
    [[nodiscard]] std::vector<AutomationLane*> getVisibleLanes() const;
    [[nodiscard]] std::vector<AutomationTarget> getAutomatableParameters() const;

    //==============================================================================
    /** The track's element; withClips false leaves out its clip list (a caller keeping the
        clips as data beside it). */
    [[nodiscard]] juce::ValueTree toValueTree (bool withClips = true) const;
    /** The track's own settings as an element: its properties, routing, drum map and child and
        group lists; neither its clips, take regions, lanes nor plug-ins (none of them is read). */
    [[nodiscard]] juce::ValueTree settingsToValueTree() const;

    /** Reads a "Track" element. Numbers are brought into their setters' ranges;
        the track's id and its clips' ids are made unique within the registry. */
    [[nodiscard]] static std::unique_ptr<Track> fromValueTree (const juce::ValueTree& tree, IdRegistry& ids);
    [[nodiscard]] static std::unique_ptr<Track> fromValueTree (const juce::ValueTree& tree);

private:
    void writeSettingProperties (juce::ValueTree& element) const;
    juce::Uuid id;
    int index = 0;
    juce::String name { "Untitled Track" };
    juce::Colour colour { 0xff6a5acd };
    std::atomic<TrackType> type { TrackType::audio };
    ChannelConfig channelConfig = 1;
    std::atomic<float> volumeDb { 0.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<bool> muted { false };
    std::atomic<bool> soloed { false };
    std::atomic<bool> armed { false };
    std::atomic<bool> auditioned { false };
    std::atomic<bool> phaseInverted { false };
    bool visible = true;
    int height = 64;
    TrackHeightPreset heightPreset = TrackHeightPreset::medium;
    std::atomic<float> filterHPCutoff { 20.0f };
    std::atomic<float> filterLPCutoff { 20000.0f };
    std::atomic<MonitorMode> monitorMode { MonitorMode::automatic };
    std::atomic<AudioInputMode> audioInputMode { AudioInputMode::stereo };
    std::atomic<int> audioInputChannelLeft { 0 };
    std::atomic<int> audioInputChannelRight { 1 };
    std::atomic<int> recordOffsetSamples { 0 };
    std::vector<std::unique_ptr<Clip>> clips;
    std::vector<std::unique_ptr<TakeRegion>> takeRegions;
    std::vector<std::unique_ptr<PluginState>> plugins;
    std::vector<std::unique_ptr<AutomationLane>> lanes;
    std::atomic<AutomationMode> automationMode { AutomationMode::read };
    RoutingConfig routing;
    std::unique_ptr<PluginState> instrumentPlugin;
    std::optional<DrumMap> drumMap;
    std::atomic<int> midiInputChannel { 1 };
    juce::String midiInputDevice;
    juce::Uuid midiOutputTarget = juce::Uuid::null();
    std::atomic<int> midiOutputChannel { 0 };
    juce::String midiOutputDevice;
    std::atomic<bool> externalInstrument { false };
    std::atomic<int> externalAudioReturnLeft { -1 };
    std::atomic<int> externalAudioReturnRight { -1 };
    std::atomic<float> externalLatencyMs { 0.0f };
    juce::Uuid parentTrackId = juce::Uuid::null();
    std::vector<juce::Uuid> childTrackIds;
    bool folderCollapsed = false;
    FolderSummingMode folderSummingMode = FolderSummingMode::none;
    std::vector<juce::Uuid> vcaGroupIds;

    // A MIDI buffer whose storage is reserved at construction, so the audio thread
    // can append to it without allocating.
    struct ReservedMidiBuffer : juce::MidiBuffer
    {
        ReservedMidiBuffer() { ensureSize ((size_t) instrumentMidiCapacityBytes); }
    };

    std::shared_ptr<plugins::PluginHost> instrumentHost;
    juce::CriticalSection instrumentLock;
    ReservedMidiBuffer pendingInstrumentMidi;
    ReservedMidiBuffer mergedInstrumentMidi;
    std::atomic<int> droppedInstrumentMidiEvents { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Track)
};
} // namespace kavrodaw::model
