#pragma once

#include "engine/files/BeatInfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kavrodaw
{
/** Tempo and beat-phase estimation from an onset envelope: autocorrelation with
    harmonic reinforcement and a tempo prior centred on 135 BPM. Only audio with a
    beat gets a tempo: at least 2 s long, with at least 4 onsets spread over at
    least 1.5 s, each a real rise of the level (1.6 times the quietest of the 150 ms
    before it, in the whole band or in its high-frequency part); a one-shot, a held
    tone, a pad's slow swell or silence gets the empty value.

    Stateless; every function may run on any thread except the audio thread (they allocate).
*/
class BeatDetector final
{
public:
    /** Analyses at most the first 45 seconds of the buffer. Invalid for an empty
        buffer, fewer than 4096 samples or 2 s, a sample rate of 0 or below, or
        audio without a beat.
    */
    static BeatInfo detect (const juce::AudioBuffer<float>& buffer, double sampleRate);

    /** Half positive RMS change plus half positive first-difference RMS change per
        frame of frameSize samples, every hop samples, normalised to a peak of 1.
    */
    static std::vector<float> computeOnsetEnvelope (const std::vector<float>& samples, int hop, int frameSize);

    /** The envelope frames where an onset peaks: local maxima of at least a fifth of
        the envelope's peak, at least 50 ms apart (the stronger kept). */
    static std::vector<int> findOnsets (const std::vector<float>& envelope, double envelopeRate);

    /** BPM in 55..220 after octave folding, or 0 when the envelope is too short. */
    static float estimateBpm (const std::vector<float>& envelope, double envelopeRate, float& confidence);

    /** Seconds from the start of the envelope to the strongest beat grid offset. */
    static float estimatePhase (const std::vector<float>& envelope, double envelopeRate, float bpm);

private:
    BeatDetector() = delete;
};
} // namespace kavrodaw
