#include "spatial/VisualizationEventServer.h"

#include "app/Logger.h"
#include "spatial/CompanionClient.h"
#include "support/MessagePump.h"
#include "support/StrictJsonRoads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrodaw::spatial
{
namespace
{
    using test::CompanionClient;
    using test::pumpUntil;

    struct ServerFixture
    {
        explicit ServerFixture (VisualizationEventServer::Options options = {})
        {
            server.setOptions (options);
            server.onMessage = [this] (const juce::String&, const juce::String& text) { messages.add (text); };
            server.onMouseInput = [this] (const juce::String&, const MouseEvent& e) { mice.push_back (e); };
            server.onClientConnected = [this] (const juce::String&) { ++connected; };
            server.onClientDisconnected = [this] (const juce::String&) { ++disconnected; };
            server.start (0);
        }

        int port() const { return server.getPort(); }

        /** A client that finished its upgrade and read its beacon. */
        std::unique_ptr<CompanionClient> upgradedClient()
        {
            auto client = std::make_unique<CompanionClient>();
            if (! client->upgrade (port()))
                return nullptr;
            const auto beacon = client->readFrame();
            if (! beacon || beacon->opcode != kavrodaw::WebSocketFrame::binary || beacon->payload.getSize() != 8)
                return nullptr;
            return client;
        }

        /** True when a broadcast reaches this client (texts before it are skipped). */
        bool receivesBroadcast (CompanionClient& client, const juce::String& text)
        {
            server.broadcastEvent (text);
            for (;;)
            {
                auto got = client.readText();
                if (! got)
                    return false;
                if (*got == text)
                    return true;
            }
        }

        VisualizationEventServer server;
        std::mutex debugLock;
        juce::StringArray messages;
        std::vector<MouseEvent> mice;
        int connected = 0, disconnected = 0;
    };

    juce::String closeStatusOf (const kavrodaw::WebSocketFrame& frame)
    {
        if (frame.opcode != kavrodaw::WebSocketFrame::close || frame.payload.getSize() != 2)
            return "not a close frame";
        const auto* b = static_cast<const juce::uint8*> (frame.payload.getData());
        return juce::String ((b[0] << 8) | b[1]);
    }
} // namespace

TEST (VisualizationEventServer, AnUpgradeIsAnsweredWithTheAcceptKeyThenTheBeaconOnce)
{
    ServerFixture f;
    ASSERT_TRUE (f.server.isRunning());
    ASSERT_GT (f.port(), 0);

    CompanionClient client;
    ASSERT_TRUE (client.connect (f.port()));
    ASSERT_TRUE (client.sendText (CompanionClient::upgradeRequest()));
    const auto answer = client.readAnswer();
    EXPECT_TRUE (answer.startsWith ("HTTP/1.1 101 Switching Protocols\r\n"));
    EXPECT_TRUE (answer.contains ("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));

    const auto beacon = client.readFrame();
    ASSERT_TRUE (beacon.has_value());
    EXPECT_EQ (beacon->opcode, kavrodaw::WebSocketFrame::binary);
    EXPECT_EQ (juce::MemoryBlock (beacon->payload), juce::MemoryBlock (protocol::beacon, 8));
    EXPECT_TRUE (pumpUntil ([&] { return f.connected == 1; }));
    EXPECT_EQ (f.server.getConnectionCount(), 1);

    EXPECT_TRUE (f.receivesBroadcast (client, R"({"type":"x"})"));
    EXPECT_EQ (client.received.getSize(), 0u);  // no second beacon
}

TEST (VisualizationEventServer, AHandshakeSentAByteAtATimeIsAccepted)
{
    ServerFixture f;
    CompanionClient client;
    ASSERT_TRUE (client.connect (f.port()));
    const auto request = CompanionClient::upgradeRequest();
    for (int i = 0; i < request.length(); ++i)
        ASSERT_TRUE (client.sendRaw (request.toRawUTF8() + i, 1));
    EXPECT_TRUE (client.readAnswer().startsWith ("HTTP/1.1 101"));
}

TEST (VisualizationEventServer, MessagesInOneSegmentAndSplitFramesAreDispatchedInOrder)
{
    ServerFixture f;
    auto client = f.upgradedClient();
    ASSERT_NE (client, nullptr);

    juce::MemoryBlock two;
    const auto first = CompanionClient::maskedText (R"({"type":"input.mouse","data":{"action":"down","x":1}})");
    const auto second = CompanionClient::maskedText (R"({"type":"input.mouse","data":{"action":"up","x":2}})");
    two.append (first.getData(), first.getSize());
    two.append (second.getData(), second.getSize());
    ASSERT_TRUE (client->sendFrame (two));
    ASSERT_TRUE (pumpUntil ([&] { return f.mice.size() == 2; }));
    EXPECT_EQ (f.mice[0].action, "down");
    EXPECT_EQ (f.mice[1].action, "up");

    const auto split = CompanionClient::maskedText (R"({"type":"hello"})");
    ASSERT_TRUE (client->sendRaw (split.getData(), 3));
    ASSERT_TRUE (pumpUntil ([&] { return f.server.getConnectionCount() == 1; }));
    ASSERT_TRUE (client->sendRaw (static_cast<const char*> (split.getData()) + 3, split.getSize() - 3));
    ASSERT_TRUE (pumpUntil ([&] { return f.messages.size() == 3; }));
    EXPECT_EQ (f.messages[2], R"({"type":"hello"})");
}

// A companion's input message is held to the strict reader's table: one that is not strict
// JSON is dropped whole and the next is read; a button number past 64 bits is read as sent,
// no button the injector takes, where juce's reader wrapped 2^64 + 1 round to button 1.
TEST (VisualizationEventServer, InputThatIsNotStrictJsonIsDroppedAndNumbersAreReadAsSent)
{
    ServerFixture f;
    auto client = f.upgradedClient();
    ASSERT_NE (client, nullptr);

    auto* data = new juce::DynamicObject(); // owned by the var below
    data->setProperty ("windowId", "7");
    data->setProperty ("action", "down");
    data->setProperty ("x", 10);
    data->setProperty ("button", 1);
    auto* message = new juce::DynamicObject(); // owned by the var below
    message->setProperty ("type", "input.mouse");
    message->setProperty ("data", juce::var (data));
    const test::JsonRoadMessage mouse { juce::var (message), { "data", "action" }, { "data", "button" }, {} };

    const juce::String next = R"({"type":"input.mouse","data":{"action":"up","x":99}})";
    for (const auto& c : test::strictJsonCases())
    {
        SCOPED_TRACE (c.label);
        const auto text = test::withFault (mouse, c);
        if (text.isEmpty())
            continue; // no object here is held to a schema
        const auto before = f.mice.size();
        ASSERT_TRUE (client->sendFrame (CompanionClient::maskedText (text)));
        ASSERT_TRUE (client->sendFrame (CompanionClient::maskedText (next)));
        ASSERT_TRUE (pumpUntil ([&] { return ! f.mice.empty() && f.mice.back().action == "up" && f.mice.size() > before; }));
        if (c.kind == test::StrictJsonCase::Kind::notJson)
        {
            EXPECT_EQ (f.mice.size(), before + 1) << "the message that is not strict JSON was read";
        }
        else
        {
            ASSERT_EQ (f.mice.size(), before + 2);
            EXPECT_EQ (f.mice[before].action, "down");
            EXPECT_FALSE (f.mice[before].button >= 0 && f.mice[before].button <= 2) << f.mice[before].button;
        }
    }

    const auto before = f.mice.size();
    ASSERT_TRUE (client->sendFrame (CompanionClient::maskedText (JsonWriter::toString (mouse.message, true))));
    ASSERT_TRUE (pumpUntil ([&] { return f.mice.size() == before + 1; }));
    EXPECT_EQ (f.mice.back().button, 1);
}

TEST (VisualizationEventServer, APingIsAnsweredWithItsPayload)
{
    ServerFixture f;
    auto client = f.upgradedClient();
    ASSERT_NE (client, nullptr);
    const std::string payload (125, 'q');
    ASSERT_TRUE (client->sendFrame (CompanionClient::maskedFrame (9, payload.data(), payload.size())));
    const auto pong = client->readFrame();
    ASSERT_TRUE (pong.has_value());
    EXPECT_EQ (pong->opcode, kavrodaw::WebSocketFrame::pong);
    EXPECT_EQ (pong->payload.getSize(), 125u);
}

TEST (VisualizationEventServer, HostileClientsAreClosedAndTheServerGoesOnServing)
{
    ServerFixture f;
    const auto big = juce::String::repeatedString ("z", 40000);
    const struct { const char* label; juce::MemoryBlock bytes; const char* status; } cases[] = {
        { "1 GB announced", juce::MemoryBlock ("\x81\xff\x00\x00\x00\x00\x40\x00\x00\x00", 10), "1009" },
        { "unmasked", juce::MemoryBlock ("\x81\x02hi", 4), "1002" },
        { "binary", CompanionClient::maskedFrame (2, "ab", 2), "1003" },
        { "ping of 200 bytes", CompanionClient::maskedFrame (9, std::string (200, 'p').data(), 200), "1002" },
        { "fragments past 64 KiB", [&] {
              juce::MemoryBlock b = CompanionClient::maskedText (big, false);
              const auto more = CompanionClient::maskedText (big, true, 0);
              b.append (more.getData(), more.getSize());
              return b; }(), "1009" },
        { "close", CompanionClient::maskedFrame (8, "\x03\xe8", 2), "1000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto client = f.upgradedClient();
        ASSERT_NE (client, nullptr);
        ASSERT_TRUE (client->sendFrame (c.bytes));
        const auto answer = client->readFrame();
        ASSERT_TRUE (answer.has_value());
        EXPECT_EQ (closeStatusOf (*answer), juce::String (c.status));
        EXPECT_TRUE (client->waitForServerClose());
        EXPECT_TRUE (pumpUntil ([&] { return f.server.getConnectionCount() == 0; }));
    }

    // A peer that hangs up in the middle of a frame is removed too.
    auto client = f.upgradedClient();
    ASSERT_NE (client, nullptr);
    ASSERT_TRUE (client->sendRaw ("\x81\x85\x01\x02", 4));
    client->close();
    EXPECT_TRUE (pumpUntil ([&] { return f.server.getConnectionCount() == 0; }));

    // Text that is not an input message is ignored and the connection kept.
    auto kept = f.upgradedClient();
    ASSERT_NE (kept, nullptr);
    for (const auto& text : { juce::String (R"([1,2,3])"), juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100),
                              juce::String (R"({"type":"unknown.kind","data":{}})"), juce::String ("\xff\xfe not utf-8") })
        ASSERT_TRUE (kept->sendFrame (CompanionClient::maskedText (text)));
    ASSERT_TRUE (kept->sendFrame (CompanionClient::maskedText (R"({"type":"input.mouse","data":{"action":"move"}})")));
    EXPECT_TRUE (pumpUntil ([&] { return f.mice.size() == 1; }));
    EXPECT_TRUE (f.receivesBroadcast (*kept, R"({"still":"served"})"));
}

TEST (VisualizationEventServer, BadUpgradeRequestsAreAnsweredAndTheClientRemoved)
{
    VisualizationEventServer::Options options;
    options.pairingCode = "246810";
    options.handshakeTimeoutMs = 500;
    ServerFixture f (options);
    juce::StringArray told;
    f.server.onDebugEvent = [&] (const juce::String& tag, const juce::String& message)
    {
        const std::lock_guard<std::mutex> hold (f.debugLock);
        told.add (tag + " " + message);
    };
    const auto toldText = [&]
    {
        const std::lock_guard<std::mutex> hold (f.debugLock);
        return told.joinIntoString ("\n");
    };

    // Only the accepted client is counted and told, as the first one.
    const struct { const char* label; juce::String request; const char* answer; } cases[] = {
        { "over 4095 bytes", "GET / HTTP/1.1\r\nX: " + juce::String::repeatedString ("a", 5000), "HTTP/1.1 400" },
        { "without a key", "GET /?pair=246810 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400" },
        { "from a web page", CompanionClient::upgradeRequest ("/?pair=246810", "Origin: http://example.org\r\n"), "HTTP/1.1 403" },
        { "without the pairing code", CompanionClient::upgradeRequest(), "HTTP/1.1 403" },
        { "with the pairing code", CompanionClient::upgradeRequest ("/?pair=246810"), "HTTP/1.1 101" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        CompanionClient client;
        ASSERT_TRUE (client.connect (f.port()));
        ASSERT_TRUE (client.sendText (c.request));
        EXPECT_TRUE (client.readAnswer().startsWith (c.answer));
        if (juce::String (c.answer).contains ("101"))
        {
            EXPECT_TRUE (pumpUntil ([&] { return toldText().contains ("WS_CONNECT Client "); }));
            EXPECT_TRUE (toldText().contains ("(total: 1)")) << toldText();
            EXPECT_EQ (f.server.getConnectionCount(), 1);
            continue;
        }
        EXPECT_TRUE (client.waitForServerClose());
        EXPECT_EQ (f.server.getConnectionCount(), 0);
        // Whatever was posted about this client has arrived once a later post has.
        std::atomic<bool> flushed { false };
        juce::MessageManager::callAsync ([&flushed] { flushed = true; });
        ASSERT_TRUE (pumpUntil ([&] { return flushed.load(); }));
        EXPECT_FALSE (toldText().contains ("WS_")) << toldText();
    }
    EXPECT_TRUE (pumpUntil ([&] { return toldText().contains ("(remaining: 0)"); }));

    // One that never finishes its request is closed at the handshake limit and leaves the table.
    CompanionClient silent;
    ASSERT_TRUE (silent.connect (f.port()));
    ASSERT_TRUE (silent.sendText ("GET / HT"));
    EXPECT_TRUE (silent.waitForServerClose());
    EXPECT_TRUE (pumpUntil ([&] { return f.server.getConnectionCount() == 0; }));
}

TEST (VisualizationEventServer, SixteenClientsAreServedAndTheRestRefused)
{
    ServerFixture f;
    std::vector<std::unique_ptr<CompanionClient>> clients;
    for (int i = 0; i < 16; ++i)
    {
        clients.push_back (f.upgradedClient());
        ASSERT_NE (clients.back(), nullptr) << i;
    }
    for (int i = 0; i < 48; ++i)
    {
        CompanionClient extra;
        ASSERT_TRUE (extra.connect (f.port()));
        (void) extra.sendText (CompanionClient::upgradeRequest()); // the server may have closed already
        EXPECT_FALSE (extra.readAnswer().startsWith ("HTTP/1.1 101")) << i;
    }
    EXPECT_EQ (f.server.getConnectionCount(), 16);
    for (auto& client : clients)
        EXPECT_TRUE (f.receivesBroadcast (*client, R"({"all":16})"));

    // When one leaves, a new client is served at once: its slot is free as soon as it is no
    // longer counted, before the message thread (held here, not pumped) removes its entry.
    clients.front()->close();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + test::generousWaitMs;
    while (f.server.getConnectionCount() != 15 && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();
    ASSERT_EQ (f.server.getConnectionCount(), 15);
    clients.front() = f.upgradedClient();
    ASSERT_NE (clients.front(), nullptr);
    EXPECT_EQ (f.server.getConnectionCount(), 16);

    // Once the left client's entry is gone too, the limit holds as before.
    ASSERT_TRUE (pumpUntil ([&] { return f.disconnected == 1; }));
    CompanionClient extra;
    ASSERT_TRUE (extra.connect (f.port()));
    (void) extra.sendText (CompanionClient::upgradeRequest());
    EXPECT_FALSE (extra.readAnswer().startsWith ("HTTP/1.1 101"));
}

TEST (VisualizationEventServer, AClientThatNeverReadsIsDroppedWhileFastOnesKeepUp)
{
    // The log lines come from the writer thread.
    std::mutex linesLock;
    juce::StringArray lines;
    Logger::setSink ([&] (const juce::String& line) { const std::lock_guard<std::mutex> hold (linesLock); lines.add (line); });
    const auto dropped = [&]
    {
        const std::lock_guard<std::mutex> hold (linesLock);
        const auto text = lines.joinIntoString ("\n");
        return text.contains ("marking dead") || text.contains ("write failed on socket");
    };
    ServerFixture f;
    auto fast1 = f.upgradedClient(), fast2 = f.upgradedClient(), stalled = f.upgradedClient();
    ASSERT_TRUE (fast1 != nullptr && fast2 != nullptr && stalled != nullptr);

    // 150 KB frames fill the stalled client's buffers within a few frames.
    const auto payload = juce::String::repeatedString ("v", 150 * 1024);
    for (int i = 0; i < 60; ++i)
    {
        const auto text = juce::String (i) + payload;
        f.server.broadcastEvent (text);
        for (auto* client : { fast1.get(), fast2.get() })
        {
            const auto got = client->readText();
            ASSERT_TRUE (got.has_value()) << i;
            ASSERT_TRUE (got->startsWith (juce::String (i) + "v")) << i;
        }
    }
    EXPECT_TRUE (pumpUntil (dropped));
    Logger::setSink ({});
}

TEST (VisualizationEventServer, APortInUseLeavesItStoppedAndBroadcastsDoNothing)
{
    juce::StreamingSocket holder;
    ASSERT_TRUE (holder.createListener (0, "127.0.0.1"));
    VisualizationEventServer server;
    juce::StringArray tags;
    server.onDebugEvent = [&] (const juce::String& tag, const juce::String&) { tags.add (tag); };
    server.start (holder.getBoundPort());
    EXPECT_FALSE (server.isRunning());
    EXPECT_EQ (server.getPort(), 0); // nobody listens on the wanted port for this server
    EXPECT_EQ (tags, juce::StringArray ("BIND_FAIL"));
    server.broadcastEvent ("{}");
    server.sendTransportPosition (1.0);
    server.stop();

    holder.close();
    server.start (0);
    EXPECT_TRUE (server.isRunning());
}

TEST (VisualizationEventServer, StopDropsClientsAndTheSamePortServesAgain)
{
    ServerFixture f;
    const int port = f.port();
    auto a = f.upgradedClient(), b = f.upgradedClient();
    ASSERT_TRUE (a != nullptr && b != nullptr);
    CompanionClient unfinished;
    ASSERT_TRUE (unfinished.connect (port));

    f.server.start (port);  // running: nothing changes
    EXPECT_EQ (f.server.getPort(), port);
    f.server.stop();
    EXPECT_FALSE (f.server.isRunning());
    EXPECT_EQ (f.server.getConnectionCount(), 0);
    EXPECT_EQ (f.server.getPort(), 0);
    EXPECT_TRUE (a->waitForServerClose());
    EXPECT_TRUE (unfinished.waitForServerClose());

    f.server.start (port);
    ASSERT_TRUE (f.server.isRunning());
    EXPECT_NE (f.upgradedClient(), nullptr);
}

TEST (VisualizationEventServer, SendToClientAndTransportPositionReachTheirClients)
{
    ServerFixture f;
    juce::String id;
    f.server.onClientConnected = [&] (const juce::String& clientId) { id = clientId; };
    auto client = f.upgradedClient();
    ASSERT_NE (client, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return id.isNotEmpty(); }));
    EXPECT_EQ (id.length(), 32);

    ProjectSummary project;
    project.name = "Demo";
    f.server.sendProjectSync (id, project);
    const auto sync = client->readText();
    ASSERT_TRUE (sync.has_value());
    EXPECT_TRUE (sync->startsWith (R"({"type": "project.sync", "data": {"name": "Demo")"));

    f.server.sendTransportPosition (2.5);
    EXPECT_EQ (client->readText(), juce::String (R"({"type":"transport.position","beats":2.5000})"));
    f.server.sendToClient ("no-such-client", "{}");
}

TEST (VisualizationEventServer, PythonWebsocketsSpeaksToIt)
{
    const juce::File python ("/usr/bin/python3");
    if (! python.existsAsFile())
        GTEST_SKIP() << "no /usr/bin/python3";
    juce::ChildProcess check;
    if (! check.start (juce::StringArray { python.getFullPathName(), "-c", "import websockets" }) || ! check.waitForProcessToFinish (30000)
        || check.getExitCode() != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/bootstrap.sh installs it)";

    ServerFixture f;
    // The peer sends one mouse message once it has its beacon and waits for a broadcast.
    juce::ChildProcess peer;
    ASSERT_TRUE (peer.start (juce::StringArray { python.getFullPathName(), KAVRO_SPATIAL_PEER_SCRIPT, "websocket",
                                                 juce::String (f.port()) }));
    ASSERT_TRUE (pumpUntil ([&] { return f.mice.size() == 1; }));
    EXPECT_EQ (f.mice[0].action, "down");
    f.server.broadcastEvent (R"({"type":"hello.peer"})");
    ASSERT_TRUE (peer.waitForProcessToFinish (30000));
    const auto output = peer.readAllProcessOutput();
    EXPECT_EQ (peer.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("beacon deadbeef01020304")) << output;
    EXPECT_TRUE (output.contains ("text {\"type\":\"hello.peer\"}")) << output;
    EXPECT_TRUE (output.contains ("pong ok")) << output;
}
} // namespace kavrodaw::spatial
