#include "app/AppSettings.h"
#include "cloud/FreesoundClient.h"
#include "CloudTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavrodaw::cloud
{
namespace
{
using test::ScriptedResponse;

juce::StringPairArray queryOf (const test::RecordedRequest& request)
{
    juce::StringPairArray params;
    for (const auto& pair : juce::StringArray::fromTokens (request.query, "&", ""))
        params.set (pair.upToFirstOccurrenceOf ("=", false, false), pair.fromFirstOccurrenceOf ("=", false, false));
    return params;
}

class FreesoundTest : public ::testing::Test
{
protected:
    FreesoundTest() : base ("KAVRO_FREESOUND_BASE_URL", server.getBaseUrl().toRawUTF8())
    {
        AppSettings::setFreesoundApiKey ("fs key&1");
    }

    /** Log lines that workers posted reach this test's capture, not the next one's. */
    void TearDown() override { test::pumpFor (50); }

    struct Outcome
    {
        std::optional<FreesoundClient::SearchResult> page;
        std::optional<juce::String> error;
        bool onMessageThread = false;
    };

    static FreesoundClient::ResultCallback resultInto (Outcome& o)
    {
        return [&o] (const FreesoundClient::SearchResult& r)
        {
            o.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            o.page = r;
        };
    }

    static FreesoundClient::ErrorCallback errorInto (Outcome& o)
    {
        return [&o] (const juce::String& e)
        {
            o.onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            o.error = e;
        };
    }

    test::TempAppData appData;
    test::LogCapture log;
    test::ScriptedHttpServer server;
    test::ScopedEnvironment base;
};

TEST (FreesoundEncoding, ValuesArePercentEncodedAsUtf8)
{
    struct Row { const char* text; const char* encoded; };
    const Row rows[] = {
        { "kick drum", "kick%20drum" }, { "rock&roll", "rock%26roll" }, { "a-b_c.d~(e)", "a-b_c.d~(e)" },
        { "caf\xc3\xa9", "caf%C3%A9" }, { "a/b?c=d+e", "a%2Fb%3Fc%3Dd%2Be" }, { "", "" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (FreesoundClient::percentEncode (juce::String::fromUTF8 (row.text)), juce::String (row.encoded)) << row.text;
}

TEST_F (FreesoundTest, WithoutAKeyNothingIsSentAndTheErrorComesAtOnce)
{
    FreesoundClient client;
    client.setApiKey ("");
    Outcome text, similar;
    client.textSearch ("kick", 1, {}, "score", resultInto (text), errorInto (text));
    client.similarSearch (5, 10, resultInto (similar), errorInto (similar));
    EXPECT_EQ (text.error.value_or ("none"), "No Freesound API key configured. Set it under Advanced in Developer > AI Settings...");
    EXPECT_EQ (similar.error.value_or ("none"), "No Freesound API key configured.");
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (FreesoundTest, ATextSearchSendsItsParametersAndResultsArriveOnTheMessageThread)
{
    server.addRoute ("GET", "/apiv2/search/text/", ScriptedResponse::json (200,
        "{\"count\":42,\"next\":\"https://freesound.org/apiv2/search/text/?page=2\",\"previous\":null,\"results\":["
        "{\"id\":7,\"name\":\"Kick\",\"username\":\"u\",\"license\":\"CC0\",\"duration\":0.5,\"samplerate\":44100,\"channels\":2,"
        "\"previews\":{\"preview-lq-ogg\":\"lq.ogg\",\"preview-hq-ogg\":\"\",\"preview-hq-mp3\":\"hq.mp3\"},"
        "\"tags\":[\"drum\",\"kick\"],\"avg_rating\":4.5,\"num_downloads\":100,\"download\":\"dl\"},"
        "{\"id\":8,\"description\":null}]}"));

    FreesoundClient client;
    Outcome outcome;
    client.textSearch ("rock & roll kick", 1, {}, "", resultInto (outcome), errorInto (outcome));
    ASSERT_TRUE (test::pumpUntil ([&] { return outcome.page.has_value() || outcome.error.has_value(); }));
    ASSERT_TRUE (outcome.page.has_value()) << outcome.error.value_or ("");
    EXPECT_TRUE (outcome.onMessageThread);

    const auto& page = *outcome.page;
    EXPECT_EQ (page.count, 42);
    EXPECT_EQ (page.next, "https://freesound.org/apiv2/search/text/?page=2");
    EXPECT_EQ (page.previous, "");
    ASSERT_EQ (page.results.size(), 2u);
    const auto& kick = page.results[0];
    EXPECT_EQ (kick.id, 7);
    EXPECT_EQ (kick.previewHqUrl, "hq.mp3");
    EXPECT_EQ (kick.getPreviewUrl(), "hq.mp3");
    EXPECT_EQ (kick.tags, juce::StringArray ({ "drum", "kick" }));
    EXPECT_EQ (kick.sampleRate, 44100);
    EXPECT_DOUBLE_EQ (kick.avgRating, 4.5);
    EXPECT_EQ (page.results[1].description, "");
    EXPECT_EQ (page.results[1].getPreviewUrl(), "");

    const auto request = server.getRequests().at (0);
    EXPECT_EQ (request.query.upToFirstOccurrenceOf ("&fields", false, false),
               "token=fs%20key%261&query=rock%20%26%20roll%20kick&page=1&page_size=15&sort=");
    const auto params = queryOf (request);
    EXPECT_FALSE (params.containsKey ("filter"));
    EXPECT_EQ (params["fields"], "id%2Cname%2Cdescription%2Cusername%2Clicense%2Cduration%2Csamplerate%2Cchannels%2Cpreviews%2Ctags%2Cavg_rating%2Cnum_downloads%2Cdownload%2Canalysis");
    test::pumpFor (20);
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("FreesoundClient: searching 'rock & roll kick'"); }));
    EXPECT_TRUE (test::pumpUntil ([&] { return log.contains ("FreesoundClient: found 42 results, 2 on this page"); }));
    EXPECT_FALSE (log.contains ("fs key")) << "the key is never logged";
    EXPECT_FALSE (log.contains ("token="));
}

TEST_F (FreesoundTest, SimilarSoundsAnErrorPageAndAnswersThatAreNotJson)
{
    server.addRoute ("GET", "/apiv2/sounds/12/similar/", ScriptedResponse::json (401, "{\"detail\":\"Invalid token\"}"));
    server.addRoute ("GET", "/apiv2/search/text/", ScriptedResponse::text (200, "<html>maintenance</html>"));
    const std::string notUtf8 = "{\"count\":1,\"results\":[{\"id\":1,\"name\":\"Kick\xc3(Bad\"}]}";
    test::ScriptedHttpServer other;
    other.addRoute ("GET", "/apiv2/search/text/",
                    ScriptedResponse::binary (200, juce::MemoryBlock (notUtf8.data(), notUtf8.size()), "application/json"));

    FreesoundClient client;
    Outcome similar, broken;
    client.similarSearch (12, 10, resultInto (similar), errorInto (similar));
    client.textSearch ("x", 2, "duration:[0 TO 1]", "score", resultInto (broken), errorInto (broken));
    ASSERT_TRUE (test::pumpUntil ([&] { return similar.page.has_value() && broken.error.has_value(); }));

    // A reply whose bytes are not UTF-8 is refused with its reason, never read as another encoding.
    {
        test::ScopedEnvironment otherBase ("KAVRO_FREESOUND_BASE_URL", other.getBaseUrl().toRawUTF8());
        Outcome unreadable;
        FreesoundClient second;
        second.textSearch ("kick", 1, {}, "score", resultInto (unreadable), errorInto (unreadable));
        ASSERT_TRUE (test::pumpUntil ([&] { return unreadable.page.has_value() || unreadable.error.has_value(); }));
        EXPECT_FALSE (unreadable.page.has_value());
        EXPECT_EQ (unreadable.error.value_or (""), "Invalid response from Freesound: the reply is not readable text: the text is not UTF-8");
    }
    EXPECT_EQ (similar.page->count, 0);
    EXPECT_TRUE (similar.page->results.empty());
    EXPECT_EQ (broken.error.value_or (""), "Invalid JSON response from Freesound");
    EXPECT_TRUE (broken.onMessageThread);

    for (const auto& request : server.getRequests())
    {
        const auto params = queryOf (request);
        if (request.path.contains ("similar"))
        {
            EXPECT_EQ (params["page_size"], "10");
            EXPECT_FALSE (params.containsKey ("page"));
        }
        else
        {
            EXPECT_EQ (params["filter"], "duration%3A%5B0%20TO%201%5D");
            EXPECT_EQ (params["page"], "2");
        }
    }
}

TEST_F (FreesoundTest, CancelSuppressesResultsButNotErrors)
{
    auto gate = std::make_shared<juce::WaitableEvent> (true);
    auto held = ScriptedResponse::json (200, "{\"count\":1,\"results\":[]}");
    held.chunks.front().gate = gate;
    server.addRoute ("GET", "/apiv2/search/text/", held);
    server.addRoute ("GET", "/apiv2/sounds/3/similar/", ScriptedResponse { .dropConnection = true });

    FreesoundClient client;
    Outcome cancelled, failing;
    client.textSearch ("pad", 1, {}, "score", resultInto (cancelled), errorInto (cancelled));
    client.similarSearch (3, 5, resultInto (failing), errorInto (failing));
    ASSERT_TRUE (server.waitForRequests (2));
    client.cancelAll();
    gate->signal();

    ASSERT_TRUE (test::pumpUntil ([&] { return failing.error.has_value(); }));
    test::pumpFor (300);
    EXPECT_FALSE (cancelled.page.has_value());
    EXPECT_FALSE (cancelled.error.has_value());
    EXPECT_EQ (failing.error.value_or (""), "Network error: could not connect to Freesound");

    Outcome later;
    client.textSearch ("pad", 1, {}, "score", resultInto (later), errorInto (later));
    EXPECT_TRUE (test::pumpUntil ([&] { return later.page.has_value(); })) << "a new search after cancelAll is not cancelled";
}

TEST_F (FreesoundTest, PreviewsAreCachedUnderTheirRealFormatAndFailedTransfersAreNot)
{
    const juce::String mp3Bytes = "ID3\x03 fake mp3 frames";
    const juce::String oggBytes = "OggS fake ogg pages";
    server.addRoute ("GET", "/previews/7-hq.mp3", ScriptedResponse::text (200, mp3Bytes, "audio/mpeg"));
    server.addRoute ("GET", "/previews/8-lq.ogg", ScriptedResponse::text (200, oggBytes, "audio/ogg"));
    server.addRoute ("GET", "/previews/9.mp3", ScriptedResponse::text (404, "<html>not found</html>", "text/html"));
    server.addRoute ("GET", "/previews/10.ogg", ScriptedResponse::truncated (200, oggBytes, 6));

    FreesoundClient client;
    const auto download = [&client] (int id, const juce::String& hq, const juce::String& lq)
    {
        FreesoundClient::SoundResult sound;
        sound.id = id;
        sound.name = "sound " + juce::String (id);
        sound.previewHqUrl = hq;
        sound.previewLqUrl = lq;
        std::optional<juce::File> file;
        std::optional<juce::String> error;
        juce::WaitableEvent done;
        bool sameThread = true;
        const auto caller = std::this_thread::get_id();
        client.downloadPreview (sound,
            [&] (const juce::File& f) { file = f; sameThread = std::this_thread::get_id() == caller; done.signal(); },
            [&] (const juce::String& e) { error = e; sameThread = std::this_thread::get_id() == caller; done.signal(); });
        EXPECT_TRUE (done.wait (10000));
        return std::make_tuple (file, error, sameThread);
    };

    const auto base = server.getBaseUrl();
    auto [mp3, mp3Error, mp3Sync] = download (7, base + "/previews/7-hq.mp3", base + "/previews/7-lq.ogg");
    ASSERT_TRUE (mp3.has_value()) << mp3Error.value_or ("");
    EXPECT_EQ (mp3->getFileName(), "7_preview.mp3");
    EXPECT_EQ (mp3->loadFileAsString(), mp3Bytes);
    EXPECT_FALSE (mp3Sync) << "a download reports on its worker";

    auto [cached, cachedError, cachedSync] = download (7, base + "/previews/7-hq.mp3", {});
    ASSERT_TRUE (cached.has_value());
    EXPECT_EQ (*cached, *mp3);
    EXPECT_TRUE (cachedSync) << "a cached preview is reported at once";
    EXPECT_EQ (server.getRequestCount(), 1);

    auto [ogg, oggError, oggSync] = download (8, {}, base + "/previews/8-lq.ogg");
    ASSERT_TRUE (ogg.has_value());
    EXPECT_EQ (ogg->getFileName(), "8_preview.ogg");

    struct Row { int id; juce::String url; };
    const Row failures[] = { { 9, base + "/previews/9.mp3" }, { 10, base + "/previews/10.ogg" },
                             { 11, "http://cdn.example.com/11.ogg" } };
    for (const auto& row : failures)
    {
        auto [file, error, sync] = download (row.id, row.url, {});
        EXPECT_FALSE (file.has_value()) << row.id;
        EXPECT_EQ (error.value_or (""), "Failed to download preview") << row.id;
        EXPECT_FALSE (FreesoundClient::findCachedPreview (row.id).has_value()) << row.id;
    }

    auto [none, noneError, noneSync] = download (12, {}, {});
    EXPECT_EQ (noneError.value_or (""), "No preview URL available");
    EXPECT_TRUE (noneSync);
    EXPECT_EQ (FreesoundClient::getCacheDir(), appData.getRoot().getChildFile (".kavrodaw/freesound_cache"));
}

TEST_F (FreesoundTest, FullDownloadsAlwaysReportThatTheyNeedOAuth)
{
    FreesoundClient client;
    FreesoundClient::SoundResult sound;
    juce::StringArray errors;
    bool done = false;
    client.downloadFull (sound, [&] (const juce::File&) { done = true; }, [&] (const juce::String& e) { errors.add (e); });
    sound.downloadUrl = "https://freesound.org/apiv2/sounds/1/download/";
    client.downloadFull (sound, [&] (const juce::File&) { done = true; }, [&] (const juce::String& e) { errors.add (e); });
    EXPECT_FALSE (done);
    EXPECT_EQ (errors, juce::StringArray ({ "No download URL available (requires OAuth authentication)",
                                            "Full download requires OAuth token -- not yet implemented" }));
}
} // namespace
} // namespace kavrodaw::cloud
