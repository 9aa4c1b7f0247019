#include "McpHarness.h"

#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "mcp/JsonRpc.h"
#include "mcp/Permissions.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "support/MessagePump.h"
#include "support/ThreadWakeups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kavrodaw::test
{
namespace
{
    bool initialiseWs (WsClient& ws, int port)
    {
        if (! ws.connect (port))
            return false;
        const auto answer = ws.call (initializeRequest (1), 1);
        return answer["result"]["protocolVersion"].toString() == "2024-11-05";
    }

    int errorCode (const juce::var& answer) { return (int) answer["error"]["code"]; }

    /** The resident set of this process in bytes, from /proc. */
    juce::int64 residentBytes()
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();
        for (const auto& line : juce::StringArray::fromLines (status))
            if (line.startsWith ("VmRSS:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
        return 0;
    }
} // namespace

TEST (McpServer, InitialiseListCallAndReadOverBothTransports)
{
    McpHarness h;
    const int httpPort = h.server->getHttpPort(), wsPort = h.server->getWebSocketPort();
    ASSERT_GT (httpPort, 0);
    ASSERT_GT (wsPort, 0);

    runWhilePumping ([&] {
        const auto init = postMcp (httpPort, initializeRequest());
        ASSERT_EQ (init.status, 200) << init.body;
        const auto sessionId = init.headers.count ("mcp-session-id") ? init.headers.at ("mcp-session-id") : juce::String();
        ASSERT_TRUE (sessionId.isNotEmpty());
        const auto result = init.json()["result"];
        EXPECT_EQ (result["protocolVersion"].toString(), "2024-11-05");
        EXPECT_EQ (result["serverInfo"]["name"].toString(), "Kavro");
        EXPECT_EQ (result["serverInfo"]["version"].toString(), "0.3.0");
        EXPECT_TRUE (result["capabilities"]["tools"].isObject());
        EXPECT_TRUE (result["capabilities"]["resources"].isObject());

        EXPECT_EQ (postMcp (httpPort, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", sessionId).status, 202);

        const auto list = postMcp (httpPort, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", sessionId).json();
        juce::StringArray names;
        for (const auto& t : *list["result"]["tools"].getArray())
        {
            names.add (t["name"].toString());
            EXPECT_EQ (t["inputSchema"]["type"].toString(), "object") << t["name"].toString();
            // Each schema says whether it takes members it does not list: only the mappings,
            // stored as they are given, do.
            const auto extra = t["inputSchema"]["additionalProperties"];
            EXPECT_TRUE (extra.isBool()) << t["name"].toString();
            EXPECT_EQ ((bool) extra, t["name"].toString().startsWith ("save_") && t["name"].toString().endsWith ("_mapping")) << t["name"].toString();
        }
        for (const auto* expected : { "set_tempo", "ui/toggleMixer", "ui/screenshot", "daw/transport", "daw/emergencyStop" })
            EXPECT_TRUE (names.contains (expected)) << expected;

        const auto call = postMcp (httpPort, toolCall (3, "set_tempo", R"({"bpm":128})"), sessionId).json();
        EXPECT_FALSE ((bool) call["result"]["isError"]) << juce::JSON::toString (call);
        EXPECT_TRUE ((bool) toolPayload (call)["success"]);

        WsClient ws;
        ASSERT_TRUE (initialiseWs (ws, wsPort));
        EXPECT_TRUE (ws.handshakeAnswer.contains ("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
        const auto state = ws.call (toolCall (4, "daw/getProjectState"), 4);
        EXPECT_EQ ((double) toolPayload (state)["result"]["tempo"], 128.0);

        const auto read = ws.call (R"({"jsonrpc":"2.0","id":5,"method":"resources/read","params":{"uri":"kavro://session/project-state"}})", 5);
        EXPECT_EQ ((double) juce::JSON::parse (read["result"]["contents"][0]["text"].toString())["tempo"], 128.0);
        const auto audit = ws.call (R"({"jsonrpc":"2.0","id":6,"method":"resources/read","params":{"uri":"kavro://mcp/audit"}})", 6);
        EXPECT_TRUE (audit["result"]["contents"][0]["text"].toString().contains ("set_tempo"));
        const auto unknownUri = ws.call (R"({"jsonrpc":"2.0","id":7,"method":"resources/read","params":{"uri":"kavro://nope"}})", 7);
        EXPECT_EQ (errorCode (unknownUri), -32602);
    });

    EXPECT_DOUBLE_EQ (h.project->getTempo(), 128.0);
    EXPECT_EQ (h.executor.getUndoDescription(), "Set tempo");
    EXPECT_EQ (h.undoManager.getNumActionsInCurrentTransaction(), 1);
}

TEST (McpServer, AgentsSeeATracksInstrumentBesideItsInserts)
{
    using Stock = plugins::InternalStockPlugins;
    McpHarness h;
    auto* lead = h.project->addTrack ("Lead", model::TrackType::instrument);
    lead->setInstrumentPlugin (std::make_unique<model::PluginState> (Stock::synthId, "ZOVad", Stock::formatName));
    lead->addPlugin (std::make_unique<model::PluginState> (Stock::compressorId, "Kavro Compressor", Stock::formatName));
    const auto leadId = lead->getId().toString();
    const auto drumsId = h.info.drumsTrack.toString();

    // The same track in every answer an agent reads: its instrument, its inserts as before.
    auto check = [&] (const juce::var& context, const juce::String& where)
    {
        const auto* tracks = context["tracks"].getArray();
        ASSERT_NE (tracks, nullptr) << where;
        int seen = 0;
        for (const auto& track : *tracks)
        {
            if (track["id"].toString() == leadId)
            {
                ++seen;
                EXPECT_EQ (track["instrument"].toString(), "ZOVad") << where;
                EXPECT_EQ (juce::JSON::toString (track["plugins"], true), "[\"Kavro Compressor\"]") << where;
                EXPECT_EQ (track["type"].toString(), "instrument") << where;
            }
            else if (track["id"].toString() == drumsId)
            {
                ++seen;
                EXPECT_TRUE (track.hasProperty ("instrument") && track["instrument"].isVoid()) << where << ": an audio track has none";
                EXPECT_TRUE (track["plugins"].isArray()) << where;
            }
        }
        EXPECT_EQ (seen, 2) << where;
    };

    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (initialiseWs (ws, h.server->getWebSocketPort()));
        const auto state = toolPayload (ws.call (toolCall (2, "daw/getProjectState"), 2));
        ASSERT_TRUE ((bool) state["success"]) << juce::JSON::toString (state);
        check (state["result"], "daw/getProjectState");

        const auto text = toolPayload (ws.call (toolCall (3, "daw/getSessionContext"), 3));
        ASSERT_TRUE ((bool) text["success"]) << juce::JSON::toString (text);
        check (juce::JSON::parse (text["result"].toString()), "daw/getSessionContext");

        const auto read = ws.call (R"({"jsonrpc":"2.0","id":4,"method":"resources/read","params":{"uri":"kavro://session/project-state"}})", 4);
        check (juce::JSON::parse (read["result"]["contents"][0]["text"].toString()), "the project-state resource");
    });
}

// The project-state resource gives the playhead get_transport_state gives: the running
// transport's while it plays (the project's stored position stays where play started), the
// project's where no engine runs.
TEST (McpServer, TheProjectStateResourceReadsThePlayheadTheTransportReads)
{
    struct Case
    {
        const char* name;
        bool withEngine;
    };
    for (const auto& c : { Case { "a playing engine", true }, Case { "no engine", false } })
    {
        SCOPED_TRACE (c.name);
        TempAppData appData;
        auto project = makeDemoProject();
        juce::UndoManager undoManager { 30000, 30 };
        model::ActionExecutor executor { undoManager, *project };
        auto engine = c.withEngine ? std::make_unique<AudioEngine>() : nullptr;
        ai::ActionRegistry registry { ai::ToolServices { engine.get(), nullptr } };
        ai::registerBuiltInTools (registry);
        if (engine != nullptr)
        {
            engine->setProject (project.get());
            auto* transport = engine->getTransportController();
            ASSERT_NE (transport, nullptr);
            transport->setPosition (4.0);
            transport->play();
            // Half a second of blocks, as the audio thread would play them.
            for (int block = 0; block < 50; ++block)
                (void) transport->advance (441, 44100.0);
        }
        else
        {
            project->getTransportState().setPositionBeats (3.5);
        }
        auto server = std::make_unique<mcp::MCPServer> (registry, executor, *project, nullptr, engine.get(),
                                                        McpHarness::defaultOptions());
        server->start (0, 0);

        runWhilePumping ([&] {
            WsClient ws;
            ASSERT_TRUE (initialiseWs (ws, server->getWebSocketPort()));
            const auto report = toolPayload (ws.call (toolCall (2, "get_transport_state"), 2))["result"].toString();
            const auto said = report.fromFirstOccurrenceOf ("playhead: beat ", false, false).upToFirstOccurrenceOf ("\n", false, false);
            ASSERT_TRUE (said.containsOnly ("0123456789.")) << report;
            EXPECT_GT (said.getDoubleValue(), 3.0) << report;

            const auto read = ws.call (R"({"jsonrpc":"2.0","id":3,"method":"resources/read","params":{"uri":"kavro://session/project-state"}})", 3);
            const auto state = juce::JSON::parse (read["result"]["contents"][0]["text"].toString());
            ASSERT_TRUE (state.hasProperty ("playheadBeats")) << juce::JSON::toString (read);
            EXPECT_NEAR ((double) state["playheadBeats"], said.getDoubleValue(), 0.005) << report;
        });

        server.reset();
        if (engine != nullptr)
            engine->setProject (nullptr);
    }
}

TEST (McpServer, ToolAnswersForUnknownToolsAndRefusedArguments)
{
    McpHarness h;
    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (initialiseWs (ws, h.server->getWebSocketPort()));
        struct Case
        {
            const char* tool;
            const char* args;
            const char* code;
            const char* text;
        };
        const Case cases[] = {
            { "no_such_tool", "{}", "unknown_tool", "Unknown tool: no_such_tool" },
            { "Set_Tempo", R"({"bpm":120})", "unknown_tool", "Unknown tool: Set_Tempo" },
            // Refused arguments get the tool's reason, nothing performed.
            { "rename_track", R"({"track_names":["Nobody"],"new_name":"x"})", "invalid_arguments",
              "No track named \"Nobody\"; the tracks are \"Drums\", \"Bass\", \"Keys\", \"Vocals\", \"Synths\", \"Pad\"; nothing was changed" },
            { "set_tempo", R"({"bpm":120,"bmp":30})", "invalid_arguments", "\"bmp\" is no argument of set_tempo; the nearest is \"bpm\" (set_tempo takes bpm)" },
            { "set_tempo", R"({"bpm":"fast"})", "invalid_arguments", "bpm is a number" },
            { "set_tempo", R"({})", "invalid_arguments", "set_tempo needs bpm" },
            { "set_tempo", R"({"bpm":1000})", "invalid_arguments", "bpm is from 20 to 999 (got 1000)" },
            { "daw/transport", R"({"action":"jump"})", "invalid_arguments", "action is one of play, stop, pause, record, toggle, seek (got \"jump\")" },
            // What a schema refuses is refused before the tool runs, the argument named.
            { "set_time_signature", R"({"numerator":7,"denominator":3})", "invalid_arguments", "denominator is one of 1, 2, 4, 8, 16, 32 (got 3)" },
            { "create_tracks", R"({"count":3.5,"track_type":"midi"})", "invalid_arguments", "count is a whole number (got 3.5)" },
            { "set_pan", R"({"track_names":["Keys"],"pan":5})", "invalid_arguments", "pan is from -1 to 1 (got 5)" },
            { "generate_midi_pattern", R"({"track_names":["Keys"],"style":"drums"})", "invalid_arguments", nullptr },
            { "create_bus", R"({"name":"  "})", "invalid_arguments", "A bus needs a name that is not blank; no bus was created" },
            // An error is answered as one, never wrapped in a success.
            { "find_similar_samples", R"({"sample_path":"/no/such.wav"})", "tool_error", nullptr },
            { "daw/transport", R"({"action":"seek"})", "invalid_arguments", "seek needs beats" },
            { "ui/toggleMixer", "{}", "no_ui", "No UI listener registered" },
            { "ui/screenshot", R"({"component_id":"nope"})", "permission_denied", nullptr },
        };
        int id = 10;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.tool);
            const auto answer = ws.call (toolCall (id, c.tool, c.args), id);
            ++id;
            const auto p = toolPayload (answer);
            if (c.code == nullptr)
            {
                EXPECT_TRUE ((bool) answer["result"]["isError"]);
                continue;
            }
            EXPECT_TRUE ((bool) answer["result"]["isError"]);
            EXPECT_EQ (p["code"].toString(), c.code);
            if (c.text != nullptr)
            {
                EXPECT_EQ (p["error"].toString(), c.text);
            }
        }
    });
    EXPECT_FALSE (h.undoManager.canUndo());
}

TEST (McpServer, MalformedMessagesGetTheStandardAnswerAndTheServerServesOn)
{
    McpHarness h;
    const int wsPort = h.server->getWebSocketPort(), httpPort = h.server->getHttpPort();
    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (initialiseWs (ws, wsPort));
        struct Case
        {
            juce::String text;
            int code;
        };
        const Case cases[] = {
            { "{", -32700 },
            { "[]", -32600 },
            { "1", -32600 },
            { R"({"id":1,"method":"ping"})", -32600 },
            { R"({"jsonrpc":"1.0","id":1,"method":"ping"})", -32600 },
            { R"({"jsonrpc":"2.0","id":1,"method":42})", -32600 },
            { R"({"jsonrpc":"2.0","id":1,"method":"no/such"})", -32601 },
            { R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":5}})", -32602 },
            { R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"set_tempo","arguments":[1]}})", -32602 },
            { R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":[]})", -32602 },
            { juce::String::repeatedString ("[", 100000), -32700 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text.substring (0, 60));
            ASSERT_TRUE (ws.sendText (c.text));
            const auto answer = ws.readJson();
            EXPECT_EQ (errorCode (answer), c.code) << juce::JSON::toString (answer);
            EXPECT_TRUE (answer["id"].isVoid() || (int) answer["id"] == 1);
        }
        // A batch answers each request and skips notifications; more than 100 is refused whole.
        ws.sendText (R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"},{"jsonrpc":"2.0","id":2,"method":"nope"}])");
        const auto batch = ws.readJson();
        ASSERT_TRUE (batch.isArray());
        EXPECT_EQ (batch.size(), 2);
        EXPECT_EQ (errorCode (batch[1]), -32601);
        juce::StringArray many;
        for (int i = 0; i < 101; ++i)
            many.add (R"({"jsonrpc":"2.0","id":)" + juce::String (i) + R"(,"method":"ping"})");
        ws.sendText ("[" + many.joinIntoString (",") + "]");
        EXPECT_EQ (errorCode (ws.readJson()), -32600);
        EXPECT_TRUE (ws.call (R"({"jsonrpc":"2.0","id":99,"method":"ping"})", 99)["result"].isObject());

        // Before initialize only initialize and ping are served.
        WsClient fresh;
        ASSERT_TRUE (fresh.connect (wsPort));
        EXPECT_EQ (errorCode (fresh.call (R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", 1)), -32002);
        EXPECT_TRUE (fresh.call (R"({"jsonrpc":"2.0","id":2,"method":"ping"})", 2)["result"].isObject());

        // 5 MiB: refused before its bytes are read, on both transports.
        const auto huge = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":")" + juce::String::repeatedString ("a", 5 * 1024 * 1024) + "\"}}";
        WsClient big;
        ASSERT_TRUE (big.connect (wsPort));
        big.sendText (huge);
        EXPECT_EQ (big.readCloseStatus(), 1009);
        EXPECT_EQ (rawHttp (httpPort, "POST", "/mcp", "Content-Type: application/json\r\nContent-Length: 5242880\r\n", "").status, 413);

        // HTTP: the same malformed texts, and the session rules.
        const auto session = initialiseHttp (httpPort);
        ASSERT_TRUE (session.isNotEmpty());
        const auto bad = postMcp (httpPort, "{", session);
        EXPECT_EQ (bad.status, 400);
        EXPECT_EQ (errorCode (bad.json()), -32700);
        EXPECT_EQ (errorCode (postMcp (httpPort, "[]", session).json()), -32600);
        EXPECT_EQ (postMcp (httpPort, R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status, 400);
        EXPECT_EQ (postMcp (httpPort, R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "not-a-session").status, 404);
        EXPECT_EQ (rawHttp (httpPort, "PUT", "/mcp", "Content-Length: 0\r\n", "").status, 405);
        EXPECT_EQ (rawHttp (httpPort, "POST", "/mcp", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n").status, 411);
        EXPECT_EQ (rawHttp (httpPort, "POST", "/other", "Content-Length: 2\r\nContent-Type: application/json\r\n", "{}").status, 404);
        EXPECT_EQ (rawHttp (httpPort, "POST", "/mcp", "Content-Length: 2\r\nContent-Type: text/plain\r\n", "{}").status, 415);
        juce::String bigHeaders;
        for (int i = 0; i < 17; ++i)
            bigHeaders << "X-Big-" << i << ": " << juce::String::repeatedString ("b", 1024) << "\r\n";
        EXPECT_EQ (rawHttp (httpPort, "GET", "/mcp", bigHeaders, "").status, 431);
        EXPECT_EQ (rawHttp (httpPort, "GET", "/mcp", "X-Big: " + juce::String::repeatedString ("b", 17 * 1024) + "\r\n", "").status, 431);
        EXPECT_EQ (rawHttp (httpPort, "GET", "/mcp", "X-Big: " + juce::String::repeatedString ("b", 40 * 1024) + "\r\n", "").status, 431);
        EXPECT_EQ (rawHttp (httpPort, "GET", "/mcp", "X-Big: " + juce::String::repeatedString ("b", 100 * 1024) + "\r\n", "").status, 431);
        EXPECT_EQ (rawHttp (httpPort, "GET", "/mcp", bigHeaders + bigHeaders + bigHeaders + bigHeaders + bigHeaders, "").status, 431);
        EXPECT_EQ (rawHttp (httpPort, "DELETE", "/mcp", "Mcp-Session-Id: " + session + "\r\n", "").status, 200);
        EXPECT_EQ (postMcp (httpPort, R"({"jsonrpc":"2.0","id":1,"method":"ping"})", session).status, 404);

        // Still serving.
        EXPECT_TRUE (initialiseHttp (httpPort).isNotEmpty());
        WsClient after;
        EXPECT_TRUE (initialiseWs (after, wsPort));
    });
}

TEST (McpServer, OnlyLoopbackHostsAndOriginsAreServed)
{
    McpHarness h;
    const int wsPort = h.server->getWebSocketPort(), httpPort = h.server->getHttpPort();
    runWhilePumping ([&] {
        const auto body = initializeRequest();
        const auto headers = [&body] (const juce::String& extra) {
            return "Content-Type: application/json\r\nContent-Length: " + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n" + extra;
        };
        struct Case
        {
            juce::String extra;
            int status;
        };
        const Case cases[] = {
            { "Host: evil.example\r\n", 403 },
            { "Host: 127.0.0.1.evil.example\r\n", 403 },
            { "Origin: http://evil.example\r\n", 403 },
            { "Origin: null\r\n", 403 },
            // A page on another local port is another site; the transport's own origin is not.
            { "Origin: http://localhost:3000\r\n", 403 },
            { "Origin: http://127.0.0.1:" + juce::String (httpPort) + "\r\n", 200 },
            { "Host: localhost:" + juce::String (httpPort) + "\r\n", 200 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.extra);
            const auto reply = rawHttp (httpPort, "POST", "/mcp", headers (c.extra), body);
            EXPECT_EQ (reply.status, c.status) << reply.body;
            EXPECT_EQ (reply.headers.count ("access-control-allow-origin"), 0u);
        }

        WsClient evilOrigin, evilHost, good;
        EXPECT_FALSE (evilOrigin.connect (wsPort, "Origin: https://evil.example\r\n"));
        EXPECT_TRUE (evilOrigin.handshakeAnswer.startsWith ("HTTP/1.1 403"));
        EXPECT_FALSE (evilHost.connect (wsPort, {}, "attacker.example"));
        EXPECT_TRUE (evilHost.handshakeAnswer.startsWith ("HTTP/1.1 403"));
        WsClient otherPort;
        EXPECT_FALSE (otherPort.connect (wsPort, "Origin: http://127.0.0.1:3000\r\n"));
        EXPECT_TRUE (otherPort.handshakeAnswer.startsWith ("HTTP/1.1 403"));
        EXPECT_TRUE (good.connect (wsPort, "Origin: http://127.0.0.1:" + juce::String (wsPort) + "\r\nSec-WebSocket-Protocol: chat, mcp\r\n"));
        EXPECT_TRUE (good.handshakeAnswer.contains ("Sec-WebSocket-Protocol: mcp\r\n"));

        // Upgrade requests with headers past the limit, a little or far.
        for (const int kib : { 17, 100 })
        {
            WsClient bloated;
            EXPECT_FALSE (bloated.connect (wsPort, "X-Big: " + juce::String::repeatedString ("b", kib * 1024) + "\r\n"));
            EXPECT_TRUE (bloated.handshakeAnswer.startsWith ("HTTP/1.1 431")) << kib << " KiB: " << bloated.handshakeAnswer;
        }
        WsClient after;
        EXPECT_TRUE (after.connect (wsPort));
    });
}

TEST (McpServer, OriginsListedInTheSettingsAreServedToo)
{
    auto options = McpHarness::defaultOptions();
    options.allowedOrigins.add ("http://localhost:3000");
    McpHarness h (options);
    // The setting is read at start.
    ASSERT_TRUE (AppSettings::setValue ("mcpAllowedOrigins", "http://localhost:5173, http://127.0.0.1:5173"));
    h.server->stop();
    h.server->start (0, 0);
    runWhilePumping ([&] {
        const auto body = initializeRequest();
        for (const auto* origin : { "http://localhost:3000", "http://localhost:5173", "http://127.0.0.1:5173/", "http://localhost:3001" })
        {
            SCOPED_TRACE (origin);
            const auto headers = "Content-Type: application/json\r\nContent-Length: " + juce::String ((int) body.getNumBytesAsUTF8())
                                 + "\r\nOrigin: " + origin + "\r\n";
            EXPECT_EQ (rawHttp (h.server->getHttpPort(), "POST", "/mcp", headers, body).status,
                       juce::String (origin).endsWith ("3001") ? 403 : 200);
        }
    });
}

TEST (McpServer, WebSocketFramingFaultsCostOnlyTheirConnection)
{
    McpHarness h;
    const int port = h.server->getWebSocketPort();
    runWhilePumping ([&] {
        {
            WsClient ws;
            ASSERT_TRUE (ws.connect (port));
            ws.sendFrame (0x81, juce::MemoryBlock ("{}", 2), false);
            EXPECT_EQ (ws.readCloseStatus(), 1002) << "unmasked";
        }
        {
            WsClient ws;
            ASSERT_TRUE (ws.connect (port));
            ws.sendFrame (0x82, juce::MemoryBlock ("{}", 2));
            EXPECT_EQ (ws.readCloseStatus(), 1003) << "binary";
        }
        {
            WsClient ws;
            ASSERT_TRUE (ws.connect (port));
            ws.sendFrame (0x00, juce::MemoryBlock ("{}", 2));
            EXPECT_EQ (ws.readCloseStatus(), 1002) << "continuation without a start";
        }
        {
            // A message in three fragments, and a frame fed one byte at a time.
            WsClient ws;
            ASSERT_TRUE (ws.connect (port));
            const juce::String text = initializeRequest (7);
            const auto third = text.length() / 3;
            ws.sendFrame (0x01, juce::MemoryBlock (text.substring (0, third).toRawUTF8(), (size_t) third));
            ws.sendFrame (0x00, juce::MemoryBlock (text.substring (third, 2 * third).toRawUTF8(), (size_t) third));
            ws.sendFrame (0x8A, {}); // an unsolicited pong between fragments is allowed
            const auto last = text.substring (2 * third);
            ws.sendFrame (0x80, juce::MemoryBlock (last.toRawUTF8(), last.getNumBytesAsUTF8()));
            EXPECT_EQ ((int) ws.readJson()["id"], 7);

            juce::MemoryBlock frame;
            const juce::String ping = R"({"jsonrpc":"2.0","id":8,"method":"ping"})";
            const juce::uint8 header[] = { 0x81, (juce::uint8) (0x80 | ping.length()), 0, 0, 0, 0 };
            frame.append (header, sizeof (header));
            frame.append (ping.toRawUTF8(), (size_t) ping.length());
            for (size_t i = 0; i < frame.getSize(); ++i)
            {
                ws.sendBytes (static_cast<const char*> (frame.getData()) + i, 1);
                juce::Thread::sleep (1);
            }
            EXPECT_EQ ((int) ws.readJson()["id"], 8);

            // A ping is answered with its payload.
            ws.sendFrame (0x89, juce::MemoryBlock ("hi", 2));
            ws.sendText (R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
            EXPECT_EQ ((int) ws.readJson()["id"], 9);
        }
        {
            // Half a frame and then a hang-up, and a hang-up in the middle of a call.
            WsClient half;
            ASSERT_TRUE (initialiseWs (half, port));
            const juce::uint8 partial[] = { 0x81, 0xFE, 0x10 };
            half.sendBytes (partial, sizeof (partial));
            half.close();
            WsClient mid;
            ASSERT_TRUE (initialiseWs (mid, port));
            mid.sendText (toolCall (2, "set_tempo", R"({"bpm":99})"));
            mid.close();
        }
        WsClient after;
        EXPECT_TRUE (initialiseWs (after, port));
    });
    pumpUntil ([&] { return h.server->sessionTable().size() == 0; });
}

TEST (McpServer, EveryToolHasAPermissionLevelAndTheTableNamesOnlyRealTools)
{
    McpHarness h;
    const auto tools = h.server->toolRegistry().listTools();
    juce::StringArray listed;
    for (const auto& t : *tools.getArray())
        listed.add (t["name"].toString());
    for (const auto& name : mcp::permissionTableNames())
        EXPECT_TRUE (listed.contains (name)) << name << " is in the permission table but no tool has that name";

    using L = mcp::PermissionLevel;
    const auto scope = [] (const char* s) { return juce::JSON::parse (juce::String ("{\"scope\":\"") + s + "\"}"); };
    const std::tuple<const char*, juce::var, L> table[] = {
        { "daw/getProjectState", {}, L::read },
        { "ui/getComponentTree", {}, L::read },
        { "list_tracks", {}, L::read },
        { "daw/emergencyStop", {}, L::read },
        { "set_tempo", {}, L::edit },
        { "daw/transport", {}, L::edit },
        { "ui/toggleMixer", {}, L::edit },
        { "save_preset_mapping", scope ("project"), L::edit },
        { "save_preset_mapping", scope ("global"), L::full },
        { "remove_sample_mapping", scope (" GLOBAL "), L::full },
        { "save_sample_mapping", {}, L::full },
        { "project_save", {}, L::full },
        { "set_feature_flag", {}, L::full },
        { "set_spatial_visualization", {}, L::full },
        { "daw/setSpatialEnabled", {}, L::full },
        { "ui/simulateKeyPress", {}, L::full },
        { "ui/screenshot", {}, L::full },
        { "a_tool_nobody_classified", {}, L::full },
    };
    for (const auto& [tool, args, level] : table)
        EXPECT_EQ ((int) mcp::requiredLevel (h.server->toolRegistry().getActionRegistry(), tool, args), (int) level) << tool;

    EXPECT_EQ (mcp::permissionLevelFromText (" Read "), L::read);
    EXPECT_EQ (mcp::permissionLevelFromText ("full"), L::full);
    EXPECT_EQ (mcp::permissionLevelFromText (""), L::edit);
    EXPECT_EQ (mcp::permissionLevelFromText ("root"), L::edit);
}

TEST (McpServer, SessionsGetTheConfiguredLevelAndCallsAboveItAreRefused)
{
    McpHarness h;
    for (const auto* level : { "read", "edit", "full" })
    {
        SCOPED_TRACE (level);
        ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", level));
        const double tempoBefore = h.project->getTempo();
        juce::var setTempo, flag, state, mappingProject, mappingGlobal;
        runWhilePumping ([&] {
            WsClient ws;
            ASSERT_TRUE (initialiseWs (ws, h.server->getWebSocketPort()));
            setTempo = toolPayload (ws.call (toolCall (2, "set_tempo", R"({"bpm":101})"), 2));
            flag = toolPayload (ws.call (toolCall (3, "set_feature_flag", R"({"flag":"voice_assistant","enabled":false})"), 3));
            state = toolPayload (ws.call (toolCall (4, "daw/getProjectState"), 4));
            mappingGlobal = toolPayload (ws.call (toolCall (5, "save_preset_mapping", R"({"scope":"global","plugin_name":"X","preset_name":"Y"})"), 5));
        });
        EXPECT_TRUE ((bool) state["success"]);
        const bool edit = juce::String (level) != "read", full = juce::String (level) == "full";
        EXPECT_EQ (setTempo["code"].toString(), edit ? "" : "permission_denied");
        EXPECT_EQ (h.project->getTempo(), edit ? 101.0 : tempoBefore);
        EXPECT_EQ (flag["code"].toString() == "permission_denied", ! full);
        EXPECT_EQ (mappingGlobal["code"].toString() == "permission_denied", ! full);
    }
}

TEST (McpServer, EmergencyStopRefusesEditsUntilTheServerRestarts)
{
    std::vector<juce::String> events; // outlives the server, whose stop still raises events
    McpHarness h;
    h.server->eventBus().addUICallback ([&] (const mcp::MCPEvent& e) { events.push_back (e.name); });
    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (initialiseWs (ws, h.server->getWebSocketPort()));
        EXPECT_TRUE ((bool) toolPayload (ws.call (toolCall (2, "daw/emergencyStop"), 2))["success"]);
        const auto refused = toolPayload (ws.call (toolCall (3, "set_tempo", R"({"bpm":90})"), 3));
        EXPECT_EQ (refused["code"].toString(), "emergency_stop");
        EXPECT_EQ (toolPayload (ws.call (toolCall (4, "ui/toggleMixer"), 4))["code"].toString(), "emergency_stop");
        EXPECT_TRUE ((bool) toolPayload (ws.call (toolCall (5, "daw/getProjectState"), 5))["success"]);
    });
    EXPECT_TRUE (h.server->isEmergencyStopped());
    EXPECT_NE (h.project->getTempo(), 90.0);
    pumpUntil ([&] { return std::find (events.begin(), events.end(), "agent.emergencyStop") != events.end(); });
    EXPECT_NE (std::find (events.begin(), events.end(), "agent.emergencyStop"), events.end());

    h.server->stop();
    h.server->start (0, 0);
    EXPECT_FALSE (h.server->isEmergencyStopped());
    EXPECT_NE (std::find (events.begin(), events.end(), "agent.emergencyStopCleared"), events.end());
    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (initialiseWs (ws, h.server->getWebSocketPort()));
        EXPECT_TRUE ((bool) toolPayload (ws.call (toolCall (2, "set_tempo", R"({"bpm":90})"), 2))["success"]);
    });
    EXPECT_EQ (h.project->getTempo(), 90.0);
}

TEST (McpServer, ACallThatTimedOutNeverRunsLater)
{
    auto options = McpHarness::defaultOptions();
    options.messageThreadTimeoutMs = 300;
    McpHarness h (options);
    const double before = h.project->getTempo();

    WsClient ws;
    // Initialise while pumping (the level is read on the message thread).
    runWhilePumping ([&] { ASSERT_TRUE (initialiseWs (ws, h.server->getWebSocketPort())); });

    juce::var answer;
    std::atomic<bool> answered { false };
    std::thread client ([&] {
        answer = ws.call (toolCall (2, "set_tempo", R"({"bpm":77})"), 2);
        answered = true;
    });
    // The message thread stays busy (unserved) until the call has given up, however late
    // the client's request arrives on a loaded machine; then the withdrawn step is served.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + generousWaitMs;
    while (! answered && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (5);
    pumpFor (300);
    client.join();

    EXPECT_EQ (toolPayload (answer)["code"].toString(), "timeout");
    pumpFor (200);
    EXPECT_EQ (h.project->getTempo(), before);
    EXPECT_FALSE (h.undoManager.canUndo());
}

TEST (McpServer, ABurstIsCutToTheRateLimit)
{
    McpHarness h;
    int ok = 0, limited = 0;
    double elapsedS = 0;
    const auto rssBefore = residentBytes();
    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (initialiseWs (ws, h.server->getWebSocketPort()));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < 1000; ++i)
            ws.sendText (R"({"jsonrpc":"2.0","id":)" + juce::String (100 + i) + R"(,"method":"ping"})");
        for (int i = 0; i < 1000; ++i)
        {
            const auto answer = ws.readJson();
            if (answer["result"].isObject())
                ++ok;
            else if (errorCode (answer) == -32001)
                ++limited;
            else if (errorCode (answer) == -32003)
                ++limited; // the queue was full: refused too, never run
        }
        elapsedS = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    });
    EXPECT_EQ (ok + limited, 1000);
    EXPECT_LE (ok, 50 + 20.0 * elapsedS + 1) << "elapsed " << elapsedS << " s";
    EXPECT_GE (ok, 49); // the burst itself passes (initialize took one token)
    EXPECT_LT (residentBytes() - rssBefore, 50ll * 1024 * 1024);
}

TEST (McpServer, SixteenSessionsCallAtOnceAndTheSeventeenthIsRefused)
{
    auto options = McpHarness::defaultOptions();
    options.ratePerSecond = 100000;
    options.rateBurst = 100000;
    McpHarness h (options);
    std::atomic<int> good { 0 }, bad { 0 };
    runWhilePumping ([&] {
        std::vector<std::thread> agents;
        std::vector<std::unique_ptr<WsClient>> clients;
        for (int a = 0; a < 16; ++a)
        {
            clients.push_back (std::make_unique<WsClient>());
            ASSERT_TRUE (initialiseWs (*clients.back(), h.server->getWebSocketPort())) << a;
        }
        WsClient extra;
        EXPECT_FALSE (extra.connect (h.server->getWebSocketPort()));
        EXPECT_TRUE (extra.handshakeAnswer.startsWith ("HTTP/1.1 503")) << extra.handshakeAnswer;
        EXPECT_EQ (postMcp (h.server->getHttpPort(), initializeRequest()).status, 503);

        for (int a = 0; a < 16; ++a)
            agents.emplace_back ([&, a] {
                auto& ws = *clients[(size_t) a];
                for (int i = 0; i < 200; ++i)
                {
                    const int id = 1000 + i;
                    const auto answer = ws.call (toolCall (id, i % 2 == 0 ? "daw/getProjectState" : "get_feature_flags"), id);
                    (answer["result"]["isError"].isBool() && ! (bool) answer["result"]["isError"] ? good : bad)++;
                }
            });
        for (auto& t : agents)
            t.join();
    }, 120000);
    EXPECT_EQ (good.load(), 16 * 200);
    EXPECT_EQ (bad.load(), 0);
}

TEST (McpServer, EventsReachSubscribedAgentsOnly)
{
    auto options = McpHarness::defaultOptions();
    options.webSocketPingIntervalMs = 100;
    options.webSocketSilenceTimeoutMs = 400;
    std::vector<mcp::MCPEvent> seen; // outlives the server, whose stop still raises events
    McpHarness h (options);
    h.server->eventBus().addUICallback ([&] (const mcp::MCPEvent& e) { seen.push_back (e); });

    juce::StringArray agentEvents, otherEvents;
    runWhilePumping ([&] {
        WsClient listener, other;
        ASSERT_TRUE (initialiseWs (listener, h.server->getWebSocketPort()));
        ASSERT_TRUE (initialiseWs (other, h.server->getWebSocketPort()));
        listener.call (R"({"jsonrpc":"2.0","id":2,"method":"kavro/events/subscribe","params":{"events":["agent.","project."]}})", 2);

        // Another agent arrives and changes the tempo.
        const auto session = initialiseHttp (h.server->getHttpPort(), "second-agent");
        postMcp (h.server->getHttpPort(), toolCall (3, "set_tempo", R"({"bpm":111})"), session);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000;
        while (juce::Time::getMillisecondCounterHiRes() < deadline
               && ! (agentEvents.contains ("project.changed") && agentEvents.contains ("agent.toolCalled")))
        {
            const auto n = listener.readJson (500);
            if (n["method"].toString() == "notifications/kavro/event")
                agentEvents.add (n["params"]["name"].toString());
        }
        for (int i = 0; i < 3; ++i)
        {
            const auto n = other.readJson (100);
            if (n.isObject())
                otherEvents.add (n["params"]["name"].toString());
        }
    });
    EXPECT_TRUE (agentEvents.contains ("agent.connected")) << agentEvents.joinIntoString (",");
    EXPECT_TRUE (agentEvents.contains ("agent.toolCalled"));
    EXPECT_TRUE (agentEvents.contains ("project.changed"));
    EXPECT_FALSE (agentEvents.contains ("ai.userPrompt"));
    EXPECT_TRUE (otherEvents.isEmpty()) << "not subscribed";

    // A silent connection is closed after the heartbeat time-out.
    seen.clear();
    runWhilePumping ([&] {
        WsClient silent;
        silent.silent = true;
        ASSERT_TRUE (initialiseWs (silent, h.server->getWebSocketPort()));
        EXPECT_EQ (silent.readCloseStatus (3000), 1001);
    });
    // The two agents of the first part left too; on a busy machine their own "disconnected"
    // can arrive after the clear above, so look for the silent one's event by its reason.
    const auto timedOut = [&]
    {
        for (const auto& e : seen)
            if (e.name == "agent.disconnected" && e.data["reason"].toString() == "heartbeat_timeout")
                return &e;
        return static_cast<const mcp::MCPEvent*> (nullptr);
    };
    pumpUntil ([&] { return timedOut() != nullptr; });
    const auto* event = timedOut();
    ASSERT_NE (event, nullptr) << "no agent.disconnected with the reason heartbeat_timeout";
    EXPECT_EQ (event->data["agentName"].toString(), "test-agent");
}

TEST (McpServer, StartLogsItsPortsIgnoresASecondStartAndSurvivesABusyPort)
{
    juce::StringArray lines;
    Logger::setSink ([&] (const juce::String& line) { lines.add (line); });
    {
        juce::StreamingSocket holder;
        ASSERT_TRUE (holder.createListener (0, "127.0.0.1"));
        const int busy = holder.getBoundPort();

        McpHarness h;
        h.server->stop();
        h.server->start (busy, 0);
        EXPECT_TRUE (pumpUntil ([&] { return h.server->isRunning(); }));
        EXPECT_EQ (h.server->getWebSocketPort(), 0);
        const int httpPort = h.server->getHttpPort();
        EXPECT_GT (httpPort, 0);
        EXPECT_TRUE (pumpUntil ([&] { return lines.joinIntoString ("\n").contains ("WebSocket transport not started"); }));
        EXPECT_TRUE (pumpUntil ([&] { return lines.joinIntoString ("\n").contains ("MCP Server started -- WebSocket port 0, HTTP port " + juce::String (httpPort)); }));

        h.server->start (0, 0); // running: nothing happens
        EXPECT_EQ (h.server->getHttpPort(), httpPort);
        runWhilePumping ([&] { EXPECT_TRUE (initialiseHttp (httpPort).isNotEmpty()); });

        // Ports of 0 or less leave a transport off unless the server was told to pick free ones.
        mcp::MCPServer plain (h.registry, h.executor, *h.project, nullptr, nullptr);
        plain.start (0, -1);
        EXPECT_EQ (plain.getWebSocketPort(), 0);
        EXPECT_EQ (plain.getHttpPort(), 0);
    }
    Logger::setSink (nullptr);
}

TEST (McpServer, ItsThreadsSleepWhileNoAgentCallsAndAForgottenHttpSessionIsStillClosed)
{
    juce::StringArray lines;
    Logger::setSink ([&] (const juce::String& line) { lines.add (line); });
    {
        auto options = McpHarness::defaultOptions();
        options.httpSessionIdleMs = 400;
        McpHarness h (options);
        const juce::StringArray threads { "MCP-Accept", "MCP-Worker-", "HTTP-Watch" };
        EXPECT_EQ (threadsThatKeepWaking (threads), "") << "nothing to do: nobody wakes";

        juce::String id;
        WsClient agent;
        bool connected = false;
        runWhilePumping ([&]
        {
            id = initialiseHttp (h.server->getHttpPort());
            connected = initialiseWs (agent, h.server->getWebSocketPort());
        });
        ASSERT_TRUE (connected);
        ASSERT_TRUE (id.isNotEmpty());
        // An agent that stays connected and says nothing leaves its reader asleep, until the next ping.
        EXPECT_EQ (threadsThatKeepWaking ({ "MCP-Reader-" }), "") << "a connected agent's reader looks for work";
        agent.close();
        // The HTTP agent never says goodbye: its session still goes once idle for its limit.
        EXPECT_TRUE (pumpUntil ([&] { return h.server->sessionTable().find (id) == nullptr; }));
        EXPECT_EQ (threadsThatKeepWaking (threads), "") << "the agents gone, everything sleeps again";

        h.server->stop();
        // A stopped thread has left its loop when stop() returns; the system may list it a moment
        // longer while it unwinds, so the test waits for the list to empty, not for a time.
        const auto serverThreadsLeft = []
        {
            juce::StringArray names;
            for (const auto& [tid, thread] : threadWakeupsNow())
                if (thread.name.startsWith ("MCP-") || thread.name == "HTTP-Watch")
                    names.add (thread.name);
            return names;
        };
        EXPECT_TRUE (pumpUntil ([&] { return serverThreadsLeft().isEmpty(); }))
            << serverThreadsLeft().joinIntoString (", ") << " outlived the stop";
    }
    Logger::setSink (nullptr);
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("did not end")) << "a sleeping thread is woken to stop, never killed";
}

TEST (McpServer, UserInterfaceToolsGoToTheListenerOnTheMessageThread)
{
    struct FakeListener final : mcp::MCPUIActionListener
    {
        juce::StringArray calls;
        bool onMessageThread = true;
        void note (const juce::String& c)
        {
            calls.add (c);
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
        void toggleMixer() override { note ("mixer"); }
        void toggleDebugConsole() override { note ("console"); }
        void toggleDebugWindow() override { note ("window"); }
        void toggleVeriZudoz() override { note ("veri"); }
        void toggleGamePanel() override { note ("game"); }
        void toggleSampleBrowser() override { note ("browser"); }
        void toggleAICommandPanel() override { note ("chat"); }
        void toggleGeneratePanel() override { note ("generate"); }
        void openPluginLibrary() override { note ("library"); }
        juce::String resizeMainWindow (int w, int hh) override
        {
            note ("resize " + juce::String (w) + "x" + juce::String (hh));
            return {};
        }
        juce::String getComponentTree() override { note ("tree"); return "MainWindow [0,0 10x10 visible]\n"; }
        mcp::KeyPressAnswer simulateKeyPress (const juce::String& d) override
        {
            note ("key " + d);
            if (d == "ctrl+shift+z")
                return { false, "Redo of \"Rename track\" was not done: a recording is running" };
            return { true, d == "cmd+z" ? "Undid \"Rename track\"." : juce::String() };
        }
        mcp::ScreenshotResult takeScreenshot (const mcp::ScreenshotOptions& o) override
        {
            note ("shot " + o.componentId + " " + o.fileName + " " + juce::String (o.maxWidth) + " " + juce::String ((int) o.inlineImage));
            mcp::ScreenshotResult r;
            if (o.componentId == "nope")
            {
                r.error = "component_id not found: nope";
                return r;
            }
            r.success = true;
            r.path = "/tmp/x.png";
            r.imageWidth = r.componentWidth = 4;
            r.imageHeight = r.componentHeight = 3;
            r.pngData.append ("\x89PNG", 4);
            r.pngSizeBytes = 4;
            return r;
        }
    } listener;

    McpHarness h;
    ASSERT_TRUE (AppSettings::setValue ("mcpPermissionLevel", "full"));
    h.server->toolRegistry().uiListener = &listener;
    juce::var tree, shot, failed, resize, key, keyNotDone;
    runWhilePumping ([&] {
        WsClient ws;
        ASSERT_TRUE (initialiseWs (ws, h.server->getWebSocketPort()));
        int id = 2;
        for (const auto* t : { "ui/toggleMixer", "ui/toggleAIChat", "ui/openPluginLibrary" })
            ws.call (toolCall (id, t), id), ++id;
        resize = toolPayload (ws.call (toolCall (20, "ui/resizeMainWindow", R"({"width":"wide","height":3})"), 20));
        ws.call (toolCall (21, "ui/resizeMainWindow", R"({"width":1200,"height":800})"), 21);
        key = toolPayload (ws.call (toolCall (22, "ui/simulateKeyPress", R"({"key":"cmd+z"})"), 22));
        keyNotDone = toolPayload (ws.call (toolCall (26, "ui/simulateKeyPress", R"({"key":"ctrl+shift+z"})"), 26));
        tree = toolPayload (ws.call (toolCall (23, "ui/getComponentTree"), 23));
        shot = ws.call (toolCall (24, "ui/screenshot", R"({"filename":"a.png","max_width":640,"inline":true})"), 24);
        failed = toolPayload (ws.call (toolCall (25, "ui/screenshot", R"({"component_id":"nope"})"), 25));
    });
    h.server->toolRegistry().uiListener = nullptr;
    AppSettings::setValue ("mcpPermissionLevel", "edit");

    EXPECT_EQ (listener.calls, (juce::StringArray { "mixer", "chat", "library", "resize 1200x800", "key cmd+z", "key ctrl+shift+z",
                                                    "tree", "shot  a.png 640 1", "shot nope  0 0" }));
    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_EQ (resize["code"].toString(), "invalid_arguments");
    EXPECT_EQ (tree["result"].toString(), "MainWindow [0,0 10x10 visible]\n");
    EXPECT_EQ (toolPayload (shot)["result"]["width"].toString(), "4");
    EXPECT_EQ (shot["result"]["content"][1]["type"].toString(), "image");
    EXPECT_EQ (shot["result"]["content"][1]["mimeType"].toString(), "image/png");
    EXPECT_EQ (failed["code"].toString(), "screenshot_failed");
    EXPECT_EQ (failed["error"].toString(), "component_id not found: nope");
    // A key that did what it does answers what it did (an undo its step); one whose undo or redo
    // was not done says so and why.
    EXPECT_TRUE ((bool) key["success"]) << juce::JSON::toString (key);
    EXPECT_EQ (key["result"].toString(), "Undid \"Rename track\".");
    EXPECT_FALSE ((bool) keyNotDone["success"]) << juce::JSON::toString (keyNotDone);
    EXPECT_EQ (keyNotDone["code"].toString(), "tool_error");
    EXPECT_EQ (keyNotDone["error"].toString(), "Redo of \"Rename track\" was not done: a recording is running");
}

TEST (McpServer, TheAuditRingKeepsTheNewestCallsWithArgumentsCut)
{
    mcp::AuditLog log;
    for (int i = 0; i < 600; ++i)
    {
        mcp::AuditEntry e;
        e.tool = "t" + juce::String (i);
        e.arguments = juce::String::repeatedString ("x", i);
        e.code = "ok";
        log.add (e);
    }
    const auto entries = log.entries();
    ASSERT_EQ (entries.size(), 512u);
    EXPECT_EQ (entries.front().tool, "t88");
    EXPECT_EQ (entries.back().tool, "t599");
    EXPECT_EQ (entries.back().arguments.length(), 256);
    EXPECT_EQ (log.toJson().size(), 512);
}

// What the audit keeps of a call's arguments is the start of their JSON, whatever their size:
// the same characters as the whole JSON's first ones, written without writing the rest.
TEST (McpServer, TheStartOfTheArgumentsJsonIsThatOfTheWholeJson)
{
    const auto bigName = juce::String::repeatedString ("all \"quoted\" ", 80000);
    juce::Array<juce::var> manyItems;
    for (int i = 0; i < 5000; ++i)
        manyItems.add (i % 2 == 0 ? juce::var (i) : juce::var ("item " + juce::String (i)));
    juce::DynamicObject::Ptr longKey = new juce::DynamicObject();
    longKey->setProperty (juce::String::repeatedString ("k", 1000), 1);
    longKey->setProperty ("after", "x");
    juce::DynamicObject::Ptr nested = new juce::DynamicObject();
    nested->setProperty ("track_name", bigName);
    nested->setProperty ("to_index", 0);
    nested->setProperty ("list", manyItems);
    nested->setProperty ("inner", juce::var (longKey.get()));

    const juce::var cases[] { juce::var(), juce::var (3.5), juce::var (bigName), juce::var (manyItems), juce::var (longKey.get()),
                              juce::var (nested.get()), juce::JSON::parse (R"({"a":[1,{"b":"\u00e9\u4e2d"}],"c":true})") };
    for (const auto& value : cases)
        for (const int chars : { 0, 1, 7, 256, 4000 })
        {
            const auto whole = mcp::jsonrpc::toJsonLine (value);
            EXPECT_EQ (mcp::jsonrpc::toJsonLineStart (value, chars), whole.substring (0, chars)) << whole.substring (0, 80) << " " << chars;
        }
}
} // namespace kavrodaw::test
