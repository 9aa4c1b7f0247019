#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

namespace kavrodaw::model
{
class SampleLibraryDatabase;
}

namespace kavrodaw::analysis
{
struct SimilarityResult
{
    juce::int64 sampleId = 0;
    float distance = 1.0f;
};

struct DuplicateGroup
{
    std::vector<juce::int64> sampleIds;
    float maxDistance = 0.0f;
};

struct EmbeddingPoint2D
{
    juce::int64 sampleId = 0;
    float x = 0.0f;
    float y = 0.0f;
    juce::String tags;
};

/** Weights of the five ranges of the spectral embedding (positions 0-39, 40-79, 80-81,
    82-83, 84-127). No defaults: callers say what they compare.
*/
struct AspectWeights
{
    float timbre;
    float timbreVariation;
    float brightness;
    float noisiness;
    float reserved;
};

/** The library's spectral embeddings in memory: nearest samples, weighted nearest
    samples, near-duplicate groups and a two-dimensional projection for the map.

    Distances are 1 - cosine similarity, and 1 when either vector is (nearly) zero or
    holds a value that is not finite. A negative k counts as 0. Every member call holds
    the one mutex for its whole run; the distance functions take none. Results are copies.
*/
class EmbeddingIndex final
{
public:
    static constexpr int dimensions = 128;
    using Vector = std::array<float, dimensions>;

    struct Entry
    {
        juce::int64 sampleId = 0;
        Vector embedding {};
        juce::String tags;
    };

    EmbeddingIndex() = default;

    void addEmbedding (juce::int64 sampleId, const Vector& embedding, const juce::String& tags);
    void clear();
    int size() const;

    static float cosineSimilarity (const Vector& a, const Vector& b);
    static float cosineDistance (const Vector& a, const Vector& b);
    static float weightedCosineDistance (const Vector& a, const Vector& b, const AspectWeights& weights);

    std::vector<SimilarityResult> findSimilar (const Vector& query, int k) const;
    std::vector<SimilarityResult> findSimilar (juce::int64 sampleId, int k) const;
    std::vector<SimilarityResult> findSimilarWeighted (const Vector& query, const AspectWeights& weights, int k) const;
    std::vector<SimilarityResult> findSimilarWeighted (juce::int64 sampleId, const AspectWeights& weights, int k) const;

    std::vector<DuplicateGroup> findDuplicates (float threshold) const;
    std::vector<EmbeddingPoint2D> projectTo2D() const;

    /** Replaces every entry with the catalogue's "mfcc" embeddings (read before locking). */
    void buildFromDatabase (model::SampleLibraryDatabase& database);

    /** The entry count the cached projection belongs to; -1 when there is none. */
    int getProjectionCacheCount() const;

private:
    mutable std::mutex entriesMutex;
    std::vector<Entry> entries;
    std::vector<float> norms; // one per entry, in step with entries
    mutable std::vector<EmbeddingPoint2D> projectionCache;
    mutable int projectionCacheCount = -1;

    template <typename Distance>
    std::vector<SimilarityResult> topK (const Vector& query, juce::int64 skipId, bool skip, int k, Distance distance) const;
    const Entry* findEntry (juce::int64 sampleId) const;
    std::function<float (const Vector&, size_t)> cosineTo (const Vector& query) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddingIndex)
};
} // namespace kavrodaw::analysis
