#include "remix/MelodicTranscriber.h"

#include "remix/AudioInput.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kavrodaw::remix
{
namespace
{
    constexpr int smallestFrame = 64;
    constexpr double grid = 0.125;
    constexpr float velocity = 0.63f;

    /** The frame's autocorrelation sums for lags up to half the frame, through one
        transform at least one and a half frames long (so no sum wraps around):
        sums[L] = Σ x[i] × x[i + L]. The same sums as the direct products, in a fraction
        of the time (a frame of 2205 samples would take 860 lags of 2000 products each). */
    class Autocorrelation
    {
    public:
        const std::vector<double>& compute (const float* samples, int count)
        {
            int order = 1;
            while ((1 << order) < count + count / 2 + 1)
                ++order;
            if (fft == nullptr || fft->getSize() != (1 << order))
            {
                fft = std::make_unique<juce::dsp::FFT> (order);
                work.assign ((size_t) (2 << order), 0.0f);
            }
            const int size = 1 << order;
            std::fill (work.begin(), work.end(), 0.0f);
            std::copy (samples, samples + count, work.begin());
            fft->performRealOnlyForwardTransform (work.data(), true);
            for (int k = 0; k <= size / 2; ++k)
            {
                const float re = work[(size_t) (2 * k)], im = work[(size_t) (2 * k + 1)];
                work[(size_t) (2 * k)] = re * re + im * im;
                work[(size_t) (2 * k + 1)] = 0.0f;
            }
            fft->performRealOnlyInverseTransform (work.data());

            // Scaled so that the lag-0 sum is the frame's energy, whatever the transform's own scale.
            double energy = 0.0;
            for (int i = 0; i < count; ++i)
                energy += (double) samples[i] * samples[i];
            const double scale = work[0] != 0.0f ? energy / work[0] : 0.0;
            sums.resize ((size_t) count / 2 + 1);
            for (int lag = 0; lag <= count / 2; ++lag)
                sums[(size_t) lag] = work[(size_t) lag] * scale;
            return sums;
        }

    private:
        std::unique_ptr<juce::dsp::FFT> fft;
        std::vector<float> work;
        std::vector<double> sums;
    };

    double pitchOfFrame (const float* samples, int count, double sampleRate, Autocorrelation& autocorrelation)
    {
        if (samples == nullptr || count < smallestFrame || ! AudioInput::isUsableRate (sampleRate))
            return 0.0;

        double energy = 0.0;
        for (int i = 0; i < count; ++i)
            energy += (double) samples[i] * samples[i];

        const int minLag = std::max ((int) (sampleRate / 2000.0), 2);
        const int maxLag = std::min ((int) (sampleRate / 50.0), count / 2);
        if (! (energy >= 1.0e-8) || ! std::isfinite (energy) || minLag >= maxLag)
            return 0.0;

        const auto& sums = autocorrelation.compute (samples, count);
        const auto r = [&] (int lag) { return sums[(size_t) lag] / (count - lag); };
        double best = -1.0;
        for (int lag = minLag; lag < maxLag; ++lag)
            best = std::max (best, r (lag));
        if (! (best >= 0.3 * energy / count))
            return 0.0;

        // Every whole number of periods correlates about as well as one: the largest value
        // alone lands on a multiple of the period (an octave or more too low) as often as
        // not. The period is the first peak that comes close to the largest value.
        for (int lag = minLag; lag < maxLag; ++lag)
        {
            const double here = r (lag);
            if (here >= 0.9 * best && here >= r (lag - 1) && (lag + 1 >= maxLag || here >= r (lag + 1)))
                return sampleRate / lag;
        }
        return 0.0;
    }

    void addNote (model::MidiClipData& clip, int number, double start, double length)
    {
        model::MidiNote note;
        note.noteNumber = number;
        note.velocity = velocity;
        note.startBeat = start;
        note.lengthBeats = length;
        note.channel = 1;
        clip.notes.push_back (note);
    }
} // namespace

double MelodicTranscriber::quantizeToBeat (double timeSeconds, double bpm, double phaseSeconds, double gridBeats) noexcept
{
    return AudioInput::quantizeToBeat (timeSeconds, bpm, phaseSeconds, gridBeats);
}

double MelodicTranscriber::estimatePitch (const float* samples, int count, double sampleRate)
{
    Autocorrelation autocorrelation;
    return pitchOfFrame (samples, count, sampleRate, autocorrelation);
}

model::MidiClipData MelodicTranscriber::transcribe (const juce::AudioBuffer<float>& audio, double sampleRate, const BeatInfo& beat)
{
    model::MidiClipData clip;
    if (audio.getNumSamples() <= 0 || ! AudioInput::isUsableRate (sampleRate))
        return clip;

    const auto mono = AudioInput::mono (audio);
    const auto total = (juce::int64) mono.size();
    const int frame = (int) (0.05 * sampleRate);
    const int hop = frame / 2;
    if (total < frame || hop <= 0)
        return clip;

    const double bpm = std::isfinite (beat.bpm) ? beat.bpm : 0.0;
    const double phase = std::isfinite (beat.phaseSeconds) ? beat.phaseSeconds : 0.0;
    const auto place = [&] (double seconds) { return bpm > 0.0 ? quantizeToBeat (seconds, bpm, phase, grid) : seconds; };

    Autocorrelation autocorrelation;
    int previous = -1;
    double noteStart = 0.0;
    for (juce::int64 p = 0;; p += hop)
    {
        const int length = (int) std::min ((juce::int64) frame, total - p);
        const double f = length >= smallestFrame ? pitchOfFrame (mono.data() + p, length, sampleRate, autocorrelation) : 0.0;
        const double t = place ((double) p / sampleRate);
        const int n = f > 30.0 && f < 4000.0 ? std::clamp ((int) std::lround (12.0 * std::log2 (f / 440.0) + 69.0), 0, 127) : -1;

        if (n != previous)
        {
            if (previous >= 0 && noteStart < t)
                addNote (clip, previous, noteStart, std::max (t - noteStart, grid));
            noteStart = t;
        }

        if (total < p + hop + frame)
        {
            if (n >= 0)
            {
                const double end = place ((double) total / sampleRate);
                if (noteStart < end)
                    addNote (clip, n, noteStart, end - noteStart);
            }
            break;
        }
        previous = n;
    }
    return clip;
}
} // namespace kavrodaw::remix
