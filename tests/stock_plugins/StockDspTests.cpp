#include "stock_plugins/StockDsp.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
using namespace model;

TEST (StockDsp, ChunkDecibelConversionsMatchTheLibraryWithinAThousandthOfADecibel)
{
    float power[dsp::chunkSize], db[dsp::chunkSize], gains[dsp::chunkSize];

    for (int start = -300; start < 60; start += dsp::chunkSize)
    {
        for (int i = 0; i < dsp::chunkSize; ++i)
            power[i] = std::pow (10.0f, (float) (start + i) * 0.05f); // -150 dB to +30 dB in 0.5 dB steps

        dsp::powersToDecibels (power, db);
        dsp::decibelsToGains (db, gains);

        for (int i = 0; i < dsp::chunkSize; ++i)
        {
            const auto expectedDb = 10.0 * std::log10 ((double) power[i]);
            EXPECT_NEAR (db[i], expectedDb, 1.0e-3) << power[i];
            EXPECT_NEAR (gains[i] / std::pow (10.0, expectedDb / 20.0), 1.0, 2.0e-4) << expectedDb;
        }
    }

    // Silence and non-positive powers stay at the floor instead of running off.
    power[0] = 0.0f;
    power[1] = -1.0f;
    dsp::powersToDecibels (power, db);
    EXPECT_NEAR (db[0], -160.0f, 0.01f);
    EXPECT_NEAR (db[1], -160.0f, 0.01f);
}

TEST (StockDsp, ButterworthStagesAreThreeDecibelsDownAtTheCutoff)
{
    using Shape = dsp::BiquadCoefficients::Shape;
    const auto lp = dsp::BiquadCoefficients::make (Shape::lowPass, 1000.0, 0.70710678, 0.0, 48000.0);
    EXPECT_NEAR (10.0 * std::log10 (lp.magnitudeSquaredAt (1000.0, 48000.0)), -3.0103, 1.0e-3);

    const auto a = dsp::BiquadCoefficients::make (Shape::highPass, 200.0, 0.54119610, 0.0, 44100.0);
    const auto b = dsp::BiquadCoefficients::make (Shape::highPass, 200.0, 1.30656296, 0.0, 44100.0);
    EXPECT_NEAR (10.0 * std::log10 (a.magnitudeSquaredAt (200.0, 44100.0) * b.magnitudeSquaredAt (200.0, 44100.0)), -3.0103, 1.0e-3);

    // Frequencies beyond 0.49 x the rate are kept below it.
    const auto high = dsp::BiquadCoefficients::make (Shape::peak, 30000.0, 1.0, 6.0, 44100.0);
    const auto limit = dsp::BiquadCoefficients::make (Shape::peak, 0.49 * 44100.0, 1.0, 6.0, 44100.0);
    EXPECT_DOUBLE_EQ (high.b0, limit.b0);
}
} // namespace kavrodaw::test
