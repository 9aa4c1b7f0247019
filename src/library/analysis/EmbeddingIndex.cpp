#include "EmbeddingIndex.h"

#include "app/Logger.h"
#include "library/catalogue/SampleLibraryDatabase.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::library
{
namespace
{
constexpr float normGuard = 1.0e-12f;

float distanceOf (float dot, float normProduct)
{
    if (! std::isfinite (dot) || ! std::isfinite (normProduct) || ! (normProduct > normGuard))
        return 1.0f;
    return 1.0f - dot / normProduct;
}

float weightFor (int position, const AspectWeights& w)
{
    if (position < 40)
        return w.timbre;
    if (position < 80)
        return w.timbreVariation;
    if (position < 82)
        return w.brightness;
    if (position < 84)
        return w.noisiness;
    return w.reserved;
}

using Vector = EmbeddingIndex::Vector;

/** Σ a[i]·b[i] in eight running sums, which the compiler turns into vector code. */
float dotOf (const Vector& a, const Vector& b)
{
    float sums[8] = {};
    for (size_t i = 0; i < a.size(); i += 8)
        for (size_t lane = 0; lane < 8; ++lane)
            sums[lane] += a[i + lane] * b[i + lane];
    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

float normOf (const Vector& v) { return std::sqrt (dotOf (v, v)); }

Vector finiteCopy (const Vector& v)
{
    Vector copy = v;
    for (auto& value : copy)
        if (! std::isfinite (value))
            value = 0.0f;
    return copy;
}

/** The leading direction of the rows by power iteration from (1, 2, ..., 128). */
Vector principalAxis (const std::vector<Vector>& rows)
{
    Vector v {};
    for (size_t d = 0; d < v.size(); ++d)
        v[d] = static_cast<float> (d + 1);

    for (int iteration = 0; iteration < 50; ++iteration)
    {
        Vector w {};
        for (const auto& row : rows)
        {
            const float projection = dotOf (row, v);
            for (size_t d = 0; d < w.size(); ++d)
                w[d] += projection * row[d];
        }
        const float s = std::sqrt (dotOf (w, w));
        if (! (s >= normGuard) || ! std::isfinite (s))
            break;
        for (size_t d = 0; d < v.size(); ++d)
            v[d] = w[d] / s;
    }
    return v;
}
} // namespace

void EmbeddingIndex::addEmbedding (juce::int64 sampleId, const Vector& embedding, const juce::String& tags)
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].sampleId == sampleId)
        {
            entries[i].embedding = embedding;
            entries[i].tags = tags;
            norms[i] = normOf (embedding);
            return;
        }
    entries.push_back ({ sampleId, embedding, tags });
    norms.push_back (normOf (embedding));
    projectionCacheCount = -1;
}

void EmbeddingIndex::clear()
{
    Projection released; // freed after the lock is given back
    const std::lock_guard<std::mutex> guard (entriesMutex);
    entries.clear();
    norms.clear();
    projectionCacheCount = -1;
    released = std::move (projectionCache);
}

int EmbeddingIndex::size() const
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    return static_cast<int> (entries.size());
}

int EmbeddingIndex::getProjectionCacheCount() const
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    return projectionCacheCount;
}

float EmbeddingIndex::cosineSimilarity (const Vector& a, const Vector& b)
{
    return 1.0f - cosineDistance (a, b);
}

float EmbeddingIndex::cosineDistance (const Vector& a, const Vector& b)
{
    return distanceOf (dotOf (a, b), normOf (a) * normOf (b));
}

float EmbeddingIndex::weightedCosineDistance (const Vector& a, const Vector& b, const AspectWeights& weights)
{
    float dot = 0.0f, normA = 0.0f, normB = 0.0f;
    for (int i = 0; i < dimensions; ++i)
    {
        const float w = weightFor (i, weights);
        const float wa = w * a[(size_t) i], wb = w * b[(size_t) i];
        dot += wa * wb;
        normA += wa * wa;
        normB += wb * wb;
    }
    return distanceOf (dot, std::sqrt (normA) * std::sqrt (normB));
}

std::function<float (const EmbeddingIndex::Vector&, size_t)> EmbeddingIndex::cosineTo (const Vector& query) const
{
    // The entries' norms are kept with them, so a search costs one dot product per entry.
    return [this, queryNorm = normOf (query)] (const Vector& q, size_t i)
    { return distanceOf (dotOf (q, entries[i].embedding), queryNorm * norms[i]); };
}

const EmbeddingIndex::Entry* EmbeddingIndex::findEntry (juce::int64 sampleId) const
{
    for (const auto& entry : entries)
        if (entry.sampleId == sampleId)
            return &entry;
    return nullptr;
}

template <typename Distance>
std::vector<SimilarityResult> EmbeddingIndex::topK (const Vector& query, juce::int64 skipId, bool skip, int k, Distance distance) const
{
    std::vector<SimilarityResult> results;
    results.reserve (entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (! skip || entries[i].sampleId != skipId)
            results.push_back ({ entries[i].sampleId, distance (query, i) });

    const auto count = std::min (results.size(), static_cast<size_t> (std::max (0, k)));
    const auto byDistance = [] (const SimilarityResult& a, const SimilarityResult& b) { return a.distance < b.distance; };
    std::partial_sort (results.begin(), results.begin() + static_cast<std::ptrdiff_t> (count), results.end(), byDistance);
    results.resize (count);
    return results;
}

std::vector<SimilarityResult> EmbeddingIndex::findSimilar (const Vector& query, int k) const
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    return topK (query, 0, false, k, cosineTo (query));
}

std::vector<SimilarityResult> EmbeddingIndex::findSimilar (juce::int64 sampleId, int k) const
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    const auto* entry = findEntry (sampleId);
    if (entry == nullptr)
        return {};
    const Vector query = entry->embedding;
    return topK (query, sampleId, true, k, cosineTo (query));
}

std::vector<SimilarityResult> EmbeddingIndex::findSimilarWeighted (const Vector& query, const AspectWeights& weights, int k) const
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    return topK (query, 0, false, k, [this, &weights] (const Vector& a, size_t i) { return weightedCosineDistance (a, entries[i].embedding, weights); });
}

std::vector<SimilarityResult> EmbeddingIndex::findSimilarWeighted (juce::int64 sampleId, const AspectWeights& weights, int k) const
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    const auto* entry = findEntry (sampleId);
    if (entry == nullptr)
        return {};
    const Vector query = entry->embedding;
    return topK (query, sampleId, true, k, [this, &weights] (const Vector& a, size_t i) { return weightedCosineDistance (a, entries[i].embedding, weights); });
}

std::vector<SimilarityResult> EmbeddingIndex::findSimilarSounds (juce::int64 sampleId, int k) const
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    const auto* entry = findEntry (sampleId);
    if (entry == nullptr)
        return {};

    // The positions compared: every measured one (the rest of the vector is always 0).
    std::vector<int> positions;
    for (int p = 0; p < 84; ++p)
        positions.push_back (p);
    const size_t width = positions.size();

    const auto usable = [this] (size_t i)
    {
        return std::isfinite (norms[i]) && norms[i] > normGuard
               && std::all_of (entries[i].embedding.begin(), entries[i].embedding.end(), [] (float v) { return std::isfinite (v); });
    };
    std::vector<bool> usableEntry (entries.size());
    std::vector<double> mean (width, 0.0), deviation (width, 0.0);
    int count = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        usableEntry[i] = usable (i);
        if (! usableEntry[i])
            continue;
        ++count;
        for (size_t d = 0; d < width; ++d)
            mean[d] += entries[i].embedding[(size_t) positions[d]];
    }
    const auto far = [&]
    {
        std::vector<SimilarityResult> results;
        for (const auto& e : entries)
            if (e.sampleId != sampleId && (int) results.size() < std::max (0, k))
                results.push_back ({ e.sampleId, 1.0f });
        return results;
    };
    if (count < 3)
        return far();
    for (auto& m : mean)
        m /= count;
    for (size_t i = 0; i < entries.size(); ++i)
        if (usableEntry[i])
            for (size_t d = 0; d < width; ++d)
            {
                const double x = entries[i].embedding[(size_t) positions[d]] - mean[d];
                deviation[d] += x * x;
            }
    for (auto& s : deviation)
        s = std::sqrt (s / count);

    const auto standardised = [&] (const Vector& v)
    {
        std::vector<float> z (width, 0.0f);
        for (size_t d = 0; d < width; ++d)
            if (deviation[d] > 1.0e-9)
                z[d] = (float) ((v[(size_t) positions[d]] - mean[d]) / deviation[d]);
        return z;
    };
    const auto query = standardised (entry->embedding);
    const bool queryUsable = usableEntry[(size_t) (entry - entries.data())];

    std::vector<SimilarityResult> results;
    results.reserve (entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].sampleId == sampleId)
            continue;
        float distance = 1.0f;
        if (queryUsable && usableEntry[i])
            distance = cosineDistanceVec (query, standardised (entries[i].embedding));
        results.push_back ({ entries[i].sampleId, distance });
    }
    const auto wanted = std::min (results.size(), static_cast<size_t> (std::max (0, k)));
    std::partial_sort (results.begin(), results.begin() + static_cast<std::ptrdiff_t> (wanted), results.end(),
                       [] (const SimilarityResult& a, const SimilarityResult& b) { return a.distance < b.distance; });
    results.resize (wanted);
    return results;
}

std::vector<DuplicateGroup> EmbeddingIndex::findDuplicates (float threshold) const
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    std::vector<DuplicateGroup> groups;
    const size_t n = entries.size();
    std::vector<bool> taken (n, false);

    for (size_t i = 0; i < n; ++i)
    {
        if (taken[i])
            continue;

        DuplicateGroup group;
        group.sampleIds.push_back (entries[i].sampleId);
        for (size_t j = i + 1; j < n; ++j)
        {
            if (taken[j])
                continue;
            const float d = distanceOf (dotOf (entries[i].embedding, entries[j].embedding), norms[i] * norms[j]);
            if (d < threshold)
            {
                group.sampleIds.push_back (entries[j].sampleId);
                group.maxDistance = std::max (group.maxDistance, d);
                taken[j] = true;
            }
        }

        if (group.sampleIds.size() >= 2)
        {
            taken[i] = true;
            groups.push_back (std::move (group));
        }
    }
    return groups;
}

EmbeddingIndex::Projection EmbeddingIndex::projectTo2D() const
{
    const std::lock_guard<std::mutex> guard (entriesMutex);
    const int n = static_cast<int> (entries.size());
    if (projectionCacheCount == n && projectionCache != nullptr)
        return projectionCache;

    auto points = std::make_shared<std::vector<EmbeddingPoint2D>>();
    if (n <= 1)
    {
        for (const auto& entry : entries)
            points->push_back ({ entry.sampleId, 0.0f, 0.0f, entry.tags });
        projectionCache = std::move (points);
        projectionCacheCount = n;
        return projectionCache;
    }

    // Values that are not finite take no part: they would turn every point into NaN.
    Vector mean {};
    for (const auto& entry : entries)
    {
        const auto v = finiteCopy (entry.embedding);
        for (size_t d = 0; d < mean.size(); ++d)
            mean[d] += v[d];
    }
    for (auto& value : mean)
        value /= static_cast<float> (n);

    std::vector<Vector> centred;
    centred.reserve ((size_t) n);
    for (const auto& entry : entries)
    {
        auto v = finiteCopy (entry.embedding);
        for (size_t d = 0; d < v.size(); ++d)
            v[d] -= mean[d];
        centred.push_back (v);
    }

    const auto first = principalAxis (centred);
    std::vector<Vector> deflated (centred);
    for (auto& row : deflated)
    {
        const float projection = dotOf (row, first);
        for (size_t d = 0; d < row.size(); ++d)
            row[d] -= projection * first[d];
    }
    const auto second = principalAxis (deflated);
    deflated.clear();
    deflated.shrink_to_fit();

    std::vector<std::pair<float, float>> coordinates;
    coordinates.reserve ((size_t) n);
    float scale = normGuard;
    for (const auto& row : centred)
    {
        const float p = dotOf (row, first), q = dotOf (row, second);
        coordinates.emplace_back (p, q);
        if (std::isfinite (p))
            scale = std::max (scale, std::abs (p));
        if (std::isfinite (q))
            scale = std::max (scale, std::abs (q));
    }

    points->reserve ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        auto [p, q] = coordinates[(size_t) i];
        points->push_back ({ entries[(size_t) i].sampleId, std::isfinite (p) ? p / scale : 0.0f,
                             std::isfinite (q) ? q / scale : 0.0f, entries[(size_t) i].tags });
    }
    projectionCache = std::move (points);
    projectionCacheCount = n;
    return projectionCache;
}

void EmbeddingIndex::buildFromDatabase (library::SampleLibraryDatabase& database)
{
    const auto rows = database.getAllEmbeddings ("mfcc");

    Projection released; // freed after the lock is given back
    const std::lock_guard<std::mutex> guard (entriesMutex);
    entries.clear();
    norms.clear();
    projectionCacheCount = -1;
    released = std::move (projectionCache);
    entries.reserve (rows.size());
    norms.reserve (rows.size());
    for (const auto& row : rows)
    {
        if (row.embedding.size() < static_cast<size_t> (dimensions))
            continue;
        Entry entry;
        entry.sampleId = row.id;
        std::copy_n (row.embedding.begin(), dimensions, entry.embedding.begin());
        entry.tags = row.tags;
        norms.push_back (normOf (entry.embedding));
        entries.push_back (std::move (entry));
    }
    Logger::info ("EmbeddingIndex: built MFCC index with " + juce::String (static_cast<int> (entries.size())) + " entries");
}
} // namespace kavrodaw::library
