#pragma once

#include <atomic>
#include <utility>
#include <vector>

namespace kavrodaw::transcription
{
/** A cancel flag that may be absent. */
inline bool isCancelled (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load (std::memory_order_relaxed);
}

/** Note and drum onsets of a mono block by spectral flux against a local median. */
class OnsetDetector final
{
public:
    struct Config
    {
        int fftSize;
        int hopSize;
        float threshold;
        float minGapMs;
        bool weightByFrequency;
    };

    struct Onset
    {
        float time = 0.0f;     // start of the frame the onset was found in
        float strength = 0.0f; // flux over the block's largest flux
    };

    /** Onsets in time order; empty for a rate of 0 or less or fewer samples than one frame.
        A set cancel flag stops the analysis early (the onsets found so far come back).
    */
    static std::vector<Onset> detect (const float* samples, int numSamples, double sampleRate, const Config& config,
                                      const std::atomic<bool>* cancel = nullptr);

    /** The spectral flux of every frame, in order (the first frame is compared with silence). */
    static std::vector<float> computeFlux (const float* samples, int numSamples, const Config& config,
                                           const std::atomic<bool>* cancel = nullptr);

    /** The onsets picked from a flux curve. */
    static std::vector<Onset> pickPeaks (const std::vector<float>& flux, double sampleRate, const Config& config);

private:
    OnsetDetector() = delete;
};

/** Fundamental frequency of a monophonic signal, frame by frame (YIN). */
class PitchTracker final
{
public:
    struct PitchFrame
    {
        float time = 0.0f;
        float frequency = 0.0f; // 0 when unvoiced or below the caller's threshold
        float confidence = 0.0f;
    };

    /** A frame whose first half moves less than this RMS about its mean (-60 dBFS) is unvoiced: (0, 0). */
    static constexpr float silenceRms = 0.001f;

    /** One frame every hopSize samples while a whole frame fits; each frame's first half is compared
        with the samples after it as far as the lowest pitch needs (where the signal holds them). */
    static std::vector<PitchFrame> track (const float* samples, int numSamples, double sampleRate, int frameSize,
                                          int hopSize, float confidenceThreshold,
                                          const std::atomic<bool>* cancel = nullptr);

    /** The lowest pitch looked for, a little below the low B of a five-string bass. */
    static constexpr double lowestHz = 30.0;

    /** (frequency, confidence); (0, 0) when no pitch was found or the frame is silent. The first
        half of the frame is compared with the samples that follow it. */
    static std::pair<float, float> yinEstimate (const float* frame, int frameSize, double sampleRate);

    /** The same over the first window of length samples, with every lag the rest of them allows
        down to lowestHz: a low note's period can be longer than a window that still resolves a
        quick line in time. */
    static std::pair<float, float> yinEstimate (const float* x, int window, int length, double sampleRate);

    static float freqToMidi (float hz) noexcept;
    static float midiToFreq (float note) noexcept;

private:
    PitchTracker() = delete;
};
} // namespace kavrodaw::transcription
