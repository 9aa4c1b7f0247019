#include "stock_plugins/KavroEQPlugin.h"

#include "plugins/internal/InternalStockPlugins.h"

#include "stock_plugins/dsp/BiquadCascade.h"

#include <limits>

namespace kavrodaw::stock
{
namespace
{
using Shape = dsp::BiquadCoefficients::Shape;

constexpr float defaultBandHz[] = { 100.0f, 400.0f, 1500.0f, 5000.0f, 10000.0f };

// The cut-offs of the second-order stages of a 4th-order Butterworth filter.
constexpr double butterworthQ2 = 0.70710678118654752;
constexpr double butterworthQ4[] = { 0.54119610014619698, 1.3065629648763766 };

constexpr float highPassOffBelowHz = 21.0f;
constexpr float lowPassOffAboveHz = 19950.0f;

juce::String bandId (int band, const char* suffix)
{
    return "band_" + juce::String (band + 1) + "_" + suffix;
}

struct BandProgram { bool enabled; int type; float frequency, gain, q; };
struct EqProgram { float hpf; int hpfSlope; float lpf; int lpfSlope; BandProgram bands[5]; float trim; };

// Types: 0 peak, 1 low shelf, 2 high shelf, 3 notch.
constexpr EqProgram eqPrograms[] = {
    { 20.0f, 0, 20000.0f, 0, { { true, 0, 100.0f, 0.0f, 1.0f }, { true, 0, 400.0f, 0.0f, 1.0f }, { true, 0, 1500.0f, 0.0f, 1.0f },
                               { true, 0, 5000.0f, 0.0f, 1.0f }, { true, 0, 10000.0f, 0.0f, 1.0f } }, 0.0f },   // Default
    { 90.0f, 1, 20000.0f, 0, { { true, 0, 200.0f, -2.0f, 1.2f }, { true, 0, 350.0f, -2.5f, 1.4f }, { true, 0, 3000.0f, 2.5f, 1.0f },
                               { true, 0, 5500.0f, 1.5f, 1.2f }, { true, 2, 11000.0f, 3.0f, 0.7f } }, 0.0f },   // Vocal clarity
    { 20.0f, 0, 20000.0f, 0, { { true, 1, 90.0f, 4.0f, 0.7f }, { true, 0, 400.0f, -1.0f, 0.8f }, { true, 0, 1200.0f, -2.0f, 0.7f },
                               { true, 0, 4000.0f, 0.0f, 1.0f }, { true, 2, 9000.0f, 4.0f, 0.7f } }, -1.5f },   // Smile curve
    { 120.0f, 1, 20000.0f, 0, { { true, 0, 100.0f, 0.0f, 1.0f }, { true, 0, 400.0f, 0.0f, 1.0f }, { true, 0, 1500.0f, 0.0f, 1.0f },
                                { true, 0, 5000.0f, 0.0f, 1.0f }, { true, 0, 10000.0f, 0.0f, 1.0f } }, 0.0f },  // Low cut mix
    { 20.0f, 0, 20000.0f, 0, { { true, 0, 100.0f, 0.0f, 1.0f }, { true, 0, 400.0f, 0.0f, 1.0f }, { true, 0, 1500.0f, 0.0f, 1.0f },
                               { true, 0, 6000.0f, 1.0f, 0.8f }, { true, 2, 12000.0f, 5.0f, 0.6f } }, 0.0f },   // Air boost
    { 30.0f, 0, 20000.0f, 0, { { true, 0, 100.0f, 0.0f, 1.0f }, { true, 0, 300.0f, -4.0f, 1.4f }, { true, 0, 500.0f, -2.0f, 1.2f },
                               { true, 0, 5000.0f, 0.0f, 1.0f }, { true, 0, 10000.0f, 0.0f, 1.0f } }, 0.0f },   // Mud cut
    { 20.0f, 0, 20000.0f, 0, { { true, 0, 100.0f, 0.0f, 1.0f }, { true, 0, 400.0f, 0.0f, 1.0f }, { true, 0, 2500.0f, 2.0f, 1.0f },
                               { true, 0, 4500.0f, 3.0f, 1.2f }, { true, 0, 10000.0f, 0.0f, 1.0f } }, 0.0f },   // Presence
    { 25.0f, 1, 19000.0f, 0, { { true, 1, 60.0f, 0.8f, 0.7f }, { true, 0, 250.0f, -0.8f, 0.8f }, { true, 0, 1500.0f, 0.0f, 1.0f },
                               { true, 0, 3500.0f, -0.5f, 1.0f }, { true, 2, 12000.0f, 1.0f, 0.7f } }, 0.0f },  // Master gentle
    { 400.0f, 1, 5000.0f, 1, { { true, 0, 100.0f, 0.0f, 1.0f }, { true, 0, 800.0f, 3.0f, 0.9f }, { true, 0, 1800.0f, 4.0f, 1.2f },
                               { true, 0, 5000.0f, 0.0f, 1.0f }, { true, 0, 10000.0f, 0.0f, 1.0f } }, -2.0f },  // Radio band
    { 20.0f, 0, 20000.0f, 0, { { true, 0, 100.0f, 0.0f, 1.0f }, { true, 0, 400.0f, 0.0f, 1.0f }, { true, 0, 2800.0f, -2.0f, 2.0f },
                               { true, 0, 4200.0f, -3.5f, 3.0f }, { true, 2, 9000.0f, -2.0f, 0.7f } }, 0.0f },  // De-harsh
};
} // namespace

KavroEQPlugin::KavroEQPlugin() : StockEffectPlugin (plugins::InternalStockPlugins::fillEqDescription, "KavroEQ")
{
    hpfHz = addFloat ("hpf_hz", "HPF Hz", 20.0f, 500.0f, 1.0f, 0.5f, 20.0f, "Hz");
    hpfSlope = addChoice ("hpf_slope", "HPF slope", { "12", "24" }, 0);
    lpfHz = addFloat ("lpf_hz", "LPF Hz", 5000.0f, 20000.0f, 1.0f, 0.5f, 20000.0f, "Hz");
    lpfSlope = addChoice ("lpf_slope", "LPF slope", { "12", "24" }, 0);

    for (int b = 0; b < numBands; ++b)
    {
        const auto label = "Band " + juce::String (b + 1);
        auto& band = bands[(size_t) b];
        band.enabled = addBool (bandId (b, "enabled").toRawUTF8(), (label + " on").toRawUTF8(), true);
        band.type = addChoice (bandId (b, "type").toRawUTF8(), (label + " type").toRawUTF8(),
                               { "peak", "low_shelf", "high_shelf", "notch" }, 0);
        band.frequency = addFloat (bandId (b, "freq_hz").toRawUTF8(), (label + " freq").toRawUTF8(),
                                   20.0f, 20000.0f, 1.0f, 0.25f, defaultBandHz[b], "Hz");
        band.gain = addFloat (bandId (b, "gain_db").toRawUTF8(), (label + " gain").toRawUTF8(),
                              -15.0f, 15.0f, 0.1f, 1.0f, 0.0f, "dB");
        band.q = addFloat (bandId (b, "q").toRawUTF8(), (label + " Q").toRawUTF8(), 0.35f, 18.0f, 0.01f, 0.4f, 1.0f, "");
    }

    trimDb = addFloat ("output_trim_db", "Output trim", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB");
    addBool ("bypass", "Bypass", false);

    ring.assign ((size_t) fftSize, 0.0f);
    window.resize ((size_t) fftSize);
    fftRe.assign ((size_t) fftSize, 0.0f);
    fftIm.assign ((size_t) fftSize, 0.0f);
    twiddleCos.resize ((size_t) fftSize / 2);
    twiddleSin.resize ((size_t) fftSize / 2);
    bitReversed.resize ((size_t) fftSize);

    for (int i = 0; i < fftSize; ++i)
    {
        window[(size_t) i] = 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::twoPi * i / fftSize);
        int r = 0;

        for (int bit = 0; bit < fftOrder; ++bit)
            r |= ((i >> bit) & 1) << (fftOrder - 1 - bit);

        bitReversed[(size_t) i] = r;
    }

    for (int i = 0; i < fftSize / 2; ++i)
    {
        twiddleCos[(size_t) i] = (float) std::cos (juce::MathConstants<double>::twoPi * i / fftSize);
        twiddleSin[(size_t) i] = (float) -std::sin (juce::MathConstants<double>::twoPi * i / fftSize);
    }

    for (auto& p : spectrumPointsDb)
        p.store (-100.0f, std::memory_order_relaxed);

    prepareEffect (44100.0);
}

KavroEQPlugin::~KavroEQPlugin() = default;

juce::StringArray KavroEQPlugin::getProgramNames() const
{
    return { "Default", "Vocal clarity", "Smile curve", "Low cut mix", "Air boost",
             "Mud cut", "Presence", "Master gentle", "Radio band", "De-harsh" };
}

void KavroEQPlugin::applyProgram (int index)
{
    const auto& p = eqPrograms[juce::jlimit (0, 9, index)];
    applyValues ({ { "hpf_hz", p.hpf }, { "hpf_slope", (float) p.hpfSlope }, { "lpf_hz", p.lpf },
                   { "lpf_slope", (float) p.lpfSlope }, { "output_trim_db", p.trim }, { "bypass", 0.0f } });

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = p.bands[b];
        auto& params = bands[(size_t) b];
        params.enabled->setValueNotifyingHost (band.enabled ? 1.0f : 0.0f);
        params.type->setValueNotifyingHost (params.type->convertTo0to1 ((float) band.type));
        params.frequency->setValueNotifyingHost (params.frequency->convertTo0to1 (band.frequency));
        params.gain->setValueNotifyingHost (params.gain->convertTo0to1 (band.gain));
        params.q->setValueNotifyingHost (params.q->convertTo0to1 (band.q));
    }
}

std::array<KavroEQPlugin::StageSettings, KavroEQPlugin::numStages> KavroEQPlugin::targetStages() const noexcept
{
    std::array<StageSettings, numStages> s {};
    const auto hp = hpfHz->get(), lp = lpfHz->get();
    const auto hp24 = hpfSlope->getIndex() == 1, lp24 = lpfSlope->getIndex() == 1;

    s[0] = { hp > highPassOffBelowHz, Shape::highPass, hp, hp24 ? butterworthQ4[0] : butterworthQ2, 0.0 };
    s[1] = { hp > highPassOffBelowHz && hp24, Shape::highPass, hp, butterworthQ4[1], 0.0 };
    s[2] = { lp < lowPassOffAboveHz, Shape::lowPass, lp, lp24 ? butterworthQ4[0] : butterworthQ2, 0.0 };
    s[3] = { lp < lowPassOffAboveHz && lp24, Shape::lowPass, lp, butterworthQ4[1], 0.0 };

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        const auto type = band.type->getIndex();
        const auto shape = type == 1 ? Shape::lowShelf : type == 2 ? Shape::highShelf : type == 3 ? Shape::notch : Shape::peak;
        s[(size_t) (4 + b)] = { band.enabled->get(), shape, band.frequency->get(), band.q->get(),
                                shape == Shape::notch ? 0.0 : (double) band.gain->get() };
    }

    return s;
}

void KavroEQPlugin::getMagnitudeResponseDb (const float* frequencies, float* responseDb, int count) const
{
    if (frequencies == nullptr || responseDb == nullptr || count < 1)
        return;

    const auto rate = getSampleRateHz();
    const auto settings = targetStages();
    std::array<dsp::BiquadCoefficients, numStages> coefficients;
    int numActive = 0;

    for (const auto& s : settings)
        if (s.active)
            coefficients[(size_t) numActive++] = dsp::BiquadCoefficients::make (s.shape, s.frequencyHz, s.q, s.gainDb, rate);

    const auto trim = trimDb->get();

    for (int i = 0; i < count; ++i)
    {
        const auto f = juce::jlimit (1.0, 0.49 * rate, (double) frequencies[i]);
        double magnitudeSquared = 1.0;

        for (int s = 0; s < numActive; ++s)
            magnitudeSquared *= coefficients[(size_t) s].magnitudeSquaredAt (f, rate);

        const auto db = magnitudeSquared > 0.0 ? 10.0 * std::log10 (magnitudeSquared) : -100.0;
        responseDb[i] = (float) juce::jmax (-100.0, db) + trim;
    }
}

void KavroEQPlugin::getInputSpectrumDb (const float* frequencies, float* spectrumDb, int count) const
{
    if (frequencies == nullptr || spectrumDb == nullptr || count < 1)
        return;

    constexpr auto last = (float) (numAnalyserPoints - 1);

    for (int i = 0; i < count; ++i)
    {
        const auto f = juce::jlimit (20.0f, 20000.0f, frequencies[i]);
        const auto position = juce::jlimit (0.0f, last, std::log (f / 20.0f) / std::log (1000.0f) * last);
        const auto index = juce::jmin ((int) position, numAnalyserPoints - 2);
        const auto frac = position - (float) index;
        const auto a = spectrumPointsDb[(size_t) index].load (std::memory_order_relaxed);
        const auto b = spectrumPointsDb[(size_t) index + 1].load (std::memory_order_relaxed);
        spectrumDb[i] = a + frac * (b - a);
    }
}

void KavroEQPlugin::setAnalyserActive (bool shouldRun) noexcept
{
    analyserUsers.fetch_add (shouldRun ? 1 : -1, std::memory_order_relaxed);
}

void KavroEQPlugin::prepareEffect (double rate)
{
    sampleRate = rate;

    for (auto& stage : stages)
    {
        stage.frequency.reset (rate, dsp::glideSeconds);
        stage.q.reset (rate, dsp::glideSeconds);
        stage.gainDb.reset (rate, dsp::glideSeconds);
    }

    trimGain.reset (rate, dsp::glideSeconds);

    // Each analyser point covers the bins between its neighbours' midpoints.
    constexpr auto last = (double) (numAnalyserPoints - 1);
    const auto binOf = [rate] (double hz) { return hz * fftSize / rate; };

    for (int k = 0; k < numAnalyserPoints; ++k)
    {
        const auto centre = 20.0 * std::pow (1000.0, k / last);
        const auto lower = 20.0 * std::pow (1000.0, (k - 0.5) / last);
        const auto upper = 20.0 * std::pow (1000.0, (k + 0.5) / last);
        pointBin[(size_t) k] = (float) juce::jlimit (0.0, fftSize / 2.0 - 1.0, binOf (centre));
        pointLowBin[(size_t) k] = juce::jlimit (1, fftSize / 2 - 1, (int) std::ceil (binOf (lower)));
        pointHighBin[(size_t) k] = juce::jlimit (1, fftSize / 2 - 1, (int) std::floor (binOf (upper)));
    }
}

void KavroEQPlugin::resetEffect() noexcept
{
    const auto targets = targetStages();

    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        stage.applied = targets[s];
        stage.frequency.setCurrentAndTargetValue ((float) targets[s].frequencyHz);
        stage.q.setCurrentAndTargetValue ((float) targets[s].q);
        stage.gainDb.setCurrentAndTargetValue ((float) targets[s].gainDb);
        stage.filter.setCoefficients (dsp::BiquadCoefficients::make (targets[s].shape, targets[s].frequencyHz,
                                                                     targets[s].q, targets[s].gainDb, sampleRate));
        stage.filter.reset();
        stage.running = targets[s].active;
    }

    stagesSettled = false;
    cascadeIdle = false;
    trimGainForDb = trimDb->get();
    trimGain.setCurrentAndTargetValue (dsp::decibelsToGain (trimGainForDb));
    std::fill (ring.begin(), ring.end(), 0.0f);
    ringPosition = 0;
    samplesUntilAnalysis = analyserHop;
}

void KavroEQPlugin::beginBlock() noexcept
{
    // The stage parameters are read once a block; the stages still glide chunk by chunk.
    auto& values = blockParameters;
    values[0] = hpfHz->get();
    values[1] = (float) hpfSlope->getIndex();
    values[2] = lpfHz->get();
    values[3] = (float) lpfSlope->getIndex();

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        auto* v = values.data() + 4 + 5 * b;
        v[0] = band.enabled->get() ? 1.0f : 0.0f;
        v[1] = (float) band.type->getIndex();
        v[2] = band.frequency->get();
        v[3] = band.gain->get();
        v[4] = band.q->get();
    }

    parametersMoved = values != stageParameters;
}

void KavroEQPlugin::updateStages (int numSamples) noexcept
{
    if (stagesSettled && ! parametersMoved)
        return;

    stageParameters = blockParameters;
    parametersMoved = false;
    stagesSettled = true;
    cascadeIdle = false;
    const auto targets = targetStages();

    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];
        const auto& target = targets[s];

        if (target.active != stage.running || target.shape != stage.applied.shape)
        {
            // A stage that switches in or changes shape starts from its target, with fresh state.
            stage.frequency.setCurrentAndTargetValue ((float) target.frequencyHz);
            stage.q.setCurrentAndTargetValue ((float) target.q);
            stage.gainDb.setCurrentAndTargetValue ((float) target.gainDb);
            stage.filter.reset();
            stage.running = target.active;
        }
        else
        {
            stage.frequency.setTargetValue ((float) target.frequencyHz);
            stage.q.setTargetValue ((float) target.q);
            stage.gainDb.setTargetValue ((float) target.gainDb);
        }

        if (! stage.running)
            continue;

        // A gliding stage takes the glide's values; a settled one its target itself, so it plays
        // the filter the response shows (the glide holds floats: a Butterworth Q would come out
        // rounded).
        const auto gliding = stage.frequency.isSmoothing() || stage.q.isSmoothing() || stage.gainDb.isSmoothing();
        const auto now = gliding ? StageSettings { true, target.shape, stage.frequency.getCurrentValue(), stage.q.getCurrentValue(),
                                                   stage.gainDb.getCurrentValue() }
                                 : target;

        if (! (now == stage.applied))
        {
            stage.applied = now;
            stage.filter.setCoefficients (dsp::BiquadCoefficients::make (now.shape, now.frequencyHz, now.q, now.gainDb, sampleRate));
        }

        // A stage gliding in this chunk needs the next chunk too, to take up its final value.
        if (gliding)
            stagesSettled = false;

        stage.frequency.skip (numSamples);
        stage.q.skip (numSamples);
        stage.gainDb.skip (numSamples);
    }
}

inline bool KavroEQPlugin::isTransparent (const StageState& stage) noexcept
{
    // A peak or shelf at exactly 0 dB has b = a, so from a silent state it passes its input
    // through unchanged and its state stays silent: leaving it out is bit-exact. A stage still
    // ringing out from an earlier boost or cut keeps running until its state has decayed.
    const auto& f = stage.filter;
    return stage.applied.gainDb == 0.0 && stage.applied.shape != Shape::notch && stage.applied.shape != Shape::highPass
        && stage.applied.shape != Shape::lowPass && f.s1[0] == 0.0f && f.s1[1] == 0.0f && f.s2[0] == 0.0f && f.s2[1] == 0.0f;
}

void KavroEQPlugin::processChunk (float* const* ch, int numChannels, int n) noexcept
{
    if (analyserUsers.load (std::memory_order_relaxed) > 0)
        pushToAnalyser (ch[0], ch[numChannels > 1 ? 1 : 0], n);

    updateStages (n);

    if (const auto trim = trimDb->get(); trim != trimGainForDb)
    {
        trimGainForDb = trim;
        trimGain.setTargetValue (dsp::decibelsToGain (trim));
    }

    // A still trim goes out with the cascade's own writes; a gliding one after them.
    const auto gliding = trimGain.isSmoothing();
    const auto stillTrim = gliding ? 1.0f : trimGain.getTargetValue();

    // While nothing moved since a chunk that found every stage off or transparent (and so
    // left their states silent), this one finds the same.
    const auto cascadeRan = ! cascadeIdle && runStages (ch, numChannels, n, stillTrim);

    if (gliding)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto g = trimGain.getNextValue();

            for (int c = 0; c < numChannels; ++c)
                ch[c][i] *= g;
        }
    }
    else if (stillTrim != 1.0f && ! cascadeRan)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (ch[c], stillTrim, n);
    }
}

bool KavroEQPlugin::runStages (float* const* ch, int numChannels, int n, float outputGain) noexcept
{
    dsp::Biquad* running[numStages];
    int count = 0;

    for (auto& stage : stages)
        if (stage.running && ! isTransparent (stage))
            running[count++] = &stage.filter;

    if (count > 0)
        dsp::runBiquadCascade (running, count, ch[0], ch[numChannels > 1 ? 1 : 0], numChannels > 1, n, outputGain);

    cascadeIdle = count == 0;
    return count > 0;
}

int KavroEQPlugin::longestChunk() const noexcept
{
    // Settled stages keep their coefficients until a parameter moves, which the next block
    // finds: the cascade can take the rest of this one at once.
    return stagesSettled && ! parametersMoved ? std::numeric_limits<int>::max() : dsp::chunkSize;
}

void KavroEQPlugin::pushToAnalyser (const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        ring[(size_t) ringPosition] = 0.5f * (left[i] + right[i]);
        ringPosition = (ringPosition + 1) & (fftSize - 1);

        if (--samplesUntilAnalysis <= 0)
        {
            samplesUntilAnalysis = analyserHop;
            runAnalyser();
        }
    }
}

void KavroEQPlugin::runAnalyser() noexcept
{
    // Oldest sample first, windowed, in bit-reversed order for the in-place transform.
    for (int i = 0; i < fftSize; ++i)
    {
        const auto j = (size_t) bitReversed[(size_t) i];
        fftRe[j] = ring[(size_t) ((ringPosition + i) & (fftSize - 1))] * window[(size_t) i];
        fftIm[j] = 0.0f;
    }

    for (int size = 2; size <= fftSize; size <<= 1)
    {
        const auto half = size >> 1;
        const auto step = fftSize / size;

        for (int start = 0; start < fftSize; start += size)
        {
            for (int k = 0; k < half; ++k)
            {
                const auto wr = twiddleCos[(size_t) (k * step)], wi = twiddleSin[(size_t) (k * step)];
                const auto a = (size_t) (start + k), b = (size_t) (start + k + half);
                const auto tr = fftRe[b] * wr - fftIm[b] * wi;
                const auto ti = fftRe[b] * wi + fftIm[b] * wr;
                fftRe[b] = fftRe[a] - tr;
                fftIm[b] = fftIm[a] - ti;
                fftRe[a] += tr;
                fftIm[a] += ti;
            }
        }
    }

    // A full-scale sine reads 0 dB: the Hann window's coherent gain is one half.
    constexpr auto scale = 4.0f / (float) fftSize;
    const auto magnitudeAt = [this] (int bin)
    {
        return std::sqrt (fftRe[(size_t) bin] * fftRe[(size_t) bin] + fftIm[(size_t) bin] * fftIm[(size_t) bin]);
    };

    for (int k = 0; k < numAnalyserPoints; ++k)
    {
        float magnitude;

        if (pointHighBin[(size_t) k] > pointLowBin[(size_t) k])
        {
            magnitude = 0.0f;

            for (int bin = pointLowBin[(size_t) k]; bin <= pointHighBin[(size_t) k]; ++bin)
                magnitude = juce::jmax (magnitude, magnitudeAt (bin));
        }
        else
        {
            const auto position = pointBin[(size_t) k];
            const auto bin = (int) position;
            const auto frac = position - (float) bin;
            magnitude = magnitudeAt (bin) + frac * (magnitudeAt (bin + 1) - magnitudeAt (bin));
        }

        const auto db = dsp::gainToDecibels (magnitude * scale);
        auto& point = spectrumPointsDb[(size_t) k];
        const auto old = point.load (std::memory_order_relaxed);
        point.store (old + 0.3f * (db - old), std::memory_order_relaxed);
    }
}
} // namespace kavrodaw::stock
