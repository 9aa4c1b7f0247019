#pragma once

#include "stock_plugins/StockDsp.h"
#include "stock_plugins/StockEffectPlugin.h"

#include <array>
#include <vector>

namespace kavrodaw::stock
{
/** The stock reverb: a pre-delay, input diffusion, early reflections and an eight-line
    modulated feedback delay network, voiced per mode (plate, hall, room).
    `decay_time_s` is the broadband RT60: each line's loop gain is set so that its energy
    falls by 60 dB in that time; damping shortens only the high-frequency decay.
*/
class KavroReverbPlugin final : public StockEffectPlugin
{
public:
    KavroReverbPlugin();

    static constexpr int numLines = 8;

    int getNumPrograms() override { return 9; }
    double getTailLengthSeconds() const override;
    juce::AudioProcessorEditor* createEditor() override;

private:
    juce::StringArray getProgramNames() const override;
    void applyProgram (int index) override;
    void prepareEffect (double sampleRate) override;
    void resetEffect() noexcept override;
    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept override;

    juce::AudioParameterChoice* mode = nullptr;
    juce::AudioParameterFloat* mix = nullptr;
    juce::AudioParameterFloat* preDelayMs = nullptr;
    juce::AudioParameterFloat* decaySeconds = nullptr;
    juce::AudioParameterFloat* size = nullptr;
    juce::AudioParameterFloat* damping = nullptr;
    juce::AudioParameterFloat* diffusion = nullptr;
    juce::AudioParameterFloat* balance = nullptr;
    juce::AudioParameterFloat* width = nullptr;
    juce::AudioParameterFloat* trimDb = nullptr;

    /** A delay line with a power-of-two buffer. */
    struct Line
    {
        std::vector<float> buffer;
        int mask = 0, write = 0;

        /** Makes the line at least that long; true when it was made anew (all zeros). */
        bool allocate (int minimumLength);
        void clear() noexcept;
        void push (float x) noexcept { buffer[(size_t) write] = x; write = (write + 1) & mask; }
        float tap (int delay) const noexcept { return buffer[(size_t) ((write - delay) & mask)]; }

        float tapFractional (float delay) const noexcept
        {
            const auto whole = (int) delay;
            const auto frac = delay - (float) whole;
            const auto a = buffer[(size_t) ((write - whole) & mask)];
            const auto b = buffer[(size_t) ((write - whole - 1) & mask)];
            return a + frac * (b - a);
        }
    };

    /** A Schroeder allpass: the input diffusers. */
    struct Allpass
    {
        Line line;
        int delay = 1;

        float process (float x, float g) noexcept
        {
            const auto delayed = line.tap (delay);
            const auto v = x + g * delayed;
            line.push (v);
            return delayed - g * v;
        }
    };

    static constexpr int numDiffusers = 4, numEarlyTaps = 6;

    double sampleRate = 44100.0;
    Line preDelay[2];
    std::array<Allpass, numDiffusers> diffusers[2];
    std::array<Line, numLines> lines;
    std::array<float, numLines> lowPassState {}, lineLength {}, modulationPhase {}, modulationNow {};
    float lfoPhase = 0.0f;
    juce::SmoothedValue<float> sizeFactor, preDelaySamples, wet, trimGain, widthAmount, earlyGain, lateGain;
    int appliedMode = -1;
    // Nothing was written to the lines since they were zeroed: a reset has nothing to clear.
    bool linesSilent = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroReverbPlugin)
};
} // namespace kavrodaw::stock
