#include "StockTestSupport.h"

#include "stock_plugins/KavroDelayPlugin.h"

namespace kavrodaw::test
{
using namespace kavrodaw::stock;

namespace
{
/** A play head with a fixed tempo, or none at all. */
struct FixedTempo final : juce::AudioPlayHead
{
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;

        if (bpm)
            info.setBpm (*bpm);

        return info;
    }
};

/** Where the first echo of an impulse at sample 100 lands, and how loud it is. */
std::pair<int, float> firstEcho (KavroDelayPlugin& delay, int blockSize, int length)
{
    Signal impulse (length);
    impulse.left[100] = impulse.right[100] = 1.0f;
    const auto out = render (delay, impulse, blockSize);

    for (int i = 101; i < length; ++i)
        if (out.left[(size_t) i] != 0.0f)
            return { i - 100, out.left[(size_t) i] };

    return { -1, 0.0f };
}
} // namespace

TEST (KavroDelayPlugin, EchoesLandExactlyOnTheTempoDivisionOrTheTime)
{
    struct Case { const char* label; bool sync; int division; float timeMs; std::optional<double> bpm; int expected; };
    const Case cases[] = {
        { "1_4 at 120", true, 3, 0.0f, 120.0, 24000 },
        { "1_8d at 120", true, 7, 0.0f, 120.0, 18000 },
        { "1_16t at 120", true, 11, 0.0f, 120.0, 4000 },
        { "1_4d at 120", true, 4, 0.0f, 120.0, 36000 },
        { "1_32 at 120", true, 12, 0.0f, 120.0, 3000 },
        { "1_4 at 90", true, 3, 0.0f, 90.0, 32000 },
        { "1_4 without a tempo", true, 3, 0.0f, std::nullopt, 24000 },
        { "1_4 at a zero tempo", true, 3, 0.0f, 0.0, 24000 },
        { "250 ms", false, 3, 250.0f, 120.0, 12000 },
        { "1 ms", false, 3, 1.0f, 120.0, 48 },
    };

    for (const auto blockSize : { 1, 64, 317, 512 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.label) + ", blocks of " + juce::String (blockSize));
            KavroDelayPlugin delay;
            FixedTempo head;
            head.bpm = c.bpm;
            delay.setPlayHead (&head);
            setParameter (delay, "sync_enabled", c.sync ? 1.0f : 0.0f);
            setParameter (delay, "sync_division", (float) c.division);

            if (! c.sync)
                setParameter (delay, "time_ms", c.timeMs);

            delay.prepareToPlay (48000.0, blockSize);
            const auto [offset, level] = firstEcho (delay, blockSize, c.expected + 400);
            EXPECT_EQ (offset, c.expected);
            EXPECT_FLOAT_EQ (level, 0.25f); // the default mix
        }
    }
}

TEST (KavroDelayPlugin, TheTimeIsClampedToTheLineAndGlides)
{
    KavroDelayPlugin delay;
    setParameter (delay, "sync_enabled", 1.0f);
    setParameter (delay, "sync_division", 0.0f); // 1_1
    EXPECT_DOUBLE_EQ (delay.computeDelaySamples (30.0, 48000.0), KavroDelayPlugin::maxDelaySeconds * 48000.0);
    EXPECT_DOUBLE_EQ (delay.computeDelaySamples (120.0, 48000.0), 96000.0);

    // A new time reaches the output within the glide, not as a jump.
    setParameter (delay, "sync_enabled", 0.0f);
    setParameter (delay, "time_ms", 100.0f);
    setParameter (delay, "mix_pct", 100.0f);
    setParameter (delay, "feedback_pct", 0.0f);
    delay.prepareToPlay (48000.0, 64);
    const auto input = sine (300.0, 0.5f, 48000, 48000.0);
    const auto out = render (delay, input, 64, [&] (int start)
    {
        if (start == 19200)
            setParameter (delay, "time_ms", 110.0f);
    });

    double largestStep = 0.0;

    for (int i = 19200; i < 24000; ++i)
        largestStep = juce::jmax (largestStep, (double) std::abs (out.left[(size_t) i] - out.left[(size_t) i - 1]));

    EXPECT_LT (largestStep, 0.5 * 2.0 * juce::MathConstants<double>::pi * 300.0 / 48000.0 * 1.6);
    EXPECT_NEAR (out.left[30000], input.left[30000 - 5280], 1.0e-5f);
}

TEST (KavroDelayPlugin, FeedbackRepeatsDecayByTheFeedbackAndTheFiltersShapeThem)
{
    KavroDelayPlugin delay;
    setParameter (delay, "time_ms", 100.0f);
    setParameter (delay, "feedback_pct", 50.0f);
    setParameter (delay, "feedback_lp_hz", 20000.0f); // switched out
    delay.prepareToPlay (48000.0, 128);

    Signal impulse (48000);
    impulse.left[0] = impulse.right[0] = 1.0f;
    const auto out = render (delay, impulse, 128);
    EXPECT_FLOAT_EQ (out.left[4800], 0.25f);
    EXPECT_FLOAT_EQ (out.left[9600], 0.125f);
    EXPECT_FLOAT_EQ (out.left[14400], 0.0625f);

    // A low feedback low-pass smears the second echo but leaves the first alone.
    KavroDelayPlugin dark;
    setParameter (dark, "time_ms", 100.0f);
    setParameter (dark, "feedback_pct", 50.0f);
    setParameter (dark, "feedback_lp_hz", 500.0f);
    dark.prepareToPlay (48000.0, 128);
    const auto darkOut = render (dark, impulse, 128);
    EXPECT_FLOAT_EQ (darkOut.left[4800], 0.25f);
    EXPECT_LT (std::abs (darkOut.left[9600]), 0.05f);
}
} // namespace kavrodaw::test
