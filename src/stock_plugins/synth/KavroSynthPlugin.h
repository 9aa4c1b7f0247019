#pragma once

#include "stock_plugins/dsp/TailRest.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <map>
#include <vector>

namespace kavrodaw::stock
{
/** The name of a factory program's reference sample folder ("hoovers", "basses", ...),
    or null when the program has none. Any thread.
*/
const char* kavroSynthPresetReferenceFolder (int programIndex) noexcept;

/** The stock wavetable synthesizer "ZOVad": 32 voices of a morphing wavetable or analog
    oscillator with unison, a second oscillator with FM, sub and noise, a resonant filter
    with its own envelope, two LFOs, eight macros, an arpeggiator and an effects chain
    (drive, three-band drive, EQ, stereo stage, delay, reverb), 18 factory programs.

    Threads: processBlock runs on the audio thread and never locks, allocates or waits.
    Everything the message thread changes while it plays reaches it without a lock: the
    parameters are the framework's atomic values, the wavetable is built aside and
    published, the LFO curves and every readout are relaxed atomics, and "Panic" is a
    request the next block carries out.
*/
class KavroSynthPlugin : public juce::AudioPluginInstance
{
public:
    static constexpr int kMaxUnison = 7;
    static constexpr int numVoices = 32;
    static constexpr int numParameters = 75;
    static constexpr int numPrograms = 18;
    static constexpr int frameSize = 2048;
    static constexpr int numFrames = 32;
    static constexpr int tableSize = frameSize * numFrames;
    static constexpr int curvePoints = 64;
    static constexpr int spectrumPoints = 256;
    static constexpr int fftSize = 2048;

    /** A second-order filter in transposed direct form II; coefficients b0, b1, b2, a1, a2
        normalised by a0 (the framework's arithmetic, inline and without a shared object).
    */
    struct VoiceFilter
    {
        std::array<float, 5> coefficients { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        float s1 = 0.0f, s2 = 0.0f;

        void reset() noexcept { s1 = s2 = 0.0f; }

        float processSample (float x) noexcept
        {
            const auto& c = coefficients;
            const auto y = (c[0] * x) + s1;
            s1 = (c[1] * x) - (c[3] * y) + s2;
            s2 = (c[2] * x) - (c[4] * y);
            return y;
        }
    };

    struct Voice
    {
        bool active = false;
        int note = 0;
        float velocity = 1.0f;
        std::array<double, 15> phases {};
        int ampStage = 0;
        float ampLevel = 0.0f, ampReleaseStart = 0.0f;
        double ampCounter = 0.0;
        int filterStage = 0;
        float filterLevel = 0.0f, filterReleaseStart = 0.0f;
        double filterCounter = 0.0;
        VoiceFilter filter;
        float pitchEnvLevel = 0.0f;
        double pitchEnvCounter = 0.0;
        int pitchEnvStage = 1;
    };

    KavroSynthPlugin();
    ~KavroSynthPlugin() override;

    //==============================================================================
    const juce::String getName() const override { return "ZOVad"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return numPrograms; }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void fillInPluginDescription (juce::PluginDescription&) const override;

    //==============================================================================
    // Voices and arpeggiator (audio thread, inside processBlock).
    int findFreeVoice() const noexcept;
    void noteOn (int note, float velocity) noexcept;
    void noteOff (int note) noexcept;
    /** Stops every voice, the arpeggiator and the effect tails. Audio thread, or any
        thread while the plug-in is not processing (reset, releaseResources).
    */
    void silenceAll() noexcept;
    void addArpHeldNote (int note, float velocity) noexcept;
    void removeArpHeldNote (int note) noexcept;
    void advanceArpeggiator (int numSamples) noexcept;

    /** "Panic" from the message thread: the next block starts with silenceAll. */
    void requestPanic() noexcept { panicRequested.store (true); }

    /** True while the delay and the reverb rest: their input has been silent and their tails have
        died away below -120 dBFS (the reverb's: or down to its residue), so they do no work until
        sound reaches them again. An effect switched off does not count. */
    bool isDelayResting() const noexcept { return delayRest.isResting(); }
    bool isReverbResting() const noexcept { return reverbRest.isResting(); }

    /** On by default. Off, the delay and the reverb keep running on silence (a reference for comparisons). */
    void setEffectsMayRest (bool mayRest) noexcept { effectsMayRest.store (mayRest, std::memory_order_relaxed); }

    //==============================================================================
    // Oscillators and the wavetable.
    float noteHz (int note) const noexcept;
    float oscSample (double phase, float position, float warpAmount, int warpMode) const noexcept;
    float wavetableSample (double phase, float position) const noexcept;
    float analogOscSample (double phase, int shape, float warpAmount, int warpMode, float dt) const noexcept;

    /** Message thread: the built-in morph, published; clears the custom mark and the file. */
    void rebuildWavetable();
    /** Message thread: a regular audio file of at most 2^24 samples stretched over the
        whole table; false (table unchanged) for anything else. Clears the file path.
    */
    bool importWavetableFromFile (const juce::File&);
    bool loadWavetableByName (const juce::String& category, const juce::String& name);
    static juce::File getWavetableLibraryRoot();
    static juce::StringArray getWavetableCategories();
    static juce::StringArray getWavetablesInCategory (const juce::String& category);
    float previewWavetable (double phase, float position) const noexcept;
    float getWavetablePositionForUi() const noexcept { return uiWavetablePosition.load (std::memory_order_relaxed); }

    /** Message thread: a copy of the current table. */
    std::vector<float> copyWavetable() const;
    bool isCustomWavetableLoaded() const noexcept { return customWavetableLoaded; }
    juce::String getWavetableFile() const { return wavetableFile; }

    //==============================================================================
    void setLfo1UserKnots (const std::array<float, 8>& knots) noexcept;
    std::array<float, 8> getLfo1BreakpointValues() const noexcept;
    float getLfoCurvePoint (int lfo, int index) const noexcept;

    void getOutputSpectrumDb (const float* frequencies, float* out, int count) const noexcept;

    /** The transform bin that spectrum point 0..255 (20 Hz to 20 kHz, log-spaced) reads:
        the bin nearest its frequency, at least 1 and at most 1023.
    */
    static int analyserBinForPoint (int point, double sampleRate) noexcept;

    /** Message thread: applies one factory program (the index clamped). */
    void applyFactoryPreset (int index);

    //==============================================================================
    /** The parameter with this identifier, or null. Message thread. */
    juce::RangedAudioParameter* findParameter (const juce::String& id) const;

    /** Why the last setStateInformation kept the current state; empty when it was applied. */
    juce::String getLastStateError() const { return lastStateError; }

    // Readouts for the editor, written at the end of each block.
    std::atomic<float> uiFilterModActivity { 0.0f }, uiWavetableModActivity { 0.0f }, uiWavetablePosition { 0.35f },
        uiOscLevel { 0.0f }, uiFilteredLevel { 0.0f }, uiOutputPeak { 0.0f };

    // For tests: the state of one voice and the number of sounding voices (not while rendering).
    const Voice& getVoice (int index) const noexcept { return voices[(size_t) index]; }
    int countActiveVoices() const noexcept;
    const std::vector<int>& getArpHeld() const noexcept { return arpHeld; }
    int getArpCurrentNote() const noexcept { return arpCurrentNote; }
    double getSampleRateUsed() const noexcept { return sampleRate; }

private:
    struct Snapshot;
    struct Frames;
    void cacheParameterPointers();
    void publishTable (const std::vector<float>& samples);
    const float* acquireTable() noexcept;
    void handleMidi (const juce::MidiMessage&, bool arpOn) noexcept;
    void releaseVoice (Voice&) noexcept;
    void releaseNote (int note) noexcept;
    void takeSnapshot (Snapshot&) const noexcept;
    void renderSegment (const Snapshot&, int start, int numSamples, float& filterModPeak, float& wtModPeak,
                        float& oscPeak, float& filteredPeak) noexcept;
    void runEffects (const Snapshot&, float* left, float* right, int numSamples, float& outputPeak) noexcept;
    static juce::Reverb::Parameters reverbParametersFor (const Snapshot&) noexcept;
    void wakeDelay() noexcept;
    float oscillatorSection (Voice&, float f, const Snapshot&, const Frames& a, const Frames& b, float warpAmount) noexcept;
    float lfoValue (int shape, double phase, float held, int lfo) const noexcept;
    void updateFxFilters() noexcept;
    void clearEffects() noexcept;
    void pushAnalyserSample (float) noexcept;
    void runAnalyserFftIfDue() noexcept;
    void forwardFft() noexcept;
    void setPlain (const juce::String& id, float plain);
    float wtLookup (const float* table, double p, float position) const noexcept;

    int currentProgram = 0;
    double sampleRate = 44100.0;
    int maxBlockSize = 512;

    // The wavetable: three buffers; one is published to the audio thread, which marks the
    // one it reads, and the message thread writes only into a buffer that is neither.
    std::array<std::vector<float>, 3> tables;
    std::atomic<const float*> publishedTable { nullptr };
    std::atomic<const float*> tableInUse { nullptr };
    const float* blockTable = nullptr;

    std::array<Voice, numVoices> voices;
    double lfo1Phase = 0.0, lfo2Phase = 0.0;
    float lfo1Held = 0.0f, lfo2Held = 0.0f;
    juce::Random random;

    std::vector<float> delayBuffer;
    int delayWritePos = 0, delaySize = 0;
    float delaySmoothedSamples = 0.0f;
    juce::Reverb reverb;
    dsp::TailRest delayRest, reverbRest;
    int delayCleared = 0; // how much of the delay line a rest has cleared so far
    std::atomic<bool> effectsMayRest { true };
    juce::dsp::LinkwitzRileyFilter<float> crossoverLow, crossoverHigh;
    juce::dsp::IIR::Filter<float> eqLow, eqMid, eqHigh;

    std::array<std::atomic<float>, curvePoints> lfo1Curve, lfo2Curve;
    bool customWavetableLoaded = false;
    juce::String wavetableFile;
    bool sustainDown = false;
    std::array<bool, 128> sustainedNotes {};
    std::vector<int> arpHeld;
    int arpCurrentNote = -1;
    juce::uint64 arpStep = 0;
    double arpPhase = 0.0;
    std::atomic<bool> panicRequested { false };
    juce::String lastStateError;

    // Every parameter by its id, filled with the pointers below: a state restore finds each of
    // its values in time that grows with the log of the parameters, not with them.
    std::map<juce::String, juce::RangedAudioParameter*> parametersById;

    // Cached parameter pointers, by identifier.
    juce::AudioParameterFloat *masterVolumeDb {}, *wavetablePosition {}, *filterCutoffHz {}, *filterResonance {},
        *filterInputDrive {}, *warpAmount {}, *ampAttackMs {}, *ampDecayMs {}, *ampSustainPct {}, *ampReleaseMs {},
        *lfoRateHz {}, *lfoDepthFilterSemis {}, *lfo2DepthFilterSemis {}, *subLevelDb {}, *noiseLevelDb {},
        *unisonDetuneCents {}, *unisonSpreadPct {}, *filtEnvAmountSemis {}, *filtEnvAttackMs {}, *filtEnvDecayMs {},
        *filtEnvSustainPct {}, *filtEnvReleaseMs {}, *lfo2RateHz {}, *lfo2DepthWt {}, *fxDriveAmount {}, *fxMbAmount {},
        *fxEqLowDb {}, *fxEqMidDb {}, *fxEqHighDb {}, *fxDelayTimeMs {}, *fxDelayFeedbackPct {}, *fxDelayMixPct {},
        *fxReverbRoom {}, *fxReverbMixPct {}, *arpRateHz {}, *osc2LevelDb {}, *osc2FineCents {}, *osc2WtPos {},
        *fmAmount {}, *filterKeytrackPct {}, *pitchEnvAmountSt {}, *pitchEnvAttackMs {}, *pitchEnvDecayMs {};
    std::array<juce::AudioParameterFloat*, 8> macros {};
    juce::AudioParameterChoice *oscEngine {}, *filterType {}, *warpMode {}, *lfo1Shape {}, *lfo2Shape {},
        *modLfo1Dest {}, *modLfo2Dest {}, *subOctave {}, *fxMbSolo {}, *fxOrder {}, *osc2Engine {}, *fmMode {},
        *driveShape {}, *oversampleMode {};
    juce::AudioParameterBool *lfo1Retrigger {}, *fxDriveBypass {}, *fxMbBypass {}, *fxEqBypass {}, *fxDelayBypass {},
        *fxReverbBypass {}, *arpEnabled {}, *bypassParam {};
    juce::AudioParameterInt *unisonVoices {}, *osc2CoarseSt {};

    juce::dsp::Oversampling<float> oversampler { 1, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false };
    std::vector<float> renderBuffer;

    // The coefficients each voice filter has: new ones are made only when these change.
    struct FilterSetting { float cutoff = -1.0f, q = -1.0f; int type = -1; };
    std::array<FilterSetting, numVoices> voiceFilterCache {};

    // Output analyser.
    std::vector<float> analyserFifo, analyserWindow, fftData, fftCos, fftSin;
    std::vector<int> fftBitReverse;
    std::array<float, spectrumPoints> smoothedSpectrumDb {};
    std::array<std::atomic<float>, spectrumPoints> publishedSpectrumDb;
    int analyserFifoIndex = 0, samplesSinceFft = 0;
    int silentAnalyserSamples = 0;         // zeros pushed since the last sound
    bool spectrumSettledOnSilence = false; // the last transform, of silence, moved no point

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroSynthPlugin)
};
} // namespace kavrodaw::stock
