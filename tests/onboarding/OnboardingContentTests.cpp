#include "onboarding/OnboardingContent.h"

#include <gtest/gtest.h>

namespace kavrodaw::onboarding
{
namespace
{
TEST (OnboardingContent, TheGenreVocabularyIsTwentyNineExactTexts)
{
    const auto genres = getCanonicalGenreOptions();
    ASSERT_EQ (genres.size(), 29);
    EXPECT_EQ (genres[0], "Hip-Hop / Rap");
    EXPECT_EQ (genres[15], "DnB (Drum and Bass)");
    EXPECT_EQ (genres[28], "Other");
}

TEST (OnboardingContent, ListsAndAcknowledgements)
{
    struct Case
    {
        juce::StringArray genres;
        const char* joined;
        const char* acknowledged;
    };
    const Case cases[] = {
        { {}, "open format", "Got it. Let's keep going." },
        { { "Phonk" }, "Phonk", "Got it -- Phonk. Let's keep going." },
        { { "Trap", "Drill" }, "Trap and Drill", "Got it -- Trap and Drill. Let's keep going." },
        { { "Trap", "Drill", "Pop" }, "Trap, Drill, and Pop", "Got it -- Trap, Drill, and Pop. Let's keep going." },
        { { "Trap", "Drill", "Pop", "R&B / Soul" }, "Trap, Drill, Pop, and R&B / Soul",
          "Got it -- Trap, Drill, Pop, and R&B / Soul. Let's keep going." },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (joinGenreList (c.genres), c.joined);
        EXPECT_EQ (acknowledgementForGenres (c.genres), c.acknowledged);
    }
}
} // namespace
} // namespace kavrodaw::onboarding
