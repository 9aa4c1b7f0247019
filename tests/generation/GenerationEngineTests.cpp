#include "generation/GenerationEngine.h"
#include "generation/InternalMockClient.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/ThreadWakeups.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace kavrodaw::generation
{
namespace
{
    /** A backend that answers with its own name; it can be held at a gate. */
    class FakeBackend final : public ACEStepClient
    {
    public:
        FakeBackend (juce::String nameToUse, bool isConnected, std::shared_ptr<juce::WaitableEvent> gateToUse = {})
            : name (std::move (nameToUse)), connected (isConnected), gate (std::move (gateToUse)) {}

        ModelInfo getModelInfo() const override { return {}; }
        GenerationResult generate (const GenerationRequest& request) override
        {
            if (gate != nullptr)
                gate->wait (20000);
            GenerationResult result;
            result.success = true;
            result.requestId = request.requestId;
            result.originalPrompt = name;
            return result;
        }
        void cancelInFlightRequest() override { ++cancels; }
        bool connect() override { return connected; }
        void disconnect() override { connected = false; }
        bool isConnected() const override { return connected; }

        juce::String name;
        bool connected;
        std::shared_ptr<juce::WaitableEvent> gate;
        std::atomic<int> cancels { 0 };
    };

    struct Backend
    {
        const char* name;
        bool connected;
    };

    juce::File engineFolder (const test::TempAppData& appData)
    {
        return appData.getRoot().getChildFile ("KavroDAW/generation");
    }
} // namespace

TEST (GenerationRouter, PicksTheFirstConnectedBackendInNameOrder)
{
    struct Case
    {
        const char* label;
        std::vector<Backend> backends;
        const char* chosen; // "" when none
    };
    const Case cases[] = {
        { "empty", {}, "" },
        { "local before mock", { { "mock", true }, { "local", true } }, "local" },
        { "hosted before local", { { "local", true }, { "hosted", true } }, "hosted" },
        { "a disconnected hosted is skipped", { { "hosted", false }, { "local", true }, { "mock", true } }, "local" },
        { "lyria-clip before lyria-pro before mock", { { "mock", true }, { "lyria-pro", true }, { "lyria-clip", true } }, "lyria-clip" },
        { "none connected", { { "local", false }, { "mock", false } }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        GenerationRouter router;
        for (const auto& b : c.backends)
            router.addBackend (b.name, std::make_unique<FakeBackend> (b.name, b.connected));

        GenerationRequest request;
        request.requestId = "r1";
        const auto result = router.generateWithBestAvailable (request);
        if (juce::String (c.chosen).isEmpty())
        {
            EXPECT_FALSE (result.success);
            EXPECT_EQ (result.errorMessage, "No available backends");
            EXPECT_EQ (result.requestId, "r1");
            EXPECT_EQ (router.getAvailableBackend(), nullptr);
        }
        else
        {
            EXPECT_TRUE (result.success);
            EXPECT_EQ (result.originalPrompt, c.chosen);
            EXPECT_EQ (router.getAvailableBackend(), router.getBackend (c.chosen));
        }
    }
}

TEST (GenerationRouter, NamedRequestsAddingAndRemoving)
{
    GenerationRouter router;
    GenerationRequest request;
    EXPECT_EQ (router.generateWith ("lyria-pro", request).errorMessage, "Backend not found: lyria-pro");
    router.addBackend ("lyria-pro", std::make_unique<FakeBackend> ("pro", false));
    EXPECT_EQ (router.generateWith ("lyria-pro", request).errorMessage, "Backend not connected: lyria-pro");

    auto* first = router.getBackend ("lyria-pro");
    router.addBackend ("lyria-pro", nullptr);
    EXPECT_EQ (router.getBackend ("lyria-pro"), first) << "a null backend changes nothing";
    router.addBackend ("lyria-pro", std::make_unique<FakeBackend> ("pro2", true));
    EXPECT_NE (router.getBackend ("lyria-pro"), first);
    EXPECT_EQ (router.generateWith ("lyria-pro", request).originalPrompt, "pro2");

    EXPECT_FALSE (router.removeBackend ("local"));
    EXPECT_EQ (router.getNumBackends(), 1);
    EXPECT_TRUE (router.removeBackend ("lyria-pro"));
    EXPECT_TRUE (router.getBackendNames().isEmpty());
}

TEST (GenerationRouter, ABackendRemovedWhileGeneratingLivesUntilItsCallReturns)
{
    GenerationRouter router;
    auto gate = std::make_shared<juce::WaitableEvent>();
    router.addBackend ("local", std::make_unique<FakeBackend> ("local", true, gate));

    GenerationResult result;
    std::thread worker ([&] { result = router.generateWithBestAvailable ({}); });
    juce::Thread::sleep (50); // give the worker time to choose its backend; the outcome does not depend on it
    EXPECT_TRUE (router.removeBackend ("local"));
    gate->signal();
    worker.join();
    // Either the worker took the backend before the removal (and it answered) or it found none.
    EXPECT_TRUE (result.success ? result.originalPrompt == "local" : result.errorMessage == "No available backends");
}

TEST (GenerationQueueManager, RunsJobsInOrderAndReportsTheQueueRunningDryOnce)
{
    GenerationRouter router;
    auto gate = std::make_shared<juce::WaitableEvent> (true);
    router.addBackend ("local", std::make_unique<FakeBackend> ("local", true, gate));
    GenerationQueueManager queue (router);
    juce::StringArray seen;
    queue.onJobStarted = [&seen] (const juce::String& id) { seen.add ("started " + id); };
    queue.onJobComplete = [&seen] (const GenerationResult& r) { seen.add ("complete " + r.requestId); };
    queue.onQueueEmpty = [&seen] { seen.add ("empty"); };
    ASSERT_TRUE (queue.startProcessing());

    GenerationRequest request;
    request.requestId = "a";
    EXPECT_EQ (queue.submitJob (request), "a");
    request.requestId = "b";
    queue.submitJob (request);
    request.requestId = "c";
    queue.submitJob (request);
    EXPECT_TRUE (queue.cancelJob ("c"));
    EXPECT_FALSE (queue.cancelJob ("c"));
    EXPECT_FALSE (queue.cancelJob ("unknown"));

    ASSERT_TRUE (test::pumpUntil ([&queue] { return queue.isJobRunning(); }, 20000));
    EXPECT_EQ (queue.getQueueSize(), 1) << "b waits; the cancelled c is not counted";
    EXPECT_FALSE (queue.cancelJob ("a")) << "a running job is not cancelled";
    gate->signal();
    ASSERT_TRUE (test::pumpUntil ([&seen] { return seen.contains ("empty"); }, 20000));
    gate->signal();
    test::pumpFor (100);
    EXPECT_EQ (seen, juce::StringArray ({ "started a", "complete a", "started b", "complete b", "empty" }));
    EXPECT_EQ (test::threadsThatKeepWaking ({ "GenerationQueue" }, 1200), "") << "an empty queue's thread looks for work";

    const auto generated = queue.submitJob ({});
    EXPECT_EQ (generated.length(), 32);
    EXPECT_TRUE (generated.containsOnly ("0123456789abcdef"));
}

TEST (GenerationEngine, TheMockWritesItsFileAndTheHistorySurvivesAReload)
{
    test::TempAppData appData;
    juce::String firstId;
    {
        GenerationEngine engine (engineFolder (appData));
        EXPECT_TRUE (engine.getSamplesFolder().isDirectory());
        EXPECT_TRUE (engine.getAvailableBackends().isEmpty());
        EXPECT_TRUE (engine.getQueueManager().isThreadRunning());
        engine.enableMockBackend();

        juce::String started;
        std::optional<GenerationResult> done;
        engine.onGenerationStarted = [&started] (const juce::String& id) { started = id; };
        engine.onGenerationComplete = [&done] (const GenerationResult& r) { done = r; };
        firstId = engine.generateSample ("  warm pads  ", 12.5, 90.0);
        ASSERT_TRUE (test::pumpUntil ([&done] { return done.has_value(); }, 20000));

        EXPECT_EQ (started, firstId);
        ASSERT_TRUE (done->success) << done->errorMessage;
        EXPECT_EQ (done->audioFile, engine.getSamplesFolder().getChildFile (firstId + "_mock.wav"));
        EXPECT_TRUE (done->audioFile.existsAsFile());
        EXPECT_EQ (done->audioFile.getSize(), 0);
        EXPECT_EQ (done->lengthInSeconds, 12.5);
        EXPECT_EQ (done->originalPrompt, "warm pads");
        EXPECT_EQ (engine.getHistoryManager().getNumEntries(), 1);
        ASSERT_TRUE (engine.getHistoryManager().waitForPendingSave (20000));
        EXPECT_TRUE (engine.getDataFolder().getChildFile ("history.json").loadFileAsString().contains (firstId));
    }

    GenerationEngine reloaded (engineFolder (appData));
    ASSERT_EQ (reloaded.getHistoryManager().getNumEntries(), 1);
    EXPECT_EQ (reloaded.getHistoryManager().getEntries().front().requestId, firstId);
    EXPECT_EQ (reloaded.getHistoryManager().getEntries().front().originalPrompt, "warm pads");
}

TEST (GenerationEngine, WithoutABackendAJobFailsAndTheHistoryStaysEmpty)
{
    test::TempAppData appData;
    GenerationEngine engine (engineFolder (appData));
    std::optional<GenerationResult> done;
    engine.onGenerationComplete = [&done] (const GenerationResult& r) { done = r; };
    engine.generateSample ("anything", 10.0, 120.0);
    ASSERT_TRUE (test::pumpUntil ([&done] { return done.has_value(); }, 20000));
    EXPECT_FALSE (done->success);
    EXPECT_EQ (done->errorMessage, "No available backends");
    EXPECT_EQ (engine.getHistoryManager().getNumEntries(), 0);
}

TEST (GenerationEngine, ConnectingKeepsWhatWasThereWhenTheProbeFails)
{
    test::TempAppData appData;
    GenerationEngine engine (engineFolder (appData));
    test::ScriptedHttpServer server;
    server.addRoute ("GET", "/health", test::ScriptedResponse::json (200, R"({"status":"ok"})"));
    ASSERT_TRUE (engine.connectToLocalServer (server.getBaseUrl()));
    auto* local = engine.getRouter().getBackend ("local");

    EXPECT_FALSE (engine.connectToLocalServer ("http://127.0.0.1:1"));
    EXPECT_EQ (engine.getRouter().getBackend ("local"), local);

    engine.enableMockBackend();
    EXPECT_EQ (engine.getAvailableBackends(), juce::StringArray ({ "local", "mock" }));
    engine.removeAllSampleBackends();
    EXPECT_TRUE (engine.getAvailableBackends().isEmpty());
}

TEST (GenerationEngine, AStopWhileTheServerStallsReturnsAtOnceAndReportsNothing)
{
    test::TempAppData appData;
    test::ScriptedHttpServer server;
    server.addRoute ("GET", "/health", test::ScriptedResponse::json (200, "{}"));
    auto stall = test::ScriptedResponse::json (200, "{}");
    stall.delayBeforeHeadersMs = 60000;
    server.addRoute ("POST", "/generate", stall);

    GenerationEngine engine (engineFolder (appData));
    ASSERT_TRUE (engine.connectToLocalServer (server.getBaseUrl()));
    int reported = 0;
    engine.onGenerationComplete = [&reported] (const GenerationResult&) { ++reported; };
    engine.generateSample ("slow", 30.0, 120.0);
    ASSERT_TRUE (server.waitForRequests (2, 20000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    engine.getQueueManager().stopProcessing();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (tookMs, 20000.0) << "the stop waited for the stalled server (60 s)";
    EXPECT_FALSE (engine.getQueueManager().isThreadRunning());
    test::pumpFor (200);
    EXPECT_EQ (reported, 0);
}

TEST (GenerationEngine, ANotificationArrivingAfterTheEngineIsGoneChangesNothing)
{
    test::TempAppData appData;
    int reported = 0;
    {
        GenerationEngine engine (engineFolder (appData));
        engine.enableMockBackend();
        engine.onGenerationComplete = [&reported] (const GenerationResult&) { ++reported; };
        engine.generateSample ("late", 5.0, 120.0);
        // Waits for the job to finish without delivering what it posted.
        for (int i = 0; i < 2000 && (engine.isGenerating() || engine.getQueueSize() > 0); ++i)
            juce::Thread::sleep (10);
        ASSERT_FALSE (engine.isGenerating());
    }
    test::pumpFor (200);
    EXPECT_EQ (reported, 0);
}
} // namespace kavrodaw::generation
