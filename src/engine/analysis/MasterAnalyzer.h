#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace juce::dsp
{
class FFT;
}

namespace kavrodaw::analysis
{
/** Measures the finished master signal: K-weighted loudness (momentary, short-term,
    integrated, range), true peak per channel with a held maximum, stereo correlation,
    goniometer points and a smoothed magnitude spectrum.

    pushBlock runs on the audio thread: it takes no lock, allocates nothing and
    touches only fixed arrays made at construction. Everything the message thread
    reads from it is atomic: the readings, the gating-block queue (single producer,
    single consumer), the goniometer ring and the spectrum's sample ring. Integrated
    loudness and range need the whole gated history and are computed by pollUIUpdate
    on the message thread; the spectrum is transformed by copySpectrum, so at the rate
    its display asks for it, from the latest samples.
*/
class MasterAnalyzer
{
public:
    /** Hops (100 ms each) the queue holds between two polls: about 13 minutes. */
    static constexpr int gatingQueueSize = 8192;
    /** Gating blocks kept for the integrated value and the range: about 7.3 hours of hops. */
    static constexpr int historyLimit = 262144;
    static constexpr int goniometerSize = 2048;
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2;
    static constexpr int shortTermHops = 30;
    static constexpr int truePeakTaps = 12;
    static constexpr int truePeakPhases = 4;

    /** historyCapacity: the gating blocks kept (historyLimit; tests pass fewer). Past it,
        the oldest historyDropChunk of them go at once.
    */
    explicit MasterAnalyzer (int historyCapacity = historyLimit);
    ~MasterAnalyzer();

    static constexpr int historyDropChunk = 1024;

    /** Message thread, while no block runs. */
    void prepare (double sampleRate);

    /** Audio thread. */
    void pushBlock (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Message thread. */
    void pollUIUpdate();
    void resetIntegrated() noexcept;

    /** The readings that cost the most: measured only while someone shows them. */
    enum class Reading
    {
        truePeak,
        spectrum
    };

    /** Any thread. While measuring on demand, true peak and spectrum are computed only
        while at least one reader has asked for them (a meter that shows them, while it
        is showing). An analyser made on its own measures everything; the engine's
        measures on demand. */
    void setMeasuresOnDemand (bool onDemand) noexcept { measuresOnDemand.store (onDemand); }
    void addReader (Reading reading) noexcept { readersOf (reading).fetch_add (1); }
    void removeReader (Reading reading) noexcept { readersOf (reading).fetch_sub (1); }
    bool isMeasuring (Reading reading) const noexcept
    {
        return ! measuresOnDemand.load (std::memory_order_relaxed)
            || (reading == Reading::truePeak ? truePeakReaders : spectrumReaders).load (std::memory_order_relaxed) > 0;
    }

    /** Asks for a reading for as long as it lives. */
    class ScopedReader
    {
    public:
        ScopedReader (MasterAnalyzer& a, Reading r) noexcept : analyzer (a), reading (r) { analyzer.addReader (reading); }
        ~ScopedReader() { analyzer.removeReader (reading); }
        ScopedReader (const ScopedReader&) = delete;
        ScopedReader& operator= (const ScopedReader&) = delete;

    private:
        MasterAnalyzer& analyzer;
        Reading reading;
    };

    /** Any thread. */
    void resetTruePeakMax() noexcept;
    float getTruePeak (int channel) const noexcept { return (channel == 0 ? truePeakL : truePeakR).load(); }
    float getTruePeakMax (int channel) const noexcept { return (channel == 0 ? truePeakMaxL : truePeakMaxR).load(); }

    /** Message thread. */
    int copyGoniometerSamples (float* dest, int maxPairs) const noexcept;

    /** Message thread: the smoothed magnitude spectrum of the latest fftSize samples,
        transformed when new samples came since the last call. Each transform moves the
        bins toward the new frame by as much as the time since the last one calls for
        (0.4 of the way per numBins samples), so the display's refresh rate does not
        change the smoothing. */
    int copySpectrum (float* dest, int maxBins) const noexcept;

    float getMomentaryLufs() const noexcept { return momentaryLufs.load(); }
    float getShortTermLufs() const noexcept { return shortTermLufs.load(); }
    float getIntegratedLufs() const noexcept { return integratedLufs.load(); }
    float getLoudnessRange() const noexcept { return loudnessRange.load(); }
    float getCorrelation() const noexcept { return correlation.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }

    /** Gating blocks a late poll found already overwritten in the queue. */
    std::int64_t getLostGatingBlocks() const noexcept { return lostGatingBlocks; }

    /** The interpolator's coefficients: phase p, tap k applies to the sample k + 1 before the newest. */
    static const std::array<std::array<float, truePeakTaps>, truePeakPhases>& getTruePeakCoefficients() noexcept;

    // The readings, also readable directly.
    std::atomic<float> momentaryLufs { -120.0f }, shortTermLufs { -120.0f }, integratedLufs { -120.0f };
    std::atomic<float> loudnessRange { 0.0f }, correlation { 0.0f };
    std::atomic<double> sampleRate { 0.0 };

private:
    /** One K-weighting section in direct form: it keeps its last two inputs and outputs,
        and sums the terms that are known early first, so that a sample's output waits on
        the one before it only for one multiply and one subtraction. */
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = (((b1 * x1 + b2 * x2) - a2 * y2) + b0 * x) - a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    /** The last samples a channel's interpolator reads, oldest first. */
    struct TruePeakChannel
    {
        std::array<float, truePeakTaps> history {};
        float running = 0.0f;
    };

    /** Samples the loudness, true peak, correlation, goniometer and spectrum ring take at a time
        (never across the end of a hop). */
    static constexpr int measureChunk = 256;

    void clearAudioThreadState() noexcept;
    void clearShortTerm() noexcept;
    std::atomic<int>& readersOf (Reading r) noexcept { return r == Reading::truePeak ? truePeakReaders : spectrumReaders; }
    void completeHop() noexcept;
    void measureLoudnessAndCorrelation (const float* left, const float* right, int numSamples) noexcept;
    void pushGoniometer (const float* left, const float* right, int numSamples) noexcept;
    void pushSpectrumSamples (const float* left, const float* right, int numSamples) noexcept;
    static void raiseMax (std::atomic<float>& target, float value) noexcept;

    // K-weighting: shelf then high pass, per channel.
    Biquad shelfL, highPassL, shelfR, highPassR;

    int windowLength = 0, hopLength = 0, decimation = 1;

    // Loudness, audio-thread side.
    double sumL = 0.0, sumR = 0.0;
    int hopCount = 0;
    std::array<double, 4> hopSumsL {}, hopSumsR {};
    int hopRingIndex = 0;
    int hopsMeasured = 0;
    std::array<double, shortTermHops> shortTerm {};
    int shortTermIndex = 0, shortTermFill = 0;
    std::atomic<bool> resetRequested { false };

    // Gating-block queue, audio thread to message thread: per hop, the momentary
    // loudness (a 400 ms block overlapping the previous one by 75 %) and the
    // short-term loudness (-120 until 3 s were measured).
    std::array<std::atomic<float>, gatingQueueSize> gatingQueue {}, shortTermQueue {};
    std::atomic<std::int64_t> gatingWritten { 0 };

    // Message-thread side.
    const int historyCapacity;
    std::int64_t gatingRead = 0;
    std::int64_t lostGatingBlocks = 0;
    std::vector<float> history, shortTermHistory;
    std::vector<double> historyPower;
    double historyPowerSum = 0.0;

    // The same histories as counts (and, for the gating blocks, power sums) in bins
    // of 0.01 LU from -70 LUFS up, so that a poll gates and takes percentiles in
    // time that does not grow with the hours measured.
    static constexpr float loudnessBinFloor = -70.0f;
    static constexpr float loudnessBinWidth = 0.01f;
    static constexpr int numLoudnessBins = 10000;
    std::vector<int> historyBinCount, shortTermBinCount;
    std::vector<double> historyBinPower;
    double shortTermPowerSum = 0.0;
    static int loudnessBin (float lufs) noexcept;
    static float loudnessBinCentre (int bin) noexcept;
    void clearHistories();

    // Who asks for the costly readings, and whether the audio thread measured them last block.
    std::atomic<bool> measuresOnDemand { false };
    std::atomic<int> truePeakReaders { 0 }, spectrumReaders { 0 };
    bool truePeakWasMeasured = true, spectrumWasMeasured = true;

    // True peak and correlation.
    TruePeakChannel tpL, tpR;
    std::atomic<float> truePeakL { 0.0f }, truePeakR { 0.0f }, truePeakMaxL { 0.0f }, truePeakMaxR { 0.0f };
    double meanLR = 0.0, meanLL = 0.0, meanRR = 0.0;
    // keepPowersDown[k] = (1 - c) to the power measureChunk - k: how much of the correlation's
    // averages one sample keeps, over the samples after it in a stretch.
    std::array<double, measureChunk + 1> keepPowersDown {};

    // Goniometer.
    std::array<std::atomic<float>, goniometerSize * 2> goniometer {};
    std::atomic<std::int64_t> goniometerWritten { 0 };
    int decimationCounter = 0;

    // Spectrum: the audio thread writes the mid signal into the ring and counts what it
    // wrote (spectrumWritten once a chunk is in, spectrumWriting before it starts one);
    // spectrumRunStart is the count at which the latest stretch of measuring began.
    static constexpr int spectrumRingSize = 2 * fftSize;
    std::array<std::atomic<float>, spectrumRingSize> spectrumRing {};
    std::atomic<std::int64_t> spectrumWritten { 0 }, spectrumWriting { 0 }, spectrumRunStart { 0 };

    // The message thread's side of the spectrum: the transform, its work and the smoothed
    // bins, and the count of samples written when they were last transformed.
    std::array<float, fftSize> window {};
    std::unique_ptr<juce::dsp::FFT> fft;
    mutable std::array<float, fftSize * 2> fftWork {};
    mutable std::array<float, numBins> bins {};
    mutable std::int64_t transformedAt = 0;
};
} // namespace kavrodaw::analysis
