#pragma once

#include "stock_plugins/StockDsp.h"
#include "stock_plugins/StockEffectPlugin.h"

#include <array>
#include <vector>

namespace kavrodaw::stock
{
/** The stock parametric EQ: a high-pass and a low-pass of 12 or 24 dB per octave
    (Butterworth), five bands of peak, low shelf, high shelf or notch, and an output trim.
    The drawn response and the audio come from the same coefficient code.

    While at least one editor is open (setAnalyserActive), the audio thread also runs a
    Hann-windowed 2048-point FFT of the input every 1024 samples and publishes 384 smoothed
    levels, spaced logarithmically from 20 Hz to 20 kHz, as relaxed atomic floats.
*/
class KavroEQPlugin final : public StockEffectPlugin
{
public:
    KavroEQPlugin();
    ~KavroEQPlugin() override;

    static constexpr int numBands = 5;
    static constexpr int numAnalyserPoints = 384;

    int getNumPrograms() override { return 10; }
    double getTailLengthSeconds() const override { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The response in dB at each frequency for the current parameter values, plus the
        trim; computed on the calling thread. Nothing happens for null pointers or count < 1.
    */
    void getMagnitudeResponseDb (const float* frequencies, float* responseDb, int count) const;

    /** The analyser's smoothed input level in dB at each frequency, read without a lock. */
    void getInputSpectrumDb (const float* frequencies, float* spectrumDb, int count) const;

    /** Editors switch the analyser on while they are open (a count, so two editors work). */
    void setAnalyserActive (bool shouldRun) noexcept;

private:
    struct StageSettings
    {
        bool active = false;
        dsp::BiquadCoefficients::Shape shape = dsp::BiquadCoefficients::Shape::peak;
        double frequencyHz = 1000.0, q = 0.7071, gainDb = 0.0;
        bool operator== (const StageSettings&) const = default;
    };

    static constexpr int numStages = 4 + numBands;

    /** What each stage should be for the given parameter values (unsmoothed). */
    std::array<StageSettings, numStages> targetStages() const noexcept;

    juce::StringArray getProgramNames() const override;
    void applyProgram (int index) override;
    void prepareEffect (double sampleRate) override;
    void resetEffect() noexcept override;
    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept override;
    void beginBlock() noexcept override;
    int longestChunk() const noexcept override;
    void updateStages (int numSamples) noexcept;
    /** Runs the stages that change the sound, their outputs multiplied by outputGain; false when none does. */
    bool runStages (float* const* channels, int numChannels, int numSamples, float outputGain) noexcept;
    void pushToAnalyser (const float* left, const float* right, int numSamples) noexcept;
    void runAnalyser() noexcept;

    juce::AudioParameterFloat* hpfHz = nullptr;
    juce::AudioParameterChoice* hpfSlope = nullptr;
    juce::AudioParameterFloat* lpfHz = nullptr;
    juce::AudioParameterChoice* lpfSlope = nullptr;

    struct BandParameters
    {
        juce::AudioParameterBool* enabled = nullptr;
        juce::AudioParameterChoice* type = nullptr;
        juce::AudioParameterFloat* frequency = nullptr;
        juce::AudioParameterFloat* gain = nullptr;
        juce::AudioParameterFloat* q = nullptr;
    };

    std::array<BandParameters, numBands> bands;
    juce::AudioParameterFloat* trimDb = nullptr;

    double sampleRate = 44100.0;

    // Audio thread: the stages as they are now, gliding toward their targets.
    struct StageState
    {
        StageSettings applied;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> frequency, q;
        juce::SmoothedValue<float> gainDb;
        dsp::Biquad filter;
        bool running = false;
    };

    /** True when a running stage would pass its input through unchanged, so the cascade can leave it out. */
    static bool isTransparent (const StageState& stage) noexcept;

    std::array<StageState, numStages> stages;

    // The stage parameters as read at the start of the block, and the values the stages were
    // last brought up to date with; while they hold and no stage glides, a chunk has nothing
    // to update.
    static constexpr int numStageParameters = 4 + 5 * numBands;
    std::array<float, numStageParameters> blockParameters {}, stageParameters {};
    bool stagesSettled = false;
    bool parametersMoved = true;  // the block's parameters differ from those the stages follow
    bool cascadeIdle = false;     // the last chunk found no stage to run, and nothing moved since
    juce::SmoothedValue<float> trimGain;
    float trimGainForDb = 0.0f; // the trim the gain's target was worked out for

    // Analyser: buffers are sized at construction; the audio thread owns all but the points.
    static constexpr int fftOrder = 11, fftSize = 1 << fftOrder, analyserHop = fftSize / 2;
    std::atomic<int> analyserUsers { 0 };
    std::vector<float> ring, window, fftRe, fftIm, twiddleCos, twiddleSin;
    std::vector<int> bitReversed;
    std::array<int, numAnalyserPoints> pointLowBin {}, pointHighBin {};
    std::array<float, numAnalyserPoints> pointBin {};
    int ringPosition = 0, samplesUntilAnalysis = analyserHop;
    std::array<std::atomic<float>, numAnalyserPoints> spectrumPointsDb;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroEQPlugin)
};
} // namespace kavrodaw::stock
