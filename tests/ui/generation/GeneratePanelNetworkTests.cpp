#include "GeneratePanelSupport.h"

#include "backend/ServiceFixture.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/CloudTestSupport.h"
#include "generation/BackendACEStepClient.h"
#include "generation/GenerationServiceSettings.h"
#include "generation/minimax/BackendMiniMaxClient.h"
#include "support/ScriptedHttpServer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kavrodaw::ui
{
namespace
{
    using test::ScriptedResponse;

    juce::MemoryBlock wavBytes (double seconds, double rate = 44100.0)
    {
        juce::MemoryBlock bytes;
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 2, 16, {}, 0));
        juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.2f * std::sin (0.03f * (float) i)), buffer.setSample (1, i, 0.1f);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        writer.reset();
        return bytes;
    }

    /** A generate panel whose backend service is a scripted server, signed in. */
    class PanelOnScriptedBackend : public ::testing::Test
    {
    protected:
        PanelOnScriptedBackend()
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            AppSettings::setBackendAuth ("access-1", "refresh-1", juce::Time::currentTimeMillis() + 3600000);
        }

        ~PanelOnScriptedBackend() override
        {
            h.panel.reset();
            released->signal();
            test::pumpFor (50);
            cloud::BackendAuthClient::getInstance().resetForTesting();
        }

        /** An event stream that holds back until released, then ends with the events given. */
        ScriptedResponse held (std::vector<ScriptedResponse::SseEvent> events)
        {
            auto response = ScriptedResponse::sse (events);
            response.chunks.insert (response.chunks.begin(), test::BodyChunk { ": waiting\n\n", 0, released });
            return response;
        }

        ScriptedResponse miniMaxSong (ScriptedResponse download = ScriptedResponse::binary (200, wavBytes (0.5), "audio/mpeg"))
        {
            replies.set ("GET", "/song.mp3", std::move (download));
            return ScriptedResponse::sse ({ { "result", "{\"output\": {\"audio_url\": \"" + server.getBaseUrl()
                                                          + "/song.mp3\", \"duration\": 0.5}}" },
                                            { "done", "{}" } });
        }

        test::PanelHarness h;
        test::ScriptedHttpServer server;
        test::ReplyTable replies { server };
        test::ScopedEnvironment backendUrl { "KAVRODAW_BACKEND_URL", server.getBaseUrl().toRawUTF8() };
        std::shared_ptr<juce::WaitableEvent> released = std::make_shared<juce::WaitableEvent> (true);
    };
} // namespace

TEST_F (PanelOnScriptedBackend, AMiniMaxSongIsAskedForAndPlaced)
{
    replies.set ("POST", generation::minimax::BackendMiniMaxClient::jobPath, miniMaxSong());
    h.type ("bpm", "000");
    h.select ("length", 4);
    h.type ("lyrics", "  [Verse] hello  ");
    h.type ("prompt", "  sunny funk  ");
    h.panel->onGenerateClicked();
    EXPECT_EQ (h.text ("bpm"), "120"); // the number sent is the one shown
    EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Generating);
    EXPECT_FALSE (h.enabled ("generate"));
    for (int i = 0; i < 19; ++i)
        h.panel->onGenerateClicked();

    ASSERT_TRUE (test::pumpUntil ([&] { return h.placedMiniMax.size() == 1; }));
    const auto [file, seconds] = h.placedMiniMax[0];
    EXPECT_TRUE (file.isAChildOf (h.engine->getSamplesFolder())) << file.getFullPathName();
    EXPECT_EQ (file.getFileExtension(), ".wav") << "named by its bytes, not by the address";
    EXPECT_FALSE (h.panel->isStatusShownAsError());
    EXPECT_EQ (seconds, 0.5);
    EXPECT_EQ (h.panel->getStatusText(), "Done! " + file.getFileName());
    EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Done);

    int jobs = 0;
    for (const auto& request : server.getRequests())
    {
        if (request.path != generation::minimax::BackendMiniMaxClient::jobPath)
            continue;
        ++jobs;
        const auto body = juce::JSON::parse (request.getBodyAsString());
        EXPECT_EQ (body["prompt"].toString(), "sunny funk");
        EXPECT_EQ ((int) body["bpm"], 120);
        EXPECT_TRUE ((bool) body["is_instrumental"]);
        EXPECT_FALSE (body.hasProperty ("duration_hint")); // "Full Song" asks no length
        EXPECT_EQ (body["lyrics"].toString(), "[Verse] hello");
        EXPECT_FALSE (body.hasProperty ("cover_audio_base64"));
    }
    EXPECT_EQ (jobs, 1);
}

TEST_F (PanelOnScriptedBackend, ASongThatIsNoAudioOrThatTheEditorCannotPlaceIsAFailureTheUserSees)
{
    const auto samples = h.engine->getSamplesFolder();
    const auto run = [this]
    {
        h.type ("prompt", "sunny funk");
        h.panel->onGenerateClicked();
        return test::pumpUntil ([this] { return h.enabled ("generate"); });
    };

    // Bytes no reader takes: refused with the file's name, nothing placed, nothing left.
    replies.set ("POST", generation::minimax::BackendMiniMaxClient::jobPath,
                 miniMaxSong (ScriptedResponse::text (200, "<html>busy</html>", "audio/mpeg")));
    ASSERT_TRUE (run());
    EXPECT_TRUE (h.placedMiniMax.empty());
    EXPECT_TRUE (h.panel->getStatusText().startsWith ("Error: The generated file ")) << h.panel->getStatusText();
    EXPECT_TRUE (h.panel->getStatusText().endsWith (" holds no audio Kavro can read; nothing was placed."));
    EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Failed);
    EXPECT_TRUE (h.panel->isStatusShownAsError());
    EXPECT_EQ (samples.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Audio the editor cannot place: its reason, never "Done!" nor the success flash.
    h.notPlaced = "Kavro cannot load the generated file x.wav, so nothing was placed.";
    replies.set ("POST", generation::minimax::BackendMiniMaxClient::jobPath, miniMaxSong());
    ASSERT_TRUE (run());
    EXPECT_EQ (h.placedMiniMax.size(), 1u);
    EXPECT_EQ (h.panel->getStatusText(), "Error: " + h.notPlaced);
    EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Failed);
    EXPECT_EQ (h.panel->getSuccessFlash(), 0.0f);
    EXPECT_TRUE (h.panel->isStatusShownAsError());

    // The same for an ACE-Step result.
    replies.set ("POST", generation::BackendACEStepClient::jobPath,
                 ScriptedResponse::sse ({ { "result", "{\"output\": {\"audio_base64\": \"" + test::makeWavBase64 (0.5, 48000.0, 2)
                                                          + "\", \"duration\": 0.5}}" },
                                          { "done", "{}" } }));
    h.select ("backend", 3);
    ASSERT_TRUE (run());
    EXPECT_EQ (h.placedAceStep.size(), 1u);
    EXPECT_EQ (h.panel->getStatusText(), "Error: " + h.notPlaced);
    EXPECT_TRUE (h.panel->isStatusShownAsError());
}

TEST_F (PanelOnScriptedBackend, ACoverSendsTheTracksFileAsItIs)
{
    replies.set ("POST", generation::minimax::BackendMiniMaxClient::jobPath, miniMaxSong());
    const auto source = h.appData.getRoot().getChildFile ("bass.wav");
    const auto bytes = wavBytes (0.25);
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));
    h.tracks = { { "t1", "Drums" }, { "t2", "Bass" } };
    h.files = { { "t2", source } };
    h.panel->openForMiniMaxCover ("bass");
    h.type ("prompt", "as bossa nova");
    h.panel->onGenerateClicked();
    ASSERT_TRUE (test::pumpUntil ([&] { return h.placedMiniMax.size() == 1; }));
    const auto body = juce::JSON::parse (server.getRequests().front().getBodyAsString());
    EXPECT_EQ (body["cover_audio_base64"].toString(), juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    EXPECT_EQ (body["prompt"].toString(), "as bossa nova");
    EXPECT_FALSE (body.hasProperty ("bpm"));
}

TEST_F (PanelOnScriptedBackend, CancelDropsTheLateResultAndANewRunAloneLands)
{
    replies.set ("POST", generation::minimax::BackendMiniMaxClient::jobPath, held ({ { "error", R"({"code": "x", "error": "late"})" } }));
    released->reset();
    h.type ("prompt", "first");
    h.panel->onGenerateClicked();
    ASSERT_TRUE (server.waitForRequests (1));
    h.panel->onCancelClicked();
    EXPECT_EQ (h.panel->getStatusText(), "Cancelled.");
    EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Idle);
    EXPECT_TRUE (h.enabled ("generate"));
    EXPECT_FALSE (h.enabled ("cancel"));
    test::pumpFor (300);
    EXPECT_EQ (h.panel->getStatusText(), "Cancelled.");

    // A new run while nothing holds the old one back any more: only its result lands.
    replies.set ("POST", generation::minimax::BackendMiniMaxClient::jobPath, held ({ { "error", R"({"code": "x", "error": "stale"})" } }));
    h.type ("prompt", "second");
    h.panel->onGenerateClicked();
    ASSERT_TRUE (server.waitForRequests (2));
    replies.set ("POST", generation::minimax::BackendMiniMaxClient::jobPath, miniMaxSong());
    h.panel->onCancelClicked();
    h.type ("prompt", "third");
    h.panel->onGenerateClicked();
    released->signal();
    ASSERT_TRUE (test::pumpUntil ([&] { return h.placedMiniMax.size() == 1; }));
    test::pumpFor (200);
    EXPECT_EQ (h.placedMiniMax.size(), 1u);
    EXPECT_TRUE (h.panel->getStatusText().startsWith ("Done! "));
}

TEST_F (PanelOnScriptedBackend, APanelDestroyedMidRunPlacesNothing)
{
    released->reset();
    replies.set ("POST", generation::BackendACEStepClient::jobPath,
                 held ({ { "result", "{\"output\": {\"audio_base64\": \"" + test::makeWavBase64 (0.2, 48000.0, 2) + "\"}}" },
                         { "done", "{}" } }));
    h.select ("backend", 3);
    h.type ("prompt", "drift");
    h.panel->onGenerateClicked();
    ASSERT_TRUE (server.waitForRequests (1));
    h.panel.reset();
    released->signal();
    test::pumpFor (500);
    EXPECT_TRUE (h.placedAceStep.empty());
    EXPECT_EQ (h.engine->getSamplesFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (PanelOnScriptedBackend, AnAceStepRepaintSendsItsSectionAndPlacesTheAudio)
{
    replies.set ("POST", generation::BackendACEStepClient::jobPath,
                 ScriptedResponse::sse ({ { "result", "{\"output\": {\"audio_base64\": \"" + test::makeWavBase64 (0.5, 48000.0, 2)
                                                          + "\", \"duration\": 0.5}}" },
                                          { "done", "{}" } }));
    const auto source = h.appData.getRoot().getChildFile ("mix.wav");
    const auto bytes = wavBytes (0.5);
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));
    h.tracks = { { "t1", "Mix" } };
    h.files = { { "t1", source } };
    h.select ("backend", 3);
    h.select ("aceTask", 3);
    h.type ("aceStart", ".");
    h.type ("aceEnd", "-");
    h.type ("prompt", "brighter chorus");
    h.panel->onGenerateClicked();
    EXPECT_EQ (h.text ("aceStart"), "0");
    EXPECT_EQ (h.text ("aceEnd"), "");

    ASSERT_TRUE (test::pumpUntil ([&] { return h.placedAceStep.size() == 1; }));
    EXPECT_TRUE (h.placedAceStep[0].first.isAChildOf (h.engine->getSamplesFolder()));
    EXPECT_EQ (h.panel->getStatusText(), "Done! " + h.placedAceStep[0].first.getFileName() + " (0.5s)");
    const auto body = juce::JSON::parse (server.getRequests().front().getBodyAsString());
    EXPECT_EQ (body["task_type"].toString(), "repaint");
    EXPECT_EQ ((double) body["repainting_start"], 0.0);
    EXPECT_FALSE (body.hasProperty ("repainting_end"));
    EXPECT_TRUE (body["src_audio_base64"].toString().isNotEmpty());
}

namespace
{
    /** Kavro's own service on a free port, nothing configured, the panel signed in to it. */
    class PanelOnKavroBackend : public test::ServiceFixture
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
            harness.reset();
            cloud::BackendAuthClient::getInstance().resetForTesting();
            test::pumpFor (20);
            ServiceFixture::TearDown();
        }

        std::unique_ptr<test::ScopedEnvironment> backendUrl;
        std::unique_ptr<test::PanelHarness> harness;
    };
} // namespace

TEST_F (PanelOnKavroBackend, EachModeWithoutAModelSaysWhyAndStoresNothing)
{
    harness = std::make_unique<test::PanelHarness>();
    const auto tokens = signIn ("panel@example.com");
    AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);
    AppSettings::setGoogleGeminiApiKey ({});
    auto& h = *harness;
    const auto samples = h.engine->getSamplesFolder();
    const auto run = [&h] (int backendId)
    {
        h.select ("backend", backendId);
        h.type ("prompt", "city pop");
        h.panel->onGenerateClicked();
        return test::pumpUntil ([&h] { return h.panel->getState() == GeneratePanel::State::Failed && h.enabled ("generate"); });
    };

    ASSERT_TRUE (run (1));
    EXPECT_EQ (h.panel->getStatusText(),
               "Error: MiniMax generation failed (not_configured): The local Kavro service has no model configured for \"minimax\". See the README.");

    ASSERT_TRUE (run (3));
    EXPECT_TRUE (h.panel->getStatusText().startsWith ("Error: ")) << h.panel->getStatusText();
    EXPECT_TRUE (h.panel->getStatusText().contains ("no model configured")) << h.panel->getStatusText();
    EXPECT_TRUE (h.panel->isStatusShownAsError());

    // Lyria without a key: the local service is the one connected, and it says why it cannot.
    generation::reconnectGenerationEngineFromAppSettings (*h.engine);
    EXPECT_EQ (h.engine->getAvailableBackends(), juce::StringArray ("local"));
    ASSERT_TRUE (run (2));
    EXPECT_TRUE (h.panel->getStatusText().contains ("no model configured")) << h.panel->getStatusText();
    EXPECT_TRUE (h.panel->isStatusShownAsError());

    EXPECT_TRUE (h.placedMiniMax.empty());
    EXPECT_TRUE (h.placedAceStep.empty());
    EXPECT_EQ (samples.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (h.engine->getHistoryManager().getNumEntries(), 0);
}

TEST (GeneratePanelWithoutAService, LyriaWithNothingSetUpSaysWhereToSetItAndNeverFallsToTheMock)
{
    test::PanelHarness h;
    AppSettings::setGoogleGeminiApiKey ({});
    test::ScopedEnvironment noService ("KAVRODAW_BACKEND_URL", "http://127.0.0.1:1");
    generation::reconnectGenerationEngineFromAppSettings (*h.engine);
    EXPECT_EQ (h.engine->getAvailableBackends(), juce::StringArray());

    h.select ("backend", 2);
    h.type ("prompt", "city pop");
    h.panel->onGenerateClicked();
    EXPECT_EQ (h.panel->getStatusText(), "Error: " + GeneratePanel::noMusicServiceText());
    EXPECT_TRUE (h.panel->getStatusText().contains ("Google AI Studio API key under Model..."));
    EXPECT_EQ (h.panel->getState(), GeneratePanel::State::Failed);
    EXPECT_TRUE (h.panel->isStatusShownAsError());
    EXPECT_TRUE (h.enabled ("generate"));
    EXPECT_EQ (h.engine->getQueueSize(), 0);
    EXPECT_EQ (h.engine->getSamplesFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
} // namespace kavrodaw::ui
