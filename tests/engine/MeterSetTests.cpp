#include "engine/processors/MeterSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kavrodaw::test
{
namespace meter_set
{
    // The vectorised reading gives what a sample-by-sample double loop gives: the
    // same peak exactly and the RMS to float precision, for lengths around every
    // vector width and chunk edge and with the loudest sample anywhere.
    TEST (MeterSet, ReadingsMatchASampleBySampleReference)
    {
        juce::Random random (17);
        for (const int length : { 1, 7, 15, 16, 17, 31, 32, 33, 255, 256, 257, 511, 512, 513, 2048, 8191 })
        {
            for (const int loudest : { 0, length / 2, length - 1 })
            {
                SCOPED_TRACE (juce::String (length) + " samples, loudest at " + juce::String (loudest));
                std::vector<float> samples ((size_t) length);
                for (auto& x : samples)
                    x = (random.nextFloat() - 0.5f) * 0.8f;
                samples[(size_t) loudest] = -0.95f;

                float peak = 0.0f;
                double sum = 0.0;
                for (const float x : samples)
                {
                    peak = std::max (peak, std::abs (x));
                    sum += (double) x * x;
                }

                MeterSet meters;
                meters.measureChannel (1, samples.data(), length);
                EXPECT_EQ (meters.peak (1), 0.95f);
                EXPECT_NEAR (meters.rms (1), std::sqrt (sum / length), std::sqrt (sum / length) * 1.0e-6);
                EXPECT_EQ (meters.maxPeak (1), 0.95f);
                EXPECT_FALSE (meters.clipped (1));
                EXPECT_EQ (meters.peak (0), 0.0f);
            }
        }
    }

    TEST (MeterSet, HeldPeakOnlyRisesAndFullScaleClips)
    {
        MeterSet meters;
        std::vector<float> loud (100, 0.5f), quiet (100, 0.25f);
        loud[63] = -1.0f;

        meters.measureChannel (0, loud.data(), 100);
        EXPECT_TRUE (meters.clipped (0));
        EXPECT_EQ (meters.maxPeak (0), 1.0f);

        meters.measureChannel (0, quiet.data(), 100);
        EXPECT_EQ (meters.peak (0), 0.25f);
        EXPECT_FLOAT_EQ (meters.rms (0), 0.25f);
        EXPECT_EQ (meters.maxPeak (0), 1.0f);
        EXPECT_TRUE (meters.clipped (0));

        meters.measureChannel (0, quiet.data(), 0); // nothing measured, nothing changed
        EXPECT_EQ (meters.peak (0), 0.25f);
    }
} // namespace meter_set
} // namespace kavrodaw::test
