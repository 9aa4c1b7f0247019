#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/FreesoundClient.h"
#include "ai/ToolHarness.h"

#include <thread>

namespace kavrodaw::test
{
namespace freesoundtools
{
/** A Freesound mimic on 127.0.0.1 that the client's base address points at, and a key. */
class FreesoundTools : public ::testing::Test
{
public:
    FreesoundTools() : base ("KAVRO_FREESOUND_BASE_URL", server.getBaseUrl().toRawUTF8())
    {
        AppSettings::setFreesoundApiKey ("fs-key");
        cloud::FreesoundClient::getCacheDir().deleteRecursively();
    }

    ~FreesoundTools() override
    {
        ai::setFreesoundToolTimeoutMsForTesting (0);
        pumpFor (50);
    }

    /** Creates the tool's action on a worker, as the chat and the MCP server do,
        while this thread runs the message loop; the answer text, or "none". */
    juce::String call (const juce::String& tool, const juce::String& json)
    {
        std::unique_ptr<juce::UndoableAction> action;
        std::atomic<bool> finished { false };
        std::thread worker ([&]
        {
            action = h.create (tool, json);
            finished = true;
        });
        pumpUntil ([&] { return finished.load(); }, 20000);
        worker.join();
        auto* ai = dynamic_cast<model::DAWAction*> (action.get());
        if (ai == nullptr)
            return "none";
        EXPECT_TRUE (h.executor.perform (std::move (action)));
        return ai->getToolResultText();
    }

    static juce::String sound (int id, const juce::String& extra = {})
    {
        return R"({"id":)" + juce::String (id) + R"(,"name":"Kick )" + juce::String (id)
               + R"(","description":"d","duration":1.5,"tags":["kick","drum","808"],"license":"CC0",)"
                 R"("previews":{"preview-hq-ogg":"https://cdn.freesound.org/p/)" + juce::String (id) + R"(.ogg"})" + extra + "}";
    }

    ScriptedHttpServer server;
    ScopedEnvironment base;
    ToolHarness h;
    LogCapture log;
};

TEST_F (FreesoundTools, SearchAnswersPagesOfSounds)
{
    juce::StringArray results;
    for (int i = 1; i <= 15; ++i)
        results.add (sound (i));
    server.addRoute ("GET", "/apiv2/search/text/", ScriptedResponse::json (200, R"({"count":480,"results":[)" + results.joinIntoString (",") + "]}"));

    const auto all = juce::JSON::parse (call ("search_freesound", R"({"query":"kick","max_results":30})"));
    EXPECT_EQ ((int) all["total_count"], 480);
    ASSERT_EQ (all["sounds"].size(), 15);
    EXPECT_EQ (all["sounds"][0]["tags"].toString(), "kick, drum, 808");
    EXPECT_EQ (all["sounds"][0]["preview_url"].toString(), "https://cdn.freesound.org/p/1.ogg");
    EXPECT_TRUE (pumpUntil ([this] { return log.contains ("search_freesound: query='kick'"); })) << "logged from the worker";

    const auto one = juce::JSON::parse (call ("search_freesound", R"({"query":"kick","max_results":1})"));
    EXPECT_EQ ((int) one["total_count"], 480);
    EXPECT_EQ (one["sounds"].size(), 1);
    EXPECT_EQ (call ("search_freesound", R"({"query":"kick","max_results":0})"), "none") << "below the schema's least";

    // The stem search builds its query from the type and the file name.
    EXPECT_NE (call ("describe_and_search_stem", R"({"stem_path":"/stems/lead_vox-take2.wav","stem_type":"vocals"})"), "none");
    EXPECT_TRUE (server.getRequests().back().query.contains ("query=vocals%20lead%20vox%20take2"));
    EXPECT_NE (call ("describe_and_search_stem", R"({"stem_path":"x.wav"})"), "none");
    EXPECT_TRUE (server.getRequests().back().query.contains ("query=sound%20x"));
}

TEST_F (FreesoundTools, RefusalsErrorsAndTheMissingKey)
{
    for (const auto& [tool, args] : std::vector<std::pair<const char*, const char*>> {
             { "search_freesound", "null" }, { "search_freesound", "{}" }, { "find_similar_online", R"({"sound_id":0})" },
             { "load_freesound_sample", R"({"sound_id":3})" }, { "load_freesound_sample", R"({"sound_id":0,"preview_url":"https://freesound.org/a"})" },
             { "describe_and_search_stem", R"({"stem_type":"bass"})" } })
        EXPECT_EQ (call (tool, args), "none") << tool << " " << args;

    server.addRoute ("GET", "/apiv2/search/text/", ScriptedResponse::text (200, "<html>not json</html>", "text/html"));
    EXPECT_EQ (call ("search_freesound", R"({"query":"x"})"), R"({"error": "Invalid JSON response from Freesound"})");

    // On the message thread the tools answer at once instead of waiting for callbacks queued behind them.
    auto onMessageThread = h.create ("search_freesound", R"({"query":"x"})");
    ASSERT_NE (onMessageThread, nullptr);
    EXPECT_EQ (juce::JSON::parse (dynamic_cast<model::DAWAction*> (onMessageThread.get())->getToolResultText())["error"].toString(),
               "Freesound tools must not run on the message thread");

    AppSettings::setFreesoundApiKey ({});
    const int requests = server.getRequestCount();
    for (const auto& [tool, args] : { std::pair { "search_freesound", R"({"query":"x"})" }, std::pair { "find_similar_online", R"({"sound_id":5})" },
                                      std::pair { "describe_and_search_stem", R"({"stem_path":"/a.wav"})" } })
        EXPECT_EQ (call (tool, args), R"({"error": "No Freesound API key configured"})") << tool;
    EXPECT_EQ (server.getRequestCount(), requests) << "no key, no traffic";
}

TEST_F (FreesoundTools, ALateAnswerChangesNothing)
{
    ai::setFreesoundToolTimeoutMsForTesting (300);
    auto gate = std::make_shared<juce::WaitableEvent>();
    ScriptedResponse late = ScriptedResponse::json (200, R"({"count":1,"results":[)" + sound (9) + "]}");
    late.chunks.front().gate = gate;
    server.addRoute ("GET", "/apiv2/sounds/9/similar/", late);

    EXPECT_EQ (call ("find_similar_online", R"({"sound_id":9})"), R"({"error": "Request timed out after 30 seconds"})");
    gate->signal();
    pumpFor (300);
    EXPECT_FALSE (log.contains ("find_similar_online: sound #9")) << "the late answer is dropped";
}

TEST_F (FreesoundTools, PreviewsComeOnlyFromFreesound)
{
    server.addRoute ("GET", "/p/7.ogg", ScriptedResponse::text (200, "OggS preview bytes", "audio/ogg"));
    const auto loaded = juce::JSON::parse (call ("load_freesound_sample",
                                                  R"({"sound_id":7,"sound_name":"Snare","preview_url":")" + server.getBaseUrl() + R"(/p/7.ogg"})"));
    EXPECT_EQ (loaded["status"].toString(), "downloaded");
    EXPECT_EQ (loaded["name"].toString(), "Snare");
    EXPECT_TRUE (juce::File (loaded["cached_path"].toString()).existsAsFile());

    // Cached: the answer comes without a download.
    const int requests = server.getRequestCount();
    EXPECT_EQ (juce::JSON::parse (call ("load_freesound_sample", R"({"sound_id":7,"preview_url":")" + server.getBaseUrl()
                                                                     + R"(/p/7.ogg"})"))["status"].toString(), "downloaded");
    for (const auto* link : { "file:///etc/passwd", "http://evil.example/p.ogg", "https://evil.example/p.ogg",
                              "https://freesound.org.evil.example/p.ogg", "https://user@cdn.freesound.org/p.ogg" })
        EXPECT_EQ (call ("load_freesound_sample", R"({"sound_id":8,"preview_url":")" + juce::String (link) + R"("})"),
                   R"({"error": "Preview URL is not a Freesound address"})") << link;
    EXPECT_EQ (server.getRequestCount(), requests);
}
} // namespace freesoundtools
} // namespace kavrodaw::test
