#include "app/KnownVoices.h"

#include <gtest/gtest.h>

namespace kavrodaw::voice
{
TEST (KnownVoices, TheTableGivesIdsAndDescriptionsInMenuOrder)
{
    const std::pair<const char*, const char*> expected[] = {
        { "af_heart", "Warm (American female)" },     { "af_bella", "Bright (American female)" },
        { "af_nicole", "Smooth (American female)" },  { "af_sarah", "Clear (American female)" },
        { "af_sky", "Airy (American female)" },       { "am_adam", "Warm (American male)" },
        { "am_michael", "Firm (American male)" },     { "bf_emma", "Poised (British female)" },
        { "bf_isabella", "Refined (British female)" }, { "bm_george", "Mature (British male)" },
        { "bm_lewis", "Smooth (British male)" },
    };
    ASSERT_EQ (kVoices.size(), std::size (expected));
    const auto ids = getKnownVoices();
    for (size_t i = 0; i < kVoices.size(); ++i)
    {
        EXPECT_STREQ (kVoices[i].id, expected[i].first);
        EXPECT_STREQ (kVoices[i].description, expected[i].second);
        EXPECT_EQ (ids[(int) i], juce::String (expected[i].first));
        EXPECT_TRUE (isKnownVoice (expected[i].first));
    }
    EXPECT_FALSE (isKnownVoice ("AF_HEART"));
    EXPECT_FALSE (isKnownVoice (""));
}
} // namespace kavrodaw::voice
