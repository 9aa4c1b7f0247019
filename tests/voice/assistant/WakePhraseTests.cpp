#include "voice/WakePhrase.h"

#include <gtest/gtest.h>

namespace kavrodaw::voice::wake
{
TEST (WakePhrase, TheTableKeepsTheFixedRowsAndPutsLongerPhrasesFirst)
{
    const auto& t = table();
    ASSERT_EQ (t.size(), 27);
    EXPECT_EQ (t[0], "hey kavro");
    EXPECT_EQ (t[8], "a kavro");
    EXPECT_EQ (t[11], "kavro");
    for (int i = 0; i < t.size(); ++i)
    {
        EXPECT_EQ (t[i], t[i].toLowerCase());
        for (int j = 0; j < i; ++j)
            EXPECT_LT (findWholeWords (t[i], t[j]), 0) << t[j] << " would hide " << t[i];
    }
}

TEST (WakePhrase, FindsTheWakePhraseAsWholeWordsAndCutsTheCommandAfterIt)
{
    struct Case
    {
        const char* transcript;
        const char* configured;
        bool found;
        const char* command;
    };
    const Case cases[] = {
        { "Hey Kavro, add a track.", "Kavro", true, "add a track." },
        { "hey kavro! set the tempo to 120", "Kavro", true, "set the tempo to 120" },
        { "so um, Hey Cavro. mute drums", "Kavro", true, "mute drums" },
        { "A kavro open the mixer", "Kavro", true, "open the mixer" },
        { "hey carve row add reverb", "Kavro", true, "add reverb" },
        { "Hey Kavro", "Kavro", true, "" },
        { "Hey Kavro, ", "Kavro", true, "" },
        { "Hey Kavro,, louder", "Kavro", true, ", louder" },
        { "add a track", "Kavro", false, "add a track" },
        { "kavrom is not a word", "Kavro", false, "kavrom is not a word" },
        { "the bravo team", "Kavro", false, "the bravo team" },
        { "computer, play", "Computer", true, "play" },
        { "hey kavro, play", "Computer", true, "play" },
        { "minicomputer play", "Computer", false, "minicomputer play" },
        { "ok (a+b)* go", "(a+b)*", true, "go" },
        { "ok a go", "(a+b)*", false, "ok a go" },
        { "kavro, stop", "", true, "stop" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (containsWakeWord (c.transcript, c.configured), c.found) << c.transcript;
        EXPECT_EQ (stripWakeWordPrefix (c.transcript, c.configured), juce::String (c.command)) << c.transcript;
    }

    const auto longPhrase = juce::String::repeatedString ("la ", 166) + "stop";
    EXPECT_TRUE (containsWakeWord ("well " + longPhrase + " now play", longPhrase));
    EXPECT_EQ (stripWakeWordPrefix ("well " + longPhrase + " now play", longPhrase), "now play");
}

TEST (WakePhrase, TagsAndSilenceMarkers)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "[music] Hey Kavro, play", "Hey Kavro, play" },
        { "Hey [cough] Kavro", "Hey  Kavro" },
        { "[noise]", "" },
        { "a ] b [c] d", "a ] b [c] d" },
        { "[a][b] go", "go" },
        { "open [ only", "open [ only" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (removeTags (c.in), juce::String (c.out)) << c.in;

    EXPECT_TRUE (isSilenceMarker ("[SILENCE]"));
    EXPECT_TRUE (isSilenceMarker ("[silence detected]"));
    EXPECT_FALSE (isSilenceMarker ("silence please"));
}

TEST (WakePhrase, LongAnswersAreCutForSpeech)
{
    const auto filler = [] (int n) { return juce::String::repeatedString ("a", n); };
    struct Case
    {
        juce::String text;
        int length;
    };
    const Case cases[] = {
        { filler (2000), 2000 },
        { filler (1500) + "." + filler (999), 1501 },
        { filler (150) + "." + filler (2349), 2001 },
        { filler (2500), 2001 },
        { filler (1999) + "." + filler (500), 2000 },
        { filler (2000) + "." + filler (500), 2001 },
        { filler (102400), 2001 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (truncateForTts (c.text).length(), c.length);
}
} // namespace kavrodaw::voice::wake
