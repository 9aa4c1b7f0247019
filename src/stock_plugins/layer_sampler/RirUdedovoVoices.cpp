#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

#include <cmath>

namespace kavrodaw::stock
{
namespace
{
template <typename P>
float voiceValueOr (const P* p, float fallback) noexcept
{
    return p != nullptr ? (float) p->get() : fallback;
}

inline bool voiceIsOn (const juce::AudioParameterBool* p, bool fallback = false) noexcept
{
    return p != nullptr ? p->get() : fallback;
}

inline int voiceIndexOr (const juce::AudioParameterChoice* p, int fallback) noexcept
{
    return p != nullptr ? p->getIndex() : fallback;
}

inline int voiceIntOr (const juce::AudioParameterInt* p, int fallback) noexcept
{
    return p != nullptr ? p->get() : fallback;
}

float voiceRaisedCosine (float q) noexcept
{
    return (1.0f - std::cos (juce::jmin (q, 1.0f) * juce::MathConstants<float>::pi)) * 0.5f;
}
} // namespace

bool RirUdedovoPlugin::anySoloActive() const noexcept
{
    for (const auto& lp : layerParams)
        if (lp.solo != nullptr && lp.solo->get())
            return true;

    return false;
}

bool RirUdedovoPlugin::layerAnswers (int k, bool soloing, int channel) const noexcept
{
    const auto& lp = layerParams[(size_t) k];

    if (lp.enabled == nullptr || ! lp.enabled->get())
        return false;

    if (lp.mute != nullptr && lp.mute->get())
        return false;

    if (soloing && (lp.solo == nullptr || ! lp.solo->get()))
        return false;

    if (channel != 0 && lp.midi_channel != nullptr)
        if (const auto c = lp.midi_channel->get(); c != 0 && c != channel)
            return false;

    return true;
}

int RirUdedovoPlugin::findFreeVoice() const noexcept
{
    const auto count = juce::jmin (voiceIntOr (globalParams.zod_polyphony, kMaxVoices), kMaxVoices);

    if (count < 1)
        return -1;

    for (int v = 0; v < count; ++v)
        if (! voices[(size_t) v].active)
            return v;

    int best = -1;

    for (int v = 0; v < count; ++v)
        if (! voices[(size_t) v].stealFade && (best < 0 || voiceAge[(size_t) v] < voiceAge[(size_t) best]))
            best = v;

    if (best >= 0)
        return best;

    best = 0;

    for (int v = 1; v < count; ++v)
        if (voiceAge[(size_t) v] < voiceAge[(size_t) best])
            best = v;

    return best;
}

void RirUdedovoPlugin::startVoice (Voice& v, int voiceIndex, int layer, int note, float velocity)
{
    const auto* sample = blockSamples[(size_t) layer];
    const auto n = sample != nullptr ? sample->numFrames : 0;

    if (n < 2)
        return;

    const auto& lp = layerParams[(size_t) layer];
    const auto root = voiceIntOr (lp.root_note, 60);
    const auto coarse = voiceIntOr (lp.coarse_semis, 0);
    const auto fine = voiceValueOr (lp.fine_cents, 0.0f);
    const auto semis = fine / 100.0f + (float) (note - root + coarse);
    const auto ratio = std::pow (2.0, (double) semis / 12.0);

    v = Voice {};
    v.active = true;
    v.note = note;
    v.layer = layer;
    v.velocity = velocity;
    v.increment = sample->sampleRate / currentSampleRate.load (std::memory_order_relaxed) * ratio;
    v.backwards = voiceIsOn (lp.reverse);

    const auto last = n - 1;
    const auto s = (int) (voiceValueOr (lp.sample_start, 0.0f) * (float) last);
    const auto e = (int) (voiceValueOr (lp.sample_end, 1.0f) * (float) last);
    const auto startFrame = v.backwards ? juce::jmax (s + 1, e) : s;
    v.position = (double) juce::jlimit (0, last, startFrame);

    voiceAge[(size_t) voiceIndex] = ++voiceAgeCounter;
}

void RirUdedovoPlugin::noteOn (int note, float velocity, int channel)
{
    const auto soloing = anySoloActive();

    for (int k = 0; k < numLayers; ++k)
    {
        if (! layerAnswers (k, soloing, channel))
            continue;

        const auto* sample = blockSamples[(size_t) k];

        if (sample == nullptr || sample->numFrames < 2)
            continue;

        const auto vi = findFreeVoice();

        if (vi < 0)
            continue;

        auto& v = voices[(size_t) vi];

        if (v.active && v.ampStage <= 2 && v.ampLevel > 0.0001f)
        {
            v.stealFade = true;
            v.pendingNoteOn = true;
            v.releaseLevel = v.ampLevel;
            v.ampStage = 3;
            v.ampSamples = 0.0;
            v.pitchStage = 3;
            v.pitchSamples = 0.0;
            v.pendingNote = note;
            v.pendingVelocity = velocity;
            v.pendingChannel = channel;
            v.pendingLayer = k;
        }
        else
        {
            startVoice (v, vi, k, note, velocity);
        }
    }

    // Octave copies of the arpeggiator can go past 127; they play but are not shown.
    if (juce::isPositiveAndBelow (note, 128))
        noteHeld[(size_t) note].store (1, std::memory_order_relaxed);
}

void RirUdedovoPlugin::noteOff (int note)
{
    for (auto& v : voices)
    {
        // A start still waiting for a stolen voice's fade is cancelled by its note-off.
        if (v.pendingNoteOn && v.pendingNote == note)
            v.pendingNoteOn = false;

        if (v.active && v.note == note && v.ampStage <= 2)
        {
            v.ampStage = 3;
            v.releaseLevel = v.ampLevel;
            v.ampSamples = 0.0;
            v.pitchStage = 3;
            v.pitchSamples = 0.0;
        }
    }

    if (juce::isPositiveAndBelow (note, 128))
        noteHeld[(size_t) note].store (0, std::memory_order_relaxed);
}

void RirUdedovoPlugin::releaseAllVoices (bool cancelWaitingStarts)
{
    for (auto& v : voices)
    {
        if (cancelWaitingStarts)
            v.pendingNoteOn = false;

        if (v.active && v.ampStage < 3)
        {
            v.ampStage = 3;
            v.releaseLevel = v.ampLevel;
            v.ampSamples = 0.0;
        }
    }
}

void RirUdedovoPlugin::applyPendingNoteOnIfReady (Voice& v, int voiceIndex)
{
    if (! v.pendingNoteOn)
        return;

    const auto layer = juce::jlimit (0, numLayers - 1, v.pendingLayer);
    const auto note = v.pendingNote;
    const auto velocity = v.pendingVelocity;
    v.stealFade = false;
    v.pendingNoteOn = false;

    const auto& lp = layerParams[(size_t) layer];

    if (lp.enabled == nullptr || ! lp.enabled->get())
        return;

    startVoice (v, voiceIndex, layer, note, velocity);
}

void RirUdedovoPlugin::mixOneVoice (Voice& v, float& left, float& right)
{
    if (! v.active)
        return;

    const auto& lp = layerParams[(size_t) v.layer];
    const auto sr = currentSampleRate.load (std::memory_order_relaxed);

    auto finish = [&v]
    {
        v.ampStage = 4;
        v.ampLevel = 0.0f;
        v.active = false;
    };

    // Amplitude envelope.
    {
        const auto A = voiceValueOr (lp.amp_attack_ms, 5.0f) * 0.001;
        const auto D = voiceValueOr (lp.amp_decay_ms, 100.0f) * 0.001;
        const auto S = voiceValueOr (lp.amp_sustain_pct, 80.0f) * 0.01f;
        const auto R = voiceValueOr (lp.amp_release_ms, 200.0f) * 0.001;

        switch (v.ampStage)
        {
            case 0:
            {
                v.ampSamples += 1.0;
                const auto length = A * sr;

                if (length > 1.0)
                {
                    v.ampLevel = (float) (v.ampSamples / length);

                    if (v.ampLevel >= 1.0f || v.ampSamples >= length)
                    {
                        v.ampStage = 1;
                        v.ampLevel = 1.0f;
                        v.ampSamples = 0.0;
                    }
                }
                else
                {
                    v.ampLevel = 1.0f;
                    v.ampStage = 1;
                    v.ampSamples = 0.0;
                }
                break;
            }
            case 1:
            {
                v.ampSamples += 1.0;
                const auto length = D * sr;

                if (length < 1.0)
                {
                    v.ampLevel = S;
                    v.ampStage = 2;
                }
                else
                {
                    v.ampLevel = (float) (v.ampSamples / length) * (S - 1.0f) + 1.0f;

                    if (v.ampSamples >= length)
                    {
                        v.ampLevel = S;
                        v.ampStage = 2;
                    }
                }
                break;
            }
            case 2:
                v.ampLevel = S;
                break;
            case 3:
            {
                v.ampSamples += 1.0;
                const auto length = v.stealFade ? 64.0 : R * sr;

                if (! v.stealFade && length <= 1.0)
                {
                    finish();
                    return;
                }

                v.ampLevel = (float) (1.0 - v.ampSamples / length) * v.releaseLevel;

                if (v.ampLevel <= 0.0f || v.ampSamples >= length)
                {
                    finish();
                    return;
                }
                break;
            }
            default:
                finish();
                return;
        }
    }

    // Pitch envelope.
    float p = 0.0f;

    if (const auto P = voiceValueOr (lp.pitch_env_amount, 0.0f); std::abs (P) > 0.001f)
    {
        const auto pa = voiceValueOr (lp.pitch_env_attack, 10.0f) * 0.001 * sr;
        const auto pd = voiceValueOr (lp.pitch_env_decay, 200.0f) * 0.001 * sr;
        const auto pr = voiceValueOr (lp.pitch_env_release, 80.0f) * 0.001 * sr;
        float e = 0.0f;

        switch (v.pitchStage)
        {
            case 0:
                v.pitchSamples += 1.0;
                e = pa > 1.0 ? (float) (v.pitchSamples / pa) : 1.0f;
                v.pitchLevel = e;

                if (e >= 1.0f)
                {
                    v.pitchStage = 1;
                    v.pitchLevel = 1.0f;
                    v.pitchSamples = 0.0;
                    e = 1.0f;
                }
                break;
            case 1:
                v.pitchSamples += 1.0;
                e = pd > 1.0 ? (float) (1.0 - v.pitchSamples / pd) : 0.0f;
                v.pitchLevel = e;

                if (e <= 0.0f)
                {
                    v.pitchStage = 2;
                    e = 0.0f;
                }
                break;
            case 3:
                v.pitchSamples += 1.0;

                if (pr > 1.0)
                {
                    e = (float) (1.0 - v.pitchSamples / pr) * v.pitchLevel;
                    v.pitchLevel = e;
                }

                if (pr <= 1.0 || e <= 0.0f)
                {
                    v.pitchStage = 4;
                    v.pitchLevel = 0.0f;
                    e = 0.0f;
                }
                break;
            default:
                v.pitchLevel = 0.0f;
                e = 0.0f;
                break;
        }

        p = P * e;
    }

    // LFO.
    float m = 0.0f;

    if (const auto amount = voiceValueOr (lp.lfo_amount, 0.0f); amount > 0.001f)
    {
        const auto rate = voiceValueOr (lp.lfo_rate_hz, 2.0f);
        const auto shape = voiceIndexOr (lp.lfo_shape, 0);
        constexpr auto twoPi = juce::MathConstants<double>::twoPi;
        v.lfoPhase += twoPi * rate / sr;

        if (v.lfoPhase >= twoPi)
        {
            if (shape == 4)
            {
                do
                {
                    v.lfoPhase -= twoPi;
                    v.lfoHeld = random.nextFloat() * 2.0f - 1.0f;
                } while (v.lfoPhase >= twoPi);
            }
            else
            {
                while (v.lfoPhase >= twoPi)
                    v.lfoPhase -= twoPi;
            }
        }

        float w = 0.0f;

        switch (shape)
        {
            case 0: w = (float) std::sin (v.lfoPhase); break;
            case 1: w = (float) (std::asin (std::sin (v.lfoPhase)) * 0.6366197723675814); break;
            case 2: w = v.lfoPhase < juce::MathConstants<double>::pi ? 1.0f : -1.0f; break;
            case 3: w = (float) (v.lfoPhase / juce::MathConstants<double>::pi - 1.0); break;
            case 4: w = v.lfoHeld; break;
            default: break;
        }

        m = amount * w;
    }

    const auto target = voiceIndexOr (lp.lfo_target, 0);

    if (target == 0)
        p += 12.0f * m;

    auto inc = v.increment;

    if (std::abs (p) > 0.001f)
        inc *= std::exp2 ((double) p / 12.0);

    // The sample this block took; a layer that lost its sample ends the voice.
    const auto* sample = blockSamples[(size_t) v.layer];

    if (sample == nullptr || sample->numFrames < 2)
    {
        v.active = false;
        return;
    }

    const auto n = sample->numFrames;
    const auto s = (int) (voiceValueOr (lp.sample_start, 0.0f) * (float) (n - 1));
    const auto eRaw = (int) (voiceValueOr (lp.sample_end, 1.0f) * (float) (n - 1));
    const auto end = juce::jmax (eRaw, s + 1);
    const auto mode = voiceIndexOr (lp.loop_mode, 0);
    const auto framesL = juce::jmin ((int) sample->left.size(), n);
    const auto framesR = juce::jmin ((int) sample->right.size(), n);
    const auto* dataL = sample->left.empty() ? nullptr : sample->left.data();
    const auto* dataR = sample->right.empty() ? nullptr : sample->right.data();
    float xL, xR;

    if (mode == 1 && ! v.backwards && s + 4 < eRaw)
    {
        xL = readCubicLoopXFade (dataL, (int) sample->left.size(), v.position, s, end, 256);
        xR = readCubicLoopXFade (dataR, (int) sample->right.size(), v.position, s, end, 256);
    }
    else
    {
        xL = readCubicLoopXFade (dataL, framesL, v.position, 0, 0, 0);
        xR = readCubicLoopXFade (dataR, framesR, v.position, 0, 0, 0);
    }

    // Move through the window.
    if (v.backwards)
    {
        v.position -= inc;

        if (v.position < (double) s)
        {
            if (mode == 0)
            {
                v.active = false;
                return;
            }

            if (mode == 1)
            {
                v.position = (double) end;
            }
            else
            {
                v.position = 2.0 * s - v.position;
                v.backwards = false;
            }
        }
    }
    else
    {
        v.position += inc;

        if (v.position >= (double) end)
        {
            if (mode == 0)
            {
                v.active = false;
                return;
            }

            if (mode == 1)
            {
                v.position = (double) s;
            }
            else
            {
                v.position = 2.0 * end - v.position;
                v.backwards = true;
            }
        }
    }

    // Filter cutoff, kept below the Nyquist frequency so that the filter stays stable at low rates.
    auto fc = voiceValueOr (lp.filt_cutoff_hz, 20000.0f);

    if (lp.filt_key_track != nullptr)
        if (const auto kt = lp.filt_key_track->get(); kt > 0.001f)
            fc = juce::jlimit (20.0f, 20000.0f, fc * std::pow (2.0f, kt * (float) (v.note - 60) / 12.0f));

    if (target == 2)
        fc = juce::jlimit (20.0f, 20000.0f, fc * std::pow (2.0f, 36.0f * m / 12.0f));

    const auto srf = (float) sr;
    fc = juce::jmin (fc, 0.49f * srf);

    const auto res = voiceValueOr (lp.filt_resonance, 0.0f);

    if (fc != v.coefCutoff || res != v.coefResonance)
    {
        const auto g = std::tan (juce::MathConstants<float>::pi * fc / srf);
        // Without damping (full resonance) the filter would ring up without limit on any input at
        // its frequency; it keeps the pad sampler's damping of 0.1 at the top of the range.
        v.coefK = juce::jmax (2.0f * (1.0f - res), 0.1f);
        v.coefA1 = 1.0f / (1.0f + g * (g + v.coefK));
        v.coefA2 = g * v.coefA1;
        v.coefA3 = g * v.coefA2;
        v.coefCutoff = fc;
        v.coefResonance = res;
    }

    const auto k = v.coefK, a1 = v.coefA1, a2 = v.coefA2, a3 = v.coefA3;
    const auto type = voiceIndexOr (lp.filt_type, 0);

    auto runFilter = [&] (float x, float* state)
    {
        const auto c1 = state[0], c2 = state[1];
        const auto d = x - c2;
        const auto band = a1 * c1 + a2 * d;
        const auto low = c2 + a2 * c1 + a3 * d;
        state[0] = 2.0f * band - c1;
        state[1] = 2.0f * low - c2;

        switch (type)
        {
            case 1: return x - k * band - low;
            case 2: return band;
            case 3: return x - k * band;
            default: return low;
        }
    };

    const auto yL = runFilter (xL, v.filterStateL);
    const auto yR = runFilter (xR, v.filterStateR);

    // Level.
    const auto volumeDb = voiceValueOr (lp.volume_db, 0.0f);
    auto& cachedDb = gainCacheDb[(size_t) v.layer];
    auto& cachedGain = gainCacheValue[(size_t) v.layer];

    if (volumeDb != cachedDb || cachedGain == 0.0f)
    {
        cachedDb = volumeDb;
        cachedGain = std::pow (10.0f, volumeDb / 20.0f);
    }

    auto gain = cachedGain * v.velocity;

    if (target == 1)
        gain *= juce::jlimit (0.0f, 2.0f, 1.0f + m);

    // Edge fades at the new position.
    float fade = 1.0f;

    if (end - s >= 5)
    {
        const auto f = (double) juce::jmin (8, (end - s) / 2);
        const auto a = v.position - (double) s;
        const auto b = (double) end - v.position;

        if (a >= 0.0 && a < f)
            fade = voiceRaisedCosine ((float) (a / f));

        if (b >= 0.0 && b < f)
            fade *= voiceRaisedCosine ((float) (b / f));
    }

    gain *= v.ampLevel * fade;

    const auto q = voiceValueOr (lp.pan, 0.0f);
    left += yL * gain * juce::jlimit (0.0f, 1.0f, 1.0f - q);
    right += yR * gain * juce::jlimit (0.0f, 1.0f, 1.0f + q);
}
} // namespace kavrodaw::stock
