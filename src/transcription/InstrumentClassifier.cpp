#include "transcription/InstrumentClassifier.h"

#include "transcription/HarmonicSources.h"
#include "transcription/OnsetDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kavrodaw::transcription
{
namespace
{
int analysedLength (int numSamples, double sampleRate, float maxSeconds)
{
    const auto limit = (double) maxSeconds * sampleRate;
    if (! (limit > 0.0))
        return 0;
    return (int) std::min ((double) numSamples, std::floor (limit));
}
/** What the tones of the first seconds say, over the frames within 30 dB of the loudest that hold
    a tone. chords: the share of those frames that hold two tones or more, as did the frame before:
    where two voices sound together, they go on doing so; one line shows more than one tone only
    for a moment, where one note rings into the next. line: the share of those frames that hold
    one tone whose waveform repeats closely at one period, on whose harmonic series the spectrum's
    strongest peaks lie; the frames of a single line mostly do, however rich its overtones. Frames
    of 4096 samples at 44.1 kHz (the same span at other rates) resolve the harmonics of a bass line,
    which shorter frames smear into false tones. */
struct ToneFeatures
{
    float chords = 0.0f, line = 0.0f;
};

ToneFeatures toneFeatures (const float* x, int n, double sampleRate)
{
    const int order = juce::jlimit (8, 15, (int) std::lround (std::log2 (0.093 * sampleRate)));
    const int size = 1 << order, bins = size / 2 + 1;
    if (n < size)
        return {};
    const double binHz = sampleRate / size;
    juce::dsp::FFT fft (order);
    std::vector<float> window ((size_t) size), data ((size_t) (2 * size)), magnitudes ((size_t) bins);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) size,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
    HarmonicSources::Settings settings;
    settings.floor = 0.3f;
    settings.overtoneFloor = 0.5f;
    settings.lowestNote = 23; // the low B of a five-string bass
    struct Frame
    {
        int tones;
        bool periodic;
        double energy;
    };
    std::vector<Frame> frames;
    double loudest = 0.0;
    for (int start = 0; start + size <= n; start += size)
    {
        for (int i = 0; i < size; ++i)
            data[(size_t) i] = x[start + i] * window[(size_t) i];
        std::fill (data.begin() + size, data.end(), 0.0f);
        fft.performRealOnlyForwardTransform (data.data(), true);
        double energy = 0.0;
        int strongest = 2;
        for (int k = 0; k < bins; ++k)
        {
            const float re = data[(size_t) (2 * k)], im = data[(size_t) (2 * k + 1)];
            magnitudes[(size_t) k] = std::sqrt (re * re + im * im);
            energy += (double) re * re + (double) im * im;
            if (k >= 2 && k < bins - 1 && magnitudes[(size_t) k] > magnitudes[(size_t) strongest])
                strongest = k;
        }
        const auto [hz, confidence] = PitchTracker::yinEstimate (x + start, size / 4, size, sampleRate);
        bool periodic = hz > 0.0f && confidence >= 0.9f;
        for (int k = 2; k < bins - 1 && periodic; ++k)
        {
            const float m = magnitudes[(size_t) k];
            if (m < 0.3f * magnitudes[(size_t) strongest] || m <= magnitudes[(size_t) k - 1] || m < magnitudes[(size_t) k + 1])
                continue;
            // Within a bin, or 3 % higher up: the bins are coarse against a bass line's low partials.
            const double h = std::max (1.0, std::round (k * binHz / hz));
            periodic = h <= 16.0 && std::abs (k * binHz - h * hz) <= std::max (binHz, 0.03 * h * hz);
        }
        frames.push_back ({ (int) HarmonicSources::find (magnitudes.data(), bins, binHz, settings).size(), periodic, energy });
        loudest = std::max (loudest, energy);
    }
    double chords = 0.0, line = 0.0, sounding = 0.0;
    int previousTones = 0;
    for (const auto& f : frames)
        if (f.tones > 0 && f.energy >= 0.001 * loudest)
        {
            chords += f.tones >= 2 && previousTones >= 2 ? 1.0 : 0.0;
            line += f.periodic && f.tones == 1 ? 1.0 : 0.0;
            sounding += 1.0;
            previousTones = f.tones;
        }
    if (sounding == 0.0)
        return {};
    return { (float) (chords / sounding), (float) (line / sounding) };
}
} // namespace

float InstrumentClassifier::computeSpectralFlatness (const float* m, int numBins)
{
    if (m == nullptr || numBins < 2)
        return 0.0f;
    double sum = 0.0, logSum = 0.0;
    for (int k = 1; k < numBins; ++k)
    {
        const double v = std::max ((double) m[k], 1e-10);
        sum += v;
        logSum += std::log (v);
    }
    if (sum < 1e-20)
        return 0.0f;
    const double count = numBins - 1;
    return (float) std::min (1.0, std::exp (logSum / count) / (sum / count));
}

float InstrumentClassifier::computeHNR (const float* m, int numBins)
{
    if (m == nullptr || numBins < 2)
        return 0.0f;
    float largest = 0.0f;
    for (int k = 1; k < numBins; ++k)
        largest = std::max (largest, m[k]);
    const float threshold = 0.3f * largest;
    double total = 0.0, harmonic = 0.0;
    for (int k = 1; k < numBins; ++k)
    {
        const double power = (double) m[k] * m[k];
        total += power;
        if (m[k] > threshold)
            harmonic += power;
    }
    if (total < 1e-20)
        return 0.0f;
    return (float) (10.0 * std::log10 (harmonic / std::max (total - harmonic, 1e-20)));
}

int InstrumentClassifier::estimatePolyphony (const float* m, int numBins, double binHz)
{
    if (m == nullptr || numBins < 2)
        return 0;
    float largest = 0.0f;
    for (int k = 1; k < numBins; ++k)
        largest = std::max (largest, m[k]);
    if (numBins < 4 || largest < 1e-10f)
        return 0;

    std::vector<double> peaks;
    for (int k = 2; k <= numBins - 2; ++k)
    {
        const double hz = k * binHz;
        if (m[k] > m[k - 1] && m[k] > m[k + 1] && m[k] / largest > 0.1f && hz > 50.0 && hz < 5000.0)
            peaks.push_back (hz);
    }

    std::vector<bool> flagged (peaks.size(), false);
    int sources = 0;
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        if (flagged[i])
            continue;
        flagged[i] = true;
        ++sources;
        for (size_t j = i + 1; j < peaks.size(); ++j)
        {
            if (flagged[j])
                continue;
            const double ratio = peaks[j] / peaks[i];
            const double r = std::round (ratio);
            if (r >= 2.0 && r <= 16.0 && std::abs (ratio - r) < std::max (1.5 * binHz / peaks[j], 0.06))
                flagged[j] = true;
        }
    }
    return sources;
}

float InstrumentClassifier::computeOnsetDensity (const juce::AudioBuffer<float>& buffer, double sampleRate, float maxSeconds)
{
    if (buffer.getNumChannels() < 1 || sampleRate <= 0.0)
        return 0.0f;
    const int n = analysedLength (buffer.getNumSamples(), sampleRate, maxSeconds);
    if (n < 1024)
        return 0.0f;
    const float* x = buffer.getReadPointer (0);

    std::vector<float> rms;
    for (int start = 0; start + 1024 <= n; start += 512)
    {
        double sum = 0.0;
        for (int i = 0; i < 1024; ++i)
            sum += (double) x[start + i] * x[start + i];
        rms.push_back ((float) std::sqrt (sum / 1024.0));
    }

    int onsets = 0;
    if (rms.size() >= 2)
    {
        std::vector<float> rise (rms.size(), 0.0f);
        float largest = 0.0f;
        for (size_t i = 1; i < rms.size(); ++i)
        {
            rise[i] = std::max (0.0f, rms[i] - rms[i - 1]);
            largest = std::max (largest, rise[i]);
        }
        const float threshold = 0.3f * largest;
        for (size_t i = 1; i < rise.size(); ++i)
            if (rise[i] > threshold && ! (rise[i - 1] > threshold))
                ++onsets;
    }
    const float seconds = (float) ((double) n / sampleRate);
    return seconds > 0.0f ? (float) onsets / seconds : 0.0f;
}

ClassificationResult InstrumentClassifier::decide (float mono, float poly, float perc)
{
    ClassificationResult r;
    mono = juce::jlimit (0.0f, 1.0f, mono);
    poly = juce::jlimit (0.0f, 1.0f, poly);
    perc = juce::jlimit (0.0f, 1.0f, perc);
    if (const float sum = mono + poly + perc; sum > 0.0f)
    {
        mono /= sum;
        poly /= sum;
        perc /= sum;
    }
    r.monophonicScore = mono;
    r.polyphonicScore = poly;
    r.percussiveScore = perc;
    if (perc >= mono && perc >= poly)
        r = { InstrumentType::Percussive, perc, mono, poly, perc };
    else if (mono >= poly)
        r = { InstrumentType::Monophonic, mono, mono, poly, perc };
    else
        r = { InstrumentType::Polyphonic, poly, mono, poly, perc };
    return r;
}

ClassificationResult InstrumentClassifier::classify (const juce::AudioBuffer<float>& buffer, double sampleRate, float maxSeconds)
{
    ClassificationResult none;
    const int channels = buffer.getNumChannels();
    if (channels < 1 || buffer.getNumSamples() < 1 || sampleRate <= 0.0)
        return none;
    const int n = analysedLength (buffer.getNumSamples(), sampleRate, maxSeconds);
    if (n < 2048)
        return none;

    juce::AudioBuffer<float> mono (1, n);
    mono.clear();
    for (int ch = 0; ch < channels; ++ch)
        mono.addFrom (0, 0, buffer, ch, 0, n, 1.0f / (float) channels);

    constexpr int frameSize = 2048, bins = 1025;
    juce::dsp::FFT fft (11);
    std::vector<float> window (frameSize);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), frameSize,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
    std::vector<float> data (2 * frameSize), magnitudes (bins);
    const float* x = mono.getReadPointer (0);

    double flatness = 0.0, hnr = 0.0;
    int frames = 0;
    for (int start = 0; start + frameSize <= n; start += 512)
    {
        std::fill (data.begin(), data.end(), 0.0f);
        for (int i = 0; i < frameSize; ++i)
            data[(size_t) i] = x[start + i] * window[(size_t) i];
        fft.performRealOnlyForwardTransform (data.data(), true);
        for (int k = 0; k < bins; ++k)
        {
            const float re = data[(size_t) (2 * k)], im = data[(size_t) (2 * k + 1)];
            magnitudes[(size_t) k] = std::sqrt (re * re + im * im);
        }
        flatness += computeSpectralFlatness (magnitudes.data(), bins);
        hnr += computeHNR (magnitudes.data(), bins);
        ++frames;
    }

    const float f = (float) (flatness / frames), h = (float) (hnr / frames);
    const float d = computeOnsetDensity (mono, sampleRate, maxSeconds);
    const auto tones = toneFeatures (x, n, sampleRate);

    // Chords need both: tones that sound together for longer than a passing moment, and too few
    // frames of one clearly periodic tone for a single line.
    const float polyTerm = juce::jlimit (0.0f, 1.0f, (tones.chords - 0.05f) / 0.15f)
                           * juce::jlimit (0.0f, 1.0f, (0.75f - tones.line) / 0.2f);
    const float hnr20 = std::min (h / 20.0f, 1.0f), hnr15 = std::min (h / 15.0f, 1.0f);
    const float densityTerm = std::min (d / 8.0f, 1.0f);
    return decide (0.5f * (1.0f - polyTerm) + 0.3f * hnr20 + 0.2f * (1.0f - f),
                   0.5f * polyTerm + 0.3f * hnr15 + 0.2f * (1.0f - f),
                   0.4f * f + 0.3f * (1.0f - hnr15) + 0.3f * densityTerm);
}
} // namespace kavrodaw::transcription
