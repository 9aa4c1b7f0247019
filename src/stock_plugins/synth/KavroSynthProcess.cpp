#include "stock_plugins/synth/KavroSynthPlugin.h"
#include "stock_plugins/StockMidi.h"

namespace kavrodaw::stock
{
namespace
{
using Coeffs = juce::dsp::IIR::Coefficients<float>;
using ArrayCoeffs = juce::dsp::IIR::ArrayCoefficients<float>;

constexpr float twoPiF = juce::MathConstants<float>::twoPi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

inline float dbToGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }
inline double wrap01 (double p) noexcept { return p - std::floor (p); }

inline float warpPhase (float p, float amount, int mode) noexcept
{
    if (amount <= 0.000001f)
        return p;

    if (mode == 1)
    {
        const auto x = p * (1.0f + 5.0f * amount);
        return x - std::floor (x);
    }

    if (mode == 3)
    {
        const auto steps = std::floor (31.0f * amount) + 1.0f;
        return std::floor (p * steps) / steps;
    }

    return p;
}

inline float warpShape (float s, float amount, int mode) noexcept
{
    return mode == 2 && amount > 0.000001f ? std::tanh ((7.0f * amount + 1.0f) * s) : s;
}

inline float blep (float t, float dt) noexcept
{
    if (dt < 0.000000001f)
        return 0.0f;

    if (t < dt)
    {
        const auto x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }

    if (t > 1.0f - dt)
    {
        const auto x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }

    return 0.0f;
}

inline float shapeSample (float v, float g, float a, int shape) noexcept
{
    switch (shape)
    {
        case 1: return juce::jlimit (-1.0f, 1.0f, g * v);
        case 2:
        {
            const auto x = g * v;
            const auto m = std::fmod (std::abs (x) + 1.0f, 4.0f);
            const auto t = m < 2.0f ? m - 1.0f : 3.0f - m;
            return x >= 0.0f ? t : -t;
        }
        case 3: return v >= 0.0f ? std::tanh (g * v) : juce::jlimit (-1.0f, 1.0f, g * v);
        case 4:
        {
            const auto q = std::pow (2.0f, 16.0f - 13.0f * a);
            return std::round (g * v * q) / q;
        }
        case 5: return std::abs (g * v);
        case 6: return std::sin (g * v * juce::MathConstants<float>::pi);
        case 7:
        {
            const auto x = g * v;
            return x / (1.0f + std::abs (x));
        }
        default: return v + (std::tanh (g * v) - v) * a;
    }
}

void stepEnvelope (int& stage, float& level, float releaseStart, double& counter, double a, double d, float s, double r) noexcept
{
    switch (stage)
    {
        case 0:
            counter += 1.0;
            level = a > 1.0 ? (float) (counter / a) : 1.0f;
            if (counter >= a) { stage = 1; counter = 0.0; level = 1.0f; }
            break;
        case 1:
            if (d < 1.0) { stage = 2; level = s; break; }
            counter += 1.0;
            level = 1.0f + (float) (counter / d) * (s - 1.0f);
            if (counter >= d) { stage = 2; level = s; }
            break;
        case 2: level = s; break;
        case 3:
            counter += 1.0;
            level = r > 1.0 ? (float) (1.0 - counter / r) * releaseStart : 0.0f;
            break;
        default: break;
    }
}

/** The framework's second-order low-, high- and band-pass coefficients (same arithmetic),
    written straight into a filter's normalised coefficient array (b0, b1, b2, a1, a2).
*/
inline void writeCoefficients (float* c, int type, double sampleRate, float frequency, float q) noexcept
{
    const auto w = juce::MathConstants<float>::pi * frequency / static_cast<float> (sampleRate);
    const auto invQ = 1 / q;

    if (type == 1)
    {
        const auto n = std::tan (w);
        const auto nSquared = n * n;
        const auto c1 = 1 / (1 + invQ * n + nSquared);
        c[0] = c1; c[1] = c1 * -2; c[2] = c1; c[3] = c1 * 2 * (nSquared - 1); c[4] = c1 * (1 - invQ * n + nSquared);
        return;
    }

    const auto n = 1 / std::tan (w);
    const auto nSquared = n * n;
    const auto c1 = 1 / (1 + invQ * n + nSquared);

    if (type == 2)
    {
        c[0] = c1 * n * invQ; c[1] = 0; c[2] = -c1 * n * invQ;
    }
    else
    {
        c[0] = c1; c[1] = c1 * 2; c[2] = c1;
    }

    c[3] = c1 * 2 * (1 - nSquared);
    c[4] = c1 * (1 - invQ * n + nSquared);
}

/** sin (2 pi phase) for a phase in [0, 1) from a 4096-point table with linear
    interpolation: within 3e-7 of the exact value (below -130 dB).
*/
struct SineTable
{
    static constexpr int size = 4096;
    std::array<float, size + 1> values {};

    SineTable()
    {
        for (int i = 0; i <= size; ++i)
            values[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * i / size);
    }

    float operator() (double phase) const noexcept
    {
        const auto x = phase * size;
        const auto i = juce::jlimit (0, size - 1, (int) x);
        const auto t = (float) (x - i);
        return values[(size_t) i] + t * (values[(size_t) i + 1] - values[(size_t) i]);
    }
};

const SineTable sineTable;

constexpr int fx3perm[8][3] = { { 0, 1, 2 }, { 2, 0, 1 }, { 0, 2, 1 }, { 1, 0, 2 }, { 2, 1, 0 }, { 1, 2, 0 }, { 0, 1, 2 }, { 1, 0, 2 } };
} // namespace

struct KavroSynthPlugin::Snapshot
{
    float masterGain, basePosition, cutoff, q, drive, keytrack;
    int filterType;
    double ampA, ampD, ampR, fA, fD, fR, pA, pD;
    float ampS, fS, fEnvAmount, pitchAmount;
    double lfo1Rate, lfo2Rate;
    float lfo1FilterDepth, lfo2FilterDepth, lfo2TableDepth, lfo1General, lfo2General;
    int lfo1Shape, lfo2Shape, lfo1Dest, lfo2Dest;
    int engineA, warpMode, unison;
    float warpAmount, detune;
    int engineB, fmMode;
    bool bRuns;
    float bGain, bRatio, bPos, fmAmount, subGain, subRatio, noiseGain;
    bool driveOn, oversample, mbOn, eqOn, delayOn, reverbOn;
    float driveAmount, mbAmount, spread, delayFeedback, delayMix, reverbMix, reverbRoom;
    int driveShape, order;
    float wtScale, filterScale;
    std::array<float, kMaxUnison> unisonRatio; // frequency ratio of each unison copy
};

/** The two frames around a table position and the blend between them. */
struct KavroSynthPlugin::Frames
{
    const float* low;
    const float* high;
    float t;

    Frames (const float* table, float position) noexcept
    {
        const auto x = juce::jlimit (0.0f, 1.0f, position) * 31.0f;
        const auto f0 = juce::jlimit (0, 31, (int) x);
        const auto f1 = juce::jmin (f0, 30) + 1;
        t = x - (float) f0;
        low = table + f0 * frameSize;
        high = table + f1 * frameSize;
    }

    float operator() (double phase) const noexcept
    {
        const auto s = phase * frameSize;
        const auto i = (int) s;
        const auto a = i & (frameSize - 1);
        const auto b = (i + 1) & (frameSize - 1);
        const auto u = (float) (s - i);
        const auto l = (1.0f - u) * low[a] + u * low[b];
        const auto h = (1.0f - u) * high[a] + u * high[b];
        return (1.0f - t) * l + t * h;
    }
};

//==============================================================================
void KavroSynthPlugin::prepareToPlay (double rate, int blockSize)
{
    sampleRate = juce::jmax (1.0, rate);
    maxBlockSize = juce::jmax (1, blockSize);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlockSize, 1 };

    for (auto& v : voices)
    {
        writeCoefficients (v.filter.coefficients.data(), 0, sampleRate, 1000.0f, 0.707f);
        v.filter.reset();
    }

    voiceFilterCache.fill ({});
    renderBuffer.assign ((size_t) maxBlockSize, 0.0f);

    oversampler.initProcessing ((size_t) maxBlockSize);
    oversampler.reset();
    delaySize = maxBlockSize + (int) std::ceil (sampleRate * 2.2) + 8;
    delayBuffer.assign ((size_t) delaySize, 0.0f);
    delayWritePos = 0;
    delaySmoothedSamples = fxDelayTimeMs->get() * 0.001f * (float) sampleRate;

    // The parameters are set before the rate, which settles the reverb's gains on them: its first
    // samples do not glide from its default mix.
    {
        Snapshot s;
        takeSnapshot (s);
        reverb.setParameters (reverbParametersFor (s));
    }

    reverb.setSampleRate (sampleRate);
    reverb.reset();

    // Everything the delay will read lies within its longest line; the reverb's longest path is
    // about 50 ms, and its tail ends in a residue (below -96 dBFS, not falling over a second).
    delayRest.prepare (delaySize);
    reverbRest.prepare ((int) std::ceil (0.1 * sampleRate), 1.6e-5f, (int) sampleRate);
    crossoverLow.prepare (spec);
    crossoverHigh.prepare (spec);
    eqLow.coefficients = Coeffs::makeLowShelf (sampleRate, 220.0f, 0.7f, 1.0f);
    eqMid.coefficients = Coeffs::makePeakFilter (sampleRate, 1200.0f, 0.85f, 1.0f);
    eqHigh.coefficients = Coeffs::makeHighShelf (sampleRate, 5200.0f, 0.75f, 1.0f);
    eqLow.reset();
    eqMid.reset();
    eqHigh.reset();
    crossoverLow.reset();
    crossoverHigh.reset();
    updateFxFilters();

    analyserFifo.assign ((size_t) fftSize, 0.0f);
    fftData.assign ((size_t) fftSize * 2, 0.0f);
    analyserWindow.resize ((size_t) fftSize);

    for (int i = 0; i < fftSize; ++i)
        analyserWindow[(size_t) i] = (1.0f - std::cos (twoPiF * (float) i / (float) (fftSize - 1))) / 2.0f;

    fftCos.resize ((size_t) fftSize / 2);
    fftSin.resize ((size_t) fftSize / 2);

    for (int i = 0; i < fftSize / 2; ++i)
    {
        fftCos[(size_t) i] = (float) std::cos (twoPi * i / fftSize);
        fftSin[(size_t) i] = (float) -std::sin (twoPi * i / fftSize);
    }

    fftBitReverse.resize ((size_t) fftSize);

    for (int i = 0; i < fftSize; ++i)
    {
        int r = 0;
        for (int b = 1, x = i; b < fftSize; b <<= 1, x >>= 1)
            r = (r << 1) | (x & 1);
        fftBitReverse[(size_t) i] = r;
    }

    analyserFifoIndex = 0;
    samplesSinceFft = 0;
    silentAnalyserSamples = 0;
    spectrumSettledOnSilence = false;
    smoothedSpectrumDb.fill (-100.0f);

    for (auto& v : publishedSpectrumDb)
        v.store (-100.0f, std::memory_order_relaxed);
}

void KavroSynthPlugin::releaseResources() { silenceAll(); }
void KavroSynthPlugin::reset() { silenceAll(); }

void KavroSynthPlugin::updateFxFilters() noexcept
{
    crossoverLow.setCutoffFrequency (280.0f);
    crossoverHigh.setCutoffFrequency ((float) juce::jmin (3200.0, 0.45 * sampleRate));

    if (eqLow.coefficients != nullptr && eqLow.coefficients->getFilterOrder() == 2)
    {
        *eqLow.coefficients = ArrayCoeffs::makeLowShelf (sampleRate, 220.0f, 0.7f, juce::jmax (0.00001f, dbToGain (fxEqLowDb->get())));
        *eqMid.coefficients = ArrayCoeffs::makePeakFilter (sampleRate, 1200.0f, 0.85f, juce::jmax (0.00001f, dbToGain (fxEqMidDb->get())));
        *eqHigh.coefficients = ArrayCoeffs::makeHighShelf (sampleRate, 5200.0f, 0.75f, juce::jmax (0.00001f, dbToGain (fxEqHighDb->get())));
    }
}

void KavroSynthPlugin::clearEffects() noexcept
{
    std::fill (delayBuffer.begin(), delayBuffer.end(), 0.0f);
    delayWritePos = 0;
    delaySmoothedSamples = fxDelayTimeMs->get() * 0.001f * (float) sampleRate;
    reverb.reset();
    crossoverLow.reset();
    crossoverHigh.reset();
    eqLow.reset();
    eqMid.reset();
    eqHigh.reset();
}

//==============================================================================
int KavroSynthPlugin::findFreeVoice() const noexcept
{
    for (int i = 0; i < numVoices; ++i)
        if (! voices[(size_t) i].active)
            return i;

    return 0;
}

void KavroSynthPlugin::releaseVoice (Voice& v) noexcept
{
    if (v.ampStage >= 0 && v.ampStage <= 2)
    {
        v.ampReleaseStart = v.ampLevel;
        v.ampStage = 3;
        v.ampCounter = 0.0;
    }

    if (v.filterStage >= 0 && v.filterStage <= 2)
    {
        v.filterReleaseStart = v.filterLevel;
        v.filterStage = 3;
        v.filterCounter = 0.0;
    }
}

void KavroSynthPlugin::releaseNote (int note) noexcept
{
    for (auto& v : voices)
        if (v.active && v.note == note)
            releaseVoice (v);
}

void KavroSynthPlugin::noteOn (int note, float velocity) noexcept
{
    releaseNote (note);
    auto& v = voices[(size_t) findFreeVoice()];
    v.active = true;
    v.note = note;
    v.velocity = juce::jlimit (0.004f, 1.0f, velocity);
    v.ampStage = 0;
    v.ampLevel = 0.0f;
    v.ampCounter = 0.0;
    v.filterStage = 0;
    v.filterLevel = 0.0f;
    v.filterCounter = 0.0;
    v.phases[0] = 0.0;

    for (size_t k = 1; k <= 6; ++k)
        v.phases[k] = random.nextDouble();

    v.phases[7] = 0.0;
    v.phases[14] = 0.0;
    v.pitchEnvLevel = 0.0f;
    v.pitchEnvCounter = 0.0;
    v.pitchEnvStage = 0;
    v.filter.reset();

    if (lfo1Retrigger->get())
    {
        lfo1Phase = 0.0;
        lfo1Held = random.nextFloat() * 2.0f - 1.0f;
    }
}

void KavroSynthPlugin::noteOff (int note) noexcept { releaseNote (note); }

void KavroSynthPlugin::silenceAll() noexcept
{
    arpHeld.clear();
    arpCurrentNote = -1;
    sustainDown = false;
    sustainedNotes.fill (false);
    arpStep = 0;
    arpPhase = 0.0;

    for (auto& v : voices)
    {
        v.active = false;
        v.filter.reset();
    }

    clearEffects();
    uiFilterModActivity.store (0.0f, std::memory_order_relaxed);
    uiWavetableModActivity.store (0.0f, std::memory_order_relaxed);
    uiWavetablePosition.store (wavetablePosition->get(), std::memory_order_relaxed);
}

void KavroSynthPlugin::addArpHeldNote (int note, float velocity) noexcept
{
    const auto it = std::lower_bound (arpHeld.begin(), arpHeld.end(), note);

    if (it != arpHeld.end() && *it == note)
        return;

    if (arpHeld.size() >= arpHeld.capacity())
        return; // 128 keys are reserved; a key can be held only once

    arpHeld.insert (it, note);

    if (arpHeld.size() == 1)
    {
        arpCurrentNote = note;
        arpStep = 0;
        arpPhase = 0.0;
        noteOn (note, velocity);
    }
}

void KavroSynthPlugin::removeArpHeldNote (int note) noexcept
{
    const auto it = std::lower_bound (arpHeld.begin(), arpHeld.end(), note);

    if (it == arpHeld.end() || *it != note)
    {
        // A key held before the arpeggiator was switched on: its key-up still ends it.
        releaseNote (note);
        return;
    }

    arpHeld.erase (it);

    if (arpHeld.empty())
    {
        if (arpCurrentNote >= 0)
            releaseNote (arpCurrentNote);

        arpCurrentNote = -1;
        arpPhase = 0.0;
    }
    else if (note == arpCurrentNote)
    {
        releaseNote (note);
        arpStep = arpStep % (juce::uint64) arpHeld.size();
        arpCurrentNote = arpHeld[(size_t) arpStep];
        noteOn (arpCurrentNote, 0.88f);
    }
}

void KavroSynthPlugin::advanceArpeggiator (int numSamples) noexcept
{
    if (! arpEnabled->get() || arpHeld.empty() || arpCurrentNote < 0)
        return;

    arpPhase += arpRateHz->get() * numSamples / sampleRate;

    while (arpPhase >= 1.0)
    {
        arpPhase -= 1.0;
        releaseNote (arpCurrentNote);
        arpStep = (arpStep + 1) % (juce::uint64) arpHeld.size();
        arpCurrentNote = arpHeld[(size_t) arpStep];
        noteOn (arpCurrentNote, 0.88f);
    }
}

void KavroSynthPlugin::handleMidi (const juce::MidiMessage& m, bool arpOn) noexcept
{
    if (m.isAllSoundOff() || m.isAllNotesOff())
    {
        sustainDown = false;
        sustainedNotes.fill (false);
        silenceAll();
    }
    else if (m.isSustainPedalOn())
    {
        sustainDown = true;
    }
    else if (m.isSustainPedalOff())
    {
        sustainDown = false;

        for (int key = 0; key < 128; ++key)
        {
            if (sustainedNotes[(size_t) key])
            {
                sustainedNotes[(size_t) key] = false;
                if (arpOn)
                    removeArpHeldNote (key);
                else
                    noteOff (key);
            }
        }
    }
    else if (m.isNoteOn())
    {
        const auto key = m.getNoteNumber();
        sustainedNotes[(size_t) key] = false; // struck again: held by the key, not by the pedal

        if (arpOn)
            addArpHeldNote (key, m.getFloatVelocity());
        else
            noteOn (key, m.getFloatVelocity());
    }
    else if (m.isNoteOff())
    {
        const auto key = m.getNoteNumber();

        if (sustainDown)
            sustainedNotes[(size_t) key] = true;
        else if (arpOn)
            removeArpHeldNote (key);
        else
            noteOff (key);
    }
}

//==============================================================================
float KavroSynthPlugin::noteHz (int note) const noexcept
{
    return 440.0f * std::pow (2.0f, (float) (note - 69) / 12.0f);
}

float KavroSynthPlugin::wtLookup (const float* table, double phase, float position) const noexcept
{
    return Frames (table, position) (phase);
}

float KavroSynthPlugin::oscSample (double phase, float position, float amount, int mode) const noexcept
{
    const auto p = warpPhase ((float) wrap01 (phase), amount, mode);
    return warpShape (wtLookup (publishedTable.load(), p, position), amount, mode);
}

float KavroSynthPlugin::wavetableSample (double phase, float position) const noexcept
{
    return wtLookup (publishedTable.load(), wrap01 (phase), position);
}

float KavroSynthPlugin::analogOscSample (double phase, int shape, float amount, int mode, float dt) const noexcept
{
    const auto p = warpPhase ((float) wrap01 (phase), amount, mode);
    float s;

    switch (shape)
    {
        case 1: s = 2.0f * p - 1.0f - blep (p, dt); break;
        case 2:
        {
            auto h = p + 0.5f;
            h -= std::floor (h);
            s = (p < 0.5f ? 1.0f : -1.0f) + blep (p, dt) - blep (h, dt);
            break;
        }
        case 4: s = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p; break;
        default: s = std::sin (twoPiF * p); break;
    }

    return warpShape (s, amount, mode);
}

float KavroSynthPlugin::oscillatorSection (Voice& v, float f, const Snapshot& s, const Frames& framesA, const Frames& framesB,
                                           float warp) noexcept
{
    // Every phase handed to oscA and oscB is already within [0, 1).
    const auto sr = (float) sampleRate;
    auto oscA = [&] (double phase, float dt)
    {
        if (s.engineA >= 1 && s.engineA <= 4)
            return analogOscSample (phase, s.engineA, warp, s.warpMode, dt);

        const auto p = warpPhase ((float) phase, warp, s.warpMode);
        return warpShape (framesA (p), warp, s.warpMode);
    };
    auto oscB = [&] (double phase, float dt)
    {
        if (s.engineB == 0 || s.engineB == 5)
            return framesB (phase);

        return analogOscSample (phase, s.engineB, 0.0f, 0, dt);
    };

    float a = 0.0f;
    const auto n = s.unison;

    if (n >= 2)
    {
        for (int k = 0; k < n; ++k)
        {
            const auto inc = s.unisonRatio[(size_t) k] * f / sr;
            auto& ph = v.phases[(size_t) k];
            ph += inc;
            while (ph >= 1.0) ph -= 1.0;
            a += oscA (ph, inc);
        }

        a /= std::sqrt ((float) n);
    }
    else
    {
        const auto inc = f / sr;
        auto& ph = v.phases[0];
        ph += inc;
        while (ph >= 1.0) ph -= 1.0;
        a = oscA (ph, inc);
    }

    float b = 0.0f;
    float incB = 0.0f;

    if (s.bRuns)
    {
        incB = s.bRatio * f / sr;
        auto& ph = v.phases[7];
        ph += incB;
        while (ph >= 1.0) ph -= 1.0;
        b = oscB (ph, incB);
    }

    if (s.fmMode == 1 && s.fmAmount > 0.0f && n == 1)
        a = oscA (wrap01 (v.phases[0] + s.fmAmount * b), f / sr);

    if (s.fmMode == 0)
        return s.bGain > 0.0f ? a + b * s.bGain : a;

    if (s.fmMode == 2 && s.bGain > 0.0f)
    {
        const auto modulated = s.fmAmount > 0.0f ? oscB (wrap01 (v.phases[7] + s.fmAmount * a), incB) : b;
        return a + modulated * s.bGain;
    }

    return a;
}

float KavroSynthPlugin::lfoValue (int shape, double phase, float held, int lfo) const noexcept
{
    switch (shape)
    {
        case 1: return (float) (std::asin (juce::jlimit (-1.0, 1.0, std::sin (phase))) * 2.0 / juce::MathConstants<double>::pi);
        case 2: return (float) (2.0 * wrap01 (phase / twoPi) - 1.0);
        case 3: return std::sin (phase) >= 0.0 ? 1.0f : -1.0f;
        case 4: return held;
        case 5:
        {
            const auto& curve = lfo == 0 ? lfo1Curve : lfo2Curve;
            const auto x = (float) (phase / twoPi) * 63.0f;
            const auto j = juce::jlimit (0, 62, (int) std::floor (x));
            const auto t = x - (float) j;
            return (1.0f - t) * curve[(size_t) j].load (std::memory_order_relaxed)
                   + t * curve[(size_t) j + 1].load (std::memory_order_relaxed);
        }
        default: return (float) std::sin (phase);
    }
}

void KavroSynthPlugin::takeSnapshot (Snapshot& s) const noexcept
{
    const auto sr = sampleRate;
    auto samples = [sr] (float ms) { return (double) ms * 0.001 * sr; };
    const auto m = [this] (int i) { return macros[(size_t) i]->get(); };
    const auto k = m (7) * 0.65f + 0.35f;

    s.masterGain = dbToGain (masterVolumeDb->get());
    s.basePosition = wavetablePosition->get() + (m (1) - 0.5f) * 0.12f;
    s.cutoff = filterCutoffHz->get();
    s.q = 7.293f * filterResonance->get() + 0.707f;
    s.filterType = filterType->getIndex();
    s.drive = filterInputDrive->get();
    s.keytrack = 0.01f * filterKeytrackPct->get();
    s.ampA = samples (ampAttackMs->get());
    s.ampD = samples (ampDecayMs->get());
    s.ampR = samples (ampReleaseMs->get());
    s.ampS = 0.01f * ampSustainPct->get();
    s.fA = samples (filtEnvAttackMs->get());
    s.fD = samples (filtEnvDecayMs->get());
    s.fR = samples (filtEnvReleaseMs->get());
    s.fS = 0.01f * filtEnvSustainPct->get();
    s.fEnvAmount = filtEnvAmountSemis->get() * (m (0) * 0.6f + 0.4f);
    s.pitchAmount = pitchEnvAmountSt->get();
    s.pA = samples (pitchEnvAttackMs->get());
    s.pD = samples (pitchEnvDecayMs->get());
    s.lfo1Rate = lfoRateHz->get() * twoPi;
    s.lfo2Rate = lfo2RateHz->get() * twoPi;
    s.lfo1FilterDepth = lfoDepthFilterSemis->get() * k;
    s.lfo2FilterDepth = lfo2DepthFilterSemis->get() * k;
    s.lfo2TableDepth = lfo2DepthWt->get() * k;
    s.lfo1General = s.lfo1FilterDepth / 36.0f;
    s.lfo2General = s.lfo2FilterDepth / 36.0f + s.lfo2TableDepth;
    s.lfo1Shape = lfo1Shape->getIndex();
    s.lfo2Shape = lfo2Shape->getIndex();
    s.lfo1Dest = modLfo1Dest->getIndex();
    s.lfo2Dest = modLfo2Dest->getIndex();
    s.engineA = oscEngine->getIndex();
    s.warpMode = warpMode->getIndex();
    s.warpAmount = warpAmount->get();
    s.unison = juce::jlimit (1, kMaxUnison, unisonVoices->get());
    s.detune = unisonDetuneCents->get() * (m (2) * 0.8f + 0.2f);

    for (int i = 0; i < kMaxUnison; ++i)
    {
        const auto offset = s.unison >= 2 ? (((float) i / (float) (s.unison - 1)) * 2.0f - 1.0f) * s.detune : 0.0f;
        s.unisonRatio[(size_t) i] = std::pow (2.0f, offset / 1200.0f);
    }

    s.engineB = osc2Engine->getIndex();
    s.fmMode = fmMode->getIndex();
    s.fmAmount = fmAmount->get();
    s.bRuns = s.engineB >= 1 || s.fmMode > 0;
    s.bGain = s.engineB >= 1 ? dbToGain (osc2LevelDb->get()) : 0.0f;
    s.bRatio = std::pow (2.0f, ((float) osc2CoarseSt->get() + osc2FineCents->get() / 100.0f) / 12.0f);
    s.bPos = osc2WtPos->get();
    s.subGain = dbToGain (subLevelDb->get());
    s.subRatio = subOctave->getIndex() == 1 ? 0.25f : 0.5f;
    s.noiseGain = dbToGain (noiseLevelDb->get());

    s.driveAmount = fxDriveAmount->get() * (m (3) * 0.8f + 0.2f);
    s.driveOn = ! fxDriveBypass->get() && s.driveAmount > 0.00001f;
    s.driveShape = driveShape->getIndex();
    s.oversample = oversampleMode->getIndex() > 0;
    s.mbAmount = fxMbAmount->get() * (m (4) * 0.8f + 0.2f);
    s.mbOn = ! fxMbBypass->get() && s.mbAmount > 0.00001f;
    s.eqOn = ! fxEqBypass->get();
    s.order = juce::jlimit (0, 7, fxOrder->getIndex());
    s.spread = unisonSpreadPct->get() * 0.01f * 0.45f;
    s.delayFeedback = 0.01f * fxDelayFeedbackPct->get();
    s.delayMix = 0.01f * fxDelayMixPct->get() * (m (5) * 0.6f + 0.4f);
    s.delayOn = ! fxDelayBypass->get() && delaySize >= 5;
    s.reverbMix = 0.01f * fxReverbMixPct->get() * (m (6) * 0.6f + 0.4f);
    s.reverbRoom = 0.01f * fxReverbRoom->get();
    s.reverbOn = ! fxReverbBypass->get() && s.reverbMix > 0.00001f;
    s.wtScale = juce::jmax (std::abs (m (1) - 0.5f) * 0.12f + 0.2f, 0.05f);
    s.filterScale = juce::jmax (s.lfo1FilterDepth + s.lfo2FilterDepth + 1.0f, 1.0f);
}

//==============================================================================
void KavroSynthPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (! buffer.hasBeenCleared())
        buffer.clear();

    const auto numSamples = buffer.getNumSamples();

    if (panicRequested.exchange (false))
        silenceAll();

    const auto arpOn = arpEnabled->get();

    if (numSamples <= 0 || buffer.getNumChannels() < 2 || renderBuffer.empty())
    {
        // Nothing to render, but the notes still count.
        for (const auto meta : midi)
            handleMidi (channelMessageOf (meta), arpOn);
        return;
    }

    blockTable = acquireTable();

    if (bypassParam->get())
    {
        for (const auto meta : midi)
            handleMidi (channelMessageOf (meta), arpOn);

        if (arpOn)
            advanceArpeggiator (numSamples);

        return;
    }

    Snapshot s;
    takeSnapshot (s);
    updateFxFilters();

    if (s.reverbOn)
        reverb.setParameters (reverbParametersFor (s));

    buffer.setNotClear();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    float filterModPeak = 0.0f, wtModPeak = 0.0f, oscPeak = 0.0f, filteredPeak = 0.0f, outputPeak = 0.0f;
    bool arpAdvanced = false;
    int position = 0;

    // Events act at their own sample: the block is rendered in segments between them.
    auto renderUpTo = [&] (int end)
    {
        if (arpOn && ! arpAdvanced)
        {
            advanceArpeggiator (numSamples);
            arpAdvanced = true;
        }

        while (position < end)
        {
            const auto n = juce::jmin (end - position, maxBlockSize);
            renderSegment (s, 0, n, filterModPeak, wtModPeak, oscPeak, filteredPeak);
            runEffects (s, left + position, right + position, n, outputPeak);
            position += n;
        }
    };

    for (const auto meta : midi)
    {
        const auto at = juce::jlimit (0, numSamples - 1, meta.samplePosition);

        if (at > position)
            renderUpTo (at);

        handleMidi (channelMessageOf (meta), arpOn);
    }

    renderUpTo (numSamples);
    runAnalyserFftIfDue();

    uiFilterModActivity.store (juce::jlimit (0.0f, 1.0f, 0.85f * filterModPeak), std::memory_order_relaxed);
    uiWavetableModActivity.store (juce::jlimit (0.0f, 1.0f, 2.5f * wtModPeak), std::memory_order_relaxed);
    uiOscLevel.store (juce::jlimit (0.0f, 1.0f, oscPeak), std::memory_order_relaxed);
    uiFilteredLevel.store (juce::jlimit (0.0f, 1.0f, filteredPeak), std::memory_order_relaxed);
    uiOutputPeak.store (juce::jmin (1.0f, outputPeak), std::memory_order_relaxed);
}

juce::Reverb::Parameters KavroSynthPlugin::reverbParametersFor (const Snapshot& s) noexcept
{
    juce::Reverb::Parameters rp;
    rp.roomSize = juce::jlimit (0.05f, 0.95f, s.reverbRoom * 0.9f + 0.05f);
    rp.damping = 0.45f;
    rp.wetLevel = 0.45f * s.reverbMix;
    rp.dryLevel = 1.0f - 0.35f * s.reverbMix;
    rp.width = 1.0f;
    rp.freezeMode = 0.0f;
    return rp;
}

void KavroSynthPlugin::wakeDelay() noexcept
{
    // As prepareToPlay leaves it: the line silent (what the rest has not cleared yet is cleared
    // now) and its time at its setting.
    delayCleared = dsp::clearRingAhead (delayBuffer.data(), delaySize, delayCleared, delaySize);
    delaySmoothedSamples = fxDelayTimeMs->get() * 0.001f * (float) sampleRate;
    delayRest.wake();
}

void KavroSynthPlugin::renderSegment (const Snapshot& s, int start, int numSamples, float& filterModPeak, float& wtModPeak,
                                      float& oscPeak, float& filteredPeak) noexcept
{
    int active = 0;

    for (auto& v : voices)
        active += v.active ? 1 : 0;

    const auto norm = active < 2 ? 1.0f : 1.0f / std::sqrt ((float) active);
    const auto sr = sampleRate;
    const auto maxCutoff = juce::jmin (20000.0f, 0.49f * (float) sr);
    const auto type = s.filterType >= 0 && s.filterType <= 3 ? s.filterType : 0;

    // Per voice and segment: the key's frequency and its key-tracking factor.
    std::array<float, numVoices> baseHzOf {}, keyFactorOf {};

    for (size_t vi = 0; vi < voices.size(); ++vi)
    {
        if (! voices[vi].active)
            continue;

        baseHzOf[vi] = noteHz (voices[vi].note);
        keyFactorOf[vi] = std::pow (baseHzOf[vi] / 440.0f, s.keytrack);
    }

    const Frames framesB (blockTable, s.bPos);

    // Voices at one filter setting (all held voices past their filter envelope, say)
    // share one set of coefficients: they are computed once and copied.
    float lastExponent = std::numeric_limits<float>::quiet_NaN(), lastFactor = 1.0f;
    FilterSetting lastSetting;
    std::array<float, 5> lastCoefficients {};

    for (int i = start; i < start + numSamples; ++i)
    {
        lfo1Phase += s.lfo1Rate / sr;
        if (lfo1Phase >= twoPi)
        {
            if (s.lfo1Shape == 4)
                while (lfo1Phase >= twoPi) { lfo1Phase -= twoPi; lfo1Held = random.nextFloat() * 2.0f - 1.0f; }
            else
                while (lfo1Phase >= twoPi) lfo1Phase -= twoPi;
        }
        lfo2Phase += s.lfo2Rate / sr;
        if (lfo2Phase >= twoPi)
        {
            if (s.lfo2Shape == 4)
                while (lfo2Phase >= twoPi) { lfo2Phase -= twoPi; lfo2Held = random.nextFloat() * 2.0f - 1.0f; }
            else
                while (lfo2Phase >= twoPi) lfo2Phase -= twoPi;
        }

        const auto u1 = lfoValue (s.lfo1Shape, lfo1Phase, lfo1Held, 0);
        const auto u2 = lfoValue (s.lfo2Shape, lfo2Phase, lfo2Held, 1);
        float W = 0.0f, F = 0.0f, L = 0.0f, P = 0.0f;

        switch (s.lfo1Dest)
        {
            case 0: F += u1 * s.lfo1FilterDepth; break;
            case 1: W += u1 * s.lfo1General * 0.42f; break;
            case 2: L += u1 * s.lfo1General; break;
            case 3: P += u1 * s.lfo1General; break;
            default: break;
        }

        switch (s.lfo2Dest)
        {
            case 0: F += u2 * s.lfo2FilterDepth; break;
            case 1: W += u2 * s.lfo2TableDepth * 0.28f; break;
            case 2: L += u2 * s.lfo2General; break;
            case 3: P += u2 * s.lfo2General; break;
            default: break;
        }

        const auto warp = juce::jlimit (0.0f, 1.0f, (1.0f + 0.85f * P) * s.warpAmount);
        const auto position = juce::jlimit (0.0f, 1.0f, s.basePosition + W);
        const auto levelGain = juce::jlimit (0.2f, 2.5f, 1.0f + 0.55f * L);
        uiWavetablePosition.store (position, std::memory_order_relaxed);
        const Frames framesA (blockTable, position);
        wtModPeak = juce::jmax (wtModPeak, std::abs (W) / s.wtScale);
        filterModPeak = juce::jmax (filterModPeak, std::abs (F) / s.filterScale);

        float sum = 0.0f;

        // Voices start only between segments: with none sounding, none sounds in this one.
        for (size_t vi = 0; active > 0 && vi < voices.size(); ++vi)
        {
            auto& v = voices[vi];

            if (! v.active)
                continue;

            float pitchFactor = 1.0f;

            if (std::abs (s.pitchAmount) > 0.01f)
            {
                if (v.pitchEnvStage == 0)
                {
                    v.pitchEnvCounter += 1.0;
                    v.pitchEnvLevel = s.pA > 1.0 ? (float) (v.pitchEnvCounter / s.pA) : 1.0f;
                    if (v.pitchEnvCounter >= s.pA) { v.pitchEnvStage = 1; v.pitchEnvCounter = 0.0; v.pitchEnvLevel = 1.0f; }
                }
                else if (v.pitchEnvStage == 1)
                {
                    v.pitchEnvCounter += 1.0;
                    v.pitchEnvLevel = s.pD > 1.0 ? (float) juce::jmax (0.0, 1.0 - v.pitchEnvCounter / s.pD) : 0.0f;
                    if (v.pitchEnvCounter >= s.pD) { v.pitchEnvStage = 2; v.pitchEnvLevel = 0.0f; }
                }

                pitchFactor = std::pow (2.0f, v.pitchEnvLevel * s.pitchAmount / 12.0f);
            }

            const auto baseHz = baseHzOf[vi];
            const auto f = baseHz * pitchFactor;
            const auto mix = oscillatorSection (v, f, s, framesA, framesB, warp);

            auto& subPhase = v.phases[14];
            subPhase += (double) (f * s.subRatio) / sr;
            while (subPhase >= 1.0) subPhase -= 1.0; // the increment is positive
            const auto sub = sineTable (subPhase);
            const auto noise = (random.nextFloat() * 2.0f - 1.0f) * s.noiseGain;
            auto x = sub * s.subGain + mix + noise;

            if (s.drive > 0.00001f)
                x = std::tanh (x * (9.0f * s.drive + 1.0f));

            stepEnvelope (v.ampStage, v.ampLevel, v.ampReleaseStart, v.ampCounter, s.ampA, s.ampD, s.ampS, s.ampR);
            stepEnvelope (v.filterStage, v.filterLevel, v.filterReleaseStart, v.filterCounter, s.fA, s.fD, s.fS, s.fR);

            if (v.ampStage == 3 && (v.ampCounter >= s.ampR || v.ampLevel < 0.00001f))
            {
                v.active = false;
                continue;
            }

            const auto exponent = (v.filterLevel * s.fEnvAmount + F) / 12.0f;

            if (exponent != lastExponent)
            {
                lastExponent = exponent;
                lastFactor = std::exp2 (exponent);
            }

            auto cutoff = s.cutoff * keyFactorOf[vi] * lastFactor;
            cutoff = juce::jlimit (40.0f, maxCutoff, std::isfinite (cutoff) ? cutoff : maxCutoff);

            auto& cache = voiceFilterCache[vi];

            if (cache.cutoff != cutoff || cache.q != s.q || cache.type != type)
            {
                cache = { cutoff, s.q, type };
                auto& c = v.filter.coefficients;

                if (lastSetting.cutoff == cutoff && lastSetting.q == s.q && lastSetting.type == type)
                {
                    c = lastCoefficients;
                }
                else
                {
                    if (type == 3)
                    {
                        const auto a = ArrayCoeffs::makeNotch (sr, cutoff, s.q);
                        const auto a0Inv = a[3] != 0.0f ? 1.0f / a[3] : 0.0f;
                        c = { a[0] * a0Inv, a[1] * a0Inv, a[2] * a0Inv, a[4] * a0Inv, a[5] * a0Inv };
                    }
                    else
                    {
                        writeCoefficients (c.data(), type, sr, cutoff, s.q);
                    }

                    lastSetting = cache;
                    lastCoefficients = c;
                }
            }

            const auto y = v.filter.processSample (x);
            sum += v.velocity * v.ampLevel * y * levelGain;
            oscPeak = juce::jmax (oscPeak, std::abs (v.ampLevel * mix));
            filteredPeak = juce::jmax (filteredPeak, std::abs (v.ampLevel * y));
        }

        renderBuffer[(size_t) i] = sum * norm * s.masterGain;
    }
}

void KavroSynthPlugin::runEffects (const Snapshot& s, float* left, float* right, int numSamples, float& outputPeak) noexcept
{
    auto* x = renderBuffer.data();

    if (s.driveOn)
    {
        const auto a = s.driveAmount;
        const auto g = 11.0f * a + 1.0f;

        if (s.oversample)
        {
            float* channels[] = { x };
            juce::dsp::AudioBlock<float> block (channels, 1, (size_t) numSamples);
            auto up = oversampler.processSamplesUp (block);

            for (size_t i = 0; i < up.getNumSamples(); ++i)
                up.setSample (0, (int) i, shapeSample (up.getSample (0, (int) i), g, a, s.driveShape));

            oversampler.processSamplesDown (block);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                x[i] = shapeSample (x[i], g, a, s.driveShape);
        }
    }

    const auto* slots = fx3perm[s.order];
    const auto norm = 1.0f / std::sqrt (1.0f + s.spread * s.spread);
    const auto delayCoeff = (float) std::exp (-1.0 / (0.05 * sampleRate));
    const bool mayRest = effectsMayRest.load (std::memory_order_relaxed);

    // A resting delay's line is cleared a chunk a block, so that no one block pays for all of it.
    if (delayRest.isResting())
        delayCleared = dsp::clearRingAhead (delayBuffer.data(), delaySize, delayCleared, 4096);

    for (int i = 0; i < numSamples; ++i)
    {
        auto v = x[i];

        for (int slot = 0; slot < 3; ++slot)
        {
            if (slots[slot] == 1 && s.mbOn)
            {
                float low = 0.0f, rest = 0.0f, mid = 0.0f, high = 0.0f;
                crossoverLow.processSample (0, v, low, rest);
                crossoverHigh.processSample (0, rest, mid, high);
                const auto solo = fxMbSolo->getIndex();
                if (solo == 1) mid = high = 0.0f;
                else if (solo == 2) low = high = 0.0f;
                else if (solo == 3) low = mid = 0.0f;
                const auto wet = (0.34f * std::tanh (1.5f * low) + 0.33f * std::tanh (1.5f * mid) + 0.33f * std::tanh (1.5f * high))
                                 * s.mbAmount * 2.2f;
                v = v * (1.0f - s.mbAmount) + wet;
            }
            else if (slots[slot] == 2 && s.eqOn)
            {
                v = eqHigh.processSample (eqMid.processSample (eqLow.processSample (v)));
            }
        }

        auto l = v * (1.0f - s.spread) * norm;
        auto r = v * (1.0f + s.spread) * norm;

        // The delay and the reverb rest once their input has been silent and their tails have died
        // away (TailRest); they start again as freshly prepared with the first sound that reaches them.
        if (s.delayOn && ! (mayRest && delayRest.maySkip (l == 0.0f && r == 0.0f)))
        {
            const bool silentIn = l == 0.0f && r == 0.0f;

            if (delayRest.isResting())
                wakeDelay();

            auto target = fxDelayTimeMs->get() * 0.001f * (float) sampleRate;
            target = juce::jmax (2.0f, juce::jmin (target, (float) (delaySize - 4)));
            delaySmoothedSamples = delaySmoothedSamples * delayCoeff + target * (1.0f - delayCoeff);
            auto rp = (float) delayWritePos - delaySmoothedSamples;
            while (rp < 0.0f) rp += (float) delaySize;
            while (rp >= (float) delaySize) rp -= (float) delaySize;
            const auto j = juce::jlimit (0, delaySize - 1, (int) rp);
            const auto fr = rp - (float) j;
            const auto y = (1.0f - fr) * delayBuffer[(size_t) j] + fr * delayBuffer[(size_t) ((j + 1) % delaySize)];
            delayBuffer[(size_t) delayWritePos] = s.delayFeedback * y + (l + r) * 0.5f;
            delayWritePos = (delayWritePos + 1) % delaySize;
            l = l * (1.0f - s.delayMix) + y * s.delayMix;
            r = r * (1.0f - s.delayMix) + y * s.delayMix;

            if (mayRest && delayRest.settle (silentIn, std::abs (y), 1))
                delayCleared = 0;
        }

        if (s.reverbOn && ! (mayRest && reverbRest.maySkip (l == 0.0f && r == 0.0f)))
        {
            const bool silentIn = l == 0.0f && r == 0.0f;

            // At an unchanged rate this allocates nothing: it clears the lines and settles the
            // gains on the parameters, as prepareToPlay leaves them.
            if (reverbRest.isResting())
            {
                reverb.setSampleRate (sampleRate);
                reverbRest.wake();
            }

            reverb.processStereo (&l, &r, 1);

            if (mayRest)
                reverbRest.settle (silentIn, juce::jmax (std::abs (l), std::abs (r)), 1);
        }

        left[i] = l;
        right[i] = r;
        const auto mono = (l + r) * 0.5f;
        pushAnalyserSample (mono);
        outputPeak = juce::jmax (outputPeak, std::abs (mono));
    }
}

//==============================================================================
void KavroSynthPlugin::pushAnalyserSample (float x) noexcept
{
    if (analyserFifo.empty())
        return;

    silentAnalyserSamples = x == 0.0f ? juce::jmin (silentAnalyserSamples + 1, fftSize) : 0;
    analyserFifo[(size_t) analyserFifoIndex] = x;
    analyserFifoIndex = (analyserFifoIndex + 1) % fftSize;
    ++samplesSinceFft;
}

void KavroSynthPlugin::forwardFft() noexcept
{
    // In-place radix-2 transform of fftSize complex values interleaved in fftData.
    auto* d = fftData.data();

    for (int i = 0; i < fftSize; ++i)
    {
        const auto j = fftBitReverse[(size_t) i];
        if (j > i)
        {
            std::swap (d[2 * i], d[2 * j]);
            std::swap (d[2 * i + 1], d[2 * j + 1]);
        }
    }

    for (int len = 2; len <= fftSize; len <<= 1)
    {
        const auto half = len / 2;
        const auto step = fftSize / len;

        for (int start = 0; start < fftSize; start += len)
        {
            for (int k = 0; k < half; ++k)
            {
                const auto wr = fftCos[(size_t) (k * step)], wi = fftSin[(size_t) (k * step)];
                auto* a = d + 2 * (start + k);
                auto* b = d + 2 * (start + k + half);
                const auto tr = b[0] * wr - b[1] * wi;
                const auto ti = b[0] * wi + b[1] * wr;
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
        }
    }
}

int KavroSynthPlugin::analyserBinForPoint (int point, double rate) noexcept
{
    const auto binWidth = (float) juce::jmax (rate, 1.0) / (float) fftSize;
    const auto f = std::pow (1000.0f, (float) point / 255.0f) * 20.0f;
    const auto k = (int) std::nearbyint (f / binWidth);
    return juce::jlimit (1, 1023, k < 2 ? 1 : k);
}

void KavroSynthPlugin::runAnalyserFftIfDue() noexcept
{
    if (samplesSinceFft < fftSize || fftData.size() < (size_t) fftSize * 2)
        return;

    samplesSinceFft = 0;

    // A window of silence reads -100 dB at every point: once the points have settled there, a
    // transform of it changes nothing.
    if (silentAnalyserSamples >= fftSize && spectrumSettledOnSilence)
        return;

    for (int i = 0; i < fftSize; ++i)
    {
        fftData[(size_t) (2 * i)] = analyserFifo[(size_t) ((analyserFifoIndex + i) % fftSize)] * analyserWindow[(size_t) i];
        fftData[(size_t) (2 * i + 1)] = 0.0f;
    }

    forwardFft();

    bool moved = false;

    for (int j = 0; j < spectrumPoints; ++j)
    {
        const auto k = analyserBinForPoint (j, sampleRate);
        const auto re = fftData[(size_t) (2 * k)], im = fftData[(size_t) (2 * k + 1)];
        const auto m = std::sqrt (re * re + im * im) / 1024.0f;
        const auto db = m > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (m)) : -100.0f;
        const auto smoothed = 0.78f * smoothedSpectrumDb[(size_t) j] + 0.22f * db;
        moved = moved || smoothed != smoothedSpectrumDb[(size_t) j];
        smoothedSpectrumDb[(size_t) j] = smoothed;
        publishedSpectrumDb[(size_t) j].store (smoothed, std::memory_order_relaxed);
    }

    spectrumSettledOnSilence = silentAnalyserSamples >= fftSize && ! moved;
}
} // namespace kavrodaw::stock
