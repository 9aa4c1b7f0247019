#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::library
{
class SampleLibraryDatabase;
}

namespace kavrodaw::library
{
class ClapEmbedder;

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
    the one mutex for its whole run; the distance functions take none. Results are copies,
    except the projection: it is shared and read-only (see projectTo2D).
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

    EmbeddingIndex();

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

    /** The k samples that sound most like the given one, nearest first: what "Find
        Similar" and the assistant's similarity search show. The comparison takes the
        spectral shape, its change over time, brightness and noisiness (positions 0-83),
        each position standardised over the library's entries, so that no measure outweighs the others by its unit (a
        centroid in Hz would) and no offset common to every sample (the loudness term)
        makes everything look alike; then 1 - cosine similarity. An entry whose vector
        is zero or not finite, or a library of fewer than three usable entries, gives
        distance 1. An unknown id gives an empty result. */
    std::vector<SimilarityResult> findSimilarSounds (juce::int64 sampleId, int k) const;

    std::vector<DuplicateGroup> findDuplicates (float threshold) const;

    using Projection = std::shared_ptr<const std::vector<EmbeddingPoint2D>>;

    /** Every entry's point on the map, in entry order, scaled so that the largest
        coordinate is 1 in size. Computed once per entry count and then shared: the
        list never changes once returned (a later projection is a new list), so a
        caller may keep and read it on any thread. Never null. */
    Projection projectTo2D() const;

    /** Replaces every entry with the catalogue's "mfcc" embeddings (read before locking). */
    void buildFromDatabase (library::SampleLibraryDatabase& database);

    /** The entry count the cached projection belongs to; -1 when there is none. */
    int getProjectionCacheCount() const;

    //==============================================================================
    // The CLAP half: audio embeddings of any length, searched with a text query.
    // Its own mutex; no operation holds both.

    struct ClapEntry
    {
        juce::int64 sampleId = 0;
        std::vector<float> embedding;
        juce::String tags;
    };

    /** The largest distance a text match may have (strictly below). */
    static constexpr float clapThreshold = 0.75f;

    static float cosineSimilarityVec (const std::vector<float>& a, const std::vector<float>& b);
    static float cosineDistanceVec (const std::vector<float>& a, const std::vector<float>& b);

    ~EmbeddingIndex();

    void setClapEmbedder (std::unique_ptr<ClapEmbedder> embedder);
    void setClapModelDirectory (const juce::File& directory);
    bool isClapAvailable() const;
    void addClapEmbedding (juce::int64 sampleId, const std::vector<float>& embedding, const juce::String& tags);
    int clapSize() const;
    void buildClapFromDatabase (library::SampleLibraryDatabase& database);
    /** The samples within clapThreshold of the text, nearest first, at most k (a negative k counts as 0). */
    std::vector<SimilarityResult> queryByText (const juce::String& text, int k) const;

private:
    mutable std::mutex entriesMutex;
    std::vector<Entry> entries;
    std::vector<float> norms; // one per entry, in step with entries
    mutable Projection projectionCache;
    mutable int projectionCacheCount = -1;

    void ensureClapLoaded() const; // caller holds clapMutex

    mutable std::mutex clapMutex;
    std::vector<ClapEntry> clapEntries;
    std::vector<float> clapNorms; // in step with clapEntries
    mutable std::unique_ptr<ClapEmbedder> clapEmbedder;
    juce::File clapModelDirectory;
    mutable bool clapLoadAttempted = false;

    template <typename Distance>
    std::vector<SimilarityResult> topK (const Vector& query, juce::int64 skipId, bool skip, int k, Distance distance) const;
    const Entry* findEntry (juce::int64 sampleId) const;
    std::function<float (const Vector&, size_t)> cosineTo (const Vector& query) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddingIndex)
};
} // namespace kavrodaw::library
