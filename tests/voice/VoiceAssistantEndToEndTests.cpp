#include "voice/VoiceAssistant.h"

#include "ai/chat/AICommandProcessor.h"
#include "backend/ServiceFixture.h"
#include "cloud/CloudTestSupport.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempAppData.h"
#include "voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sys/stat.h>
#include <thread>

namespace kavrodaw::voice
{
namespace
{
    /** Everything the listener hears, in order. */
    struct Transcript final : VoiceAssistantListener
    {
        void voiceAssistantStateChanged (VoiceAssistantState s) override { lines.add (juce::String ("state ") + getDisplayName (s)); }
        void voiceAssistantResponseText (const juce::String& t) override { lines.add ("answer " + t); }
        void voiceAssistantTranscription (const juce::String& t) override { lines.add ("heard " + t); }
        void voiceAssistantWakeWordConfirmed (const juce::String&, const juce::String& c) override { lines.add ("command " + c); }
        void voiceAssistantFailed (const juce::String& r) override { lines.add ("failed " + r); }
        juce::StringArray lines;
    };

    /** A spoken-sounding utterance as a WAV file: 0.8 s of a gliding, pulsing tone, then quiet. */
    juce::File writeUtterance (const juce::File& folder, int rate)
    {
        std::vector<std::int16_t> samples ((size_t) rate); // one second
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double t = (double) i / rate;
            const double env = t < 0.8 ? 0.5 + 0.5 * std::sin (2.0 * std::numbers::pi * 4.0 * t) : 0.0;
            samples[i] = (std::int16_t) (9000.0 * env * std::sin (2.0 * std::numbers::pi * (180.0 + 60.0 * t) * t));
        }
        const auto file = folder.getChildFile ("utterance.wav");
        const auto wav = test::makeWav (rate, 1, samples);
        file.replaceWithData (wav.getData(), wav.getSize());
        return file;
    }

    class VoiceEndToEndTest : public test::ServiceFixture
    {
    protected:
        void SetUp() override
        {
            ServiceFixture::SetUp();
            tmp = std::make_unique<test::ScopedEnvironment> ("TMPDIR", appData.getRoot().getFullPathName().toRawUTF8());
        }

        void TearDown() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            test::pumpFor (20);
            backendUrl.reset();
            ServiceFixture::TearDown();
        }

        /** The service with speech-to-text upstream (the scripted server's "ep-stt" endpoint),
            the rest of its jobs' settings after it, and a signed-in user. */
        bool startSignedInService (const juce::String& moreJobSettings)
        {
            if (! dataDir.getChildFile ("backend.json").replaceWithText (
                    "{\"jobs\": {\"base\": \"" + upstream.getBaseUrl() + "\", \"endpoints\": {\"stt\": \"ep-stt\"}" + moreJobSettings + "}}"))
                return false;
            const auto secrets = dataDir.getChildFile ("secrets.json");
            if (! secrets.replaceWithText (R"({"jobs": "rp-service-key"})"))
                return false;
            ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
            startService();
            backendUrl = std::make_unique<test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL", ("http://127.0.0.1:" + juce::String (port)).toRawUTF8());
            cloud::BackendAuthClient::getInstance().resetForTesting();
            const auto tokens = signIn ("voice@example.com");
            AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);
            return true;
        }

        test::TempAppData appData;
        test::ScriptedHttpServer upstream;
        std::unique_ptr<test::ScopedEnvironment> backendUrl, tmp;
    };
} // namespace

TEST_F (VoiceEndToEndTest, AWavUtteranceOnTheMicrophoneEndsAsAChatAnswerAndPlayedSpeech)
{
    if (! juce::File ("/usr/bin/espeak-ng").existsAsFile())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/bootstrap.sh installs it)";

    // The service: speech-to-text upstream (scripted), text-to-speech on this computer.
    upstream.addRoute ("POST", "/v2/ep-stt/runsync",
                       test::ScriptedResponse::json (200, R"({"id": "stt-1", "status": "COMPLETED", "output": {"text": "Hey Kavro, set the tempo to 100."}})"));
    ASSERT_TRUE (startSignedInService (", \"local\": {\"tts\": \"espeak-ng\"}"));
    AppSettings::setVoiceAssistantRandomVoice (false);

    // The chat's processor over a project of its own.
    model::Project project ("Voice");
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    ai::AICommandProcessor processor (project, executor, nullptr, nullptr);

    VoiceAssistant assistant;
    Transcript heard;
    assistant.addListener (&heard);
    assistant.setAICommandProcessor (&processor);
    assistant.setSpeechOutputEnabled (false); // no greeting: the test starts in Idle
    assistant.prepareToPlay (48000.0, 480);
    assistant.setMicEnabled (true);
    assistant.setEnabled (true);
    test::pumpPostedMessages();
    assistant.setSpeechOutputEnabled (true);
    heard.lines.clear();

    // The device: the WAV on the microphone, at real time, then quiet; the output is watched.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (
        writeUtterance (appData.getRoot(), 48000).createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> utterance (1, (int) reader->lengthInSamples);
    reader->read (&utterance, 0, utterance.getNumSamples(), 0, true, false);

    std::atomic<bool> quit { false };
    std::atomic<float> loudestOutput { 0.0f };
    std::thread audio ([&]
    {
        constexpr int block = 480;
        juce::AudioBuffer<float> out (2, block);
        std::vector<float> quiet (block, 0.0f);
        int position = 0;
        while (! quit.load())
        {
            const float* mic = quiet.data();
            if (position + block <= utterance.getNumSamples())
                mic = utterance.getReadPointer (0, position);
            position += block;
            assistant.feedMicSamples (&mic, 1, block);
            out.clear();
            assistant.mixResponseAudio (out, block);
            loudestOutput.store (juce::jmax (loudestOutput.load(), out.getMagnitude (0, block)));
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    const bool spokeAndReturned = test::pumpUntil ([&] { return heard.lines.contains ("state Speaking") && assistant.getState() == VoiceAssistantState::Idle; }, 120000);
    quit.store (true);
    audio.join();
    ASSERT_TRUE (spokeAndReturned) << heard.lines.joinIntoString ("\n");

    EXPECT_DOUBLE_EQ (project.getTempo(), 100.0) << "the command ran through the chat's processor";
    ASSERT_GE (heard.lines.size(), 7);
    EXPECT_EQ (heard.lines[0], "state Listening");
    EXPECT_EQ (heard.lines[1], "state Processing");
    EXPECT_EQ (heard.lines[2], "heard Hey Kavro, set the tempo to 100.");
    EXPECT_EQ (heard.lines[3], "command set the tempo to 100.");
    EXPECT_TRUE (heard.lines[4].startsWith ("answer ")) << heard.lines[4];
    EXPECT_EQ (heard.lines[5], "state Speaking");
    EXPECT_EQ (heard.lines[6], "state Idle");
    EXPECT_GT (loudestOutput.load(), 0.05f) << "the spoken answer reached the output";
    const auto clip = assistant.getPlayer().getCurrentClip();
    ASSERT_NE (clip, nullptr);
    EXPECT_FALSE (clip->tone);
    EXPECT_EQ (clip->sampleRate, 22050.0) << "the last clip played is the service's speech";

    const auto sent = juce::JSON::parse (upstream.getRequests().front().getBodyAsString());
    EXPECT_EQ (sent["input"]["language"].toString(), "en");
    EXPECT_GT (sent["input"]["audio_b64"].toString().length(), 40000) << "the utterance went up as a WAV";
}

namespace
{
    /** The project as saved, but for when it was last changed. */
    juce::String contentOf (const model::Project& project)
    {
        auto tree = project.toValueTree().createCopy();
        auto metadata = tree.getChildWithName ("Metadata");
        metadata.removeProperty ("modifiedAt", nullptr);
        metadata.removeProperty ("modifiedAtMs", nullptr);
        return tree.toXmlString();
    }

    /** Plays quiet for the lead-in, then the utterance on the assistant's microphone at real
        time, then quiet, until stopped. The lead-in lets a return to Idle's cool-down pass. */
    class Microphone
    {
    public:
        Microphone (VoiceAssistant& a, const juce::File& folder, int leadInMs = 0) : assistant (a), leadIn (leadInMs * 48)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (
                writeUtterance (folder, 48000).createInputStream().release(), true));
            utterance.setSize (1, (int) reader->lengthInSamples);
            reader->read (&utterance, 0, utterance.getNumSamples(), 0, true, false);
            thread = std::thread ([this]
            {
                constexpr int block = 480;
                juce::AudioBuffer<float> out (2, block);
                std::vector<float> quiet (block, 0.0f);
                int position = -leadIn;
                while (! quit.load())
                {
                    const bool speaking = position >= 0 && position + block <= utterance.getNumSamples();
                    const float* mic = speaking ? utterance.getReadPointer (0, position) : quiet.data();
                    position += block;
                    assistant.feedMicSamples (&mic, 1, block);
                    out.clear();
                    assistant.mixResponseAudio (out, block);
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            });
        }

        ~Microphone()
        {
            quit.store (true);
            thread.join();
        }

    private:
        VoiceAssistant& assistant;
        const int leadIn;
        juce::AudioBuffer<float> utterance;
        std::atomic<bool> quit { false };
        std::thread thread;
    };
} // namespace

TEST_F (VoiceEndToEndTest, WithoutSpeechModelsTheGreetingAndACommandSayWhyAndChangeNothing)
{
    startService(); // nothing configured: no speech model of either kind
    backendUrl = std::make_unique<test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL", ("http://127.0.0.1:" + juce::String (port)).toRawUTF8());
    cloud::BackendAuthClient::getInstance().resetForTesting();
    const auto tokens = signIn ("voice@example.com");
    AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);

    model::Project project ("Voice");
    const auto before = contentOf (project);
    juce::UndoManager undo;
    model::ActionExecutor executor (undo);
    ai::AICommandProcessor processor (project, executor, nullptr, nullptr);

    VoiceAssistant assistant;
    Transcript heard;
    assistant.addListener (&heard);
    assistant.setAICommandProcessor (&processor);
    assistant.prepareToPlay (48000.0, 480);
    assistant.setMicEnabled (true);
    test::pumpPostedMessages();
    heard.lines.clear();

    // The greeting cannot be spoken: the reason comes, and the assistant waits for speech.
    assistant.setEnabled (true);
    const auto ttsReason = juce::String ("failed Text-to-speech failed (not_configured): The local Kavro service has no model configured for \"tts\". See the README.");
    ASSERT_TRUE (test::pumpUntil ([&] { return heard.lines.contains (ttsReason) && heard.lines.contains ("state Idle"); }, 30000))
        << heard.lines.joinIntoString ("\n");
    EXPECT_EQ (assistant.getState(), VoiceAssistantState::Idle);
    heard.lines.clear();

    // A spoken command cannot be transcribed: the reason comes, nothing runs, nothing changes.
    const auto sttReason = juce::String ("failed Speech recognition failed (not_configured): The local Kavro service has no model configured for \"stt\". See the README.");
    {
        Microphone mic (assistant, appData.getRoot(), (int) VoiceAssistant::cooldownMs + 500);
        ASSERT_TRUE (test::pumpUntil ([&] { return heard.lines.contains (sttReason) && assistant.getState() == VoiceAssistantState::Idle; }, 60000))
            << heard.lines.joinIntoString ("\n");
    }
    EXPECT_EQ (heard.lines.indexOf ("state Processing"), heard.lines.indexOf (sttReason) - 1) << heard.lines.joinIntoString ("\n");
    for (const auto& line : heard.lines)
        EXPECT_FALSE (line.startsWith ("command ") || line.startsWith ("answer ")) << line;
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (contentOf (project), before);
}

TEST_F (VoiceEndToEndTest, ASpokenEditIsOneUndoStepThatUndoesExactly)
{
    upstream.addRoute ("POST", "/v2/ep-stt/runsync",
                       test::ScriptedResponse::json (200, R"({"id": "stt-1", "status": "COMPLETED", "output": {"text": "Hey Kavro, set the tempo to 100."}})"));
    ASSERT_TRUE (startSignedInService ({}));

    model::Project project ("Voice");
    project.setTempo (120.0);
    juce::UndoManager undo;
    model::ActionExecutor executor (undo, project);
    ai::AICommandProcessor processor (project, executor, nullptr, nullptr);
    const auto before = contentOf (project);

    VoiceAssistant assistant;
    Transcript heard;
    assistant.addListener (&heard);
    assistant.setAICommandProcessor (&processor);
    assistant.setSpeechOutputEnabled (false); // no greeting, and the answer is not spoken
    assistant.prepareToPlay (48000.0, 480);
    assistant.setMicEnabled (true);
    assistant.setEnabled (true);
    test::pumpPostedMessages();
    heard.lines.clear();
    {
        Microphone mic (assistant, appData.getRoot());
        ASSERT_TRUE (test::pumpUntil ([&] { return heard.lines.indexOf ("state Idle") > heard.lines.indexOf ("state Processing")
                                                   && heard.lines.contains ("state Processing"); }, 60000))
            << heard.lines.joinIntoString ("\n");
    }
    ASSERT_TRUE (heard.lines.contains ("command set the tempo to 100.")) << heard.lines.joinIntoString ("\n");
    ASSERT_NE (contentOf (project), before) << heard.lines.joinIntoString ("\n");

    // The editor's Ctrl+Z is one undo of this manager: it takes back the whole command, and only it.
    ASSERT_TRUE (undo.canUndo());
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (contentOf (project), before);
    EXPECT_FALSE (undo.canUndo());
}
} // namespace kavrodaw::voice

namespace kavrodaw::voice
{
namespace
{
    class StalledServiceTest : public test::BackendTest
    {
    protected:
        StalledServiceTest() : tmp ("TMPDIR", appData.getRoot().getFullPathName().toRawUTF8()) { storeSession (3600000); }
        test::ScopedEnvironment tmp;
    };
} // namespace

TEST_F (StalledServiceTest, TheAssistantGoesWithinTwoSecondsWhileItsServicesHang)
{
    // Both speech jobs start their stream and then say nothing more.
    const auto gate = std::make_shared<juce::WaitableEvent>();
    auto stalled = test::ScriptedResponse::sse ({ { "progress", R"({"stage":"running"})" } });
    stalled.sendContentLength = false;
    stalled.chunks.push_back ({ "event: done\ndata: {}\n\n", 0, gate, {} });
    server.addRoute ("POST", BackendTtsClient::jobPath, stalled);
    server.addRoute ("POST", BackendSttClient::jobPath, stalled);

    auto assistant = std::make_unique<VoiceAssistant>();
    assistant->prepareToPlay (48000.0, 512);
    assistant->setMicEnabled (true);
    assistant->setEnabled (true); // the greeting's request hangs
    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_TRUE (assistant->isSpeechPending());
    EXPECT_TRUE (assistant->speak ("And a narration that hangs as well."));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    assistant.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
    gate->signal();
}
} // namespace kavrodaw::voice
