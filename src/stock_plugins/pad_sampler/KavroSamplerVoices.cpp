#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <cmath>

namespace kavrodaw::stock
{
using detail::SamplerPadLayer;
using detail::SamplerPadParamPtrs;
using detail::SamplerVoice;
using detail::SamplerVoiceRanges;
using detail::padCubicLoopXFade;
using detail::padPlainRead;

namespace
{
template <typename P>
float padValueOr (P* p, float fallback) noexcept
{
    return p != nullptr ? (float) p->get() : fallback;
}

inline int padChoiceOr (juce::AudioParameterChoice* p, int fallback) noexcept { return p != nullptr ? p->getIndex() : fallback; }
inline int padIntOr (juce::AudioParameterInt* p, int fallback) noexcept { return p != nullptr ? juce::roundToInt ((float) p->get()) : fallback; }
inline bool padBoolOr (juce::AudioParameterBool* p, bool fallback) noexcept { return p != nullptr ? p->get() : fallback; }

inline float padRaisedCosine (float q) noexcept
{
    return q < 0.0f ? 0.0f : 0.5f * (1.0f - std::cos (juce::MathConstants<float>::pi * juce::jmin (q, 1.0f)));
}

struct PadEnvelopeTimes
{
    double attack, decay;
    float sustain;
    double release;
};

/** One step of the linear envelope; clears active when the release has run out. */
forcedinline void padEnvelopeStep (int& stage, float& level, double& samples, float releaseStart, bool& active, const PadEnvelopeTimes& t) noexcept
{
    switch (stage)
    {
        case 0:
            samples += 1.0;
            level = t.attack > 1.0 ? (float) (samples / t.attack) : 1.0f;

            if (samples >= t.attack)
            {
                stage = 1;
                level = 1.0f;
                samples = 0.0;
            }
            break;

        case 1:
            if (t.decay < 1.0)
            {
                stage = 2;
                level = t.sustain;
                break;
            }

            samples += 1.0;
            level = 1.0f + (float) (samples / t.decay) * (t.sustain - 1.0f);

            if (samples >= t.decay)
            {
                stage = 2;
                level = t.sustain;
            }
            break;

        case 2:
            level = t.sustain;
            break;

        default:
            samples += 1.0;

            if (t.release <= 1.0)
            {
                level = 0.0f;
                active = false;
                break;
            }

            level = (float) (1.0 - samples / t.release) * releaseStart;

            if (samples >= t.release || level < 0.00001f)
                active = false;
            break;
    }
}

/** The envelope part of a voice that the position's movement can change. */
struct PadVoiceMotion
{
    double& position;
    int& stage;
    float& level;
    double& envSamples;
    float& releaseStart;
    bool& active;
};

/** Moves the read position one sample: wraps the loop while sustaining when the loop wraps at all
    (wrapsInSustain), and at the region's edge ends the voice or sends it to release. */
forcedinline void padAdvancePosition (const PadVoiceMotion& m, double increment, bool reverse, int start, int end, int loopStart,
                                      int loopEnd, bool wrapsInSustain, bool toReleaseAtBoundary) noexcept
{
    m.position += reverse ? -increment : increment;
    const bool wraps = m.stage == 2 && wrapsInSustain;

    if (! reverse)
    {
        if (wraps && m.position >= loopEnd - 1)
            m.position = loopStart;

        if (m.position < end - 1)
            return;
    }
    else
    {
        if (wraps && m.position <= loopStart + 1)
            m.position = loopEnd - 2;

        if (m.position > start)
            return;
    }

    if (! toReleaseAtBoundary)
    {
        m.active = false;
    }
    else if (m.stage != 3)
    {
        m.releaseStart = m.level;
        m.stage = 3;
        m.envSamples = 0.0;
    }
}

/** The LFO's output at a phase, by shape (0 sine, 1 triangle, 2 square, 3 saw, else the held random value). */
inline float padLfoValue (int shape, float p, float held) noexcept
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    constexpr auto pi = juce::MathConstants<float>::pi;

    switch (shape)
    {
        case 0: return std::sin (p);
        case 1: { const auto u = p / twoPi; return u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u; }
        case 2: return p < pi ? 1.0f : -1.0f;
        case 3: return p / pi - 1.0f;
        default: return held;
    }
}

struct PadSvf
{
    float a1, a2, a3, k;
};

inline PadSvf padSvfCoeffs (float cutoff, float resonance, float sr) noexcept
{
    const auto g = std::tan (juce::MathConstants<float>::pi * cutoff / sr);
    PadSvf s;
    s.k = 2.0f * (1.0f - 0.95f * resonance);
    s.a1 = 1.0f / (1.0f + g * (g + s.k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    return s;
}

/** One sample of the trapezoidal state-variable filter; ic holds its two integrator states. */
forcedinline float padSvfRun (const PadSvf& s, int filterType, float in, float& ic1, float& ic2) noexcept
{
    const auto d = in - ic2;
    const auto bp = s.a1 * ic1 + s.a2 * d;
    const auto lp = ic2 + s.a2 * ic1 + s.a3 * d;
    ic1 = 2.0f * bp - ic1;
    ic2 = 2.0f * lp - ic2;

    switch (filterType)
    {
        case 1: return in - s.k * bp - lp;
        case 2: return bp;
        case 3: return in - s.k * bp;
        default: return lp;
    }
}

struct PadDrive
{
    float k, mix;
    int type;
};

forcedinline float padDriveRun (const PadDrive& d, float in, float& dc) noexcept
{
    constexpr float kdc = 1.0f - 0.9972f;
    float y;

    if (d.type == 1)
    {
        y = juce::jlimit (-1.0f, 1.0f, d.k * in);
    }
    else if (d.type == 2)
    {
        y = in >= 0.0f ? d.k * in / (1.0f + 0.8f * d.k * in) : d.k * in / (1.0f - 0.5f * d.k * in);
        dc += (y - dc) * kdc;
        y -= dc;
    }
    else
    {
        y = std::tanh (d.k * in);
    }

    return in * (1.0f - d.mix) + y * d.mix;
}

/** One sample of a transposed direct form II biquad (b0, b1, b2, a1, a2) with states s. */
forcedinline float padBiquadRun (const float* c, float in, float* s) noexcept
{
    const auto y = c[0] * in + s[0];
    s[0] = c[1] * in - c[3] * y + s[1];
    s[1] = c[2] * in - c[4] * y;
    return y;
}
} // namespace

//==============================================================================
int KavroSamplerPlugin::findPadForTriggerNote (int note) const noexcept
{
    for (int pad = 0; pad < numPads; ++pad)
        if (auto* p = padParams[(size_t) pad].triggerNote; p != nullptr && juce::roundToInt ((float) p->get()) == note)
            return pad;

    return -1;
}

int KavroSamplerPlugin::findFreeVoice() const noexcept
{
    for (int v = 0; v < numVoices; ++v)
        if (! voices[(size_t) v].active)
            return v;

    int best = -1;

    for (int v = 0; v < numVoices; ++v)
        if (! voices[(size_t) v].stealFade && (best < 0 || voiceStartOrder[(size_t) v] < voiceStartOrder[(size_t) best]))
            best = v;

    if (best >= 0)
        return best;

    best = 0;

    for (int v = 1; v < numVoices; ++v)
        if (voiceStartOrder[(size_t) v] < voiceStartOrder[(size_t) best])
            best = v;

    return best;
}

int KavroSamplerPlugin::findVoiceForNote (int note) const noexcept
{
    for (int v = 0; v < numVoices; ++v)
        if (voices[(size_t) v].active && ! voices[(size_t) v].isPreview && voices[(size_t) v].note == note)
            return v;

    return -1;
}

void KavroSamplerPlugin::stopAllVoicesOnPad (int pad) noexcept
{
    for (auto& v : voices)
        if (v.active && v.pad == pad)
            v.active = false;
}

void KavroSamplerPlugin::applyChokeGroup (int pad) noexcept
{
    const auto group = padIntOr (padParams[(size_t) pad].chokeGroup, 0);

    if (group <= 0)
        return;

    for (auto& v : voices)
    {
        if (! v.active || v.isPreview || v.pad == pad || v.pad < 0 || v.pad >= numPads)
            continue;

        if (padIntOr (padParams[(size_t) v.pad].chokeGroup, 0) != group || v.envStage == 3)
            continue;

        v.releaseStart = v.envLevel;
        v.envStage = 3;
        v.envSamples = 0.0;
        v.choked = true;
    }
}

int KavroSamplerPlugin::selectVelocityLayerAndAdvanceRR (const detail::SamplerPadSample& padSample, int pad, int velocity127,
                                                         int& rrIndexOut) noexcept
{
    rrIndexOut = 0;
    int layer = 0;
    const auto& layers = padSample.layers;

    for (int i = 0; i < (int) layers.size(); ++i)
    {
        if (layers[(size_t) i].velLo <= velocity127 && velocity127 <= layers[(size_t) i].velHi)
        {
            layer = i;
            break;
        }
    }

    if (layer >= numRRCounters || layers.empty())
        return layer;

    auto& counter = roundRobinCounters[(size_t) pad][(size_t) layer];
    const auto r = counter.load (std::memory_order_relaxed);
    const auto n = (int) layers[(size_t) layer].roundRobins.size();
    rrIndexOut = juce::jlimit (0, n, r);

    if (n == 0)
        return layer;

    int next = 0;

    if (padChoiceOr (padParams[(size_t) pad].rrMode, 0) == 1)
    {
        for (int draw = 0; draw < 8; ++draw)
        {
            next = audioRandom.nextInt (n + 1);

            if (next != r)
                break;
        }
    }
    else
    {
        next = (r + 1) % (n + 1);
    }

    counter.store (next, std::memory_order_relaxed);
    return layer;
}

void KavroSamplerPlugin::resetVoiceForNoteOn (SamplerVoice& v, int note, int pad, float velocity) noexcept
{
    v.active = true;
    v.note = note;
    v.pad = pad;
    v.velocity = velocity;
    v.envStage = 0;
    v.envLevel = 0.0f;
    v.envSamples = 0.0;
    std::fill (std::begin (v.svfStateL), std::end (v.svfStateL), 0.0f);
    std::fill (std::begin (v.svfStateR), std::end (v.svfStateR), 0.0f);
    v.svfCutoff = v.svfResonance = -1.0f;
    v.lfoPhase = v.lfoHeld = 0.0f;
    v.isPreview = false;
    v.pendingNote = 0;
    v.pendingVelocity = 0.0f;
    v.rrIndex = 0;
    v.choked = v.stealFade = v.pendingNoteOn = false;
}

void KavroSamplerPlugin::initVoicePosition (SamplerVoice& v, const SamplerPadParamPtrs& pp, const SamplerPadLayer& layer, int note) noexcept
{
    const auto root = padIntOr (pp.triggerNote, 60);
    const auto fine = padValueOr (pp.fineTuneCents, 0.0f);
    auto sourceRate = layer.sampleRate();
    auto frames = layer.numFrames();

    if (v.rrIndex >= 1 && (int) layer.roundRobins.size() >= v.rrIndex)
    {
        const auto& rr = layer.roundRobins[(size_t) v.rrIndex - 1];

        if (rr.sample != nullptr)
        {
            sourceRate = rr.sample->sampleRate;
            frames = rr.sample->numFrames;
        }
    }

    const auto host = sampleRate.load (std::memory_order_relaxed);
    const auto ratio = host > 0.0 ? sourceRate / host : 1.0;
    v.baseIncrement = v.increment = std::pow (2.0, ((double) fine / 100.0 + (note - root)) / 12.0) * ratio;
    v.reverse = padBoolOr (pp.reverse, false);

    const auto n = frames;

    if (! v.reverse)
    {
        const auto startNorm = padValueOr (pp.sampleStartNorm, 0.0f);
        v.position = juce::jlimit (0.0, (double) juce::jmax (n - 1, 0), (double) (int) ((n >= 3 ? n - 1 : 1) * startNorm));
    }
    else
    {
        const auto m = n >= 3 ? n : 2;
        const auto r = (int) ((m - 1) * padValueOr (pp.sampleEndNorm, 1.0f));
        v.position = r > 0 ? (double) juce::jmin (m - 2, r - 1) : 0.0;
    }
}

void KavroSamplerPlugin::noteOn (const Snapshot& snap, int note, float velocity)
{
    const auto pad = findPadForTriggerNote (note);

    if (pad < 0)
        return;

    padActivity[(size_t) pad].store (velocity, std::memory_order_relaxed);
    const auto& pp = padParams[(size_t) pad];

    if (padBoolOr (monoModeParam, false))
        stopAllVoicesOnPad (pad);

    applyChokeGroup (pad);

    const auto& padSample = snap.pads[(size_t) pad];

    if (padSample.layers.empty())
        return;

    const auto vi = findFreeVoice();
    auto& v = voices[(size_t) vi];

    if (v.active && ! v.isPreview && v.envStage <= 2 && v.envLevel > 0.0001f)
    {
        v.stealFade = true;
        v.pendingNoteOn = true;
        v.releaseStart = v.envLevel;
        v.envStage = 3;
        v.envSamples = 0.0;
        v.pendingNote = note;
        v.pendingVelocity = velocity;
        return;
    }

    resetVoiceForNoteOn (v, note, pad, velocity);
    voiceStartOrder[(size_t) vi] = ++voiceStartCounter;

    const auto velocity127 = juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    v.layerIndex = selectVelocityLayerAndAdvanceRR (padSample, pad, velocity127, v.rrIndex);
    const auto& layer = padSample.layers[(size_t) juce::jlimit (0, (int) padSample.layers.size() - 1, v.layerIndex)];
    initVoicePosition (v, pp, layer, note);
}

void KavroSamplerPlugin::noteOff (int note)
{
    const auto vi = findVoiceForNote (note);

    if (vi < 0)
        return;

    auto& v = voices[(size_t) vi];

    if (v.pad < 0 || v.pad >= numPads || padChoiceOr (padParams[(size_t) v.pad].playbackMode, 1) == 0)
        return;

    if (v.envStage != 3)
    {
        v.releaseStart = v.envLevel;
        v.envStage = 3;
        v.envSamples = 0.0;
    }
}

void KavroSamplerPlugin::applyPendingNoteOnIfReady (const Snapshot& snap, SamplerVoice& v) noexcept
{
    v.stealFade = false;
    v.pendingNoteOn = false;
    const auto note = v.pendingNote;
    const auto velocity = v.pendingVelocity;
    const auto pad = findPadForTriggerNote (note);

    if (pad < 0 || snap.pads[(size_t) pad].layers.empty())
        return;

    resetVoiceForNoteOn (v, note, pad, velocity);

    if (&v != &previewVoice)
        voiceStartOrder[(size_t) (&v - voices.data())] = ++voiceStartCounter;

    const auto& padSample = snap.pads[(size_t) pad];
    const auto velocity127 = juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    v.layerIndex = selectVelocityLayerAndAdvanceRR (padSample, pad, velocity127, v.rrIndex);
    const auto& layer = padSample.layers[(size_t) juce::jlimit (0, (int) padSample.layers.size() - 1, v.layerIndex)];
    initVoicePosition (v, padParams[(size_t) pad], layer, note);
}

void KavroSamplerPlugin::armPreviewVoice (const Snapshot& snap, int pad)
{
    if (pad < 0 || pad >= numPads)
        return;

    const auto& layers = snap.pads[(size_t) pad].layers;

    if (layers.empty())
        return;

    const auto li = juce::jlimit (0, (int) layers.size() - 1, selectedLayers[(size_t) pad].load (std::memory_order_relaxed));
    const auto& layer = layers[(size_t) li];

    if (layer.sample == nullptr || layer.numFrames() < 2 || (int) layer.sample->left.size() < layer.numFrames())
        return;

    auto& v = previewVoice;
    v = SamplerVoice {};
    v.active = true;
    v.isPreview = true;
    v.note = -1;
    v.pad = pad;
    v.layerIndex = li;
    v.velocity = 0.92f;
    v.svfK = 1.41421f;

    const auto& pp = padParams[(size_t) pad];
    const auto host = sampleRate.load (std::memory_order_relaxed);
    v.baseIncrement = v.increment = (host > 0.0 ? layer.sampleRate() / host : 1.0)
                                    * std::pow (2.0, (double) padValueOr (pp.fineTuneCents, 0.0f) / 1200.0);
    v.reverse = padBoolOr (pp.reverse, false);

    // A reversed pad previews from its end point, as a note-on plays it.
    const auto n = layer.numFrames();

    if (v.reverse)
    {
        const auto m = n >= 3 ? n : 2;
        const auto r = (int) ((m - 1) * padValueOr (pp.sampleEndNorm, 1.0f));
        v.position = r > 0 ? (double) juce::jmin (m - 2, r - 1) : 0.0;
    }
    else
    {
        v.position = juce::jlimit (0.0, (double) juce::jmax (n - 1, 0),
                                   (double) (int) ((n >= 3 ? n - 1 : 1) * padValueOr (pp.sampleStartNorm, 0.0f)));
    }
}

SamplerVoiceRanges KavroSamplerPlugin::computeVoiceRanges (const SamplerPadParamPtrs& pp, int n) noexcept
{
    const auto startN = padValueOr (pp.sampleStartNorm, 0.0f), endN = padValueOr (pp.sampleEndNorm, 1.0f);
    const auto loopStartN = padValueOr (pp.loopStartNorm, 0.0f), loopEndN = padValueOr (pp.loopEndNorm, 1.0f);
    SamplerVoiceRanges r;
    r.start = juce::jlimit (0, juce::jmax (0, n - 2), (int) (startN * (float) n));
    r.end = juce::jmin (juce::jmax ((int) (juce::jmax (endN, startN) * (float) n), r.start + 2), n);
    r.loopStart = juce::jlimit (r.start, juce::jmax (r.start, r.end - 2), (int) (loopStartN * (float) n));
    r.loopEnd = juce::jmin (juce::jmax ((int) (juce::jmax (loopEndN, loopStartN) * (float) n), r.loopStart + 2), r.end);
    r.loopOn = padBoolOr (pp.loopEnabled, false);
    return r;
}

bool KavroSamplerPlugin::resolveVoiceSampleBuffers (const SamplerVoice& v, const SamplerPadLayer& layer, const float*& left,
                                                    const float*& right, int& numFrames) noexcept
{
    const detail::SamplerSampleData* data = layer.sample.get();

    if (v.rrIndex > 0 && v.rrIndex <= (int) layer.roundRobins.size() && layer.roundRobins[(size_t) v.rrIndex - 1].sample != nullptr)
        data = layer.roundRobins[(size_t) v.rrIndex - 1].sample.get();

    if (data == nullptr || data->numFrames < 2 || (int) data->left.size() < data->numFrames || (int) data->right.size() < data->numFrames)
        return false;

    left = data->left.data();
    right = data->right.data();
    numFrames = data->numFrames;
    return true;
}

void KavroSamplerPlugin::advanceVoicePosition (SamplerVoice& v, const SamplerPadParamPtrs& pp, const SamplerVoiceRanges& r) noexcept
{
    const bool looping = r.loopOn && r.loopEnd > r.loopStart + 1;
    const auto mode = padChoiceOr (pp.playbackMode, -1);
    padAdvancePosition ({ v.position, v.envStage, v.envLevel, v.envSamples, v.releaseStart, v.active }, v.increment, v.reverse,
                        r.start, r.end, r.loopStart, r.loopEnd, looping && (mode == 1 || v.isPreview), v.isPreview ? looping : mode != 0);
}

void KavroSamplerPlugin::advanceVoiceEnvelope (SamplerVoice& v, double attack, double decay, float sustain, double release) noexcept
{
    padEnvelopeStep (v.envStage, v.envLevel, v.envSamples, v.releaseStart, v.active, { attack, decay, sustain, release });
}

float KavroSamplerPlugin::advanceVoiceLFO (SamplerVoice& v, const SamplerPadParamPtrs& pp, float amount) noexcept
{
    if (amount <= 0.0f)
        return 0.0f;

    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    const auto shape = padChoiceOr (pp.lfoShape, 0);
    const auto out = padLfoValue (shape, v.lfoPhase, v.lfoHeld);
    v.lfoPhase += twoPi * padValueOr (pp.lfoRate, 1.0f) / (float) sampleRate.load (std::memory_order_relaxed);

    if (v.lfoPhase >= twoPi)
    {
        v.lfoPhase -= twoPi;

        if (shape == 4)
            v.lfoHeld = audioRandom.nextFloat() * 2.0f - 1.0f;
    }

    return out;
}

void KavroSamplerPlugin::updateVoiceSvfCoeffs (SamplerVoice& v, float cutoff, float resonance) const noexcept
{
    const auto sr = (float) sampleRate.load (std::memory_order_relaxed);
    cutoff = juce::jlimit (20.0f, juce::jmax (0.49f * sr, 40.0f), cutoff);
    resonance = juce::jlimit (0.0f, 1.0f, resonance);

    if (std::abs (cutoff - v.svfCutoff) <= 0.75f && std::abs (resonance - v.svfResonance) <= 0.0004f)
        return;

    v.svfCutoff = cutoff;
    v.svfResonance = resonance;
    const auto s = padSvfCoeffs (cutoff, resonance, sr);
    v.svfA1 = s.a1;
    v.svfA2 = s.a2;
    v.svfA3 = s.a3;
    v.svfK = s.k;
}

void KavroSamplerPlugin::applyVoiceSvf (SamplerVoice& v, int filterType, float& left, float& right) noexcept
{
    const PadSvf s { v.svfA1, v.svfA2, v.svfA3, v.svfK };
    left = padSvfRun (s, filterType, left, v.svfStateL[0], v.svfStateL[1]);
    right = padSvfRun (s, filterType, right, v.svfStateR[0], v.svfStateR[1]);
}

void KavroSamplerPlugin::applyVoiceDrive (SamplerVoice& v, const SamplerPadParamPtrs& pp, float& left, float& right) noexcept
{
    const auto a = padValueOr (pp.driveAmount, 0.0f);

    if (pp.driveAmount == nullptr || a <= 0.0f)
        return;

    const PadDrive d { 1.0f + 7.0f * a, padValueOr (pp.driveMix, 1.0f), padChoiceOr (pp.driveType, 0) };
    left = padDriveRun (d, left, v.driveDcState[0]);
    right = padDriveRun (d, right, v.driveDcState[1]);
}

void KavroSamplerPlugin::computePadEQCoeffs (int pad) noexcept
{
    auto& cache = padEqCoeffs[(size_t) pad];
    const auto& pp = padParams[(size_t) pad];
    const float gains[3] = { padValueOr (pp.eqLowDb, 0.0f), padValueOr (pp.eqMidDb, 0.0f), padValueOr (pp.eqHighDb, 0.0f) };

    if (std::abs (gains[0] - cache.gains[0]) < 0.05f && std::abs (gains[1] - cache.gains[1]) < 0.05f
        && std::abs (gains[2] - cache.gains[2]) < 0.05f)
        return;

    const auto sr = sampleRate.load (std::memory_order_relaxed);
    const double freqs[3] = { 200.0, 1000.0, 8000.0 };

    for (int b = 0; b < 3; ++b)
    {
        cache.gains[b] = gains[b];
        const auto A = std::pow (10.0, gains[b] / 40.0);
        const auto w0 = juce::MathConstants<double>::twoPi * freqs[b] / sr;
        const auto cw = std::cos (w0), sw = std::sin (w0);
        double b0, b1, b2, a0, a1, a2;

        if (b == 1)
        {
            const auto alpha = sw / 2.0;
            b0 = 1 + alpha * A; b1 = -2 * cw; b2 = 1 - alpha * A;
            a0 = 1 + alpha / A; a1 = -2 * cw; a2 = 1 - alpha / A;
        }
        else
        {
            const auto alpha = sw / 2.0 * std::sqrt (2.0);
            const auto sq = 2.0 * std::sqrt (A) * alpha;

            if (b == 0)
            {
                b0 = A * ((A + 1) - (A - 1) * cw + sq);
                b1 = 2 * A * ((A - 1) - (A + 1) * cw);
                b2 = A * ((A + 1) - (A - 1) * cw - sq);
                a0 = (A + 1) + (A - 1) * cw + sq;
                a1 = -2 * ((A - 1) + (A + 1) * cw);
                a2 = (A + 1) + (A - 1) * cw - sq;
            }
            else
            {
                b0 = A * ((A + 1) + (A - 1) * cw + sq);
                b1 = -2 * A * ((A - 1) + (A + 1) * cw);
                b2 = A * ((A + 1) + (A - 1) * cw - sq);
                a0 = (A + 1) - (A - 1) * cw + sq;
                a1 = 2 * ((A - 1) - (A + 1) * cw);
                a2 = (A + 1) - (A - 1) * cw - sq;
            }
        }

        cache.c[b][0] = (float) (b0 / a0);
        cache.c[b][1] = (float) (b1 / a0);
        cache.c[b][2] = (float) (b2 / a0);
        cache.c[b][3] = (float) (a1 / a0);
        cache.c[b][4] = (float) (a2 / a0);
    }
}

void KavroSamplerPlugin::applyVoiceEQ (SamplerVoice& v, int pad, float& left, float& right) noexcept
{
    // The coefficients follow the gains once per block (processBlock).
    const auto& cache = padEqCoeffs[(size_t) pad];

    if (std::abs (cache.gains[0]) < 0.05f && std::abs (cache.gains[1]) < 0.05f && std::abs (cache.gains[2]) < 0.05f)
        return;

    for (int b = 0; b < 3; ++b)
    {
        left = padBiquadRun (cache.c[b], left, v.eqState + b * 4);
        right = padBiquadRun (cache.c[b], right, v.eqState + b * 4 + 2);
    }
}

int KavroSamplerPlugin::delayLineLength() const noexcept
{
    return juce::jlimit (1, delayRingSize - 1, (int) (0.375 * sampleRate.load (std::memory_order_relaxed)));
}

void KavroSamplerPlugin::processFXBuses (float* outL, float* outR, int n) noexcept
{
    if (n < 1)
        return;

    // Each send effect rests once its send has been silent and its tail has died away (TailRest):
    // it clears its memory then, skips its blocks while the send stays silent, and starts again from
    // the cleared state, as a freshly prepared one, with the first sample sent to it.
    const bool mayRest = sendEffectsMayRest.load (std::memory_order_relaxed);
    const bool reverbSilent = dsp::isSilent (reverbSendL.data(), n) && dsp::isSilent (reverbSendR.data(), n);

    if (! (mayRest && reverbRest.maySkip (reverbSilent)))
    {
        reverbRest.wake();
        reverb.processStereo (reverbSendL.data(), reverbSendR.data(), n);
        float peak = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            const auto l = reverbSendL[(size_t) i], r = reverbSendR[(size_t) i];
            outL[i] += l;
            outR[i] += r;
            peak = juce::jmax (peak, std::abs (l), std::abs (r));
        }

        if (mayRest && reverbRest.settle (reverbSilent, peak, n))
            reverb.reset();
    }

    const bool delaySilent = dsp::isSilent (delaySendL.data(), n) && dsp::isSilent (delaySendR.data(), n);

    if (mayRest && delayRest.maySkip (delaySilent))
        return;

    delayRest.wake();
    const auto d = delayLineLength();
    const auto ring = (int) delayLineL.size();
    if (ring <= d)
        return;
    auto w = delayWritePos;
    float peak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        auto r = w - d;

        if (r < 0)
            r += ring;

        const auto yl = delayLineL[(size_t) r], yr = delayLineR[(size_t) r];
        delayLineL[(size_t) w] = 0.45f * yl + delaySendL[(size_t) i];
        delayLineR[(size_t) w] = 0.45f * yr + delaySendR[(size_t) i];
        outL[i] += 0.85f * yl;
        outR[i] += 0.85f * yr;
        peak = juce::jmax (peak, std::abs (yl), std::abs (yr));
        if (++w == ring)
            w = 0;
    }

    delayWritePos = w;

    // Only the last line length of the ring is ever read again: clearing it is clearing the delay.
    if (mayRest && delayRest.settle (delaySilent, peak, n))
    {
        dsp::clearRingBehind (delayLineL.data(), ring, w, d);
        dsp::clearRingBehind (delayLineR.data(), ring, w, d);
    }
}

//==============================================================================
void KavroSamplerPlugin::renderVoiceRun (const Snapshot& snap, SamplerVoice& v, int from, int to, const VoiceRunContext& ctx) noexcept
{
    for (int i = from; i < to;)
    {
        if (! v.active && v.pendingNoteOn)
            applyPendingNoteOnIfReady (snap, v);

        if (! v.active)
            return;

        i = renderVoiceSegment (snap, v, i, to, ctx);
    }
}

int KavroSamplerPlugin::renderVoiceSegment (const Snapshot& snap, SamplerVoice& v, int from, int to, const VoiceRunContext& ctx) noexcept
{
    if (v.pad < 0 || v.pad >= numPads)
    {
        v.active = false;
        return from + 1;
    }

    const auto& pp = padParams[(size_t) v.pad];
    auto& c = v.cache;

    // The snapshot holds still for the block, so the layer is looked up once per block.
    if (c.block != blockSerial || c.pad != v.pad || c.layer != v.layerIndex || c.rr != v.rrIndex)
    {
        const auto& layers = snap.pads[(size_t) v.pad].layers;

        if (layers.empty()
            || ! resolveVoiceSampleBuffers (v, layers[(size_t) juce::jlimit (0, (int) layers.size() - 1, v.layerIndex)], c.left, c.right, c.frames))
        {
            c.block = 0;
            v.active = false;
            return from + 1;
        }

        const auto r = computeVoiceRanges (pp, c.frames);
        c.start = r.start;
        c.end = r.end;
        c.loopStart = r.loopStart;
        c.loopEnd = r.loopEnd;
        c.loopOn = r.loopOn;
        c.block = blockSerial;
        c.pad = v.pad;
        c.layer = v.layerIndex;
        c.rr = v.rrIndex;
    }

    // Everything below holds for the whole run: parameters are read once per run, the voice's
    // state lives in locals and goes back into the record at the end.
    const float* const left = c.left;
    const float* const right = c.right;
    const int numFrames = c.frames;
    const int start = c.start, end = c.end, loopStart = c.loopStart, loopEnd = c.loopEnd;
    const bool loopOn = c.loopOn;
    const auto sr = sampleRate.load (std::memory_order_relaxed);
    const auto srf = (float) sr;

    const PadEnvelopeTimes env {
        pp.attackMs != nullptr ? pp.attackMs->get() * 0.001 * sr : 1.0,
        pp.decayMs != nullptr ? pp.decayMs->get() * 0.001 * sr : 0.0,
        pp.sustainPct != nullptr ? pp.sustainPct->get() * 0.01f : 1.0f,
        v.stealFade ? 64.0 : v.choked ? 0.005 * sr : (pp.releaseMs != nullptr ? pp.releaseMs->get() * 0.001 * sr : 1.0)
    };

    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    const auto lfoAmount = padValueOr (pp.lfoAmount, 0.0f);
    const auto lfoOn = lfoAmount > 0.0f;
    const auto lfoTarget = padChoiceOr (pp.lfoTarget, 2);
    const auto lfoShape = lfoOn ? padChoiceOr (pp.lfoShape, 0) : 0;
    const auto lfoStep = lfoOn ? twoPi * padValueOr (pp.lfoRate, 1.0f) / srf : 0.0f;
    const bool lfoOnPitch = lfoOn && lfoTarget == 0, lfoOnVolume = lfoOn && lfoTarget == 1, lfoOnFilter = lfoOn && lfoTarget == 2;

    // Cutoff law; the mod-wheel law acts only once a controller 1 has arrived.
    auto fcBase = padValueOr (pp.filterCutoffHz, 20000.0f);

    if (v.pad == ctx.ccTargetPad && ctx.haveModWheel)
        fcBase = juce::jlimit (20.0f, 20000.0f, fcBase * std::exp2 ((ctx.modWheel - 0.5f) * 2.5f));

    if (const auto vtf = padValueOr (pp.velToFilter, 0.0f); vtf > 0.0f)
        fcBase *= juce::jlimit (0.01f, 1.0f, 1.0f - vtf * (1.0f - v.velocity));

    const auto resonance = padValueOr (pp.filterResonance, 0.0f);

    if (! lfoOnFilter)
        updateVoiceSvfCoeffs (v, fcBase, resonance);

    PadSvf svf { v.svfA1, v.svfA2, v.svfA3, v.svfK };
    auto svfCutoff = v.svfCutoff, svfResonance = v.svfResonance;
    const auto maxCutoff = juce::jmax (0.49f * srf, 40.0f);
    const auto clampedResonance = juce::jlimit (0.0f, 1.0f, resonance);
    const auto filterType = padChoiceOr (pp.filterType, 0);

    // Volume and pan follow their parameters through the pad's cache.
    auto& gains = padGainCache[(size_t) v.pad];

    if (const auto volumeDb = padValueOr (pp.volumeDb, 0.0f); volumeDb != gains.volumeDb)
    {
        gains.volumeDb = volumeDb;
        gains.volumeGain = volumeDb > -100.0f ? std::pow (10.0f, volumeDb * 0.05f) : 0.0f;
    }

    if (const auto pan = padValueOr (pp.pan, 0.0f); pan != gains.pan)
    {
        gains.pan = pan;
        const auto theta = (juce::jlimit (-1.0f, 1.0f, pan) + 1.0f) * 0.5f * juce::MathConstants<float>::halfPi;
        gains.panLeft = std::cos (theta);
        gains.panRight = std::sin (theta);
    }

    auto padGain = gains.volumeGain;

    if (v.pad == ctx.ccTargetPad && ctx.haveExpression)
        padGain *= juce::jlimit (0.0f, 2.0f, 1.8f * ctx.expression + 0.2f);

    const auto panLeft = gains.panLeft, panRight = gains.panRight;
    const auto masterGain = ctx.masterGain;
    const auto velocity = v.velocity;

    const bool edgeFades = end - start >= 5;
    const auto edgeFade = (float) juce::jmin (8, (end - start) / 2);
    const bool loopFades = loopOn && loopEnd - loopStart >= 5;
    const auto loopFade = (float) juce::jmin (8, (loopEnd - loopStart) / 2);
    const bool crossfadeLoop = loopOn && ! v.reverse && loopEnd - loopStart >= 5;

    const auto driveAmount = padValueOr (pp.driveAmount, 0.0f);
    const bool driveOn = pp.driveAmount != nullptr && driveAmount > 0.0f;
    const PadDrive drive { 1.0f + 7.0f * driveAmount, padValueOr (pp.driveMix, 1.0f), padChoiceOr (pp.driveType, 0) };

    const auto& eqCache = padEqCoeffs[(size_t) v.pad];
    const bool eqOn = ! (std::abs (eqCache.gains[0]) < 0.05f && std::abs (eqCache.gains[1]) < 0.05f && std::abs (eqCache.gains[2]) < 0.05f);
    float eqCoeffs[3][5];
    std::copy (&eqCache.c[0][0], &eqCache.c[0][0] + 15, &eqCoeffs[0][0]);

    const auto sendReverb = padValueOr (pp.sendReverb, 0.0f), sendDelay = padValueOr (pp.sendDelay, 0.0f);
    const bool sendsOn = sendReverb > 0.0f || sendDelay > 0.0f;

    const auto mode = padChoiceOr (pp.playbackMode, -1);
    const bool looping = loopOn && loopEnd > loopStart + 1;
    const bool wrapsInSustain = looping && (mode == 1 || v.isPreview);
    const bool toReleaseAtBoundary = v.isPreview ? looping : mode != 0;
    const bool reverse = v.reverse;
    const auto baseIncrement = v.baseIncrement;

    auto position = v.position;
    auto increment = v.increment;
    auto stage = v.envStage;
    auto level = v.envLevel;
    auto envSamples = v.envSamples;
    auto releaseStart = v.releaseStart;
    auto lfoPhase = v.lfoPhase;
    auto lfoHeld = v.lfoHeld;
    bool active = true;
    float svfL1 = v.svfStateL[0], svfL2 = v.svfStateL[1], svfR1 = v.svfStateR[0], svfR2 = v.svfStateR[1];
    float dcL = v.driveDcState[0], dcR = v.driveDcState[1];
    float eq[12];
    std::copy (std::begin (v.eqState), std::end (v.eqState), eq);

    float* const outL = ctx.outL;
    float* const outR = ctx.outR;
    float* const reverbL = ctx.reverbL;
    float* const reverbR = ctx.reverbR;
    float* const delayL = ctx.delayL;
    float* const delayR = ctx.delayR;

    // A periodic LFO and what it moves (filter coefficients, playback increment) are worked out for the
    // whole run first, in loops of their own; the random shape draws as it goes and stays in the main loop.
    const int runLength = to - from;
    const bool lfoAhead = lfoOn && lfoShape != 4;
    float* const lfoRun = runLfo.data();
    float* const phaseRun = runLfoPhase.data();
    float* const svfRun = runSvf.data();
    double* const incrementRun = runIncrement.data();

    if (lfoAhead)
    {
        auto phase = lfoPhase;

        for (int j = 0; j < runLength; ++j)
        {
            phaseRun[j] = phase;
            phase += lfoStep;

            if (phase >= twoPi)
                phase -= twoPi;
        }

        phaseRun[runLength] = phase;

        switch (lfoShape)
        {
            case 0: for (int j = 0; j < runLength; ++j) lfoRun[j] = std::sin (phaseRun[j]); break;
            default: for (int j = 0; j < runLength; ++j) lfoRun[j] = padLfoValue (lfoShape, phaseRun[j], 0.0f); break;
        }

        if (lfoOnPitch)
            for (int j = 0; j < runLength; ++j)
                incrementRun[j] = baseIncrement * std::exp2 ((double) (lfoRun[j] * lfoAmount));

        if (lfoOnFilter)
        {
            for (int j = 0; j < runLength; ++j)
            {
                const auto fc = juce::jlimit (20.0f, maxCutoff, juce::jlimit (20.0f, 20000.0f, fcBase * std::exp2 (lfoRun[j] * lfoAmount * 3.0f)));

                if (! (std::abs (fc - svfCutoff) <= 0.75f && std::abs (clampedResonance - svfResonance) <= 0.0004f))
                {
                    svfCutoff = fc;
                    svfResonance = clampedResonance;
                    svf = padSvfCoeffs (fc, clampedResonance, srf);
                }

                auto* out = svfRun + 6 * j;
                out[0] = svf.a1;
                out[1] = svf.a2;
                out[2] = svf.a3;
                out[3] = svf.k;
                out[4] = svfCutoff;
                out[5] = svfResonance;
            }
        }
    }

    int i = from;

    while (i < to)
    {
        float lfo = 0.0f;

        if (lfoAhead)
        {
            lfo = lfoRun[i - from];
        }
        else if (lfoOn)
        {
            lfo = padLfoValue (lfoShape, lfoPhase, lfoHeld);
            lfoPhase += lfoStep;

            if (lfoPhase >= twoPi)
            {
                lfoPhase -= twoPi;

                if (lfoShape == 4)
                    lfoHeld = audioRandom.nextFloat() * 2.0f - 1.0f;
            }
        }

        if (! lfoOnPitch)
            increment = baseIncrement;
        else if (lfoAhead)
            increment = incrementRun[i - from];
        else
            increment = baseIncrement * std::exp2 ((double) (lfo * lfoAmount));

        if (lfoOnFilter && lfoAhead)
        {
            const auto* c = svfRun + 6 * (i - from);
            svf = { c[0], c[1], c[2], c[3] };
        }
        else if (lfoOnFilter)
        {
            const auto fc = juce::jlimit (20.0f, maxCutoff, juce::jlimit (20.0f, 20000.0f, fcBase * std::exp2 (lfo * lfoAmount * 3.0f)));

            if (! (std::abs (fc - svfCutoff) <= 0.75f && std::abs (clampedResonance - svfResonance) <= 0.0004f))
            {
                svfCutoff = fc;
                svfResonance = clampedResonance;
                svf = padSvfCoeffs (fc, clampedResonance, srf);
            }
        }

        const auto ip = (int) position;

        if (start <= ip && ip < end - 1 && position >= 0.0)
        {
            float l, r;

            if (crossfadeLoop && stage == 2)
            {
                l = padCubicLoopXFade (left, numFrames, position, loopStart, loopEnd, 256);
                r = padCubicLoopXFade (right, numFrames, position, loopStart, loopEnd, 256);
            }
            else
            {
                l = padPlainRead (left, numFrames, position);
                r = padPlainRead (right, numFrames, position);
            }

            padEnvelopeStep (stage, level, envSamples, releaseStart, active, env);

            // Volume law: pad volume, expression, volume LFO, velocity, envelope, edge fades, master.
            auto g = padGain;

            if (lfoOnVolume)
                g *= juce::jmax (0.0f, 1.0f + lfo * lfoAmount);

            float w = 1.0f;
            const auto p = (float) position;

            if (edgeFades)
            {
                if (p - (float) start < edgeFade)
                    w = padRaisedCosine ((p - (float) start) / edgeFade);

                if ((float) end - p < edgeFade)
                    w *= padRaisedCosine (((float) end - p) / edgeFade);
            }

            if (loopFades)
            {
                const auto intoLoop = p - (float) loopStart, toLoopEnd = (float) loopEnd - p;

                if (intoLoop >= 0.0f && intoLoop < loopFade)
                    w *= padRaisedCosine (intoLoop / loopFade);

                if (toLoopEnd >= 0.0f && toLoopEnd < loopFade)
                    w *= padRaisedCosine (toLoopEnd / loopFade);
            }

            const auto gain = masterGain * (g * (velocity * level)) * w;
            l *= gain;
            r *= gain;

            l = padSvfRun (svf, filterType, l, svfL1, svfL2);
            r = padSvfRun (svf, filterType, r, svfR1, svfR2);

            if (driveOn)
            {
                l = padDriveRun (drive, l, dcL);
                r = padDriveRun (drive, r, dcR);
            }

            if (eqOn)
            {
                for (int b = 0; b < 3; ++b)
                {
                    l = padBiquadRun (eqCoeffs[b], l, eq + b * 4);
                    r = padBiquadRun (eqCoeffs[b], r, eq + b * 4 + 2);
                }
            }

            if (sendsOn)
            {
                const auto m = 0.5f * (l + r);
                reverbL[i] += sendReverb * m;
                reverbR[i] += sendReverb * m;
                delayL[i] += sendDelay * m;
                delayR[i] += sendDelay * m;
            }

            const auto m = 0.5f * (l + r);
            outL[i] += panLeft * m;
            outR[i] += panRight * m;

            // Advance the read position; wrap the loop while sustaining, stop or release at the region's edge.
            padAdvancePosition ({ position, stage, level, envSamples, releaseStart, active }, increment, reverse, start, end,
                                loopStart, loopEnd, wrapsInSustain, toReleaseAtBoundary);
        }
        else if (stage == 3)
        {
            // Outside the region a releasing voice waits out its release in silence.
            envSamples += 1.0;

            if (envSamples >= env.release)
                active = false;
        }
        else
        {
            active = false;
        }

        ++i;

        if (! active)
            break;
    }

    if (lfoAhead)
    {
        // The run may have ended early: the LFO and its filter stand where the last rendered sample left them.
        const auto done = i - from;
        lfoPhase = phaseRun[done];

        if (lfoOnFilter)
        {
            const auto* c = svfRun + 6 * (done - 1);
            svf = { c[0], c[1], c[2], c[3] };
            svfCutoff = c[4];
            svfResonance = c[5];
        }
    }

    v.active = active;
    v.position = position;
    v.increment = increment;
    v.envStage = stage;
    v.envLevel = level;
    v.envSamples = envSamples;
    v.releaseStart = releaseStart;
    v.lfoPhase = lfoPhase;
    v.lfoHeld = lfoHeld;
    v.svfA1 = svf.a1;
    v.svfA2 = svf.a2;
    v.svfA3 = svf.a3;
    v.svfK = svf.k;
    v.svfCutoff = svfCutoff;
    v.svfResonance = svfResonance;
    v.svfStateL[0] = svfL1;
    v.svfStateL[1] = svfL2;
    v.svfStateR[0] = svfR1;
    v.svfStateR[1] = svfR2;
    v.driveDcState[0] = dcL;
    v.driveDcState[1] = dcR;
    std::copy (eq, eq + 12, v.eqState);
    return i;
}

int KavroSamplerPlugin::runEndKeepingSharedStateInOrder (int from, int to) const noexcept
{
    const SamplerVoice* waiting = nullptr;
    int numWaiting = 0;

    for (const auto& v : voices)
    {
        if (v.pendingNoteOn)
        {
            waiting = &v;
            ++numWaiting;
        }
    }

    if (previewVoice.pendingNoteOn)
    {
        waiting = &previewVoice;
        ++numWaiting;
    }

    const auto end = runEndBeforeRandomDraws (from, to);

    if (numWaiting == 0)
        return end;

    // One waiting note, nothing else drawing or counting in the run: its start is the run's only
    // use of the shared state, wherever in the run it falls.
    if (numWaiting == 1 && end == to)
    {
        const auto pad = findPadForTriggerNote (waiting->pendingNote);

        if (pad < 0 || padValueOr (padParams[(size_t) pad].lfoAmount, 0.0f) <= 0.0f || padChoiceOr (padParams[(size_t) pad].lfoShape, 0) != 4)
            return to;
    }

    return from + 1;
}

int KavroSamplerPlugin::runEndBeforeRandomDraws (int from, int to) const noexcept
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    const auto srf = (float) sampleRate.load (std::memory_order_relaxed);

    auto limit = [&] (const SamplerVoice& v)
    {
        if (! v.active || v.pad < 0 || v.pad >= numPads)
            return;

        const auto& pp = padParams[(size_t) v.pad];

        if (padValueOr (pp.lfoAmount, 0.0f) <= 0.0f || padChoiceOr (pp.lfoShape, 0) != 4)
            return;

        const auto step = twoPi * padValueOr (pp.lfoRate, 1.0f) / srf;
        auto phase = v.lfoPhase;

        for (int i = from; i < to; ++i)
        {
            phase += step;

            if (phase >= twoPi)
            {
                to = i + 1;
                return;
            }
        }
    };

    for (const auto& v : voices)
        limit (v);

    limit (previewVoice);
    return to;
}
} // namespace kavrodaw::stock
