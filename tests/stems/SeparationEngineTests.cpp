#include "stems/SeparationEngine.h"

#include "StemEngineSupport.h"
#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::stems
{
namespace
{
    using kavrodaw::test::ScopedEnvironment;
    using kavrodaw::test::ScopedPauseScale;
    using kavrodaw::test::ScriptedHttpServer;
    using kavrodaw::test::ScriptedResponse;
    using test::Delivery;

    /** A private settings folder, a source file, an output folder, a scripted
        server as backend and gateway, and a model whose backends are fakes.
    */
    class EngineTest : public ::testing::Test
    {
    protected:
        kavrodaw::test::TempAppData appData;
        ScriptedHttpServer server;
        ScopedEnvironment backendUrl { "KAVRODAW_BACKEND_URL", server.getBaseUrl().toRawUTF8() };
        ScopedPauseScale fastPolls { 0.01 };
        kavrodaw::test::LogCapture log;
        juce::TemporaryFile tempDir;
        juce::File dir, source, output;

        void SetUp() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            dir = tempDir.getFile();
            ASSERT_TRUE (dir.createDirectory());
            source = dir.getChildFile ("song.wav");
            ASSERT_TRUE (test::writeWav (source, test::testSignal (2, 22050), 44100.0));
            output = dir.getChildFile ("song_stems");
            AppSettings::setGatewayBaseUrl (server.getBaseUrl());
        }
        void TearDown() override
        {
            AtomicFileWriter::setByteLimitForTesting (-1);
            cloud::BackendAuthClient::getInstance().resetForTesting();
            kavrodaw::test::pumpFor (20);
            dir.deleteRecursively();
        }

        SeparationRequest request() const
        {
            SeparationRequest r;
            r.sourceFile = source;
            r.modelId = "test-wave";
            r.outputDirectory = output;
            return r;
        }

        /** A 2-stem waveform model with a model file on disk, registered after initialise. */
        ModelConfig localModel (const juce::String& id = "test-wave", const juce::String& version = "9.0.0")
        {
            auto c = test::waveformConfig (2, 2, 0.1, 0.25, 44100);
            c.modelId = id;
            c.version = version;
            c.stemOrder[0] = StemType::Vocals;
            c.stemOrder[1] = StemType::Other;
            c.modelFile = dir.getChildFile (id + ".onnx");
            c.modelFile.replaceWithText ("fake model");
            return c;
        }

        static void signIn()
        {
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
        }

        static void useGateway()
        {
            AppSettings::setRunPodApiKey ("rk-test");
            AppSettings::setRunPodEndpointId ("stemsplit", "ep1");
        }

        static juce::String stemsOutput (const juce::String& stemsJson, const juce::String& extra = {})
        {
            return "{\"stems\": " + stemsJson + ", \"model_used\": \"bs-roformer\", \"sample_rate\": 44100, \"latency_ms\": 1234" + extra + "}";
        }

        /** A backend job that streams one result with this output, then done. */
        void backendAnswers (const juce::String& output)
        {
            server.addRoute ("POST", BackendStemClient::jobPath,
                             ScriptedResponse::sse ({ { "progress", R"({"stage": "separating"})" },
                                                      { "result", "{\"output\": " + output + "}" },
                                                      { "done", "{}" } }));
        }
    };

    //==============================================================================
    TEST_F (EngineTest, LocalJobsTakeHandlesInOrderAcrossModesAndRefusalsTakeNone)
    {
        SeparationEngine engine (2, 8, 4, test::fakeMaker ({ 0.25f, 0.75f }));
        Delivery early;
        engine.setMode (SeparationMode::Local);
        EXPECT_EQ (engine.requestSeparation (request(), {}, early.completionCallback()).id, 0u);
        ASSERT_EQ (early.results.size(), 1u); // refused at once, on the calling thread
        EXPECT_EQ (early.results[0].errorMessage, "SeparationEngine not initialised");

        engine.initialise (dir.getChildFile ("no-models"));
        engine.registerModel (localModel());

        Delivery first;
        const auto h1 = engine.requestSeparation (request(), first.progressCallback(), first.completionCallback());
        EXPECT_EQ (h1.id, 1u);
        ASSERT_TRUE (first.waitForResult());
        EXPECT_EQ (first.results[0].status, JobStatus::Completed) << first.results[0].errorMessage;
        EXPECT_EQ (first.results[0].modelId, "test-wave");
        EXPECT_EQ (first.results[0].stems.size(), 2u);
        EXPECT_FALSE (first.progress.empty());
        EXPECT_EQ (engine.getProgress (h1), -1.0f);
        EXPECT_EQ (engine.getJobStatus (h1), JobStatus::Failed);

        // Cloud mode without a session or a key: refused, no handle taken.
        engine.setMode (SeparationMode::Cloud);
        Delivery refused;
        EXPECT_EQ (engine.requestSeparation (request(), {}, refused.completionCallback()).id, 0u);
        ASSERT_EQ (refused.results.size(), 1u);
        EXPECT_EQ (refused.results[0].errorMessage, "Sign in to use cloud stem separation.");
        EXPECT_EQ (refused.results[0].handle.id, 0u);
        EXPECT_TRUE (log.contains ("cloud mode requested but no backend session and no RunPod credentials configured"));

        // A key without an endpoint id for "stemsplit" is not enough.
        AppSettings::setRunPodApiKey ("rk-test");
        EXPECT_EQ (engine.requestSeparation (request(), {}, refused.completionCallback()).id, 0u);
        EXPECT_TRUE (log.contains ("configureCloud: missing apiKey or endpointId"));

        signIn();
        backendAnswers (stemsOutput (R"({"vocals": ")" + test::b64 ("v") + "\"}"));
        Delivery cloudJob;
        EXPECT_EQ (engine.requestSeparation (request(), {}, cloudJob.completionCallback()).id, 2u);
        ASSERT_TRUE (cloudJob.waitForResult());
        EXPECT_EQ (cloudJob.results[0].status, JobStatus::Completed) << cloudJob.results[0].errorMessage;

        // Any mode other than Cloud is Local.
        engine.setMode (static_cast<SeparationMode> (7));
        EXPECT_TRUE (log.contains ("SeparationEngine: mode set to Local"));
        Delivery local;
        EXPECT_EQ (engine.requestSeparation (request(), {}, local.completionCallback()).id, 3u);
        ASSERT_TRUE (local.waitForResult());
        EXPECT_EQ (local.results[0].modelId, "test-wave");
    }

    TEST_F (EngineTest, ModelsDevicesAndPoolsOfLocalRequests)
    {
        SeparationEngine engine (2, 4, 4, test::fakeMaker ({ 0.5f, 0.5f }));
        engine.setMode (SeparationMode::Local);
        engine.initialise (dir.getChildFile ("no-models"));
        EXPECT_TRUE (log.contains ("(NOT FOUND)"));

        // Without a model file for the default: refused with its path.
        Delivery missing;
        EXPECT_EQ (engine.requestSeparation (request(), {}, missing.completionCallback()).id, 0u);
        ASSERT_EQ (missing.results.size(), 1u);
        EXPECT_TRUE (missing.results[0].errorMessage.startsWith ("Model file not found: ")) << missing.results[0].errorMessage;

        // An unknown id runs the default model (the first of standard quality).
        engine.registerModel (localModel ("demucs-v4"));
        auto unknown = request();
        unknown.modelId = "no-such-model";
        Delivery byDefault;
        ASSERT_NE (engine.requestSeparation (unknown, {}, byDefault.completionCallback()).id, 0u);
        ASSERT_TRUE (byDefault.waitForResult());
        EXPECT_EQ (byDefault.results[0].modelId, "demucs-v4");
        const auto onePool = engine.getBufferPool();
        ASSERT_NE (onePool, nullptr);
        EXPECT_EQ (onePool->getSlotCount(), 4); // max(2 x 1 + 2, 4)

        // Two devices need 2 x 2 + 2 slots: the pool is replaced by a larger one, which the next request shares.
        auto two = unknown;
        two.devices = { { DeviceType::CPU, 0, "CPU a" }, { DeviceType::CPU, 1, "CPU b" } };
        Delivery twoDevices;
        ASSERT_NE (engine.requestSeparation (two, {}, twoDevices.completionCallback()).id, 0u);
        ASSERT_TRUE (twoDevices.waitForResult());
        EXPECT_EQ (twoDevices.results[0].status, JobStatus::Completed) << twoDevices.results[0].errorMessage;
        const auto sixPool = engine.getBufferPool();
        EXPECT_NE (sixPool, onePool);
        EXPECT_EQ (sixPool->getSlotCount(), 6);
        Delivery again;
        ASSERT_NE (engine.requestSeparation (two, {}, again.completionCallback()).id, 0u);
        ASSERT_TRUE (again.waitForResult());
        EXPECT_EQ (engine.getBufferPool(), sixPool);

        // A backend that cannot be made: refused naming the device, nothing left behind.
        SeparationEngine failing (2, 8, 4, [] (const ComputeDevice&, juce::String*) { return std::unique_ptr<IInferenceBackend>(); });
        failing.setMode (SeparationMode::Local);
        failing.initialise (dir.getChildFile ("no-models"));
        failing.registerModel (localModel());
        Delivery noBackend;
        two.modelId = "test-wave";
        EXPECT_EQ (failing.requestSeparation (two, {}, noBackend.completionCallback()).id, 0u);
        ASSERT_EQ (noBackend.results.size(), 1u);
        EXPECT_EQ (noBackend.results[0].errorMessage, "Cannot create backend for CPU a");
        EXPECT_TRUE (log.contains ("SeparationEngine: failed to acquire session for CPU device 0"));
    }

    TEST_F (EngineTest, CancelsUnknownHandlesAndDestructionDeliverNothingFurther)
    {
        EXPECT_EQ (SeparationEngine().getProgress ({ 42 }), -1.0f);
        EXPECT_EQ (SeparationEngine().getJobStatus ({ 42 }), JobStatus::Failed);

        auto longSource = dir.getChildFile ("long.wav");
        ASSERT_TRUE (test::writeWav (longSource, test::testSignal (2, 44100 * 4), 44100.0));
        auto r = request();
        r.sourceFile = longSource;

        // A cancelled running job ends Cancelled.
        {
            SeparationEngine engine (1, 8, 4, test::fakeMaker ({ 0.5f, 0.5f }, 20));
            engine.setMode (SeparationMode::Local);
            engine.initialise (dir.getChildFile ("no-models"));
            engine.registerModel (localModel());
            Delivery cancelled;
            const auto h = engine.requestSeparation (r, {}, cancelled.completionCallback());
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return engine.getJobStatus (h) == JobStatus::Running; }));
            engine.cancelJob (h);
            ASSERT_TRUE (cancelled.waitForResult());
            EXPECT_EQ (cancelled.results[0].status, JobStatus::Cancelled);
        }

        // Destroyed with one job running and one queued: neither callback ever comes.
        auto running = std::make_unique<Delivery>();
        auto queued = std::make_unique<Delivery>();
        {
            SeparationEngine engine (1, 8, 4, test::fakeMaker ({ 0.5f, 0.5f }, 20));
            engine.setMode (SeparationMode::Local);
            engine.initialise (dir.getChildFile ("no-models"));
            engine.registerModel (localModel());
            const auto h = engine.requestSeparation (r, running->progressCallback(), running->completionCallback());
            engine.requestSeparation (r, queued->progressCallback(), queued->completionCallback());
            ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return engine.getJobStatus (h) == JobStatus::Running; }));
            running->progress.clear();
        }
        kavrodaw::test::pumpFor (200);
        EXPECT_TRUE (running->results.empty());
        EXPECT_TRUE (running->progress.empty());
        EXPECT_TRUE (queued->results.empty());
        EXPECT_TRUE (queued->progress.empty());
    }

    //==============================================================================
    // A cloud job cancelled while the service is still working gives up its request at
    // once (the service would answer a minute later), reports the cancelled outcome once
    // and leaves no stem file; a second cancel, and one of a finished job, do nothing.
    TEST_F (EngineTest, CancellingACloudJobEndsItsRequestAndLeavesNoStems)
    {
        useGateway();
        auto late = ScriptedResponse::json (200, "{\"status\": \"COMPLETED\", \"output\": "
                                                     + stemsOutput ("{\"vocals\": \"" + test::b64 ("VOX") + "\"}") + "}");
        late.delayBeforeHeadersMs = 60000;
        server.addRoute ("POST", "/v2/ep1/runsync", late);
        SeparationEngine engine;
        Delivery d;
        const auto h = engine.requestSeparation (request(), d.progressCallback(), d.completionCallback());
        ASSERT_TRUE (server.waitForRequests (1));

        engine.cancelJob (h);
        engine.cancelJob (h);
        ASSERT_TRUE (d.waitForResult()) << "the request was waited out"; // well before the service's minute
        ASSERT_EQ (d.results.size(), 1u);
        EXPECT_EQ (d.results[0].status, JobStatus::Cancelled) << d.results[0].errorMessage;
        EXPECT_TRUE (d.results[0].stems.empty());
        EXPECT_EQ (output.findChildFiles (juce::File::findFiles, true).size(), 0);

        engine.cancelJob (h);
        engine.cancelJob (JobHandle { 999 });
        kavrodaw::test::pumpFor (100);
        EXPECT_EQ (d.results.size(), 1u);
    }

    TEST_F (EngineTest, GatewayJobsReportProgressAndWriteStemsInNameOrder)
    {
        useGateway();
        server.addRoute ("POST", "/v2/ep1/runsync", ScriptedResponse::json (200, R"({"id": "job-7", "status": "IN_QUEUE"})"));
        server.addRoute ("GET", "/v2/ep1/status/job-7",
                         ScriptedResponse::json (200, "{\"status\": \"COMPLETED\", \"output\": "
                                                          + stemsOutput ("{\"vocals\": \"" + test::b64 ("VOX") + "\", \"instrumental\": \""
                                                                         + test::b64 ("INST") + "\"}")
                                                          + "}"));
        SeparationEngine engine;
        Delivery d;
        const auto h = engine.requestSeparation (request(), d.progressCallback(), d.completionCallback());
        EXPECT_EQ (h.id, 1u);
        ASSERT_TRUE (d.waitForResult());
        const auto& result = d.results[0];
        ASSERT_EQ (result.status, JobStatus::Completed) << result.errorMessage;
        EXPECT_EQ (d.progress, (std::vector<float> { 0.0f, 0.5f, 1.0f }));
        ASSERT_EQ (result.stems.size(), 2u);
        EXPECT_EQ (result.stems[0].type, StemType::Other);
        EXPECT_EQ (result.stems[0].file, output.getChildFile ("instrumental.wav"));
        EXPECT_EQ (result.stems[1].type, StemType::Vocals);
        EXPECT_EQ (result.stems[1].file, output.getChildFile ("vocals.wav"));
        EXPECT_EQ (result.stems[1].file.loadFileAsString(), "VOX");
        EXPECT_EQ (result.modelId, "bs-roformer");
        EXPECT_GE (result.elapsedSeconds, 0.0);

        // The request: the source's bytes, the model as asked, 4 stems at 44100.
        const auto sent = juce::JSON::parse (server.getRequests().front().getBodyAsString())["input"];
        juce::MemoryBlock sourceBytes;
        source.loadFileAsData (sourceBytes);
        EXPECT_EQ (sent["audio_b64"].toString(), juce::Base64::toBase64 (sourceBytes.getData(), sourceBytes.getSize()));
        EXPECT_EQ (sent["model"].toString(), "test-wave");
        EXPECT_EQ ((int) sent["stems"], 4);
        EXPECT_EQ ((int) sent["sample_rate"], 44100);
        EXPECT_EQ (server.getRequests().front().headers["authorization"], "Bearer rk-test");

        // A failed job reports 0 and 0.5 only.
        ScriptedHttpServer failing;
        failing.addRoute ("POST", "/v2/ep1/runsync", ScriptedResponse::json (200, R"({"status": "FAILED", "error": "worker crashed"})"));
        AppSettings::setGatewayBaseUrl (failing.getBaseUrl());
        SeparationEngine other;
        Delivery failed;
        other.requestSeparation (request(), failed.progressCallback(), failed.completionCallback());
        ASSERT_TRUE (failed.waitForResult());
        EXPECT_EQ (failed.results[0].status, JobStatus::Failed);
        EXPECT_TRUE (failed.results[0].errorMessage.contains ("worker crashed")) << failed.results[0].errorMessage;
        EXPECT_EQ (failed.progress, (std::vector<float> { 0.0f, 0.5f }));
    }

    TEST_F (EngineTest, PathChoiceFollowsSessionAndKeySource)
    {
        useGateway();
        backendAnswers (stemsOutput (R"({"bass": ")" + test::b64 ("B") + "\"}"));
        server.addRoute ("POST", "/v2/ep1/runsync", ScriptedResponse::json (200, "{\"status\": \"COMPLETED\", \"output\": "
                                                                                  + stemsOutput (R"({"drums": ")" + test::b64 ("D") + "\"}") + "}"));
        struct Case
        {
            bool session;
            const char* keySource;
            const char* expectedStem;
        };
        for (const auto& c : { Case { true, "local", "bass.wav" }, Case { false, "gateway", "bass.wav" }, Case { false, "local", "drums.wav" } })
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            AppSettings::clearBackendAuth();
            if (c.session)
                signIn();
            AppSettings::setApiKeySource (c.keySource);
            SeparationEngine engine;
            Delivery d;
            ASSERT_NE (engine.requestSeparation (request(), {}, d.completionCallback()).id, 0u);
            ASSERT_TRUE (d.waitForResult());
            if (c.session || juce::String (c.keySource) == "local")
            {
                ASSERT_EQ (d.results[0].stems.size(), 1u) << d.results[0].errorMessage;
                EXPECT_EQ (d.results[0].stems[0].file.getFileName(), c.expectedStem);
            }
            else // the backend path without a session: the sign-in wording
                EXPECT_EQ (d.results[0].errorMessage, "Sign in to use cloud stem separation.");
        }
    }

    TEST_F (EngineTest, BackendFailuresAreWordedForTheUser)
    {
        signIn();
        struct Case
        {
            const char* name;
            ScriptedResponse reply;
            juce::String expected;
        };
        const juce::String valid = test::b64 ("ok");
        std::vector<Case> cases {
            { "401", ScriptedResponse::json (401, R"({"code": "auth_expired", "message": "expired"})"), "Sign in to use cloud stem separation." },
            { "429", ScriptedResponse::json (429, R"({"code": "rate_limited", "message": "slow down"})"),
              "Too many requests. Please wait a moment and try again." },
            { "500 text", ScriptedResponse::text (500, "<html>oops</html>"), "Stem separation failed: HTTP 500" },
            { "503", ScriptedResponse::json (503, R"({"code": "not_configured", "message": "No model."})"),
              "Stem separation failed (not_configured): No model." },
            { "cut after result", ScriptedResponse::sse ({ { "result", "{\"output\": " + stemsOutput ("{\"vocals\": \"" + valid + "\"}") + "}" } }),
              "Stream ended unexpectedly" },
            { "error event", ScriptedResponse::sse ({ { "error", R"({"code": "upstream_timeout", "error": "late"})" } }),
              "Stem separation timed out. Try a shorter clip or try again." },
            { "result, error, done",
              ScriptedResponse::sse ({ { "result", "{\"output\": " + stemsOutput ("{\"vocals\": \"" + valid + "\"}") + "}" },
                                       { "error", R"({"code": "upstream_error", "error": "boom"})" },
                                       { "done", "{}" } }),
              "Stem separation failed (upstream_error): boom" },
            { "no output", ScriptedResponse::sse ({ { "result", "{}" }, { "done", "{}" } }), "Empty response from stem separation worker" },
            { "stems a string", ScriptedResponse::sse ({ { "result", R"({"output": {"stems": "vocals"}})" }, { "done", "{}" } }),
              "Response missing 'stems' object" },
            { "stems an array", ScriptedResponse::sse ({ { "result", R"({"output": {"stems": ["x"]}})" }, { "done", "{}" } }),
              "Response missing 'stems' object" },
            { "no stems", ScriptedResponse::sse ({ { "result", R"({"output": {"stems": {}}})" }, { "done", "{}" } }), "No stems found in response" },
            { "empty base64", ScriptedResponse::sse ({ { "result", R"({"output": {"stems": {"bass": ""}}})" }, { "done", "{}" } }),
              "Empty base64 data for stem: bass" },
            { "invalid base64", ScriptedResponse::sse ({ { "result", "{\"output\": {\"stems\": {\"bass\": \"" + valid + "\", \"drums\": \"a b=\"}}}" }, { "done", "{}" } }),
              "Invalid base64 data for stem: drums" },
            { "error empty", ScriptedResponse::sse ({ { "result", "{\"output\": {\"error\": \"\", \"stems\": {\"bass\": \"" + valid + "\"}}}" }, { "done", "{}" } }),
              "" },
            { "error null", ScriptedResponse::sse ({ { "result", R"({"output": {"error": null}})" }, { "done", "{}" } }), "" },
        };

        juce::String many = "{";
        for (int i = 0; i < 10000; ++i)
            many << (i > 0 ? "," : "") << "\"s" << i << "\": \"" << valid << "\"";
        many << "}";
        cases.push_back ({ "10,000 stems", ScriptedResponse::sse ({ { "result", "{\"output\": " + stemsOutput (many) + "}" }, { "done", "{}" } }),
                           "Response names too many stems (10000)" });

        ScriptedResponse current;
        server.setFallback ([&current] (const kavrodaw::test::RecordedRequest&) { return current; });
        SeparationEngine engine;
        for (auto& c : cases)
        {
            current = c.reply;
            Delivery d;
            ASSERT_NE (engine.requestSeparation (request(), d.progressCallback(), d.completionCallback()).id, 0u);
            ASSERT_TRUE (d.waitForResult()) << c.name;
            EXPECT_EQ (d.results[0].status, JobStatus::Failed) << c.name;
            EXPECT_EQ (d.results[0].errorMessage, c.expected) << c.name;
            EXPECT_EQ (d.progress, (std::vector<float> { 0.0f, 0.5f })) << c.name;
        }
        EXPECT_FALSE (output.getChildFile ("vocals.wav").exists());

        // Bad sources fail before any request.
        const int before = server.getRequestCount();
        const auto empty = dir.getChildFile ("empty.wav");
        empty.create();
        for (const auto& [file, text] : { std::pair { empty, juce::String ("Failed to read or encode source file") },
                                          std::pair { dir.getChildFile ("gone.wav"), "Source file does not exist: " + dir.getChildFile ("gone.wav").getFullPathName() } })
        {
            auto r = request();
            r.sourceFile = file;
            Delivery d;
            engine.requestSeparation (r, {}, d.completionCallback());
            ASSERT_TRUE (d.waitForResult());
            EXPECT_EQ (d.results[0].errorMessage, text);
        }
        EXPECT_EQ (server.getRequestCount(), before);
    }

    TEST_F (EngineTest, StemNamesAreMappedOrSanitisedAndStayInTheFolder)
    {
        const std::vector<std::pair<juce::String, std::pair<juce::String, StemType>>> table {
            { "vocals", { "vocals", StemType::Vocals } },
            { "VOCALS", { "stem_2", StemType::Vocals } },   // the same word again: a fresh name, never an overwrite
            { "Drums", { "drums", StemType::Drums } },
            { "instrumental", { "instrumental", StemType::Other } },
            { "../../x", { "x", StemType::Other } },
            { "a/b", { "ab", StemType::Other } },
            { "", { "stem_7", StemType::Other } },
            { "Lead Synth #2", { "leadsynth2", StemType::Other } },
            { juce::String::repeatedString ("z", 40), { juce::String::repeatedString ("z", 32), StemType::Other } },
            { "..", { "stem_10", StemType::Other } },
        };
        std::vector<juce::String> names;
        for (const auto& row : table)
            names.push_back (row.first);
        const auto mapped = SeparationEngine::mapStemNames (names);
        ASSERT_EQ (mapped.size(), table.size());
        for (size_t i = 0; i < table.size(); ++i)
        {
            EXPECT_EQ (mapped[i].first, table[i].second.first) << table[i].first;
            EXPECT_EQ (mapped[i].second, table[i].second.second) << table[i].first;
        }

        // Through a job: hostile names and model id write only inside the output folder.
        signIn();
        backendAnswers ("{\"stems\": {\"../../x\": \"" + test::b64 ("1") + "\", \"a/b\": \"" + test::b64 ("2") + "\", \"..\": \"" + test::b64 ("3")
                        + "\"}, \"model_used\": \"../x\"}");
        SeparationEngine engine;
        Delivery d;
        engine.requestSeparation (request(), {}, d.completionCallback());
        ASSERT_TRUE (d.waitForResult());
        ASSERT_EQ (d.results[0].status, JobStatus::Completed) << d.results[0].errorMessage;
        EXPECT_EQ (d.results[0].modelId, "../x");
        ASSERT_EQ (d.results[0].stems.size(), 3u);
        for (const auto& s : d.results[0].stems)
            EXPECT_EQ (s.file.getParentDirectory(), output) << s.file.getFullPathName();
        EXPECT_FALSE (dir.getChildFile ("x.wav").exists());
        EXPECT_FALSE (dir.getParentDirectory().getChildFile ("x.wav").exists());
    }

    TEST_F (EngineTest, AFullDiskFailsTheJobAndLeavesNoStem)
    {
        signIn();
        const auto big = test::b64 (juce::String::repeatedString ("x", 4000));
        backendAnswers (stemsOutput ("{\"bass\": \"" + test::b64 ("small") + "\", \"drums\": \"" + big + "\"}"));
        AtomicFileWriter::setByteLimitForTesting (1000);
        SeparationEngine engine;
        Delivery d;
        engine.requestSeparation (request(), d.progressCallback(), d.completionCallback());
        ASSERT_TRUE (d.waitForResult());
        EXPECT_EQ (d.results[0].status, JobStatus::Failed);
        EXPECT_EQ (d.results[0].errorMessage, "Cannot write stem file: " + output.getChildFile ("drums.wav").getFullPathName());
        EXPECT_TRUE (d.results[0].stems.empty());
        EXPECT_EQ (d.progress, (std::vector<float> { 0.0f, 0.5f }));
        EXPECT_TRUE (output.findChildFiles (juce::File::findFiles, false).isEmpty());
    }

    TEST_F (EngineTest, DestroyedWhileAServerStallsReturnsPromptlyAndDeliversNothing)
    {
        auto gate = std::make_shared<juce::WaitableEvent>();
        const auto stalled = [gate] (int status, const juce::String& body)
        {
            auto r = ScriptedResponse::json (status, body);
            r.chunks.front().gate = gate;
            return r;
        };
        useGateway();
        server.addRoute ("POST", "/v2/ep1/runsync", stalled (200, R"({"status": "COMPLETED", "output": {}})"));
        server.addRoute ("POST", BackendStemClient::jobPath, stalled (200, "event: done\ndata: {}\n\n"));

        for (const bool backend : { false, true })
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            AppSettings::clearBackendAuth();
            if (backend)
                signIn();
            const int before = server.getRequestCount();
            auto d = std::make_unique<Delivery>();
            const auto started = juce::Time::getMillisecondCounterHiRes();
            {
                SeparationEngine engine;
                engine.requestSeparation (request(), d->progressCallback(), d->completionCallback());
                ASSERT_TRUE (server.waitForRequests (before + 1));
                juce::Thread::sleep (100);
            }
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << backend;
            kavrodaw::test::pumpFor (100);
            EXPECT_TRUE (d->results.empty()) << backend;
            EXPECT_TRUE (d->progress.empty()) << backend;
        }
        gate->signal();
    }

    TEST_F (EngineTest, ReconfiguringDuringAGatewayJobKeepsItsClientAlive)
    {
        auto gate = std::make_shared<juce::WaitableEvent>();
        useGateway();
        auto answer = ScriptedResponse::json (200, "{\"status\": \"COMPLETED\", \"output\": " + stemsOutput ("{\"piano\": \"" + test::b64 ("P") + "\"}") + "}");
        answer.chunks.front().gate = gate;
        server.addRoute ("POST", "/v2/ep1/runsync", answer);

        SeparationEngine engine;
        Delivery d;
        engine.requestSeparation (request(), {}, d.completionCallback());
        ASSERT_TRUE (server.waitForRequests (1));
        engine.configureCloud ("rk-other", "ep2");
        engine.setCloudClient (nullptr);
        gate->signal();
        ASSERT_TRUE (d.waitForResult());
        ASSERT_EQ (d.results[0].status, JobStatus::Completed) << d.results[0].errorMessage;
        EXPECT_EQ (d.results[0].stems[0].type, StemType::Piano);
    }
} // namespace
} // namespace kavrodaw::stems

namespace kavrodaw::stems
{
namespace
{
    // Also run with the runtime made unfindable (ctest's stems_runtime_absent).
    TEST (RuntimeAbsent, ALocalRequestIsRefusedNamingTheDevice)
    {
        juce::TemporaryFile tempDir;
        const auto dir = tempDir.getFile();
        ASSERT_TRUE (dir.createDirectory());
        auto c = test::waveformConfig (2, 2, 0.1, 0.25, 44100);
        c.modelId = "test-wave";
        c.modelFile = dir.getChildFile ("m.onnx");
        c.modelFile.replaceWithText ("not a model either");

        SeparationEngine engine;
        engine.setMode (SeparationMode::Local);
        engine.initialise (dir);
        engine.registerModel (c);
        SeparationRequest r;
        r.sourceFile = dir.getChildFile ("song.wav");
        r.modelId = "test-wave";
        test::Delivery d;
        EXPECT_EQ (engine.requestSeparation (r, {}, d.completionCallback()).id, 0u);
        ASSERT_EQ (d.results.size(), 1u);
        EXPECT_EQ (d.results[0].errorMessage, "Cannot create backend for " + engine.getDeviceManager()->getSelectedDevice().name);
        EXPECT_TRUE (d.results[0].errorMessage.startsWith ("Cannot create backend for CPU (")) << d.results[0].errorMessage;
        dir.deleteRecursively();
    }
} // namespace
} // namespace kavrodaw::stems
