#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw::library
{
/** Integrated loudness of one sample's audio: K-weighting (high shelf, then high-pass),
    400 ms blocks with 75 % overlap, an absolute gate at -70 LUFS and a relative gate
    10 LU below the gated mean.

    The channels' block powers are averaged with weight 1 each, so identical stereo reads
    the same as its mono source. (The master meter sums channels as broadcast meters do;
    the library compares samples with one another and keeps the average.)
    A pure function; anything not measurable reads -70.
*/
class LoudnessAnalyser final
{
public:
    struct Result
    {
        float integratedLufs = -70.0f;
        float maxMomentaryLufs = -70.0f;
        float samplePeakDb = -70.0f;
    };

    static Result measure (const juce::AudioBuffer<float>& buffer, double sampleRate);
};
} // namespace kavrodaw::library
