#include "game/ReferenceAnalysis.h"

#include <gtest/gtest.h>

namespace kavrodaw::game
{
namespace
{
    struct Handled
    {
        bool success = false;
        ReferenceAnalysis analysis;
        juce::String error;
    };

    Handled handle (bool requestOk, const juce::String& answer)
    {
        Handled h;
        ReferenceAnalyzer::handleAnswer (requestOk, answer, "Asked Song", "Asked Artist", h.success, h.analysis, h.error);
        return h;
    }

    const juce::String fullAnswer = R"({"song": "Night Drive", "artist": "The Pilots", "tempo": 118.6, "key": "F#m",
        "timeSignature": "4/4", "genre": "Synthwave", "mood": "Dark", "instruments": ["Drums", "Bass", 7],
        "structure": [{"name": "Intro", "bars": 8, "instruments": ["Pad"], "energy": "low", "description": "Pads"},
                      "not a section",
                      {"name": "Verse 1", "energy": "medium"}],
        "productionNotes": ["Sidechain", "Tape"]})";
} // namespace

TEST (ReferenceAnalysis, TheSystemPromptIsTheOneTheModelExpects)
{
    const auto prompt = ReferenceAnalyzer::buildSystemPrompt();
    EXPECT_EQ (prompt.length(), 1311);
    EXPECT_TRUE (prompt.contains (juce::String (juce::CharPointer_UTF8 ("schema \xe2\x80\x94 no markdown"))));
    EXPECT_EQ (ReferenceAnalyzer::buildUserMessage ("Song", "Band"), "Analyze: \"Song\" by Band");
}

TEST (ReferenceAnalysis, ParsesAFullAnswer)
{
    const auto a = ReferenceAnalyzer::parseAnalysis (fullAnswer);
    EXPECT_EQ (a.song, "Night Drive");
    EXPECT_EQ (a.key, "F#m");
    EXPECT_FLOAT_EQ (a.tempo, 118.6f);
    EXPECT_EQ (a.instruments, juce::StringArray ({ "Drums", "Bass", "7" }));
    ASSERT_EQ (a.structure.size(), 2u) << "the string element is skipped";
    EXPECT_EQ (a.structure[0].bars, 8);
    EXPECT_EQ (a.structure[0].instruments, juce::StringArray ({ "Pad" }));
    EXPECT_EQ (a.structure[1].name, "Verse 1");
    EXPECT_EQ (a.structure[1].bars, 0) << "a section without bars gets 0";
    EXPECT_EQ (a.productionNotes.size(), 2);
}

TEST (ReferenceAnalysis, AnswersAndTheirOutcomes)
{
    const juce::String sections = R"("structure": [{"name": "Intro", "bars": 4}])";
    const struct
    {
        bool requestOk;
        juce::String answer;
        bool success;
        juce::String error;
        float tempo;
    } cases[] = {
        { true, "```json\n" + fullAnswer + "\n```", true, "", 118.6f },
        { true, "Sure! Here it is: " + fullAnswer, false, "Failed to parse song analysis from AI response", 120.0f },
        { true, "{\"tempo\": 0, " + sections + "}", false, "Failed to parse song analysis from AI response", 0.0f },
        { true, "{\"tempo\": -3, " + sections + "}", false, "Failed to parse song analysis from AI response", -3.0f },
        { true, "{\"tempo\": \"120\", " + sections + "}", true, "", 120.0f },
        { true, "{" + sections + "}", false, "Failed to parse song analysis from AI response", 0.0f },
        { true, "{\"tempo\": 100, \"structure\": []}", false, "Failed to parse song analysis from AI response", 100.0f },
        { true, "[1, 2]", false, "Failed to parse song analysis from AI response", 120.0f },
        { false, "Network down", false, "Network down", 120.0f },
        { false, "", false, "LLM request failed", 120.0f },
        { true, "", false, "LLM request failed", 120.0f },
    };
    for (const auto& c : cases)
    {
        const auto h = handle (c.requestOk, c.answer);
        EXPECT_EQ (h.success, c.success) << c.answer;
        EXPECT_EQ (h.error, c.error) << c.answer;
        EXPECT_FLOAT_EQ (h.analysis.tempo, c.tempo) << c.answer;
    }
}

TEST (ReferenceAnalysis, MissingSongAndArtistAreTheRequestedOnes)
{
    const auto h = handle (true, R"({"tempo": 90, "structure": [{"name": "Hook", "bars": 8}]})");
    EXPECT_TRUE (h.success);
    EXPECT_EQ (h.analysis.song, "Asked Song");
    EXPECT_EQ (h.analysis.artist, "Asked Artist");
}
} // namespace kavrodaw::game
