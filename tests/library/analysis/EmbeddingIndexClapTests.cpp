#include "library/analysis/EmbeddingIndex.h"
#include "library/catalogue/SampleLibraryDatabase.h"

#include "../ClapTestSupport.h"
#include "../LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace kavrodaw::library
{
namespace
{
    std::vector<float> unitAt (int dims, int position, float value = 1.0f)
    {
        std::vector<float> v ((size_t) dims, 0.0f);
        v[(size_t) position] = value;
        return v;
    }

    /** An embedder that always answers the same text vector. */
    std::unique_ptr<test::TestClapEmbedder> answering (std::vector<float> q, bool ready = true)
    {
        auto e = std::make_unique<test::TestClapEmbedder> ((int) q.size(), ready);
        e->textHook = [q] (const juce::String&) { return q; };
        return e;
    }
} // namespace

TEST (EmbeddingIndexClap, DistancesUseTheCommonPrefix)
{
    struct Case { std::vector<float> a, b; float similarity; };
    const Case cases[] = {
        { { 1, 0 }, { 1, 0 }, 1.0f },
        { { 1, 0 }, { 0, 1 }, 0.0f },
        { { 1, 0, 5 }, { 1, 0 }, 1.0f },
        { { 1, 1, 1, 1 }, { 1, 0, 0, 0 }, 0.5f },
        { {}, { 1 }, 0.0f },
        { { 0, 0 }, { 1, 0 }, 0.0f },
        { { 1e-7f, 0 }, { 1e-7f, 0 }, 0.0f },
        { { -1, 0 }, { 1, 0 }, -1.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (EmbeddingIndex::cosineSimilarityVec (c.a, c.b), c.similarity, 1e-6f);
        EXPECT_NEAR (EmbeddingIndex::cosineDistanceVec (c.a, c.b), 1.0f - c.similarity, 1e-6f);
    }
}

TEST (EmbeddingIndexClap, TextQueriesKeepCloseSamplesNearestFirst)
{
    test::LibraryLogCapture log;
    EmbeddingIndex index;
    std::vector<float> q (16, 0.0f);
    q[0] = 1.0f;
    index.setClapEmbedder (answering (q));
    EXPECT_EQ (log.countContaining ("EmbeddingIndex: CLAP embedder ready"), 1);
    EXPECT_TRUE (index.isClapAvailable());
    EXPECT_TRUE (index.queryByText ("kick", 10).empty()) << "an empty index answers nothing";

    index.addClapEmbedding (1, unitAt (16, 0), "same");
    index.addClapEmbedding (2, std::vector<float> (16, 1.0f), "exactly 0.75");
    index.addClapEmbedding (3, std::vector<float> (16, 0.0f), "zeros");
    index.addClapEmbedding (4, {}, "empty");
    index.addClapEmbedding (5, { 1.0f, 0.5f }, "short, over the common prefix");
    index.addClapEmbedding (6, unitAt (16, 3), "orthogonal");
    index.addClapEmbedding (6, { 1.0f, 1.0f, 0.0f }, "replaced");
    EXPECT_EQ (index.clapSize(), 6);

    auto results = index.queryByText ("kick", 10);
    ASSERT_EQ (results.size(), 3u);
    EXPECT_EQ (results[0].sampleId, 1);
    EXPECT_NEAR (results[0].distance, 0.0f, 1e-6f);
    EXPECT_EQ (results[1].sampleId, 5);
    EXPECT_NEAR (results[1].distance, 1.0f - 1.0f / std::sqrt (1.25f), 1e-5f);
    EXPECT_EQ (results[2].sampleId, 6);
    EXPECT_EQ (log.countContaining ("EmbeddingIndex::queryByText 'kick': 6 entries, dist min=0.000 max=1.000 mean="), 1);
    EXPECT_EQ (log.countContaining (", 3 passed threshold"), 1);

    struct KCase { int k; size_t expected; };
    for (const auto& c : { KCase { 2, 2 }, KCase { 0, 0 }, KCase { -1, 0 }, KCase { 1000, 3 } })
        EXPECT_EQ (index.queryByText ("kick", c.k).size(), c.expected) << c.k;
    EXPECT_EQ (log.countContaining ("EmbeddingIndex::queryByText 'kick'"), 5) << "k 0 still logs";

    // 500 candidates, k 200: the 200 nearest in order.
    EmbeddingIndex big;
    big.setClapEmbedder (answering ({ 1.0f, 0.0f }));
    for (int i = 0; i < 500; ++i)
        big.addClapEmbedding (1000 + i, { 1.0f, (float) i / 1000.0f }, {});
    results = big.queryByText ("x", 200);
    ASSERT_EQ (results.size(), 200u);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ (results[i].sampleId, 1000 + (juce::int64) i);

    // An empty text embedding: a warning naming the text, no results.
    auto silent = std::make_unique<test::TestClapEmbedder> (16);
    silent->textHook = [] (const juce::String&) { return std::vector<float>(); };
    index.setClapEmbedder (std::move (silent));
    EXPECT_TRUE (index.queryByText ("snare roll", 10).empty());
    EXPECT_EQ (log.countContaining ("EmbeddingIndex::queryByText: embedText returned empty for: snare roll"), 1);
}

TEST (EmbeddingIndexClap, TheModelLoadsLazilyOncePerDirectorySetting)
{
    test::LibraryLogCapture log;
    EmbeddingIndex index;
    EXPECT_FALSE (index.isClapAvailable());
    EXPECT_FALSE (index.isClapAvailable());
    EXPECT_EQ (log.countContaining ("EmbeddingIndex: no CLAP model directory set"), 1);

    juce::TemporaryFile tf;
    const auto dir = tf.getFile();
    dir.createDirectory();
    index.setClapEmbedder (answering ({ 1.0f, 0.0f }));
    index.addClapEmbedding (1, { 1.0f, 0.0f }, {});
    index.setClapModelDirectory (dir);
    EXPECT_TRUE (index.isClapAvailable()) << "a failed load keeps the embedder installed before";
    EXPECT_EQ (log.countContaining ("EmbeddingIndex: lazy-loading CLAP embedder from " + dir.getFullPathName()), 1);
    EXPECT_EQ (log.countContaining ("EmbeddingIndex: CLAP embedder load failed"), 1);
    EXPECT_EQ (index.queryByText ("x", 5).size(), 1u);
    EXPECT_EQ (log.countContaining ("lazy-loading"), 1) << "no retry until the directory is set again";

    index.setClapModelDirectory (dir);
    index.isClapAvailable();
    EXPECT_EQ (log.countContaining ("lazy-loading"), 2);

    index.setClapEmbedder (nullptr);
    EXPECT_EQ (log.countContaining ("EmbeddingIndex: CLAP embedder cleared"), 1);
    EXPECT_FALSE (index.isClapAvailable());
    EXPECT_EQ (log.countContaining ("lazy-loading"), 3) << "a null embedder re-arms the lazy load";

    index.setClapEmbedder (answering ({ 1.0f }, false));
    EXPECT_EQ (log.countContaining ("EmbeddingIndex: CLAP embedder cleared"), 2);
    EXPECT_FALSE (index.isClapAvailable());
    EXPECT_TRUE (index.queryByText ("x", 5).empty());
    dir.deleteRecursively();
}

TEST (EmbeddingIndexClap, BuildsFromTheCatalogueSkippingEmptyVectors)
{
    test::LibraryLogCapture log;
    juce::TemporaryFile tf;
    const auto dir = tf.getFile();
    dir.createDirectory();
    {
        library::SampleLibraryDatabase db;
        ASSERT_TRUE (db.open (dir.getChildFile ("lib.db")));
        std::vector<juce::int64> ids;
        for (int i = 0; i < 4; ++i)
        {
            library::SampleRecord r;
            r.path = "/lib/s" + juce::String (i) + ".wav";
            r.name = "s" + juce::String (i);
            r.tags = juce::String ("tag") + juce::String (i);
            ids.push_back (db.upsertSample (r));
        }
        const float a[] = { 1.0f, 0.0f, 0.0f };
        const float b[] = { 0.0f, 1.0f };
        db.updateClapEmbedding (ids[0], a, 3);
        db.updateClapEmbedding (ids[1], b, 2);
        db.updateClapEmbedding (ids[2], a, 0);

        EmbeddingIndex index;
        index.addClapEmbedding (999, { 1.0f }, "stale");
        index.buildClapFromDatabase (db);
        EXPECT_EQ (index.clapSize(), 2);
        EXPECT_EQ (log.countContaining ("EmbeddingIndex: built CLAP index with 2 entries"), 1);
        index.setClapEmbedder (answering ({ 1.0f, 0.0f, 0.0f }));
        const auto results = index.queryByText ("x", 10);
        ASSERT_EQ (results.size(), 1u);
        EXPECT_EQ (results[0].sampleId, ids[0]);
    }
    dir.deleteRecursively();
}
} // namespace kavrodaw::library
