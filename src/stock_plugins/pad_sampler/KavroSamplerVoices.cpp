#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <cmath>

namespace kavrodaw::model
{
using detail::SamplerPadLayer;
using detail::SamplerPadParamPtrs;
using detail::SamplerVoice;
using detail::SamplerVoiceRanges;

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

float padPlainRead (const float* s, int n, double p) noexcept
{
    const auto i = (int) p;

    if (p < 0.0 || i >= n)
        return 0.0f;

    const auto last = n - 1;
    const auto ym1 = s[i > 0 ? i - 1 : 0];
    const auto y0 = s[juce::jmin (i, last)];
    const auto y1 = s[juce::jmin (i + 1, last)];
    const auto y2 = s[juce::jmin (i + 2, last)];
    const auto t = (float) (p - i);
    const auto c1 = 0.5f * y1 - 0.5f * ym1;
    const auto c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const auto c3 = -0.5f * ym1 + 1.5f * y0 - 1.5f * y1 + 0.5f * y2;
    return ((c3 * t + c2) * t + c1) * t + y0;
}

inline float padRaisedCosine (float q) noexcept
{
    return q < 0.0f ? 0.0f : 0.5f * (1.0f - std::cos (juce::MathConstants<float>::pi * juce::jmin (q, 1.0f)));
}
} // namespace

float readCubicLoopXFade (const float* samples, int numSamples, double position, int loopStart, int loopEnd, int xfadeFrames) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return 0.0f;

    if (loopEnd - loopStart > 4 && xfadeFrames > 0)
    {
        const auto f = juce::jmin (xfadeFrames, (loopEnd - loopStart) / 2);

        if (f > 1 && position >= (double) (loopEnd - f) && position < (double) loopEnd)
        {
            const auto h = position - (double) (loopEnd - f);
            const auto w = (float) (h / f);
            const auto tail = padPlainRead (samples, numSamples, position);
            const auto head = padPlainRead (samples, numSamples, loopStart + h);
            return head * w + tail * (1.0f - w);
        }
    }

    return padPlainRead (samples, numSamples, position);
}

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
    v.position += v.reverse ? -v.increment : v.increment;
    const bool looping = r.loopOn && r.loopEnd > r.loopStart + 1;
    const auto mode = padChoiceOr (pp.playbackMode, -1);
    const bool wraps = v.envStage == 2 && looping && (mode == 1 || v.isPreview);

    if (! v.reverse)
    {
        if (wraps && v.position >= r.loopEnd - 1)
            v.position = r.loopStart;

        if (v.position < r.end - 1)
            return;
    }
    else
    {
        if (wraps && v.position <= r.loopStart + 1)
            v.position = r.loopEnd - 2;

        if (v.position > r.start)
            return;
    }

    const bool toRelease = v.isPreview ? looping : mode != 0;

    if (! toRelease)
    {
        v.active = false;
        return;
    }

    if (v.envStage != 3)
    {
        v.releaseStart = v.envLevel;
        v.envStage = 3;
        v.envSamples = 0.0;
    }
}

void KavroSamplerPlugin::advanceVoiceEnvelope (SamplerVoice& v, double attack, double decay, float sustain, double release) noexcept
{
    switch (v.envStage)
    {
        case 0:
            v.envSamples += 1.0;
            v.envLevel = attack > 1.0 ? (float) (v.envSamples / attack) : 1.0f;

            if (v.envSamples >= attack)
            {
                v.envStage = 1;
                v.envLevel = 1.0f;
                v.envSamples = 0.0;
            }
            break;

        case 1:
            if (decay < 1.0)
            {
                v.envStage = 2;
                v.envLevel = sustain;
                break;
            }

            v.envSamples += 1.0;
            v.envLevel = 1.0f + (float) (v.envSamples / decay) * (sustain - 1.0f);

            if (v.envSamples >= decay)
            {
                v.envStage = 2;
                v.envLevel = sustain;
            }
            break;

        case 2:
            v.envLevel = sustain;
            break;

        default:
            v.envSamples += 1.0;

            if (release <= 1.0)
            {
                v.envLevel = 0.0f;
                v.active = false;
                break;
            }

            v.envLevel = (float) (1.0 - v.envSamples / release) * v.releaseStart;

            if (v.envSamples >= release || v.envLevel < 0.00001f)
                v.active = false;
            break;
    }
}

float KavroSamplerPlugin::advanceVoiceLFO (SamplerVoice& v, const SamplerPadParamPtrs& pp, float amount) noexcept
{
    if (amount <= 0.0f)
        return 0.0f;

    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    constexpr auto pi = juce::MathConstants<float>::pi;
    const auto p = v.lfoPhase;
    const auto shape = padChoiceOr (pp.lfoShape, 0);
    float out = 0.0f;

    switch (shape)
    {
        case 0: out = std::sin (p); break;
        case 1: { const auto u = p / twoPi; out = u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u; break; }
        case 2: out = p < pi ? 1.0f : -1.0f; break;
        case 3: out = p / pi - 1.0f; break;
        default: out = v.lfoHeld; break;
    }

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
    const auto g = std::tan (juce::MathConstants<float>::pi * cutoff / sr);
    v.svfK = 2.0f * (1.0f - 0.95f * resonance);
    v.svfA1 = 1.0f / (1.0f + g * (g + v.svfK));
    v.svfA2 = g * v.svfA1;
    v.svfA3 = g * v.svfA2;
}

void KavroSamplerPlugin::applyVoiceSvf (SamplerVoice& v, int filterType, float& left, float& right) noexcept
{
    auto run = [&] (float in, float* ic) noexcept
    {
        const auto d = in - ic[1];
        const auto bp = v.svfA1 * ic[0] + v.svfA2 * d;
        const auto lp = ic[1] + v.svfA2 * ic[0] + v.svfA3 * d;
        ic[0] = 2.0f * bp - ic[0];
        ic[1] = 2.0f * lp - ic[1];

        switch (filterType)
        {
            case 1: return in - v.svfK * bp - lp;
            case 2: return bp;
            case 3: return in - v.svfK * bp;
            default: return lp;
        }
    };

    left = run (left, v.svfStateL);
    right = run (right, v.svfStateR);
}

void KavroSamplerPlugin::applyVoiceDrive (SamplerVoice& v, const SamplerPadParamPtrs& pp, float& left, float& right) noexcept
{
    const auto a = padValueOr (pp.driveAmount, 0.0f);

    if (pp.driveAmount == nullptr || a <= 0.0f)
        return;

    const auto k = 1.0f + 7.0f * a;
    const auto mix = padValueOr (pp.driveMix, 1.0f);
    const auto type = padChoiceOr (pp.driveType, 0);
    constexpr float kdc = 1.0f - 0.9972f;

    auto shape = [&] (float in, float& dc) noexcept
    {
        float y;

        if (type == 1)
            y = juce::jlimit (-1.0f, 1.0f, k * in);
        else if (type == 2)
        {
            y = in >= 0.0f ? k * in / (1.0f + 0.8f * k * in) : k * in / (1.0f - 0.5f * k * in);
            dc += (y - dc) * kdc;
            y -= dc;
        }
        else
            y = std::tanh (k * in);

        return in * (1.0f - mix) + y * mix;
    };

    left = shape (left, v.driveDcState[0]);
    right = shape (right, v.driveDcState[1]);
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
        const auto* c = cache.c[b];

        auto run = [c] (float in, float* s) noexcept
        {
            const auto y = c[0] * in + s[0];
            s[0] = c[1] * in - c[3] * y + s[1];
            s[1] = c[2] * in - c[4] * y;
            return y;
        };

        left = run (left, v.eqState + b * 4);
        right = run (right, v.eqState + b * 4 + 2);
    }
}

void KavroSamplerPlugin::processFXBuses (float* outL, float* outR, int n) noexcept
{
    if (n < 1)
        return;

    reverb.processStereo (reverbSendL.data(), reverbSendR.data(), n);

    for (int i = 0; i < n; ++i)
    {
        outL[i] += reverbSendL[(size_t) i];
        outR[i] += reverbSendR[(size_t) i];
    }

    const auto d = juce::jlimit (1, delayRingSize - 1, (int) (0.375 * sampleRate.load (std::memory_order_relaxed)));
    auto w = delayWritePos;

    for (int i = 0; i < n; ++i)
    {
        auto r = w - d;

        if (r < 0)
            r += delayRingSize;

        const auto yl = delayLineL[(size_t) r], yr = delayLineR[(size_t) r];
        delayLineL[(size_t) w] = 0.45f * yl + delaySendL[(size_t) i];
        delayLineR[(size_t) w] = 0.45f * yr + delaySendR[(size_t) i];
        outL[i] += 0.85f * yl;
        outR[i] += 0.85f * yr;
        w = (w + 1) % delayRingSize;
    }

    delayWritePos = w;
}

//==============================================================================
void KavroSamplerPlugin::mixOneVoice (const Snapshot& snap, SamplerVoice& v, float& outL, float& outR, float& reverbL,
                                      float& reverbR, float& delayL, float& delayR, float masterGain, int ccTargetPad,
                                      float modWheelValue, float expressionValue, bool haveModWheel, bool haveExpression)
{
    if (! v.active && v.pendingNoteOn)
        applyPendingNoteOnIfReady (snap, v);

    if (! v.active)
        return;

    if (v.pad < 0 || v.pad >= numPads)
    {
        v.active = false;
        return;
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
            return;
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

    const float* left = c.left;
    const float* right = c.right;
    const int n = c.frames;
    SamplerVoiceRanges ranges;
    ranges.start = c.start;
    ranges.end = c.end;
    ranges.loopStart = c.loopStart;
    ranges.loopEnd = c.loopEnd;
    ranges.loopOn = c.loopOn;
    const auto sr = sampleRate.load (std::memory_order_relaxed);

    const auto attack = pp.attackMs != nullptr ? pp.attackMs->get() * 0.001 * sr : 1.0;
    const auto decay = pp.decayMs != nullptr ? pp.decayMs->get() * 0.001 * sr : 0.0;
    const auto sustain = pp.sustainPct != nullptr ? pp.sustainPct->get() * 0.01f : 1.0f;
    const auto release = v.stealFade ? 64.0 : v.choked ? 0.005 * sr : (pp.releaseMs != nullptr ? pp.releaseMs->get() * 0.001 * sr : 1.0);

    const auto lfoAmount = padValueOr (pp.lfoAmount, 0.0f);
    const auto lfo = advanceVoiceLFO (v, pp, lfoAmount);
    const auto lfoTarget = padChoiceOr (pp.lfoTarget, 2);

    v.increment = (lfoTarget == 0 && lfoAmount > 0.0f) ? v.baseIncrement * std::exp2 ((double) (lfo * lfoAmount)) : v.baseIncrement;

    // Cutoff law; the mod-wheel law acts only once a controller 1 has arrived.
    auto fc = padValueOr (pp.filterCutoffHz, 20000.0f);

    if (v.pad == ccTargetPad && haveModWheel)
        fc = juce::jlimit (20.0f, 20000.0f, fc * std::exp2 ((modWheelValue - 0.5f) * 2.5f));

    if (const auto vtf = padValueOr (pp.velToFilter, 0.0f); vtf > 0.0f)
        fc *= juce::jlimit (0.01f, 1.0f, 1.0f - vtf * (1.0f - v.velocity));

    if (lfoTarget == 2 && lfoAmount > 0.0f)
        fc = juce::jlimit (20.0f, 20000.0f, fc * std::exp2 (lfo * lfoAmount * 3.0f));

    updateVoiceSvfCoeffs (v, fc, padValueOr (pp.filterResonance, 0.0f));

    const auto ip = (int) v.position;

    if (ranges.start <= ip && ip < ranges.end - 1 && v.position >= 0.0)
    {
        float l, r;

        if (ranges.loopOn && ! v.reverse && v.envStage == 2 && ranges.loopEnd - ranges.loopStart >= 5)
        {
            l = readCubicLoopXFade (left, n, v.position, ranges.loopStart, ranges.loopEnd, 256);
            r = readCubicLoopXFade (right, n, v.position, ranges.loopStart, ranges.loopEnd, 256);
        }
        else
        {
            l = readCubicLoopXFade (left, n, v.position, 0, 0, 0);
            r = readCubicLoopXFade (right, n, v.position, 0, 0, 0);
        }

        advanceVoiceEnvelope (v, attack, decay, sustain, release);

        // Volume law.
        auto& cache = padGainCache[(size_t) v.pad];
        const auto volumeDb = padValueOr (pp.volumeDb, 0.0f);

        if (volumeDb != cache.volumeDb)
        {
            cache.volumeDb = volumeDb;
            cache.volumeGain = volumeDb > -100.0f ? std::pow (10.0f, volumeDb * 0.05f) : 0.0f;
        }

        auto g = cache.volumeGain;

        if (v.pad == ccTargetPad && haveExpression)
            g *= juce::jlimit (0.0f, 2.0f, 1.8f * expressionValue + 0.2f);

        if (lfoTarget == 1 && lfoAmount > 0.0f)
            g *= juce::jmax (0.0f, 1.0f + lfo * lfoAmount);

        float w = 1.0f;
        const auto p = (float) v.position;

        if (ranges.end - ranges.start >= 5)
        {
            const auto f = (float) juce::jmin (8, (ranges.end - ranges.start) / 2);

            if (p - (float) ranges.start < f)
                w = padRaisedCosine ((p - (float) ranges.start) / f);

            if ((float) ranges.end - p < f)
                w *= padRaisedCosine (((float) ranges.end - p) / f);
        }

        if (ranges.loopOn && ranges.loopEnd - ranges.loopStart >= 5)
        {
            const auto gl = (float) juce::jmin (8, (ranges.loopEnd - ranges.loopStart) / 2);
            const auto intoLoop = p - (float) ranges.loopStart, toLoopEnd = (float) ranges.loopEnd - p;

            if (intoLoop >= 0.0f && intoLoop < gl)
                w *= padRaisedCosine (intoLoop / gl);

            if (toLoopEnd >= 0.0f && toLoopEnd < gl)
                w *= padRaisedCosine (toLoopEnd / gl);
        }

        const auto gain = masterGain * (g * (v.velocity * v.envLevel)) * w;
        l *= gain;
        r *= gain;

        applyVoiceSvf (v, padChoiceOr (pp.filterType, 0), l, r);
        applyVoiceDrive (v, pp, l, r);
        applyVoiceEQ (v, v.pad, l, r);

        const auto rs = padValueOr (pp.sendReverb, 0.0f), ds = padValueOr (pp.sendDelay, 0.0f);

        if (rs > 0.0f || ds > 0.0f)
        {
            const auto m = 0.5f * (l + r);
            reverbL += rs * m;
            reverbR += rs * m;
            delayL += ds * m;
            delayR += ds * m;
        }

        if (const auto pan = padValueOr (pp.pan, 0.0f); pan != cache.pan)
        {
            cache.pan = pan;
            const auto theta = (juce::jlimit (-1.0f, 1.0f, pan) + 1.0f) * 0.5f * juce::MathConstants<float>::halfPi;
            cache.panLeft = std::cos (theta);
            cache.panRight = std::sin (theta);
        }

        const auto m = 0.5f * (l + r);
        outL += cache.panLeft * m;
        outR += cache.panRight * m;

        advanceVoicePosition (v, pp, ranges);
        return;
    }

    if (v.envStage == 3)
    {
        v.envSamples += 1.0;

        if (v.envSamples >= release)
            v.active = false;

        return;
    }

    v.active = false;
}
} // namespace kavrodaw::model
