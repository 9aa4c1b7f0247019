#include "McpHarness.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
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
            const char* reason;
        };
        const Case cases[] = {
            { "reorder_track", R"({"track_name":")" + huge + R"(","to_index":0})", "longer than a track name can be" },
            { "duplicate_track", R"({"track_name":")" + huge + R"("})", "longer than a track name can be" },
            { "reorder_track", R"({"track_name":"Nobody Here","to_index":0})", "no track is named" },
            { "duplicate_track", R"({"track_name":"Nobody"})", "no track is named" },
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
            EXPECT_EQ (payload["code"].toString(), "tool_error");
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
    std::atomic<bool> stop { false };
    std::thread flooder ([&]
    {
        // Three times the transport's connections, each a byte further into a head that never ends.
        const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string (4000, 'a');
        std::vector<std::pair<int, size_t>> flood (48, { -1, 0 });
        while (! stop)
        {
            for (auto& [fd, sent] : flood)
            {
                if (fd < 0)
                {
                    fd = connectTo (port);
                    sent = 0;
                }
                if (fd >= 0 && (sent >= head.size() || ::send (fd, head.data() + sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1))
                {
                    ::close (fd);
                    fd = -1;
                }
                else if (fd >= 0)
                    ++sent;
            }
            juce::Thread::sleep (100);
        }
        for (auto& [fd, sent] : flood)
            if (fd >= 0)
                ::close (fd);
    });

    int asked = 0, answered = 0;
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
    stop = true;
    flooder.join();
    EXPECT_GT (asked, 0);
    EXPECT_EQ (answered, asked);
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
} // namespace kavrodaw::test
