#include "engine/analysis/MasterAnalyzer.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

namespace kavrodaw::analysis
{
namespace
{
    constexpr float silenceLufs = -120.0f;

    int roundHalfAway (double v) noexcept { return (int) std::round (v); }

    float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    /** A 4-phase, 12-tap Kaiser-windowed sinc interpolator. Each phase is scaled to
        sum to exactly 1, so a constant (and a low tone) passes at unit gain in every
        phase; the phase p interpolates at p / 4 of a sample after the sixth-newest
        sample of the history.
    */
    std::array<std::array<float, MasterAnalyzer::truePeakTaps>, MasterAnalyzer::truePeakPhases> makeTruePeakTable()
    {
        constexpr double beta = 5.0;
        constexpr double halfSpan = 6.5;
        std::array<std::array<float, MasterAnalyzer::truePeakTaps>, MasterAnalyzer::truePeakPhases> table {};

        for (int p = 0; p < MasterAnalyzer::truePeakPhases; ++p)
        {
            std::array<double, MasterAnalyzer::truePeakTaps> h {};
            double sum = 0.0;
            for (int k = 0; k < MasterAnalyzer::truePeakTaps; ++k)
            {
                const double d = 5.0 - k + p / 4.0;
                const double sinc = d == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * d) / (juce::MathConstants<double>::pi * d);
                const double r = d / halfSpan;
                const double w = std::abs (r) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
                h[(size_t) k] = sinc * w;
                sum += h[(size_t) k];
            }
            for (int k = 0; k < MasterAnalyzer::truePeakTaps; ++k)
                table[(size_t) p][(size_t) k] = (float) (h[(size_t) k] / sum);
        }
        return table;
    }

    double lufsFromMeanSquare (double meanSquare) noexcept
    {
        return meanSquare > 1.0e-12 ? -0.691 + 10.0 * std::log10 (meanSquare) : (double) silenceLufs;
    }
} // namespace

const std::array<std::array<float, MasterAnalyzer::truePeakTaps>, MasterAnalyzer::truePeakPhases>&
    MasterAnalyzer::getTruePeakCoefficients() noexcept
{
    static const auto table = makeTruePeakTable();
    return table;
}

MasterAnalyzer::MasterAnalyzer (int capacity)
    : historyCapacity (juce::jmax (2 * historyDropChunk, capacity)), fft (std::make_unique<juce::dsp::FFT> (fftOrder))
{
    history.reserve ((size_t) historyCapacity);
    historyPower.reserve ((size_t) historyCapacity);
    shortTermHistory.reserve ((size_t) historyCapacity);
    historyBinCount.assign ((size_t) numLoudnessBins, 0);
    historyBinPower.assign ((size_t) numLoudnessBins, 0.0);
    shortTermBinCount.assign ((size_t) numLoudnessBins, 0);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) (fftSize - 1)));
    (void) getTruePeakCoefficients();
}

MasterAnalyzer::~MasterAnalyzer() = default;

void MasterAnalyzer::prepare (double fs)
{
    if (! std::isfinite (fs) || fs <= 0.0)
        fs = 0.0;

    sampleRate.store (fs);
    windowLength = roundHalfAway (0.4 * fs);
    hopLength = roundHalfAway (0.1 * fs);
    decimation = juce::jmax (1, roundHalfAway (fs / 8000.0));

    shelfL = shelfR = highPassL = highPassR = Biquad {};
    if (fs > 0.0)
    {
        const double pi = juce::MathConstants<double>::pi;
        {
            const double K = std::tan (pi * 1681.974450955533 / fs);
            const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
            const double a0 = 1.0 + K / Q + K * K;
            Biquad s;
            s.b0 = (float) ((Vh + Vb * K / Q + K * K) / a0);
            s.b1 = (float) (2.0 * (K * K - Vh) / a0);
            s.b2 = (float) ((Vh - Vb * K / Q + K * K) / a0);
            s.a1 = (float) (2.0 * (K * K - 1.0) / a0);
            s.a2 = (float) ((1.0 - K / Q + K * K) / a0);
            shelfL = shelfR = s;
        }
        {
            const double K = std::tan (pi * 38.13547087602444 / fs);
            const double Q = 0.5003270373238773;
            const double a0 = 1.0 + K / Q + K * K;
            Biquad h;
            h.b0 = (float) (1.0 / a0);
            h.b1 = (float) (-2.0 / a0);
            h.b2 = (float) (1.0 / a0);
            h.a1 = (float) (2.0 * (K * K - 1.0) / a0);
            h.a2 = (float) ((1.0 - K / Q + K * K) / a0);
            highPassL = highPassR = h;
        }
    }

    clearAudioThreadState();

    gatingWritten.store (0);
    gatingRead = 0;
    lostGatingBlocks = 0;
    clearHistories();
    resetRequested.store (false);

    momentaryLufs.store (silenceLufs);
    shortTermLufs.store (silenceLufs);
    integratedLufs.store (silenceLufs);
    loudnessRange.store (0.0f);
    correlation.store (0.0f);
    truePeakL.store (0.0f);
    truePeakR.store (0.0f);
}

void MasterAnalyzer::clearAudioThreadState() noexcept
{
    sumL = sumR = 0.0;
    hopCount = 0;
    hopSumsL.fill (0.0);
    hopSumsR.fill (0.0);
    hopRingIndex = 0;
    hopsMeasured = 0;
    clearShortTerm();

    tpL = TruePeakChannel {};
    tpR = TruePeakChannel {};
    meanLR = meanLL = meanRR = 0.0;

    for (auto& g : goniometer)
        g.store (0.0f, std::memory_order_relaxed);
    goniometerWritten.store (0);
    decimationCounter = 0;

    for (auto& x : spectrumRing)
        x.store (0.0f, std::memory_order_relaxed);
    spectrumWritten.store (0);
    spectrumWriting.store (0);
    spectrumRunStart.store (0);
    fftWork.fill (0.0f);
    bins.fill (0.0f);
    transformedAt = 0;
}

void MasterAnalyzer::clearShortTerm() noexcept
{
    shortTerm.fill (0.0);
    shortTermIndex = 0;
    shortTermFill = 0;
}

float MasterAnalyzer::measureTruePeak (TruePeakChannel& ch, const float* samples, int numSamples) noexcept
{
    // As each sample arrives, every phase interpolates from the twelve samples before
    // it (tap k reads the (k + 1)-th before). The samples sit in one line after the
    // history, so that the loops over a chunk run on contiguous memory, tap by tap in
    // the same order as one sample at a time, and the compiler vectorises them.
    const auto& table = getTruePeakCoefficients();
    float line[truePeakTaps + truePeakChunk];
    float sums[truePeakChunk];
    float peak = ch.running;

    for (int start = 0; start < numSamples; start += truePeakChunk)
    {
        const int n = std::min (truePeakChunk, numSamples - start);
        std::copy (ch.history.begin(), ch.history.end(), line);
        for (int i = 0; i < n; ++i)
            line[truePeakTaps + i] = finiteOrZero (samples[start + i]);

        for (int p = 0; p < truePeakPhases; ++p)
        {
            std::fill (sums, sums + n, 0.0f);
            for (int k = 0; k < truePeakTaps; ++k)
            {
                const float c = table[(size_t) p][(size_t) k];
                const float* x = line + truePeakTaps - 1 - k;
                for (int i = 0; i < n; ++i)
                    sums[i] += c * x[i];
            }
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (sums[i]));
        }

        std::copy (line + n, line + n + truePeakTaps, ch.history.begin());
    }
    return peak;
}

void MasterAnalyzer::raiseMax (std::atomic<float>& target, float value) noexcept
{
    float current = target.load();
    while (value > current && ! target.compare_exchange_weak (current, value))
    {
    }
}

void MasterAnalyzer::pushBlock (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const double fs = sampleRate.load();
    if (numSamples < 1 || numChannels < 1 || fs <= 0.0 || channels == nullptr || channels[0] == nullptr)
        return;

    if (resetRequested.exchange (false))
    {
        // Every partial sum starts again: the four 100 ms slices of the 400 ms gating
        // window hold the audio from before the reset as much as the short-term ring does.
        sumL = sumR = 0.0;
        hopCount = 0;
        hopSumsL.fill (0.0);
        hopSumsR.fill (0.0);
        hopRingIndex = 0;
        hopsMeasured = 0;
        clearShortTerm();
    }

    const float* left = channels[0];
    const float* right = numChannels >= 2 && channels[1] != nullptr ? channels[1] : left;

    const bool measureTruePeaks = isMeasuring (Reading::truePeak);
    const bool measureSpectrum = isMeasuring (Reading::spectrum);

    // A reading taken up again starts from silence, not from where it stopped.
    if (measureTruePeaks && ! truePeakWasMeasured)
    {
        tpL = TruePeakChannel {};
        tpR = TruePeakChannel {};
        truePeakL.store (0.0f);
        truePeakR.store (0.0f);
    }
    if (measureSpectrum && ! spectrumWasMeasured)
        spectrumRunStart.store (spectrumWritten.load (std::memory_order_relaxed), std::memory_order_release);
    truePeakWasMeasured = measureTruePeaks;
    spectrumWasMeasured = measureSpectrum;

    // Non-finite samples count as silence; the loudness sums never cross the end of a hop.
    float l[measureChunk], r[measureChunk];

    for (int start = 0; start < numSamples;)
    {
        const int n = std::min ({ measureChunk, numSamples - start, std::max (1, hopLength - hopCount) });

        for (int i = 0; i < n; ++i)
        {
            l[i] = finiteOrZero (left[start + i]);
            r[i] = finiteOrZero (right[start + i]);
        }

        measureLoudnessAndCorrelation (l, r, n);
        pushGoniometer (l, r, n);

        if (measureSpectrum)
            pushSpectrumSamples (l, r, n);

        start += n;
        hopCount += n;

        if (hopCount >= hopLength)
            completeHop();
    }

    if (measureTruePeaks)
    {
        const float decay = (float) std::exp (-numSamples / (0.2 * fs));
        tpL.running = truePeakL.load (std::memory_order_relaxed) * decay;
        tpR.running = truePeakR.load (std::memory_order_relaxed) * decay;
        tpL.running = measureTruePeak (tpL, left, numSamples);
        tpR.running = measureTruePeak (tpR, right, numSamples);
        truePeakL.store (tpL.running);
        truePeakR.store (tpR.running);
        raiseMax (truePeakMaxL, tpL.running);
        raiseMax (truePeakMaxR, tpR.running);
    }

    const double corr = meanLR / std::sqrt (std::max (meanLL * meanRR, 1.0e-20));
    correlation.store ((float) juce::jlimit (-1.0, 1.0, corr));
}

void MasterAnalyzer::measureLoudnessAndCorrelation (const float* left, const float* right, int numSamples) noexcept
{
    // Per sample: the K-weighting stages and the sums of their squares, and the three
    // averages the correlation is worked out from, in the order and precision they always
    // had. The two channels share one register, so their recursions run side by side.
    const double c = 1.0 / (0.4 * sampleRate.load (std::memory_order_relaxed));
    const double keep = 1.0 - c;

#if JUCE_USE_SSE_INTRINSICS
    const auto pair = [] (float l, float r) { return _mm_unpacklo_ps (_mm_set_ss (l), _mm_set_ss (r)); };
    const auto sb0 = pair (shelfL.b0, shelfR.b0), sb1 = pair (shelfL.b1, shelfR.b1), sb2 = pair (shelfL.b2, shelfR.b2);
    const auto sa1 = pair (shelfL.a1, shelfR.a1), sa2 = pair (shelfL.a2, shelfR.a2);
    const auto hb0 = pair (highPassL.b0, highPassR.b0), hb1 = pair (highPassL.b1, highPassR.b1), hb2 = pair (highPassL.b2, highPassR.b2);
    const auto ha1 = pair (highPassL.a1, highPassR.a1), ha2 = pair (highPassL.a2, highPassR.a2);
    auto s1 = pair (shelfL.s1, shelfR.s1), s2 = pair (shelfL.s2, shelfR.s2);
    auto h1 = pair (highPassL.s1, highPassR.s1), h2 = pair (highPassL.s2, highPassR.s2);
    auto sums = _mm_set_pd (sumR, sumL);
    auto crossAndLeft = _mm_set_pd (meanLL, meanLR);
    double rightSquares = meanRR;
    const auto cc = _mm_set1_pd (c), kk = _mm_set1_pd (keep);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = pair (left[i], right[i]);
        const auto shelved = _mm_add_ps (_mm_mul_ps (sb0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (sb1, x), _mm_mul_ps (sa1, shelved)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (sb2, x), _mm_mul_ps (sa2, shelved));
        const auto weighted = _mm_add_ps (_mm_mul_ps (hb0, shelved), h1);
        h1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (hb1, shelved), _mm_mul_ps (ha1, weighted)), h2);
        h2 = _mm_sub_ps (_mm_mul_ps (hb2, shelved), _mm_mul_ps (ha2, weighted));
        const auto w = _mm_cvtps_pd (weighted);
        sums = _mm_add_pd (sums, _mm_mul_pd (w, w));

        // (l × r, l × l) and r × r, each times c, into the running averages.
        const auto lr = _mm_cvtps_pd (x);
        const auto ll = _mm_unpacklo_pd (lr, lr);
        const auto rl = _mm_shuffle_pd (lr, lr, 1);
        crossAndLeft = _mm_add_pd (_mm_mul_pd (crossAndLeft, kk), _mm_mul_pd (_mm_mul_pd (ll, rl), cc));
        const double rd = (double) right[i];
        rightSquares = rightSquares * keep + rd * rd * c;
    }

    const auto store = [] (__m128 v, float& l, float& r)
    {
        l = _mm_cvtss_f32 (v);
        r = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    };
    store (s1, shelfL.s1, shelfR.s1);
    store (s2, shelfL.s2, shelfR.s2);
    store (h1, highPassL.s1, highPassR.s1);
    store (h2, highPassL.s2, highPassR.s2);
    sumL = _mm_cvtsd_f64 (sums);
    sumR = _mm_cvtsd_f64 (_mm_unpackhi_pd (sums, sums));
    meanLR = _mm_cvtsd_f64 (crossAndLeft);
    meanLL = _mm_cvtsd_f64 (_mm_unpackhi_pd (crossAndLeft, crossAndLeft));
    meanRR = rightSquares;
#else
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i], r = right[i];
        const float kl = highPassL.process (shelfL.process (l));
        const float kr = highPassR.process (shelfR.process (r));
        sumL += (double) kl * kl;
        sumR += (double) kr * kr;
        meanLR = meanLR * keep + (double) l * r * c;
        meanLL = meanLL * keep + (double) l * l * c;
        meanRR = meanRR * keep + (double) r * r * c;
    }
#endif
}

void MasterAnalyzer::pushGoniometer (const float* left, const float* right, int numSamples) noexcept
{
    // Every decimation-th sample goes into the ring.
    auto written = goniometerWritten.load (std::memory_order_relaxed);
    const auto first = decimation - 1 - decimationCounter;

    for (int i = first; i < numSamples; i += decimation)
    {
        const auto slot = (size_t) (written % goniometerSize) * 2;
        goniometer[slot].store (left[i], std::memory_order_relaxed);
        goniometer[slot + 1].store (right[i], std::memory_order_relaxed);
        goniometerWritten.store (++written, std::memory_order_release);
    }

    decimationCounter = (decimationCounter + numSamples) % decimation;
}

void MasterAnalyzer::pushSpectrumSamples (const float* left, const float* right, int numSamples) noexcept
{
    // The reader checks spectrumWriting after its copy: a count that moved too far means
    // the writer may have reached the samples it read. The exchange's acquire half keeps the
    // sample stores after it, and a reader that sees a sample sees the count before it (no
    // fence: sanitizers model operations on the atomics, not fences).
    const auto written = spectrumWritten.load (std::memory_order_relaxed);
    spectrumWriting.exchange (written + numSamples, std::memory_order_acq_rel);

    for (int i = 0; i < numSamples; ++i)
        spectrumRing[(size_t) ((written + i) & (spectrumRingSize - 1))].store ((left[i] + right[i]) * 0.5f, std::memory_order_release);

    spectrumWritten.store (written + numSamples, std::memory_order_release);
}

void MasterAnalyzer::completeHop() noexcept
{
    hopSumsL[(size_t) hopRingIndex] = sumL;
    hopSumsR[(size_t) hopRingIndex] = sumR;
    hopRingIndex = (hopRingIndex + 1) % 4;

    double total = 0.0;
    for (int i = 0; i < 4; ++i)
        total += hopSumsL[(size_t) i] + hopSumsR[(size_t) i];
    const double momentary = lufsFromMeanSquare (total / (double) (windowLength < 2 ? 1 : windowLength));
    momentaryLufs.store ((float) momentary);

    shortTerm[(size_t) shortTermIndex] = (sumL + sumR) / (double) juce::jmax (1, hopLength);
    shortTermIndex = (shortTermIndex + 1) % shortTermHops;
    shortTermFill = std::min (shortTermFill + 1, shortTermHops);
    double stSum = 0.0;
    for (int i = 0; i < shortTermFill; ++i)
        stSum += shortTerm[(size_t) i];
    shortTermLufs.store ((float) lufsFromMeanSquare (stSum / (double) shortTermFill));

    sumL = sumR = 0.0;
    hopCount = 0;

    // Every hop closes a gating block (BS.1770's blocks overlap by 75 %) once
    // 400 ms were measured, and every hop once 3 s were measured gives a
    // short-term value for the range.
    if (hopsMeasured < 4)
        ++hopsMeasured;
    if (hopsMeasured < 4)
        return;

    const float shortTermValue = shortTermFill >= shortTermHops ? shortTermLufs.load (std::memory_order_relaxed) : silenceLufs;
    const auto n = gatingWritten.load (std::memory_order_relaxed);
    gatingQueue[(size_t) (n % gatingQueueSize)].store ((float) momentary, std::memory_order_relaxed);
    shortTermQueue[(size_t) (n % gatingQueueSize)].store (shortTermValue, std::memory_order_relaxed);
    gatingWritten.store (n + 1, std::memory_order_release);
}

void MasterAnalyzer::pollUIUpdate()
{
    const auto written = gatingWritten.load (std::memory_order_acquire);
    if (written - gatingRead > gatingQueueSize)
    {
        lostGatingBlocks += written - gatingRead - gatingQueueSize;
        gatingRead = written - gatingQueueSize;
    }

    bool newShortTerm = false;
    for (; gatingRead < written; ++gatingRead)
    {
        const auto slot = (size_t) (gatingRead % gatingQueueSize);
        const float v = gatingQueue[slot].load (std::memory_order_relaxed);
        const float st = shortTermQueue[slot].load (std::memory_order_relaxed);

        if (v > -70.0f)
        {
            if ((int) history.size() > historyCapacity - 1)
            {
                for (int i = 0; i < historyDropChunk; ++i)
                {
                    const int bin = loudnessBin (history[(size_t) i]);
                    --historyBinCount[(size_t) bin];
                    historyBinPower[(size_t) bin] -= historyPower[(size_t) i];
                }
                history.erase (history.begin(), history.begin() + historyDropChunk);
                historyPower.erase (historyPower.begin(), historyPower.begin() + historyDropChunk);
                historyPowerSum = 0.0;
                for (const double p : historyPower)
                    historyPowerSum += p;
            }
            const double power = std::pow (10.0, ((double) v + 0.691) / 10.0);
            history.push_back (v);
            historyPower.push_back (power);
            historyPowerSum += power;
            const int bin = loudnessBin (v);
            ++historyBinCount[(size_t) bin];
            historyBinPower[(size_t) bin] += power;
        }

        if (st > -70.0f)
        {
            if ((int) shortTermHistory.size() > historyCapacity - 1)
            {
                for (int i = 0; i < historyDropChunk; ++i)
                    --shortTermBinCount[(size_t) loudnessBin (shortTermHistory[(size_t) i])];
                shortTermHistory.erase (shortTermHistory.begin(), shortTermHistory.begin() + historyDropChunk);
                shortTermPowerSum = 0.0;
                for (const float x : shortTermHistory)
                    shortTermPowerSum += std::pow (10.0, (double) x / 10.0);
            }
            shortTermHistory.push_back (st);
            shortTermPowerSum += std::pow (10.0, (double) st / 10.0);
            ++shortTermBinCount[(size_t) loudnessBin (st)];
            newShortTerm = true;
        }
    }

    // Integrated: the power mean of the gating blocks above the relative gate (the
    // ungated mean less 10 LU), summed bin by bin; a bin counts when its centre is
    // above the gate.
    if (! history.empty())
    {
        const double meanPower = historyPowerSum / (double) history.size();
        const double relativeGate = 10.0 * std::log10 (std::max (meanPower, 1.0e-12)) - 0.691 - 10.0;

        double gatedPower = 0.0;
        std::int64_t gatedCount = 0;
        for (int b = juce::jmax (0, loudnessBin ((float) relativeGate) - 1); b < numLoudnessBins; ++b)
            if ((double) loudnessBinCentre (b) > relativeGate && historyBinCount[(size_t) b] > 0)
            {
                gatedPower += historyBinPower[(size_t) b];
                gatedCount += historyBinCount[(size_t) b];
            }
        if (gatedCount > 0)
            integratedLufs.store ((float) (-0.691 + 10.0 * std::log10 (std::max (gatedPower / (double) gatedCount, 1.0e-12))));
    }

    // Loudness range: the short-term values above -70 LUFS and above their own
    // power mean less 20 LU, from the 10th to the 95th percentile (to 0.01 LU).
    if (newShortTerm && ! shortTermHistory.empty())
    {
        const double power = shortTermPowerSum / (double) shortTermHistory.size();
        const double relativeGate = 10.0 * std::log10 (std::max (power, 1.0e-12)) - 20.0;
        const int firstBin = juce::jmax (0, loudnessBin ((float) relativeGate) - 1);

        std::int64_t n = 0;
        for (int b = firstBin; b < numLoudnessBins; ++b)
            if ((double) loudnessBinCentre (b) > relativeGate)
                n += shortTermBinCount[(size_t) b];

        if (n >= 4)
        {
            // The value of the i-th gated short-term value in ascending order.
            const auto valueAt = [&] (std::int64_t index)
            {
                std::int64_t seen = 0;
                for (int b = firstBin; b < numLoudnessBins; ++b)
                {
                    if ((double) loudnessBinCentre (b) <= relativeGate)
                        continue;
                    seen += shortTermBinCount[(size_t) b];
                    if (seen > index)
                        return (double) loudnessBinCentre (b);
                }
                return (double) loudnessBinCentre (numLoudnessBins - 1);
            };
            const auto at = [&] (double p)
            {
                const double x = (double) (n - 1) * p;
                const auto i = (std::int64_t) std::floor (x);
                const double f = x - (double) i;
                return valueAt (i) * (1.0 - f) + valueAt (std::min (i + 1, n - 1)) * f;
            };
            loudnessRange.store ((float) (at (0.95) - at (0.10)));
        }
    }
}

int MasterAnalyzer::loudnessBin (float lufs) noexcept
{
    const float x = (lufs - loudnessBinFloor) / loudnessBinWidth;
    return std::isfinite (x) ? juce::jlimit (0, numLoudnessBins - 1, (int) std::floor (x)) : 0;
}

float MasterAnalyzer::loudnessBinCentre (int bin) noexcept
{
    return loudnessBinFloor + ((float) bin + 0.5f) * loudnessBinWidth;
}

void MasterAnalyzer::clearHistories()
{
    history.clear();
    historyPower.clear();
    historyPowerSum = 0.0;
    shortTermHistory.clear();
    shortTermPowerSum = 0.0;
    std::fill (historyBinCount.begin(), historyBinCount.end(), 0);
    std::fill (historyBinPower.begin(), historyBinPower.end(), 0.0);
    std::fill (shortTermBinCount.begin(), shortTermBinCount.end(), 0);
}

void MasterAnalyzer::resetIntegrated() noexcept
{
    gatingRead = gatingWritten.load (std::memory_order_acquire);
    clearHistories();
    resetRequested.store (true);
    momentaryLufs.store (silenceLufs);
    shortTermLufs.store (silenceLufs);
    integratedLufs.store (silenceLufs);
    loudnessRange.store (0.0f);
}

void MasterAnalyzer::resetTruePeakMax() noexcept
{
    truePeakMaxL.store (0.0f);
    truePeakMaxR.store (0.0f);
}

int MasterAnalyzer::copyGoniometerSamples (float* dest, int maxPairs) const noexcept
{
    if (dest == nullptr || maxPairs < 1)
        return 0;

    const auto written = goniometerWritten.load (std::memory_order_acquire);
    const int n = (int) std::min<std::int64_t> ({ written, (std::int64_t) maxPairs, (std::int64_t) goniometerSize });
    for (int i = 0; i < n; ++i)
    {
        const auto slot = (size_t) ((written - n + i) % goniometerSize) * 2;
        dest[2 * i] = goniometer[slot].load (std::memory_order_relaxed);
        dest[2 * i + 1] = goniometer[slot + 1].load (std::memory_order_relaxed);
    }
    return n;
}

int MasterAnalyzer::copySpectrum (float* dest, int maxBins) const noexcept
{
    if (dest == nullptr || maxBins <= 0)
        return 0;

    const auto written = spectrumWritten.load (std::memory_order_acquire);
    const auto runStart = spectrumRunStart.load (std::memory_order_acquire);

    if (written != transformedAt && written - runStart >= fftSize)
    {
        for (int i = 0; i < fftSize; ++i)
            fftWork[(size_t) i] = spectrumRing[(size_t) ((written - fftSize + i) & (spectrumRingSize - 1))].load (std::memory_order_acquire)
                                * window[(size_t) i];

        // A frame the writer may have reached while it was copied is left for the next call.
        if (spectrumWriting.load (std::memory_order_relaxed) - written <= spectrumRingSize - fftSize)
        {
            std::fill (fftWork.begin() + fftSize, fftWork.end(), 0.0f);
            fft->performFrequencyOnlyForwardTransform (fftWork.data());

            // A stretch of measuring starts as if the bins were last moved one hop before its
            // first full frame, as a transform every numBins samples would have them.
            const auto elapsed = (double) (written - std::max (transformedAt, runStart + fftSize - numBins));
            const auto kept = (float) std::pow (0.6, elapsed / (double) numBins);

            for (int k = 0; k < numBins; ++k)
                bins[(size_t) k] = kept * bins[(size_t) k] + (1.0f - kept) * (fftWork[(size_t) k] / (float) numBins);

            transformedAt = written;
        }
    }

    const int n = std::min (maxBins, numBins);
    std::copy (bins.begin(), bins.begin() + n, dest);
    return n;
}
} // namespace kavrodaw::analysis
