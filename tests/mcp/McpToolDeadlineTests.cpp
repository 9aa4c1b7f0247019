#include "McpHarness.h"

#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ToolSupport.h"
#include "app/CallCancellation.h"
#include "app/Logger.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>

namespace kavrodaw::test
{
namespace
{
    /** An MCP session over HTTP with its own ids. */
    struct Agent
    {
        explicit Agent (int p) : port (p), session (initialiseHttp (p)) {}

        juce::var call (const juce::String& tool, const juce::String& args)
        {
            const auto reply = postMcp (port, toolCall (++id, tool, args), session);
            EXPECT_EQ (reply.status, 200) << reply.body.substring (0, 300);
            return toolPayload (reply.json());
        }

        juce::var list()
        {
            const auto reply = postMcp (port, R"({"jsonrpc":"2.0","id":)" + juce::String (++id) + R"(,"method":"tools/list"})", session);
            return reply.json()["result"]["tools"];
        }

        int port;
        juce::String session;
        int id = 100;
    };

    bool runSql (const juce::File& file, const juce::String& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        const bool ok = sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close_v2 (db);
        return ok;
    }

    /** The log's lines, as the message thread receives them. */
    struct LogLines
    {
        LogLines() { Logger::setSink ([l = lines] (const juce::String& line) { l->add (line); }); }
        ~LogLines() { Logger::setSink ({}); }
        int containing (const juce::String& text) const
        {
            int n = 0;
            for (const auto& line : *lines)
                n += line.contains (text) ? 1 : 0;
            return n;
        }
        std::shared_ptr<juce::StringArray> lines = std::make_shared<juce::StringArray>();
    };
} // namespace

TEST (McpToolDeadline, ACallHeldPastItsDeadlineAnswersTimedOutAndTheWorkerServesTheNextCall)
{
    auto options = McpHarness::defaultOptions();
    options.workerThreads = 1; // the next call can only be served by the worker that waited
    options.toolCallTimeoutMs = 300;
    McpHarness h (options);

    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> sawItsFlagRaised { false };
    ai::tools::addTool (h.registry, "test_held_tool", ai::ToolLevel::read, "Held until the test lets it go.",
                        R"({"type":"object","properties":{}})",
                        [&] (model::Project&, plugins::PluginManager*, const juce::var&) -> std::unique_ptr<juce::UndoableAction>
                        {
                            std::unique_lock<std::mutex> guard (lock);
                            released.wait (guard, [&] { return release; });
                            sawItsFlagRaised = ScopedCallCancellation::isCurrentCallCancelled();
                            return std::make_unique<ai::ResultOnlyAction> ("test_held_tool", "{}");
                        },
                        ai::ActionRegistry::FactoryThread::caller);

    runWhilePumping ([&] {
        Agent agent (h.server->getHttpPort());
        const auto held = agent.call ("test_held_tool", "{}");
        EXPECT_EQ (held["code"].toString(), "timeout");
        EXPECT_TRUE (held["error"].toString().contains ("timed out")) << held["error"].toString();

        EXPECT_GT (agent.list().size(), 0) << "tools/list is served";
        const auto next = agent.call ("get_project_info", "{}");
        EXPECT_TRUE ((bool) next["success"]) << juce::JSON::toString (next, true);

        {
            const std::lock_guard<std::mutex> guard (lock);
            release = true;
        }
        released.notify_all();
    });
    h.server->stop(); // waits for the held call's thread
    EXPECT_TRUE (sawItsFlagRaised.load()) << "the call given up on was told so";
    EXPECT_FALSE (h.undoManager.canUndo());
}

TEST (McpToolDeadline, AHostileCatalogueLeavesTheLibraryToolsAnsweringAndSaysWhatIsWrongOnce)
{
    McpHarness h;
    const auto root = h.appData.getRoot();

    // A catalogue with a few drums and one row of 33 MB, and one written by something else.
    library::SampleLibraryDatabase db;
    const auto huge = root.getChildFile ("huge.db");
    ASSERT_TRUE (db.open (huge));
    for (const char* name : { "Kick Punchy", "Snare Crack", "Hat Closed" })
    {
        library::SampleRecord record;
        record.name = name;
        record.path = "/lib/" + record.name + ".wav";
        record.tags = juce::String (name).upToFirstOccurrenceOf (" ", false, false).toLowerCase();
        record.source = "user";
        ASSERT_GT (db.upsertSample (record), 0);
    }
    ASSERT_TRUE (runSql (huge, "INSERT INTO samples (path, name, source, tags) VALUES ('/lib/kick huge.wav', "
                               "'kick ' || hex(zeroblob(16500000)), 'user', 'kick, snare, hat, clap, perc, ' || hex(zeroblob(16500000)))"));
    const auto foreign = root.getChildFile ("foreign.db");
    ASSERT_TRUE (runSql (foreign, "CREATE TABLE samples (id INTEGER PRIMARY KEY, path TEXT NOT NULL, tags TEXT);"
                                  "INSERT INTO samples (path, tags) VALUES ('/a.wav', 'kick')"));

    h.registry.setSampleLibrary (&db, nullptr);
    LogLines log;
    runWhilePumping ([&] {
        Agent agent (h.server->getHttpPort());

        juce::StringArray roles;
        for (int i = 0; i < 1000; ++i)
            roles.add ("\"kick\"");
        const auto flood = agent.call ("create_drum_kit_from_library", R"({"style":"x","roles":[)" + roles.joinIntoString (",") + "]}");
        // The library tools answer their refusals as errors, as they answer a missing catalogue.
        EXPECT_FALSE ((bool) flood["success"]);
        EXPECT_EQ (flood["code"].toString(), "tool_error");
        EXPECT_TRUE (flood["error"].toString().contains ("A drum kit has at most 5 roles (kick, snare, hat, clap, perc); 1000 were asked for"))
            << juce::JSON::toString (flood, true).substring (0, 400);

        const auto kit = agent.call ("create_drum_kit_from_library", R"({"style":"trap","bpm":0})");
        ASSERT_TRUE ((bool) kit["success"]) << juce::JSON::toString (kit, true).substring (0, 400);
        const auto kitText = juce::JSON::toString (kit["result"], true);
        EXPECT_TRUE (kitText.contains ("Kick Punchy") && kitText.contains ("Snare Crack") && kitText.contains ("Hat Closed")) << kitText;
        EXPECT_LT (kitText.length(), 4096) << "the huge row is in no answer";

        const auto search = agent.call ("search_sample_library", R"({"query":"kick"})");
        ASSERT_TRUE ((bool) search["success"]);
        EXPECT_TRUE (juce::JSON::toString (search["result"], true).contains ("Kick Punchy"));
        EXPECT_GT (agent.list().size(), 0);

        ASSERT_TRUE (db.open (foreign));
        for (int i = 0; i < 20; ++i)
        {
            const auto empty = agent.call ("create_drum_kit_from_library", R"({"style":"trap","bpm":0,"roles":["kick","snare","hat","clap","perc"]})");
            // A catalogue that cannot be read matches nothing, and the answer says so each time.
            EXPECT_EQ (empty["code"].toString(), "tool_error") << juce::JSON::toString (empty, true);
            EXPECT_TRUE (empty["error"].toString().endsWith ("no kit was made")) << juce::JSON::toString (empty, true);
        }
        EXPECT_GT (agent.list().size(), 0);
    });
    pumpPostedMessages();
    EXPECT_EQ (log.containing ("passed over sample 4 (/lib/kick huge.wav)"), 1) << log.lines->joinIntoString ("\n").substring (0, 3000);
    EXPECT_EQ (log.containing ("SampleLibraryDB query prepare failed"), 1) << "300 failing queries say so once";
    h.registry.setSampleLibrary (nullptr, nullptr);
}
} // namespace kavrodaw::test
