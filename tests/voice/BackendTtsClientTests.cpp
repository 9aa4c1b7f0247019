#include "voice/BackendTtsClient.h"

#include "cloud/CloudTestSupport.h"
#include "generation/GenerationTestSupport.h"
#include "voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrodaw::voice
{
namespace
{
    using test::ScriptedResponse;
    using TtsResult = BackendTtsClient::Result;

    int modeOf (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    juce::var outputWith (const juce::String& name, const juce::var& value)
    {
        auto* o = new juce::DynamicObject(); // owned by the var
        o->setProperty (name, value);
        return juce::var (o);
    }

    class TtsClientTest : public test::BackendTest
    {
    protected:
        TtsClientTest() : tmp ("TMPDIR", appData.getRoot().getFullPathName().toRawUTF8()) { storeSession (3600000); }

        TtsResult speak (const juce::String& text, const juce::String& voice = "af_heart")
        {
            std::optional<TtsResult> result;
            client.speak (text, voice, [&result] (const TtsResult& r) { result = r; });
            EXPECT_TRUE (test::pumpUntil ([&] { return result.has_value(); }));
            return result.value_or (TtsResult {});
        }

        juce::File speechFolder() const { return appData.getRoot().getChildFile ("KavroDAW_voice-" + juce::String ((int) ::getuid())); }

        test::ScopedEnvironment tmp;
        test::ReplyTable replies { server };
        BackendTtsClient client;
    };
} // namespace

TEST_F (TtsClientTest, SendsTextAndVoiceAndWritesTheAnswerToANewPrivateFile)
{
    const auto wav = test::makeWav (24000, 1, std::vector<std::int16_t> (2400, 1000));
    const auto answer = "{\"output\": {\"audio_b64\": \"" + juce::Base64::toBase64 (wav.getData(), wav.getSize()) + "\"}}";
    server.addRoute ("POST", BackendTtsClient::jobPath, ScriptedResponse::sse ({ { "result", answer }, { "done", "{}" } }));

    const auto first = speak ("Muted \"Drums\".\n-v --help", "bm_lewis");
    ASSERT_TRUE (first.success) << first.error;
    const auto second = speak ("Again.", "no_such_voice");
    ASSERT_TRUE (second.success) << second.error;

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_TRUE (requests[0].getBodyAsString().startsWith ("{\"text\"")) << "the text first, then the voice";
    const auto body = juce::JSON::parse (requests[0].getBodyAsString());
    EXPECT_EQ (body["text"].toString(), "Muted \"Drums\".\n-v --help");
    EXPECT_EQ (body["voice"].toString(), "bm_lewis");
    EXPECT_EQ (juce::JSON::parse (requests[1].getBodyAsString())["voice"].toString(), "af_heart");

    EXPECT_NE (first.audioFile, second.audioFile);
    for (const auto& file : { first.audioFile, second.audioFile })
    {
        EXPECT_EQ (file.getParentDirectory(), speechFolder());
        const auto name = file.getFileNameWithoutExtension();
        EXPECT_TRUE (name.startsWith ("backend_tts_"));
        EXPECT_EQ (name.length(), 12 + 32);
        EXPECT_TRUE (name.substring (12).containsOnly ("0123456789abcdef"));
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_EQ (written, wav);
        EXPECT_EQ (modeOf (file), 0600);
    }
    EXPECT_EQ (modeOf (speechFolder()), 0700);
}

TEST (TtsOutput, BadAudioIsRefusedWithItsTextAndNothingIsWritten)
{
    test::TempAppData appData;
    const auto folder = appData.getRoot();
    struct Case
    {
        juce::var output;
        const char* error;
    };
    const Case cases[] = {
        { juce::var(), "Empty result from backend TTS" },
        { juce::JSON::parse (R"({"error": "voice not loaded", "audio_b64": "AAAA"})"), "voice not loaded" },
        { juce::JSON::parse (R"({"audio_b64": ""})"), "Backend TTS returned no audio" },
        { juce::JSON::parse (R"({"audio_b64": 12})"), "Backend TTS returned no audio" },
        { juce::JSON::parse (R"({"sample_rate": 24000})"), "Backend TTS returned no audio" },
        { juce::JSON::parse (R"({"audio_b64": "UklGR!!!"})"), "Backend TTS returned malformed audio_b64" },
        { juce::JSON::parse (R"({"audio_b64": "UklGRg"})"), "Backend TTS returned malformed audio_b64" },
    };
    for (const auto& c : cases)
    {
        const auto r = BackendTtsClient::decodeWorkerOutput (c.output, folder);
        EXPECT_FALSE (r.success);
        EXPECT_EQ (r.error, juce::String (c.error));
        EXPECT_EQ (r.audioFile, juce::File());
    }

    // Past the cap: refused from its length, before any decoding.
    const auto tooLong = juce::String::repeatedString ("A", (int) (BackendTtsClient::maxAudioBytes / 3 * 4) + 8);
    const auto refused = BackendTtsClient::decodeWorkerOutput (outputWith ("audio_b64", tooLong), folder);
    EXPECT_TRUE (refused.error.startsWith ("Backend TTS returned more audio than")) << refused.error;

    EXPECT_EQ (BackendTtsClient::decodeWorkerOutput (outputWith ("audio_b64", "UklGRg=="), juce::File()).error,
               "Failed to write backend TTS audio to disk");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 0);
}

TEST_F (TtsClientTest, TheFolderIsCleanedOfOldAnswersOnlyAndRefusedWhenNotPrivate)
{
    const auto folder = ensureTempDir();
    ASSERT_EQ (folder, speechFolder());
    const auto now = juce::Time::getCurrentTime();
    const auto make = [&] (const juce::String& name, juce::int64 ageMs)
    {
        const auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText ("x"));
        EXPECT_TRUE (f.setLastModificationTime (now - juce::RelativeTime::milliseconds (ageMs)));
        return f;
    };
    const auto old = make ("backend_tts_old.wav", 3600000 + 60000);
    const auto recent = make ("backend_tts_recent.wav", 3600000 - 60000);
    const auto otherKind = make ("notes.txt", 7200000);
    const auto sub = folder.getChildFile ("sub.wav");
    ASSERT_TRUE (sub.createDirectory());
    const auto outside = appData.getRoot().getChildFile ("keep.wav");
    ASSERT_TRUE (outside.replaceWithText ("mine"));
    ASSERT_TRUE (outside.setLastModificationTime (now - juce::RelativeTime::hours (5)));
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), folder.getChildFile ("link.wav").getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (ensureTempDir(), folder);
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (recent.exists());
    EXPECT_TRUE (otherKind.exists());
    EXPECT_TRUE (sub.isDirectory());
    EXPECT_TRUE (outside.exists()) << "a link's target is never deleted";

    // A folder opened to others is closed again; a link in its place is refused.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    EXPECT_EQ (ensureTempDir(), folder);
    EXPECT_EQ (modeOf (folder), 0700);
    ASSERT_TRUE (folder.deleteRecursively());
    const auto elsewhere = appData.getRoot().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (ensureTempDir(), juce::File());

    const auto wav = test::makeWav (24000, 1, { 1, 2, 3 });
    server.addRoute ("POST", BackendTtsClient::jobPath, ScriptedResponse::sse ({
        { "result", "{\"output\": {\"audio_b64\": \"" + juce::Base64::toBase64 (wav.getData(), wav.getSize()) + "\"}}" }, { "done", "{}" } }));
    EXPECT_EQ (speak ("Hello.").error, "Failed to write backend TTS audio to disk");
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (TtsClientTest, JobFailuresGiveTheTextToSpeechTexts)
{
    // setupProblem: asking again cannot help until the set-up changes.
    struct Case
    {
        ScriptedResponse response;
        const char* error;
        bool setupProblem;
    };
    const Case cases[] = {
        { ScriptedResponse::text (503, "<!doctype html><h1>down</h1>", "text/html"), "Text-to-speech failed: HTTP 503", false },
        { ScriptedResponse::json (401, R"({"code": "auth_expired", "message": "expired"})"), "Sign in to use spoken responses.", true },
        { ScriptedResponse::json (503, R"({"code": "not_configured", "message": "No speech model."})"),
          "Text-to-speech failed (not_configured): No speech model.", true },
        { ScriptedResponse::sse ({ { "error", R"({"code": "upstream_timeout", "error": "slow"})" } }), "Text-to-speech timed out. Try again.", false },
        { ScriptedResponse::sse ({ { "result", R"({"output": {"audio_b64": "%%%"}})" }, { "done", "{}" } }),
          "Backend TTS returned malformed audio_b64", false },
    };
    for (const auto& c : cases)
    {
        replies.set ("POST", BackendTtsClient::jobPath, c.response);
        const auto r = speak ("Hi.");
        EXPECT_FALSE (r.success);
        EXPECT_EQ (r.error, juce::String (c.error));
        EXPECT_EQ (r.setupProblem, c.setupProblem) << c.error;
    }
    test::ScopedEnvironment nowhere ("KAVRODAW_BACKEND_URL", "http://127.0.0.1:1");
    const auto unreachable = speak ("Hi.");
    EXPECT_EQ (unreachable.error, "Could not reach backend text-to-speech.");
    EXPECT_TRUE (unreachable.setupProblem);
}
} // namespace kavrodaw::voice
