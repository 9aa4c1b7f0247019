#include "game/GameEngine.h"
#include "game/GameText.h"

#include <gtest/gtest.h>

namespace kavrodaw::game
{
namespace
{
    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

TEST (GameText, StripMarkdownKeepsTheCoachLinesOfAMixedAnswer)
{
    const auto answer = juce::String ("## Great start\r\n"
                                      "You nailed the **groove** and the *swing*.\n"
                                      "```python\nprint('no')\n```\n"
                                      "{\n  \"score\": 8,\n  \"feedback\": \"x\"\n}\n"
                                      "\n   \n"
                                      "1. Tighten the kick\n");
    EXPECT_EQ (GameEngine::stripMarkdown (answer), "Great start\nYou nailed the groove and the *swing*.\n- Tighten the kick");
}

TEST (GameText, StripMarkdownLineByLine)
{
    const struct
    {
        juce::String in, out;
    } cases[] = {
        { "3.14 is the ratio", "- 14 is the ratio" },
        { "12. Twelfth step", "- Twelfth step" },
        { "1.", "1." },
        { "+ plus item", "- plus item" },
        { "#### Deep heading", "Deep heading" },
        { "#hashtag stays", "#hashtag stays" },
        { "Use `reverb` __sparingly__", "Use reverb sparingly" },
        { utf8 ("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80"), "" },
        { utf8 ("\xe2\x99\xaa Hook"), "# Hook" },
        { utf8 ("\xe2\x80\x9cQuote\xe2\x80\x9d \xe2\x80\x94 done\xe2\x80\xa6 A\xe2\x86\x92" "B \xe2\x98\x85"), "\"Quote\" - done... A->B *" },
        { utf8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xb5 ok"), utf8 ("Caf\xc3\xa9 # ok") },
        { "\"score\": 9,", "" },
        { "\"quoted\" line without a key", "\"quoted\" line without a key" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (GameEngine::stripMarkdown (c.in), c.out) << c.in;
}

TEST (GameText, StripMarkdownFollowsBracesAcrossLines)
{
    EXPECT_EQ (GameEngine::stripMarkdown ("{\"a\": {\n\"b\": 1\n}\n}\nafter"), "after");
    EXPECT_EQ (GameEngine::stripMarkdown ("{} single\nkept"), "kept");
}

TEST (GameText, ExtractJsonFromMarkdown)
{
    const struct
    {
        juce::String in, out;
    } cases[] = {
        { "```json\n{\"a\": 1}\n```", "{\"a\": 1}" },
        { "  ```\n{\"a\": 1}```  ", "{\"a\": 1}" },
        { "Here you go:\n```json\n{\"a\": 1}\n```", "Here you go:\n```json\n{\"a\": 1}\n```" },
        { "  {\"a\": 1}\n", "{\"a\": 1}" },
        { "```", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (GameEngine::extractJsonFromMarkdown (c.in), c.out) << c.in;
}

TEST (GameText, KeySplit)
{
    const struct
    {
        const char* key;
        const char* root;
        const char* scale;
    } cases[] = {
        { "F#m", "F#", "minor" },
        { "A minor", "A", "minor" },
        { "Eb major", "Eb", "major" },
        { "D dorian", "D dorian", "major" },
        { " C ", "C", "major" },
        { "Bbm ", "Bb", "minor" },
    };
    for (const auto& c : cases)
    {
        const auto [root, scale] = GameEngine::splitKey (c.key);
        EXPECT_EQ (root, c.root) << c.key;
        EXPECT_EQ (scale, c.scale) << c.key;
    }
}

TEST (GameText, InstrumentRolesAndMidiStyles)
{
    const std::pair<const char*, const char*> roles[] = {
        { "808 Bass", "drums" }, { "Sub Bass", "bass" }, { "Rhodes Keys", "chords" }, { "Lead Vocal", "lead" },
        { "Synth Arp", "arp" },  { "Electric Guitar", "melody" }, { "Strings", "chords" }, { "Drum Kit", "drums" },
    };
    for (const auto& [name, role] : roles)
        EXPECT_EQ (GameEngine::instrumentToRole (name), role) << name;

    const std::pair<const char*, const char*> styles[] = {
        { "Trap", "trap" }, { "East Coast Hip Hop", "boom_bap" }, { "Lo-Fi Beats", "lofi" }, { "UK Drill", "drill" },
        { "Deep House", "house" }, { "Techno", "techno" }, { "Trance", "trance" }, { "Dubstep", "dubstep" },
        { "Electronic", "edm" }, { "Death Metal", "metal" }, { "Jazz", "" }, { "Trap Metal", "trap" },
    };
    for (const auto& [genre, style] : styles)
        EXPECT_EQ (GameEngine::genreToMidiStyle (genre), style) << genre;
}

TEST (GameText, ScoringRules)
{
    EXPECT_EQ (GameEngine::defaultTotalScore ({ { 0, 1, "", 7 }, { 1, 1, "", 8 }, { 2, 0, "Skipped", 3 } }), 60);
    EXPECT_EQ (GameEngine::defaultTotalScore ({}), 50);

    const std::pair<juce::var, int> reviewScores[] = {
        { 8, 8 }, { "8", 8 }, { 0, 7 }, { 11, 7 }, { juce::var(), 7 }, { "great", 7 },
        { std::numeric_limits<double>::quiet_NaN(), 7 }, { 9.9, 9 }, { 10, 10 }, { 1, 1 },
    };
    for (const auto& [given, expected] : reviewScores)
        EXPECT_EQ (GameEngine::reviewScore (given), expected) << given.toString();

    const std::pair<juce::var, int> totals[] = {
        { 150, 150 }, { -5, 50 }, { 0, 50 }, { 1.0e12, 1000000 }, { "75", 75 },
        { std::numeric_limits<double>::quiet_NaN(), 50 }, { juce::var(), 50 },
    };
    for (const auto& [given, expected] : totals)
        EXPECT_EQ (GameEngine::totalScoreOf (given, 50), expected) << given.toString();
}

TEST (GameText, DifficultySetsPhaseLengthAndXp)
{
    const struct
    {
        Difficulty d;
        const char* name;
        int seconds;
        int xpFor75;
    } cases[] = {
        { Difficulty::Chill, "Chill", 1200, 75 },
        { Difficulty::Standard, "Standard", 900, 112 },
        { Difficulty::Intense, "Intense", 600, 150 },
        { Difficulty::Expert, "Expert", 300, 225 },
        { (Difficulty) 9, "Standard", 900, 75 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (difficultyDisplayName (c.d), c.name);
        EXPECT_EQ (phaseSecondsFor (c.d), c.seconds);
        EXPECT_EQ (xpForScore (75, c.d), c.xpFor75) << c.name;
    }
    EXPECT_EQ (xpForScore (1000000, Difficulty::Expert), 3000000);
    EXPECT_EQ (addSaturating (std::numeric_limits<int>::max() - 1, 5), std::numeric_limits<int>::max());
}
} // namespace kavrodaw::game
