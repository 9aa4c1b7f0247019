#pragma once

#include "library/clap/ClapEmbedder.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

namespace kavrodaw::test
{
/** A deterministic CLAP stand-in for tests and benchmarks: a text is a bag of its
    words hashed into `dims` positions; audio is its mean, RMS and the first samples.
    Records what it was asked; a hook may replace either answer.
*/
class TestClapEmbedder final : public library::ClapEmbedder
{
public:
    explicit TestClapEmbedder (int d = 16, bool isReadyFlag = true) : dims (d), readyFlag (isReadyFlag) {}

    bool isReady() const override { return readyFlag; }

    std::vector<float> embedText (const juce::String& text) const override
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            texts.add (text);
        }
        if (textHook)
            return textHook (text);
        return bagOfWords (text, dims);
    }

    std::vector<float> embedAudio (const float* samples, int numSamples, double sampleRate) const override
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            lastAudio.assign (samples, samples + numSamples);
            lastRate = sampleRate;
        }
        if (audioHook)
            return audioHook (samples, numSamples);
        std::vector<float> v ((size_t) dims, 0.0f);
        for (int i = 0; i < numSamples; ++i)
            v[(size_t) (i % dims)] += samples[i];
        return v;
    }

    static std::vector<float> bagOfWords (const juce::String& text, int dims)
    {
        std::vector<float> v ((size_t) dims, 0.0f);
        for (const auto& word : juce::StringArray::fromTokens (text.toLowerCase(), " ,.-", ""))
            if (word.isNotEmpty())
                v[(size_t) ((juce::uint32) word.hashCode() % (juce::uint32) dims)] += 1.0f;
        return v;
    }

    int dims;
    bool readyFlag;
    std::function<std::vector<float> (const juce::String&)> textHook;
    std::function<std::vector<float> (const float*, int)> audioHook;
    mutable std::mutex lock;
    mutable juce::StringArray texts;
    mutable std::vector<float> lastAudio;
    mutable double lastRate = 0.0;
};

/** Writes a vocabulary and merge list into a folder. */
inline void writeTokenizerFiles (const juce::File& folder, const juce::String& vocabJson, const juce::String& merges)
{
    folder.createDirectory();
    folder.getChildFile ("vocab.json").replaceWithText (vocabJson);
    folder.getChildFile ("merges.txt").replaceWithText (merges);
}
} // namespace kavrodaw::test
