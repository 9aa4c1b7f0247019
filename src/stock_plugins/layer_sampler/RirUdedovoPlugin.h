#pragma once

#include "app/EpochReclaimer.h"
#include "stock_plugins/StockSamples.h"
#include "stock_plugins/dsp/TailRest.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace kavrodaw::stock
{
/** The stock eight-layer chromatic sampler ("RIR Udedovo").

    Each layer's decoded sample is an immutable object, decoded on the caller's thread outside
    any lock and published through an epoch reclaimer of its own: the audio thread takes the eight
    pointers once per block and never waits or frees. `sampleLock` only orders the writers and
    the editor's peeks. Everything the editor reads while audio runs (meters, play positions,
    held notes) is a relaxed atomic. The on-screen keyboard reaches the audio thread through a
    fixed lock-free queue fed by this processor's keyboard-state listener.
*/
class RirUdedovoPlugin final : public juce::AudioPluginInstance,
                               private juce::MidiKeyboardState::Listener,
                               private juce::Timer
{
public:
    static constexpr int kMaxVoices = 64;
    static constexpr int numLayers = 8;
    static constexpr int numGlobalParams = 39;
    static constexpr int numLayerParams = 30;

    /** One decoded layer file: left, right, numFrames, path and file rate. */
    using LayerSample = detail::SamplerSampleData;

    struct FactoryPresetEntry
    {
        juce::String name, category, relativePath;
    };

    struct LayerParamPtrs
    {
        juce::AudioParameterFloat* volume_db = nullptr;
        juce::AudioParameterFloat* pan = nullptr;
        juce::AudioParameterInt* coarse_semis = nullptr;
        juce::AudioParameterFloat* fine_cents = nullptr;
        juce::AudioParameterInt* root_note = nullptr;
        juce::AudioParameterBool* reverse = nullptr;
        juce::AudioParameterChoice* loop_mode = nullptr;
        juce::AudioParameterFloat* sample_start = nullptr;
        juce::AudioParameterFloat* sample_end = nullptr;
        juce::AudioParameterFloat* amp_attack_ms = nullptr;
        juce::AudioParameterFloat* amp_decay_ms = nullptr;
        juce::AudioParameterFloat* amp_sustain_pct = nullptr;
        juce::AudioParameterFloat* amp_release_ms = nullptr;
        juce::AudioParameterFloat* pitch_env_amount = nullptr;
        juce::AudioParameterFloat* pitch_env_attack = nullptr;
        juce::AudioParameterFloat* pitch_env_decay = nullptr;
        juce::AudioParameterFloat* pitch_env_release = nullptr;
        juce::AudioParameterChoice* lfo_shape = nullptr;
        juce::AudioParameterFloat* lfo_rate_hz = nullptr;
        juce::AudioParameterFloat* lfo_amount = nullptr;
        juce::AudioParameterChoice* lfo_target = nullptr;
        juce::AudioParameterChoice* filt_type = nullptr;
        juce::AudioParameterFloat* filt_cutoff_hz = nullptr;
        juce::AudioParameterFloat* filt_resonance = nullptr;
        juce::AudioParameterFloat* filt_key_track = nullptr;
        juce::AudioParameterBool* enabled = nullptr;
        juce::AudioParameterBool* mute = nullptr;
        juce::AudioParameterBool* solo = nullptr;
        juce::AudioParameterInt* midi_channel = nullptr;
        juce::AudioParameterBool* send_to_bus = nullptr;
    };

    struct GlobalParamPtrs
    {
        juce::AudioParameterFloat* master_volume_db = nullptr;
        juce::AudioParameterInt* zod_polyphony = nullptr;
        juce::AudioParameterBool* zod_bypass = nullptr;
        juce::AudioParameterInt* zod_selected_layer = nullptr;
        juce::AudioParameterBool* zod_arp_enabled = nullptr;
        juce::AudioParameterFloat* zod_arp_rate_hz = nullptr;
        juce::AudioParameterBool* zod_arp_sync = nullptr;
        juce::AudioParameterChoice* zod_arp_sync_div = nullptr;
        juce::AudioParameterChoice* zod_arp_pattern = nullptr;
        juce::AudioParameterInt* zod_arp_octaves = nullptr;
        juce::AudioParameterFloat* zod_arp_gate_pct = nullptr;
        juce::AudioParameterFloat* zod_arp_swing_pct = nullptr;
        juce::AudioParameterFloat* zod_gfx_eq_low_db = nullptr;
        juce::AudioParameterFloat* zod_gfx_eq_mid_db = nullptr;
        juce::AudioParameterFloat* zod_gfx_eq_high_db = nullptr;
        juce::AudioParameterBool* zod_gfx_eq_bypass = nullptr;
        juce::AudioParameterFloat* zod_gfx_comp_thresh_db = nullptr;
        juce::AudioParameterFloat* zod_gfx_comp_ratio = nullptr;
        juce::AudioParameterFloat* zod_gfx_comp_attack_ms = nullptr;
        juce::AudioParameterFloat* zod_gfx_comp_release_ms = nullptr;
        juce::AudioParameterFloat* zod_gfx_comp_makeup_db = nullptr;
        juce::AudioParameterBool* zod_gfx_comp_bypass = nullptr;
        juce::AudioParameterFloat* zod_gfx_chorus_rate = nullptr;
        juce::AudioParameterFloat* zod_gfx_chorus_depth = nullptr;
        juce::AudioParameterFloat* zod_gfx_chorus_mix = nullptr;
        juce::AudioParameterBool* zod_gfx_chorus_bypass = nullptr;
        juce::AudioParameterFloat* zod_gfx_reverb_room = nullptr;
        juce::AudioParameterFloat* zod_gfx_reverb_damping = nullptr;
        juce::AudioParameterFloat* zod_gfx_reverb_mix = nullptr;
        juce::AudioParameterBool* zod_gfx_reverb_bypass = nullptr;
        juce::AudioParameterFloat* zod_gfx_delay_time_ms = nullptr;
        juce::AudioParameterFloat* zod_gfx_delay_feedback = nullptr;
        juce::AudioParameterFloat* zod_gfx_delay_mix = nullptr;
        juce::AudioParameterBool* zod_gfx_delay_bypass = nullptr;
        juce::AudioParameterFloat* zod_gfx_phaser_rate = nullptr;
        juce::AudioParameterFloat* zod_gfx_phaser_depth = nullptr;
        juce::AudioParameterFloat* zod_gfx_phaser_mix = nullptr;
        juce::AudioParameterBool* zod_gfx_phaser_bypass = nullptr;
        juce::AudioParameterFloat* zod_gfx_stereo_width = nullptr;
    };

    struct Voice
    {
        bool active = false;
        int note = 0;
        int layer = 0;
        double position = 0.0;
        double increment = 1.0;
        float velocity = 0.0f;
        bool backwards = false;
        int ampStage = 0;
        float ampLevel = 0.0f;
        float releaseLevel = 0.0f;
        double ampSamples = 0.0;
        int pitchStage = 0;
        float pitchLevel = 0.0f;
        double pitchSamples = 0.0;
        double lfoPhase = 0.0;
        float lfoHeld = 0.0f;
        float filterStateL[2] {};
        float filterStateR[2] {};
        bool stealFade = false;
        bool pendingNoteOn = false;
        int pendingNote = 0;
        float pendingVelocity = 0.0f;
        int pendingChannel = 0;
        int pendingLayer = 0;

        // Filter coefficients for the cutoff and resonance they were made for (-1: none yet).
        float coefCutoff = -1.0f, coefResonance = -1.0f;
        float coefA1 = 0.0f, coefA2 = 0.0f, coefA3 = 0.0f, coefK = 2.0f;
    };

    RirUdedovoPlugin();
    ~RirUdedovoPlugin() override;

    //==============================================================================
    const juce::String getName() const override { return "RIR Udedovo"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 2.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Why the last setStateInformation kept the current state; empty when it was applied. */
    juce::String getLastStateError() const { return lastStateError; }

    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void fillInPluginDescription (juce::PluginDescription&) const override;

    //==============================================================================
    /** "zod_l" + layer + "_" + name. */
    static juce::String lid (int layer, const juce::String& name);

    /** Decodes a file on the calling thread and publishes it as the layer's sample; a failed
        decode empties the layer. Logs the outcome. Message thread. */
    void loadSampleForLayer (int layer, const juce::File& file);

    /** numPeaks (min, max) pairs of the layer's left channel; empty for no sample or numPeaks < 4. */
    void peekWaveformPeaksForUi (int layer, juce::Array<float>& out, int numPeaks) const;

    /** The layer's file path and frame count (empty and 0 without a sample). */
    void peekSampleInfoForUi (int layer, juce::String& path, int& numFrames) const;

    /** The factory folder "samples/rave": under KAVRO_RESOURCES_DIR when that is set, otherwise
        "resources/samples/rave" beside the executable or one of its seven nearest ancestors.
        A non-existent file when none is found. */
    juce::File resolveSampleLibraryRoot() const;

    /** The factory folder as resolveSampleLibraryRoot finds it, without an instance. */
    static juce::File findFactorySampleFolder();

    const std::vector<FactoryPresetEntry>& getFactoryPresets() const noexcept { return factoryPresets; }
    const LayerParamPtrs& getLayerParams (int layer) const noexcept { return layerParams[(size_t) juce::jlimit (0, numLayers - 1, layer)]; }
    const GlobalParamPtrs& getGlobalParams() const noexcept { return globalParams; }

    //==============================================================================
    // Published for the editor (relaxed atomics, may lag one block).
    float getLayerPlayPos (int layer) const noexcept;
    float getLayerMeter (int layer) const noexcept;
    float getMasterLevelL() const noexcept { return masterLevelL.load (std::memory_order_relaxed); }
    float getMasterLevelR() const noexcept { return masterLevelR.load (std::memory_order_relaxed); }
    bool isNoteHeld (int note) const noexcept;

    /** The on-screen keyboard's state; its notes play on MIDI channel 1 in the next block. */
    juce::MidiKeyboardState keyboardState;

    //==============================================================================
    // Audio-thread state for tests and benchmarks; read only while no block runs.
    const Voice& getVoiceForTesting (int index) const noexcept { return voices[(size_t) juce::jlimit (0, kMaxVoices - 1, index)]; }
    double getArpSampleCounterForTesting() const noexcept { return arpSampleCounter; }
    int getArpCurrentNoteForTesting() const noexcept { return arpCurrentNote; }
    int getNumHeldNotesForTesting() const noexcept { return numHeldNotes; }
    int getDelayLineLengthForTesting() const noexcept { return (int) delayBufferL.size(); }
    int getScratchLengthForTesting() const noexcept { return (int) layerMixL[0].size(); }
    float getDelaySmoothedSamplesForTesting() const noexcept { return delaySmoothedSamples; }
    float getCompEnvelopeDbForTesting() const noexcept { return compEnvelopeDb; }
    int getEqCoefficientUpdatesForTesting() const noexcept { return eqCoefficientUpdates; }

    /** True while the reverb or the delay rests: its input has been silent and its tail has died
        away below -120 dBFS (the reverb's: or down to its residue), so it does no work until sound
        reaches it again. Any thread. */
    bool isReverbResting() const noexcept { return reverbRest.isResting(); }
    bool isDelayResting() const noexcept { return delayRest.isResting(); }

    /** On by default. Off, the reverb and the delay keep running on silence (a reference for comparisons). */
    void setEffectsMayRest (bool mayRest) noexcept { effectsMayRest.store (mayRest, std::memory_order_relaxed); }
    double getCurrentSampleRate() const noexcept { return currentSampleRate.load (std::memory_order_relaxed); }

private:
    friend class RirUdedovoTestAccess;

    static BusesProperties makeBuses();

    //==============================================================================
    void buildParameterTree();
    void cacheParameterPointers();

    // Voices (audio thread).
    void noteOn (int note, float velocity, int channel);
    void noteOff (int note);
    void releaseAllVoices (bool cancelWaitingStarts);
    int findFreeVoice() const noexcept;
    bool anySoloActive() const noexcept;
    void startVoice (Voice& v, int voiceIndex, int layer, int note, float velocity);
    void applyPendingNoteOnIfReady (Voice& v, int voiceIndex);
    void mixOneVoice (Voice& v, float& left, float& right);
    bool layerAnswers (int layer, bool soloing, int channel) const noexcept;

    // Block and arpeggiator (audio thread).
    struct MidiEvent
    {
        juce::uint8 status = 0, data1 = 0, data2 = 0;
    };

    void handleDirectEvent (const MidiEvent&);
    void handleArpInput (const MidiEvent&);
    void handleBypassedEvent (const MidiEvent&);
    void restartArp();
    /** Lets go of the note the arpeggiator is sounding, if any. */
    void releaseArpNote();
    void resetArpAndVoices();
    void runArpSteps (int numSamples);
    int drainKeyboardQueue() noexcept;
    void flushPendingLog();

    // Effects (audio thread).
    void applyEq (juce::AudioBuffer<float>&, int numSamples);
    void applyCompressor (juce::AudioBuffer<float>&, int numSamples);
    void applyChorus (juce::AudioBuffer<float>&, int numSamples);
    void applyReverb (juce::AudioBuffer<float>&, int numSamples);
    juce::Reverb::Parameters reverbParameters() const noexcept;
    void applyDelay (juce::AudioBuffer<float>&, int numSamples);
    void applyPhaser (juce::AudioBuffer<float>&, int numSamples);
    void applyStereoWidth (juce::AudioBuffer<float>&, int numSamples);

    // Samples and presets (message thread).
    void buildFactoryPresetList();
    void applyFactoryPreset (int index);
    void publishLayerSample (int layer, std::shared_ptr<const LayerSample> sample, const juce::String& unreadablePath);
    std::shared_ptr<const LayerSample> layerSampleForUi (int layer) const;

    // Keyboard listener (any thread that plays the on-screen keyboard, normally the message thread).
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void timerCallback() override;

    //==============================================================================
    std::atomic<int> currentProgram { 0 };
    std::atomic<double> currentSampleRate { 44100.0 };

    /** Orders the writers of the layer samples and the editor's peeks; never taken by the audio thread. */
    juce::CriticalSection sampleLock;
    EpochReclaimer reclaimer;                                   // this instance's own: one reader, never out of slots
    EpochReclaimer::Reader audioReader;
    std::array<PublishedPointer<LayerSample>, numLayers> layerSamples {
        PublishedPointer<LayerSample> (reclaimer), PublishedPointer<LayerSample> (reclaimer),
        PublishedPointer<LayerSample> (reclaimer), PublishedPointer<LayerSample> (reclaimer),
        PublishedPointer<LayerSample> (reclaimer), PublishedPointer<LayerSample> (reclaimer),
        PublishedPointer<LayerSample> (reclaimer), PublishedPointer<LayerSample> (reclaimer),
    };
    std::array<juce::String, numLayers> unreadablePaths;        // guarded by sampleLock
    std::array<const LayerSample*, numLayers> blockSamples {};  // audio thread: this block's samples
    juce::String lastStateError;

    std::array<LayerParamPtrs, numLayers> layerParams;
    std::array<std::vector<float>, numLayers> layerMixL, layerMixR;
    std::array<Voice, kMaxVoices> voices;
    std::array<std::atomic<float>, numLayers> layerPlayPos;
    std::array<int, kMaxVoices> voiceAge {};
    std::array<float, numLayers> gainCacheDb {}, gainCacheValue {};   // audio thread: volume law per layer
    int voiceAgeCounter = 0;
    juce::Random random;

    // Effects.
    juce::dsp::IIR::Filter<float> eqLowL, eqLowR, eqMidL, eqMidR, eqHighL, eqHighR;
    float eqLastLow = 0.0f, eqLastMid = 0.0f, eqLastHigh = 0.0f;
    bool eqCoefficientsFlat = true;
    int eqCoefficientUpdates = 0;
    juce::Reverb reverb;
    std::vector<float> delayBufferL, delayBufferR;
    int delayWritePos = 0;
    dsp::TailRest reverbRest, delayRest;
    int delayCleared = 0; // how much of the delay line a rest has cleared so far
    std::atomic<bool> effectsMayRest { true };
    float delaySmoothedSamples = 0.0f;
    bool delayNeedsTarget = true;
    float phaserStages[4][2] {};
    double phaserPhase = 0.0;
    std::array<float, 4096> chorusBufferL {}, chorusBufferR {};
    int chorusWritePos = 0;
    double chorusPhase = 0.0;
    float compEnvelopeDb = 0.0f;

    // Arpeggiator.
    std::array<int, 32> heldNotes {};
    int numHeldNotes = 0;
    std::array<int, 256> arpSequence {};
    int arpSequenceLength = 0;
    std::array<int, 32> arpSorted {};
    std::array<int, 256> arpExpanded {};
    size_t arpStepIndex = 0;
    double arpSampleCounter = 0.0;
    int arpCurrentNote = -1;
    bool arpGateOpen = false;
    int arpGateSamplesLeft = 0;
    int arpStepCount = 0;
    bool arpWasEnabled = false;

    // Published values.
    std::atomic<float> masterLevelL { 0.0f }, masterLevelR { 0.0f };
    std::array<std::atomic<float>, numLayers> layerMeters;
    std::array<std::atomic<int>, 128> noteHeld;

    // The on-screen keyboard's events on their way to the audio thread.
    static constexpr int keyboardQueueSize = 256;
    juce::AbstractFifo keyboardFifo { keyboardQueueSize };
    std::array<MidiEvent, keyboardQueueSize> keyboardQueue {};
    juce::SpinLock keyboardWriteLock;                           // orders writers only
    std::array<MidiEvent, keyboardQueueSize> keyboardScratch {};

    // The block-overrun line, logged from the message thread.
    std::atomic<bool> overrunPending { false };

    std::vector<FactoryPresetEntry> factoryPresets;
    GlobalParamPtrs globalParams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RirUdedovoPlugin)
};
} // namespace kavrodaw::stock
