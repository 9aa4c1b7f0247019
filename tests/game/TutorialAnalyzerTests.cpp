#include "GameTestSupport.h"
#include "model/ActionExecutor.h"
#include "backend/ServiceFixture.h"
#include "game/GameEngine.h"
#include "game/TutorialAnalyzer.h"
#include "model/Project.h"
#include "support/TempAppData.h"

namespace kavrodaw::game
{
namespace
{
    using test::ScriptedResponse;
    using Event = ScriptedResponse::SseEvent;

    const juce::String validTutorial = R"({"video_id": "v1", "frames": {"0:30": "final"}, "analysis": {
        "tutorial_meta": {"title": "Punchy Drums", "channel": "Beat Lab", "skill_level": "Beginner", "production_style": "Trap"},
        "phases": [{"name": "Kick", "representative_timestamp": "0:30"}]}})";

    /** What one analysis delivered. */
    struct Outcome
    {
        std::vector<std::tuple<bool, TutorialAnalysis, juce::String>> completions;
        std::vector<TutorialAnalyzer::Frames> batches;
    };

    class TutorialAnalyzerTest : public test::BackendTest
    {
    protected:
        TutorialAnalyzerTest() { storeSession (3600000); }

        std::shared_ptr<Outcome> run (TutorialAnalyzer& analyzer, const juce::String& url = "https://youtu.be/abc")
        {
            auto outcome = std::make_shared<Outcome>();
            analyzer.analyze (url, [outcome] (bool ok, TutorialAnalysis a, juce::String m) { outcome->completions.emplace_back (ok, a, m); },
                              [outcome] (TutorialAnalyzer::Frames f) { outcome->batches.push_back (f); });
            return outcome;
        }

        /** Runs one job to its end and delivers what it posted. */
        std::shared_ptr<Outcome> runToEnd (ScriptedResponse response)
        {
            replies.push (TutorialAnalyzer::path, std::move (response));
            TutorialAnalyzer analyzer;
            auto outcome = run (analyzer);
            EXPECT_TRUE (test::pumpUntil ([&] { return analyzer.getNumRunning() == 0; }));
            test::pumpPostedMessages();
            return outcome;
        }

        test::ReplyQueue replies { server };
    };
} // namespace

TEST_F (TutorialAnalyzerTest, AStreamWithFramesAroundTheResult)
{
    const auto outcome = runToEnd (ScriptedResponse::sse ({ { "progress", "{\"stage\": \"downloading\"}" },
                                                            { "result_update", "{\"frames\": {\"0:10\": \"a\", \"0:20\": 5}}" },
                                                            { "result", validTutorial },
                                                            { "result_update", "{\"frames\": {}}" },
                                                            { "result_update", "{\"other\": 1}" },
                                                            { "result_update", "{\"frames\": {\"0:10\": \"b\"}}" },
                                                            { "done", "{}" },
                                                            { "result", "{}" } }));
    ASSERT_EQ (outcome->completions.size(), 1u) << "nothing is read after done";
    const auto& [ok, analysis, message] = outcome->completions[0];
    EXPECT_TRUE (ok) << message;
    EXPECT_EQ (analysis.meta.title, "Punchy Drums");
    EXPECT_EQ (analysis.videoId, "v1");
    ASSERT_EQ (outcome->batches.size(), 2u);
    EXPECT_EQ (outcome->batches[0].at ("0:20"), "5");
    EXPECT_EQ (outcome->batches[1].at ("0:10"), "b");

    const auto request = server.getRequests().front();
    EXPECT_EQ (juce::JSON::parse (request.getBodyAsString())["youtube_url"].toString(), "https://youtu.be/abc");
    EXPECT_EQ (request.headers["authorization"], "Bearer access-1");
    EXPECT_EQ (request.headers["accept"], "text/event-stream");
    EXPECT_EQ (request.headers["x-request-id"].length(), 36);
}

TEST_F (TutorialAnalyzerTest, TwoResultsGiveTwoCompletions)
{
    const auto outcome = runToEnd (ScriptedResponse::sse ({ { "result", "{\"tutorial_meta\": {}}" }, { "result", validTutorial } }));
    ASSERT_EQ (outcome->completions.size(), 2u);
    EXPECT_FALSE (std::get<0> (outcome->completions[0]));
    EXPECT_TRUE (std::get<2> (outcome->completions[0]).startsWith ("Validation error: tutorial_meta.title is empty"));
    EXPECT_TRUE (std::get<0> (outcome->completions[1]));
}

TEST_F (TutorialAnalyzerTest, FailuresComeWithTheirMessages)
{
    const struct
    {
        ScriptedResponse response;
        juce::String message;
    } cases[] = {
        { ScriptedResponse::json (401, "{\"code\": \"auth_invalid\", \"message\": \"Please sign in again.\"}"), "Please sign in again." },
        { ScriptedResponse::text (500, "<html><body>Bad gateway</body></html>", "text/html"), "Tutorial analysis failed (HTTP 500)" },
        { ScriptedResponse::text (502, ""), "Tutorial analysis failed (HTTP 502)" },
        { ScriptedResponse::sse ({ { "error", "{\"error\": \"Video is private\"}" } }), "Video is private" },
        { ScriptedResponse::sse ({ { "error", "{\"code\": \"upstream_timeout\", \"error\": \"\"}" } }), "Tutorial analysis failed." },
        { ScriptedResponse::sse ({ { "progress", "{\"stage\": \"x\"}" } }), "Tutorial analysis stream ended unexpectedly." },
        { ScriptedResponse::sse ({ { "done", "{}" } }), "Tutorial analysis stream ended unexpectedly." },
        { ScriptedResponse::sse ({ { "result", "not json" } }), "Validation error: Failed to parse tutorial JSON response" },
        { ScriptedResponse::sse ({ { "result", "[1]" } }), "Validation error: Tutorial JSON root is not an object" },
        { ScriptedResponse::truncated (200, "event: progress\ndata: {}\n\nevent: result\ndata: {\"tutorial_meta\": {}}\n\n", 30),
          "Tutorial analysis stream ended unexpectedly." },
        { ScriptedResponse::truncated (200, "event: result\ndata: {\"tutorial_meta\": {\"title\": \"x\"}}\n\n", 30),
          "Validation error: Failed to parse tutorial JSON response" },
    };
    for (const auto& c : cases)
    {
        const auto outcome = runToEnd (c.response);
        ASSERT_EQ (outcome->completions.size(), 1u) << c.message;
        EXPECT_FALSE (std::get<0> (outcome->completions[0]));
        EXPECT_EQ (std::get<2> (outcome->completions[0]), c.message);
        EXPECT_TRUE (outcome->batches.empty());
    }
}

TEST_F (TutorialAnalyzerTest, SignedOutSendsNothing)
{
    AppSettings::clearBackendAuth();
    cloud::BackendAuthClient::getInstance().resetForTesting();
    TutorialAnalyzer analyzer;
    const auto outcome = run (analyzer);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! outcome->completions.empty(); }));
    EXPECT_EQ (std::get<2> (outcome->completions[0]), "Sign in to use Tutorial Mode analysis.");
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (TutorialAnalyzerTest, CancelAndDestructionDropAJobInFlight)
{
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto held = ScriptedResponse::sse ({ { "result", validTutorial } });
    held.chunks.front().gate = gate;
    replies.push (TutorialAnalyzer::path, held);
    replies.push (TutorialAnalyzer::path, held);

    {
        TutorialAnalyzer analyzer;
        const auto cancelled = run (analyzer);
        ASSERT_TRUE (server.waitForRequests (1));
        analyzer.cancelAll();
        gate->signal();
        ASSERT_TRUE (test::pumpUntil ([&] { return analyzer.getNumRunning() == 0; }));
        test::pumpPostedMessages();
        EXPECT_TRUE (cancelled->completions.empty());
    }

    gate->reset();
    std::shared_ptr<Outcome> destroyed;
    {
        TutorialAnalyzer analyzer;
        destroyed = run (analyzer);
        ASSERT_TRUE (server.waitForRequests (2));
    } // the destructor cuts the request and waits for its worker
    gate->signal();
    test::pumpPostedMessages();
    EXPECT_TRUE (destroyed->completions.empty());
}

TEST_F (TutorialAnalyzerTest, TheEngineShowsTheGuideWithItsFrames)
{
    model::Project project;
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    GameEngine engine (project, executor, nullptr, nullptr);
    int changes = 0;
    engine.onStateChanged = [&] { ++changes; };

    replies.push (TutorialAnalyzer::path,
                  ScriptedResponse::sse ({ { "result_update", "{\"frames\": {\"0:10\": \"early\"}}" },
                                              { "result", validTutorial },
                                              { "result_update", "{\"frames\": {\"0:40\": \"late\", \"0:30\": \"newer\"}}" } }));
    engine.enterTutorialSetup();
    EXPECT_EQ (engine.mode, GameMode::Tutorial);
    engine.analyzeTutorial ("https://youtu.be/abc");
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.state == GameState::TutorialView && engine.tutorialAnalysis.frames.size() == 2; }));
    EXPECT_EQ (engine.coachMessages, juce::StringArray ({ "Analyzing tutorial video...", "Tutorial analysis complete: Punchy Drums" }));
    EXPECT_EQ (engine.tutorialAnalysis.frames.count ("0:10"), 0u) << "the completed analysis replaced the early frames";
    EXPECT_EQ (engine.tutorialAnalysis.frames.at ("0:30"), "newer");
    EXPECT_EQ (engine.tutorialAnalysis.frames.at ("0:40"), "late");
    EXPECT_TRUE (log.contains ("GameEngine: tutorial analysis complete -- 1 phases, title=Punchy Drums"));
    EXPECT_GE (changes, 5);

    // A later analysis that is reset while it runs changes nothing.
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto held = ScriptedResponse::sse ({ { "result", validTutorial } });
    held.chunks.front().gate = gate;
    replies.push (TutorialAnalyzer::path, held);
    engine.enterTutorialSetup();
    engine.analyzeTutorial ("https://youtu.be/def");
    ASSERT_TRUE (server.waitForRequests (2));
    engine.reset();
    gate->signal(); // the reset raised the job's flag: whatever it still posts is dropped
    test::pumpPostedMessages();
    EXPECT_EQ (engine.state, GameState::Idle);
    EXPECT_TRUE (engine.tutorialAnalysis.phases.empty());
}

namespace
{
    /** Kavro's own service on a free port; its tutorial job has no upstream configured. */
    class TutorialServiceTest : public test::ServiceFixture
    {
    protected:
        void SetUp() override
        {
            ServiceFixture::SetUp();
            backendUrl = std::make_unique<test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL",
                                                                   ("http://127.0.0.1:" + juce::String (port)).toRawUTF8());
            cloud::BackendAuthClient::getInstance().resetForTesting();
        }

        void TearDown() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            test::pumpFor (20);
            ServiceFixture::TearDown();
        }

        test::TempAppData appData;
        std::unique_ptr<test::ScopedEnvironment> backendUrl;
    };
} // namespace

TEST_F (TutorialServiceTest, TheUnconfiguredServiceSaysSo)
{
    const auto tokens = signIn ("tutor@example.com");
    AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);

    model::Project project;
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    GameEngine engine (project, executor, nullptr, nullptr);
    engine.enterTutorialSetup();
    engine.analyzeTutorial ("https://youtu.be/abc");
    ASSERT_TRUE (test::pumpUntil ([&] { return engine.state == GameState::TutorialView; }));
    EXPECT_EQ (engine.coachMessages[1],
               "Analysis failed: The local Kavro service has no model configured for \"tutorial\". See the README.");
    EXPECT_FALSE (engine.tutorialAnalysis.isValid() && ! engine.tutorialAnalysis.phases.empty());
}
} // namespace kavrodaw::game
