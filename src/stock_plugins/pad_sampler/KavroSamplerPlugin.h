#pragma once

#include "app/EpochReclaimer.h"
#include "stock_plugins/StockSamples.h"
#include "stock_plugins/dsp/TailRest.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kavrodaw::stock
{
namespace detail
{
/** One round-robin variation of a layer. */
struct SamplerRRSample
{
    SharedSample sample;                    // null for a variation whose file could not be read
    juce::String unreadablePath;            // the path kept aside so that the next save writes it again

    int numFrames() const noexcept { return sample != nullptr ? sample->numFrames : 0; }
    juce::String path() const { return sample != nullptr ? sample->path : juce::String(); }
};

/** One velocity layer of a pad. */
struct SamplerPadLayer
{
    SharedSample sample;                    // null for an empty layer
    int velLo = 0, velHi = 127;
    std::vector<SamplerRRSample> roundRobins;
    juce::String unreadablePath;            // a file that failed to load from a saved state, written again on save

    int numFrames() const noexcept { return sample != nullptr ? sample->numFrames : 0; }
    juce::String path() const { return sample != nullptr ? sample->path : juce::String(); }
    double sampleRate() const noexcept { return sample != nullptr ? sample->sampleRate : 44100.0; }
};

struct SamplerPadSample
{
    std::vector<SamplerPadLayer> layers;
};

/** All 16 pads' sample data, published to the audio thread as one immutable object. */
struct SamplerPadsSnapshot
{
    std::array<SamplerPadSample, 16> pads;
};

struct SamplerVoice
{
    bool active = false;
    int note = -1;
    int pad = 0;
    double position = 0.0;
    double baseIncrement = 1.0;
    double increment = 1.0;
    float velocity = 0.0f;
    int envStage = 0;
    float envLevel = 0.0f;
    float releaseStart = 0.0f;
    double envSamples = 0.0;
    float svfStateL[2] {}, svfStateR[2] {};
    float svfA1 = 0.0f, svfA2 = 0.0f, svfA3 = 0.0f, svfK = 1.41421f;
    float svfCutoff = -1.0f, svfResonance = -1.0f;
    float lfoPhase = 0.0f;
    float lfoHeld = 0.0f;
    bool reverse = false;
    bool isPreview = false;
    int layerIndex = 0;
    int rrIndex = 0;
    bool choked = false;
    bool stealFade = false;
    bool pendingNoteOn = false;
    int pendingNote = 0;
    float pendingVelocity = 0.0f;
    int pendingOffset = 0;
    float driveDcState[2] {};
    float eqState[12] {};

    // What the voice reads during one block (the snapshot and the parameters hold still for a block).
    struct BlockCache
    {
        unsigned long long block = 0;
        int pad = -1, layer = -1, rr = -1;
        const float* left = nullptr;
        const float* right = nullptr;
        int frames = 0;
        int start = 0, end = 0, loopStart = 0, loopEnd = 0;
        bool loopOn = false;
    } cache;
};

struct SamplerVoiceRanges
{
    int start = 0, end = 0, loopStart = 0, loopEnd = 0;
    bool loopOn = false;
};

struct SamplerPadParamPtrs
{
    juce::AudioParameterInt* triggerNote = nullptr;
    juce::AudioParameterFloat* volumeDb = nullptr;
    juce::AudioParameterFloat* attackMs = nullptr;
    juce::AudioParameterFloat* decayMs = nullptr;
    juce::AudioParameterFloat* sustainPct = nullptr;
    juce::AudioParameterFloat* releaseMs = nullptr;
    juce::AudioParameterFloat* filterCutoffHz = nullptr;
    juce::AudioParameterFloat* filterResonance = nullptr;
    juce::AudioParameterFloat* fineTuneCents = nullptr;
    juce::AudioParameterFloat* sampleStartNorm = nullptr;
    juce::AudioParameterFloat* sampleEndNorm = nullptr;
    juce::AudioParameterFloat* loopStartNorm = nullptr;
    juce::AudioParameterFloat* loopEndNorm = nullptr;
    juce::AudioParameterBool* loopEnabled = nullptr;
    juce::AudioParameterFloat* pan = nullptr;
    juce::AudioParameterChoice* playbackMode = nullptr;
    juce::AudioParameterChoice* filterType = nullptr;
    juce::AudioParameterChoice* lfoShape = nullptr;
    juce::AudioParameterFloat* lfoRate = nullptr;
    juce::AudioParameterFloat* lfoAmount = nullptr;
    juce::AudioParameterChoice* lfoTarget = nullptr;
    juce::AudioParameterFloat* velToFilter = nullptr;
    juce::AudioParameterBool* reverse = nullptr;
    juce::AudioParameterInt* chokeGroup = nullptr;
    juce::AudioParameterChoice* rrMode = nullptr;
    juce::AudioParameterFloat* driveAmount = nullptr;
    juce::AudioParameterChoice* driveType = nullptr;
    juce::AudioParameterFloat* driveMix = nullptr;
    juce::AudioParameterFloat* eqLowDb = nullptr;
    juce::AudioParameterFloat* eqMidDb = nullptr;
    juce::AudioParameterFloat* eqHighDb = nullptr;
    juce::AudioParameterFloat* sendReverb = nullptr;
    juce::AudioParameterFloat* sendDelay = nullptr;
};

/** "p" + pad + "_" + name. */
juce::String padId (int pad, const juce::String& name);

} // namespace detail

/** The stock 16-pad drum sampler.

    Sample data lives in an immutable snapshot published through an epoch reclaimer of its own:
    the audio thread loads the pointer at block start and never frees anything; a replaced
    snapshot is freed on the message thread once the audio thread has moved past it. Sample
    buffers are shared between snapshots. Everything the audio thread and the editor both
    touch (activity, playheads, MIDI learn, voice counts, round-robin counters, selected layers)
    is a relaxed atomic.
*/
class KavroSamplerPlugin final : public juce::AudioPluginInstance,
                                 private juce::Timer
{
public:
    static constexpr int numPads = 16;
    static constexpr int numVoices = 32;
    static constexpr int numRRCounters = 32;
    /** One more than the longest delay line, in samples (the line is 375 ms at the prepared rate). */
    static constexpr int delayRingSize = 192001;

    KavroSamplerPlugin();
    ~KavroSamplerPlugin() override;

    //==============================================================================
    const juce::String getName() const override { return "Kavro Sampler"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 8; }
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    /** Why the last setStateInformation refused its data, or which files it could not read; empty after a clean restore. */
    juce::String getLastStateError() const { return lastStateError; }

    /** Every sample file a saved state names (pads, velocity layers, round robins), each once,
        without loading anything; empty for a state that does not read. */
    static juce::StringArray samplePathsInState (const void* data, int sizeInBytes);

    /** What samplePathsInState finds in these bytes, known without reading them again when they
        are the very state this sampler restored last (a song's open restores every sampler's
        saved state just before it asks which samples are missing); nothing otherwise. */
    std::optional<juce::StringArray> samplePathsOfRestoredState (const void* data, int sizeInBytes) const;

    //==============================================================================
    // Parameters
    int getTriggerNoteForPad (int pad) const;
    void setTriggerNoteForPad (int pad, int note);
    const detail::SamplerPadParamPtrs* getPadParams (int pad) const noexcept;
    juce::AudioParameterFloat* getMasterVolumeParam() const noexcept { return masterVolumeParam; }
    juce::AudioParameterInt* getSelectedPadParam() const noexcept { return selectedPadParam; }
    juce::AudioParameterBool* getMonoModeParam() const noexcept { return monoModeParam; }
    juce::AudioParameterBool* getBypassParam() const noexcept { return bypassParam; }

    //==============================================================================
    // Sample data (message thread; each edit publishes a new snapshot)
    void loadSampleForPad (int pad, const juce::File& file);
    void loadSampleForPadLayer (int pad, int layer, const juce::File& file);
    /** Puts a sample decoded beforehand (ui::detail::loadFileIntoBuffers, on any thread, no lock
        needed) into layer 0 of a pad, as loadSampleForPad does: a caller off the message thread,
        which holds the track's instrument lock to reach the sampler, holds it only for the
        hand-over, never for the decoding. */
    void installDecodedSampleForPad (int pad, const detail::DecodeResult& decoded);
    int addLayerToPad (int pad);
    void removeLayerFromPad (int pad, int layer);
    void setLayerVelocityRange (int pad, int layer, int lo, int hi);
    void importVelocityLayersFromFolder (int pad, const juce::Array<juce::File>& files);
    void addRoundRobinToLayer (int pad, int layer, const juce::File& file);
    void removeRoundRobinFromLayer (int pad, int layer, int index);
    void setSelectedLayerForPad (int pad, int layer);
    /** Empties a pad: one empty layer with layer 0's range, selection 0, round-robin counters reset. */
    void clearPad (int pad);
    /** Exchanges the whole sample data (every layer and variation) and selected layers of two pads. */
    void swapPadSamples (int a, int b);
    static void autoSplitVelocityRanges (detail::SamplerPadsSnapshot& snapshot, int pad);

    int getNumLayersForPad (int pad) const;
    void getLayerVelocityRange (int pad, int layer, int& lo, int& hi) const;
    int getSelectedLayerForPad (int pad) const;
    int getNumRoundRobinsForLayer (int pad, int layer) const;
    void peekSampleForPadForUi (int pad, juce::String& path, int& numFrames) const;
    void peekSampleForPadLayerForUi (int pad, int layer, juce::String& path, int& numFrames) const;
    bool peekSampleInfoForUi (int pad, double& sampleRate, int& numFrames, int& numChannels, long long& fileSizeBytes) const;
    void peekRoundRobinPathForUi (int pad, int layer, int index, juce::String& path) const;
    void peekWaveformPeaksForUi (int pad, juce::Array<float>& peaks, int numBuckets) const;
    void peekWaveformPeaksRangedForUi (int pad, juce::Array<float>& peaksLeft, juce::Array<float>& peaksRight,
                                       int numBuckets, float startNorm, float endNorm) const;

    /** The published snapshot, for the message thread. */
    std::shared_ptr<const detail::SamplerPadsSnapshot> getSnapshotForUi() const;

    //==============================================================================
    // Hand-offs to the editor
    float takePadActivity (int pad);
    int getActiveVoiceCountForPad (int pad) const;

    /** True while the reverb and delay sends rest: their input has been silent and their tails
        have died away below -120 dBFS, so they do no work until a send carries sound again. */
    bool areSendEffectsResting() const noexcept { return reverbRest.isResting() && delayRest.isResting(); }
    bool isAnySendEffectResting() const noexcept { return reverbRest.isResting() || delayRest.isResting(); }

    /** On by default. Off, the send effects keep running on silence (a reference for comparisons). */
    void setSendEffectsMayRest (bool mayRest) noexcept { sendEffectsMayRest.store (mayRest, std::memory_order_relaxed); }
    int getSelectedPadIndex() const;
    void requestPadPreview (int pad);
    void peekPreviewPlayheadForUi (int& pad, bool& active, float& position) const;
    void peekVoicePlayheadForUi (int& pad, bool& active, float& position) const;
    void startMidiLearnForPad (int pad);
    void stopMidiLearn();
    int getMidiLearnPadIndex() const;
    bool takeMidiLearnResult (int& pad, int& note);

    /** Reports an overrun line waiting to be logged (message thread); called by the timer and by tests. */
    void flushPendingLogLines();

    /** The random generator of "Random" round-robin and the "Rnd" LFO (audio thread only); tests seed it. */
    juce::Random& getAudioRandom() noexcept { return audioRandom; }

    //==============================================================================
    // Voice engine pieces (audio thread), public for tests of the exact laws.
    static detail::SamplerVoiceRanges computeVoiceRanges (const detail::SamplerPadParamPtrs&, int numFrames) noexcept;
    static void advanceVoiceEnvelope (detail::SamplerVoice&, double attackSamples, double decaySamples, float sustain,
                                      double releaseSamples) noexcept;

private:
    using Snapshot = detail::SamplerPadsSnapshot;

    void timerCallback() override;

    void buildParameterTree();
    void cacheParameterPointers();

    // Edit protocol: copy the records, change the copy, publish.
    template <typename Edit>
    void editSnapshot (Edit&& edit);
    std::shared_ptr<const Snapshot> currentSnapshot() const;
    void loadIntoLayer (int pad, int layer, const juce::File& file, bool keepPathWhenUnreadable);
    void installIntoLayer (int pad, int layer, const detail::DecodeResult& decoded, const juce::File& file, bool keepPathWhenUnreadable);
    void addRoundRobin (int pad, int layer, const juce::File& file, bool keepPathWhenUnreadable);
    void resetRoundRobinCounter (int pad, int layer);
    const detail::SamplerPadLayer* selectedLayerOf (const Snapshot&, int pad) const;

    // Voices
    void noteOn (const Snapshot&, int note, float velocity);
    void noteOff (int note);
    void armPreviewVoice (const Snapshot&, int pad);
    int findFreeVoice() const noexcept;
    int findVoiceForNote (int note) const noexcept;
    void stopAllVoicesOnPad (int pad) noexcept;
    void applyChokeGroup (int pad) noexcept;
    int findPadForTriggerNote (int note) const noexcept;
    int selectVelocityLayerAndAdvanceRR (const detail::SamplerPadSample&, int pad, int velocity127, int& rrIndexOut) noexcept;
    void resetVoiceForNoteOn (detail::SamplerVoice&, int note, int pad, float velocity) noexcept;
    void initVoicePosition (detail::SamplerVoice&, const detail::SamplerPadParamPtrs&, const detail::SamplerPadLayer&, int note) noexcept;
    void applyPendingNoteOnIfReady (const Snapshot&, detail::SamplerVoice&) noexcept;
    static bool resolveVoiceSampleBuffers (const detail::SamplerVoice&, const detail::SamplerPadLayer&, const float*& left,
                                           const float*& right, int& numFrames) noexcept;
    void advanceVoicePosition (detail::SamplerVoice&, const detail::SamplerPadParamPtrs&, const detail::SamplerVoiceRanges&) noexcept;
    float voicePosition01 (const Snapshot&, const detail::SamplerVoice&) const noexcept;

    // Voices render a run of samples at a time between note events; the six accumulators are
    // block-length buffers indexed by the run's sample positions.
    struct VoiceRunContext
    {
        float* outL;
        float* outR;
        float* reverbL;
        float* reverbR;
        float* delayL;
        float* delayR;
        float masterGain;
        int ccTargetPad;
        float modWheel, expression;
        bool haveModWheel, haveExpression;
    };
    void renderVoiceRun (const Snapshot&, detail::SamplerVoice&, int from, int to, const VoiceRunContext&) noexcept;
    int renderVoiceSegment (const Snapshot&, detail::SamplerVoice&, int from, int to, const VoiceRunContext&) noexcept;
    int runEndKeepingSharedStateInOrder (int from, int to) const noexcept;
    int runEndBeforeRandomDraws (int from, int to) const noexcept;

    // Voice effects
    float advanceVoiceLFO (detail::SamplerVoice&, const detail::SamplerPadParamPtrs&, float amount) noexcept;
    void updateVoiceSvfCoeffs (detail::SamplerVoice&, float cutoff, float resonance) const noexcept;
    static void applyVoiceSvf (detail::SamplerVoice&, int filterType, float& left, float& right) noexcept;
    static void applyVoiceDrive (detail::SamplerVoice&, const detail::SamplerPadParamPtrs&, float& left, float& right) noexcept;
    void computePadEQCoeffs (int pad) noexcept;
    void applyVoiceEQ (detail::SamplerVoice&, int pad, float& left, float& right) noexcept;
    void processFXBuses (float* outL, float* outR, int numSamples) noexcept;
    int delayLineLength() const noexcept;

    // State
    void migrateLegacySingleSampleState (const juce::XmlElement&);
    static juce::StringArray samplePathsOf (const juce::XmlElement& document);
    void applyFactoryPreset (int index);
    juce::RangedAudioParameter* findParameter (const juce::String& id) const;

    //==============================================================================
    std::atomic<int> currentProgram { 0 };
    std::atomic<double> sampleRate { 44100.0 };

    EpochReclaimer reclaimer;
    PublishedPointer<Snapshot> padsSnapshot { reclaimer };
    EpochReclaimer::Reader audioReader;
    mutable std::mutex editLock;           // serialises edits and writer-side reads of the shared owner

    std::array<std::atomic<int>, numPads> selectedLayers {};
    std::array<std::array<std::atomic<int>, numRRCounters>, numPads> roundRobinCounters {};

    std::array<detail::SamplerVoice, numVoices> voices {};
    std::array<int, numVoices> voiceStartOrder {};
    int voiceStartCounter = 0;
    detail::SamplerVoice previewVoice {};

    juce::AudioParameterFloat* masterVolumeParam = nullptr;
    juce::AudioParameterInt* selectedPadParam = nullptr;
    juce::AudioParameterBool* monoModeParam = nullptr;
    juce::AudioParameterBool* bypassParam = nullptr;
    std::array<detail::SamplerPadParamPtrs, numPads> padParams {};
    // The parameters by their index (null for one without a range): a state lists its values
    // in this order, and each is looked for first where the one before it was found. Found by
    // id through an index of the ids that every sampler shares (all have the same parameters),
    // at once, not in time that grows with the parameters.
    std::vector<juce::RangedAudioParameter*> parametersInOrder;

    // Controllers (audio thread only): a law applies only once its controller has arrived.
    float modWheel = 0.0f, expression = 0.0f;
    bool modWheelSeen = false, expressionSeen = false;
    juce::Random audioRandom;

    std::atomic<int> previewRequest { -1 };
    std::atomic<int> previewPlayheadPad { -1 };
    std::atomic<float> previewPlayheadPos { 0.0f };
    std::atomic<int> previewPlayheadActive { 0 };
    std::array<std::atomic<float>, numPads> voicePlayheadPos {};
    std::atomic<int> voicePlayheadPad { -1 };
    std::atomic<int> voicePlayheadActive { 0 };
    std::array<std::atomic<float>, numPads> padActivity {};
    std::array<std::atomic<int>, numPads> padVoiceCounts {};

    std::atomic<int> midiLearnPad { -1 };
    std::atomic<int> learnedResult { -1 };   // (pad << 8) | note, -1 for none

    // Overrun reporting: the audio thread only raises a flag, the timer logs.
    std::atomic<bool> overrunPending { false };
    std::atomic<juce::uint32> lastOverrunMs { 0 };
    std::atomic<bool> overrunEverReported { false };

    struct EqCoeffs
    {
        float c[3][5] {};
        float gains[3] { -1e9f, -1e9f, -1e9f };
    };
    std::array<EqCoeffs, numPads> padEqCoeffs {};

    // Gains derived from a pad's volume and pan, recomputed only when the parameter moves (audio thread only).
    struct PadGainCache
    {
        float volumeDb = std::numeric_limits<float>::quiet_NaN(), volumeGain = 1.0f;
        float pan = std::numeric_limits<float>::quiet_NaN(), panLeft = 0.70710678f, panRight = 0.70710678f;
    };
    std::array<PadGainCache, numPads> padGainCache {};
    unsigned long long blockSerial = 1; // audio thread only: numbers the blocks for the voices' block caches
    juce::Reverb reverb;
    std::vector<float> delayLineL, delayLineR;
    int delayWritePos = 0;
    dsp::TailRest reverbRest, delayRest;
    std::atomic<bool> sendEffectsMayRest { true };
    std::vector<float> reverbSendL, reverbSendR, delaySendL, delaySendR;
    // Per-run scratch of the voice renderer (audio thread only), sized by prepareToPlay: LFO values and
    // phases, filter coefficients (a1, a2, a3, k, cutoff, resonance per sample) and playback increments.
    std::vector<float> runLfo, runLfoPhase, runSvf;
    std::vector<double> runIncrement;
    std::atomic<int> preparedBlockSize { 0 };

    juce::String lastStateError;

    // The state as last written, with what it was made from: every parameter's value (its bits)
    // and the pads' records it named. A read of the same finds it here instead of writing it
    // again (a save reads every instrument of the song, most of them unchanged). The records
    // are watched, not kept: a replaced sample's audio is not held by the copy.
    struct WrittenState
    {
        std::vector<std::uint32_t> valueBits;
        std::weak_ptr<const Snapshot> pads;
        juce::MemoryBlock data;
    };
    std::mutex writtenStateLock;
    WrittenState writtenState;

    // The state last restored, with the sample files it named (empty bytes when it did not read).
    struct RestoredState
    {
        juce::MemoryBlock data;
        juce::StringArray paths;
    };
    mutable std::mutex restoredStateLock;
    RestoredState restoredState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroSamplerPlugin)
};
} // namespace kavrodaw::stock
