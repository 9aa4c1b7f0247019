#include "voice/BackendSttClient.h"
#include "voice/BackendTtsClient.h"
#include "voice/VoiceResponsePlayer.h"

#include "backend/ServiceFixture.h"
#include "cloud/CloudTestSupport.h"
#include "voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavrodaw::voice
{
namespace
{
    /** Kavro's own service on a free port, with the speech clients signed in to it. */
    class VoiceServiceTest : public test::ServiceFixture
    {
    protected:
        void SetUp() override
        {
            ServiceFixture::SetUp();
            // The service answers on a new port each time it starts.
            backendUrl = std::make_unique<test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL", baseUrl().toRawUTF8());
            tmp = std::make_unique<test::ScopedEnvironment> ("TMPDIR", appData.getRoot().getFullPathName().toRawUTF8());
            cloud::BackendAuthClient::getInstance().resetForTesting();
        }

        void TearDown() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            test::pumpFor (20);
            ServiceFixture::TearDown();
        }

        juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

        void signInClients()
        {
            const auto tokens = signIn ("voice@example.com");
            AppSettings::setBackendAuth (tokens.access, tokens.refresh, juce::Time::currentTimeMillis() + 3600000);
        }

        BackendTtsClient::Result speak (BackendTtsClient& client, const juce::String& text)
        {
            std::optional<BackendTtsClient::Result> result;
            client.speak (text, "af_heart", [&result] (const BackendTtsClient::Result& r) { result = r; });
            EXPECT_TRUE (test::pumpUntil ([&] { return result.has_value(); }));
            return result.value_or (BackendTtsClient::Result {});
        }

        test::TempAppData appData;
        std::unique_ptr<test::ScopedEnvironment> backendUrl, tmp;
    };
} // namespace

TEST_F (VoiceServiceTest, AServiceWithoutSpeechModelsAnswersItsNotConfiguredTexts)
{
    signInClients();
    BackendSttClient stt;
    std::optional<BackendSttClient::Result> heard;
    const float samples[] = { 0.1f, -0.1f };
    stt.transcribe (samples, 2, 16000, [&heard] (const BackendSttClient::Result& r) { heard = r; });
    ASSERT_TRUE (test::pumpUntil ([&] { return heard.has_value(); }));
    EXPECT_EQ (heard->error, "Speech recognition failed (not_configured): The local Kavro service has no model configured for \"stt\". See the README.");

    BackendTtsClient tts;
    EXPECT_EQ (speak (tts, "Hello.").error,
               "Text-to-speech failed (not_configured): The local Kavro service has no model configured for \"tts\". See the README.");
}

TEST_F (VoiceServiceTest, WithTheLocalEspeakJobAnAnswerIsSpokenWithTrueSizesAndPlays)
{
    if (! juce::File ("/usr/bin/espeak-ng").existsAsFile())
        GTEST_SKIP() << "espeak-ng is not installed (scripts/bootstrap.sh installs it)";
    ASSERT_TRUE (dataDir.getChildFile ("backend.json").replaceWithText (R"({"jobs": {"local": {"tts": "espeak-ng"}}})"));
    startService();
    backendUrl.reset(); // before the new one: the old one puts its value back when it goes
    backendUrl = std::make_unique<test::ScopedEnvironment> ("KAVRODAW_BACKEND_URL", baseUrl().toRawUTF8());
    signInClients();

    BackendTtsClient tts;
    const auto spoken = speak (tts, "--help Kavro muted the drums.");
    ASSERT_TRUE (spoken.success) << spoken.error.toStdString();
    juce::MemoryBlock wav;
    ASSERT_TRUE (spoken.audioFile.loadFileAsData (wav));
    ASSERT_GT (wav.getSize(), 44u);
    EXPECT_EQ (test::read32 (wav, 4), wav.getSize() - 8);
    EXPECT_EQ (test::read32 (wav, 40), wav.getSize() - 44);

    VoiceResponsePlayer player;
    player.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (player.loadFromFile (spoken.audioFile)) << player.getLastLoadError();
    const auto clip = player.getCurrentClip();
    EXPECT_EQ (clip->sampleRate, 22050.0);
    EXPECT_GT (clip->numSamples, 22050) << "more than a second: the text was spoken, not read as options";
    player.play();
    juce::AudioBuffer<float> buffer (2, 48000);
    buffer.clear();
    player.processBlock (buffer, 48000);
    EXPECT_GT (buffer.getMagnitude (0, 0, 48000), 0.01f);
}
} // namespace kavrodaw::voice
