#include "StockTestSupport.h"

#include "stock_plugins/KavroReverbPlugin.h"

namespace kavrodaw::test
{
using namespace kavrodaw::stock;

namespace
{
/** RT60 from the Schroeder decay curve: twice the time from -5 to -35 dB. */
double measureRt60 (const Signal& response, double rate)
{
    std::vector<double> energy ((size_t) response.size());
    double total = 0.0;

    for (int i = response.size() - 1; i >= 0; --i)
    {
        total += (double) response.left[(size_t) i] * response.left[(size_t) i] + (double) response.right[(size_t) i] * response.right[(size_t) i];
        energy[(size_t) i] = total;
    }

    int at5 = -1, at35 = -1;

    for (int i = 0; i < response.size(); ++i)
    {
        const auto db = 10.0 * std::log10 (energy[(size_t) i] / total + 1.0e-30);

        if (at5 < 0 && db <= -5.0)
            at5 = i;

        if (at35 < 0 && db <= -35.0)
        {
            at35 = i;
            break;
        }
    }

    return at5 >= 0 && at35 > at5 ? 2.0 * (at35 - at5) / rate : -1.0;
}
} // namespace

TEST (KavroReverbPlugin, EachModeDecaysInTheSetTime)
{
    constexpr double rate = 48000.0;

    for (int mode = 0; mode < 3; ++mode)
    {
        for (const auto decay : { 1.0f, 4.0f })
        {
            SCOPED_TRACE (juce::String ("mode ") + juce::String (mode) + ", " + juce::String (decay) + " s");
            KavroReverbPlugin reverb;
            setParameter (reverb, "mode", (float) mode);
            setParameter (reverb, "decay_time_s", decay);
            setParameter (reverb, "mix_pct", 100.0f);
            reverb.prepareToPlay (rate, 512);

            Signal impulse ((int) ((decay * 1.3 + 0.3) * rate));
            impulse.left[0] = impulse.right[0] = 1.0f;
            const auto response = render (reverb, impulse, 512);
            const auto rt60 = measureRt60 (response, rate);
            EXPECT_NEAR (rt60, decay, 0.2 * decay);
        }
    }
}

TEST (KavroReverbPlugin, ThePreDelayHoldsTheWetSignalBack)
{
    KavroReverbPlugin reverb;
    setParameter (reverb, "pre_delay_ms", 50.0f);
    setParameter (reverb, "mix_pct", 100.0f);
    reverb.prepareToPlay (48000.0, 64);

    Signal impulse (9600);
    impulse.left[10] = impulse.right[10] = 1.0f;
    const auto out = render (reverb, impulse, 64);

    for (int i = 0; i < 10 + 2400; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;

    EXPECT_GT (rms (out.left, 2410, 9600), 1.0e-4);
}

TEST (KavroReverbPlugin, ZeroWidthIsMonoAndTheTailFadesToSilence)
{
    KavroReverbPlugin reverb;
    setParameter (reverb, "stereo_width_pct", 0.0f);
    setParameter (reverb, "mix_pct", 100.0f);
    setParameter (reverb, "decay_time_s", 0.5f);
    reverb.prepareToPlay (44100.0, 317);

    auto burst = sine (700.0, 0.5f, 44100 * 4, 44100.0);

    for (int i = 4410; i < burst.size(); ++i)
        burst.left[(size_t) i] = burst.right[(size_t) i] = 0.0f;

    burst.right[100] = 0.0f; // different input per side: width 0 still gives one signal
    const auto out = render (reverb, burst, 317);

    for (int i = 0; i < out.size(); i += 97)
        ASSERT_NEAR (out.left[(size_t) i], out.right[(size_t) i], 1.0e-6f) << i;

    EXPECT_GT (rms (out.left, 4410, 8820), 1.0e-3);
    EXPECT_LT (rms (out.left, out.size() - 4410, out.size()), 1.0e-5);
}
} // namespace kavrodaw::test
