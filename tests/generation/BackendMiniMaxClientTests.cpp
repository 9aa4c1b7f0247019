#include "GenerationTestSupport.h"
#include "cloud/CloudTestSupport.h"
#include "generation/GenerationFiles.h"
#include "generation/minimax/BackendMiniMaxClient.h"

#include <atomic>
#include <thread>

namespace kavrodaw::generation::minimax
{
namespace
{
    using test::ScriptedResponse;
    using Sse = ScriptedResponse::SseEvent;

    class MiniMaxTest : public test::BackendTest
    {
    protected:
        MiniMaxTest() { storeSession (3600000); }

        MiniMaxResult run (ScriptedResponse reply, const MiniMaxRequest& request = {})
        {
            replies.set ("POST", BackendMiniMaxClient::jobPath, std::move (reply));
            return client.generate (request);
        }

        juce::File folder() const { return appData.getRoot().getChildFile ("samples"); }

        int filesIn (const juce::File& f) const { return f.getNumberOfChildFiles (juce::File::findFiles); }

        test::ReplyTable replies { server };
        BackendMiniMaxClient client;
    };
} // namespace

TEST_F (MiniMaxTest, JobOutcomesTable)
{
    struct Case
    {
        const char* label;
        ScriptedResponse reply;
        juce::String error;
    };
    const Case cases[] = {
        { "ends after the result", ScriptedResponse::sse ({ { "result", R"({"output": {"audio_url": "https://x/a.mp3"}})" } }),
          "Stream ended unexpectedly" },
        { "done without a result", ScriptedResponse::sse ({ { "done", "{}" } }), "Stream ended unexpectedly" },
        { "no audio_url", ScriptedResponse::sse ({ { "result", R"({"output": {"duration": 3}})" }, { "done", "{}" } }),
          "Server response missing audio_url" },
        { "no output", ScriptedResponse::sse ({ { "result", "{}" }, { "done", "{}" } }), "Empty result from MiniMax generation" },
        { "rate limited", ScriptedResponse::sse ({ { "error", R"({"code": "rate_limited", "error": "slow down"})" } }),
          "Too many requests. Please wait a moment and try again." },
        { "error without a code", ScriptedResponse::sse ({ { "error", R"({"code": "", "error": "Upstream broke"})" } }),
          "MiniMax generation failed: Upstream broke" },
        { "error after the result", ScriptedResponse::sse ({ { "result", R"({"output": {"audio_url": "https://x/a.mp3"}})" },
                                                              { "error", R"({"code": "upstream_timeout", "error": "late"})" } }),
          "MiniMax generation timed out. Try again." },
        { "500 not JSON", ScriptedResponse::text (500, "<html>gateway</html>"), "MiniMax generation failed: HTTP 500" },
        { "401 expired", ScriptedResponse::json (401, R"({"code": "auth_expired", "message": "expired"})"),
          "Sign in to use MiniMax music generation." },
        { "503 not configured", ScriptedResponse::json (503, R"({"code": "not_configured", "message": "No model."})"),
          "MiniMax generation failed (not_configured): No model." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto result = run (c.reply);
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.error, c.error);
    }

    const auto good = run (ScriptedResponse::sse ({ { "progress", R"({"stage": "running"})" },
                                                    { "result", R"({"output": {"audio_url": "https://cdn/a.mp3", "duration": 61.5,
                                                                    "sample_rate": 32000, "trace_id": "t-1"}})" },
                                                    { "done", "{}" } }));
    ASSERT_TRUE (good.success) << good.error;
    EXPECT_EQ (good.audioUrl, "https://cdn/a.mp3");
    EXPECT_EQ (good.duration, 61.5);
    EXPECT_EQ (good.sampleRate, 32000);
    EXPECT_EQ (good.traceId, "t-1");
}

TEST_F (MiniMaxTest, BodiesForSongsAndCovers)
{
    MiniMaxRequest cover;
    cover.prompt = "jazz";
    cover.bpm = 128.7;
    cover.durationHint = 90.0;
    cover.lyrics = "la";
    cover.coverAudioBase64 = "QUJD";
    auto body = juce::JSON::parse (BackendMiniMaxClient::buildRequestJson (cover));
    EXPECT_EQ (body["cover_audio_base64"].toString(), "QUJD");
    EXPECT_EQ (body["lyrics"].toString(), "la");
    for (const auto* absent : { "bpm", "is_instrumental", "lyrics_optimizer", "duration_hint" })
        EXPECT_FALSE (body.hasProperty (absent)) << absent;

    cover.coverAudioBase64 = {};
    body = juce::JSON::parse (BackendMiniMaxClient::buildRequestJson (cover));
    EXPECT_EQ ((int) body["bpm"], 128);
    EXPECT_EQ ((double) body["duration_hint"], 90.0);
    EXPECT_TRUE ((bool) body["lyrics_optimizer"]);

    MiniMaxRequest plain;
    body = juce::JSON::parse (BackendMiniMaxClient::buildRequestJson (plain));
    EXPECT_FALSE (body.hasProperty ("bpm"));
    EXPECT_FALSE (body.hasProperty ("duration_hint"));
    EXPECT_FALSE (body.hasProperty ("lyrics"));
}

TEST_F (MiniMaxTest, SignedOutSendsNothing)
{
    AppSettings::setBackendAuth ({}, {}, 0);
    cloud::BackendAuthClient::getInstance().resetForTesting();
    EXPECT_EQ (client.generate ({}).error, "Sign in to use MiniMax music generation.");
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (MiniMaxTest, DownloadsTable)
{
    client.setMaxDownloadBytes (1000);
    auto longBody = ScriptedResponse::text (200, juce::String::repeatedString ("x", 2000), "audio/mpeg");
    longBody.sendContentLength = false;
    struct Case
    {
        const char* label;
        ScriptedResponse reply;
        bool ok;
    };
    const Case cases[] = {
        { "whole", ScriptedResponse::binary (200, test::makeWavBytes (0.005), "audio/mpeg"), true },
        { "not found", ScriptedResponse::text (404, "missing"), false },
        { "cut short", ScriptedResponse::truncated (200, "ID3 audio bytes and more", 5), false },
        { "announced over the cap", ScriptedResponse::text (200, juce::String::repeatedString ("x", 1001)), false },
        { "endless past the cap", longBody, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        replies.set ("GET", "/a.mp3", c.reply);
        MiniMaxResult result;
        result.success = true;
        result.audioUrl = server.getBaseUrl() + "/a.mp3";
        const int before = filesIn (folder());
        EXPECT_EQ (client.downloadAudio (result, folder()), c.ok);
        EXPECT_TRUE (result.success) << "a download never changes the outcome";
        EXPECT_EQ (filesIn (folder()), before + (c.ok ? 1 : 0)) << "no partial file";
        if (c.ok)
        {
            juce::MemoryBlock bytes;
            EXPECT_TRUE (result.localFile.loadFileAsData (bytes));
            EXPECT_EQ (bytes, test::makeWavBytes (0.005));
            EXPECT_TRUE (result.localFile.isAChildOf (folder()));
        }
        else
        {
            EXPECT_EQ (result.localFile, juce::File());
        }
    }

    const int requestsBefore = server.getRequestCount();
    for (const auto* url : { "", "file:///etc/passwd", "ftp://127.0.0.1/a.mp3", "http://example.invalid/a.mp3" })
    {
        MiniMaxResult result;
        result.audioUrl = url;
        EXPECT_FALSE (client.downloadAudio (result, folder())) << url;
    }
    EXPECT_EQ (server.getRequestCount(), requestsBefore) << "refused addresses are never asked";
}
TEST_F (MiniMaxTest, ACancelCutsTheDownloadInFlightAndNoLaterOne)
{
    auto stall = ScriptedResponse::text (200, "ID3 audio bytes", "audio/mpeg");
    stall.delayBeforeHeadersMs = 60000;
    replies.set ("GET", "/a.mp3", stall);
    MiniMaxResult result;
    result.audioUrl = server.getBaseUrl() + "/a.mp3";
    const int before = filesIn (folder());
    const int requestsBefore = server.getRequestCount();

    std::atomic<bool> downloaded { true };
    std::thread worker ([&] { downloaded = client.downloadAudio (result, folder()); });
    ASSERT_TRUE (server.waitForRequests (requestsBefore + 1, 20000));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    client.cancelInFlightRequest();
    worker.join();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
    EXPECT_FALSE (downloaded.load());
    EXPECT_EQ (filesIn (folder()), before) << "no partial file";

    // The cancel ended that call only: the next download runs to its end.
    client.cancelInFlightRequest();
    replies.set ("GET", "/a.mp3", ScriptedResponse::binary (200, test::makeAudioBytes ("wav"), "audio/mpeg"));
    EXPECT_TRUE (client.downloadAudio (result, folder()));
    EXPECT_TRUE (result.localFile.existsAsFile());
}

TEST_F (MiniMaxTest, ADownloadIsNamedByItsBytesAndBytesThatAreNoAudioAreRefusedWithTheirName)
{
    // Whatever the address or the content type say, the file's name follows its bytes.
    for (const auto* extension : { "wav", "mp3", "flac", "ogg" })
    {
        SCOPED_TRACE (extension);
        replies.set ("GET", "/a.mp3", ScriptedResponse::binary (200, test::makeAudioBytes (extension), "audio/mpeg"));
        MiniMaxResult result;
        result.success = true;
        result.audioUrl = server.getBaseUrl() + "/a.mp3";
        ASSERT_TRUE (client.downloadAudio (result, folder())) << result.error;
        EXPECT_EQ (result.localFile.getFileExtension(), juce::String (".") + extension);
        EXPECT_TRUE (result.localFile.isAChildOf (folder()));
        double rate = 0.0, seconds = 0.0;
        int channels = 0;
        EXPECT_TRUE (GenerationFiles::readAudioFacts (result.localFile, rate, channels, seconds));
        EXPECT_TRUE (result.localFile.deleteFile());
    }

    const int before = filesIn (folder());
    for (const auto& body : { juce::String ("<html>Service busy</html>"), juce::String ("ID3 but no frames at all") })
    {
        SCOPED_TRACE (body);
        replies.set ("GET", "/a.mp3", ScriptedResponse::text (200, body, "audio/mpeg"));
        MiniMaxResult result;
        result.success = true;
        result.audioUrl = server.getBaseUrl() + "/a.mp3";
        EXPECT_FALSE (client.downloadAudio (result, folder()));
        EXPECT_EQ (result.localFile, juce::File());
        EXPECT_TRUE (result.error.startsWith ("The generated file ")) << result.error;
        EXPECT_TRUE (result.error.contains ("holds no audio Kavro can read")) << result.error;
        EXPECT_EQ (filesIn (folder()), before) << "nothing is left in the folder";
    }
}
} // namespace kavrodaw::generation::minimax
