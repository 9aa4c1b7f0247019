#include <gtest/gtest.h>

#include <map>

#include "library/LibraryTestSupport.h"
#include "library/analysis/EmbeddingIndex.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "support/TempAppData.h"

#include <cmath>
#include <limits>

using namespace kavrodaw;
using kavrodaw::library::AspectWeights;
using kavrodaw::library::EmbeddingIndex;
using Vector = EmbeddingIndex::Vector;

namespace
{
Vector basis (size_t position, float value = 1.0f)
{
    Vector v {};
    v[position] = value;
    return v;
}

Vector mix (float a, float b)
{
    Vector v {};
    v[0] = a;
    v[1] = b;
    return v;
}

juce::String ids (const std::vector<kavrodaw::library::SimilarityResult>& results)
{
    juce::StringArray parts;
    for (const auto& r : results)
        parts.add (juce::String (r.sampleId));
    return parts.joinIntoString (",");
}
} // namespace

TEST (EmbeddingIndex, DistancesAreCosineAndGuardDegenerateVectors)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        Vector a, b;
        float distance;
    };
    const Case cases[] = {
        { "same direction", mix (1, 1), mix (3, 3), 0.0f },
        { "orthogonal", basis (0), basis (5), 1.0f },
        { "opposite", basis (3), basis (3, -2.0f), 2.0f },
        { "zero vector", Vector {}, basis (1), 1.0f },
        { "tiny vector", basis (0, 1.0e-7f), basis (0, 1.0e-7f), 1.0f },
        { "NaN", basis (0, nan), basis (0), 1.0f },
        { "infinity", basis (0, inf), basis (0), 1.0f },
        { "huge values", basis (0, 1.0e30f), basis (0, 1.0e30f), 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_NEAR (EmbeddingIndex::cosineDistance (c.a, c.b), c.distance, 1.0e-5f);
        EXPECT_NEAR (EmbeddingIndex::cosineSimilarity (c.a, c.b), 1.0f - c.distance, 1.0e-5f);
    }

    Vector a {}, b {};
    for (size_t i = 0; i < 128; ++i)
    {
        a[i] = std::sin ((float) i);
        b[i] = std::cos ((float) i * 0.7f);
    }
    EXPECT_NEAR (EmbeddingIndex::weightedCosineDistance (a, b, { 1, 1, 1, 1, 1 }), EmbeddingIndex::cosineDistance (a, b), 1.0e-5f);
    EXPECT_NEAR (EmbeddingIndex::weightedCosineDistance (a, b, { -2, -2, -2, -2, -2 }), EmbeddingIndex::cosineDistance (a, b), 1.0e-5f);

    // With timbre weighted 0, positions 0-39 take no part.
    auto c = a;
    for (size_t i = 0; i < 40; ++i)
        c[i] = -a[i] * 5.0f;
    EXPECT_NEAR (EmbeddingIndex::weightedCosineDistance (a, c, { 0, 1, 1, 1, 1 }), 0.0f, 1.0e-5f);
    EXPECT_GT (EmbeddingIndex::weightedCosineDistance (a, c, { 1, 1, 1, 1, 1 }), 0.5f);
}

TEST (EmbeddingIndex, NearestSamplesForAVectorOrAnId)
{
    EmbeddingIndex index;
    EXPECT_TRUE (index.findSimilar (basis (0), 5).empty());
    EXPECT_TRUE (index.findSimilar (1, 5).empty());
    EXPECT_TRUE (index.findDuplicates (0.05f).empty());

    index.addEmbedding (1, mix (1.0f, 0.0f), "kick");
    index.addEmbedding (2, mix (1.0f, 0.1f), "kick");
    index.addEmbedding (3, mix (1.0f, 1.0f), "snare");
    index.addEmbedding (4, mix (0.0f, 1.0f), "hat");
    index.addEmbedding (5, basis (64, std::numeric_limits<float>::quiet_NaN()), "broken");
    EXPECT_EQ (index.size(), 5);

    const auto exact = index.findSimilar (mix (1.0f, 0.0f), 3);
    EXPECT_EQ (ids (exact), "1,2,3");
    EXPECT_NEAR (exact[0].distance, 0.0f, 1.0e-6f);

    struct Case
    {
        juce::int64 id;
        int k;
        const char* expected;
    };
    const Case cases[] = {
        { 1, 2, "2,3" },       { 1, 0, "" },         { 1, -7, "" },     { 4, 2, "3,2" },
        { 99, 3, "" },         { 5, 1, "1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " k=" + juce::String (c.k));
        const auto found = index.findSimilar (c.id, c.k);
        if (c.id == 5) // a broken vector is at distance 1 from everything
        {
            ASSERT_EQ (found.size(), 1u);
            EXPECT_FLOAT_EQ (found[0].distance, 1.0f);
            continue;
        }
        EXPECT_EQ (ids (found), c.expected);
        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_LE (found[i - 1].distance, found[i].distance);
    }

    EXPECT_EQ (index.findSimilar (4, std::numeric_limits<int>::max()).size(), 4u);
    for (const auto& r : index.findSimilar (Vector {}, 10))
        EXPECT_FLOAT_EQ (r.distance, 1.0f);

    const AspectWeights onlyTimbre { 1, 0, 0, 0, 0 };
    EXPECT_EQ (ids (index.findSimilarWeighted (2, onlyTimbre, 2)), "1,3");
    EXPECT_EQ (ids (index.findSimilarWeighted (mix (0, 1), onlyTimbre, -1)), "");

    // Replacing an id's vector keeps one entry per id.
    index.addEmbedding (4, mix (1.0f, 0.0f), "moved");
    EXPECT_EQ (index.size(), 5);
    EXPECT_EQ (ids (index.findSimilar (1, 1)), "4");
}

TEST (EmbeddingIndex, SoundSearchNeedsALibraryToStandardiseOver)
{
    EmbeddingIndex index;
    EmbeddingIndex::Vector a {}, b {}, zero {};
    a[0] = 1.0f;
    b[1] = 1.0f;
    index.addEmbedding (1, a, {});
    index.addEmbedding (2, b, {});
    EXPECT_TRUE (index.findSimilarSounds (99, 5).empty());
    // Two usable entries are no library: every distance is 1.
    for (const auto& r : index.findSimilarSounds (1, 5))
        EXPECT_FLOAT_EQ (r.distance, 1.0f);

    EmbeddingIndex::Vector c = a;
    c[80] = 5000.0f;
    index.addEmbedding (3, c, {});
    index.addEmbedding (4, zero, {});
    std::map<juce::int64, float> fromA;
    for (const auto& r : index.findSimilarSounds (1, 3))
        fromA[r.sampleId] = r.distance;
    ASSERT_EQ (fromA.size(), 3u);
    EXPECT_LT (fromA[3], fromA[2]); // a twin in all but brightness is nearer than a different sound
    EXPECT_FLOAT_EQ (fromA[4], 1.0f);
    const auto found = index.findSimilarSounds (4, 5);
    ASSERT_EQ (found.size(), 3u);
    for (const auto& r : found)
        EXPECT_FLOAT_EQ (r.distance, 1.0f); // a zero vector is near nothing
    EXPECT_TRUE (index.findSimilarSounds (1, 0).empty());
}
TEST (EmbeddingIndex, DuplicateGroupsAreDecidedAgainstTheirLeader)
{
    // d(A,B) and d(B,C) are below 0.05, d(A,C) is not.
    const float angle = 0.28f;
    auto at = [] (float radians) { return mix (std::cos (radians), std::sin (radians)); };
    EmbeddingIndex index;
    index.addEmbedding (10, at (0.0f), "A");
    index.addEmbedding (11, at (angle), "B");
    index.addEmbedding (12, at (2.0f * angle), "C");
    index.addEmbedding (13, at (2.0f * angle + 0.01f), "D");
    index.addEmbedding (14, Vector {}, "zero");
    index.addEmbedding (15, Vector {}, "zero too");
    ASSERT_LT (EmbeddingIndex::cosineDistance (at (0.0f), at (angle)), 0.05f);
    ASSERT_GE (EmbeddingIndex::cosineDistance (at (0.0f), at (2.0f * angle)), 0.05f);

    const auto groups = index.findDuplicates (0.05f);
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].sampleIds, (std::vector<juce::int64> { 10, 11 }));
    EXPECT_NEAR (groups[0].maxDistance, EmbeddingIndex::cosineDistance (at (0.0f), at (angle)), 1.0e-6f);
    EXPECT_EQ (groups[1].sampleIds, (std::vector<juce::int64> { 12, 13 }));
    EXPECT_TRUE (index.findDuplicates (1.0f).size() >= 1u);
    for (const auto& g : index.findDuplicates (1.0f))
        for (auto id : g.sampleIds)
            EXPECT_LT (id, 14); // zero vectors never group
}

TEST (EmbeddingIndex, ProjectionIsScaledToTheUnitSquareAndCachedByCount)
{
    EmbeddingIndex index;
    ASSERT_NE (index.projectTo2D(), nullptr);
    EXPECT_TRUE (index.projectTo2D()->empty());
    EXPECT_EQ (index.getProjectionCacheCount(), 0);

    index.addEmbedding (1, mix (3, 4), "one");
    const auto singleShared = index.projectTo2D();
    const auto& single = *singleShared;
    ASSERT_EQ (single.size(), 1u);
    EXPECT_EQ (single[0].x, 0.0f);
    EXPECT_EQ (single[0].y, 0.0f);
    EXPECT_EQ (single[0].tags, "one");

    index.addEmbedding (2, mix (-1, 7), "two");
    const auto pairShared = index.projectTo2D();
    const auto& pair = *pairShared;
    ASSERT_EQ (pair.size(), 2u);
    EXPECT_NEAR (pair[0].x, -pair[1].x, 1.0e-6f);
    EXPECT_FLOAT_EQ (std::max ({ std::abs (pair[0].x), std::abs (pair[0].y), std::abs (pair[1].x), std::abs (pair[1].y) }), 1.0f);

    // Replacing a vector keeps the cached points (the very same list); a new id recomputes
    // them into a new list and leaves the one a caller holds as it was.
    index.addEmbedding (2, mix (50, -50), "two");
    EXPECT_EQ (index.projectTo2D(), pairShared);
    const auto pairBefore = pair;
    index.addEmbedding (3, mix (2, 2), "three");
    EXPECT_EQ (index.getProjectionCacheCount(), -1);
    const auto threeShared = index.projectTo2D();
    EXPECT_NE (threeShared, pairShared);
    ASSERT_EQ (pair.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (pair[i].sampleId, pairBefore[i].sampleId);
        EXPECT_EQ (pair[i].x, pairBefore[i].x);
        EXPECT_EQ (pair[i].y, pairBefore[i].y);
    }
    const auto& three = *threeShared;
    EXPECT_EQ (three.size(), 3u);
    for (const auto& p : three)
    {
        EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
        EXPECT_LE (std::abs (p.x), 1.0f);
        EXPECT_LE (std::abs (p.y), 1.0f);
    }

    EmbeddingIndex same;
    for (int i = 0; i < 4; ++i)
        same.addEmbedding (i, mix (1, 2), {});
    same.addEmbedding (9, basis (7, std::numeric_limits<float>::infinity()), {});
    const auto pointsShared = same.projectTo2D();
    const auto& points = *pointsShared;
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ (points[(size_t) i].x, points[0].x);
        EXPECT_EQ (points[(size_t) i].y, points[0].y);
    }
    for (const auto& p : points)
        EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
}

TEST (EmbeddingIndex, BuildTakesWholeMfccRowsFromTheCatalogue)
{
    test::TempAppData appData;
    kavrodaw::library::SampleLibraryDatabase db;
    ASSERT_TRUE (db.open (appData.getRoot().getChildFile ("sample_library.db")));

    auto addRow = [&db] (const juce::String& name, const std::vector<float>& values)
    {
        kavrodaw::library::SampleRecord r;
        r.path = "/lib/" + name + ".wav";
        r.name = name;
        r.tags = name + " tag";
        const auto id = db.upsertSample (r);
        db.updateEmbedding (id, values.data(), (int) values.size());
        return id;
    };
    std::vector<float> full (128, 0.5f), longer (130, 0.25f), shorter (127, 1.0f), zeros (128, 0.0f), nans (128, std::nanf (""));
    full[3] = 2.0f;
    const auto fullId = addRow ("full", full);
    const auto longerId = addRow ("longer", longer);
    addRow ("shorter", shorter);
    addRow ("empty", {});
    const auto zeroId = addRow ("zeros", zeros);
    const auto nanId = addRow ("nans", nans);
    test::RawConnection raw (appData.getRoot().getChildFile ("sample_library.db"));
    const auto otherId = addRow ("other type", full);
    ASSERT_TRUE (raw.exec ("UPDATE samples SET embedding_type = 'clap' WHERE id = " + juce::String (otherId)));

    test::LibraryLogCapture log;
    EmbeddingIndex index;
    index.addEmbedding (999, basis (0), "stale");
    index.projectTo2D();
    index.buildFromDatabase (db);
    EXPECT_EQ (index.size(), 4);
    EXPECT_EQ (index.getProjectionCacheCount(), -1);
    EXPECT_EQ (log.countContaining ("EmbeddingIndex: built MFCC index with 4 entries"), 1);
    EXPECT_TRUE (index.findSimilar (999, 1).empty());

    const auto near = index.findSimilar (fullId, 10);
    ASSERT_EQ (near.size(), 3u);
    EXPECT_EQ (near[0].sampleId, longerId);
    EXPECT_LT (near[0].distance, 0.1f);
    for (size_t i = 1; i < near.size(); ++i)
    {
        EXPECT_TRUE (near[i].sampleId == zeroId || near[i].sampleId == nanId);
        EXPECT_FLOAT_EQ (near[i].distance, 1.0f);
    }

    const auto points = index.projectTo2D();
    ASSERT_EQ (points->size(), 4u);
    EXPECT_EQ ((*points)[0].tags, "full tag");

    db.close();
    index.buildFromDatabase (db); // a closed catalogue gives an empty index
    EXPECT_EQ (index.size(), 0);
}
