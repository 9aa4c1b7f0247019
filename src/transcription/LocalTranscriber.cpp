#include "transcription/LocalTranscriber.h"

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

/** What every transcription starts from: the result it fills, when it started, its input as
    one channel and, when asked for, the input's onsets (unfinished when a cancel came meanwhile). */
struct Transcription
{
    TranscriptionResult result;
    double startMs = 0.0;
    MonoSignal mono;
    std::vector<OnsetDetector::Onset> onsets;
};

Transcription begin (const juce::AudioBuffer<float>& buffer, double sampleRate, InstrumentType type, const char* provider,
                     const std::atomic<bool>* cancel, const OnsetDetector::Config* onsetConfig = nullptr)
{
    Transcription t;
    t.result = startResult (buffer, sampleRate, type, provider);
    t.startMs = juce::Time::getMillisecondCounterHiRes();
    t.mono = mixToMono (buffer, cancel);
    if (onsetConfig != nullptr && ! isCancelled (cancel))
        t.onsets = OnsetDetector::detect (t.mono.samples, t.mono.length, sampleRate, *onsetConfig, cancel);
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

    /** Transforms the frame that starts at sample start; false when it runs past the end. */
    bool transform (const float* x, int n, int start)
    {
        if (start + size > n)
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

struct SpectralPeak
{
    float frequency = 0.0f, magnitude = 0.0f;
    int bin = 0;
};

bool closeInCents (float f, float g) noexcept
{
    return std::abs (1200.0f * std::log2 (f / g + 1e-12f)) < 50.0f;
}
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

    const auto frames = PitchTracker::track (x, n, sampleRate, 2048, 256, 0.5f, cancel);
    if (isCancelled (cancel))
        return stopped (r);
    const auto onsets = OnsetDetector::detect (x, n, sampleRate, pitchedOnsets, cancel);
    if (isCancelled (cancel))
        return stopped (r);
    if (frames.empty())
        return finish (r, t.startMs);

    std::vector<NoteCandidate> candidates;
    NoteCandidate current;
    bool inNote = false;
    for (const auto& f : frames)
    {
        const bool voiced = f.frequency > 0.0f && f.confidence > 0.4f;
        bool nearOnset = false;
        for (const auto& o : onsets)
            if (std::abs (o.time - f.time) < 0.015f)
            {
                nearOnset = true;
                break;
            }

        if (voiced && ! inNote)
        {
            current = NoteCandidate { f.time, f.time, { f } };
            inNote = true;
        }
        else if (voiced)
        {
            const float step = std::abs (PitchTracker::freqToMidi (f.frequency)
                                         - PitchTracker::freqToMidi (current.frames.back().frequency));
            if (step > (nearOnset ? 0.8f : 1.5f))
            {
                current.end = f.time;
                candidates.push_back (std::move (current));
                current = NoteCandidate { f.time, f.time, { f } };
            }
            else
            {
                current.frames.push_back (f);
            }
        }
        else if (inNote)
        {
            current.end = f.time;
            candidates.push_back (std::move (current));
            current = {};
            inNote = false;
        }
    }
    if (inNote)
    {
        current.end = frames.back().time + 0.01f;
        candidates.push_back (std::move (current));
    }

    for (const auto& c : candidates)
    {
        if (c.frames.empty())
            continue;
        double pitchSum = 0.0, confidenceSum = 0.0;
        for (const auto& f : c.frames)
        {
            pitchSum += PitchTracker::freqToMidi (f.frequency);
            confidenceSum += f.confidence;
        }
        const int note = juce::jlimit (0, 127, roundHalfEven ((float) (pitchSum / (double) c.frames.size())));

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

    constexpr int bins = 2049;
    FrameTransform frame (12);
    const auto& data = frame.bins();
    std::vector<float> m (bins);
    const double binWidth = sampleRate / frame.getSize();

    for (size_t i = 0; i < onsets.size(); ++i)
    {
        if (isCancelled (cancel))
            return stopped (r);
        const auto& onset = onsets[i];
        if (! frame.transform (t.mono.samples, t.mono.length, (int) ((double) onset.time * sampleRate)))
            break;

        float largest = 0.0f;
        for (int k = 0; k < bins; ++k)
        {
            m[(size_t) k] = std::sqrt (data[(size_t) (2 * k)] * data[(size_t) (2 * k)]
                                       + data[(size_t) (2 * k + 1)] * data[(size_t) (2 * k + 1)]);
            largest = std::max (largest, m[(size_t) k]);
        }
        if (largest < 1e-10f)
            continue;

        std::vector<SpectralPeak> peaks;
        for (int k = 2; k <= 2047; ++k)
        {
            const float a = m[(size_t) k - 1], b = m[(size_t) k], c = m[(size_t) k + 1];
            if (! (b > a && b > c && b > 0.4f * largest))
                continue;
            const float delta = 0.5f * (a - c) / (a - 2.0f * b + c + 1e-10f);
            const float hz = (float) (((double) k + delta) * binWidth);
            if (hz >= 60.0f && hz <= 4200.0f)
                peaks.push_back ({ hz, b, k });
        }
        if (peaks.empty())
            continue;
        std::stable_sort (peaks.begin(), peaks.end(), [] (const auto& p, const auto& q) { return p.magnitude > q.magnitude; });

        std::vector<bool> flagged (peaks.size(), false);
        for (size_t a = 0; a < peaks.size(); ++a)
        {
            if (flagged[a])
                continue;
            const float f0 = peaks[a].frequency;
            for (size_t b = a + 1; b < peaks.size(); ++b)
            {
                if (flagged[b])
                    continue;
                const float f = peaks[b].frequency;
                bool harmonic = false;
                for (int mult = 2; mult <= 8 && ! harmonic; ++mult)
                    harmonic = closeInCents (f, f0 * (float) mult);
                if (! harmonic && f0 / 2.0f >= 30.0f)
                    harmonic = closeInCents (f, f0 / 2.0f);
                if (! harmonic && f0 / 3.0f >= 30.0f)
                    harmonic = closeInCents (f, f0 / 3.0f);
                if (harmonic)
                    flagged[b] = true;
            }
        }

        float strongest = 0.0f;
        for (size_t a = 0; a < peaks.size(); ++a)
            if (! flagged[a])
                strongest = std::max (strongest, peaks[a].magnitude);

        const float start = onset.time;
        const float end = i + 1 < onsets.size() ? onsets[i + 1].time : start + 0.5f;
        std::vector<int> taken;
        for (size_t a = 0; a < peaks.size() && taken.size() < 4; ++a)
        {
            if (flagged[a] || peaks[a].magnitude < 0.2f * strongest)
                continue;
            const int note = juce::jlimit (0, 127, roundHalfEven (PitchTracker::freqToMidi (peaks[a].frequency)));
            if (std::any_of (taken.begin(), taken.end(), [note] (int t) { return std::abs (t - note) <= 1; }))
                continue;
            if (end - start < request.minNoteDuration)
                continue;
            taken.push_back (note);
            r.notes.push_back ({ note, start, end, juce::jlimit (0.2f, 1.0f, onset.strength * peaks[a].magnitude / largest),
                                 juce::jlimit (0.1f, 0.95f, 0.9f * peaks[a].magnitude / strongest) });
        }
    }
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
    const double binWidth = sampleRate / frame.getSize();

    for (const auto& onset : t.onsets)
    {
        if (isCancelled (cancel))
            return stopped (r);
        if (! frame.transform (t.mono.samples, t.mono.length, (int) ((double) onset.time * sampleRate)))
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
