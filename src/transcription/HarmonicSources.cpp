#include "transcription/HarmonicSources.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::transcription
{
namespace
{
constexpr int harmonics = 10;
constexpr double highestHz = 6000.0;

double hertzOf (int note) noexcept
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** The bins around one harmonic: half a semitone either side, at least the next bin. */
struct Band
{
    int first = 0, last = -1;
};

Band bandOf (double hz, int numBins, double binHz) noexcept
{
    const double centre = hz / binHz;
    const double reach = std::max (1.0, centre * 0.029);
    return { std::max (1, (int) std::floor (centre - reach)), std::min (numBins - 1, (int) std::ceil (centre + reach)) };
}

/** The peak of each harmonic of a note (0 past the spectrum's end): the largest local maximum near
    where the harmonic belongs, weighed down the further its interpolated frequency lies from there,
    so that a neighbouring note's partial does not pass for one of this note's. */
struct Comb
{
    float peak[harmonics] {};
    int peakBin[harmonics] {};
    int count = 0;
};

Comb combOf (const float* m, int numBins, double binHz, int note) noexcept
{
    Comb c;
    const double f0 = hertzOf (note);
    for (int h = 1; h <= harmonics; ++h)
    {
        const double hz = f0 * h;
        if (hz > highestHz || hz / binHz >= numBins - 2)
            break;
        c.count = h;
        const auto band = bandOf (hz, numBins, binHz);
        int best = -1;
        for (int k = std::max (1, band.first); k <= std::min (numBins - 2, band.last); ++k)
            if (m[k] > m[k - 1] && m[k] >= m[k + 1] && (best < 0 || m[k] > m[best]))
                best = k;
        if (best < 0)
            continue;
        const float a = m[best - 1], b = m[best], g = m[best + 1];
        const float denominator = a - 2.0f * b + g;
        const float delta = std::abs (denominator) > 1e-12f ? juce::jlimit (-0.5f, 0.5f, 0.5f * (a - g) / denominator) : 0.0f;
        const double semitones = 12.0 * std::log2 (((double) best + delta) * binHz / hz);
        const float weight = (float) juce::jlimit (0.0, 1.0, 1.0 - std::abs (semitones) / 0.75);
        c.peak[h - 1] = b * weight;
        c.peakBin[h - 1] = best;
    }
    return c;
}

/** Upper harmonics count nearly as much as lower ones: the comb of the true fundamental, which
    holds every harmonic, then outweighs the comb an octave up, which holds only every second one. */
constexpr float weights[harmonics] { 1.0f, 0.87f, 0.8f, 0.76f, 0.72f, 0.7f, 0.68f, 0.66f, 0.64f, 0.63f };

float salience (const Comb& c) noexcept
{
    if (c.count == 0)
        return 0.0f;
    float largest = 0.0f, sum = 0.0f;
    for (int h = 0; h < c.count; ++h)
    {
        largest = std::max (largest, c.peak[h]);
        sum += c.peak[h] * weights[h];
    }
    // Without its own fundamental a comb is the overtones of something else.
    if (! (c.peak[0] > 0.1f * largest))
        return 0.0f;
    return sum;
}

bool onOvertoneOf (int note, int lower) noexcept
{
    if (note <= lower)
        return false;
    const double ratio = hertzOf (note) / hertzOf (lower);
    const double h = std::round (ratio);
    return h >= 2.0 && h <= 8.0 && std::abs (12.0 * std::log2 (ratio / h)) < 0.5;
}
} // namespace

float HarmonicSources::salienceOf (const float* m, int numBins, double binHz, int note)
{
    if (m == nullptr || numBins < 4 || ! (binHz > 0.0))
        return 0.0f;
    return salience (combOf (m, numBins, binHz, note));
}

std::vector<HarmonicSources::Source> HarmonicSources::find (const float* m, int numBins, double binHz,
                                                            const Settings& settings)
{
    std::vector<Source> sources;
    if (m == nullptr || numBins < 4 || ! (binHz > 0.0))
        return sources;
    std::vector<float> residual (m, m + numBins);
    for (auto& v : residual)
        if (! std::isfinite (v))
            v = 0.0f;

    // A fundamental needs two bins below it to be told from its neighbours.
    int lowest = settings.lowestNote;
    while (lowest < settings.highestNote && hertzOf (lowest) < 2.5 * binHz)
        ++lowest;

    float first = 0.0f;
    for (int round = 0; round < 2 * settings.maxSources && (int) sources.size() < settings.maxSources; ++round)
    {
        int best = -1;
        float bestSalience = 0.0f;
        Comb bestComb;
        for (int note = lowest; note <= settings.highestNote; ++note)
        {
            const auto comb = combOf (residual.data(), numBins, binHz, note);
            if (const float s = salience (comb); s > bestSalience)
            {
                best = note;
                bestSalience = s;
                bestComb = comb;
            }
        }
        if (best < 0 || ! (bestSalience > 1e-9f) || bestSalience < settings.floor * first)
            break;
        if (first == 0.0f)
            first = bestSalience;

        bool counts = true;
        for (const auto& s : sources)
            if (std::abs (s.note - best) <= 1
                || (onOvertoneOf (best, s.note) && bestSalience < settings.overtoneFloor * s.salience))
                counts = false;
        if (counts)
            sources.push_back ({ best, bestSalience });

        // Take out the smooth part of the series: what the neighbouring harmonics lead one to expect.
        // Two neighbours each side, so that an instrument with only odd harmonics is still one series.
        const auto peakAt = [&bestComb] (int h) { return h >= 0 && h < bestComb.count ? bestComb.peak[h] : 0.0f; };
        for (int h = 0; h < bestComb.count; ++h)
        {
            const int centre = bestComb.peakBin[h];
            if (centre <= 0 || ! (bestComb.peak[h] > 0.0f))
                continue;
            float expected = bestComb.peak[h];
            if (h > 0)
            {
                const float near = 0.5f * (peakAt (h - 1) + (h + 1 < bestComb.count ? peakAt (h + 1) : peakAt (h - 1)));
                const float far = 0.5f * (peakAt (h - 2) + (h + 2 < bestComb.count ? peakAt (h + 2) : peakAt (h - 2)));
                expected = std::min (expected, std::max (near, far));
            }
            // The whole main lobe of the window goes down with the peak: two bins either side.
            const float scale = expected / bestComb.peak[h];
            for (int k = std::max (1, centre - 2); k <= std::min (numBins - 1, centre + 2); ++k)
                residual[(size_t) k] = h == 0 ? 0.0f : std::max (0.0f, residual[(size_t) k] - scale * residual[(size_t) k]);
        }
    }
    return sources;
}
} // namespace kavrodaw::transcription
