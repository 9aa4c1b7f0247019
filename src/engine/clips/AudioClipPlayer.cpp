#include "engine/clips/AudioClipPlayer.h"

#include "engine/files/AudioFileManager.h"
#include "engine/realtime/RealtimeLog.h"
#include "model/TempoMap.h"

#include <cmath>
#include <limits>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
 #include <immintrin.h>
#endif

namespace kavrodaw
{
namespace
{
    constexpr double halfPi = juce::MathConstants<double>::halfPi;

    float shapeIn (model::ClipFadeType type, double t) noexcept
    {
        switch (type)
        {
            case model::ClipFadeType::linear:     return (float) t;
            case model::ClipFadeType::equalPower: return (float) std::sin (t * halfPi);
            case model::ClipFadeType::sCurve:     return (float) (t * t * (3.0 - 2.0 * t));
            case model::ClipFadeType::none:       break;
        }
        return 1.0f;
    }

    float shapeOut (model::ClipFadeType type, double t) noexcept
    {
        switch (type)
        {
            case model::ClipFadeType::linear:     return (float) t;
            case model::ClipFadeType::equalPower: return (float) std::cos ((1.0 - t) * halfPi);
            case model::ClipFadeType::sCurve:     return (float) (t * t * (3.0 - 2.0 * t));
            case model::ClipFadeType::none:       break;
        }
        return 1.0f;
    }

    /** The fades and crossfade of the clip's data at the beat; a fade-in or fade-out a seam's
        window takes the place of is left out. */
    float fadeGain (const model::AudioClipData& d, double intoClip, double clipEnd, double beat, bool ownIn, bool ownOut) noexcept
    {
        float gain = 1.0f;

        if (ownIn && d.fadeInType != model::ClipFadeType::none && d.fadeInLength > 1.0e-9)
            gain *= shapeIn (d.fadeInType, juce::jlimit (0.0, 1.0, intoClip / d.fadeInLength));

        if (ownOut && d.fadeOutType != model::ClipFadeType::none && d.fadeOutLength > 1.0e-9)
            gain *= shapeOut (d.fadeOutType, juce::jlimit (0.0, 1.0, (clipEnd - beat) / d.fadeOutLength));

        const double length = d.crossfadeLength;
        if (length > 1.0e-9 && ! d.crossfadeLinkedClipId.isNull())
        {
            if (d.crossfadeIsOutgoing)
            {
                if (beat >= clipEnd - length)
                {
                    const double q = 1.0 - juce::jlimit (0.0, 1.0, (beat - (clipEnd - length)) / length);
                    gain *= shapeOut (d.crossfadeCurveType, q);
                }
            }
            else if (intoClip < length)
            {
                gain *= shapeIn (d.crossfadeCurveType, juce::jlimit (0.0, 1.0, intoClip / length));
            }
        }

        return gain;
    }

    /** How far into a seam's window the beat lies, as the later clip's gain: an S-curve from 0
        to 1 whose complement (the earlier clip's gain) sums with it to one. */
    double seamRise (double fromBeat, double toBeat, double beat) noexcept
    {
        const double x = juce::jlimit (0.0, 1.0, (beat - fromBeat) / (toBeat - fromBeat));
        return x * x * (3.0 - 2.0 * x);
    }

    bool hasAnyFade (const model::AudioClipData& d) noexcept
    {
        return (d.fadeInType != model::ClipFadeType::none && d.fadeInLength > 1.0e-9)
            || (d.fadeOutType != model::ClipFadeType::none && d.fadeOutLength > 1.0e-9)
            || (d.crossfadeLength > 1.0e-9 && ! d.crossfadeLinkedClipId.isNull());
    }
} // namespace

/** Where one clip falls in the block, worked out once per clip and block. */
struct AudioClipPlayer::ClipSpan
{
    int first = 0, last = 0;            // output samples [first, last) the clip sounds over
    juce::int64 clipSampleAtZero = 0;   // the clip's sample count at output sample 0 (negative before its start)
    double clipLengthSeconds = 0;
    double blockStartBeat = 0, beatsPerSample = 0;
    float gain = 1.0f;
    bool fades = false;
    ClipFacts* facts = nullptr;

    /** The clip gain at output sample i, times the fades when the clip has any. */
    float gainAt (int i, const AudioClipRender& clip) const noexcept
    {
        if (! fades)
            return gain;

        const double beat = blockStartBeat + i * beatsPerSample;
        const auto& in = facts->seamIn;
        const auto& out = facts->seamOut;
        double seam = 1.0;
        if (in.isOpen())
            seam *= seamRise (in.fromBeat, in.toBeat, beat);
        if (out.isOpen())
            seam *= 1.0 - seamRise (out.fromBeat, out.toBeat, beat);
        return gain * (float) seam * fadeGain (clip.data, beat - clip.startBeat, clip.endBeat, beat, ! in.isOpen(), ! out.isOpen());
    }

    /** Fills gains[0, count) with the gain of output samples from, from + 1, ... */
    void gainsFrom (int from, int count, const AudioClipRender& clip, float* gains) const noexcept
    {
        for (int j = 0; j < count; ++j)
            gains[j] = gainAt (from + j, clip);
    }
};

/** How a clip reads its samples: clip sample k reads position base + k × step of
    the buffer; positions whose whole part is below minIndex or at or beyond the
    buffer's length are silent.
*/
struct AudioClipPlayer::Read
{
    const juce::AudioBuffer<float>* samples = nullptr;
    double base = 0.0;
    double step = 1.0;
    juce::int64 minIndex = 0;
};

namespace
{
    constexpr int chunkSize = 256;

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    /** out[i] += in[i] × gain (or × gains[i]) with 256-bit registers, for processors that have them. */
    __attribute__ ((target ("avx"))) void addWithGainAvx (float* out, const float* in, float gain, const float* gains, int count) noexcept
    {
        int i = 0;
        if (gains == nullptr)
        {
            const __m256 g = _mm256_set1_ps (gain);
            for (; i + 16 <= count; i += 16)
            {
                const __m256 a = _mm256_add_ps (_mm256_loadu_ps (out + i), _mm256_mul_ps (_mm256_loadu_ps (in + i), g));
                const __m256 b = _mm256_add_ps (_mm256_loadu_ps (out + i + 8), _mm256_mul_ps (_mm256_loadu_ps (in + i + 8), g));
                _mm256_storeu_ps (out + i, a);
                _mm256_storeu_ps (out + i + 8, b);
            }
            for (; i < count; ++i)
                out[i] += in[i] * gain;
        }
        else
        {
            for (; i + 8 <= count; i += 8)
                _mm256_storeu_ps (out + i, _mm256_add_ps (_mm256_loadu_ps (out + i),
                                                          _mm256_mul_ps (_mm256_loadu_ps (in + i), _mm256_loadu_ps (gains + i))));
            for (; i < count; ++i)
                out[i] += in[i] * gains[i];
        }
        _mm256_zeroupper();
    }

    const bool clipCopyHasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx"); }();

    void addWithGain (float* out, const float* in, float gain, const float* gains, int count) noexcept
    {
        if (clipCopyHasAvx)
            addWithGainAvx (out, in, gain, gains, count);
        else if (gains == nullptr)
            juce::FloatVectorOperations::addWithMultiply (out, in, gain, count);
        else
            juce::FloatVectorOperations::addWithMultiply (out, in, gains, count);
    }
#else
    void addWithGain (float* out, const float* in, float gain, const float* gains, int count) noexcept
    {
        if (gains == nullptr)
            juce::FloatVectorOperations::addWithMultiply (out, in, gain, count);
        else
            juce::FloatVectorOperations::addWithMultiply (out, in, gains, count);
    }
#endif

    /** std::llround's result (half away from zero), without the library call where the value fits. */
    inline juce::int64 roundHalfAway (double x) noexcept
    {
        if (! (std::abs (x) < 4.0e18))
            return (juce::int64) std::llround (x);

        const auto whole = (juce::int64) x; // toward zero
        const double rest = x - (double) whole; // exact
        return whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
    }

    /** Positions that differ from a whole sample only by rounding in the unit conversions are that sample. */
    double snapToWhole (double position) noexcept
    {
        const double whole = std::round (position);
        return std::abs (position - whole) < 1.0e-6 ? whole : position;
    }

    /** Splits the read positions base + (firstCount + j) × step, j < count, into whole
        sample indexes (rounded down) and fractions. Positions are first limited to
        -2 … length + 1 (all silent beyond), so the indexes fit an int.
    */
    void wholeAndFraction (double base, double step, double firstCount, int length, int* index, float* fraction, int count) noexcept
    {
        const double lowest = -2.0, highest = (double) length + 1.0;
        int j = 0;
#if defined(__SSE2__) || defined(_M_X64)
        const __m128d baseV = _mm_set1_pd (base), stepV = _mm_set1_pd (step), lo = _mm_set1_pd (lowest),
                      hi = _mm_set1_pd (highest), one = _mm_set1_pd (1.0), two = _mm_set1_pd (2.0);
        __m128d n = _mm_set_pd (firstCount + 1.0, firstCount);

        for (; j + 2 <= count; j += 2)
        {
            const __m128d position = _mm_min_pd (_mm_max_pd (_mm_add_pd (baseV, _mm_mul_pd (n, stepV)), lo), hi);
            __m128d whole = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (position));
            whole = _mm_sub_pd (whole, _mm_and_pd (_mm_cmpgt_pd (whole, position), one)); // toward minus infinity

            _mm_storel_epi64 (reinterpret_cast<__m128i*> (index + j), _mm_cvttpd_epi32 (whole));
            const __m128 f = _mm_cvtpd_ps (_mm_sub_pd (position, whole));
            _mm_store_ss (fraction + j, f);
            _mm_store_ss (fraction + j + 1, _mm_shuffle_ps (f, f, 1));
            n = _mm_add_pd (n, two);
        }
#endif
        for (; j < count; ++j)
        {
            const double position = juce::jlimit (lowest, highest, base + (firstCount + j) * step);
            const double whole = std::floor (position);
            index[j] = (int) whole;
            fraction[j] = (float) (position - whole);
        }
    }

    /** Catmull-Rom as a four-tap filter: the weights of s[i - 1], s[i], s[i + 1], s[i + 2]
        at fraction t. At t = 0 they are exactly 0, 1, 0, 0, so whole positions read
        their sample unchanged.
    */
    struct TapWeights
    {
        alignas (16) float w0[chunkSize], w1[chunkSize], w2[chunkSize], w3[chunkSize];

        /** The weights at each fraction, times each sample's gain. */
        void compute (const float* fraction, const float* gains, int count) noexcept
        {
            int j = 0;
#if defined(__SSE2__) || defined(_M_X64)
            const __m128 half = _mm_set1_ps (0.5f), one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f),
                         three = _mm_set1_ps (3.0f), four = _mm_set1_ps (4.0f), five = _mm_set1_ps (5.0f);
            for (; j + 4 <= count; j += 4)
            {
                const __m128 t = _mm_loadu_ps (fraction + j), g = _mm_loadu_ps (gains + j);
                const __m128 t2 = _mm_mul_ps (t, t), t3 = _mm_mul_ps (t2, t);
                _mm_store_ps (w0 + j, _mm_mul_ps (g, _mm_mul_ps (half, _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, t2), t), t3))));
                _mm_store_ps (w1 + j, _mm_mul_ps (g, _mm_add_ps (one, _mm_mul_ps (half, _mm_sub_ps (_mm_mul_ps (three, t3), _mm_mul_ps (five, t2))))));
                _mm_store_ps (w2 + j, _mm_mul_ps (g, _mm_mul_ps (half, _mm_sub_ps (_mm_add_ps (t, _mm_mul_ps (four, t2)), _mm_mul_ps (three, t3)))));
                _mm_store_ps (w3 + j, _mm_mul_ps (g, _mm_mul_ps (half, _mm_sub_ps (t3, t2))));
            }
#endif
            for (; j < count; ++j)
            {
                const float t = fraction[j], g = gains[j], t2 = t * t, t3 = t2 * t;
                w0[j] = g * (0.5f * ((2.0f * t2 - t) - t3));
                w1[j] = g * (1.0f + 0.5f * (3.0f * t3 - 5.0f * t2));
                w2[j] = g * (0.5f * ((t + 4.0f * t2) - 3.0f * t3));
                w3[j] = g * (0.5f * (t3 - t2));
            }
        }

        /** One output sample, its neighbours clamped into the channel. */
        float at (int j, const float* s, int length, int i) const noexcept
        {
            return (w0[j] * s[juce::jmax (i - 1, 0)] + w1[j] * s[juce::jmax (i, 0)])
                 + (w2[j] * s[juce::jmin (i + 1, length - 1)] + w3[j] * s[juce::jmin (i + 2, length - 1)]);
        }
    };

    /** out[j] += the weighted taps around s[index[j]]. Where the four neighbours of four
        output samples in a row lie inside the channel, each is one unaligned load and
        the four samples are worked out at once.
    */
    void addInterpolated (float* out, const float* s, int length, const int* index, const TapWeights& w, int count) noexcept
    {
        int j = 0;
#if defined(__SSE2__) || defined(_M_X64)
        for (; j + 4 <= count; j += 4)
        {
            const int i0 = index[j], i1 = index[j + 1], i2 = index[j + 2], i3 = index[j + 3];
            if (juce::jmin (i0, i1, i2, i3) < 1 || juce::jmax (i0, i1, i2, i3) > length - 3)
            {
                for (int k = j; k < j + 4; ++k)
                    out[k] += w.at (k, s, length, index[k]);
                continue;
            }

            // Rows: the neighbours of each output sample; after the transpose, the k-th
            // neighbour of all four.
            __m128 p0 = _mm_loadu_ps (s + i0 - 1), p1 = _mm_loadu_ps (s + i1 - 1);
            __m128 p2 = _mm_loadu_ps (s + i2 - 1), p3 = _mm_loadu_ps (s + i3 - 1);
            _MM_TRANSPOSE4_PS (p0, p1, p2, p3);

            const __m128 value = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_load_ps (w.w0 + j), p0), _mm_mul_ps (_mm_load_ps (w.w1 + j), p1)),
                                             _mm_add_ps (_mm_mul_ps (_mm_load_ps (w.w2 + j), p2), _mm_mul_ps (_mm_load_ps (w.w3 + j), p3)));
            _mm_storeu_ps (out + j, _mm_add_ps (_mm_loadu_ps (out + j), value));
        }
#endif
        for (; j < count; ++j)
            out[j] += w.at (j, s, length, index[j]);
    }
} // namespace

AudioClipPlayer::AudioClipPlayer (model::Track& t, AudioFileManager& files, model::TempoMap& map)
    : track (t), fileManager (files), tempoMap (map)
{
    juce::ignoreUnused (track, fileManager);
}

void AudioClipPlayer::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
}

void AudioClipPlayer::release()
{
    sampleRate = 0.0;
}

float AudioClipPlayer::computeFadeGain (const model::AudioClipData& d, double intoClip, double clipEnd, double beat) noexcept
{
    return fadeGain (d, intoClip, clipEnd, beat, true, true);
}

AudioClipPlayer::ClipFacts::Window AudioClipPlayer::seamWindow (const AudioClipRender& left, const AudioClipRender& right,
                                                               const TimeMapping& mapping) noexcept
{
    ClipFacts::Window window;
    if (left.muted || right.muted)
        return window;

    // Fades longer than a seam's are the music's own, and play as they are.
    const double joint = mapping.beatsToSeconds (left.endBeat);
    const double rightStart = mapping.beatsToSeconds (right.startBeat);
    const double outSeconds = joint - mapping.beatsToSeconds (left.endBeat - left.data.fadeOutLength);
    const double inSeconds = mapping.beatsToSeconds (right.startBeat + right.data.fadeInLength) - rightStart;
    if (! (outSeconds > 0.0 && inSeconds > 0.0 && outSeconds <= seamFadeLimitSeconds && inSeconds <= seamFadeLimitSeconds))
        return window;

    // How far each file reaches across the joint: the earlier clip's past its end, the later
    // one's before its start. Where a take goes on across the joint, only its file serves:
    // another's audio beyond its clip may be from another time (a loop's next pass).
    const double leftLength = joint - mapping.beatsToSeconds (left.startBeat);
    const double rightLength = mapping.beatsToSeconds (right.endBeat) - rightStart;
    const bool either = left.takeGoesOnAfter || right.takeGoesOnBefore;
    double past = left.data.reversed ? left.fileSecondsBeforeOffset : left.fileSecondsFromOffset - leftLength;
    double ahead = right.data.reversed ? right.fileSecondsFromOffset - rightLength : right.fileSecondsBeforeOffset;
    past = either && ! left.takeGoesOnAfter ? 0.0 : juce::jmax (0.0, past);
    ahead = either && ! right.takeGoesOnBefore ? 0.0 : juce::jmax (0.0, ahead);

    // Centred on the joint where both files allow it, moved to the side that has audio where not.
    const double length = juce::jmin (outSeconds, inSeconds);
    double after = juce::jmin (length * 0.5, past);
    const double before = juce::jmin (length - after, ahead);
    after = juce::jmin (length - before, past);
    if (before + after < length * 0.5)
        return window;

    window.fromSeconds = joint - before;
    window.toSeconds = joint + after;
    window.fromBeat = mapping.secondsToBeats (window.fromSeconds);
    window.toBeat = mapping.secondsToBeats (window.toSeconds);
    return window;
}

void AudioClipPlayer::process (juce::AudioBuffer<float>& buffer, const TrackRenderData& data, double startBeat, int numSamples) noexcept
{
    const TimeMapping mapping { tempoMap.getSnapshotRealtime() };
    process (buffer, data, mapping, startBeat, mapping.advance (startBeat, numSamples, sampleRate), numSamples);
}

AudioClipPlayer::ClipFacts& AudioClipPlayer::factsOf (const TrackRenderData& data, const TimeMapping& mapping, size_t index,
                                                      const AudioClipRender& clip) const noexcept
{
    auto& cache = factsCache;
    const auto tempoSerial = mapping.snapshot != nullptr ? mapping.snapshot->getSerial() : 0;
    if (cache.dataSerial != data.serial.get() || cache.tempoSerial != tempoSerial || cache.rate != sampleRate)
        cache = { data.serial.get(), tempoSerial, sampleRate, {} };

    auto& facts = cache.clips[index & 1];
    if (facts.clip == index)
        return facts;

    facts = {};
    facts.clip = index;
    facts.startSeconds = facts.soundStartSeconds = mapping.beatsToSeconds (clip.startBeat);
    facts.endSeconds = facts.soundEndSeconds = mapping.beatsToSeconds (clip.endBeat);
    if (clip.seamBefore < data.audioClips.size())
        facts.seamIn = seamWindow (data.audioClips[clip.seamBefore], clip, mapping);
    if (clip.seamAfter < data.audioClips.size())
        facts.seamOut = seamWindow (clip, data.audioClips[clip.seamAfter], mapping);
    if (facts.seamIn.isOpen())
        facts.soundStartSeconds = juce::jmin (facts.startSeconds, facts.seamIn.fromSeconds);
    if (facts.seamOut.isOpen())
        facts.soundEndSeconds = juce::jmax (facts.endSeconds, facts.seamOut.toSeconds);
    facts.fades = hasAnyFade (clip.data) || facts.seamIn.isOpen() || facts.seamOut.isOpen();
    return facts;
}

template <typename Visit>
bool AudioClipPlayer::forEachSoundingClip (const TrackRenderData& data, const TimeMapping& mapping, double startBeat, double endBeat,
                                           int numSamples, Visit&& visit) const noexcept
{
    const double blockStartSeconds = mapping.beatsToSeconds (startBeat);
    const double blockEndSeconds = blockStartSeconds + numSamples / sampleRate;
    const double beatsPerSample = (endBeat - startBeat) / numSamples;
    const auto& clips = data.audioClips;

    // Clips at a seam may sound up to a seam's window outside their range: with seams, the
    // walk takes in the clips whose range lies that near the block.
    double reachFrom = startBeat, reachTo = endBeat;
    if (data.hasSeams)
    {
        reachFrom = mapping.secondsToBeats (blockStartSeconds - seamFadeLimitSeconds);
        reachTo = mapping.secondsToBeats (mapping.beatsToSeconds (endBeat) + seamFadeLimitSeconds);
    }

    // Built render data holds its clips sorted by start with their end bounds: the walk
    // starts at the first clip that may still sound and stops at the first one that
    // starts after the block. Data without the index is walked whole.
    const bool indexed = data.audioClipEndBound.size() == clips.size();

    for (size_t c = indexed ? data.firstAudioClipEndingAfter (reachFrom) : 0; c < clips.size(); ++c)
    {
        const auto& clip = clips[c];
        if (clip.startBeat >= reachTo)
        {
            if (indexed)
                break;
            continue;
        }

        if (clip.muted || clip.endBeat <= reachFrom)
            continue;

        const bool inBlock = clip.startBeat < endBeat && clip.endBeat > startBeat;
        if (! inBlock && clip.seamBefore == AudioClipRender::noSeam && clip.seamAfter == AudioClipRender::noSeam)
            continue;

        // Output sample i is the clip's sample i + K, K being the whole number of output
        // samples from the clip's start to the block's start (nearest sample). The end
        // is found the same way, so back-to-back clips share their boundary sample; a
        // seam's window widens what sounds on the same grid.
        auto& facts = factsOf (data, mapping, c, clip);
        if (! inBlock && (facts.soundEndSeconds <= blockStartSeconds || facts.soundStartSeconds >= blockEndSeconds))
            continue;

        const double clipStartSeconds = facts.startSeconds;
        const double clipEndSeconds = facts.endSeconds;
        const auto samplesIntoClip = roundHalfAway ((blockStartSeconds - clipStartSeconds) * sampleRate);
        const auto samplesIntoSound = roundHalfAway ((blockStartSeconds - facts.soundStartSeconds) * sampleRate);
        const auto samplesIntoEnd = roundHalfAway ((blockStartSeconds - facts.soundEndSeconds) * sampleRate);

        ClipSpan span;
        span.first = (int) juce::jlimit<juce::int64> (0, numSamples, -samplesIntoSound);
        span.last = (int) juce::jlimit<juce::int64> (0, numSamples, -samplesIntoEnd);
        span.clipSampleAtZero = samplesIntoClip;
        span.clipLengthSeconds = clipEndSeconds - clipStartSeconds;
        span.blockStartBeat = startBeat;
        span.beatsPerSample = beatsPerSample;
        span.gain = clip.gainLinear;
        span.fades = facts.fades;
        span.facts = &facts;

        if (! visit (clip, span))
            return false;
    }

    return true;
}

void AudioClipPlayer::process (juce::AudioBuffer<float>& buffer, const TrackRenderData& data, const TimeMapping& mapping,
                               double startBeat, double endBeat, int numSamples) noexcept
{
    if (sampleRate <= 0.0 || numSamples <= 0 || buffer.getNumChannels() == 0)
        return;

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    forEachSoundingClip (data, mapping, startBeat, endBeat, numSamples, [&] (const AudioClipRender& clip, const ClipSpan& span)
    {
        const auto* file = clip.file.get();
        const bool hasInfo = file != nullptr;
        const bool hasBuffer = hasInfo && file->buffer.getNumSamples() > 0 && file->buffer.getNumChannels() > 0;

        if (! hasBuffer || file->sampleRate <= 0.0)
        {
            reportMiss (clip.data.sourceFilePath, hasBuffer, hasInfo);
            return true;
        }

        if (span.first >= span.last)
            return true;

        const bool preserve = clip.data.needsPitchKeepingCopy();
        const juce::AudioBuffer<float>* stretched = preserve && clip.stretch != nullptr ? clip.stretch->getIfReady() : nullptr;

        if (stretched != nullptr && stretched->getNumSamples() > 0 && stretched->getNumChannels() > 0)
            renderStretched (buffer, clip, *stretched, clip.stretch->ratio, file->sampleRate, span);
        else
            renderRead (buffer, clip, span, varispeedRead (clip, *file, span));

        return true;
    });
}

bool AudioClipPlayer::planCopies (const TrackRenderData& data, const TimeMapping& mapping, double startBeat, double endBeat,
                                  int numSamples, CopyPlan& plan) const noexcept
{
    plan.count = 0;
    if (sampleRate <= 0.0 || numSamples <= 0)
        return false;

    return forEachSoundingClip (data, mapping, startBeat, endBeat, numSamples, [&] (const AudioClipRender& clip, const ClipSpan& span)
    {
        // A missing source is for process() to report.
        const auto* file = clip.file.get();
        if (file == nullptr || file->buffer.getNumSamples() <= 0 || file->buffer.getNumChannels() <= 0 || file->sampleRate <= 0.0)
            return false;

        if (span.first >= span.last)
            return true;

        auto& facts = *span.facts;
        if (facts.copy == ClipFacts::Copy::unknown)
        {
            const auto read = varispeedRead (clip, *file, span);
            const bool straight = ! span.fades && ! clip.data.needsPitchKeepingCopy() && read.step == 1.0 && read.base == std::floor (read.base);
            facts.copy = straight ? ClipFacts::Copy::straight : ClipFacts::Copy::other;
            facts.base = straight ? (juce::int64) read.base : 0;
        }

        if (facts.copy != ClipFacts::Copy::straight)
            return false;

        Read read;
        read.samples = &file->buffer;
        read.base = (double) facts.base;
        int from = 0, to = 0;
        copyRange (read, span, from, to);

        if (from >= to)
            return true;

        if (plan.count == CopyPlan::maxSpans || (plan.count > 0 && from < plan.spans[(size_t) plan.count - 1].to))
            return false;

        auto& copy = plan.spans[(size_t) plan.count++];
        const auto index = facts.base + span.clipSampleAtZero + from;
        const int sourceChannels = file->buffer.getNumChannels();
        copy.from = from;
        copy.to = to;
        copy.gain = span.gain;
        for (int c = 0; c < 2; ++c)
            copy.channels[c] = file->buffer.getReadPointer (juce::jmin (c, sourceChannels - 1)) + index;
        return true;
    });
}

AudioClipPlayer::Read AudioClipPlayer::varispeedRead (const AudioClipRender& clip, const AudioFileManager::CachedFile& source,
                                                      const ClipSpan& span) const noexcept
{
    // Resampled at the clip's speed: where the pitch is kept, this is also what plays
    // until the pitch-keeping copy is ready (right timing, shifted pitch).
    const auto& d = clip.data;
    const double speed = d.getSourceSecondsPerSecond();
    const double sourceRate = source.sampleRate;
    const double offset = snapToWhole (d.sourceOffset * sourceRate);

    Read read;
    read.samples = &source.buffer;
    read.step = speed * sourceRate / sampleRate;
    read.base = offset;
    read.minIndex = 0;

    if (d.reversed)
    {
        // The mirror of the forward read: the clip's end plays the offset, its start the
        // far end of the stretch the clip covers, which is silent where it lies past the
        // file's end. A part cut from the clip therefore reads only its own stretch.
        const double clipLength = snapToWhole (span.clipLengthSeconds * speed * sourceRate);
        read.base = offset + clipLength - 1.0;
        read.step = -read.step;
    }

    return read;
}

void AudioClipPlayer::renderStretched (juce::AudioBuffer<float>& buffer, const AudioClipRender& clip, const juce::AudioBuffer<float>& stretched,
                                       double copyRatio, double sourceRate, const ClipSpan& span) noexcept
{
    // The copy holds the file at copyRatio's speed with its pitch; read at the stretch
    // ratio ÷ copyRatio (the transposition's rate), it plays at the stretch ratio's speed
    // with the transposition's pitch.
    const auto& d = clip.data;
    const double readRate = d.getEffectiveTimeStretchRatio() / copyRatio;
    const double offset = snapToWhole (d.sourceOffset * sourceRate / copyRatio);

    Read read;
    read.samples = &stretched;
    read.step = readRate * sourceRate / sampleRate;
    read.base = offset;
    read.minIndex = -1;

    if (d.reversed)
    {
        const double clipLength = snapToWhole (span.clipLengthSeconds * readRate * sourceRate);
        read.base = offset + clipLength - 1.0;
        read.step = -read.step;
    }

    renderRead (buffer, clip, span, read);
}

bool AudioClipPlayer::copyRange (const Read& read, const ClipSpan& span, int& from, int& to) noexcept
{
    if (! ((read.step == 1.0 || read.step == -1.0) && read.base == std::floor (read.base)))
        return false;

    // Output sample i reads index base ± (i + K): the samples whose index lies inside
    // the source are a straight copy; any others go the general way (silent, or the
    // clamped edge sample of a stretched copy).
    const auto length = (juce::int64) read.samples->getNumSamples();
    const auto base = (juce::int64) read.base;
    const auto k = span.clipSampleAtZero;
    juce::int64 lo, hi;
    if (read.step > 0.0)
    {
        lo = -base - k;
        hi = length - base - k;
    }
    else
    {
        lo = base - k - length + 1;
        hi = base - k + 1;
    }

    from = (int) juce::jlimit<juce::int64> (span.first, span.last, lo);
    to = (int) juce::jlimit<juce::int64> (from, span.last, hi);
    return true;
}

void AudioClipPlayer::renderRead (juce::AudioBuffer<float>& buffer, const AudioClipRender& clip, const ClipSpan& span,
                                  const Read& read) noexcept
{
    int from = 0, to = 0;
    if (! copyRange (read, span, from, to))
    {
        renderInterpolated (buffer, clip, span, read, span.first, span.last);
        return;
    }

    renderInterpolated (buffer, clip, span, read, span.first, from);
    renderCopy (buffer, clip, span, read, from, to);
    renderInterpolated (buffer, clip, span, read, to, span.last);
}

void AudioClipPlayer::renderCopy (juce::AudioBuffer<float>& buffer, const AudioClipRender& clip, const ClipSpan& span,
                                  const Read& read, int from, int to) noexcept
{
    if (from >= to)
        return;

    const auto& source = *read.samples;
    const int sourceChannels = source.getNumChannels();
    const int channels = buffer.getNumChannels();
    const bool forward = read.step > 0.0;
    const auto firstIndex = (juce::int64) read.base + (forward ? 1 : -1) * (span.clipSampleAtZero + from);
    float gains[chunkSize];

    for (int start = from; start < to; start += chunkSize)
    {
        const int count = juce::jmin (chunkSize, to - start);
        const auto index = firstIndex + (forward ? 1 : -1) * (juce::int64) (start - from);
        if (span.fades)
            span.gainsFrom (start, count, clip, gains);

        for (int c = 0; c < channels; ++c)
        {
            const float* s = source.getReadPointer (juce::jmin (c, sourceChannels - 1));
            float* out = buffer.getWritePointer (c) + start;

            if (forward)
            {
                addWithGain (out, s + index, span.gain, span.fades ? gains : nullptr, count);
            }
            else
            {
                const float* r = s + index;
                for (int j = 0; j < count; ++j)
                    out[j] += r[-j] * (span.fades ? gains[j] : span.gain);
            }
        }
    }
}

void AudioClipPlayer::renderInterpolated (juce::AudioBuffer<float>& buffer, const AudioClipRender& clip, const ClipSpan& span,
                                          const Read& read, int from, int to) noexcept
{
    if (from >= to)
        return;

    const auto& source = *read.samples;
    const int length = source.getNumSamples();
    const int sourceChannels = source.getNumChannels();
    const int channels = buffer.getNumChannels();

    int index[chunkSize];
    float fraction[chunkSize], gains[chunkSize];
    TapWeights weights;

    for (int start = from; start < to; start += chunkSize)
    {
        const int count = juce::jmin (chunkSize, to - start);

        // Positions from the whole clip-sample count (exact in double): no error builds
        // up along a clip. Silent positions read sample 0 at gain 0, which adds nothing.
        wholeAndFraction (read.base, read.step, (double) (span.clipSampleAtZero + start), length, index, fraction, count);

        bool any = false;
        for (int j = 0; j < count; ++j)
        {
            const bool inside = index[j] >= read.minIndex && index[j] < length;
            index[j] = inside ? index[j] : 0;
            gains[j] = inside ? 1.0f : 0.0f;
            any = any || inside;
        }

        if (! any)
            continue;

        if (span.fades)
        {
            for (int j = 0; j < count; ++j)
                gains[j] = gains[j] != 0.0f ? span.gainAt (start + j, clip) : 0.0f;
        }
        else
        {
            juce::FloatVectorOperations::multiply (gains, span.gain, count);
        }

        weights.compute (fraction, gains, count);

        for (int c = 0; c < channels; ++c)
            addInterpolated (buffer.getWritePointer (c) + start, source.getReadPointer (juce::jmin (c, sourceChannels - 1)), length,
                             index, weights, count);
    }
}

void AudioClipPlayer::reportMiss (const juce::String& path, bool hasBuffer, bool hasInfo) noexcept
{
    if (missCounter.fetch_add (1) > 2)
        return;

    const char* suffix = hasBuffer ? (hasInfo ? "\" buf=yes info=yes" : "\" buf=yes info=null")
                                   : (hasInfo ? "\" buf=null info=yes" : "\" buf=null info=null");
    RealtimeLog::getInstance().post (RealtimeLog::Level::warning, "AudioClipPlayer: cache miss for \"", path, suffix);
}
} // namespace kavrodaw
