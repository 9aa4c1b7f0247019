#include <gtest/gtest.h>

#include "library/LibraryTestSupport.h"
#include "library/analysis/LoudnessAnalyser.h"
#include "library/analysis/SpectralEmbedder.h"

#include <cmath>
#include <limits>

using namespace kavrodaw;
using kavrodaw::library::LoudnessAnalyser;
using kavrodaw::library::SpectralEmbedder;

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> silence (int channels, int numSamples)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    return buffer;
}

bool allFinite (const LoudnessAnalyser::Result& r)
{
    return std::isfinite (r.integratedLufs) && std::isfinite (r.maxMomentaryLufs) && std::isfinite (r.samplePeakDb);
}

float maxAbs (const SpectralEmbedder::Embedding& e, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i)
        m = std::max (m, std::abs (e[i]));
    return m;
}
} // namespace

TEST (LoudnessAnalyser, FullScaleSineReadsMinusThreeAndChannelsAreAveraged)
{
    const auto mono = LoudnessAnalyser::measure (test::sineBuffer (1, 480000, rate, 1000.0, 1.0f), rate);
    const auto stereo = LoudnessAnalyser::measure (test::sineBuffer (2, 480000, rate, 1000.0, 1.0f), rate);
    EXPECT_NEAR (mono.integratedLufs, -3.0f, 0.1f);
    EXPECT_NEAR (mono.maxMomentaryLufs, mono.integratedLufs, 0.05f);
    EXPECT_NEAR (mono.samplePeakDb, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ (stereo.integratedLufs, mono.integratedLufs);

    // Half tone, half silence: the silent blocks fail the absolute gate.
    auto halfSilent = test::sineBuffer (1, 480000, rate, 1000.0, 1.0f);
    halfSilent.clear (240000, 240000);
    EXPECT_NEAR (LoudnessAnalyser::measure (halfSilent, rate).integratedLufs, mono.integratedLufs, 0.3f);

    EXPECT_NEAR (LoudnessAnalyser::measure (test::sineBuffer (1, 48000, rate, 1000.0, 0.5f), rate).samplePeakDb, -6.0206f, 0.001f);
}

TEST (LoudnessAnalyser, ShortBuffersTakeOneUngatedMeanAndOddInputStaysQuiet)
{
    // At 48 kHz a block is 19200 samples. A tone near -83 LUFS is reported by the whole-buffer
    // mean below that length, and gated away (-70) from one whole block on.
    const auto shortQuiet = LoudnessAnalyser::measure (test::sineBuffer (1, 19199, rate, 1000.0, 1.0e-4f), rate);
    const auto oneBlock = LoudnessAnalyser::measure (test::sineBuffer (1, 19200, rate, 1000.0, 1.0e-4f), rate);
    EXPECT_LT (shortQuiet.integratedLufs, -75.0f);
    EXPECT_FLOAT_EQ (oneBlock.integratedLufs, -70.0f);
    EXPECT_FLOAT_EQ (oneBlock.maxMomentaryLufs, -70.0f); // the loudest block never reads below -70

    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> buffer;
        double sampleRate;
    };
    auto withNaN = test::sineBuffer (2, 96000, rate, 440.0, 0.5f);
    withNaN.setSample (1, 500, std::numeric_limits<float>::quiet_NaN());
    withNaN.setSample (0, 900, std::numeric_limits<float>::infinity());
    const Case odd[] = {
        { "silence", silence (2, 96000), rate },
        { "no samples", juce::AudioBuffer<float> (2, 0), rate },
        { "no channels", juce::AudioBuffer<float> (0, 100), rate },
        { "rate 0", test::sineBuffer (1, 48000, rate, 1000.0, 1.0f), 0.0 },
        { "NaN rate", test::sineBuffer (1, 48000, rate, 1000.0, 1.0f), std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& c : odd)
    {
        SCOPED_TRACE (c.what);
        const auto r = LoudnessAnalyser::measure (c.buffer, c.sampleRate);
        EXPECT_FLOAT_EQ (r.integratedLufs, -70.0f);
        EXPECT_FLOAT_EQ (r.maxMomentaryLufs, -70.0f);
        EXPECT_TRUE (allFinite (r));
    }
    EXPECT_FLOAT_EQ (LoudnessAnalyser::measure (silence (1, 100), rate).samplePeakDb, -70.0f);
    EXPECT_TRUE (allFinite (LoudnessAnalyser::measure (withNaN, rate)));

    const auto eight = LoudnessAnalyser::measure (test::sineBuffer (8, 96000, rate, 1000.0, 1.0f), rate);
    EXPECT_NEAR (eight.integratedLufs, -3.0f, 0.1f);
}

TEST (SpectralEmbedder, FramesStartEvery512SamplesOnceAWholeFrameFits)
{
    EXPECT_EQ (maxAbs (SpectralEmbedder::compute (test::sineBuffer (1, 2047, rate, 1000.0, 1.0f), rate), 0, 128), 0.0f);

    juce::Random random (11);
    auto noise = [&random] (int n)
    {
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
        return b;
    };

    // One frame has no deviation; a second frame gives one.
    const auto one = SpectralEmbedder::compute (noise (2048), rate);
    EXPECT_EQ (maxAbs (one, 40, 80), 0.0f);
    EXPECT_EQ (one[81], 0.0f);
    EXPECT_EQ (one[83], 0.0f);
    EXPECT_EQ (maxAbs (SpectralEmbedder::compute (noise (2559), rate), 40, 80), 0.0f);
    EXPECT_GT (maxAbs (SpectralEmbedder::compute (noise (2560), rate), 40, 80), 0.0f);
}

TEST (SpectralEmbedder, KnownSignalsGiveTheirKnownValues)
{
    const auto quiet = SpectralEmbedder::compute (silence (1, 4096), rate);
    EXPECT_NEAR (quiet[0], -260.5f, 0.05f);
    EXPECT_LT (maxAbs (quiet, 1, 40), 1.0e-3f);
    EXPECT_LT (maxAbs (quiet, 40, 128), 1.0e-6f);

    // Equal and opposite channels mix down to silence.
    auto opposite = test::sineBuffer (2, 4096, rate, 440.0, 0.7f);
    opposite.applyGain (1, 0, 4096, -1.0f);
    EXPECT_EQ (SpectralEmbedder::compute (opposite, rate), quiet);

    juce::AudioBuffer<float> alternating (1, 8192);
    for (int i = 0; i < 8192; ++i)
        alternating.setSample (0, i, (i % 2) == 0 ? 1.0f : -1.0f);
    const auto zcr = SpectralEmbedder::compute (alternating, rate);
    EXPECT_FLOAT_EQ (zcr[82], 1.0f);
    EXPECT_FLOAT_EQ (zcr[83], 0.0f);

    const auto sine = SpectralEmbedder::compute (test::sineBuffer (1, 48000, rate, 1000.0, 0.8f), rate);
    EXPECT_NEAR (sine[80], 1000.0f, 25.0f);
    EXPECT_LT (sine[81], 10.0f);
    EXPECT_NEAR (sine[82], 2000.0f / 48000.0f, 0.002f);
    EXPECT_EQ (maxAbs (sine, 84, 128), 0.0f);
}

TEST (SpectralEmbedder, OddInputGivesFiniteValues)
{
    auto withNaN = test::sineBuffer (2, 8192, rate, 440.0, 0.5f);
    withNaN.setSample (0, 3000, std::numeric_limits<float>::quiet_NaN());
    const auto eightChannels = SpectralEmbedder::compute (test::sineBuffer (8, 8192, rate, 440.0, 0.5f), rate);
    const auto oneChannel = SpectralEmbedder::compute (test::sineBuffer (1, 8192, rate, 440.0, 0.5f), rate);
    for (size_t i = 0; i < 128; ++i)
        EXPECT_NEAR (eightChannels[i], oneChannel[i], 0.05f + 1.0e-3f * std::abs (oneChannel[i])); // mix-down rounding only

    for (const auto& e : { SpectralEmbedder::compute (withNaN, rate), SpectralEmbedder::compute (withNaN, 0.0),
                           SpectralEmbedder::compute (juce::AudioBuffer<float> (0, 4096), rate),
                           SpectralEmbedder::compute (juce::AudioBuffer<float> (2, 0), rate) })
        for (auto v : e)
            EXPECT_TRUE (std::isfinite (v));
    EXPECT_EQ (maxAbs (SpectralEmbedder::compute (test::sineBuffer (1, 8192, rate, 440.0, 0.5f), 0.0), 0, 128), 0.0f);
}
