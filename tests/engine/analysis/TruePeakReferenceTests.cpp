#include "engine/analysis/MasterAnalyzer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#if KAVRO_HAVE_EBUR128
 #include <ebur128.h>
#endif

namespace kavrodaw::analysis
{
namespace true_peak_reference
{
    constexpr double sampleRate = 48000.0;
    constexpr double fullTurn = 6.283185307179586;

#if KAVRO_HAVE_EBUR128
    /** The true peak of the left channel after a settling stretch (the step in from silence
        rings in any interpolator), as the analyser reads it and as libebur128 reads it, in dB. */
    struct Readings
    {
        double analyser = 0.0, reference = 0.0;
    };

    Readings measure (const std::function<float (long long)>& signal)
    {
        constexpr int settle = 2400, length = 48000, block = 512;
        std::vector<float> left (length), right (length), interleaved (2 * length);
        for (int i = 0; i < length; ++i)
        {
            left[(size_t) i] = signal (i);
            right[(size_t) i] = 0.5f * left[(size_t) i];
            interleaved[2 * (size_t) i] = left[(size_t) i];
            interleaved[2 * (size_t) i + 1] = right[(size_t) i];
        }

        MasterAnalyzer analyzer;
        analyzer.prepare (sampleRate);
        for (int done = 0; done < length; done += block)
        {
            if (done == (settle / block) * block)
                analyzer.resetTruePeakMax();
            const int n = std::min (block, length - done);
            const float* channels[] = { left.data() + done, right.data() + done };
            analyzer.pushBlock (channels, 2, n);
        }

        auto* state = ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_TRUE_PEAK);
        const int settled = (settle / block) * block;
        ebur128_add_frames_float (state, interleaved.data(), (size_t) settled);
        ebur128_add_frames_float (state, interleaved.data() + 2 * settled, (size_t) (length - settled));
        double reference = 0.0;
        ebur128_prev_true_peak (state, 0, &reference);
        ebur128_destroy (&state);

        return { 20.0 * std::log10 (analyzer.getTruePeakMax (0)), 20.0 * std::log10 (reference) };
    }
#endif
} // namespace true_peak_reference

// The interpolator is a short polyphase FIR like the reference library's, so both read signals
// that peak between samples alike, including those whose energy lies near the Nyquist frequency
// (where every short interpolator reads low): within a tenth of a decibel.
TEST (MasterAnalyzerTruePeak, ReadsAsTheReferenceLibraryWithinATenthOfADecibel)
{
#if ! KAVRO_HAVE_EBUR128
    GTEST_SKIP() << "libebur128 is not installed (scripts/bootstrap.sh installs libebur128-dev)";
#else
    using namespace true_peak_reference;
    const auto sine = [] (double hz, double offset, float amplitude)
    {
        return [=] (long long n) { return amplitude * (float) std::cos (fullTurn * hz * ((double) n + offset) / sampleRate); };
    };
    const auto square = [] (double hz, float amplitude)
    {
        return [=] (long long n) { return std::sin (fullTurn * hz * ((double) n + 0.3) / sampleRate) >= 0.0 ? amplitude : -amplitude; };
    };
    const auto clippedNoise = [] (float gain)
    {
        auto random = std::make_shared<juce::Random> (5);
        return [=] (long long) { return juce::jlimit (-0.5f, 0.5f, gain * (random->nextFloat() * 2.0f - 1.0f)); };
    };

    struct Case
    {
        const char* name;
        std::function<float (long long)> signal;
    };
    const Case cases[] = {
        { "1 kHz sine, half a sample off its crest", sine (1000.0, 0.5, 0.5f) },
        { "10 kHz sine, a quarter off", sine (10000.0, 0.25, 0.9f) },
        { "15 kHz sine, half off", sine (15000.0, 0.5, 0.5f) },
        { "18 kHz sine, half off", sine (18000.0, 0.5, 0.5f) },
        { "20 kHz sine, half off", sine (20000.0, 0.5, 1.0f) },
        { "22 kHz sine, a quarter off", sine (22000.0, 0.25, 0.5f) },
        { "quarter-rate square (+ + - -)", [] (long long n) { return n % 4 < 2 ? 0.5f : -0.5f; } },
        { "1 kHz square", square (1000.0, 0.5f) },
        { "3 kHz square", square (3000.0, 0.25f) },
        { "noise clipped now and then", clippedNoise (0.6f) },
        { "noise clipped hard", clippedNoise (4.0f) },
    };

    for (const auto& c : cases)
    {
        const auto r = measure (c.signal);
        EXPECT_NEAR (r.analyser, r.reference, 0.1) << c.name;
    }
#endif
}
} // namespace kavrodaw::analysis
