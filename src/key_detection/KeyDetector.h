#pragma once

#include "model/music/KeyResult.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace kavrodaw::music
{
/** A mode the detector checks when the major/minor match is middling. */
struct ScaleInfo
{
    const char* name;
    int intervals[7];
    int count;
};

/** Pearson correlation of a chromagram with one twelve-value profile (0 when either is flat). */
float correlate (const std::array<float, 12>& chroma, const float* profile);

/** Estimates the key of a piece of audio from its chromagram, correlated with major and
    minor key profiles, with a second look at the Dorian and Mixolydian modes when that
    match is middling. Stateless: every call uses its own transform and buffers, so it
    may run on several threads at once.
*/
struct KeyDetector
{
    /** The whole analysis: the first two channels mixed, a chromagram of each third,
        their normalised average correlated with the profiles. An empty or silent
        buffer gives C major with confidence 0, and so do a rate outside 8 kHz to 384 kHz
        and a buffer holding a sample that is not finite.
    */
    static KeyResult detect (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** The same, giving up with the answer for silence as soon as `stop` is raised
        (checked between transforms). */
    static KeyResult detect (const juce::AudioBuffer<float>& audio, double sampleRate, const std::atomic<bool>* stop);

    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

    /** Weight per pitch class (60 Hz to 5 kHz) over 4096-sample frames with a hop of
        2048, largest value 1; all zeros when fewer than 4096 samples are given. A frame
        adds the magnitude of each spectral peak (within 40 dB of its loudest) to the
        pitch class of the peak's interpolated frequency, a quarter of it for a peak that
        sits on the 3rd, 5th, 6th or 7th harmonic of a louder one.
    */
    static std::array<float, 12> computeChromagram (const float* samples, int count, double sampleRate);

    /** The best-matching root and scale for a chromagram, with its score as confidence. */
    static KeyResult correlateProfiles (const std::array<float, 12>& chroma);

private:
    /** right may be null; otherwise each frame is the mean of the two channels. */
    static std::array<float, 12> chromagram (const float* left, const float* right, int count, double sampleRate,
                                             const std::atomic<bool>* stop);
};
} // namespace kavrodaw::music
