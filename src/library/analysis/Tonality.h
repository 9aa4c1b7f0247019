#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw::library
{
/** How much of a sample is held pitch: what a musical key can be read from.

    Measured over frames of 4096 samples (Hann window, hop 2048): in each frame the
    spectral peaks between 75 Hz and 5 kHz that stand well above their neighbourhood,
    and of those the ones the previous frame also held (within two bins): partials
    that last. A held tone, a chord, a bass line or a melody puts most of its energy
    into such lasting partials; a kick's pitch falls through the band within a frame
    or two and rests below it, a snare's body dies within a few frames, and noise, a
    hat or a snare's rattle has no peaks that stand out. Stateless; any thread but the
    audio thread (it allocates).
*/
struct Tonality
{
    /** 0..1: the share of the whole sound's energy held in lasting partials. */
    float tonalShare = 0.0f;
    /** Seconds of frames, within 20 dB of the loudest, whose energy is mostly lasting partials. */
    double tonalSeconds = 0.0;

    /** True when a key can be named: enough of the sound is held pitch, for long enough. */
    [[nodiscard]] bool isPitched() const noexcept { return tonalShare >= minTonalShare && tonalSeconds >= minTonalSeconds; }

    static constexpr float minTonalShare = 0.4f;
    static constexpr double minTonalSeconds = 0.75;

    /** Silence, too short a buffer, or samples that are not finite give the empty value. */
    static Tonality measure (const juce::AudioBuffer<float>& buffer, double sampleRate);
};
} // namespace kavrodaw::library
