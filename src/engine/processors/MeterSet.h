#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>

namespace kavrodaw
{
/** Peak, RMS, held maximum and clip flag of two channels, written by the audio
    thread once per block and read by the views. A channel argument of 0 means
    channel 0, any other value channel 1. No decay: views smooth what they show.
*/
class MeterSet final
{
public:
    float peak (int channel) const noexcept { return at (channel).peak.load (std::memory_order_relaxed); }
    float rms (int channel) const noexcept { return (float) std::sqrt (at (channel).meanSquare.load (std::memory_order_relaxed)); }
    float maxPeak (int channel) const noexcept { return at (channel).maxPeak.load (std::memory_order_relaxed); }
    bool clipped (int channel) const noexcept { return at (channel).clipped.load (std::memory_order_relaxed); }

    void resetMaxPeak() noexcept
    {
        for (auto& c : channels)
            c.maxPeak.store (0.0f);
    }

    void clearClip() noexcept
    {
        for (auto& c : channels)
            c.clipped.store (false);
    }

    /** While quiet, what is measured is not stored: a track silenced by another's solo still
        plays its instrument (so its notes go on), and what it plays raised no reading nor the
        held maximum or the clip flag it shows. Real-time safe. */
    void setQuiet (bool isQuiet) noexcept { quiet.store (isQuiet, std::memory_order_relaxed); }

    void resetLevels() noexcept
    {
        for (auto& c : channels)
        {
            c.peak.store (0.0f, std::memory_order_relaxed);
            c.meanSquare.store (0.0, std::memory_order_relaxed);
        }
    }

    /** Measures channel 0 (and 1 when present) over numSamples. Real-time safe. */
    void measure (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        if (numSamples <= 0 || buffer.getNumChannels() < 1)
            return;

        const int count = juce::jmin (2, buffer.getNumChannels());
        for (int c = 0; c < count; ++c)
            measureChannel (c, buffer.getReadPointer (c), juce::jmin (numSamples, buffer.getNumSamples()));
    }

    struct Reading
    {
        float peak = 0.0f;         // the largest magnitude
        double sumOfSquares = 0.0; // Σx²
    };

    void measureChannel (int channel, const float* data, int numSamples) noexcept
    {
        if (numSamples > 0)
            publish (channel, read (data, numSamples), numSamples);
    }

    /** Stores the reading of numSamples samples of a channel, taken elsewhere (by the pass that
        computed them), as measureChannel stores its own. Real-time safe.
    */
    void publish (int channel, const Reading& reading, int numSamples) noexcept
    {
        if (numSamples <= 0 || quiet.load (std::memory_order_relaxed))
            return;

        auto& m = at (channel);
        m.peak.store (reading.peak, std::memory_order_relaxed);
        m.meanSquare.store (reading.sumOfSquares / numSamples, std::memory_order_relaxed);

        float held = m.maxPeak.load (std::memory_order_relaxed);
        while (reading.peak > held && ! m.maxPeak.compare_exchange_weak (held, reading.peak))
        {
        }

        if (reading.peak >= 1.0f)
            m.clipped.store (true, std::memory_order_relaxed);
    }

    /** Peak and Σx² of the samples in one vectorised pass: squares are summed in
        float lanes over chunks of 256 samples and the chunks in double, so long
        blocks read the same as a sample-by-sample double sum (to float precision).
        Real-time safe.
    */
    static Reading read (const float* data, int numSamples) noexcept;

private:
    // The mean square is stored and its root taken by the reader: the audio thread stores the
    // levels of every track twice a block, the views read a few of them a frame.
    struct Channel
    {
        std::atomic<float> peak { 0.0f }, maxPeak { 0.0f };
        std::atomic<double> meanSquare { 0.0 };
        static_assert (std::atomic<double>::is_always_lock_free, "the audio thread stores it");
        std::atomic<bool> clipped { false };
    };

    Channel& at (int channel) noexcept { return channels[channel == 0 ? 0 : 1]; }
    const Channel& at (int channel) const noexcept { return channels[channel == 0 ? 0 : 1]; }

    std::array<Channel, 2> channels;
    std::atomic<bool> quiet { false };
};
} // namespace kavrodaw
