#include "GameTestSupport.h"
#include "model/ActionExecutor.h"
#include "cloud/BackgroundWorkers.h"
#include "game/GameEngine.h"
#include "model/Project.h"
#include "model/Track.h"

#include <algorithm>

namespace kavrodaw::game
{
namespace
{
    using test::modelAnswer;
    using test::ScriptedResponse;

    constexpr const char* chatPath = "/inference/llm/chat";

    const juce::String nightDrive = R"({"song": "Night Drive", "artist": "The Pilots", "tempo": 128, "key": "Eb major",
        "genre": "Synthwave", "mood": "Dark", "instruments": ["Drums", "Lead Vocal", "Bass", "Backing Vocals"],
        "structure": [{"name": "Intro", "bars": 8, "energy": "low", "description": "Pads swell"},
                      {"name": "Verse 1", "bars": 16, "instruments": ["Bass", "Drums"], "energy": "medium", "description": "Groove"},
                      {"name": "Chorus", "bars": 8, "energy": "peak", "description": "Hook"}],
        "productionNotes": ["Sidechain"]})";

    /** A project, the editor's kind of undo manager and AI executor, an engine over them,
        and a signed-in user whose requests reach the scripted backend's chat route. */
    class GameEngineTest : public test::BackendTest
    {
    protected:
        GameEngineTest()
        {
            storeSession (3600000);
            engine = std::make_unique<GameEngine> (project, executor, nullptr, nullptr);
            engine->onStateChanged = [this] { states.push_back (engine->state); };
            engine->onTimerTick = [this] (int s) { ticks.push_back (s); };
            engine->onCoachMessage = [this] (const juce::String& m) { messages.add (m); };
        }

        ~GameEngineTest() override { engine.reset(); }

        void reply (ScriptedResponse response) { replies.push (chatPath, std::move (response)); }

        bool waitForState (GameState wanted) { return test::pumpUntil ([&] { return engine->state == wanted; }); }

        /** Lets every language-model worker end and delivers what they posted. */
        void settleRequests()
        {
            test::pumpUntil ([] { return cloud::BackgroundWorkers::getInstance().getNumRunning() == 0; });
            test::pumpPostedMessages();
            test::pumpPostedMessages();
        }

        juce::StringArray userMessages() const
        {
            juce::StringArray all;
            for (const auto& r : server.getRequests())
                if (r.path == chatPath)
                    all.add (test::userMessageOf (r));
            return all;
        }

        void analyseNightDrive()
        {
            reply (modelAnswer ("```json\n" + nightDrive + "\n```"));
            engine->enterReferenceSetup ("Night Drive", "The Pilots");
            engine->proceedFromReferenceSetup();
            ASSERT_TRUE (waitForState (GameState::Briefing));
        }

        const model::Track* trackNamed (const juce::String& name) const
        {
            for (const auto& t : project.getTracks())
                if (t->getName() == name)
                    return t.get();
            return nullptr;
        }

        test::ReplyQueue replies { server };
        model::Project project;
        juce::UndoManager undoManager { 30000, 30 };
        model::ActionExecutor executor { undoManager };
        std::unique_ptr<GameEngine> engine;
        std::vector<GameState> states;
        std::vector<int> ticks;
        juce::StringArray messages;
    };
} // namespace

TEST_F (GameEngineTest, ANewEngineIsIdle)
{
    EXPECT_EQ (engine->state, GameState::Idle);
    EXPECT_EQ (engine->mode, GameMode::Songwriting);
    EXPECT_EQ (engine->difficulty, Difficulty::Standard);
    EXPECT_FLOAT_EQ (engine->referenceAnalysis.tempo, 120.0f);
    EXPECT_EQ (engine->getCurrentPhase(), nullptr);
}

TEST_F (GameEngineTest, AWholeChallengeFromAnalysisToResults)
{
    analyseNightDrive();
    EXPECT_EQ (userMessages()[0], "Analyze: \"Night Drive\" by The Pilots");
    EXPECT_EQ (engine->coachMessages,
               juce::StringArray ({ "Analyzing \"Night Drive\" by The Pilots...", "Analysis complete! 3 sections identified at 128 BPM in Eb major" }));

    // The set-up: tempo, key and the reference's tracks, as one named undo step.
    states.clear();
    const auto tempoBefore = project.getTempo();
    const auto tracksBefore = project.getNumTracks();
    engine->startSongwriting (Difficulty::Expert, true);
    EXPECT_EQ (states, (std::vector<GameState> { GameState::SettingUp, GameState::ActivePhase }));
    EXPECT_DOUBLE_EQ (project.getTempo(), 128.0);
    EXPECT_EQ (project.getKeyRoot(), "Eb");
    EXPECT_EQ (project.getKeyScale(), "major");
    ASSERT_EQ (project.getNumTracks(), tracksBefore + 4);
    ASSERT_NE (trackNamed ("Drums"), nullptr);
    EXPECT_TRUE (trackNamed ("Drums")->isMidiTrack());
    EXPECT_TRUE (trackNamed ("Bass")->isMidiTrack());
    EXPECT_TRUE (trackNamed ("Lead Vocal")->isAudioTrack());
    EXPECT_TRUE (trackNamed ("Backing Vocals")->isAudioTrack());
    EXPECT_EQ (undoManager.getUndoDescriptions(), juce::StringArray { "Set Up Challenge" });

    ASSERT_EQ (engine->phases.size(), 3u);
    EXPECT_EQ (engine->phases[0].name, "Intro (8 bars)");
    EXPECT_EQ (engine->phases[0].description, "Pads swell\nEnergy: low");
    EXPECT_EQ (engine->phases[1].description, "Groove\nInstruments: Bass, Drums\nEnergy: medium");
    EXPECT_EQ (engine->phases[0].durationSeconds, 300);
    EXPECT_TRUE (engine->coachMessages.contains ("Section skeleton generated for 3 sections."));
    EXPECT_EQ (engine->coachMessages[engine->coachMessages.size() - 1], "Let's go! Expert mode. You have 5min per section.");
    EXPECT_TRUE (engine->isTimerRunning());

    // Phase 1 runs out: ticks down to 0, then the review.
    reply (modelAnswer ("```json\n{\"feedback\": \"**Nice** groove\", \"score\": \"8\"}\n```"));
    for (int i = 0; i < 300 && engine->state == GameState::ActivePhase; ++i)
        engine->timerCallback();
    ASSERT_EQ (ticks.size(), 300u);
    EXPECT_EQ (ticks.front(), 299);
    EXPECT_EQ (ticks.back(), 0);
    EXPECT_FALSE (engine->isTimerRunning());
    EXPECT_EQ (engine->state, GameState::PhaseReview);
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->currentPhaseIndex == 1; }));
    EXPECT_EQ (engine->state, GameState::PhaseReview);
    EXPECT_EQ (engine->phaseResults[0].secondsUsed, 300);
    EXPECT_EQ (engine->phaseResults[0].score, 8);
    EXPECT_EQ (engine->phaseResults[0].feedback, "Nice groove");
    EXPECT_TRUE (userMessages()[1].startsWith ("Review what the user has done for phase: Intro (8 bars)."));

    // Phase 2 is skipped; phase 3 asks for a hint and is ended by the player.
    engine->resumeNextPhase();
    EXPECT_EQ (engine->state, GameState::ActivePhase);
    engine->skipPhase();
    EXPECT_EQ (engine->state, GameState::ActivePhase);
    EXPECT_EQ (engine->currentPhaseIndex, 2);

    reply (modelAnswer ("Try a **filter** sweep on the pads."));
    engine->requestHint();
    ASSERT_TRUE (test::pumpUntil ([&] { return messages.contains ("Try a filter sweep on the pads."); }));
    EXPECT_TRUE (userMessages()[2].startsWith ("I need a hint for: Chorus (8 bars). 300 seconds remaining."));

    reply (modelAnswer ("{\"feedback\": \"Big hook\", \"score\": 11}"));
    reply (modelAnswer ("{\"summary\": \"A solid take on the song.\"}"));
    engine->timerCallback();
    engine->advancePhase();
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->currentPhaseIndex == 3; }));
    EXPECT_EQ (engine->phaseResults[2].secondsUsed, 1);
    EXPECT_EQ (engine->phaseResults[2].score, 7) << "a score outside 1 to 10 gives 7";

    // The last review leads straight to the final review; without a total the scores give it.
    ASSERT_TRUE (waitForState (GameState::Results));
    EXPECT_EQ (engine->challengeResult.totalScore, (8 + 3 + 7) * 100 / 30);
    EXPECT_EQ (engine->challengeResult.xpEarned, 180);
    EXPECT_EQ (engine->challengeResult.referenceSong, "Night Drive - The Pilots");
    EXPECT_EQ (engine->challengeResult.summary, "A solid take on the song.");
    ASSERT_EQ (engine->challengeResult.phaseResults.size(), 3u);
    EXPECT_EQ (engine->challengeResult.phaseResults[1].feedback, "Skipped");
    EXPECT_TRUE (engine->failure.isEmpty());

    // One undo takes the whole set-up back.
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (project.getNumTracks(), tracksBefore);
    EXPECT_DOUBLE_EQ (project.getTempo(), tempoBefore);
    EXPECT_FALSE (undoManager.canUndo());
}

TEST_F (GameEngineTest, ALateAnswerAfterResetChangesNothing)
{
    analyseNightDrive();
    engine->startSongwriting (Difficulty::Standard, false);

    auto gate = std::make_shared<juce::WaitableEvent>();
    auto held = ScriptedResponse::json (200, {});
    held.chunks = { { modelAnswer ("{\"feedback\": \"late\", \"score\": 9}").chunks.front().text, 0, gate } };
    held.contentLength.reset();
    reply (held);

    engine->advancePhase();
    ASSERT_TRUE (server.waitForRequests (2));
    engine->reset();
    states.clear();
    messages.clear();

    gate->signal();
    settleRequests();
    EXPECT_EQ (engine->state, GameState::Idle);
    EXPECT_TRUE (states.empty()) << "no review moved the idle engine on";
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_TRUE (engine->phaseResults.empty());
    EXPECT_EQ (server.getRequestCount(), 2) << "no final review was asked for";
}

TEST_F (GameEngineTest, AFailedAnalysisKeepsTheEnteredSong)
{
    reply (ScriptedResponse::json (500, "{\"code\": \"upstream_error\", \"message\": \"model down\"}"));
    engine->enterReferenceSetup ("Old Song", "Someone");
    engine->proceedFromReferenceSetup();
    ASSERT_TRUE (waitForState (GameState::Briefing));
    ASSERT_EQ (engine->coachMessages.size(), 2);
    EXPECT_TRUE (engine->coachMessages[1].startsWith ("Analysis failed: ")) << engine->coachMessages[1];
    EXPECT_EQ (engine->referenceAnalysis.song, "Old Song");
    EXPECT_EQ (engine->referenceAnalysis.artist, "Someone");

    // A songwriting start without sections: no phase, and the first tick ends the empty phase.
    reply (modelAnswer ("not json at all"));
    engine->startSongwriting (Difficulty::Chill, false);
    EXPECT_EQ (engine->coachMessages[engine->coachMessages.size() - 1], "Let's go! Chill mode. You have 0min per section.");
    engine->timerCallback();
    EXPECT_EQ (ticks, std::vector<int> { -1 });
    reply (modelAnswer ("Well done."));
    ASSERT_TRUE (waitForState (GameState::Results));
    EXPECT_TRUE (userMessages()[1].startsWith ("Review what the user has done for phase: unknown."));
    EXPECT_EQ (engine->phaseResults.size(), 1u);
}

TEST_F (GameEngineTest, ABadFinalAnswerScoresNothingAndSaysWhy)
{
    const std::vector<std::pair<ScriptedResponse, juce::String>> cases {
        { ScriptedResponse::json (500, "{\"code\": \"upstream_error\", \"message\": \"model down\"}"), "model down" },
        { ScriptedResponse::json (200, "{\"data\": {\"type\": \"error\", \"error\": {\"message\": \"overloaded\"}}}"), "overloaded" },
        { ScriptedResponse::json (200, "{\"data\": {}}"), "the language model's answer held no review." },
        { ScriptedResponse::json (200, "{\"data\": {\"content\": []}}"), "the language model's answer held no review." },
        { ScriptedResponse::json (200, "{\"result\": \"ok\"}"), "Backend response missing data field." },
        { ScriptedResponse::truncated (200, modelAnswer ("{\"summary\": \"Great\", \"totalScore\": 90}").chunks.front().text, 20),
          "Invalid response from backend (not JSON)." },
    };
    for (const auto& [answer, reason] : cases)
    {
        analyseNightDrive();
        engine->startSongwriting (Difficulty::Standard, false);
        states.clear();
        reply (answer);
        engine->finishChallenge();
        ASSERT_TRUE (waitForState (GameState::Briefing)) << reason;
        settleRequests();

        EXPECT_EQ (engine->failure, "Final review failed: " + reason);
        EXPECT_EQ (engine->coachMessages[engine->coachMessages.size() - 1], engine->failure);
        EXPECT_EQ (std::count (states.begin(), states.end(), GameState::Results), 0) << reason;
        EXPECT_EQ (engine->challengeResult.totalScore, 0);
        EXPECT_EQ (engine->challengeResult.xpEarned, 0);
        EXPECT_TRUE (engine->challengeResult.summary.isEmpty());
        EXPECT_FALSE (engine->isTimerRunning());
        EXPECT_TRUE (engine->hasReferenceAnalysis()) << "the briefing keeps the song";

        // The next start begins clean.
        engine->startSongwriting (Difficulty::Standard, false);
        EXPECT_TRUE (engine->failure.isEmpty());
        engine->reset();
    }
}

TEST_F (GameEngineTest, FailedReviewsHintsAndSetUpsAreSaidAndEndNothingWithAScore)
{
    analyseNightDrive();

    // A failed hint says so and leaves the phase running.
    engine->startSongwriting (Difficulty::Chill, false);
    reply (ScriptedResponse::json (503, "{\"code\": \"unavailable\", \"message\": \"no model here\"}"));
    engine->requestHint();
    ASSERT_TRUE (test::pumpUntil ([&] { return messages.contains ("Hint failed: no model here"); }));
    EXPECT_EQ (engine->state, GameState::ActivePhase);

    // A failed phase review ends the challenge unscored, back at the briefing.
    reply (ScriptedResponse::json (503, "{\"code\": \"unavailable\", \"message\": \"no model here\"}"));
    engine->advancePhase();
    ASSERT_TRUE (waitForState (GameState::Briefing));
    EXPECT_EQ (engine->failure, "Review failed: no model here");
    EXPECT_EQ (engine->phaseResults.at (0).score, 0);
    settleRequests();
    EXPECT_EQ (server.getRequestCount(), 3) << "no final review was asked for";

    // A failed sound-design set-up runs no phase and changes nothing in the project.
    const auto tracksBefore = project.getNumTracks();
    reply (ScriptedResponse::json (503, "{\"code\": \"unavailable\", \"message\": \"no model here\"}"));
    engine->startSoundDesign ({ "vocal-chain", "Vocal Processing Chain", "Vocals", "Build a chain" }, Difficulty::Chill);
    ASSERT_TRUE (waitForState (GameState::Briefing));
    EXPECT_EQ (engine->failure, "Set-up failed: no model here");
    EXPECT_FALSE (engine->isTimerRunning());
    EXPECT_EQ (project.getNumTracks(), tracksBefore);

    // An empty answer is no set-up either.
    reply (modelAnswer (""));
    engine->startSoundDesign ({ "vocal-chain", "Vocal Processing Chain", "Vocals", "Build a chain" }, Difficulty::Chill);
    ASSERT_TRUE (test::pumpUntil ([&] { return engine->failure.isNotEmpty(); }));
    EXPECT_EQ (engine->failure, "Set-up failed: the language model's answer was empty.");
    EXPECT_EQ (engine->state, GameState::Briefing);
}

TEST_F (GameEngineTest, SoundDesignSetUpRunsTheModelsToolCallsThatExist)
{
    analyseNightDrive();
    reply (modelAnswer ("## Your task\nBlend a **crushed** copy under the drums.",
                        { { "set_tempo", "{\"bpm\": 95}" },
                          { "no_such_tool", "{}" },
                          { "create_tracks", "{\"count\": 1, \"track_type\": \"audio\", \"names\": [\"Crush Bus\"]}" } }));
    states.clear();
    engine->startSoundDesign ({ "parallel-compression", "Parallel Compression", "Dynamics", "Blend a crushed copy." },
                              Difficulty::Chill);
    EXPECT_EQ (engine->state, GameState::SettingUp);
    ASSERT_TRUE (waitForState (GameState::ActivePhase));
    EXPECT_DOUBLE_EQ (project.getTempo(), 95.0);
    EXPECT_NE (trackNamed ("Crush Bus"), nullptr);
    EXPECT_EQ (undoManager.getUndoDescriptions(), juce::StringArray { "Set Up Challenge" });
    ASSERT_EQ (engine->phases.size(), 1u);
    EXPECT_EQ (engine->phases[0].name, "Parallel Compression Challenge");
    EXPECT_EQ (engine->secondsRemaining, 1200);
    EXPECT_TRUE (engine->coachMessages.contains ("Your task\nBlend a crushed copy under the drums."));

    const auto request = juce::JSON::parse (server.getRequests().back().getBodyAsString());
    EXPECT_TRUE (userMessages()[1].startsWith ("Set up a Parallel Compression challenge for the song \"Night Drive\" by The Pilots."));
    EXPECT_TRUE (request["system"].toString().contains ("Give detailed step-by-step instructions."));
}

TEST_F (GameEngineTest, AHugeStructureMakesAtMostSixtyFourPhases)
{
    engine->referenceAnalysis.structure.resize (10000, SongSection { "Loop", 4, {}, "high", "Again" });
    engine->referenceAnalysis.instruments = { "Drums" };
    engine->startSongwriting (Difficulty::Intense, false);
    EXPECT_EQ (engine->phases.size(), (size_t) GameEngine::maxPhases);
    EXPECT_EQ (engine->phases.back().durationSeconds, 600);
    EXPECT_TRUE (log.contains ("GameEngine: the reference has 10000 sections; phases are made from the first 64"));
    engine->reset();
    EXPECT_FALSE (engine->isTimerRunning());
    EXPECT_TRUE (engine->phases.empty());
}

TEST_F (GameEngineTest, PromptsFollowModeAndDifficulty)
{
    engine->referenceAnalysis.song = "S";
    engine->referenceAnalysis.artist = "A";
    engine->referenceAnalysis.tempo = 99.7f;
    EXPECT_TRUE (engine->buildCoachingSystemPrompt().startsWith (
        "You are a music production coach inside a DAW game mode. The user is recreating \"S\" by A. Genre: . Key: . Tempo: 99 BPM.\n\n"
        "Mode: Songwriting. The user is building each section of the song.\nDifficulty: Standard.\n"
        "Give general direction without being too specific."));
    EXPECT_TRUE (engine->buildCoachingSystemPrompt().endsWith ("\nKeep responses concise (2-4 sentences). Be encouraging but honest."));
    EXPECT_TRUE (engine->buildFinalReviewPrompt().endsWith ("{\"summary\": \"3-5 sentence review\", \"totalScore\": <1-100>}"));
    engine->enterTutorialSetup();
    EXPECT_TRUE (engine->buildCoachingSystemPrompt().contains ("Mode: Sound Design. Topic: ."));
}
} // namespace kavrodaw::game
