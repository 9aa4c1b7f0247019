#include "StockTestSupport.h"

#include "stock_plugins/KavroEQPlugin.h"

namespace kavrodaw::test
{
using namespace kavrodaw::stock;

namespace
{
struct ResponseCase
{
    const char* label;
    std::vector<std::pair<const char*, float>> settings;
    double frequencyHz;
    double analyticDb;
};

const std::vector<ResponseCase>& responseCases()
{
    static const std::vector<ResponseCase> cases {
        { "peak at its centre", { { "band_3_gain_db", 6.0f }, { "band_3_q", 1.0f } }, 1500.0, 6.0 },
        { "narrow cut at its centre", { { "band_2_gain_db", -12.0f }, { "band_2_q", 8.0f } }, 400.0, -12.0 },
        { "low shelf at its corner", { { "band_1_type", 1.0f }, { "band_1_gain_db", 8.0f }, { "band_1_q", 0.7f } }, 100.0, 4.0 },
        { "high shelf at its corner", { { "band_5_type", 2.0f }, { "band_5_gain_db", -6.0f } }, 10000.0, -3.0 },
        { "high-pass 12 at its cutoff", { { "hpf_hz", 200.0f } }, 200.0, -3.0103 },
        { "high-pass 24 at its cutoff", { { "hpf_hz", 200.0f }, { "hpf_slope", 1.0f } }, 200.0, -3.0103 },
        { "low-pass 12 at its cutoff", { { "lpf_hz", 8000.0f } }, 8000.0, -3.0103 },
        { "low-pass 24 at its cutoff", { { "lpf_hz", 8000.0f }, { "lpf_slope", 1.0f } }, 8000.0, -3.0103 },
        { "trim alone", { { "output_trim_db", -4.5f } }, 1000.0, -4.5 },
        { "a disabled band does nothing", { { "band_3_gain_db", 9.0f }, { "band_3_enabled", 0.0f } }, 1500.0, 0.0 },
    };
    return cases;
}

void apply (KavroEQPlugin& eq, const std::vector<std::pair<const char*, float>>& settings)
{
    for (const auto& [id, value] : settings)
        setParameter (eq, id, value);
}

float responseAt (const KavroEQPlugin& eq, float hz)
{
    float db = 0.0f;
    eq.getMagnitudeResponseDb (&hz, &db, 1);
    return db;
}
/** A parameter's value as the processor reads it. */
float held (KavroEQPlugin& eq, const juce::String& id)
{
    auto* p = eq.findParameter (id);

    if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (p))
        return f->get();
    if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (p))
        return (float) c->getIndex();
    if (auto* b = dynamic_cast<juce::AudioParameterBool*> (p))
        return b->get() ? 1.0f : 0.0f;

    ADD_FAILURE() << id;
    return 0.0f;
}
} // namespace

TEST (KavroEQPlugin, MeasuredGainMatchesTheDrawnResponseAndTheAnalyticValue)
{
    for (const auto& setup : renderSetups)
    {
        for (const auto& c : responseCases())
        {
            SCOPED_TRACE (describe (setup) + ", " + c.label);
            KavroEQPlugin eq;
            apply (eq, c.settings);
            eq.prepareToPlay (setup.sampleRate, setup.blockSize);

            const auto length = (int) (0.6 * setup.sampleRate);
            const auto input = sine (c.frequencyHz, 0.25f, length, setup.sampleRate);
            const auto out = render (eq, input, setup.blockSize);
            const auto window = (int) (0.2 * setup.sampleRate); // whole periods of every tested frequency
            const auto measured = toDb (rms (out.left, length - window, length) / rms (input.left, length - window, length));
            const auto drawn = responseAt (eq, (float) c.frequencyHz);

            EXPECT_NEAR (drawn, c.analyticDb, 0.1);
            EXPECT_NEAR (measured, c.analyticDb, 0.1);
            EXPECT_NEAR (rms (out.right, length - window, length), rms (out.left, length - window, length), 1.0e-6);
        }
    }
}

TEST (KavroEQPlugin, ACombinedCurveMeasuresAsDrawnAcrossTheBand)
{
    KavroEQPlugin eq;
    eq.setCurrentProgram (1); // "Vocal clarity": high-pass, cuts, boosts and a shelf
    eq.prepareToPlay (48000.0, 256);

    for (const auto hz : { 60.0, 150.0, 350.0, 1200.0, 3000.0, 6000.0, 12000.0 })
    {
        SCOPED_TRACE (hz);
        const auto input = sine (hz, 0.1f, 48000, 48000.0);
        eq.reset();
        const auto out = render (eq, input, 256);
        const auto measured = toDb (rms (out.left, 28800, 48000) / rms (input.left, 28800, 48000));
        EXPECT_NEAR (measured, responseAt (eq, (float) hz), 0.1);
    }
}

TEST (KavroEQPlugin, ResponseEdgeCases)
{
    KavroEQPlugin eq;
    setParameter (eq, "band_4_type", 3.0f); // notch at 5 kHz
    EXPECT_LT (responseAt (eq, 5000.0f), -60.0f);
    EXPECT_GE (responseAt (eq, 5000.0f), -100.0f);

    // Frequencies are kept below 0.49 x the rate (44.1 kHz before prepare).
    EXPECT_FLOAT_EQ (responseAt (eq, 30000.0f), responseAt (eq, 0.49f * 44100.0f));
    EXPECT_FLOAT_EQ (responseAt (eq, -5.0f), responseAt (eq, 1.0f));

    // The high-pass switches in above 21 Hz, the low-pass below 19950 Hz.
    KavroEQPlugin flat;
    EXPECT_NEAR (responseAt (flat, 20.0f), 0.0f, 1.0e-4f);
    setParameter (flat, "hpf_hz", 22.0f);
    EXPECT_LT (responseAt (flat, 20.0f), -1.0f);

    float untouched[2] = { 7.0f, 7.0f };
    const float hz[2] = { 100.0f, 1000.0f };
    flat.getMagnitudeResponseDb (nullptr, untouched, 2);
    flat.getMagnitudeResponseDb (hz, untouched, 0);
    flat.getInputSpectrumDb (hz, nullptr, 2);
    EXPECT_EQ (untouched[0], 7.0f);
    EXPECT_EQ (untouched[1], 7.0f);
}

TEST (KavroEQPlugin, TheInputAnalyserRunsOnlyWhileAnEditorIsOpen)
{
    KavroEQPlugin eq;
    eq.prepareToPlay (48000.0, 512);
    const float hz[] = { 100.0f, 1000.0f, 20000.0f, 40000.0f, 5.0f, 20.0f };
    float db[6] {};

    render (eq, sine (1000.0, 0.5f, 48000, 48000.0), 512);
    eq.getInputSpectrumDb (hz, db, 6);
    EXPECT_EQ (db[1], -100.0f);

    eq.setAnalyserActive (true);
    render (eq, sine (1000.0, 0.5f, 48000, 48000.0), 512);
    eq.getInputSpectrumDb (hz, db, 6);
    EXPECT_NEAR (db[1], -6.02f, 1.5f);
    EXPECT_LT (db[0], db[1] - 40.0f);
    EXPECT_EQ (db[2], db[3]); // above 20 kHz takes the last point
    EXPECT_EQ (db[4], db[5]); // below 20 Hz the first
    eq.setAnalyserActive (false);
}
// What the EQ plays is its stages run one after another (high-pass, low-pass, then the bands,
// flat ones left out) and its trim, bit for bit, whatever the block size: the cascade may take
// a whole settled block at once or a chunk at a time.
TEST (KavroEQPlugin, TheOutputIsItsStagesOneAfterAnotherInEveryBlockSize)
{
    using Shape = stock::dsp::BiquadCoefficients::Shape;
    constexpr double rate = 48000.0;
    const std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> cases {
        { "one band", { { "band_3_gain_db", 6.0f } } },
        { "high-pass 24 and five bands", { { "hpf_hz", 90.0f }, { "hpf_slope", 1.0f }, { "band_1_gain_db", -2.0f }, { "band_2_gain_db", -2.5f },
                                           { "band_3_gain_db", 2.5f }, { "band_4_gain_db", 1.5f }, { "band_5_type", 2.0f }, { "band_5_gain_db", 3.0f } } },
        { "every stage, trimmed", { { "output_trim_db", -1.5f }, { "hpf_hz", 120.0f }, { "hpf_slope", 1.0f }, { "lpf_hz", 9000.0f }, { "lpf_slope", 1.0f }, { "band_1_type", 1.0f },
                           { "band_1_gain_db", 4.0f }, { "band_2_gain_db", -6.0f }, { "band_2_q", 6.0f }, { "band_3_type", 3.0f },
                           { "band_4_gain_db", 1.0f }, { "band_5_type", 2.0f }, { "band_5_gain_db", -3.0f } } },
    };

    Signal noise (24000);
    juce::Random random (23);

    for (int i = 0; i < noise.size(); ++i)
    {
        noise.left[(size_t) i] = random.nextFloat() - 0.5f;
        noise.right[(size_t) i] = random.nextFloat() - 0.5f;
    }

    for (const auto& [label, settings] : cases)
    {
        for (const int blockSize : { 1, 31, 32, 33, 512, 1000 })
        {
            SCOPED_TRACE (juce::String (label) + ", blocks of " + juce::String (blockSize));
            KavroEQPlugin eq;
            apply (eq, settings);
            eq.prepareToPlay (rate, blockSize);

            std::vector<stock::dsp::Biquad> reference;
            const auto addStage = [&] (Shape shape, float hz, double q, float gainDb)
            {
                reference.emplace_back();
                reference.back().setCoefficients (stock::dsp::BiquadCoefficients::make (shape, hz, q, gainDb, rate));
            };

            const auto hp = held (eq, "hpf_hz"), lp = held (eq, "lpf_hz");
            const auto hp24 = held (eq, "hpf_slope") == 1.0f, lp24 = held (eq, "lpf_slope") == 1.0f;

            if (hp > 21.0f)
                addStage (Shape::highPass, hp, hp24 ? 0.54119610014619698 : 0.70710678118654752, 0.0f);
            if (hp > 21.0f && hp24)
                addStage (Shape::highPass, hp, 1.3065629648763766, 0.0f);
            if (lp < 19950.0f)
                addStage (Shape::lowPass, lp, lp24 ? 0.54119610014619698 : 0.70710678118654752, 0.0f);
            if (lp < 19950.0f && lp24)
                addStage (Shape::lowPass, lp, 1.3065629648763766, 0.0f);

            for (int b = 1; b <= 5; ++b)
            {
                const auto id = [b] (const char* suffix) { return "band_" + juce::String (b) + "_" + suffix; };
                const Shape shapes[] = { Shape::peak, Shape::lowShelf, Shape::highShelf, Shape::notch };
                const auto shape = shapes[(int) held (eq, id ("type"))];
                const auto gain = held (eq, id ("gain_db"));

                if (held (eq, id ("enabled")) > 0.5f && (gain != 0.0f || shape == Shape::notch))
                    addStage (shape, held (eq, id ("freq_hz")), held (eq, id ("q")), shape == Shape::notch ? 0.0f : gain);
            }

            // The plug-in runs with denormals flushed; so does the reference.
            const juce::ScopedNoDenormals noDenormals;
            auto expected = noise;

            for (auto& stage : reference)
            {
                stage.process (expected.left.data(), expected.size(), 0);
                stage.process (expected.right.data(), expected.size(), 1);
            }

            if (const auto trim = held (eq, "output_trim_db"); trim != 0.0f)
            {
                const auto gain = stock::dsp::decibelsToGain (trim);

                for (int i = 0; i < expected.size(); ++i)
                {
                    expected.left[(size_t) i] *= gain;
                    expected.right[(size_t) i] *= gain;
                }
            }

            const auto out = render (eq, noise, blockSize);
            EXPECT_EQ (out.left, expected.left);
            EXPECT_EQ (out.right, expected.right);
        }
    }
}

// Flat bands are left out of the cascade: the EQ as inserted passes audio through bit for bit, and
// so does a band brought back to 0 dB once its ringing has died away; a boost between still counts.
TEST (KavroEQPlugin, FlatBandsPassAudioThroughUnchanged)
{
    KavroEQPlugin eq;
    eq.prepareToPlay (48000.0, 256);
    Signal noise (48000);
    juce::Random random (7);

    for (int i = 0; i < noise.size(); ++i)
    {
        noise.left[(size_t) i] = random.nextFloat() - 0.5f;
        noise.right[(size_t) i] = random.nextFloat() - 0.5f;
    }

    const auto flat = render (eq, noise, 256);
    EXPECT_EQ (flat.left, noise.left);
    EXPECT_EQ (flat.right, noise.right);

    setParameter (eq, "band_1_gain_db", 6.0f);
    const auto boosted = render (eq, noise, 256);
    EXPECT_NE (boosted.left, noise.left);

    setParameter (eq, "band_1_gain_db", 0.0f);
    render (eq, noise, 256);
    Signal silence (48000);
    render (eq, silence, 256); // the 100 Hz band rings out
    const auto flatAgain = render (eq, noise, 256);
    EXPECT_EQ (flatAgain.left, noise.left);
    EXPECT_EQ (flatAgain.right, noise.right);
}
} // namespace kavrodaw::test
