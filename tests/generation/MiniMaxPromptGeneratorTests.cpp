#include "generation/MiniMaxPromptGenerator.h"

#include <gtest/gtest.h>

namespace kavrodaw::generation
{
namespace
{
    /** The table entry the text holds right after `after`, or -1. */
    int entryAfter (const juce::String& text, const juce::String& after, const juce::StringArray& table)
    {
        const int at = text.indexOf (after);
        if (at < 0)
            return -1;
        const auto rest = text.substring (at + after.length());
        for (int i = 0; i < table.size(); ++i)
            if (rest.startsWith (table[i] + ". "))
                return i;
        return -1;
    }

    juce::StringArray featuredInstruments (const juce::String& text)
    {
        const int at = text.indexOf ("Featuring ");
        if (at < 0)
            return {};
        // No instrument holds a comma, so the list splits at its commas.
        const auto list = text.substring (at + 10).upToLastOccurrenceOf (".", false, false).replace (", and ", ", ");
        juce::StringArray joined;
        for (const auto& token : juce::StringArray::fromTokens (list, ",", ""))
            joined.add (token.trim());
        return joined;
    }
} // namespace

TEST (MiniMaxPromptGenerator, SeededPromptsKeepTheirShapeForSongsAndInstrumentalPieces)
{
    struct Case
    {
        bool instrumental;
        const char* kind;
        const juce::StringArray* styles;
        const char* never;
    };
    const Case cases[] = { { false, " song. ", &vocalStyles, "Instrumental with" },
                           { true, " instrumental piece. ", &instrumentalFocuses, " song. " } };

    for (const auto& c : cases)
    {
        juce::Random random (c.instrumental ? 7 : 11);
        bool sawFusion = false, sawThree = false, sawTwo = false;
        for (int i = 0; i < 400; ++i)
        {
            const auto prompt = MiniMaxPromptGenerator::generate (c.instrumental, random);
            const auto& text = prompt.text;
            SCOPED_TRACE (text.toStdString());

            EXPECT_TRUE (text.startsWith ("A "));
            EXPECT_GE (prompt.bpm, 60);
            EXPECT_LE (prompt.bpm, 160);
            EXPECT_TRUE (text.contains (" " + juce::String (prompt.bpm) + " BPM "));

            EXPECT_GE (entryAfter (text, c.kind, *c.styles), 0);
            EXPECT_FALSE (text.contains (c.never));

            // The scene sentence begins with a capital: About or Evoking.
            const auto afterStyle = text.fromFirstOccurrenceOf (c.kind, false, false).fromFirstOccurrenceOf (". ", false, false);
            EXPECT_TRUE (afterStyle.startsWith ("About ") || afterStyle.startsWith ("Evoking ")) << afterStyle;

            if (text.contains (" fusion"))
            {
                sawFusion = true;
                const auto tail = text.upToFirstOccurrenceOf (" fusion", false, false);
                bool secondGenre = false;
                for (const auto& genre : genres)
                    secondGenre |= tail.endsWith (" and " + genre);
                EXPECT_TRUE (secondGenre) << tail;
            }

            const auto featured = featuredInstruments (text);
            EXPECT_GE (featured.size(), 2);
            EXPECT_LE (featured.size(), 3);
            for (const auto& instrument : featured)
                EXPECT_TRUE (instruments.contains (instrument)) << instrument;
            auto distinct = featured;
            distinct.removeDuplicates (false);
            EXPECT_EQ (distinct.size(), featured.size());
            sawTwo |= featured.size() == 2;
            sawThree |= featured.size() == 3;
            if (featured.size() == 2)
            {
                EXPECT_TRUE (text.endsWith (featured[0] + ", and " + featured[1] + "."));
            }
        }
        EXPECT_TRUE (sawFusion && sawTwo && sawThree);
    }
}

TEST (MiniMaxPromptGenerator, TheSameSeedGivesTheSamePrompt)
{
    juce::Random a (42), b (42);
    for (int i = 0; i < 20; ++i)
    {
        const auto first = MiniMaxPromptGenerator::generate (i % 2 == 0, a);
        const auto second = MiniMaxPromptGenerator::generate (i % 2 == 0, b);
        EXPECT_EQ (first.text, second.text);
        EXPECT_EQ (first.bpm, second.bpm);
    }
}
} // namespace kavrodaw::generation
