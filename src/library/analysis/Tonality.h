#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw::analysis
{
/** How much of a sample is held pitch: what a musical key can be read from.

    Measured on the long-term power spectrum between 100 Hz and 5 kHz (frames of
    4096 samples, Hann window): the share of its energy in the strongest 2 % of its
    bins, and the time the sound stays within 20 dB of its loudest frame. A held
    tone, a chord or a melody concentrates its energy in few bins and lasts; noise,
    a hat, a snare or a kick's click spread it, and a kick is gone within a fraction
    of a second. Stateless; any thread but the audio thread (it allocates).
*/
struct Tonality
{
    /** 0..1: the energy share of the strongest bins (1 for a pure tone). */
    float peakShare = 0.0f;
    /** Seconds of frames within 20 dB of the loudest frame. */
    double sustainedSeconds = 0.0;

    /** True when a key can be named: peaked enough and held for long enough. */
    [[nodiscard]] bool isPitched() const noexcept { return peakShare >= minPeakShare && sustainedSeconds >= minSustainedSeconds; }

    static constexpr float minPeakShare = 0.5f;
    static constexpr double minSustainedSeconds = 0.75;

    /** Silence, too short a buffer, or samples that are not finite give the empty value. */
    static Tonality measure (const juce::AudioBuffer<float>& buffer, double sampleRate);
};
} // namespace kavrodaw::analysis
