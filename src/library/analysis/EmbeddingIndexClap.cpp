#include "library/analysis/EmbeddingIndex.h"

#include "app/Logger.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "library/clap/OnnxClapEmbedder.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::library
{
namespace
{
    double dot (const float* a, const float* b, size_t n)
    {
        float partial[8] = {};
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
            for (size_t j = 0; j < 8; ++j)
                partial[j] += a[i + j] * b[i + j];
        double sum = 0.0;
        for (float p : partial)
            sum += p;
        for (; i < n; ++i)
            sum += (double) a[i] * b[i];
        return sum;
    }

    float similarityOver (const std::vector<float>& a, const std::vector<float>& b, size_t n, double normA, double normB)
    {
        if (n == 0)
            return 0.0f;
        const double product = normA * normB;
        if (! (product > 1e-12) || ! std::isfinite (product))
            return 0.0f;
        const double s = dot (a.data(), b.data(), n) / product;
        return std::isfinite (s) ? (float) s : 0.0f;
    }

    double normOver (const std::vector<float>& v, size_t n)
    {
        return std::sqrt (dot (v.data(), v.data(), n));
    }
} // namespace

EmbeddingIndex::EmbeddingIndex() = default;
EmbeddingIndex::~EmbeddingIndex() = default;

float EmbeddingIndex::cosineSimilarityVec (const std::vector<float>& a, const std::vector<float>& b)
{
    const auto n = std::min (a.size(), b.size());
    return similarityOver (a, b, n, normOver (a, n), normOver (b, n));
}

float EmbeddingIndex::cosineDistanceVec (const std::vector<float>& a, const std::vector<float>& b)
{
    return 1.0f - cosineSimilarityVec (a, b);
}

void EmbeddingIndex::setClapEmbedder (std::unique_ptr<ClapEmbedder> embedder)
{
    const std::lock_guard<std::mutex> sl (clapMutex);
    const bool ready = embedder != nullptr && embedder->isReady();
    clapLoadAttempted = embedder != nullptr;
    clapEmbedder = std::move (embedder);
    Logger::info (juce::String ("EmbeddingIndex: CLAP embedder ") + (ready ? "ready" : "cleared"));
}

void EmbeddingIndex::setClapModelDirectory (const juce::File& directory)
{
    const std::lock_guard<std::mutex> sl (clapMutex);
    clapModelDirectory = directory;
    clapLoadAttempted = false;
}

void EmbeddingIndex::ensureClapLoaded() const
{
    if (clapLoadAttempted)
        return;
    clapLoadAttempted = true;
    if (clapModelDirectory == juce::File())
    {
        Logger::info ("EmbeddingIndex: no CLAP model directory set");
        return;
    }
    Logger::info ("EmbeddingIndex: lazy-loading CLAP embedder from " + clapModelDirectory.getFullPathName());
    auto fresh = std::make_unique<OnnxClapEmbedder>();
    if (fresh->loadFromDirectory (juce::File (clapModelDirectory)))
    {
        clapEmbedder = std::move (fresh);
        Logger::info ("EmbeddingIndex: CLAP embedder ready (lazy-loaded)");
    }
    else
        Logger::warning ("EmbeddingIndex: CLAP embedder load failed");
}

bool EmbeddingIndex::isClapAvailable() const
{
    const std::lock_guard<std::mutex> sl (clapMutex);
    ensureClapLoaded();
    return clapEmbedder != nullptr && clapEmbedder->isReady();
}

void EmbeddingIndex::addClapEmbedding (juce::int64 sampleId, const std::vector<float>& embedding, const juce::String& tags)
{
    const std::lock_guard<std::mutex> sl (clapMutex);
    const auto norm = (float) normOver (embedding, embedding.size());
    for (size_t i = 0; i < clapEntries.size(); ++i)
        if (clapEntries[i].sampleId == sampleId)
        {
            clapEntries[i].embedding = embedding;
            clapEntries[i].tags = tags;
            clapNorms[i] = norm;
            return;
        }
    clapEntries.push_back ({ sampleId, embedding, tags });
    clapNorms.push_back (norm);
}

int EmbeddingIndex::clapSize() const
{
    const std::lock_guard<std::mutex> sl (clapMutex);
    return (int) clapEntries.size();
}

void EmbeddingIndex::buildClapFromDatabase (library::SampleLibraryDatabase& database)
{
    auto rows = database.getAllClapEmbeddings();
    const std::lock_guard<std::mutex> sl (clapMutex);
    clapEntries.clear();
    clapNorms.clear();
    clapEntries.reserve (rows.size());
    clapNorms.reserve (rows.size());
    for (auto& row : rows)
    {
        if (row.embedding.empty())
            continue;
        clapNorms.push_back ((float) normOver (row.embedding, row.embedding.size()));
        clapEntries.push_back ({ row.id, std::move (row.embedding), row.tags });
    }
    Logger::info ("EmbeddingIndex: built CLAP index with " + juce::String ((int) clapEntries.size()) + " entries");
}

std::vector<SimilarityResult> EmbeddingIndex::queryByText (const juce::String& text, int k) const
{
    const std::lock_guard<std::mutex> sl (clapMutex);
    ensureClapLoaded();
    if (clapEmbedder == nullptr || ! clapEmbedder->isReady() || clapEntries.empty())
        return {};
    const auto q = clapEmbedder->embedText (text);
    if (q.empty())
    {
        Logger::warning ("EmbeddingIndex::queryByText: embedText returned empty for: " + text);
        return {};
    }

    const double queryNorm = normOver (q, q.size());
    std::vector<SimilarityResult> candidates;
    double sum = 0.0;
    float smallest = 2.0f, largest = -1.0f;
    for (size_t e = 0; e < clapEntries.size(); ++e)
    {
        const auto& entry = clapEntries[e];
        const auto n = std::min (q.size(), entry.embedding.size());
        // The stored norm covers the whole vector; over a shorter common prefix both norms are taken anew.
        const double na = n == q.size() ? queryNorm : normOver (q, n);
        const double nb = n == entry.embedding.size() ? (double) clapNorms[e] : normOver (entry.embedding, n);
        const float d = 1.0f - similarityOver (q, entry.embedding, n, na, nb);
        sum += d;
        smallest = std::min (smallest, d);
        largest = std::max (largest, d);
        if (d < clapThreshold)
            candidates.push_back ({ entry.sampleId, d });
    }

    Logger::info ("EmbeddingIndex::queryByText '" + text + "': " + juce::String ((int) clapEntries.size()) + " entries, dist min="
                  + juce::String (smallest, 3) + " max=" + juce::String (largest, 3) + " mean="
                  + juce::String (sum / (double) clapEntries.size(), 3) + ", " + juce::String ((int) candidates.size())
                  + " passed threshold");

    const auto count = (size_t) std::min ((juce::int64) std::max (0, k), (juce::int64) candidates.size());
    auto byDistance = [] (const SimilarityResult& a, const SimilarityResult& b) { return a.distance < b.distance; };
    std::partial_sort (candidates.begin(), candidates.begin() + (std::ptrdiff_t) count, candidates.end(), byDistance);
    candidates.resize (count);
    return candidates;
}
} // namespace kavrodaw::library
