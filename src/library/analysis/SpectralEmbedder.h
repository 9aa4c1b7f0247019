#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace kavrodaw::library
{
/** The 128-float timbre description of a sample (the "mfcc" embedding):
    0-39 mean and 40-79 population deviation of 40 cepstral coefficients (64 mel bands,
    20 Hz to 16 kHz, 2048-point frames every 512 samples, Hann window), 80-81 mean and
    deviation of the spectral centroid in Hz, 82-83 those of the zero-crossing rate,
    84-127 zero. Not normalised. A pure function: fewer than 2048 samples, or no usable
    sample rate, give 128 zeros; a value that is not finite becomes 0.
*/
class SpectralEmbedder final
{
public:
    static constexpr int embeddingSize = 128;
    using Embedding = std::array<float, embeddingSize>;

    static Embedding compute (const juce::AudioBuffer<float>& buffer, double sampleRate);
};
} // namespace kavrodaw::library
