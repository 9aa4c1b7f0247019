#include "StockTestSupport.h"

#include "stock_plugins/KavroCompressorPlugin.h"
#include "stock_plugins/KavroGatePlugin.h"

namespace kavrodaw::test
{
using namespace kavrodaw::stock;

TEST (KavroCompressorPlugin, StaticCurveHasASoftQuadraticKnee)
{
    struct Case { float level, threshold, ratio, knee, expected; };
    const Case cases[] = {
        { -30.0f, -18.0f, 4.0f, 6.0f, 0.0f },      // below the knee
        { -21.0f, -18.0f, 4.0f, 6.0f, 0.0f },      // the knee's lower end
        { -18.0f, -18.0f, 4.0f, 6.0f, 0.5625f },   // the knee's middle: 0.75 x 3^2 / 12
        { -15.0f, -18.0f, 4.0f, 6.0f, 2.25f },     // the knee's upper end meets the line
        { -6.0f, -18.0f, 4.0f, 6.0f, 9.0f },       // 12 dB over at 4:1
        { -6.0f, -18.0f, 4.0f, 0.0f, 9.0f },       // hard knee
        { -18.0f, -18.0f, 4.0f, 0.0f, 0.0f },
        { 0.0f, -20.0f, 1.0f, 6.0f, 0.0f },        // 1:1 never reduces
        { 0.0f, -40.0f, 20.0f, 0.0f, 38.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (KavroCompressorPlugin::computeGainReductionDb (c.level, c.threshold, c.ratio, c.knee), c.expected, 1.0e-4f)
            << c.level << " dB at " << c.threshold << " / " << c.ratio << " / " << c.knee;
}

TEST (KavroCompressorPlugin, ASteadyToneIsReducedByTheStaticCurveAndTheMeterSaysSo)
{
    struct Case { const char* label; bool rms; float amplitude; };
    const Case cases[] = {
        { "peak, under the knee", false, 0.05f }, { "peak, in the knee", false, 0.12f },
        { "peak, well over", false, 0.5f }, { "rms, well over", true, 0.7f },
    };

    for (const auto& setup : renderSetups)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (describe (setup) + ", " + c.label);
            KavroCompressorPlugin compressor;
            setParameter (compressor, "detector_mode", c.rms ? 1.0f : 0.0f);
            setParameter (compressor, "makeup_db", 3.0f);
            compressor.prepareToPlay (setup.sampleRate, setup.blockSize);

            const auto length = (int) setup.sampleRate;
            const auto input = c.rms ? sine (1000.0, c.amplitude, length, setup.sampleRate)
                                     : square (1000.0, c.amplitude, length, setup.sampleRate);
            const auto out = render (compressor, input, setup.blockSize);

            const auto levelDb = (float) toDb (c.rms ? c.amplitude / std::sqrt (2.0) : c.amplitude);
            const auto expected = KavroCompressorPlugin::computeGainReductionDb (levelDb, -18.0f, 4.0f, 6.0f);
            const auto tail = length - (int) (0.2 * setup.sampleRate);
            const auto measured = toDb (rms (input.left, tail, length)) - toDb (rms (out.left, tail, length)) + 3.0;

            EXPECT_NEAR (measured, expected, 0.2);
            EXPECT_NEAR (compressor.gainReductionDb.load(), expected, 0.2f);
        }
    }
}

TEST (KavroCompressorPlugin, MixBlendsTheDryTone)
{
    KavroCompressorPlugin compressor;
    setParameter (compressor, "threshold_db", -40.0f);
    setParameter (compressor, "ratio", 20.0f);
    setParameter (compressor, "knee_db", 0.0f);
    setParameter (compressor, "mix_pct", 50.0f);
    compressor.prepareToPlay (48000.0, 128);
    const auto input = square (500.0, 0.5f, 48000, 48000.0);
    const auto out = render (compressor, input, 128);

    const auto reduction = KavroCompressorPlugin::computeGainReductionDb ((float) toDb (0.5), -40.0f, 20.0f, 0.0f);
    const auto expectedGain = 0.5 + 0.5 * std::pow (10.0, -reduction / 20.0);
    EXPECT_NEAR (rms (out.left, 38400, 48000) / rms (input.left, 38400, 48000), expectedGain, 0.005);
}

TEST (KavroCompressorPlugin, TheEnvelopeFollowsAttackAndReleaseWhicheverIsTheFaster)
{
    // Bursts of noise between quiet stretches, against a sample-by-sample model of the
    // detector, curve, envelope and makeup: with the attack the faster, the release the
    // faster, and both alike.
    struct Case { float attackMs, releaseMs; };
    const Case cases[] = { { 1.0f, 300.0f }, { 200.0f, 5.0f }, { 40.0f, 40.0f } };
    constexpr double rate = 48000.0;
    const int length = 24000;

    Signal input (length);
    juce::Random random (11);
    for (int i = 0; i < length; ++i)
    {
        const auto level = (i / 3000) % 2 == 0 ? 0.8f : 0.02f;
        input.left[(size_t) i] = level * (random.nextFloat() * 2.0f - 1.0f);
        input.right[(size_t) i] = level * (random.nextFloat() * 2.0f - 1.0f);
    }

    for (const auto& c : cases)
    {
        for (const int blockSize : { 64, 317 })
        {
            SCOPED_TRACE (juce::String (c.attackMs) + " / " + juce::String (c.releaseMs) + " ms, blocks of " + juce::String (blockSize));
            KavroCompressorPlugin compressor;
            setParameter (compressor, "threshold_db", -24.0f);
            setParameter (compressor, "ratio", 6.0f);
            setParameter (compressor, "knee_db", 4.0f);
            setParameter (compressor, "makeup_db", 2.0f);
            setParameter (compressor, "attack_ms", c.attackMs);
            setParameter (compressor, "release_ms", c.releaseMs);
            compressor.prepareToPlay (rate, blockSize);
            const auto out = render (compressor, input, blockSize);

            const auto ac = std::exp (-1.0 / (valueOf (compressor, "attack_ms") * 0.001 * rate));
            const auto rc = std::exp (-1.0 / (valueOf (compressor, "release_ms") * 0.001 * rate));
            double env = 0.0, worst = 0.0;
            for (int i = 0; i < length; ++i)
            {
                const auto peak = juce::jmax (std::abs (input.left[(size_t) i]), std::abs (input.right[(size_t) i]));
                const auto target = (double) KavroCompressorPlugin::computeGainReductionDb ((float) toDb (peak), -24.0f, 6.0f, 4.0f);
                const auto c0 = target > env ? ac : rc;
                env = c0 * env + (1.0 - c0) * target;
                const auto expected = input.left[(size_t) i] * std::pow (10.0, (2.0 - env) / 20.0);
                worst = juce::jmax (worst, std::abs (out.left[(size_t) i] - expected));
            }

            EXPECT_LT (worst, 2.0e-4);
        }
    }
}

// Samples a block at a time take the same steps as samples one at a time: whatever the block
// size, the output is the same bit for bit (bursts of noise and quiet stretches, the envelope
// resting and moving, makeup and mix on and off).
TEST (KavroCompressorPlugin, TheOutputIsTheSameInEveryBlockSize)
{
    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> cases {
        { "default", {} },
        { "release the faster, makeup", { { "attack_ms", 200.0f }, { "release_ms", 5.0f }, { "makeup_db", 4.0f } } },
        { "hard knee, parallel", { { "threshold_db", -30.0f }, { "ratio", 8.0f }, { "knee_db", 0.0f }, { "attack_ms", 1.0f }, { "mix_pct", 40.0f } } },
        { "rms", { { "detector_mode", 1.0f } } },
    };

    const int length = 20000;
    Signal input (length);
    juce::Random random (29);

    for (int i = 0; i < length; ++i)
    {
        // Loud and quiet stretches of uneven lengths, so that they start anywhere in a block.
        const auto level = (i / 2777) % 2 == 0 ? 0.9f : 0.01f;
        input.left[(size_t) i] = level * (random.nextFloat() * 2.0f - 1.0f);
        input.right[(size_t) i] = level * (random.nextFloat() * 2.0f - 1.0f);
    }

    for (const auto& testCase : cases)
    {
        const auto& label = testCase.first;
        const auto& settings = testCase.second;
        const auto renderIn = [&settings] (const Signal& in, int blockSize)
        {
            KavroCompressorPlugin compressor;

            for (const auto& [id, value] : settings)
                setParameter (compressor, id, value);

            compressor.prepareToPlay (48000.0, blockSize);
            return render (compressor, in, blockSize);
        };

        const auto expected = renderIn (input, 1);
        ASSERT_NE (expected.left, input.left) << label; // it compresses

        for (const int blockSize : { 7, 8, 31, 32, 33, 317, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (label) + ", blocks of " + juce::String (blockSize));
            const auto out = renderIn (input, blockSize);
            EXPECT_EQ (out.left, expected.left);
            EXPECT_EQ (out.right, expected.right);
        }
    }
}

TEST (KavroCompressorPlugin, BelowTheKneeOnlyTheMakeupApplies)
{
    for (const auto& setup : renderSetups)
    {
        for (const float makeup : { 0.0f, 6.0f })
        {
            SCOPED_TRACE (describe (setup) + ", makeup " + juce::String (makeup));
            KavroCompressorPlugin compressor; // threshold -18 dB, knee 6 dB: no reduction below -21 dB
            setParameter (compressor, "makeup_db", makeup);
            compressor.prepareToPlay (setup.sampleRate, setup.blockSize);
            const auto input = sine (440.0, 0.08f, 8000, setup.sampleRate); // -22 dB peak
            const auto out = render (compressor, input, setup.blockSize);

            if (makeup == 0.0f)
            {
                EXPECT_EQ (out.left, input.left); // bit for bit
                EXPECT_EQ (out.right, input.right);
            }
            else
            {
                for (int i = 0; i < input.size(); i += 7)
                    ASSERT_NEAR (out.left[(size_t) i], input.left[(size_t) i] * std::pow (10.0, makeup / 20.0), 1.0e-5) << i;
            }
        }
    }
}

TEST (KavroGatePlugin, AttenuatesByTheRatioBelowTheThresholdUpToTheRange)
{
    struct Case { const char* label; float levelDb, ratio, range, expected; };
    const Case cases[] = {
        { "20 dB under at 3:1", -60.0f, 3.0f, 80.0f, 40.0f },
        { "10 dB under at 2:1", -50.0f, 2.0f, 80.0f, 10.0f },
        { "capped by the range", -60.0f, 10.0f, 30.0f, 30.0f },
        { "capped at the default range", -70.0f, 20.0f, 80.0f, 80.0f },
        { "above the threshold", -30.0f, 3.0f, 80.0f, 0.0f },
    };

    for (const auto& setup : renderSetups)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (describe (setup) + ", " + c.label);
            EXPECT_FLOAT_EQ (KavroGatePlugin::computeAttenuationDb (c.levelDb, -40.0f, c.ratio, c.range), c.expected);

            KavroGatePlugin gate;
            setParameter (gate, "ratio", c.ratio);
            setParameter (gate, "range_db", c.range);
            gate.prepareToPlay (setup.sampleRate, setup.blockSize);
            const auto length = (int) (0.8 * setup.sampleRate);
            const auto amplitude = (float) std::pow (10.0, c.levelDb / 20.0);
            const auto input = square (250.0, amplitude, length, setup.sampleRate);
            const auto out = render (gate, input, setup.blockSize);
            const auto tail = length - (int) (0.1 * setup.sampleRate);

            EXPECT_NEAR (toDb (rms (input.left, tail, length)) - toDb (rms (out.left, tail, length)), c.expected, 0.2);
            EXPECT_NEAR (gate.attenuationDb.load(), c.expected, 0.2f);
        }
    }
}

TEST (KavroGatePlugin, HoldsOpenForTheHoldTimeThenReleases)
{
    for (const auto holdMs : { 0.0f, 50.0f, 200.0f })
    {
        SCOPED_TRACE (holdMs);
        constexpr double rate = 48000.0;
        KavroGatePlugin gate;
        setParameter (gate, "hold_ms", holdMs);
        setParameter (gate, "release_ms", 5.0f);
        gate.prepareToPlay (rate, 64);

        // A steady level over the threshold, then 20 dB under it.
        const auto drop = (int) (0.3 * rate);
        auto input = square (1000.0, 0.1f, (int) (0.8 * rate), rate);

        for (int i = drop; i < input.size(); ++i)
        {
            input.left[(size_t) i] *= 0.01f;
            input.right[(size_t) i] *= 0.01f;
        }

        const auto out = render (gate, input, 64);
        int closedAt = -1;

        for (int i = drop; i < out.size() && closedAt < 0; ++i)
            if (std::abs (out.left[(size_t) i]) < std::abs (input.left[(size_t) i]) * 0.316f) // 10 dB down
                closedAt = i;

        // 10 dB of the 40 come after 0.29 release time constants.
        const auto expected = drop + (holdMs * 0.001 + 0.2877 * 0.005) * rate;
        EXPECT_NEAR (closedAt, expected, 0.0005 * rate);
    }
}

TEST (KavroGatePlugin, TheMetersReadZeroWhileBypassed)
{
    KavroGatePlugin gate;
    KavroCompressorPlugin compressor;

    for (StockEffectPlugin* plugin : { static_cast<StockEffectPlugin*> (&gate), static_cast<StockEffectPlugin*> (&compressor) })
    {
        setParameter (*plugin, "threshold_db", -10.0f);
        plugin->prepareToPlay (48000.0, 256);
        render (*plugin, square (100.0, 0.001f, 24000, 48000.0), 256);
        render (*plugin, square (100.0, 0.9f, 24000, 48000.0), 256);
    }

    EXPECT_GT (compressor.gainReductionDb.load(), 1.0f);
    setParameter (gate, "bypass", 1.0f);
    setParameter (compressor, "bypass", 1.0f);
    render (gate, square (100.0, 0.001f, 4800, 48000.0), 256);
    render (compressor, square (100.0, 0.9f, 4800, 48000.0), 256);
    EXPECT_EQ (gate.attenuationDb.load(), 0.0f);
    EXPECT_EQ (compressor.gainReductionDb.load(), 0.0f);
}
} // namespace kavrodaw::test
