#pragma once

#include "stock_plugins/StockDsp.h"
#include "stock_plugins/StockEffectPlugin.h"

namespace kavrodaw::stock
{
/** The stock compressor: feed-forward, stereo-linked, with a soft knee in dB, one-pole
    attack and release on the gain reduction, makeup gain and a dry/wet mix.
*/
class KavroCompressorPlugin final : public StockEffectPlugin
{
public:
    KavroCompressorPlugin();

    int getNumPrograms() override { return 10; }
    double getTailLengthSeconds() const override { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The static curve: gain reduction in dB (0 or more) for an input level in dB. */
    static float computeGainReductionDb (float levelDb, float thresholdDb, float ratio, float kneeDb) noexcept;

    /** The smoothed gain reduction in dB, stored at the end of every block; 0 while bypassed. */
    std::atomic<float> gainReductionDb { 0.0f };

private:
    juce::StringArray getProgramNames() const override;
    void applyProgram (int index) override;
    void prepareEffect (double sampleRate) override;
    void resetEffect() noexcept override;
    void beginBlock() noexcept override;
    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept override;
    int longestChunk() const noexcept override;

    /** True while the peak detector's path may take the rest of the block in one stretch. */
    bool takesLongStretches() const noexcept;

    /** Makeup, gains and mix for a chunk whose envelope is in gainDb (replaced by the gains in dB). */
    void finishChunk (float* gainDb, float* left, float* right, int numChannels, int numSamples) noexcept;

    /** True when every power is so far under the knee that the curve gives no reduction. */
    bool isQuiet (const float* power, int numSamples) const noexcept;

    /** A chunk below the knee with the envelope at rest: only makeup and mix apply. */
    void finishQuietChunk (float* gainDb, float* left, float* right, int numChannels, int numSamples) noexcept;
    void processBypassed() noexcept override { gainReductionDb.store (0.0f, std::memory_order_relaxed); }
    void endOfBlock() noexcept override { gainReductionDb.store (envelopeDb, std::memory_order_relaxed); }

    juce::AudioParameterFloat* threshold = nullptr;
    juce::AudioParameterFloat* ratio = nullptr;
    juce::AudioParameterFloat* attack = nullptr;
    juce::AudioParameterFloat* release = nullptr;
    juce::AudioParameterFloat* knee = nullptr;
    juce::AudioParameterFloat* makeup = nullptr;
    juce::AudioParameterChoice* detector = nullptr;
    juce::AudioParameterFloat* mix = nullptr;

    double sampleRate = 44100.0;
    float curveThresholdDb = -18.0f, curveRatio = 4.0f, curveKneeDb = 6.0f; // as read at the block's start
    bool rmsDetector = false;
    float quietPower = 0.0f; // detected powers below this give no reduction
    float quietForThresholdDb = std::numeric_limits<float>::quiet_NaN(), quietForKneeDb = 0.0f, quietForRatio = 0.0f;
    dsp::LevelDetector levelDetector;
    float envelopeDb = 0.0f;
    dsp::EnvelopeCoefficients coefficients;
    juce::SmoothedValue<float> makeupDb, wet;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroCompressorPlugin)
};
} // namespace kavrodaw::stock
