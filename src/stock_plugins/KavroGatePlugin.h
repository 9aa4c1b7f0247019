#pragma once

#include "stock_plugins/StockDsp.h"
#include "stock_plugins/StockEffectPlugin.h"

namespace kavrodaw::stock
{
/** The stock gate: a downward expander that attenuates by (threshold - level) x
    (ratio - 1) dB below the threshold, at most by the range. The attack opens it, the
    hold keeps it open after the level falls, the release closes it.
*/
class KavroGatePlugin final : public StockEffectPlugin
{
public:
    KavroGatePlugin();

    int getNumPrograms() override { return 9; }
    double getTailLengthSeconds() const override { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The static curve: attenuation in dB for an input level in dB. */
    static float computeAttenuationDb (float levelDb, float thresholdDb, float ratio, float rangeDb) noexcept;

    /** The applied attenuation in dB, 0 to 100; 0 while bypassed. */
    std::atomic<float> attenuationDb { 0.0f };

private:
    juce::StringArray getProgramNames() const override;
    void applyProgram (int index) override;
    void prepareEffect (double sampleRate) override;
    void resetEffect() noexcept override;
    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept override;
    void processBypassed() noexcept override { attenuationDb.store (0.0f, std::memory_order_relaxed); }

    juce::AudioParameterFloat* threshold = nullptr;
    juce::AudioParameterFloat* attack = nullptr;
    juce::AudioParameterFloat* hold = nullptr;
    juce::AudioParameterFloat* release = nullptr;
    juce::AudioParameterFloat* range = nullptr;
    juce::AudioParameterFloat* ratio = nullptr;
    juce::AudioParameterChoice* detector = nullptr;
    juce::AudioParameterFloat* mix = nullptr;

    double sampleRate = 44100.0;
    dsp::LevelDetector levelDetector;
    float envelopeDb = 0.0f;
    int holdRemaining = 0;
    dsp::EnvelopeCoefficients coefficients;
    juce::SmoothedValue<float> wet;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroGatePlugin)
};
} // namespace kavrodaw::stock
