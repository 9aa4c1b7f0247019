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

/** The peak of each harmonic of a note (0 past the spectrum's end). */
struct Comb
{
    float peak[harmonics] {};
    Band band[harmonics] {};
    int count = 0;
};

Comb combOf (const float* m, int numBins, double binHz, int note) noexcept
{
    Comb c;
    const double f0 = hertzOf (note);
    for (int h = 1; h <= harmonics; ++h)
    {
        const double hz = f0 * h;
        if (hz > highestHz || hz / binHz >= numBins - 1)
            break;
        c.band[h - 1] = bandOf (hz, numBins, binHz);
        float peak = 0.0f;
        for (int k = c.band[h - 1].first; k <= c.band[h - 1].last; ++k)
            peak = std::max (peak, m[k]);
        c.peak[h - 1] = peak;
        c.count = h;
    }
    return c;
}

float salience (const Comb& c) noexcept
{
    if (c.count == 0)
        return 0.0f;
    float largest = 0.0f, sum = 0.0f;
    for (int h = 0; h < c.count; ++h)
    {
        largest = std::max (largest, c.peak[h]);
        sum += c.peak[h] / std::sqrt ((float) (h + 1));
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

        // Take out the smooth part of the series: what its neighbours would lead one to expect.
        for (int h = 0; h < bestComb.count; ++h)
        {
            float expected = bestComb.peak[h];
            if (h > 0)
            {
                const float next = h + 1 < bestComb.count ? bestComb.peak[h + 1] : bestComb.peak[h - 1];
                expected = std::min (expected, 0.5f * (bestComb.peak[h - 1] + next));
            }
            for (int k = bestComb.band[h].first; k <= bestComb.band[h].last; ++k)
                residual[(size_t) k] = std::max (0.0f, residual[(size_t) k] - expected);
        }
        // Whatever is left of the fundamental belongs to no other note.
        for (int k = bestComb.band[0].first; k <= bestComb.band[0].last; ++k)
            residual[(size_t) k] = 0.0f;
    }
    return sources;
}
} // namespace kavrodaw::transcription
