#include "transcription/LocalTranscriber.h"

#include "transcription/HarmonicSources.h"
#include "transcription/OnsetDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kavrodaw::transcription
{
namespace
{
int roundHalfEven (float v) noexcept
{
    return (int) std::nearbyint (v);
}

TranscriptionResult startResult (const juce::AudioBuffer<float>& buffer, double sampleRate, InstrumentType type,
                           const char* provider)
{
    TranscriptionResult r;
    r.instrumentType = type;
    r.provider = provider;
    r.mode = TranscriptionMode::Local;
    r.providerType = CloudProviderType::None;
    r.durationSeconds = sampleRate > 0.0 ? (float) ((double) buffer.getNumSamples() / sampleRate) : 0.0f;
    return r;
}

/** The input averaged to one channel. A one-channel input is read in place; a wider one is
    mixed block by block, so that a cancel is seen while a long clip's pages are first touched.
*/
struct MonoSignal
{
    juce::AudioBuffer<float> owned;
    const float* samples = nullptr;
    int length = 0;
};

MonoSignal mixToMono (const juce::AudioBuffer<float>& buffer, const std::atomic<bool>* cancel)
{
    MonoSignal mono;
    const int channels = buffer.getNumChannels(), n = buffer.getNumSamples();
    mono.length = n;
    if (channels == 1)
    {
        mono.samples = buffer.getReadPointer (0);
        return mono;
    }
    mono.owned.setSize (1, std::max (n, 1));
    if (channels < 1)
    {
        mono.owned.clear();
        mono.samples = mono.owned.getReadPointer (0);
        mono.length = 0;
        return mono;
    }
    constexpr int block = 1 << 16;
    const float gain = 1.0f / (float) channels;
    for (int start = 0; start < n; start += block)
    {
        if (isCancelled (cancel))
            break;
        const int count = std::min (block, n - start);
        mono.owned.copyFrom (0, start, buffer.getReadPointer (0, start), count, gain);
        for (int ch = 1; ch < channels; ++ch)
            mono.owned.addFrom (0, start, buffer, ch, start, count, gain);
    }
    mono.samples = mono.owned.getReadPointer (0);
    return mono;
}

TranscriptionResult finish (TranscriptionResult r, double startMs)
{
    r.success = true;
    r.processingTimeSeconds = (float) ((juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0);
    return r;
}

TranscriptionResult stopped (TranscriptionResult r)
{
    r.success = false;
    r.errorMessage = LocalTranscriber::cancelledText;
    r.notes.clear();
    r.pitchBends.clear();
    r.percussionHits.clear();
    return r;
}

/** Frame sizes and hops are counted in samples, so every clip is analysed at one rate. */
constexpr double analysisRate = 44100.0;

/** Damaged samples (NaN, infinities) read as silence. */
void replaceNonFinite (MonoSignal& mono)
{
    const auto* end = mono.samples + mono.length;
    if (std::all_of (mono.samples, end, [] (float v) { return std::isfinite (v); }))
        return;
    if (mono.owned.getNumSamples() == 0)
    {
        mono.owned.setSize (1, std::max (mono.length, 1));
        mono.owned.copyFrom (0, 0, mono.samples, mono.length);
    }
    auto* x = mono.owned.getWritePointer (0);
    for (int i = 0; i < mono.length; ++i)
        if (! std::isfinite (x[i]))
            x[i] = 0.0f;
    mono.samples = mono.owned.getReadPointer (0);
}

/** The signal at the analysis rate, with a low-pass below the new Nyquist frequency when it goes down. */
void resampleForAnalysis (MonoSignal& mono, double sampleRate)
{
    if (! (sampleRate > 0.0) || sampleRate == analysisRate || mono.length < 16)
        return;
    const double ratio = sampleRate / analysisRate; // input samples per output sample
    std::vector<float> input ((size_t) mono.length + 16, 0.0f);
    std::copy (mono.samples, mono.samples + mono.length, input.begin());
    if (ratio > 1.0)
        for (const double q : { 0.5412, 1.3066 }) // fourth-order Butterworth
        {
            juce::IIRFilter lowPass;
            lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 0.45 * analysisRate, q));
            lowPass.processSamples (input.data(), mono.length);
        }
    const int outLength = std::max (1, (int) std::floor ((double) (mono.length - 1) / ratio));
    juce::AudioBuffer<float> out (1, outLength);
    juce::LagrangeInterpolator interpolator;
    interpolator.process (ratio, input.data(), out.getWritePointer (0), outLength);
    mono.owned = std::move (out);
    mono.samples = mono.owned.getReadPointer (0);
    mono.length = outLength;
}

/** What every transcription starts from: the result it fills, when it started, its input as one
    channel at the analysis rate and, when asked for, the input's onsets (unfinished when a cancel
    came meanwhile). */
struct Transcription
{
    TranscriptionResult result;
    double startMs = 0.0;
    MonoSignal mono;
    double rate = analysisRate;
    std::vector<OnsetDetector::Onset> onsets;
};

Transcription begin (const juce::AudioBuffer<float>& buffer, double sampleRate, InstrumentType type, const char* provider,
                     const std::atomic<bool>* cancel, const OnsetDetector::Config* onsetConfig = nullptr)
{
    Transcription t;
    t.result = startResult (buffer, sampleRate, type, provider);
    t.startMs = juce::Time::getMillisecondCounterHiRes();
    t.mono = mixToMono (buffer, cancel);
    if (! (sampleRate > 0.0))
    {
        t.mono.length = 0; // nothing can be timed without a rate
        return t;
    }
    replaceNonFinite (t.mono);
    resampleForAnalysis (t.mono, sampleRate);
    if (onsetConfig != nullptr && ! isCancelled (cancel))
        t.onsets = OnsetDetector::detect (t.mono.samples, t.mono.length, t.rate, *onsetConfig, cancel);
    return t;
}

/** Hann-windowed real transforms of frames of 2^order samples of a signal. */
class FrameTransform
{
public:
    explicit FrameTransform (int order)
        : fft (order), size (1 << order), window ((size_t) size), data ((size_t) (2 * size))
    {
        juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) size,
                                                                  juce::dsp::WindowingFunction<float>::hann, true);
    }

    int getSize() const noexcept { return size; }

    /** Transforms the frame that starts at sample start; false when it does not lie within the signal. */
    bool transform (const float* x, int n, int start)
    {
        if (start < 0 || start + size > n)
            return false;
        for (int j = 0; j < size; ++j)
            data[(size_t) j] = x[start + j] * window[(size_t) j];
        std::fill (data.begin() + size, data.end(), 0.0f);
        fft.performRealOnlyForwardTransform (data.data(), true);
        return true;
    }

    /** The last frame's bins, real and imaginary parts interleaved. */
    const std::vector<float>& bins() const noexcept { return data; }

private:
    juce::dsp::FFT fft;
    int size;
    std::vector<float> window, data;
};

const OnsetDetector::Config pitchedOnsets { 2048, 512, 0.3f, 30.0f, true };
const OnsetDetector::Config drumOnsets { 2048, 512, 0.2f, 20.0f, true };

struct NoteCandidate
{
    float start = 0.0f, end = 0.0f;
    std::vector<PitchTracker::PitchFrame> frames;
};

float medianOf (std::vector<float> v)
{
    const auto mid = v.begin() + (std::ptrdiff_t) (v.size() / 2);
    std::nth_element (v.begin(), mid, v.end());
    return *mid;
}

/** A jump by octaves or an octave and a fifth: what the pitch tracker reports when it locks onto
    a neighbouring harmonic, as it does in reverberant or breathy passages. */
bool looksLikeOctaveError (float semitones) noexcept
{
    const float d = std::abs (semitones);
    return std::abs (d - 12.0f) < 0.5f || std::abs (d - 19.0f) < 0.5f || std::abs (d - 24.0f) < 0.5f;
}

/** The whole number k (2 … 8) for which a pitch lies k harmonics above another, within half a
    semitone; 0 when none does. */
int harmonicAbove (float upper, float lower) noexcept
{
    for (int k = 2; k <= 8; ++k)
        if (std::abs (upper - lower - 12.0f * std::log2 ((float) k)) < 0.5f)
            return k;
    return 0;
}

/** Mends the stretches where the pitch tracker followed an overtone of the note instead of the
    note itself: a strong overtone (a bassoon's formant, a bass string's bright attack) can repeat
    nearly as well as the whole wave for a moment. A short steady stretch that sits on a harmonic
    of the pitch held on both sides of it without an attack of its own, or of the longer pitch that
    follows it as an attack or that precedes it as a release, with no break in the sound, is that
    pitch. A real leap to such an interval is struck, lasts as long as the notes around it or comes
    after a break. */
void mendOvertoneStretches (std::vector<PitchTracker::PitchFrame>& frames, double frameSeconds,
                            const std::vector<OnsetDetector::Onset>& onsets)
{
    struct Run
    {
        size_t first, last; // frames [first, last]
        float pitch;        // median
        bool voiced;
        float confidence;   // mean
    };
    std::vector<Run> runs;
    std::vector<float> pitches;
    const auto isVoiced = [] (const PitchTracker::PitchFrame& f) { return f.frequency > 0.0f && f.confidence > 0.4f; };
    for (size_t i = 0; i < frames.size();)
    {
        size_t j = i + 1;
        if (isVoiced (frames[i]))
        {
            pitches = { PitchTracker::freqToMidi (frames[i].frequency) };
            while (j < frames.size() && isVoiced (frames[j])
                   && std::abs (PitchTracker::freqToMidi (frames[j].frequency) - pitches.back()) <= 0.5f)
                pitches.push_back (PitchTracker::freqToMidi (frames[j++].frequency));
            double confidence = 0.0;
            for (size_t f = i; f < j; ++f)
                confidence += frames[f].confidence;
            runs.push_back ({ i, j - 1, medianOf (pitches), true, (float) (confidence / (double) (j - i)) });
        }
        else
        {
            while (j < frames.size() && ! isVoiced (frames[j]))
                ++j;
            runs.push_back ({ i, j - 1, 0.0f, false, 0.0f });
        }
        i = j;
    }

    const auto length = [frameSeconds] (const Run& r) { return (double) (r.last - r.first + 1) * frameSeconds; };
    constexpr double longestSlip = 0.2, shortestSteady = 0.05;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        const auto& run = runs[r];
        if (! run.voiced || length (run) > longestSlip)
            continue;
        // Only a pitch held steadily for a while, whose wave repeats better than the stretch's,
        // vouches for the stretch beside it: where the tracker flips from frame to frame, neither
        // side is known to be right.
        const auto steady = [&] (size_t i)
        { return runs[i].voiced && length (runs[i]) >= shortestSteady && runs[i].confidence > run.confidence; };
        // A frame or two astray between the stretch and its neighbour is passed over.
        const auto blip = [&] (size_t i) { return runs[i].voiced && runs[i].last - runs[i].first < 2; };
        size_t previous = r, next = r;
        if (r > 0)
            previous = r > 1 && blip (r - 1) ? r - 2 : r - 1;
        if (r + 1 < runs.size())
            next = r + 2 < runs.size() && blip (r + 1) ? r + 2 : r + 1;
        const Run* before = previous != r && steady (previous) ? &runs[previous] : nullptr;
        const Run* after = next != r && steady (next) ? &runs[next] : nullptr;
        const float start = frames[run.first].time;
        const bool struck = std::any_of (onsets.begin(), onsets.end(), [start] (const auto& o)
                                         { return std::abs (o.time - start) < 0.03f; });
        // A release is followed by silence; an attack follows silence or a note of its own.
        const bool endsInSilence = r + 1 == runs.size() || ! runs[r + 1].voiced;
        const bool followsSilenceOrNote = r == 0 || ! runs[r - 1].voiced || before != nullptr;
        int k = 0;
        if (before != nullptr && after != nullptr && std::abs (before->pitch - after->pitch) < 0.5f)
        {
            if (! struck && length (*before) + length (*after) >= length (run))
                k = harmonicAbove (run.pitch, after->pitch);
        }
        else if (after != nullptr && followsSilenceOrNote && length (*after) >= 1.5 * length (run))
            k = harmonicAbove (run.pitch, after->pitch);
        else if (before != nullptr && endsInSilence && ! struck && length (*before) >= 1.5 * length (run))
            k = harmonicAbove (run.pitch, before->pitch);
        if (k == 0)
            continue;
        for (size_t i = run.first; i <= run.last; ++i)
            frames[i].frequency /= (float) k;
        runs[r].pitch -= 12.0f * std::log2 ((float) k);
    }
}

/** Notes of a pitch track, one line at a time. A note ends at an unvoiced frame; it splits at a jump
    between neighbouring frames (the larger one away from onsets), or when the newest frames hold a
    steady new pitch: a legato step glides over a few frames, so no jump shows it. A vibrato moves too
    much within the steady span to pass for a new pitch. A note's first frames are its attack: when
    they give way to another pitch before the note has settled, they belong to the note that follows.
*/
class Segmenter
{
public:
    Segmenter (const std::vector<OnsetDetector::Onset>& onsetsIn, double frameSeconds)
        : onsets (onsetsIn),
          steadyFrames (std::max (3, (int) std::lround (0.07 / frameSeconds))),
          attackFrames (std::max (2, (int) std::lround (0.03 / frameSeconds))),
          recentFrames (std::max (8, (int) std::lround (1.0 / frameSeconds)))
    {
    }

    void add (const PitchTracker::PitchFrame& f)
    {
        const bool voiced = f.frequency > 0.0f && f.confidence > 0.4f;
        if (! voiced)
        {
            close (f.time);
            return;
        }
        const float pitch = PitchTracker::freqToMidi (f.frequency);
        if (! inNote)
        {
            current = NoteCandidate { f.time, f.time, { f } };
            pitches = { pitch };
            inNote = true;
            return;
        }
        const float step = std::abs (pitch - pitches.back());
        const bool near = nearOnset (f.time);
        // Without an attack, a leap by octaves is the tracker's mistake, not the player's.
        if (step > (near ? 0.8f : 1.5f) && (near || ! looksLikeOctaveError (pitch - pitches.back())))
        {
            if ((int) pitches.size() < attackFrames)
            {
                // Still the attack: its frames go, its start stays.
                current.frames = { f };
                pitches = { pitch };
                return;
            }
            close (f.time);
            current = NoteCandidate { f.time, f.time, { f } };
            pitches = { pitch };
            inNote = true;
            return;
        }
        current.frames.push_back (f);
        pitches.push_back (pitch);
        splitAtSteadyNewPitch();
    }

    /** Ends the open note at the given time; returns every note found. */
    std::vector<NoteCandidate> finish (float endTime)
    {
        close (endTime);
        joinTransitions();
        startWhereThePreviousFades();
        return std::move (candidates);
    }

private:
    bool nearOnset (float t) const
    {
        return std::any_of (onsets.begin(), onsets.end(), [t] (const auto& o) { return std::abs (o.time - t) < 0.015f; });
    }

    void close (float endTime)
    {
        if (! inNote)
            return;
        inNote = false;
        // A note that never outlasted its attack is no note.
        if ((int) pitches.size() < attackFrames)
            return;
        current.end = endTime;
        candidates.push_back (std::move (current));
        current = {};
    }

    void splitAtSteadyNewPitch()
    {
        const int n = (int) pitches.size();
        const int earlierCount = n - steadyFrames;
        if (earlierCount < steadyFrames)
            return;
        const auto windowStart = pitches.begin() + earlierCount;
        const auto [lo, hi] = std::minmax_element (windowStart, pitches.end());
        if (*hi - *lo > 0.5f)
            return;
        // The old pitch is what the note held over its last second: a long note costs no more.
        const int earliest = std::max (0, earlierCount - recentFrames);
        const float before = medianOf ({ pitches.begin() + earliest, windowStart });
        const float after = medianOf ({ windowStart, pitches.end() });
        if (std::abs (after - before) <= 0.7f)
            return;
        if (looksLikeOctaveError (after - before)
            && ! std::any_of (onsets.begin(), onsets.end(), [this, earlierCount] (const auto& o)
                              { return o.time > current.frames[(size_t) earlierCount].time - 0.05f; }))
            return;

        // The step runs from the last frame at the old pitch to the first at the new one; the new
        // note starts halfway.
        int lastOld = earliest;
        for (int i = earliest; i < earlierCount; ++i)
            if (std::abs (pitches[(size_t) i] - before) <= 0.35f)
                lastOld = i;
        int firstNew = earlierCount;
        for (int i = lastOld + 1; i < n; ++i)
            if (std::abs (pitches[(size_t) i] - after) <= 0.35f)
            {
                firstNew = i;
                break;
            }
        int split = std::max (1, (lastOld + 1 + firstNew) / 2);
        // An attack within the step marks the new note's start better than the glide's middle.
        const float stepStart = current.frames[(size_t) lastOld].time - 0.03f, stepEnd = current.frames[(size_t) firstNew].time;
        float start = current.frames[(size_t) split].time;
        for (const auto& o : onsets)
            if (o.time >= stepStart && o.time <= stepEnd)
            {
                start = o.time;
                split = lastOld + 1;
                while (split < firstNew && current.frames[(size_t) split].time < start)
                    ++split;
                break;
            }

        NoteCandidate next { start, 0.0f, { current.frames.begin() + split, current.frames.end() } };
        std::vector<float> nextPitches (pitches.begin() + split, pitches.end());
        current.frames.resize ((size_t) split);
        pitches.resize ((size_t) split);
        current.end = next.start;
        candidates.push_back (std::move (current));
        current = std::move (next);
        pitches = std::move (nextPitches);
    }

    static float pitchOf (const NoteCandidate& c)
    {
        std::vector<float> p;
        for (const auto& f : c.frames)
            p.push_back (PitchTracker::freqToMidi (f.frequency));
        return medianOf (std::move (p));
    }

    /** A short stretch between two notes, with nothing unvoiced either side, is the passage from one
        to the other (a glide, an attack, a moment where the tracker heard two notes ringing at once):
        the next note starts where it started. Two notes ringing together can also read as their
        common fundamental, far below both, for longer. Between two stretches of one pitch such a
        stretch was a slip in the middle of one note; at a note's end it is the note's tail. */
    void joinTransitions()
    {
        constexpr float shortest = 0.1f, longestCommonFundamental = 0.25f;
        const auto joined = [] (const NoteCandidate& a, const NoteCandidate& b) { return a.end >= b.start; };
        for (size_t i = 0; i < candidates.size();)
        {
            auto& c = candidates[i];
            const bool hasNext = i + 1 < candidates.size() && joined (c, candidates[i + 1]);
            const bool hasPrevious = i > 0 && joined (candidates[i - 1], c);
            const float length = c.end - c.start;
            const bool belowBoth = hasNext && hasPrevious && length < longestCommonFundamental
                                   && pitchOf (c) < std::min (pitchOf (candidates[i - 1]), pitchOf (candidates[i + 1])) - 11.5f;
            if (length >= shortest && ! belowBoth)
            {
                ++i;
                continue;
            }
            if (hasNext && hasPrevious
                && std::abs (pitchOf (candidates[i - 1]) - pitchOf (candidates[i + 1])) < 0.5f)
            {
                auto& previous = candidates[i - 1];
                auto& next = candidates[i + 1];
                previous.end = next.end;
                previous.frames.insert (previous.frames.end(), next.frames.begin(), next.frames.end());
                candidates.erase (candidates.begin() + (std::ptrdiff_t) i, candidates.begin() + (std::ptrdiff_t) i + 2);
            }
            else if (hasNext)
            {
                candidates[i + 1].start = c.start;
                candidates.erase (candidates.begin() + (std::ptrdiff_t) i);
            }
            else if (hasPrevious)
            {
                candidates[i - 1].end = c.end;
                candidates.erase (candidates.begin() + (std::ptrdiff_t) i);
            }
            else
                ++i;
        }
    }

    /** A bowed or blown note that takes over from the one before without a break swells in slowly:
        its first frames are too uncertain to be voiced while the old note's frames already waver
        (its wave no longer repeats cleanly, or reads as some other pitch). The change of note is
        where the old note began to waver. A struck note shows an attack and keeps its start. */
    void startWhereThePreviousFades()
    {
        constexpr float longestBreak = 0.05f, longestFade = 0.12f, shortestRemainder = 0.05f;
        for (size_t i = 1; i < candidates.size(); ++i)
        {
            auto& a = candidates[i - 1];
            auto& b = candidates[i];
            if (b.start - a.end > longestBreak || b.frames.empty() || a.frames.size() < 2
                || b.frames.front().confidence >= 0.85f)
                continue;
            const float pitch = pitchOf (a);
            size_t tail = a.frames.size();
            while (tail > 1)
            {
                const auto& f = a.frames[tail - 1];
                if (f.confidence >= 0.9f && std::abs (PitchTracker::freqToMidi (f.frequency) - pitch) <= 0.5f)
                    break;
                --tail;
            }
            if (tail == a.frames.size())
                continue;
            float fade = a.frames[tail].time;
            if (b.start - fade > longestFade || fade - a.start < shortestRemainder)
                continue;
            // An attack marks where the new note starts better than the fade; one soon before the
            // first certain frame is a struck note that is already where it sounds.
            const auto attack = std::find_if (onsets.begin(), onsets.end(), [&] (const auto& o)
                                              { return o.time > fade - 0.05f && o.time <= b.start + 0.03f; });
            if (attack != onsets.end())
            {
                if (b.start - attack->time <= 0.05f)
                    continue;
                fade = std::max (a.start + shortestRemainder, attack->time);
                while (tail > 1 && a.frames[tail - 1].time >= fade)
                    --tail;
            }
            a.frames.resize (tail);
            a.end = fade;
            b.start = fade;
        }
    }

    const std::vector<OnsetDetector::Onset>& onsets;
    const int steadyFrames, attackFrames, recentFrames;
    std::vector<NoteCandidate> candidates;
    NoteCandidate current;
    std::vector<float> pitches;
    bool inNote = false;
};
} // namespace

TranscriptionResult LocalTranscriber::transcribe (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                  InstrumentType instrument, const TranscriptionRequest& request,
                                                  const std::atomic<bool>* cancel)
{
    switch (instrument)
    {
        case InstrumentType::Monophonic: return transcribeMonophonic (buffer, sampleRate, request, cancel);
        case InstrumentType::Percussive: return transcribePercussive (buffer, sampleRate, request, cancel);
        case InstrumentType::Polyphonic:
        case InstrumentType::Unknown:
        default: return transcribePolyphonic (buffer, sampleRate, request, cancel);
    }
}

TranscriptionResult LocalTranscriber::transcribeMonophonic (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                            const TranscriptionRequest& request,
                                                            const std::atomic<bool>* cancel)
{
    auto t = begin (buffer, sampleRate, InstrumentType::Monophonic, "YIN-DSP (local)", cancel);
    auto& r = t.result;
    if (isCancelled (cancel))
        return stopped (r);
    const float* x = t.mono.samples;
    const int n = t.mono.length;
    constexpr int hop = 256;

    auto frames = PitchTracker::track (x, n, t.rate, 2048, hop, 0.5f, cancel);
    if (isCancelled (cancel))
        return stopped (r);
    const auto onsets = OnsetDetector::detect (x, n, t.rate, pitchedOnsets, cancel);
    if (isCancelled (cancel))
        return stopped (r);
    if (frames.empty())
        return finish (r, t.startMs);

    mendOvertoneStretches (frames, hop / t.rate, onsets);
    Segmenter segmenter (onsets, hop / t.rate);
    for (const auto& f : frames)
        segmenter.add (f);
    const auto candidates = segmenter.finish (frames.back().time + 0.01f);

    for (const auto& c : candidates)
    {
        if (c.frames.empty())
            continue;
        // The median: the glide into a legato note and the frames of its attack do not pull it.
        std::vector<float> pitches;
        double confidenceSum = 0.0;
        for (const auto& f : c.frames)
        {
            pitches.push_back (PitchTracker::freqToMidi (f.frequency));
            confidenceSum += f.confidence;
        }
        const int note = juce::jlimit (0, 127, roundHalfEven (medianOf (std::move (pitches))));

        float velocity = 0.8f;
        for (const auto& o : onsets)
            if (std::abs (o.time - c.start) < 0.02f)
            {
                velocity = std::min (1.0f, std::max (0.2f, o.strength));
                break;
            }
        const float confidence = juce::jlimit (0.1f, 0.95f, (float) (confidenceSum / (double) c.frames.size()));

        if (c.end - c.start >= request.minNoteDuration)
            r.notes.push_back ({ note, c.start, c.end, velocity, confidence });

        if (request.pitchBends)
            for (const auto& f : c.frames)
                if (const float offset = PitchTracker::freqToMidi (f.frequency) - (float) note; std::abs (offset) > 0.05f)
                    r.pitchBends.push_back ({ f.time, offset });
    }
    return finish (r, t.startMs);
}

TranscriptionResult LocalTranscriber::transcribePolyphonic (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                            const TranscriptionRequest& request,
                                                            const std::atomic<bool>* cancel)
{
    auto t = begin (buffer, sampleRate, InstrumentType::Polyphonic, "SpectralPeaks-DSP (local)", cancel, &pitchedOnsets);
    auto& r = t.result;
    if (isCancelled (cancel))
        return stopped (r);
    const auto& onsets = t.onsets;
    const double rate = t.rate;

    constexpr int bins = 2049;
    FrameTransform frame (12);
    const int size = frame.getSize();
    const double binWidth = rate / size;
    std::vector<float> before ((size_t) bins), after ((size_t) bins), fresh ((size_t) bins);
    const auto magnitudes = [&frame] (std::vector<float>& into)
    {
        const auto& data = frame.bins();
        for (size_t k = 0; k < into.size(); ++k)
            into[k] = std::sqrt (data[2 * k] * data[2 * k] + data[2 * k + 1] * data[2 * k + 1]);
    };

    // Notes still sounding: where they are in the result and how strong they began.
    struct Sounding
    {
        size_t index;
        float salience;
    };
    std::vector<Sounding> sounding;
    const auto endSounding = [&r, &sounding] (float time, auto&& shouldEnd)
    {
        for (auto it = sounding.begin(); it != sounding.end();)
            if (shouldEnd (*it))
            {
                r.notes[it->index].endTime = std::max (time, r.notes[it->index].startTime);
                it = sounding.erase (it);
            }
            else
                ++it;
    };

    // A note must sound above a floor set by the loudest sample: a Hann-windowed tone of amplitude a
    // peaks at a × size / 2 in the transform.
    float loudest = 0.0f;
    for (int i = 0; i < t.mono.length; ++i)
        loudest = std::max (loudest, std::abs (t.mono.samples[i]));
    const float audible = 0.02f * loudest * (float) size * 0.5f;

    HarmonicSources::Settings settings;
    float lastOnset = 0.0f;
    for (const auto& onset : onsets)
    {
        if (isCancelled (cancel))
            return stopped (r);
        const int start = (int) ((double) onset.time * rate);
        if (! frame.transform (t.mono.samples, t.mono.length, start))
            break;
        magnitudes (after);
        if (frame.transform (t.mono.samples, t.mono.length, start - size))
            magnitudes (before);
        else
            std::fill (before.begin(), before.end(), 0.0f);
        lastOnset = onset.time;

        // A sounding note ends at the first onset where little of it is left.
        endSounding (onset.time, [&] (const Sounding& s)
                     { return HarmonicSources::salienceOf (after.data(), bins, binWidth, r.notes[s.index].note)
                              < 0.3f * s.salience; });

        // What this onset brought: the energy that rose. Each new note is mostly new energy: the
        // end of a note (its release, a click) brings little and starts nothing.
        for (size_t k = 0; k < fresh.size(); ++k)
            fresh[k] = std::max (0.0f, after[k] - before[k]);
        const auto sources = HarmonicSources::find (fresh.data(), bins, binWidth, settings);
        if (sources.empty())
            continue;
        const float strongest = sources.front().salience;
        for (const auto& source : sources)
        {
            const float level = HarmonicSources::salienceOf (after.data(), bins, binWidth, source.note);
            if (level < audible || source.salience < 0.3f * level)
                continue;
            endSounding (onset.time, [&] (const Sounding& s) { return r.notes[s.index].note == source.note; });
            const float share = source.salience / strongest;
            r.notes.push_back ({ source.note, onset.time, onset.time + 0.5f,
                                 juce::jlimit (0.2f, 1.0f, onset.strength * std::sqrt (share)),
                                 juce::jlimit (0.1f, 0.95f, 0.4f + 0.55f * share) });
            sounding.push_back ({ r.notes.size() - 1, level });
        }
    }
    // What still sounds after the last onset lasts half a second past it.
    endSounding (lastOnset + 0.5f, [] (const Sounding&) { return true; });
    r.notes.erase (std::remove_if (r.notes.begin(), r.notes.end(), [&request] (const MidiNote& n)
                                   { return n.endTime - n.startTime < request.minNoteDuration; }),
                   r.notes.end());
    return finish (r, t.startMs);
}

TranscriptionResult LocalTranscriber::transcribePercussive (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                            const TranscriptionRequest&, const std::atomic<bool>* cancel)
{
    auto t = begin (buffer, sampleRate, InstrumentType::Percussive, "TransientClassify-DSP (local)", cancel, &drumOnsets);
    auto& r = t.result;
    if (isCancelled (cancel))
        return stopped (r);

    FrameTransform frame (11);
    const auto& data = frame.bins();
    const double binWidth = t.rate / frame.getSize();

    for (const auto& onset : t.onsets)
    {
        if (isCancelled (cancel))
            return stopped (r);
        if (! frame.transform (t.mono.samples, t.mono.length, (int) ((double) onset.time * t.rate)))
            break;

        double low = 0.0, mid = 0.0, high = 0.0, air = 0.0;
        for (int k = 1; k <= 1024; ++k)
        {
            const double power = (double) data[(size_t) (2 * k)] * data[(size_t) (2 * k)]
                                 + (double) data[(size_t) (2 * k + 1)] * data[(size_t) (2 * k + 1)];
            const double hz = k * binWidth;
            if (hz < 200.0)
                low += power;
            else if (hz < 2000.0)
                mid += power;
            else if (hz < 8000.0)
                high += power;
            else
                air += power;
        }
        const double total = low + mid + high + air + 1e-20;
        const double lowRatio = low / total, midRatio = mid / total, highRatio = (high + air) / total;

        int drumType = 4, midiNote = 45;
        double confidence = 0.4;
        if (lowRatio > 0.5)
            drumType = 0, midiNote = 36, confidence = lowRatio;
        else if (midRatio > 0.35 && lowRatio > 0.15)
            drumType = 1, midiNote = 38, confidence = midRatio;
        else if (highRatio > 0.6 && air > 0.3 * high)
            drumType = 3, midiNote = 46, confidence = highRatio;
        else if (highRatio > 0.5)
            drumType = 2, midiNote = 42, confidence = highRatio;
        else if (highRatio > 0.3 && midRatio > 0.3)
            drumType = 7, midiNote = 39, confidence = 0.5;

        r.percussionHits.push_back ({ onset.time, drumType, midiNote, std::min (1.0f, std::max (0.2f, onset.strength)),
                                      (float) confidence });
    }
    return finish (r, t.startMs);
}
} // namespace kavrodaw::transcription
