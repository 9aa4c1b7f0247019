#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace kavrodaw::library
{
class OnnxClapEmbedder;

/** Names up to three kinds of sound (kick, pad, loop ...) from fuzzy scores over five
    features of the 128-value spectral embedding and the duration; also carries the
    CLAP audio encoder that gives each analysed sample its CLAP embedding.

    Read-only after loadClapModel: one tagger serves every job of an analysis run.
*/
class SampleTagger final
{
public:
    SampleTagger();
    ~SampleTagger();

    /** A kind is named only when its score reaches this: a weaker guess is no tag. */
    static constexpr float minTagScore = 0.5f;

    static juce::String tagName (int index);
    static const std::array<const char*, 15>& allTagNames();

    juce::String tag (const float* embedding, int count, int durationMs) const { return heuristicTag (embedding, count, durationMs); }
    juce::String heuristicTag (const float* embedding, int count, int durationMs) const;

    /** The 15 scores after the duration adjustments, in vocabulary order (empty for a short embedding). */
    static std::vector<float> scores (const float* embedding, int count, int durationMs);

    bool loadClapModel (const juce::File& modelFile);
    bool isClapLoaded() const noexcept { return clapLoaded; }
    bool isHeuristicEnabled() const noexcept { return heuristicEnabled; }
    std::vector<float> computeClapEmbedding (const juce::AudioBuffer<float>& buffer, double sampleRate) const;

private:
    bool heuristicEnabled = true;
    bool clapLoaded = false;
    std::unique_ptr<OnnxClapEmbedder> audioEncoder;
    mutable std::unique_ptr<juce::CriticalSection> encoderLock;

    JUCE_DECLARE_NON_COPYABLE (SampleTagger)
};

/** At most one genre from the tempo and four features of the spectral embedding. Stateless. */
class GenreTagger final
{
public:
    static juce::String genreName (int index);
    static float scoreHouse (double bpm, float cm, float z, float v);
    static float scoreTechno (double bpm, float cm, float z);
    static float scoreDnb (double bpm, float z, float cs);
    static float scoreHiphop (double bpm, float cm, float v);
    static float scoreTrap (double bpm, float cm, float z);
    static float scoreAmbient (double bpm, float z, float v, float cs);
    static float scorePop (double bpm, float cm, float v);
    static juce::String classify (double bpm, const float* embedding, int count);

private:
    GenreTagger() = delete;
};
} // namespace kavrodaw::library
