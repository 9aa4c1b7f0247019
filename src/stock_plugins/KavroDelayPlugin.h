#pragma once

#include "stock_plugins/StockDsp.h"
#include "stock_plugins/StockEffectPlugin.h"

#include <vector>

namespace kavrodaw::stock
{
/** The stock delay: one line per channel with filtered feedback, a low-pass on the input
    and an output trim. With sync on, the time is the division's length at the tempo of the
    host's play head (120 bpm when it has none). The time glides to a new value; the
    filters are switched out at the ends of their ranges.
*/
class KavroDelayPlugin final : public StockEffectPlugin
{
public:
    KavroDelayPlugin();

    int getNumPrograms() override { return 9; }
    double getTailLengthSeconds() const override;
    juce::AudioProcessorEditor* createEditor() override;

    /** The longest delay the line holds. */
    static constexpr double maxDelaySeconds = 4.0;

    /** The delay time in samples for the current parameters at a tempo and rate. */
    double computeDelaySamples (double bpm, double sampleRate) const noexcept;

private:
    juce::StringArray getProgramNames() const override;
    void applyProgram (int index) override;
    void prepareEffect (double sampleRate) override;
    void resetEffect() noexcept override;
    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept override;
    double readTempo() const noexcept;
    void updateFilters() noexcept;

    juce::AudioParameterBool* syncEnabled = nullptr;
    juce::AudioParameterFloat* timeMs = nullptr;
    juce::AudioParameterChoice* division = nullptr;
    juce::AudioParameterFloat* feedback = nullptr;
    juce::AudioParameterFloat* mix = nullptr;
    juce::AudioParameterFloat* feedbackLowPassHz = nullptr;
    juce::AudioParameterFloat* feedbackHighPassHz = nullptr;
    juce::AudioParameterFloat* inputLowPassHz = nullptr;
    juce::AudioParameterFloat* trimDb = nullptr;

    double sampleRate = 44100.0;
    // The tempo the audio thread last read from the play head; a reset on the message thread starts from it.
    std::atomic<double> lastTempo { 120.0 };
    std::vector<float> lines[2];
    // Nothing was written to the lines since they were zeroed: a reset has nothing to clear.
    bool linesSilent = false;
    int lineMask = 0, writePosition = 0;
    juce::SmoothedValue<float> delaySamples, feedbackGain, wet, trimGain;
    dsp::Biquad inputLowPass, feedbackLowPass, feedbackHighPass;
    bool inputLowPassOn = false, feedbackLowPassOn = false, feedbackHighPassOn = false;
    float appliedInputLp = 0, appliedFeedbackLp = 0, appliedFeedbackHp = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroDelayPlugin)
};
} // namespace kavrodaw::stock
