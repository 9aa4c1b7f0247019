#include "game/TutorialAnalysis.h"

#include <gtest/gtest.h>

namespace kavrodaw::game
{
namespace
{
    const juce::String goodMeta = R"("tutorial_meta": {"title": "Punchy Drums", "channel": "Beat Lab", "skill_level": "Beginner",
        "production_style": "Trap", "estimated_duration_minutes": 12.9, "software_tools": ["A", 3, "B"]})";
    const juce::String onePhase = R"("phases": ["not a phase", {"name": "Kick", "start_time": "0:00", "end_time": "2:10",
        "representative_timestamp": "1:05", "pull_quotes": [{"timestamp": "0:30", "quote": ""}, {"timestamp": "0:40", "quote": "Tune it"}],
        "steps": [{}, {"timestamp": "1:00", "what_happens": "Layer", "confidence": "high"}]}])";
} // namespace

TEST (TutorialAnalysis, StructuralFailures)
{
    const struct
    {
        juce::String json, error;
    } cases[] = {
        { "this is not json", "Failed to parse tutorial JSON response" },
        { "[1, 2]", "Tutorial JSON root is not an object" },
        { "{}", "tutorial_meta.title is empty; tutorial_meta.channel is empty; tutorial_meta.skill_level is empty; "
                "tutorial_meta.production_style is empty; phases array is empty" },
        { "{" + goodMeta + "}", "phases array is empty" },
        { R"({"tutorial_meta": {"title": "   ", "channel": 5, "skill_level": "x", "production_style": "y"}, )" + onePhase + "}",
          "tutorial_meta.title is empty; tutorial_meta.channel is empty" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseTutorialAnalysis (c.json).validationError, c.error) << c.json;
}

TEST (TutorialAnalysis, ReadsAFullRecord)
{
    const auto a = parseTutorialAnalysis ("{" + goodMeta + ", " + onePhase + R"(,
        "tool_mapping": {"instruments": [{"name": "808", "role": "bass", "notes": 1}, "x"],
                         "effects": [{"name": "Clipper", "plugin_or_native": "Stock", "purpose": "Punch"}],
                         "external_resources": [{"name": "Kit", "type": "samples", "url": "https://example.com"}]},
        "key_takeaways": ["Tune the kick", null], "ambiguities": "none", "video_id": "ignored", "frames": {"0:10": "abc"}})");
    EXPECT_TRUE (a.isValid()) << a.validationError;
    EXPECT_EQ (a.meta.estimatedDurationMinutes, 12);
    EXPECT_EQ (a.meta.softwareTools, juce::StringArray ({ "A", "", "B" }));
    ASSERT_EQ (a.phases.size(), 1u);
    ASSERT_EQ (a.phases[0].pullQuotes.size(), 1u);
    EXPECT_EQ (a.phases[0].pullQuotes[0].quote, "Tune it");
    ASSERT_EQ (a.phases[0].steps.size(), 2u);
    EXPECT_TRUE (a.phases[0].steps[0].whatHappens.isEmpty());
    EXPECT_EQ (a.phases[0].steps[1].confidence, "high");
    ASSERT_EQ (a.toolMapping.instruments.size(), 1u);
    EXPECT_TRUE (a.toolMapping.instruments[0].notes.isEmpty()) << "a number is no text";
    EXPECT_EQ (a.toolMapping.effects[0].pluginOrNative, "Stock");
    EXPECT_EQ (a.keyTakeaways, juce::StringArray ({ "Tune the kick", "" }));
    EXPECT_TRUE (a.ambiguities.isEmpty());
    EXPECT_TRUE (a.videoId.isEmpty()) << "without an envelope the envelope keys are not read";
    EXPECT_TRUE (a.frames.empty());
    EXPECT_EQ (parseTutorialAnalysis (R"({"tutorial_meta": {}})").meta.estimatedDurationMinutes, 0);
}

TEST (TutorialAnalysis, TheEnvelopeCarriesTheVideoIdAndFrames)
{
    const auto a = parseTutorialAnalysis (R"({"video_id": "abc123", "frames": {"1:05": "iVBOR", "2:00": 7},
        "analysis": {)" + goodMeta + ", " + onePhase + R"(, "video_id": "inner", "frames": {"9:99": "x"}}})");
    EXPECT_TRUE (a.isValid()) << a.validationError;
    EXPECT_EQ (a.videoId, "abc123");
    ASSERT_EQ (a.frames.size(), 2u);
    EXPECT_EQ (a.frames.at ("1:05"), "iVBOR");
    EXPECT_EQ (a.frames.at ("2:00"), "");
    EXPECT_EQ (a.meta.title, "Punchy Drums");
}
} // namespace kavrodaw::game
