#include "stock_plugins/StockDsp.h"
#include "stock_plugins/dsp/BiquadCascade.h"
#include "stock_plugins/dsp/TailRest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace kavrodaw::test
{
TEST (StockDsp, ChunkDecibelConversionsMatchTheLibraryWithinAThousandthOfADecibel)
{
    float power[stock::dsp::chunkSize], db[stock::dsp::chunkSize], gains[stock::dsp::chunkSize];

    for (int start = -300; start < 60; start += stock::dsp::chunkSize)
    {
        for (int i = 0; i < stock::dsp::chunkSize; ++i)
            power[i] = std::pow (10.0f, (float) (start + i) * 0.05f); // -150 dB to +30 dB in 0.5 dB steps

        stock::dsp::powersToDecibels (power, db);
        stock::dsp::decibelsToGains (db, gains);

        for (int i = 0; i < stock::dsp::chunkSize; ++i)
        {
            const auto expectedDb = 10.0 * std::log10 ((double) power[i]);
            EXPECT_NEAR (db[i], expectedDb, 1.0e-3) << power[i];
            EXPECT_NEAR (gains[i] / std::pow (10.0, expectedDb / 20.0), 1.0, 2.0e-4) << expectedDb;
        }
    }

    // Silence and non-positive powers stay at the floor instead of running off.
    power[0] = 0.0f;
    power[1] = -1.0f;
    stock::dsp::powersToDecibels (power, db);
    EXPECT_NEAR (db[0], -160.0f, 0.01f);
    EXPECT_NEAR (db[1], -160.0f, 0.01f);
}

TEST (StockDsp, TheWideKernelsGiveTheNarrowResultsBitForBit)
{
    if (! stock::dsp::wide::available())
        GTEST_SKIP() << "this processor has no AVX2";

    juce::Random random (5);
    float in[stock::dsp::chunkSize], wideOut[stock::dsp::chunkSize], narrowOut[stock::dsp::chunkSize];
    const float specials[] = { 0.0f, -0.0f, -1.0f, 1.0e-30f, 1.0e-40f, 1.0f, 3.0e38f, 126.0f * 6.0206f, -2000.0f, 2000.0f };

    for (int round = 0; round < 200; ++round)
    {
        for (int i = 0; i < stock::dsp::chunkSize; ++i)
            in[i] = round == 0 ? specials[i % std::size (specials)]
                               : std::pow (10.0f, random.nextFloat() * 40.0f - 20.0f) * (random.nextBool() ? 1.0f : -1.0f);

        stock::dsp::wide::powersToDecibels (in, wideOut);
        stock::dsp::powersToDecibelsNarrow (in, narrowOut);
        for (int i = 0; i < stock::dsp::chunkSize; ++i)
            ASSERT_EQ (wideOut[i], narrowOut[i]) << in[i];

        for (int i = 0; i < stock::dsp::chunkSize; ++i)
            in[i] = round == 0 ? specials[i % std::size (specials)] : random.nextFloat() * 400.0f - 300.0f; // dB

        stock::dsp::wide::decibelsToGains (in, wideOut);
        stock::dsp::decibelsToGainsNarrow (in, narrowOut);
        for (int i = 0; i < stock::dsp::chunkSize; ++i)
            ASSERT_EQ (wideOut[i], narrowOut[i]) << in[i];
    }

    // The peak detector's powers, a short chunk padded with zeros.
    float left[stock::dsp::chunkSize], right[stock::dsp::chunkSize];
    for (int i = 0; i < stock::dsp::chunkSize; ++i)
    {
        left[i] = random.nextFloat() * 2.0f - 1.0f;
        right[i] = random.nextFloat() * 2.0f - 1.0f;
    }

    stock::dsp::wide::peakPowers (left, right, 27, wideOut);
    for (int i = 0; i < stock::dsp::chunkSize; ++i)
    {
        const auto peak = i < 27 ? juce::jmax (std::abs (left[i]), std::abs (right[i])) : 0.0f;
        ASSERT_EQ (wideOut[i], peak * peak) << i;
    }
}

TEST (StockDsp, ButterworthStagesAreThreeDecibelsDownAtTheCutoff)
{
    using Shape = stock::dsp::BiquadCoefficients::Shape;
    const auto lp = stock::dsp::BiquadCoefficients::make (Shape::lowPass, 1000.0, 0.70710678, 0.0, 48000.0);
    EXPECT_NEAR (10.0 * std::log10 (lp.magnitudeSquaredAt (1000.0, 48000.0)), -3.0103, 1.0e-3);

    const auto a = stock::dsp::BiquadCoefficients::make (Shape::highPass, 200.0, 0.54119610, 0.0, 44100.0);
    const auto b = stock::dsp::BiquadCoefficients::make (Shape::highPass, 200.0, 1.30656296, 0.0, 44100.0);
    EXPECT_NEAR (10.0 * std::log10 (a.magnitudeSquaredAt (200.0, 44100.0) * b.magnitudeSquaredAt (200.0, 44100.0)), -3.0103, 1.0e-3);

    // Frequencies beyond 0.49 x the rate are kept below it.
    const auto high = stock::dsp::BiquadCoefficients::make (Shape::peak, 30000.0, 1.0, 6.0, 44100.0);
    const auto limit = stock::dsp::BiquadCoefficients::make (Shape::peak, 0.49 * 44100.0, 1.0, 6.0, 44100.0);
    EXPECT_DOUBLE_EQ (high.b0, limit.b0);
}

// The cascade runs its stages side by side; what comes out must be what running them one
// after the other gives, bit for bit, whatever the stage count and however short the run
// (shorter than the cascade included), with the states carried from one run to the next;
// with an output gain, that times the gain.
TEST (StockDsp, TheCascadeFiltersAsItsStagesOneAfterAnother)
{
    juce::Random random (17);
    const auto randomStage = [&random]
    {
        using Shape = stock::dsp::BiquadCoefficients::Shape;
        const Shape shapes[] = { Shape::peak, Shape::lowShelf, Shape::highShelf, Shape::notch, Shape::highPass, Shape::lowPass };
        stock::dsp::Biquad b;
        b.setCoefficients (stock::dsp::BiquadCoefficients::make (shapes[random.nextInt (6)], 20.0 * std::pow (1000.0, random.nextDouble()),
                                                          0.4 + 4.0 * random.nextDouble(), random.nextDouble() * 30.0 - 15.0, 48000.0));
        return b;
    };

    for (int count = 1; count <= stock::dsp::maxCascadeStages; ++count)
    {
        for (const bool stereo : { true, false })
        {
            SCOPED_TRACE (juce::String (count) + (stereo ? " stages, stereo" : " stages, one channel"));
            std::vector<stock::dsp::Biquad> cascade, reference;

            for (int k = 0; k < count; ++k)
                cascade.push_back (randomStage());

            reference = cascade;
            std::vector<stock::dsp::Biquad*> stages;

            for (auto& b : cascade)
                stages.push_back (&b);

            for (const int n : { 1, 2, 3, 5, 8, 9, 10, 33, 257 })
            {
                std::vector<float> left ((size_t) n), right ((size_t) n);

                for (int i = 0; i < n; ++i)
                {
                    left[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
                    right[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
                }

                auto expectedLeft = left, expectedRight = right;
                const auto gain = n % 2 == 0 ? 1.0f : 0.8413951f;

                for (auto& b : reference)
                {
                    b.process (expectedLeft.data(), n, 0);

                    if (stereo)
                        b.process (expectedRight.data(), n, 1);
                }

                for (int i = 0; i < n; ++i)
                {
                    expectedLeft[(size_t) i] *= gain;

                    if (stereo)
                        expectedRight[(size_t) i] *= gain;
                }

                stock::dsp::runBiquadCascade (stages.data(), count, left.data(), stereo ? right.data() : left.data(), stereo, n, gain);
                ASSERT_EQ (left, expectedLeft) << n;

                if (stereo)
                {
                    ASSERT_EQ (right, expectedRight) << n;
                }

                for (int k = 0; k < count; ++k)
                {
                    ASSERT_EQ (cascade[(size_t) k].s1[0], reference[(size_t) k].s1[0]) << n;
                    ASSERT_EQ (cascade[(size_t) k].s2[0], reference[(size_t) k].s2[0]) << n;

                    if (stereo)
                    {
                        ASSERT_EQ (cascade[(size_t) k].s1[1], reference[(size_t) k].s1[1]) << n;
                        ASSERT_EQ (cascade[(size_t) k].s2[1], reference[(size_t) k].s2[1]) << n;
                    }
                }
            }
        }
    }
}
// Every stock effect looks at each block for infinities and NaNs: one such sample anywhere
// (in the steps of 32 or eight or the tail), and nothing else, counts.
TEST (StockDsp, ANonFiniteSampleIsFoundWhereverItIs)
{
    const struct
    {
        const char* label;
        float value;
        bool nonFinite;
    } values[] = {
        { "quiet NaN", std::numeric_limits<float>::quiet_NaN(), true },
        { "signalling NaN", std::numeric_limits<float>::signaling_NaN(), true },
        { "+inf", std::numeric_limits<float>::infinity(), true },
        { "-inf", -std::numeric_limits<float>::infinity(), true },
        { "largest finite", std::numeric_limits<float>::max(), false },
        { "lowest finite", std::numeric_limits<float>::lowest(), false },
        { "denormal", std::numeric_limits<float>::denorm_min(), false },
        { "-0", -0.0f, false },
    };
    for (const int length : { 1, 7, 8, 37, 45, 512 })
        for (const auto& v : values)
            for (int at = 0; at < length; ++at)
            {
                std::vector<float> block ((size_t) length, 0.25f);
                block[(size_t) at] = v.value;
                ASSERT_EQ (stock::dsp::containsNonFinite (block.data(), length), v.nonFinite) << v.label << " at " << at << " of " << length;
            }
    const std::vector<float> clean (512, -1.0f);
    EXPECT_FALSE (stock::dsp::containsNonFinite (clean.data(), 512));
    EXPECT_FALSE (stock::dsp::containsNonFinite (clean.data(), 0));
}

//==============================================================================
TEST (TailRest, RingClearsTakeExactlyTheirSpanAcrossTheWrap)
{
    struct Case { int end, count; std::vector<int> cleared; };

    for (const auto& c : { Case { 3, 5, { 8, 9, 0, 1, 2 } }, Case { 7, 3, { 4, 5, 6 } }, Case { 0, 2, { 8, 9 } },
                           Case { 4, 0, {} }, Case { 5, 25, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } } })
    {
        std::vector<float> ring (10, 1.0f);
        stock::dsp::clearRingBehind (ring.data(), 10, c.end, c.count);
        std::vector<int> cleared;

        for (int i = 0; i < 10; ++i)
            if (ring[(size_t) i] == 0.0f)
                cleared.push_back (i);

        std::sort (cleared.begin(), cleared.end());
        auto expected = c.cleared;
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (cleared, expected) << c.end << " " << c.count;
    }

    std::vector<float> ring (10, 1.0f);
    EXPECT_EQ (stock::dsp::clearRingAhead (ring.data(), 10, 6, 3), 9);
    EXPECT_EQ (stock::dsp::clearRingAhead (ring.data(), 10, 9, 4), 10) << "a chunk stops at the end";
    EXPECT_EQ (stock::dsp::clearRingAhead (ring.data(), 10, 10, 4), 10);
    EXPECT_EQ (std::count (ring.begin(), ring.end(), 0.0f), 4);
}

TEST (TailRest, RestsOnlyAfterAQuietSpanOrOnAResidueThatNoLongerFalls)
{
    struct Step { bool silentIn; float peak; };
    struct Case { const char* name; std::vector<Step> blocks; int restsAtBlock; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] {
        { "quiet for the span", { { true, 5e-7f }, { true, 5e-7f }, { true, 5e-7f }, { true, 0.0f } }, 2 },
        { "sound in between starts the span again", { { true, 0.0f }, { false, 0.0f }, { true, 0.0f }, { true, 0.0f }, { true, 0.0f } }, 4 },
        { "a loud block starts it again", { { true, 0.0f }, { true, 2e-6f }, { true, 0.0f }, { true, 0.0f }, { true, 0.0f } }, 4 },
        { "NaN is never quiet", { { true, nan }, { true, nan }, { true, nan }, { true, nan } }, -1 },
        // The residue windows are two blocks long.
        { "a flat residue below the ceiling", { { true, 6e-6f }, { true, 5e-6f }, { true, 5e-6f }, { true, 6e-6f } }, 3 },
        { "a tail falling 6 dB a window", { { true, 8e-6f }, { true, 8e-6f }, { true, 4e-6f }, { true, 4e-6f }, { true, 2e-6f }, { true, 2e-6f } }, -1 },
        { "a residue above the ceiling", { { true, 3e-5f }, { true, 3e-5f }, { true, 3e-5f }, { true, 3e-5f } }, -1 },
    };

    for (const auto& c : cases)
    {
        stock::dsp::TailRest rest;
        rest.prepare (300, 1.6e-5f, 200);
        int restedAt = -1;

        for (size_t b = 0; b < c.blocks.size() && restedAt < 0; ++b)
            if (rest.settle (c.blocks[b].silentIn, c.blocks[b].peak, 100))
                restedAt = (int) b;

        EXPECT_EQ (restedAt, c.restsAtBlock) << c.name;
        EXPECT_EQ (rest.isResting(), restedAt >= 0) << c.name;

        if (rest.isResting())
        {
            EXPECT_TRUE (rest.maySkip (true));
            EXPECT_FALSE (rest.maySkip (false)) << "sound never skips";
            rest.wake();
            EXPECT_FALSE (rest.isResting());
            EXPECT_FALSE (rest.settle (true, 0.0f, 100)) << "awake, the quiet span starts anew";
        }
    }
}
} // namespace kavrodaw::test
