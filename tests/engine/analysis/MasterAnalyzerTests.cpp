#include "engine/analysis/MasterAnalyzer.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace kavrodaw::analysis
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr double twoPi = 6.283185307179586;

    float fromDb (double db) { return (float) std::pow (10.0, db / 20.0); }

    /** The interpolator as it reads sample by sample: as x arrives, tap k of each phase applies
        to the (k + 1)-th sample before it (history holds the last taps samples, oldest first).
        Returns the largest magnitude of peak and the phases' outputs. */
    float interpolateBeforeSample (std::vector<float>& history, float x, float peak)
    {
        const auto& table = MasterAnalyzer::getTruePeakCoefficients();
        for (int p = 0; p < MasterAnalyzer::truePeakPhases; ++p)
        {
            float y = 0.0f;
            for (int k = 0; k < MasterAnalyzer::truePeakTaps; ++k)
                y += table[(size_t) p][(size_t) k] * history[history.size() - 1 - (size_t) k];
            peak = std::max (peak, std::abs (y));
        }
        history.erase (history.begin());
        history.push_back (x);
        return peak;
    }

    /** Feeds a stereo signal, made sample by sample, in device-sized blocks. */
    struct Feeder
    {
        MasterAnalyzer& analyzer;
        long long sampleIndex = 0;
        std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);

        void run (double seconds, const std::function<std::pair<float, float> (long long)>& signal, int channels = 2)
        {
            auto remaining = (long long) std::llround (seconds * rate);
            while (remaining > 0)
            {
                const int n = (int) std::min<long long> (block, remaining);
                for (int i = 0; i < n; ++i)
                {
                    const auto [l, r] = signal (sampleIndex++);
                    left[(size_t) i] = l;
                    right[(size_t) i] = r;
                }
                const float* ch[] = { left.data(), right.data() };
                analyzer.pushBlock (ch, channels, n);
                remaining -= n;
            }
        }

        /** A sine in both channels at the given peak level. */
        void sine (double seconds, double hz, double dbfs)
        {
            const float a = fromDb (dbfs);
            run (seconds, [&] (long long n) {
                const float v = a * (float) std::sin (twoPi * hz * (double) n / rate);
                return std::pair { v, v };
            });
        }
    };

    struct Analyzer : ::testing::Test
    {
        MasterAnalyzer analyzer;
        Feeder feed { analyzer };

        void SetUp() override { analyzer.prepare (rate); }
    };
} // namespace

TEST (MasterAnalyzerLifecycle, BeforePrepareNothingIsMeasured)
{
    MasterAnalyzer a;
    Feeder f { a };
    f.run (1.0, [] (long long) { return std::pair { 0.9f, -0.9f }; });
    a.pollUIUpdate();
    EXPECT_EQ (a.getMomentaryLufs(), -120.0f);
    EXPECT_EQ (a.getShortTermLufs(), -120.0f);
    EXPECT_EQ (a.getIntegratedLufs(), -120.0f);
    EXPECT_EQ (a.getLoudnessRange(), 0.0f);
    EXPECT_EQ (a.getTruePeak (0), 0.0f);
    EXPECT_EQ (a.getCorrelation(), 0.0f);
    EXPECT_EQ (a.momentaryLufs.load(), -120.0f);
    EXPECT_EQ (a.sampleRate.load(), 0.0);
}

TEST_F (Analyzer, SilenceReadsFloorAndGivesNoGatingBlocks)
{
    feed.run (2.0, [] (long long) { return std::pair { 0.0f, 0.0f }; });
    analyzer.pollUIUpdate();
    EXPECT_EQ (analyzer.getMomentaryLufs(), -120.0f);
    EXPECT_EQ (analyzer.getShortTermLufs(), -120.0f);
    EXPECT_EQ (analyzer.getIntegratedLufs(), -120.0f);
    EXPECT_EQ (analyzer.getCorrelation(), 0.0f);
    EXPECT_EQ (analyzer.getSampleRate(), rate);
}

TEST_F (Analyzer, FullScaleSineAndOneSidedSine)
{
    feed.sine (1.0, 997.0, 0.0);
    EXPECT_NEAR (analyzer.getMomentaryLufs(), -0.04, 0.01);

    analyzer.prepare (rate);
    feed.run (1.0, [] (long long n) { return std::pair { (float) std::sin (twoPi * 997.0 * (double) n / rate), 0.0f }; });
    EXPECT_NEAR (analyzer.getMomentaryLufs(), -3.05, 0.01);
}

TEST_F (Analyzer, StereoOneKilohertzReadsItsLevelInEveryMeasure)
{
    for (const double level : { -23.0, -33.0 })
    {
        analyzer.prepare (rate);
        feed.sine (10.0, 1000.0, level);
        analyzer.pollUIUpdate();
        EXPECT_NEAR (analyzer.getMomentaryLufs(), level, 0.1) << level;
        EXPECT_NEAR (analyzer.getShortTermLufs(), level, 0.1) << level;
        EXPECT_NEAR (analyzer.getIntegratedLufs(), level, 0.1) << level;
    }
}

TEST_F (Analyzer, IntegratedLoudnessGatesQuietParts)
{
    struct Part { double dbfs, seconds; };
    const std::vector<std::vector<Part>> cases {
        { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } },  // the quiet parts fall under the relative gate
        { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } },  // all pass the gate and average to -23
    };
    for (const auto& parts : cases)
    {
        analyzer.prepare (rate);
        for (const auto& p : parts)
            feed.sine (p.seconds, 1000.0, p.dbfs);
        analyzer.pollUIUpdate();
        EXPECT_NEAR (analyzer.getIntegratedLufs(), -23.0, 0.1) << parts.front().dbfs;
    }
}

TEST_F (Analyzer, LoudnessRangeFollowsShortTermSpread)
{
    struct Case { std::vector<double> levels; double range; };
    const std::vector<Case> cases {
        { { -20.0, -30.0 }, 10.0 },
        { { -20.0, -15.0 }, 5.0 },
        { { -40.0, -20.0 }, 20.0 },
        { { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0 },
    };
    for (const auto& c : cases)
    {
        analyzer.prepare (rate);
        for (const double level : c.levels)
            feed.sine (20.0, 1000.0, level);
        analyzer.pollUIUpdate();
        EXPECT_NEAR (analyzer.getLoudnessRange(), c.range, 1.0) << c.levels.front() << " / " << c.levels.back();
    }
}

TEST_F (Analyzer, ResetIntegratedDropsHistoryAndPendingBlocks)
{
    feed.sine (5.0, 1000.0, -23.0);
    analyzer.pollUIUpdate();
    ASSERT_NEAR (analyzer.getIntegratedLufs(), -23.0, 0.1);

    feed.sine (5.0, 1000.0, -10.0);  // pending, never polled
    analyzer.resetIntegrated();
    analyzer.pollUIUpdate();
    EXPECT_EQ (analyzer.getIntegratedLufs(), -120.0f);
    EXPECT_EQ (analyzer.getShortTermLufs(), -120.0f);
    EXPECT_EQ (analyzer.getLoudnessRange(), 0.0f);

    // The short-term ring restarts on the audio thread: only the new level counts.
    feed.sine (1.0, 1000.0, -30.0);
    EXPECT_NEAR (analyzer.getShortTermLufs(), -30.0, 0.1);
}

TEST_F (Analyzer, ResetIntegratedKeepsNoSliceOfTheAudioBeforeIt)
{
    // The reset falls in the middle of a hop, after a loud passage; only the quiet one may count.
    feed.sine (5.03, 1000.0, -10.0);
    analyzer.pollUIUpdate();
    analyzer.resetIntegrated();
    feed.sine (20.0, 1000.0, -33.0);
    analyzer.pollUIUpdate();
    EXPECT_NEAR (analyzer.getIntegratedLufs(), -33.0, 0.1);
    EXPECT_NEAR (analyzer.getMomentaryLufs(), -33.0, 0.1);
}

TEST (MasterAnalyzerHistory, GatingBlocksPastTheCapacityLeaveTheIntegratedValueAndTheRange)
{
    // A history of 2048 hops (3.4 minutes) stands in for the 7.3 hours; at 8 kHz, the
    // lowest rate the K-weighting fits, a hop is 800 samples.
    constexpr double lowRate = 8000.0;
    constexpr int hop = 800;
    MasterAnalyzer limited (2048), reference;
    limited.prepare (lowRate);
    reference.prepare (lowRate);

    std::vector<float> samples ((size_t) hop);
    long long n = 0;
    const auto feedHops = [&] (int hops, double dbfs, bool toReference)
    {
        const float a = fromDb (dbfs);
        for (int h = 0; h < hops; ++h)
        {
            for (auto& x : samples)
                x = a * (float) std::sin (twoPi * 500.0 * (double) n++ / lowRate);
            const float* ch[] = { samples.data(), samples.data() };
            limited.pushBlock (ch, 2, hop);
            if (toReference)
                reference.pushBlock (ch, 2, hop);
            if (h % 1000 == 999)
            {
                limited.pollUIUpdate();
                reference.pollUIUpdate();
            }
        }
        limited.pollUIUpdate();
        reference.pollUIUpdate();
    };

    // Two minutes loud, then quiet: while the loud part is in the history it sets the
    // gate and the range.
    feedHops (1200, -13.0, false);
    feedHops (600, -33.0, true);
    EXPECT_GT (limited.getIntegratedLufs(), reference.getIntegratedLufs() + 15.0f);
    EXPECT_GT (limited.getLoudnessRange(), 15.0f);

    // Once more quiet than the history holds has followed, the loud part is gone from the
    // integrated value and from the range, as if it had never been measured.
    feedHops (2400, -33.0, true);
    EXPECT_NEAR (limited.getIntegratedLufs(), reference.getIntegratedLufs(), 0.02);
    EXPECT_NEAR (limited.getLoudnessRange(), reference.getLoudnessRange(), 0.05);
    EXPECT_LT (limited.getLoudnessRange(), 1.0f);
    EXPECT_EQ (limited.getLostGatingBlocks(), 0);
}

TEST_F (Analyzer, CorrelationOfInPhaseOppositeAndMono)
{
    feed.run (1.0, [] (long long n) { const float v = 0.5f * (float) std::sin (twoPi * 440.0 * (double) n / rate); return std::pair { v, v }; });
    EXPECT_NEAR (analyzer.getCorrelation(), 1.0, 1e-3);

    // The means are smoothed over 0.4 s: after 4 s the in-phase past is gone.
    feed.run (4.0, [] (long long n) { const float v = 0.5f * (float) std::sin (twoPi * 440.0 * (double) n / rate); return std::pair { v, -v }; });
    EXPECT_NEAR (analyzer.getCorrelation(), -1.0, 1e-3);
    // Opposite channels cancel in the mono sum: the spectrum goes quiet, the loudness does not.
    EXPECT_GT (analyzer.getMomentaryLufs(), -10.0f);

    analyzer.prepare (rate);
    feed.run (1.0, [] (long long n) { return std::pair { 0.3f * (float) std::sin (twoPi * 100.0 * (double) n / rate), 0.9f }; }, 1);
    EXPECT_NEAR (analyzer.getCorrelation(), 1.0, 1e-6);
    EXPECT_NEAR (analyzer.getTruePeak (1), analyzer.getTruePeak (0), 1e-6);  // the left channel stands for both
}

TEST_F (Analyzer, NonFiniteInputCountsAsZero)
{
    feed.run (1.0, [] (long long n) { return std::pair { n % 7 == 0 ? NAN : 0.0f, n % 5 == 0 ? INFINITY : 0.0f }; });
    analyzer.pollUIUpdate();
    EXPECT_EQ (analyzer.getMomentaryLufs(), -120.0f);
    EXPECT_EQ (analyzer.getTruePeak (0), 0.0f);
    EXPECT_TRUE (std::isfinite (analyzer.getCorrelation()));
}

TEST (MasterAnalyzerTruePeak, InterpolatorPhasesSumToOne)
{
    for (const auto& phase : MasterAnalyzer::getTruePeakCoefficients())
    {
        double sum = 0.0;
        for (const float c : phase)
            sum += c;
        EXPECT_NEAR (sum, 1.0, 1e-6);
    }
}

TEST_F (Analyzer, QuarterRateSquareReadsItsTruePeakAndHoldsIt)
{
    const float pattern[] = { 1.0f, 1.0f, -1.0f, -1.0f };
    feed.run (0.1, [&] (long long n) { return std::pair { pattern[n % 4], pattern[n % 4] }; });
    // Samples +1 +1 -1 -1 are a quarter-rate sine of amplitude sqrt 2 sampled off its crest.
    EXPECT_NEAR (analyzer.getTruePeak (0), std::sqrt (2.0), 0.03);
    const float held = analyzer.getTruePeakMax (0);

    feed.run (2.0, [] (long long) { return std::pair { 0.0f, 0.0f }; });
    EXPECT_LT (analyzer.getTruePeak (0), 0.01f);
    EXPECT_EQ (analyzer.getTruePeakMax (0), held);

    analyzer.prepare (rate);
    EXPECT_EQ (analyzer.getTruePeakMax (0), held);  // the held maximum survives a device restart
    analyzer.resetTruePeakMax();
    EXPECT_EQ (analyzer.getTruePeakMax (0), 0.0f);
    EXPECT_EQ (analyzer.getTruePeakMax (1), 0.0f);
}

TEST_F (Analyzer, TruePeakOfSinesSampledOffTheirCrest)
{
    for (const double hz : { 100.0, 1000.0, 5000.0, 10000.0, 12000.0, 15000.0, 18000.0, 20000.0 })
    {
        analyzer.prepare (rate);
        // Half a sample off: at 12 kHz every sample misses the crest by 3 dB.
        const auto tone = [&] (long long n) {
            const float v = (float) std::cos (twoPi * hz * ((double) n + 0.5) / rate);
            return std::pair { v, v };
        };
        feed.run (0.05, tone);  // the step in from silence rings; the steady tone is measured
        analyzer.resetTruePeakMax();
        feed.run (0.2, tone);
        const double db = 20.0 * std::log10 (analyzer.getTruePeakMax (0));
        EXPECT_LE (db, 0.2) << hz;
        EXPECT_GE (db, -0.4) << hz;
    }
}

TEST_F (Analyzer, GoniometerAndSpectrumCopies)
{
    const int decimation = 6;  // 48 kHz / 8 kHz
    feed.run (100.0 * decimation / rate, [] (long long n) { return std::pair { (float) n, -(float) n }; });

    std::vector<float> pairs (2 * 2048);
    ASSERT_EQ (analyzer.copyGoniometerSamples (pairs.data(), 2048), 100);
    EXPECT_EQ (pairs[0], (float) (decimation - 1));  // oldest first
    EXPECT_EQ (pairs[2 * 99], (float) (100 * decimation - 1));
    EXPECT_EQ (pairs[2 * 99 + 1], -(float) (100 * decimation - 1));
    EXPECT_EQ (analyzer.copyGoniometerSamples (pairs.data(), 10), 10);
    EXPECT_EQ (pairs[0], (float) (91 * decimation - 1));
    EXPECT_EQ (analyzer.copyGoniometerSamples (nullptr, 10), 0);
    EXPECT_EQ (analyzer.copyGoniometerSamples (pairs.data(), 0), 0);

    analyzer.prepare (rate);
    feed.sine (0.5, 3000.0, -6.0);
    std::vector<float> bins (4096, -1.0f);
    ASSERT_EQ (analyzer.copySpectrum (bins.data(), 4096), 1024);
    EXPECT_EQ (analyzer.copySpectrum (bins.data(), 0), 0);
    const int peakBin = (int) (std::max_element (bins.begin(), bins.begin() + 1024) - bins.begin());
    EXPECT_NEAR (peakBin, 3000.0 / (rate / 2048.0), 1.0);
    EXPECT_EQ (bins[1024], -1.0f);  // nothing beyond the bins
}

TEST_F (Analyzer, LatePollCountsTheGatingBlocksItLost)
{
    // More gating blocks than the queue holds between two polls (the first
    // block closes with the fourth hop).
    feed.sine ((MasterAnalyzer::gatingQueueSize + 53) * 0.1, 1000.0, -23.0);
    analyzer.pollUIUpdate();
    EXPECT_EQ (analyzer.getLostGatingBlocks(), 50);
    EXPECT_NEAR (analyzer.getIntegratedLufs(), -23.0, 0.1);
}

TEST_F (Analyzer, PushBlockDoesNotAllocate)
{
    if (! test::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting needs the replaced allocator";

    std::vector<float> l (block), r (block);
    for (int i = 0; i < block; ++i)
        l[(size_t) i] = r[(size_t) i] = std::sin ((float) i * 0.1f);
    const float* ch[] = { l.data(), r.data() };

    test::ScopedAllocationCount count;
    for (int i = 0; i < 400; ++i)  // several spectrum frames and gating blocks
        analyzer.pushBlock (ch, 2, block);
    EXPECT_EQ (count.get(), 0u);
}
TEST (MasterAnalyzerTruePeak, MeasuringABlockAtOnceReadsWhatOneSampleAtATimeReads)
{
    // The interpolator as it reads sample by sample; the running value decays once per block.
    std::vector<float> history ((size_t) MasterAnalyzer::truePeakTaps, 0.0f);
    float reference = 0.0f;

    MasterAnalyzer analyzer;
    analyzer.prepare (rate);
    juce::Random random (11);
    std::vector<float> block;
    for (const int size : { 1, 7, 512, 300, 1024, 13, 2048, 5 })
    {
        SCOPED_TRACE (size);
        block.resize ((size_t) size);
        for (auto& v : block)
            v = random.nextFloat() * 2.0f - 1.0f;

        reference *= (float) std::exp (-size / (0.2 * rate));
        for (const float x : block)
            reference = interpolateBeforeSample (history, x, reference);

        const float* channels[] = { block.data(), block.data() };
        analyzer.pushBlock (channels, 2, size);
        EXPECT_EQ (analyzer.getTruePeak (0), reference);
    }
}

// The block reading leaves out stretches that cannot raise the peak; what it leaves out must
// never hold the peak. Quiet noise with short loud bursts (the peak between two samples, in
// the middle of a register's outputs or across two), and a burst under the peak already held.
TEST (MasterAnalyzerTruePeak, StretchesLeftOutNeverHoldThePeak)
{
    const auto readSampleBySample = [] (const std::vector<float>& x)
    {
        std::vector<float> history ((size_t) MasterAnalyzer::truePeakTaps, 0.0f);
        float peak = 0.0f;
        for (const float v : x)
            peak = interpolateBeforeSample (history, v, peak);
        return peak;
    };

    juce::Random random (5);
    for (const int burstAt : { 3, 100, 207, 255, 256, 300, 511 })
        for (const float burst : { 0.9f, 0.05f })
        {
            SCOPED_TRACE (juce::String (burstAt) + " " + juce::String (burst));
            std::vector<float> x (512);
            for (auto& v : x)
                v = 0.02f * (random.nextFloat() - 0.5f);
            x[0] = 0.3f; // a peak held from the block's start
            for (int i = 0; i < 4 && burstAt + i < (int) x.size(); ++i)
                x[(size_t) (burstAt + i)] = burst * (i == 1 || i == 2 ? 1.0f : 0.55f) * (i % 2 == 0 ? 1.0f : -1.0f);

            MasterAnalyzer analyzer;
            analyzer.prepare (rate);
            const float* channels[] = { x.data(), x.data() };
            analyzer.pushBlock (channels, 2, (int) x.size());
            EXPECT_EQ (analyzer.getTruePeak (0), readSampleBySample (x));
        }
}

TEST_F (Analyzer, OnDemandTruePeakAndSpectrumAreMeasuredOnlyWhileRead)
{
    analyzer.setMeasuresOnDemand (true);
    std::vector<float> bins ((size_t) MasterAnalyzer::numBins, 0.0f);

    feed.sine (1.0, 1000.0, -6.0);
    EXPECT_EQ (analyzer.getTruePeakMax (0), 0.0f);
    (void) analyzer.copySpectrum (bins.data(), MasterAnalyzer::numBins);
    EXPECT_EQ (*std::max_element (bins.begin(), bins.end()), 0.0f);
    EXPECT_NEAR (analyzer.getMomentaryLufs(), -6.0, 0.1) << "loudness is always measured";

    {
        const MasterAnalyzer::ScopedReader truePeak (analyzer, MasterAnalyzer::Reading::truePeak);
        const MasterAnalyzer::ScopedReader spectrum (analyzer, MasterAnalyzer::Reading::spectrum);
        feed.sine (1.0, 1000.0, -6.0);
        EXPECT_NEAR (analyzer.getTruePeakMax (0), fromDb (-6.0), 0.01);
        (void) analyzer.copySpectrum (bins.data(), MasterAnalyzer::numBins);
        EXPECT_GT (*std::max_element (bins.begin(), bins.end()), 0.0f);
    }

    analyzer.resetTruePeakMax();
    feed.sine (1.0, 1000.0, -6.0);
    EXPECT_EQ (analyzer.getTruePeakMax (0), 0.0f) << "no reader left";
}

// The analyser takes a block in stretches that end where a hop ends; how the audio is cut
// into blocks must not change a single reading.
TEST (MasterAnalyzerBlocks, EveryBlockSizeReadsTheSame)
{
    struct Readings
    {
        std::vector<float> values;
        std::vector<float> goniometer = std::vector<float> (2 * MasterAnalyzer::goniometerSize);
    };

    const auto measure = [] (int blockSize)
    {
        MasterAnalyzer analyzer;
        analyzer.prepare (44100.0);
        juce::Random random (29);
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        Readings out;
        const int total = 4 * 44100 + 77;

        for (int done = 0; done < total; done += blockSize)
        {
            const int n = std::min (blockSize, total - done);
            for (int i = 0; i < n; ++i)
            {
                const auto t = (double) (done + i) / 44100.0;
                const auto tone = 0.4f * (float) std::sin (twoPi * 997.0 * t) * (t < 2.0 ? 1.0f : 0.25f);
                left[(size_t) i] = tone + 0.1f * (random.nextFloat() - 0.5f);
                right[(size_t) i] = (done + i) % 9973 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.7f * tone;
            }
            const float* ch[] = { left.data(), right.data() };
            analyzer.pushBlock (ch, 2, n);
        }

        analyzer.pollUIUpdate();
        out.values = { analyzer.getMomentaryLufs(), analyzer.getShortTermLufs(), analyzer.getIntegratedLufs(),
                       analyzer.getLoudnessRange(), analyzer.getCorrelation(),
                       (float) analyzer.copyGoniometerSamples (out.goniometer.data(), MasterAnalyzer::goniometerSize) };
        return out;
    };

    const auto reference = measure (1);
    EXPECT_NEAR (reference.values[0], -24.0f, 8.0f) << "the signal is measured at all";

    for (const int blockSize : { 7, 512, 4410, 4411, 10000 })
    {
        SCOPED_TRACE (blockSize);
        const auto readings = measure (blockSize);
        EXPECT_EQ (readings.values, reference.values);
        EXPECT_EQ (readings.goniometer, reference.goniometer);
    }
}

// The spectrum is transformed when its display asks; the bins still move 0.4 of the way to
// each new frame per hop of numBins samples, however often the display asks.
TEST_F (Analyzer, TheSpectrumSmoothsOverTimeWhateverTheRefreshRate)
{
    const int bin = (int) std::lround (3000.0 / (rate / MasterAnalyzer::fftSize));
    const auto toneBin = [bin] (const std::vector<float>& bins) { return bins[(size_t) bin]; };
    MasterAnalyzer other;
    other.prepare (rate);
    Feeder otherFeed { other };
    std::vector<float> bins ((size_t) MasterAnalyzer::numBins), otherBins = bins;

    const auto hops = [] (int count) { return count * MasterAnalyzer::numBins / rate; };
    const auto silence = [] (long long) { return std::pair { 0.0f, 0.0f }; };
    const auto tone = [] (long long n) { const auto v = 0.5f * (float) std::sin (twoPi * 3000.0 * (double) n / rate); return std::pair { v, v }; };

    // Until the first full frame nothing is shown; the first frame weighs 0.4.
    feed.run (hops (1), tone);
    ASSERT_EQ (analyzer.copySpectrum (bins.data(), MasterAnalyzer::numBins), MasterAnalyzer::numBins);
    EXPECT_EQ (toneBin (bins), 0.0f);
    feed.run (hops (1), tone);
    analyzer.copySpectrum (bins.data(), MasterAnalyzer::numBins);
    const auto firstFrame = toneBin (bins);
    feed.run (hops (60), tone);
    analyzer.copySpectrum (bins.data(), MasterAnalyzer::numBins);
    const auto steady = toneBin (bins);
    EXPECT_GT (steady, 0.1f);
    EXPECT_NEAR (firstFrame, 0.4f * steady, 0.02f * steady);

    // After the tone, one display asks every hop, the other once: both read the same decay.
    otherFeed.run (hops (62), tone);
    other.copySpectrum (otherBins.data(), MasterAnalyzer::numBins);
    EXPECT_FLOAT_EQ (toneBin (otherBins), steady);

    feed.run (hops (2), silence);  // the frame is silent from here on
    otherFeed.run (hops (2), silence);
    analyzer.copySpectrum (bins.data(), MasterAnalyzer::numBins);
    other.copySpectrum (otherBins.data(), MasterAnalyzer::numBins);
    const auto start = toneBin (bins);
    EXPECT_FLOAT_EQ (toneBin (otherBins), start);
    EXPECT_NEAR (start, steady * 0.36f, 0.01f * steady);

    for (int hop = 0; hop < 5; ++hop)
    {
        feed.run (hops (1), silence);
        analyzer.copySpectrum (bins.data(), MasterAnalyzer::numBins);
    }
    otherFeed.run (hops (5), silence);
    other.copySpectrum (otherBins.data(), MasterAnalyzer::numBins);

    EXPECT_NEAR (toneBin (bins), start * std::pow (0.6f, 5.0f), 1.0e-6f);
    EXPECT_NEAR (toneBin (otherBins), toneBin (bins), 1.0e-6f);

    // Nothing new, nothing moves.
    analyzer.copySpectrum (bins.data(), MasterAnalyzer::numBins);
    EXPECT_NEAR (toneBin (bins), start * std::pow (0.6f, 5.0f), 1.0e-6f);
}
} // namespace kavrodaw::analysis
