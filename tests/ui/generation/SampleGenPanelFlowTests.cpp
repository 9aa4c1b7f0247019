#include "ai/chat/BuiltInCommands.h"
#include "cloud/BackgroundWorkers.h"
#include "cloud/InferenceGatewayClient.h"
#include "generation/GenerationTestSupport.h"
#include "generation/PromptEnhancer.h"
#include "support/MessagePump.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "ui/generation/SampleGenModelControls.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrodaw::ui
{
namespace
{
    using test::ScriptedResponse;

    /** A panel over a gateway pointed at a scripted RunPod on 127.0.0.1 (endpoint "ep1"),
        writing its samples into a temporary folder, with what it placed recorded. */
    struct FlowPanel
    {
        FlowPanel()
        {
            gateway.setBaseUrl (server.getBaseUrl());
            gateway.configure ("rp-key");
            gateway.setEndpointId ("samplegen", "ep1");
            panel = std::make_unique<SampleGenPanel> (gateway);
            panel->setOutputFolder (samples);
            panel->onSampleGenerated = [this] (const generation::GenerationResult& r)
            {
                placed.push_back (r);
                return notPlaced;
            };
            panel->alertNotPlaced = [this] (const juce::String& reason) { alerts.add (reason); };
        }

        ~FlowPanel()
        {
            panel.reset();
            test::pumpUntil ([] { return cloud::BackgroundWorkers::getInstance().getNumRunning() == 0; });
            test::pumpPostedMessages();
        }

        void answer (const juce::String& outputJson)
        {
            replies.set ("POST", "/v2/ep1/runsync", ScriptedResponse::json (200, R"({"status": "COMPLETED", "output": )" + outputJson + "}"));
        }

        void answerWithWav (double seconds, const juce::String& extra = {})
        {
            answer (R"({"audio_b64": ")" + test::makeWavBase64 (seconds) + "\"" + extra + "}");
        }

        bool pressAndWait()
        {
            panel->onGenerateClicked();
            return test::pumpUntil ([this] { return ! panel->isGenerating(); });
        }

        juce::var lastInput() const { return juce::JSON::parse (server.getRequests().back().getBodyAsString())["input"]; }
        SampleGenPanel::ModelControls& m() { return panel->getModelControls(); }

        test::TempAppData appData;
        juce::File samples { appData.getRoot().getChildFile ("samples") };
        test::ScriptedHttpServer server;
        test::ReplyTable replies { server };
        cloud::InferenceGatewayClient gateway;
        std::unique_ptr<SampleGenPanel> panel;
        std::vector<generation::GenerationResult> placed;
        juce::String notPlaced; // what the placing answers: empty when it placed the loop
        juce::StringArray alerts;
    };

    /** Answers every language-model call through the request hook; can hold the answer back. */
    struct HookedModel
    {
        explicit HookedModel (juce::String replyText, bool hold = false) : reply (std::move (replyText))
        {
            if (! hold)
                release.signal();
            cloud::LLMClient::setPerformRequestHook ([this] (const juce::String& json)
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    requests.push_back (juce::JSON::parse (json));
                }
                asked.signal();
                release.wait (30000);
                cloud::LLMClient::Response r;
                r.success = true;
                r.text = reply;
                return r;
            });
        }
        ~HookedModel()
        {
            release.signal();
            test::pumpUntil ([] { return cloud::BackgroundWorkers::getInstance().getNumRunning() == 0; });
            cloud::LLMClient::clearPerformRequestHook();
        }

        juce::var request (size_t i)
        {
            const std::lock_guard<std::mutex> guard (lock);
            return i < requests.size() ? requests[i] : juce::var();
        }

        juce::String reply;
        juce::WaitableEvent asked, release { true };
        std::mutex lock;
        std::vector<juce::var> requests;
    };
} // namespace

TEST (SampleGenPanelFlow, ADefaultPressPlacesTheLoop)
{
    FlowPanel f;
    f.answerWithWav (1.5, R"(, "sample_rate": 44100, "duration_sec": "NaN")");
    ASSERT_TRUE (f.pressAndWait());
    ASSERT_EQ (f.server.getRequestCount(), 1);
    const auto input = f.lastInput();
    EXPECT_EQ (input["prompt"].toString(), "Synth Lead");
    EXPECT_EQ (input["model"].toString(), "foundation-1");
    EXPECT_EQ ((int) input["bpm"], 120);
    EXPECT_EQ ((int) input["bars"], 4);
    EXPECT_EQ (input["key"].toString(), "C major");
    EXPECT_DOUBLE_EQ ((double) input["cfg_scale"], 7.0);
    EXPECT_EQ ((int) input["steps"], 100);
    EXPECT_EQ (input["sampler"].toString(), "dpmpp-2m-sde");
    EXPECT_NEAR ((double) input["init_noise_level"], 0.7, 1e-6);
    EXPECT_TRUE (input["init_audio_b64"].isVoid());
    EXPECT_EQ (f.server.getRequests().back().headers["authorization"], "Bearer rp-key");

    ASSERT_EQ (f.placed.size(), 1u);
    const auto& result = f.placed[0];
    EXPECT_TRUE (result.success);
    EXPECT_EQ (result.audioFile, f.samples.getChildFile ("kavro_samplegen.wav"));
    EXPECT_TRUE (result.audioFile.existsAsFile());
    EXPECT_EQ (result.numChannels, 2);
    EXPECT_NEAR (result.lengthInSeconds, 1.5, 0.01); // read from the file: the reply's length was not a number
    EXPECT_EQ (result.originalPrompt, "Synth Lead");
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Completed.");
    EXPECT_TRUE (f.panel->getGenerateButton().isEnabled());

    // The next sample never overwrites the first.
    f.answerWithWav (0.5, R"(, "duration_sec": 3.25)");
    ASSERT_TRUE (f.pressAndWait());
    ASSERT_EQ (f.placed.size(), 2u);
    EXPECT_EQ (f.placed[1].audioFile.getFileName(), "kavro_samplegen(2).wav");
    EXPECT_DOUBLE_EQ (f.placed[1].lengthInSeconds, 3.25);
    EXPECT_FALSE (f.panel->isStatusShownAsError());
}

TEST (SampleGenPanelFlow, ALoopIsNamedByItsBytesAndOneThatCannotBePlacedIsAFailureTheUserSees)
{
    FlowPanel f;
    const auto encode = [] (const juce::MemoryBlock& bytes) { return juce::Base64::toBase64 (bytes.getData(), bytes.getSize()); };

    // FLAC bytes are kept as FLAC, whatever name the panel first gave them.
    f.answer (R"({"audio_b64": ")" + encode (test::makeAudioBytes ("flac")) + "\"}");
    ASSERT_TRUE (f.pressAndWait());
    ASSERT_EQ (f.placed.size(), 1u);
    EXPECT_EQ (f.placed[0].audioFile.getFileName(), "kavro_samplegen.flac");
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Completed.");
    ASSERT_TRUE (f.placed[0].audioFile.deleteFile());

    // Bytes that are no audio: refused with the file's name, nothing placed, nothing left behind.
    f.answer (R"({"audio_b64": "aGVsbG8=", "duration_sec": 3.25})");
    ASSERT_TRUE (f.pressAndWait());
    EXPECT_EQ (f.placed.size(), 1u);
    const auto refusal = "The generated file kavro_samplegen.wav holds no audio Kavro can read; nothing was placed.";
    EXPECT_EQ (f.panel->getStatusLabel().getText(), refusal);
    EXPECT_TRUE (f.panel->isStatusShownAsError());
    EXPECT_EQ (f.alerts, juce::StringArray (refusal));
    EXPECT_EQ (f.samples.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Audio the editor cannot place: the editor's reason, in the error colour, never "Completed.".
    f.notPlaced = "Kavro cannot load the generated file kavro_samplegen.wav, so nothing was placed.";
    f.answerWithWav (0.5);
    ASSERT_TRUE (f.pressAndWait());
    EXPECT_EQ (f.placed.size(), 2u);
    EXPECT_EQ (f.panel->getStatusLabel().getText(), f.notPlaced);
    EXPECT_TRUE (f.panel->isStatusShownAsError());
}

TEST (SampleGenPanelFlow, GlutenBodyAndInitAudio)
{
    FlowPanel f;
    f.answer (R"({"audio_b64": "aGVsbG8="})");
    f.panel->getModelCombo().setSelectedId (7, juce::sendNotificationSync);
    f.panel->getKeyRootCombo().setSelectedId (6, juce::sendNotificationSync);
    f.panel->getKeyQualityCombo().setSelectedId (2, juce::sendNotificationSync);
    f.panel->getBarsCombo().setSelectedId (2, juce::sendNotificationSync);

    const auto init = f.appData.getRoot().getChildFile ("init.wav");
    ASSERT_TRUE (init.replaceWithText ("RIFF"));
    f.panel->attachInitFile (init);
    f.panel->getInitBase64Editor().setText ("ignored");
    ASSERT_TRUE (f.pressAndWait());
    auto input = f.lastInput();
    EXPECT_EQ (input["prompt"].toString(), "Format: Solo | Genre:  | Sub-Genre:  | Instruments: Piano | Moods: Melancholic | "
                                           "Styles: Catchy | Tempo: Medium | BPM: 120 | Key: Dm");
    EXPECT_EQ (input["model"].toString(), "gluten-v1");
    EXPECT_EQ ((int) input["bars"], 8);
    EXPECT_EQ (input["key"].toString(), "D minor");
    EXPECT_DOUBLE_EQ ((double) input["cfg_scale"], 9.0);
    EXPECT_EQ (input["sampler"].toString(), "dpmpp-3m-sde");
    EXPECT_EQ (input["init_audio_b64"].toString(), "UklGRg=="); // the file wins over pasted text

    // Pasted text goes without its blanks and line breaks; a FIFO is never read.
    f.panel->attachInitFile ({});
    f.panel->getInitBase64Editor().setText (" Ukl\tG\r\nRg== ");
    ASSERT_TRUE (f.pressAndWait());
    EXPECT_EQ (f.lastInput()["init_audio_b64"].toString(), "UklGRg==");

    const auto fifo = f.appData.getRoot().getChildFile ("x.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    f.panel->attachInitFile (fifo);
    ASSERT_TRUE (f.pressAndWait());
    EXPECT_TRUE (f.lastInput()["init_audio_b64"].isVoid());
    EXPECT_EQ (f.server.getRequestCount(), 3);
}

TEST (SampleGenPanelFlow, RefusalsAndFailuresShowInTheStatus)
{
    FlowPanel f;
    f.panel->getModelCombo().setSelectedId (2, juce::sendNotificationSync); // no voice chosen: no prompt
    f.panel->onGenerateClicked();
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Enter a prompt or choose tags.");
    EXPECT_FALSE (f.panel->isGenerating());

    f.panel->getModelCombo().setSelectedId (1, juce::sendNotificationSync);
    struct Case
    {
        const char* reply;
        const char* status;
    };
    const Case cases[] = {
        { R"({"audio_b64": "@@@@"})", "Invalid audio_b64 data" },
        { R"({"audio_b64": ""})", "Response missing audio_b64" },
        { R"({"error": "CUDA out of memory"})", "CUDA out of memory" },
    };
    for (const auto& c : cases)
    {
        f.answer (c.reply);
        ASSERT_TRUE (f.pressAndWait());
        EXPECT_EQ (f.panel->getStatusLabel().getText(), c.status);
    }
    EXPECT_TRUE (f.placed.empty());
    EXPECT_FALSE (f.samples.getChildFile ("kavro_samplegen.wav").exists());

    // Without a key or an endpoint the gateway says so, and nothing is sent.
    const auto sent = f.server.getRequestCount();
    f.gateway.configure ("");
    ASSERT_TRUE (f.pressAndWait());
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "API key not configured");
    f.gateway.configure ("rp-key");
    f.gateway.setEndpointId ("samplegen", "");
    ASSERT_TRUE (f.pressAndWait());
    EXPECT_EQ (f.panel->getStatusLabel().getText(), generation::SampleGenClient::missingEndpointText());
    // The set-up instruction is shown whole: the status wraps, the footer grows for it, and the
    // Generate button stays above it.
    {
        auto& status = dynamic_cast<WrappedLabel&> (f.panel->getStatusLabel());
        EXPECT_GT (status.getHeight(), 3 * 20) << "several lines";
        EXPECT_GE (status.getHeight(), status.getHeightForWidth (status.getWidth()));
        EXPECT_LE (status.getBottom(), f.panel->getHeight());
        EXPECT_GE (status.getY(), f.panel->getGenerateButton().getBottom());
    }
    EXPECT_EQ (f.server.getRequestCount(), sent);
    EXPECT_TRUE (f.panel->getGenerateButton().isEnabled());
}

TEST (SampleGenPanelFlow, TwoQuickPressesSendOneRequest)
{
    FlowPanel f;
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto held = ScriptedResponse::json (200, R"({"status": "COMPLETED", "output": {"audio_b64": ")" + test::makeWavBase64 (0.1) + "\"}}");
    held.chunks.insert (held.chunks.begin(), test::BodyChunk { "", 0, gate });
    f.replies.set ("POST", "/v2/ep1/runsync", held);

    f.panel->onGenerateClicked();
    EXPECT_TRUE (f.panel->isGenerating());
    EXPECT_FALSE (f.panel->getGenerateButton().isEnabled());
    EXPECT_EQ (f.panel->getStatusLabel().getText(), "Starting...");
    f.panel->onGenerateClicked();
    ASSERT_TRUE (f.server.waitForRequests (1));
    gate->signal();
    ASSERT_TRUE (test::pumpUntil ([&f] { return ! f.panel->isGenerating(); }));
    EXPECT_EQ (f.server.getRequestCount(), 1);
    EXPECT_EQ (f.placed.size(), 1u);
}

TEST (SampleGenPanelFlow, EnhancementRewritesTheNotes)
{
    FlowPanel f;
    f.answer (R"({"audio_b64": "aGVsbG8="})");
    f.panel->getModelCombo().setSelectedId (4, juce::sendNotificationSync);
    f.panel->getEnhanceToggle().setToggleState (true, juce::dontSendNotification);
    f.panel->getExtraNotesEditor().setText ("  mellow keys  ", true);
    test::pumpPostedMessages();
    {
        HookedModel model ("  Soft E. Piano, simple chord progression, Low Reverb \n");
        ASSERT_TRUE (f.pressAndWait());
        EXPECT_EQ (model.request (0)["user"].toString(), "mellow keys");
        EXPECT_EQ (model.request (0)["system"].toString(), generation::SampleGenGrammars::buildSystemPrompt ("infinite-pianos"));
    }
    EXPECT_EQ (f.lastInput()["prompt"].toString(), "Soft E. Piano, simple chord progression, Low Reverb");
    test::pumpPostedMessages();
    EXPECT_EQ (f.panel->getExtraNotesEditor().getText(), "Soft E. Piano, simple chord progression, Low Reverb");

    // A blank answer falls back to the model prompt; without notes the model prompt is what is enhanced.
    f.panel->getExtraNotesEditor().clear();
    f.m().pianoTypeCombo.setSelectedId (3, juce::sendNotificationSync);
    {
        HookedModel model ("   ");
        ASSERT_TRUE (f.pressAndWait());
        EXPECT_EQ (model.request (0)["user"].toString(), "Grand Piano, ,");
    }
    EXPECT_EQ (f.lastInput()["prompt"].toString(), "Grand Piano, ,");
}

TEST (SampleGenPanelFlow, DestroyedWhileTheModelAnswersSendsNothing)
{
    FlowPanel f;
    f.answer (R"({"audio_b64": "aGVsbG8="})");
    f.panel->getEnhanceToggle().setToggleState (true, juce::dontSendNotification);
    HookedModel model ("Synth Lead, Bright", true);
    f.panel->onGenerateClicked();
    ASSERT_TRUE (model.asked.wait (30000));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    f.panel.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    model.release.signal();
    ASSERT_TRUE (test::pumpUntil ([] { return cloud::BackgroundWorkers::getInstance().getNumRunning() == 0; }));
    test::pumpPostedMessages();
    EXPECT_EQ (f.server.getRequestCount(), 0);
    EXPECT_TRUE (f.placed.empty());
}

TEST (SampleGenPanelFlow, DestroyedMidRequestCancelsIt)
{
    FlowPanel f;
    auto gate = std::make_shared<juce::WaitableEvent>();
    auto held = ScriptedResponse::json (200, R"({"status": "COMPLETED", "output": {"audio_b64": ")" + test::makeWavBase64 (0.1) + "\"}}");
    held.chunks.insert (held.chunks.begin(), test::BodyChunk { "", 0, gate });
    f.replies.set ("POST", "/v2/ep1/runsync", held);
    f.panel->onGenerateClicked();
    ASSERT_TRUE (f.server.waitForRequests (1));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    f.panel.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    gate->signal();
    test::pumpPostedMessages();
    EXPECT_TRUE (f.placed.empty());
    EXPECT_FALSE (f.samples.getChildFile ("kavro_samplegen.wav").exists());
}
} // namespace kavrodaw::ui
