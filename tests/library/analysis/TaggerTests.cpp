#include "library/analysis/SampleTagger.h"

#include <gtest/gtest.h>

namespace kavrodaw::library
{
namespace
{
    std::vector<float> features (float e0, float v, float cm, float cs, float z)
    {
        std::vector<float> e (128, 0.0f);
        e[0] = e0;
        for (int i = 40; i < 80; ++i)
            e[(size_t) i] = v;
        e[80] = cm;
        e[81] = cs;
        e[82] = z;
        return e;
    }
} // namespace

TEST (SampleTagger, HeuristicTagsFollowTheScoresAndTheDuration)
{
    SampleTagger tagger;
    const std::vector<float> zeros (128, 0.0f);
    struct Case { std::vector<float> embedding; int count; int durationMs; const char* expected; };
    const Case cases[] = {
        // Weaker guesses (vocal, bass, chord score below 0.5) are no tags.
        { zeros, 128, 0, "one-shot" },
        { zeros, 128, 300, "one-shot" },
        { zeros, 128, 50, "one-shot" },
        { zeros, 128, 5000, "loop" },
        { zeros, 84, 0, "one-shot" },
        { zeros, 83, 0, "" },
        // perc and one-shot tie at 0.5: vocabulary order; atmo (0.33) would be a fourth tag.
        { features (0.0f, 0.0f, 3000.0f, 3000.0f, 0.0f), 128, 1000, "vocal, perc, one-shot" },
        // hat and fx tie at 1: vocabulary order; loop (0.5 from the duration) stays fourth.
        { features (0.0f, 2.2f, 12000.0f, 7000.0f, 0.7f), 128, 8000, "hat, fx, atmo" },
        // Nothing reaching the threshold: no tag.
        { features (0.0f, 1.2f, 20000.0f, 0.0f, 0.0f), 128, 1000, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tagger.heuristicTag (c.embedding.data(), c.count, c.durationMs), c.expected) << c.durationMs;
    EXPECT_EQ (tagger.tag (nullptr, 128, 0), "");

    const auto sc = SampleTagger::scores (zeros.data(), 128, 0);
    ASSERT_EQ (sc.size(), 15u);
    EXPECT_NEAR (sc[14], 0.5f, 1e-6f);
    EXPECT_NEAR (sc[12], 0.49999f, 1e-5f);
    EXPECT_NEAR (sc[5], 0.3749f, 1e-4f);

    EXPECT_EQ (SampleTagger::tagName (0), "kick");
    EXPECT_EQ (SampleTagger::tagName (14), "one-shot");
    EXPECT_EQ (SampleTagger::tagName (15), "");
    EXPECT_EQ (SampleTagger::tagName (-1), "");
    EXPECT_EQ (SampleTagger::allTagNames().size(), 15u);
}

TEST (GenreTagger, BestGenreAboveTheFloor)
{
    const std::vector<float> zeros (128, 0.0f);
    EXPECT_EQ (GenreTagger::classify (0.0, zeros.data(), 128), "ambient");
    EXPECT_NEAR (GenreTagger::scoreAmbient (0.0, 0, 0, 0), 0.1344f, 1e-6f);
    EXPECT_EQ (GenreTagger::classify (30.0, zeros.data(), 128), "");
    EXPECT_NEAR (GenreTagger::scoreAmbient (30.0, 0, 0, 0), 0.0504f, 1e-6f);
    EXPECT_EQ (GenreTagger::classify (120.0, zeros.data(), 83), "");
    EXPECT_EQ (GenreTagger::classify (120.0, nullptr, 128), "");

    const auto techno = features (0.0f, 0.8f, 9000.0f, 1000.0f, 0.45f);
    EXPECT_EQ (GenreTagger::classify (124.0, techno.data(), 128), "techno");
    EXPECT_NEAR (GenreTagger::scoreTechno (124.0, 9000.0f, 0.45f), 0.359f, 1e-3f);
    EXPECT_NEAR (GenreTagger::scoreTrap (124.0, 9000.0f, 0.45f), 0.216f, 1e-3f);
    EXPECT_NEAR (GenreTagger::scorePop (124.0, 9000.0f, 0.8f), 0.09f, 1e-3f);
    EXPECT_NEAR (GenreTagger::scoreHouse (124.0, 9000.0f, 0.45f, 0.8f), 0.048f, 1e-3f);

    struct Fit { double bpm; float house; };
    const Fit fits[] = { { 118.0, 1.0f }, { 132.0, 1.0f }, { 110.5, 0.5f }, { 147.0, 0.0f }, { -5.0, 0.0f } };
    for (const auto& f : fits)
        EXPECT_NEAR (GenreTagger::scoreHouse (f.bpm, 0.0f, 0.0f, 2.0f) / (0.8f * 0.9f * 0.8f), f.house, 1e-5f) << f.bpm;

    EXPECT_EQ (GenreTagger::genreName (0), "house");
    EXPECT_EQ (GenreTagger::genreName (6), "pop");
    EXPECT_EQ (GenreTagger::genreName (7), "");
}
} // namespace kavrodaw::library
