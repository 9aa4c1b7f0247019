#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::library
{
/** A CLAP model seen from its users: text and audio go into one vector space where
    a sound and the words that describe it lie close (cosine similarity).

    An empty vector means there is no embedding. Vectors may be unnormalised; all
    vectors of one embedder have the same length. Callers serialise the calls on one
    instance; two instances may run at once.
*/
class ClapEmbedder
{
public:
    virtual ~ClapEmbedder() = default;
    virtual bool isReady() const = 0;
    virtual std::vector<float> embedText (const juce::String& text) const = 0;
    /** One channel of samples (at least one) at the given rate (above 0). */
    virtual std::vector<float> embedAudio (const float* samples, int numSamples, double sampleRate) const = 0;
};
} // namespace kavrodaw::library
