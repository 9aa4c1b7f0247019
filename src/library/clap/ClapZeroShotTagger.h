#pragma once

#include "library/clap/ClapEmbedder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::library
{
/** Names what a sample sounds like without a trained classifier: a fixed vocabulary of
    tag phrases is embedded once with the CLAP text encoder (four prompt templates per
    label, averaged), each sample with the audio encoder, and the closest labels are kept.

    One mutex guards the embedder and the label bank; tagAudio may run on several
    threads at once on one tagger (audio embeddings are computed one at a time).
*/
class ClapZeroShotTagger final
{
public:
    struct TagResult
    {
        juce::String label;
        float score = 0.0f;
    };

    static const std::array<const char*, 98> kLabels;
    static const std::array<const char*, 4> kPromptTemplates;

    ClapZeroShotTagger() = default;

    bool loadFromDirectory (const juce::File& directory);
    /** Installs an embedder made elsewhere (same steps as a successful load); true when ready afterwards. */
    bool useEmbedder (std::unique_ptr<ClapEmbedder> embedder);

    bool isReady() const;
    int vocabSize() const;
    std::vector<TagResult> tagAudio (const juce::AudioBuffer<float>& buffer, double sampleRate, int topK) const;
    static juce::String formatTags (const std::vector<TagResult>& tags);
    bool ensureBankBuilt() const;

    /** The selection of tagAudio over scored labels (sorted here): best first, floors of median + 0.05 and top - 0.1. */
    static std::vector<TagResult> selectTags (std::vector<TagResult> scored, int topK);

    /** Unit-length normalisation in double precision; a vector of sum of squares not above 1e-12 is left as it is. */
    static void normalise (std::vector<float>& v);

private:
    bool install (std::unique_ptr<ClapEmbedder> embedder);

    std::unique_ptr<ClapEmbedder> embedder;
    mutable std::mutex mutex;
    mutable bool bankBuilt = false;
    mutable std::vector<juce::String> labels;
    mutable std::vector<std::vector<float>> labelEmbeddings;

    JUCE_DECLARE_NON_COPYABLE (ClapZeroShotTagger)
};
} // namespace kavrodaw::library
