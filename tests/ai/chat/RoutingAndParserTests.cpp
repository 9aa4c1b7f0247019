#include "ChatTestSupport.h"

#include "ai/chat/CommandParser.h"
#include "ai/chat/SystemPrompts.h"
#include "model/Track.h"

namespace kavrodaw::test
{
namespace
{
using ai::CommandParser;
using ai::ParsedCommand;

class ParserTest : public ::testing::Test
{
protected:
    ParsedCommand parse (const juce::String& text) { return CommandParser().parse (text, *project); }

    TempAppData appData;
    DemoProjectInfo info;
    std::unique_ptr<model::Project> project = makeDemoProject (&info);
    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager };
};

TEST_F (ParserTest, RecognisesItsFiveCommandsInCommonPhrasingsAndLeavesTheRestToTheModel)
{
    using Kind = ParsedCommand::Kind;
    struct Row { const char* text; Kind kind; const char* description; const char* answer; };
    const Row rows[] = {
        // Tempo: articles, "bpm", word order and politeness.
        { "set tempo to 128", Kind::Command, "Set tempo", "Tempo set to 128 BPM." },
        { "  SET TEMPO TO 90  ", Kind::Command, "Set tempo", "Tempo set to 90 BPM." },
        { "set the tempo to 96", Kind::Command, "Set tempo", "Tempo set to 96 BPM." },
        { "tempo 96", Kind::Command, "Set tempo", "Tempo set to 96 BPM." },
        { "change tempo to 96 bpm", Kind::Command, "Set tempo", "Tempo set to 96 BPM." },
        { "Change the tempo to 96 BPM, please.", Kind::Command, "Set tempo", "Tempo set to 96 BPM." },
        { "96 bpm", Kind::Command, "Set tempo", "Tempo set to 96 BPM." },
        { "set bpm to 99.5", Kind::Command, "Set tempo", "Tempo set to 99.5 BPM." },
        { "make the tempo 400", Kind::Command, "Set tempo", "Tempo set to 400 BPM." },
        { "set tempo to 128?", Kind::Question, "Question detected", "" },
        { "set tempo", Kind::Fallback, "Fallback to LLM", "" },
        { "set tempo to fast", Kind::Fallback, "Fallback to LLM", "" },
        { "make a drum loop at 96 bpm", Kind::Fallback, "Fallback to LLM", "" },
        { "tempo 96 and key of a minor", Kind::Fallback, "Fallback to LLM", "" },
        // Tracks.
        { "create 3 midi tracks", Kind::Command, "Create tracks", "Created 3 tracks: MIDI 7, MIDI 8, MIDI 9." },
        { "add an audio track", Kind::Command, "Create tracks", "Created 1 track: Audio 7." },
        { "create two audio tracks please", Kind::Command, "Create tracks", "Created 2 tracks: Audio 7, Audio 8." },
        { "create  3 audio tracks", Kind::Command, "Create tracks", "Created 3 tracks: Audio 7, Audio 8, Audio 9." },
        { "new midi track", Kind::Command, "Create tracks", "Created 1 track: MIDI 7." },
        { "create 3 audio and midi tracks", Kind::Fallback, "Fallback to LLM", "" },
        { "create 3 tracks", Kind::Fallback, "Fallback to LLM", "" },
        { "create 0 audio tracks", Kind::Fallback, "Fallback to LLM", "" },
        { "create audio tracks", Kind::Fallback, "Fallback to LLM", "" },
        { "create 3 audio tracks with reverb", Kind::Fallback, "Fallback to LLM", "" },
        // Time signature.
        { "time sig 7/8", Kind::Command, "Set time signature", "Time signature set to 7/8." },
        { "set time signature to 3/4", Kind::Command, "Set time signature", "Time signature set to 3/4." },
        { "change the meter to 6/8", Kind::Command, "Set time signature", "Time signature set to 6/8." },
        { "time sig /4", Kind::Fallback, "Fallback to LLM", "" },
        { "time sig 0/4", Kind::Fallback, "Fallback to LLM", "" },
        // Mute and solo.
        { "mute all", Kind::Command, "Mute all tracks", "Muted all 6 tracks." },
        { "mute all tracks", Kind::Command, "Mute all tracks", "Muted all 6 tracks." },
        { "mute everything", Kind::Command, "Mute all tracks", "Muted all 6 tracks." },
        { "mute all but the drums", Kind::Fallback, "Fallback to LLM", "" },
        { "mute all tracks?", Kind::Question, "Question detected", "" },
        { "solo drums", Kind::Command, "Solo tracks", "Soloed Drums." },
        { "solo the drums track", Kind::Command, "Solo tracks", "Soloed Drums." },
        { "unmute all", Kind::Command, "Unmute all tracks", "Unmuted all 6 tracks." },
        { "unmute everything", Kind::Command, "Unmute all tracks", "Unmuted all 6 tracks." },
        { "mute unmute all", Kind::Fallback, "Fallback to LLM", "" },
        { "solo all", Kind::Command, "Solo tracks", "Soloed all 6 tracks." },
        { "solo all tracks", Kind::Command, "Solo tracks", "Soloed all 6 tracks." },
        { "make a loop", Kind::Fallback, "Fallback to LLM", "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        project = makeDemoProject (&info);
        auto parsed = parse (row.text);
        EXPECT_EQ (parsed.kind, row.kind);
        EXPECT_EQ (parsed.description, juce::String (row.description));
        ASSERT_EQ (parsed.action != nullptr, row.kind == Kind::Command);
        if (parsed.action != nullptr)
        {
            ASSERT_TRUE (executor.perform (std::move (parsed.action)));
            ASSERT_TRUE (parsed.describeOutcome != nullptr);
            EXPECT_EQ (parsed.describeOutcome(), juce::String (row.answer));
            undoManager.clearUndoHistory();
        }
    }
}

TEST_F (ParserTest, SoloingANameNoTrackHoldsChangesNoSoloAndUnmuteAllUnmutes)
{
    auto& bass = *project->getTracks()[1];
    bass.setSoloed (true);
    const auto cowbell = parse ("solo cowbell");
    EXPECT_EQ (cowbell.kind, ParsedCommand::Kind::Command);
    EXPECT_EQ (cowbell.action, nullptr);
    EXPECT_EQ (cowbell.refusal, "No track name holds \"cowbell\"; no solo was changed.");
    EXPECT_TRUE (bass.isSoloed());

    ASSERT_TRUE (executor.perform (parse ("solo all").action));
    for (const auto& track : project->getTracks())
        EXPECT_TRUE (track->isSoloed()) << track->getName();

    ASSERT_TRUE (executor.perform (parse ("mute all").action));
    ASSERT_TRUE (executor.perform (parse ("unmute all").action));
    for (const auto& track : project->getTracks())
        EXPECT_FALSE (track->isMuted()) << track->getName();
}

TEST_F (ParserTest, ASignatureTheProjectCannotHoldIsRefusedNotMoved)
{
    for (const auto* text : { "time sig 7/3", "set the time signature to 5/12", "time sig 33/4", "change meter to 4/64" })
    {
        SCOPED_TRACE (text);
        const auto parsed = parse (text);
        EXPECT_EQ (parsed.kind, ParsedCommand::Kind::Command);
        EXPECT_EQ (parsed.action, nullptr);
        EXPECT_EQ (parsed.refusal, "A time signature's upper number is from 1 to 32 and its lower number one of 1, 2, 4, 8, 16 or 32; "
                                   "nothing was changed.");
    }
    EXPECT_NE (parse ("time sig 32/32").action, nullptr);
}

TEST_F (ParserTest, ActionsCarryTheValuesOfTheRequest)
{
    struct Row { const char* text; double tempo; };
    // The tempo is the first number after the words: "in 2 bars" does not join it.
    for (const auto& row : { Row { "set tempo to 128", 128.0 }, Row { "set tempo to 128 in 2 bars", 128.0 },
                             Row { "set tempo to 99.5", 99.5 }, Row { "set tempo to 400", 400.0 } })
    {
        ASSERT_TRUE (executor.perform (parse (row.text).action)) << row.text;
        EXPECT_DOUBLE_EQ (project->getTempo(), row.tempo) << row.text;
    }

    ASSERT_TRUE (executor.perform (parse ("time sig 7/8").action));
    EXPECT_EQ (project->getTempoMap().getNumerator(), 7);
    EXPECT_EQ (project->getTempoMap().getDenominator(), 8);

    const int before = project->getNumTracks();
    ASSERT_TRUE (executor.perform (parse ("create 3 midi tracks").action));
    ASSERT_EQ (project->getNumTracks(), before + 3);
    for (int i = 1; i <= 3; ++i)
    {
        const auto* track = project->getTrackByIndex (before + i - 1);
        EXPECT_EQ (track->getName(), "MIDI " + juce::String (before + i));
        EXPECT_TRUE (track->isMidiTrack());
    }

    const int now = project->getNumTracks();
    ASSERT_TRUE (executor.perform (parse ("create 100 audio tracks").action));
    EXPECT_EQ (project->getNumTracks(), now + 64);
}

TEST_F (ParserTest, SoloTakesTheTrackOfThatVeryNameOverTracksWhoseNamesHoldIt)
{
    auto* subBass = project->addTrack ("Sub Bass", model::TrackType::instrument);
    struct Row { const char* text; const char* answer; bool bass, sub; };
    for (const auto& row : { Row { "solo bass", "Soloed Bass.", true, false }, Row { "solo SUB BASS", "Soloed Sub Bass.", false, true },
                             Row { "solo sub", "Soloed Sub Bass.", false, true } })
    {
        SCOPED_TRACE (row.text);
        auto parsed = parse (row.text);
        ASSERT_TRUE (executor.perform (std::move (parsed.action)));
        EXPECT_EQ (parsed.describeOutcome(), juce::String (row.answer));
        EXPECT_EQ (project->getTrack (info.bassTrack)->isSoloed(), row.bass);
        EXPECT_EQ (subBass->isSoloed(), row.sub);
    }
}

TEST_F (ParserTest, SoloUndoGivesEachTrackItsOwnStateBackEvenAfterTheTracksMoved)
{
    auto* keys = project->getTrack (info.keysTrack);
    keys->setSoloed (true);
    ASSERT_TRUE (executor.perform (parse ("solo drums").action));
    EXPECT_TRUE (project->getTrack (info.drumsTrack)->isSoloed());
    EXPECT_FALSE (keys->isSoloed());

    // Moving a track between perform and undo must not hand its state to a neighbour.
    project->moveTrack (0, project->getNumTracks() - 1);
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (keys->isSoloed());
    EXPECT_FALSE (project->getTrack (info.drumsTrack)->isSoloed());
    for (const auto& track : project->getTracks())
    {
        if (track->getId() != info.keysTrack)
        {
            EXPECT_FALSE (track->isSoloed()) << track->getName();
        }
    }
}

//==============================================================================
using RoutingTest = ChatTest;

TEST_F (RoutingTest, ALocalCommandRunsAsOneUndoStepWithoutTheModel)
{
    const auto answer = run ("set tempo to 128");
    EXPECT_TRUE (answer.success);
    EXPECT_EQ (answer.message, "Tempo set to 128 BPM.");
    EXPECT_EQ (answer.calls, 1);
    EXPECT_DOUBLE_EQ (project->getTempo(), 128.0);
    EXPECT_EQ (executor.getUndoDescription(), "Set tempo");
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_TRUE (trace.events.empty());
    EXPECT_TRUE (processor->getConversationHistory().empty());
}

TEST_F (RoutingTest, EachRouteReachesTheModelWithItsOwnPrompt)
{
    script ({ modelReply ({}, "ok") });
    struct Row { const char* text; juce::String prompt; };
    const Row rows[] = {
        { "set tempo to 128?", ai::prompts::actionPlanner() },
        { "make me a trap loop with 8 bars", ai::prompts::multiTrackLoop() },
        { "make a loop", ai::prompts::actionPlanner() },
        { "compose a melancholic piano melody", ai::prompts::creativeMidi() },
        { "write something for the intro", ai::prompts::actionPlanner() },
        { "create 3 audio tracks with reverb", ai::prompts::actionPlanner() },
        { "create a bass track and generate a dark melody with 8 bars", ai::prompts::actionPlanner() },
    };
    for (const auto& row : rows)
    {
        const auto before = chatRequests().size();
        const auto answer = run (row.text);
        EXPECT_TRUE (answer.success) << row.text << ": " << answer.message;
        const auto requests = chatRequests();
        ASSERT_EQ (requests.size(), before + 1) << row.text;
        // The backend gets the prompt with the session context appended after it.
        EXPECT_TRUE (requests.back()["system"].toString().startsWith (row.prompt)) << row.text;
    }
}

TEST_F (RoutingTest, TheClipPromptNamesTheTrackTheStartAndTheLength)
{
    const auto named = ai::prompts::clipPrompt ("Bass", 16.0, 4);
    const auto lines = juce::StringArray::fromLines (named);
    ASSERT_EQ (lines.size(), 21);
    EXPECT_EQ (lines[3], "  The target track is \"Bass\".");
    EXPECT_EQ (lines[4], "  Start position: beat 16.0  (pass as start_beat).");
    EXPECT_EQ (lines[15], "  3. Set start_beat=16.0 so the clip lands at the right position.");
    EXPECT_EQ (lines[16], "  4. Set bars=4 unless the prompt implies a different length.");
    EXPECT_FALSE (named.endsWith ("\n"));

    EXPECT_EQ (juce::StringArray::fromLines (ai::prompts::clipPrompt ({}, 2.25, 8))[3],
               "  Create a new Instrument track with a suitable name.");
    EXPECT_EQ (ai::prompts::oneDecimal (2.25), "2.3");
    EXPECT_EQ (ai::prompts::oneDecimal (-2.25), "-2.3");

    // The four prompts as the model reads them: line counts and their first lines.
    EXPECT_EQ (juce::StringArray::fromLines (ai::prompts::actionPlanner()).size(), 66);
    EXPECT_EQ (juce::StringArray::fromLines (ai::prompts::creativeMidi()).size(), 30);
    EXPECT_EQ (juce::StringArray::fromLines (ai::prompts::multiTrackLoop()).size(), 18);
    EXPECT_TRUE (ai::prompts::multiTrackLoop().endsWith ("(e.g. 'Generation failed due to a server error. Please try again.')."));
}
} // namespace
} // namespace kavrodaw::test
