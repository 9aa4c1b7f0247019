#include "McpHarness.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
    int connectTo (int port)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (fd >= 0 && ::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
        {
            ::close (fd);
            return -1;
        }
        return fd;
    }

    /** HTTP/1.1 on one kept-alive connection: each request written whole, each answer read by its length. */
    struct KeptAliveHttp
    {
        explicit KeptAliveHttp (int port) : fd (connectTo (port)) {}
        ~KeptAliveHttp()
        {
            if (fd >= 0)
                ::close (fd);
        }

        /** The answer; status 0 when none came within the time-out. */
        HttpReply post (const juce::String& body, const juce::String& session, int timeoutMs = 20000)
        {
            juce::String head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                                + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n";
            if (session.isNotEmpty())
                head << "Mcp-Session-Id: " << session << "\r\n";
            head << "\r\n";
            std::string bytes = head.toStdString() + body.toStdString();
            for (size_t sent = 0; sent < bytes.size();)
            {
                const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += (size_t) n;
            }
            HttpReply reply;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            for (;;)
            {
                const auto split = pending.find ("\r\n\r\n");
                if (split != std::string::npos)
                {
                    const auto lines = juce::StringArray::fromLines (juce::String (pending.substr (0, split)));
                    int length = 0;
                    for (int i = 1; i < lines.size(); ++i)
                    {
                        const auto name = lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
                        reply.headers[name] = lines[i].fromFirstOccurrenceOf (":", false, false).trim();
                        if (name == "content-length")
                            length = reply.headers[name].getIntValue();
                    }
                    if (pending.size() >= split + 4 + (size_t) length)
                    {
                        reply.status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();
                        reply.body = juce::String (pending.substr (split + 4, (size_t) length));
                        pending.erase (0, split + 4 + (size_t) length);
                        return reply;
                    }
                }
                if (juce::Time::getMillisecondCounter() > deadline || ! readSome (200))
                {
                    if (juce::Time::getMillisecondCounter() > deadline || closed)
                        return {};
                }
            }
        }

        /** Writes a POST and reads nothing of its answer. */
        bool postWithoutReading (const juce::String& body, const juce::String& session)
        {
            const std::string bytes = ("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                                       + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\nMcp-Session-Id: " + session + "\r\n\r\n" + body)
                                          .toStdString();
            for (size_t sent = 0; sent < bytes.size();)
            {
                const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                sent += (size_t) n;
            }
            return true;
        }

        /** True when the server has closed its side (read gives 0). */
        bool serverClosed (int timeoutMs = 5000)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (! closed && juce::Time::getMillisecondCounter() < deadline)
                readSome (200);
            return closed;
        }

        bool readSome (int waitMs)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, waitMs) <= 0)
                return false;
            char chunk[65536];
            const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
            if (n <= 0)
            {
                closed = true;
                return false;
            }
            pending.append (chunk, (size_t) n);
            return true;
        }

        int fd = -1;
        bool closed = false;
        std::string pending;
    };
} // namespace

TEST (McpHostileInput, TrackNamesPastTheLimitAndUnknownOnesAreRefusedWithTheirReason)
{
    McpHarness h;
    const auto before = h.project->getNumTracks();
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        const auto session = initialiseHttp (port);
        ASSERT_TRUE (session.isNotEmpty());

        const auto huge = juce::String::repeatedString ("all ", 250000); // 1 MB, the word "all" in it
        struct Case
        {
            const char* tool;
            juce::String args;
            const char* code;
            const char* reason;
        };
        // A name past the limit is refused by the schema before the tool runs; an unknown one
        // before it too, naming the tracks there are; a blank one by the tool.
        const Case cases[] = {
            { "reorder_track", R"({"track_name":")" + huge + R"(","to_index":0})", "invalid_arguments", "track_name is at most 1024 characters long" },
            { "duplicate_track", R"({"track_name":")" + huge + R"("})", "invalid_arguments", "track_name is at most 1024 characters long" },
            { "reorder_track", R"({"track_name":"Nobody Here","to_index":0})", "invalid_arguments", "No track named \"Nobody Here\"; the tracks are " },
            { "duplicate_track", R"({"track_name":"Nobody"})", "invalid_arguments", "No track named \"Nobody\"; the tracks are " },
            { "duplicate_track", R"({"track_name":"  "})", "tool_error", "track_name is blank" },
        };
        int id = 10;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.tool) + " " + c.args.substring (0, 40));
            const auto reply = postMcp (port, toolCall (id, c.tool, c.args), session);
            ASSERT_EQ (reply.status, 200) << reply.body.substring (0, 300);
            const auto answer = reply.json();
            EXPECT_EQ ((int) answer["id"], id);
            EXPECT_TRUE ((bool) answer["result"]["isError"]);
            const auto payload = toolPayload (answer);
            EXPECT_EQ (payload["code"].toString(), c.code);
            EXPECT_TRUE (payload["error"].toString().contains (c.reason)) << payload["error"].toString().substring (0, 300);
            EXPECT_LT (reply.body.length(), 4096) << "the answer does not echo the name";
            ++id;
        }
    });
    EXPECT_EQ (h.project->getNumTracks(), before);
    EXPECT_FALSE (h.undoManager.canUndo());
}

TEST (McpHostileInput, ClientsSendingTheirHeadsAByteAtATimeLeaveTheHttpTransportServing)
{
    McpHarness h;
    const auto port = h.server->getHttpPort();
    int asked = 0, answered = 0;
    {
        // Three times the transport's connections, each a byte further into a head that never ends.
        TricklingClients flood (port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string (4000, 'a'), 48);
        runWhilePumping ([&] {
            juce::Thread::sleep (500); // the flood is in place
            const auto until = juce::Time::getMillisecondCounter() + 3000;
            while (juce::Time::getMillisecondCounter() < until)
            {
                ++asked;
                const auto session = initialiseHttp (port, "agent-" + juce::String (asked));
                if (session.isNotEmpty()
                    && postMcp (port, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", session).json()["result"]["tools"].size() > 0)
                    ++answered;
                rawHttp (port, "DELETE", "/mcp", "Mcp-Session-Id: " + session + "\r\n", {});
            }
        });
    }
    EXPECT_GT (asked, 0);
    EXPECT_EQ (answered, asked);
}

TEST (McpHostileInput, ClientsSendingTheirUpgradeAByteAtATimeLeaveTheWebSocketTransportServing)
{
    McpHarness h;
    const auto port = h.server->getWebSocketPort();
    int asked = 0, answered = 0;
    {
        TricklingClients flood (port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nX-Slow: " + std::string (4000, 'a'),
                                48);
        runWhilePumping ([&] {
            juce::Thread::sleep (500);
            const auto until = juce::Time::getMillisecondCounter() + 3000;
            while (juce::Time::getMillisecondCounter() < until)
            {
                ++asked;
                WsClient agent;
                if (agent.connect (port)
                    && agent.call (initializeRequest (1, "agent-" + juce::String (asked)), 1, 10000)["result"]["serverInfo"]["name"]
                           == juce::var ("Kavro"))
                    ++answered;
                else
                    ADD_FAILURE() << "refused: " << agent.handshakeAnswer.substring (0, 80);
                agent.close();
            }
        });
    }
    std::cout << "[          ] " << answered << " of " << asked << " agents served while clients trickled their upgrade requests" << std::endl;
    EXPECT_GT (asked, 0);
    EXPECT_EQ (answered, asked);
}

// At the connection limit a place is given up for what its peer does, not for how late the server's
// own threads are: an agent whose whole upgrade request came keeps its place while its reader has not
// yet run, as on a loaded machine, and a client that leaves its request unfinished gives way to it.
TEST (McpHostileInput, AnAgentWhoseUpgradeRequestCameKeepsItsPlaceWhileItsReaderIsLate)
{
    auto options = McpHarness::defaultOptions();
    options.maxConnectionsPerTransport = 1;
    constexpr int trickling = 1, agentsConnection = 2;
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool tricklerRead = false, agentReleased = false;
    options.onWebSocketReaderStarting = [&] (int connection)
    {
        std::unique_lock<std::mutex> lock (gateLock);
        if (connection == trickling)
            tricklerRead = true;
        gateChanged.notify_all();
        if (connection == agentsConnection)
            gateChanged.wait_for (lock, std::chrono::seconds (60), [&] { return agentReleased; });
    };
    const auto release = [&]
    {
        const std::lock_guard<std::mutex> lock (gateLock);
        agentReleased = true;
        gateChanged.notify_all();
    };
    /** The head of the server's answer; empty when the server ended the connection without one. */
    const auto answerHead = [] (int fd)
    {
        std::string answer;
        pollfd p { fd, POLLIN, 0 };
        for (const auto deadline = juce::Time::getMillisecondCounter() + 30000;
             answer.find ("\r\n\r\n") == std::string::npos && juce::Time::getMillisecondCounter() < deadline;)
        {
            if (::poll (&p, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
            if (n <= 0)
                break;
            answer.append (chunk, (size_t) n);
        }
        return answer.substr (0, answer.find ("\r\n\r\n"));
    };

    McpHarness h (options);
    const auto port = h.server->getWebSocketPort();
    const std::string unfinished = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nX-Slow: a";
    const std::string whole = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    runWhilePumping ([&] {
        // A client that begins its request and sends no more takes the one place.
        const int trickler = connectTo (port);
        ASSERT_GE (trickler, 0);
        ASSERT_EQ (::send (trickler, unfinished.data(), unfinished.size(), MSG_NOSIGNAL), (ssize_t) unfinished.size());
        {
            std::unique_lock<std::mutex> lock (gateLock);
            ASSERT_TRUE (gateChanged.wait_for (lock, std::chrono::seconds (30), [&] { return tricklerRead; }));
        }

        // The agent sends its whole request at once; the client waited on gives way to it, and the
        // agent's reader is held back.
        const int agent = connectTo (port);
        ASSERT_GE (agent, 0);
        ASSERT_EQ (::send (agent, whole.data(), whole.size(), MSG_NOSIGNAL), (ssize_t) whole.size());
        EXPECT_TRUE (waitForServerToEnd (trickler, 30000)) << "the client that sent no more kept its place";

        // Another one that leaves its request unfinished finds no place: the agent's request came and
        // waits only for its reader. Whichever of the two the server ends first tells who gave way.
        const int newcomer = connectTo (port);
        ASSERT_GE (newcomer, 0);
        ASSERT_EQ (::send (newcomer, unfinished.data(), unfinished.size(), MSG_NOSIGNAL), (ssize_t) unfinished.size());
        pollfd ends[2] = { { agent, POLLRDHUP, 0 }, { newcomer, POLLRDHUP, 0 } };
        EXPECT_GT (::poll (ends, 2, 30000), 0) << "the server ended neither";
        EXPECT_EQ (ends[0].revents, 0) << "the agent lost its place while its reader was late";
        EXPECT_EQ (answerHead (newcomer).rfind ("HTTP/1.1 503", 0), 0u) << "the newcomer was not told the server is busy";

        release();
        EXPECT_EQ (answerHead (agent).rfind ("HTTP/1.1 101", 0), 0u) << "the agent was not upgraded";
        for (const int fd : { trickler, agent, newcomer })
            ::close (fd);
    });
    release();
}

TEST (McpHostileInput, IdleHttpSessionsGiveWayToNewAgentsAndTheirIdsEnd)
{
    McpHarness h;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        juce::StringArray sessions;
        for (int i = 0; i < h.server->getOptions().maxSessions; ++i)
            sessions.add (initialiseHttp (port, "idle-" + juce::String (i)));
        sessions.removeEmptyStrings();
        ASSERT_EQ (sessions.size(), h.server->getOptions().maxSessions);
        // Every agent but the second works on: the second is the one idle longest.
        juce::Thread::sleep (5);
        for (int i = 0; i < sessions.size(); ++i)
            if (i != 1)
            {
                EXPECT_EQ (postMcp (port, R"({"jsonrpc":"2.0","id":5,"method":"ping"})", sessions[i]).status, 200);
            }

        const auto newcomer = initialiseHttp (port, "newcomer");
        EXPECT_TRUE (newcomer.isNotEmpty()) << "a full table of idle sessions makes room";
        EXPECT_EQ (postMcp (port, R"({"jsonrpc":"2.0","id":6,"method":"ping"})", sessions[1]).status, 404) << "the idlest one ended";
        EXPECT_EQ (postMcp (port, R"({"jsonrpc":"2.0","id":7,"method":"ping"})", sessions[0]).status, 200);
        EXPECT_EQ (postMcp (port, R"({"jsonrpc":"2.0","id":8,"method":"ping"})", newcomer).status, 200);
        EXPECT_EQ (h.server->sessionTable().size(), h.server->getOptions().maxSessions);
    });
}

TEST (McpHostileInput, ABodyOverTheLimitSentAtOnceIsAnswered413)
{
    McpHarness h;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        // The whole request in one write, as a fetch sends it: the answer must reach the client.
        const auto body = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" + juce::String::repeatedString ("x", 5 * 1024 * 1024) + "\"}}";
        const auto reply = postMcp (port, body);
        EXPECT_EQ (reply.status, 413) << reply.body;
        EXPECT_FALSE (initialiseHttp (port).isEmpty()) << "the transport serves on";
    });
}
TEST (McpHostileInput, RefusalsOnAKeptAliveConnectionAreAnsweredAndTheConnectionKeptOrClosedAsTheySay)
{
    McpHarness h;
    runWhilePumping ([&] {
        KeptAliveHttp client (h.server->getHttpPort());
        ASSERT_GE (client.fd, 0);
        const auto opened = client.post (initializeRequest (1), {});
        ASSERT_EQ (opened.status, 200) << opened.body;
        const auto session = opened.headers.count ("mcp-session-id") ? opened.headers.at ("mcp-session-id") : juce::String();
        ASSERT_TRUE (session.isNotEmpty());

        // A 1 MB track name: refused, then the same connection serves on.
        const auto huge = juce::String::repeatedString ("all ", 250000);
        const auto refused = client.post (toolCall (2, "reorder_track", R"({"track_name":")" + huge + R"(","to_index":0})"), session);
        ASSERT_EQ (refused.status, 200) << "no answer on the kept-alive connection";
        EXPECT_TRUE (toolPayload (refused.json())["error"].toString().contains ("track_name is at most 1024 characters long"));
        const auto ping = client.post (R"({"jsonrpc":"2.0","id":3,"method":"ping"})", session);
        EXPECT_EQ (ping.status, 200) << ping.body;

        // A broken message: 400 with its reason, and the connection serves on.
        const auto broken = client.post ("{\"jsonrpc\":", session);
        EXPECT_EQ (broken.status, 400);
        EXPECT_TRUE (broken.json()["error"]["message"].toString().isNotEmpty()) << broken.body;
        EXPECT_EQ (client.post (R"({"jsonrpc":"2.0","id":4,"method":"ping"})", session).status, 200);

        // A body over the limit sent at once: 413 with its reason, and the connection closes as the answer says.
        const auto big = client.post (R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"pad":")"
                                          + juce::String::repeatedString ("x", 5 * 1024 * 1024) + "\"}}",
                                      session);
        EXPECT_EQ (big.status, 413) << big.body;
        EXPECT_TRUE (big.body.isNotEmpty());
        EXPECT_EQ (big.headers.count ("connection") ? big.headers.at ("connection").toLowerCase() : juce::String(), "close");
        EXPECT_TRUE (client.serverClosed());
    });
}

TEST (McpHostileInput, MessagesOfBrokenUtf8AreReadWithoutReadingPastThem)
{
    McpHarness h;
    runWhilePumping ([&] {
        const auto port = h.server->getHttpPort();
        // Bytes that are no UTF-8 (a lead byte at the end, stray continuation bytes) around a message.
        const std::string body = "\xff\xfe {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"x\":\"\xc3\"}\x80\x80\xe2";
        const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port)
                                    + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                                    + std::to_string (body.size()) + "\r\n\r\n" + body;
        const int fd = connectTo (port);
        ASSERT_GE (fd, 0);
        ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv (fd, buffer, sizeof (buffer), 0)) > 0;)
            answer.append (buffer, (size_t) n);
        ::close (fd);
        EXPECT_EQ (answer.rfind ("HTTP/1.1 ", 0), 0u) << answer;
        EXPECT_NE (answer.find ("\"jsonrpc\""), std::string::npos) << "a JSON-RPC answer: " << answer;
        EXPECT_FALSE (initialiseHttp (port).isEmpty()) << "the transport serves on";
    });
}

namespace
{
    /** Waits, off the message thread's loop, until the condition holds; its last value. */
    bool waitFor (const std::function<bool()>& condition)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) generousWaitMs;
             ! condition() && juce::Time::getMillisecondCounter() < until;)
            juce::Thread::sleep (5);
        return condition();
    }

    /** One worker, whose calls' steps wait for the message thread that the test runs by hand,
        and two agents greeted over the WebSocket: "flood" and "agent". */
    struct OneWorkerTwoAgents
    {
        OneWorkerTwoAgents() : h (options())
        {
            const auto port = h.server->getWebSocketPort();
            runWhilePumping ([&] {
                greeted = flood.connect (port) && agent.connect (port)
                          && flood.call (initializeRequest (1, "flood"), 1)["result"]["serverInfo"]["name"].toString() == "Kavro"
                          && agent.call (initializeRequest (1, "agent"), 1)["result"]["serverInfo"]["name"].toString() == "Kavro";
            });
        }

        static mcp::MCPServer::Options options()
        {
            auto o = McpHarness::defaultOptions();
            o.workerThreads = 1;
            o.messageThreadTimeoutMs = 120000;
            return o;
        }

        McpHarness h;
        WsClient flood, agent;
        bool greeted = false;
    };
} // namespace

TEST (McpHostileInput, AnAgentThatQueuesManyCallsMakesOthersWaitForOneOfThemNotAll)
{
    // One worker, and calls whose steps wait for the message thread, which the test runs by
    // hand: an agent's ping queued behind another agent's five calls, sent one by one or as a
    // first call and a batch of four, is answered as soon as the call being served ends,
    // without waiting for the other four.
    for (const bool inABatch : { false, true })
    {
        SCOPED_TRACE (inABatch ? "the first call, then a batch of four" : "five calls");
        OneWorkerTwoAgents two;
        auto& h = two.h;
        auto& flood = two.flood;
        auto& agent = two.agent;
        ASSERT_TRUE (two.greeted);

        // The message thread runs nothing now: the worker stays in the first call's step.
        constexpr int calls = 5;
        ASSERT_TRUE (flood.sendText (toolCall (10, "daw/getProjectState")));
        juce::StringArray rest;
        for (int i = 1; i < calls; ++i)
            rest.add (toolCall (10 + i, "daw/getProjectState"));
        if (inABatch)
            ASSERT_TRUE (flood.sendText ("[" + rest.joinIntoString (",") + "]"));
        else
            for (const auto& call : rest)
                ASSERT_TRUE (flood.sendText (call));
        const int queuedOfFlood = inABatch ? 1 : calls - 1;
        ASSERT_TRUE (waitFor ([&] { return h.server->getNumStepsWaitingForTesting() == 1 && h.server->getNumQueuedRequestsForTesting() == queuedOfFlood; }));
        ASSERT_TRUE (agent.sendText (R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
        ASSERT_TRUE (waitFor ([&] { return h.server->getNumQueuedRequestsForTesting() == queuedOfFlood + 1; }));

        // The first call's steps run (a call may take the message thread more than once) until
        // it is answered; then the ping is answered with the message thread idle again.
        juce::var first;
        runWhilePumping ([&] { first = flood.readJson (generousWaitMs); });
        EXPECT_EQ ((int) first["id"], 10) << juce::JSON::toString (first).substring (0, 300);
        const auto pong = agent.readJson (generousWaitMs);
        EXPECT_EQ ((int) pong["id"], 2) << juce::JSON::toString (pong);
        EXPECT_TRUE (pong["result"].isObject()) << juce::JSON::toString (pong);

        // The rest are served as the message thread runs again, each answered.
        runWhilePumping ([&] {
            if (inABatch)
            {
                const auto answers = flood.readJson (generousWaitMs);
                ASSERT_EQ (answers.size(), calls - 1) << juce::JSON::toString (answers).substring (0, 300);
                for (int i = 0; i < answers.size(); ++i)
                    EXPECT_TRUE (answers[i]["result"].isObject()) << i;
            }
            else
            {
                for (int i = 1; i < calls; ++i)
                    EXPECT_TRUE (flood.readJson (generousWaitMs)["result"].isObject()) << i;
            }
        });
    }
}

TEST (McpHostileInput, ALongBatchGivesWayBetweenItsMessagesToAnotherAgentsCall)
{
    // One worker, held in the first call of an agent's batch of five (the test runs the message
    // thread by hand): another agent's call, queued meanwhile, runs right after that first call,
    // before the batch's other four, and the batch is still answered whole and in order.
    OneWorkerTwoAgents two;
    ASSERT_TRUE (two.greeted);
    auto& server = *two.h.server;

    constexpr int calls = 5;
    juce::StringArray batch;
    for (int i = 0; i < calls; ++i)
        batch.add (toolCall (10 + i, "daw/getProjectState"));
    ASSERT_TRUE (two.flood.sendText ("[" + batch.joinIntoString (",") + "]"));
    ASSERT_TRUE (waitFor ([&] { return server.getNumStepsWaitingForTesting() == 1 && server.getNumQueuedRequestsForTesting() == 0; }));
    ASSERT_TRUE (two.agent.sendText (toolCall (2, "daw/getProjectState")));
    ASSERT_TRUE (waitFor ([&] { return server.getNumQueuedRequestsForTesting() == 1; }));

    juce::var answers, answer;
    runWhilePumping ([&] {
        answer = two.agent.readJson (generousWaitMs);
        answers = two.flood.readJson (generousWaitMs);
    });
    EXPECT_EQ ((int) answer["id"], 2) << juce::JSON::toString (answer).substring (0, 300);
    EXPECT_TRUE (answer["result"].isObject());
    ASSERT_EQ (answers.size(), calls) << juce::JSON::toString (answers).substring (0, 300);
    for (int i = 0; i < calls; ++i)
    {
        EXPECT_EQ ((int) answers[i]["id"], 10 + i);
        EXPECT_TRUE (answers[i]["result"].isObject()) << i;
    }

    // The order the single worker ran the calls in, as the audit keeps them.
    juce::StringArray order;
    for (const auto& entry : server.auditLog().entries())
        order.add (entry.agentName);
    EXPECT_EQ (order.joinIntoString (" "), juce::String ("flood agent flood flood flood flood"));
}

TEST (McpHostileInput, CallsQueuedByAnAgentThatHasGoneAreNotRun)
{
    // One worker held in a call's step (the test runs the message thread by hand): the agent's
    // other calls wait in the queue when it leaves, and leave the queue with it.
    McpHarness h (OneWorkerTwoAgents::options());
    WsClient leaving;
    runWhilePumping ([&] {
        ASSERT_TRUE (leaving.connect (h.server->getWebSocketPort()));
        EXPECT_EQ (leaving.call (initializeRequest (1, "leaving"), 1)["result"]["serverInfo"]["name"].toString(), "Kavro");
    });
    constexpr int calls = 5;
    for (int i = 0; i < calls; ++i)
        ASSERT_TRUE (leaving.sendText (toolCall (10 + i, "daw/getProjectState")));
    ASSERT_TRUE (waitFor ([&] { return h.server->getNumStepsWaitingForTesting() == 1 && h.server->getNumQueuedRequestsForTesting() == calls - 1; }));
    leaving.close();
    EXPECT_TRUE (waitFor ([&] { return h.server->getNumQueuedRequestsForTesting() == 0; })) << "the calls of an agent that has gone still wait to run";
    EXPECT_EQ (h.server->getNumStepsWaitingForTesting(), 1) << "the call being served finishes as it began";
    ASSERT_TRUE (pumpUntil ([&] { return h.server->getNumStepsWaitingForTesting() == 0; }));
}

// Agents that ask for large answers and never read them: what the server cannot hand
// over waits at their connections, and every other agent is answered meanwhile.
TEST (McpHostileInput, AgentsThatReadNothingHoldNoWorkerNorPlaceAndOtherAgentsAreServed)
{
    // A small server: fewer workers and connections than the defaults, so that the answers it
    // makes for agents that never read cost little, also under a sanitizer. Its session table
    // holds exactly those agents and the two that come after them.
    auto options = McpHarness::defaultOptions();
    options.workerThreads = 2;
    options.maxConnectionsPerTransport = 6;
    options.maxSessions = (options.workerThreads + 2) + options.maxConnectionsPerTransport + 2;
    McpHarness h (options);
    std::vector<std::unique_ptr<WsClient>> deaf;
    std::vector<std::unique_ptr<KeptAliveHttp>> deafHttp;
    runWhilePumping ([&] {
        const auto port = h.server->getWebSocketPort();
        // More of them than workers, each asking for some megabytes of tool lists in a batch: about twice
        // what the system buffers between the two ends hold.
        juce::StringArray batch;
        for (int i = 0; i < 50; ++i)
            batch.add (R"({"jsonrpc":"2.0","id":)" + juce::String (100 + i) + R"(,"method":"tools/list"})");
        const auto batchText = "[" + batch.joinIntoString (",") + "]";
        // Over HTTP a second batch waits unread behind the first one's answer: a connection the
        // server ends with a request it never read is reset, which its client sees at once.
        constexpr int webSocketBatches = 1, httpBatches = 2;
        // Each greeting waits behind the batches queued before it: generous bounds for a loaded machine.
        constexpr int greetingTimeoutMs = 90000;

        // The WebSocket ones open their sessions first, so none is greeted behind another's batches.
        for (int c = 0; c < h.server->getOptions().workerThreads + 2; ++c)
        {
            auto client = std::make_unique<WsClient>();
            ASSERT_TRUE (client->connect (port));
            client->limitReceiveBuffer (4096);
            EXPECT_EQ (client->call (initializeRequest (1, "deaf-" + juce::String (c)), 1)["result"]["serverInfo"]["name"].toString(),
                       "Kavro");
            deaf.push_back (std::move (client));
        }
        for (auto& client : deaf)
            for (int b = 0; b < webSocketBatches; ++b)
                ASSERT_TRUE (client->sendText (batchText));

        // As many over HTTP as the transport has connections, on kept-alive connections.
        for (int c = 0; c < h.server->getOptions().maxConnectionsPerTransport; ++c)
        {
            auto client = std::make_unique<KeptAliveHttp> (h.server->getHttpPort());
            const int small = 4096;
            ::setsockopt (client->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof (small));
            const auto opened = client->post (initializeRequest (1, "deaf-http-" + juce::String (c)), {}, greetingTimeoutMs);
            ASSERT_EQ (opened.status, 200);
            for (int b = 0; b < httpBatches; ++b)
                ASSERT_TRUE (client->postWithoutReading (batchText, opened.headers.at ("mcp-session-id")));
            deafHttp.push_back (std::move (client));
        }

        // Another agent on each transport is answered while those answers wait.
        WsClient agent;
        ASSERT_TRUE (agent.connect (port));
        EXPECT_EQ (agent.call (initializeRequest (1, "listening"), 1, greetingTimeoutMs)["result"]["serverInfo"]["name"].toString(), "Kavro");
        EXPECT_GT (agent.call (R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", 2, greetingTimeoutMs)["result"]["tools"].size(), 0);
        // Sessions busy with a batch keep their places; a newcomer told the server is busy gets one as
        // soon as a batch's answers are made and wait at their connection.
        juce::String session;
        for (const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) greetingTimeoutMs;
             session.isEmpty() && juce::Time::getMillisecondCounter() < giveUp;)
        {
            const auto reply = postMcp (h.server->getHttpPort(), initializeRequest (1, "http-agent"));
            ASSERT_TRUE (reply.status == 200 || reply.status == 503) << reply.status << " " << reply.body;
            if (reply.headers.count ("mcp-session-id"))
                session = reply.headers.at ("mcp-session-id");
            else
                juce::Thread::sleep (50);
        }
        ASSERT_TRUE (session.isNotEmpty()) << "the HTTP transport refused a newcomer";
        EXPECT_EQ (postMcp (h.server->getHttpPort(), R"({"jsonrpc":"2.0","id":3,"method":"ping"})", session).status, 200);
        agent.close();

        // Those that read nothing lose their connections once their answers have waited long enough.
        for (auto& client : deaf)
            EXPECT_TRUE (client->waitForServerToEnd (60000)) << "the server still holds a WebSocket connection that reads nothing";
        for (auto& client : deafHttp)
            EXPECT_TRUE (waitForServerToEnd (client->fd, 60000)) << "the server still holds an HTTP connection that reads nothing";
    }, 300000);
}

// An agent that reads nothing but whose answers all fit in what the system buffers between the two
// ends: nothing waits at the server, so only the silence limit ends the connection, and the end
// must reach the agent although the answers before it are never read.
TEST (McpHostileInput, AnAgentThatReadsNothingSeesTheEndOfItsConnectionAfterTheSilenceLimit)
{
    auto options = McpHarness::defaultOptions();
    options.webSocketPingIntervalMs = 300;
    options.webSocketSilenceTimeoutMs = 1000;
    options.requestTimeoutMs = 2000;
    McpHarness h (options);
    runWhilePumping ([&] {
        WsClient deaf;
        ASSERT_TRUE (deaf.connect (h.server->getWebSocketPort()));
        deaf.limitReceiveBuffer (4096);
        ASSERT_EQ (deaf.call (initializeRequest (1, "deaf"), 1)["result"]["serverInfo"]["name"].toString(), "Kavro");
        juce::StringArray batch;
        for (int i = 0; i < 50; ++i)
            batch.add (R"({"jsonrpc":"2.0","id":)" + juce::String (100 + i) + R"(,"method":"ping"})");
        for (int b = 0; b < 4; ++b)
            ASSERT_TRUE (deaf.sendText ("[" + batch.joinIntoString (",") + "]"));
        EXPECT_TRUE (deaf.waitForServerToEnd (30000)) << "the agent never sees its connection end";
    }, 60000);
}
} // namespace kavrodaw::test
