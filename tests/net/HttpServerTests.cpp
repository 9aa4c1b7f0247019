#include "net/HttpServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrodaw::net
{
namespace
{
    /** Answers every request 200 "ok", bodies up to 1 KiB. */
    struct PlainHandler final : HttpServer::Handler
    {
        std::optional<HttpResponse> screen (HttpRequest&, int64_t& bodyCap) override
        {
            bodyCap = 1024;
            return std::nullopt;
        }
        HttpResponse handle (HttpRequest&) override
        {
            HttpResponse r;
            r.body = "ok";
            return r;
        }
    };

    /** Answers /large with 16 MiB, /written with 1 MiB (less than the socket buffers take), the rest "ok". */
    struct SizedAnswers final : HttpServer::Handler
    {
        std::optional<HttpResponse> screen (HttpRequest&, int64_t& bodyCap) override
        {
            bodyCap = 1024;
            return std::nullopt;
        }
        HttpResponse handle (HttpRequest& request) override
        {
            HttpResponse r;
            r.body = request.path == "/large"     ? std::string (16 * 1024 * 1024, 'x')
                     : request.path == "/written" ? std::string (1024 * 1024, 'x')
                                                  : "ok";
            return r;
        }
    };

    /** True when the connection ends with a reset (not a close behind bytes its client never takes) within 30 s. */
    bool resetWithin30s (int fd)
    {
        pollfd p { fd, 0, 0 }; // a reset only: hang-up and error are reported whatever is asked
        return ::poll (&p, 1, 30000) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
    }

    struct Socket
    {
        explicit Socket (int port)
        {
            fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t) port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            if (fd >= 0 && ::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
            {
                ::close (fd);
                fd = -1;
            }
        }
        ~Socket()
        {
            if (fd >= 0)
                ::close (fd);
        }

        bool send (const std::string& text) const { return fd >= 0 && ::send (fd, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t) text.size(); }

        /** Everything until the server closes or the answer is whole; the status, 0 for none. */
        int status (int timeoutMs = 20000) const
        {
            std::string in;
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (fd >= 0 && juce::Time::getMillisecondCounter() < deadline)
            {
                pollfd p { fd, POLLIN, 0 };
                if (::poll (&p, 1, 200) <= 0)
                    continue;
                char chunk[4096];
                const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
                if (n <= 0)
                    break;
                in.append (chunk, (size_t) n);
                if (in.find ("\r\n\r\n") != std::string::npos)
                    break;
            }
            return in.rfind ("HTTP/1.1 ", 0) == 0 ? std::atoi (in.c_str() + 9) : 0;
        }

        /** Reads until what came ends with the marker (so that nothing is left unread); false when the
            server closes first or 20 s pass. */
        bool readThrough (const std::string& marker) const
        {
            std::string in;
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            while (fd >= 0 && juce::Time::getMillisecondCounter() < deadline)
            {
                if (in.size() >= marker.size() && in.compare (in.size() - marker.size(), marker.size(), marker) == 0)
                    return true;
                pollfd p { fd, POLLIN, 0 };
                if (::poll (&p, 1, 200) <= 0)
                    continue;
                char c = 0;
                if (::recv (fd, &c, 1, 0) != 1)
                    return false;
                in += c;
            }
            return false;
        }

        /** True when the server closes this connection within the time. */
        bool closedByServer (int timeoutMs = 20000) const
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (fd >= 0 && juce::Time::getMillisecondCounter() < deadline)
            {
                pollfd p { fd, POLLIN, 0 };
                if (::poll (&p, 1, 200) <= 0)
                    continue;
                char chunk[4096];
                if (::recv (fd, chunk, sizeof (chunk), 0) <= 0)
                    return true;
            }
            return false;
        }

        int fd = -1;
    };

    /** A client that has asked for path and reads nothing: its receive buffer is small. */
    std::unique_ptr<Socket> deafClient (int port, const std::string& path)
    {
        auto s = std::make_unique<Socket> (port);
        const int small = 4096;
        ::setsockopt (s->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof (small));
        EXPECT_TRUE (s->send ("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        return s;
    }

    /** Keeps connections on their threads until let go, as a busy machine may leave them unscheduled:
        /stall in its screen (its body not yet read), /block in its handler, /watched in its handler
        while it watches for its client's hang-up, /stream in its stream after the first event. The
        rest are answered "ok". */
    struct HoldingHandler final : HttpServer::Handler
    {
        std::mutex lock;
        std::condition_variable changed;
        int held = 0;
        int hangUpsHeard = 0;
        bool released = false;

        void hold()
        {
            std::unique_lock<std::mutex> guard (lock);
            ++held;
            changed.notify_all();
            changed.wait (guard, [this] { return released; });
        }
        bool waitUntil (const std::function<bool()>& done)
        {
            std::unique_lock<std::mutex> guard (lock);
            return changed.wait_for (guard, std::chrono::seconds (20), done);
        }
        void release()
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                released = true;
            }
            changed.notify_all();
        }

        struct HeldStream final : ResponseStream
        {
            explicit HeldStream (HoldingHandler& h) : handler (h) {}
            bool next (std::string& out, const std::function<bool()>&) override
            {
                if (! begun)
                {
                    begun = true;
                    out = "data: begun\n\n";
                    return true;
                }
                handler.hold();
                return false;
            }
            void finished() override {}
            void stopSoon() override { handler.release(); }
            HoldingHandler& handler;
            bool begun = false;
        };

        std::optional<HttpResponse> screen (HttpRequest& request, int64_t& bodyCap) override
        {
            if (request.path == "/stall")
                hold();
            bodyCap = 1 << 20;
            return std::nullopt;
        }
        HttpResponse handle (HttpRequest& request) override
        {
            HttpResponse r;
            r.body = "ok";
            if (request.path == "/block")
                hold();
            if (request.path == "/watched")
            {
                const HttpServer::HangUpWatch watch (request, [this]
                {
                    std::lock_guard<std::mutex> guard (lock);
                    ++hangUpsHeard;
                    changed.notify_all();
                });
                hold();
            }
            if (request.path == "/stream")
                r.stream = std::make_shared<HeldStream> (*this);
            return r;
        }
    };

    /** Lets the held connections go before the server stops (its stop waits for their threads). */
    struct LetGo
    {
        HoldingHandler& handler;
        ~LetGo() { handler.release(); }
    };
} // namespace

// Clients that hung up while their connections' threads were held up (a busy machine) fill every
// place but one, held by a client that has connected and not yet asked. A newcomer takes the place
// of one that hung up, as the kernel tells, not that of the client about to ask; so does one
// that ended its request one byte short of the body it declared.
TEST (HttpServer, AtTheLimitAClientThatHungUpGivesItsPlaceBeforeAClientThatHasNotAskedYet)
{
    struct Case
    {
        const char* hungUp;
        std::string request;
        bool reset = false;     // closed with a reset rather than in order
        std::string readsThrough = {}; // reads its answer this far before it leaves
        std::string answeredBefore = {}; // a request answered first on the same connection
    };
    const std::string cutBody = "POST /stall HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n\r\n";
    const std::vector<Case> cases {
        { "halfway through its body", cutBody + std::string (2000, 'x') },
        { "one byte short of its body", cutBody + std::string (4999, 'x') },
        { "one byte short of the body of its second request", cutBody + std::string (4999, 'x'), false, {},
          "POST /first HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300\r\n\r\n" + std::string (300, 'x') },
        { "from a streamed answer", "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false, "data: begun\n\n\r\n" },
        { "from a handler that watches for it", "GET /watched HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" },
        { "with a reset while its answer was made", "GET /block HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hungUp);
        HoldingHandler handler;
        HttpServer server;
        LetGo letGo { handler };
        HttpServer::Options options;
        options.maxConnections = 4;
        ASSERT_TRUE (server.start (options, handler).wasOk());
        const int port = server.getPort();

        Socket asksLate (port);
        for (int i = 0; i < options.maxConnections - 1; ++i)
        {
            Socket client (port);
            if (! c.answeredBefore.empty())
            {
                ASSERT_TRUE (client.send (c.answeredBefore));
                ASSERT_TRUE (client.readThrough ("\r\n\r\nok"));
            }
            ASSERT_TRUE (client.send (c.request));
            if (! c.readsThrough.empty())
            {
                ASSERT_TRUE (client.readThrough (c.readsThrough));
            }
            ASSERT_TRUE (handler.waitUntil ([&] { return handler.held == i + 1; })) << "the connection was not held";
            if (c.reset)
            {
                const linger abort { 1, 0 };
                ::setsockopt (client.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
            }
        }
        juce::Thread::sleep ((int) HttpServer::newConnectionGraceMs + 50); // the late one is past a new connection's grace

        Socket newcomer (port);
        ASSERT_TRUE (newcomer.send ("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_EQ (newcomer.status(), 200);
        ASSERT_TRUE (asksLate.send ("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_EQ (asksLate.status(), 200) << "the client about to ask gave its place while clients that hung up kept theirs";
        if (c.request.find ("/watched") != std::string::npos)
        {
            EXPECT_TRUE (handler.waitUntil ([&] { return handler.hangUpsHeard == options.maxConnections - 1; }))
                << "a handler did not hear of its client's hang-up";
        }
        handler.release();
        server.stop();
    }
}

// A client whose request came at once and was read, but is not yet seen whole (on a busy machine
// its connection's thread may read a whole request and not run again for a while), connected
// before one that has sent nothing: a newcomer takes the place of the one that sent nothing.
TEST (HttpServer, AtTheLimitAnIdleConnectionGivesWayBeforeOneWhoseRequestCameAtOnce)
{
    PlainHandler handler;
    HttpServer server;
    HttpServer::Options options;
    options.maxConnections = 2;
    ASSERT_TRUE (server.start (options, handler).wasOk());
    const int port = server.getPort();

    Socket cameAtOnce (port);
    ASSERT_TRUE (cameAtOnce.send ("GET /health HTTP/1.1")); // a request line's worth, read and not yet whole
    juce::Thread::sleep (20);
    Socket idle (port);
    juce::Thread::sleep ((int) HttpServer::headInProgressGraceMs + 50);

    Socket newcomer (port);
    ASSERT_TRUE (newcomer.send ("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ (newcomer.status(), 200);
    EXPECT_TRUE (idle.closedByServer()) << "the connection that had sent nothing kept its place";
    ASSERT_TRUE (cameAtOnce.send ("\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ (cameAtOnce.status(), 200) << "the client whose request came at once gave its place";
    server.stop();
}

// A client whose request came at once and was read but is not yet seen whole keeps its place at the
// limit while a newcomer is answered 503: on a busy machine its connection's thread may read a whole
// request (or, with the answer to the one before, the next request of a pipeline) and not run again
// for a while. Only once its bytes came a while before does it count as a head cut short and give way.
// The bytes here stop short of a line end, so that they stay read and not whole for as long as needed.
TEST (HttpServer, AtTheLimitARequestReadButNotYetSeenWholeKeepsItsPlaceUntilItIsSurelyCutShort)
{
    struct Case
    {
        const char* what;
        std::string answeredFirst; // sent with the rest in one piece and answered first
        std::string rest;
    };
    const std::vector<Case> cases {
        { "a request that came at once", {}, "GET /health HTTP/1.1" },
        { "the next request of a pipeline", "GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "GET /health HTTP/1.1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The newcomer must come within the grace of the bytes it is judged against; on a loaded
        // machine this thread may be held up past it, and then the case is set up again.
        constexpr int attempts = 10;
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            HoldingHandler handler;
            HttpServer server;
            LetGo letGo { handler };
            HttpServer::Options options;
            options.maxConnections = 2;
            ASSERT_TRUE (server.start (options, handler).wasOk());
            const int port = server.getPort();

            Socket busy (port); // its place never frees: its answer is being made
            ASSERT_TRUE (busy.send ("GET /block HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            ASSERT_TRUE (handler.waitUntil ([&] { return handler.held == 1; })) << "the connection was not held";

            Socket asked (port);
            const auto sent = juce::Time::getMillisecondCounterHiRes();
            ASSERT_TRUE (asked.send (c.answeredFirst + c.rest));
            if (! c.answeredFirst.empty())
            {
                ASSERT_TRUE (asked.readThrough ("\r\n\r\nok"));
            }
            // Past the grace of a new connection and of a head being read: only its bytes' age keeps it.
            juce::Thread::sleep ((int) juce::jmax (HttpServer::newConnectionGraceMs, HttpServer::headInProgressGraceMs) + 50);

            Socket newcomer (port);
            ASSERT_TRUE (newcomer.send ("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            const auto newcomerStatus = newcomer.status();
            if (juce::Time::getMillisecondCounterHiRes() - sent >= (double) HttpServer::cutShortHeadGraceMs && attempt + 1 < attempts)
            {
                handler.release();
                server.stop();
                continue;
            }
            EXPECT_EQ (newcomerStatus, 503) << "the newcomer took a place that was not free";
            pollfd ended { asked.fd, POLLIN, 0 }; // the server has sent nothing, not even its close
            EXPECT_EQ (::poll (&ended, 1, 0), 0) << "the client whose request was read gave its place";

            // Long after, it is a head cut short: it gives way.
            juce::Thread::sleep ((int) HttpServer::cutShortHeadGraceMs);
            Socket later (port);
            ASSERT_TRUE (later.send ("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            EXPECT_EQ (later.status(), 200);
            EXPECT_TRUE (asked.closedByServer()) << "a head cut short kept its place";
            handler.release();
            server.stop();
            break;
        }
    }
}

// A flood of connections that send nothing, many more than there are places: those over the limit
// wait for a head to answer 503, and past libmicrohttpd's own limit no connection at all was taken,
// so that a client that asked met silence. Those waiting longest with nothing sent are closed; the
// client that asks is answered.
TEST (HttpServer, AFloodOfConnectionsThatSayNothingNeverKeepsAClientThatAsksFromItsAnswer)
{
    PlainHandler handler;
    HttpServer server;
    HttpServer::Options options;
    options.maxConnections = 2;
    options.headerDeadlineSeconds = 120; // the flood is not ended by the head deadline
    ASSERT_TRUE (server.start (options, handler).wasOk());
    const int port = server.getPort();

    // Well past the server's backstop of connections (those that may wait for each place, the places
    // and 64), in bursts that outrun the grace of a new connection, each past the grace of the one before.
    constexpr int bursts = 6, burst = 20;
    static_assert (bursts * burst > (1 + HttpServer::maxWaitingPerPlace) * 2 + 64);
    std::vector<std::unique_ptr<Socket>> silent;
    for (int i = 0; i < bursts; ++i)
    {
        for (int j = 0; j < burst; ++j)
            silent.push_back (std::make_unique<Socket> (port));
        juce::Thread::sleep ((int) HttpServer::newConnectionGraceMs + 10);
    }
    // Those closed have been closed (the rest of the flood waits, whatever the server does).
    const auto open = [&]
    {
        int n = 0;
        for (const auto& s : silent)
        {
            pollfd p { s->fd, POLLIN, 0 };
            n += s->fd >= 0 && ::poll (&p, 1, 0) == 0 ? 1 : 0;
        }
        return n;
    };
    for (const auto until = juce::Time::getMillisecondCounter() + 5000;
         open() > (1 + HttpServer::maxWaitingPerPlace) * options.maxConnections + 1 && juce::Time::getMillisecondCounter() < until;)
        juce::Thread::sleep (10);

    Socket client (port);
    ASSERT_TRUE (client.send ("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const auto status = client.status();
    EXPECT_TRUE (status == 200 || status == 503) << "the client that asked had no answer (" << status << "), "
                                                 << open() << " silent connections open";
    server.stop();
}

// A client may end its side of the connection once its whole request is sent and still read its
// answer: that is no hang-up. Held up on the server's side, such clients keep their places at the
// limit (a newcomer is answered 503) and are answered once their threads run.
TEST (HttpServer, AtTheLimitAClientThatEndsItsSideAfterAWholeRequestKeepsItsPlace)
{
    const std::vector<std::pair<const char*, std::string>> cases {
        { "its body whole, not yet read", "POST /stall HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n0123456789" },
        { "while its answer is made", "GET /block HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" },
    };
    for (const auto& [when, request] : cases)
    {
        SCOPED_TRACE (when);
        HoldingHandler handler;
        HttpServer server;
        LetGo letGo { handler };
        HttpServer::Options options;
        options.maxConnections = 2;
        ASSERT_TRUE (server.start (options, handler).wasOk());
        const int port = server.getPort();

        std::vector<std::unique_ptr<Socket>> halfClosed;
        for (int i = 0; i < options.maxConnections; ++i)
        {
            halfClosed.push_back (std::make_unique<Socket> (port));
            ASSERT_TRUE (halfClosed.back()->send (request));
            ASSERT_EQ (::shutdown (halfClosed.back()->fd, SHUT_WR), 0);
            ASSERT_TRUE (handler.waitUntil ([&] { return handler.held == i + 1; })) << "the connection was not held";
        }
        Socket newcomer (port);
        ASSERT_TRUE (newcomer.send ("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_EQ (newcomer.status(), 503) << "a client that had sent its whole request gave its place";

        handler.release();
        for (const auto& s : halfClosed)
            EXPECT_EQ (s->status(), 200);
        server.stop();
    }
}

TEST (HttpServer, AtTheLimitOnlyIdleOrSlowConnectionsGiveWayNeverAClientWhoseHeadIsBeingRead)
{
    // The client pauses in its head while the burst connects; on a loaded machine this thread
    // may be held up longer than a head being read may pause, and then the case is tried again.
    constexpr int attempts = 10;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        PlainHandler handler;
        HttpServer server;
        HttpServer::Options options;
        options.maxConnections = 4;
        ASSERT_TRUE (server.start (options, handler).wasOk());
        const int port = server.getPort();

        // Three connections that have sent one byte of a request line, and a client that connects
        // at the same time and begins its request a moment later.
        std::vector<std::unique_ptr<Socket>> slow;
        for (int i = 0; i < 3; ++i)
        {
            slow.push_back (std::make_unique<Socket> (port));
            ASSERT_TRUE (slow.back()->send ("P"));
        }
        Socket client (port);
        juce::Thread::sleep ((int) HttpServer::newConnectionGraceMs + 100); // every one is past the grace of a new connection
        const auto headBegun = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (client.send ("POST /call HTTP/1.1\r\nHost: 127.0.0.1\r\n"));

        // A burst of new connections: the three trickling ones give way, the client whose head is
        // arriving does not (a connection of the burst may itself give way once idle).
        std::vector<std::unique_ptr<Socket>> burst;
        for (int i = 0; i < 4; ++i)
            burst.push_back (std::make_unique<Socket> (port));

        const auto paused = juce::Time::getMillisecondCounterHiRes() - headBegun;
        ASSERT_TRUE (client.send ("Content-Length: 2\r\nContent-Type: text/plain\r\n\r\nhi"));
        if (paused >= (double) HttpServer::headInProgressGraceMs && attempt + 1 < attempts)
        {
            // This thread was held up longer than a head may pause and still count as being read:
            // the client was slow by the server's rule, so the case is set up again.
            server.stop();
            continue;
        }
        EXPECT_EQ (client.status(), 200) << "the client mid-request was closed";
        for (const auto& s : slow)
            EXPECT_TRUE (s->closedByServer());

        int served = 0;
        for (const auto& s : burst)
        {
            s->send ("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            const auto status = s->status();
            EXPECT_TRUE (status == 200 || status == 503 || status == 0) << status;
            served += status == 200 ? 1 : 0;
        }
        EXPECT_GE (served, 3);
        server.stop();
        break;
    }
}

TEST (HttpServer, AtTheLimitATricklingHeadGivesWayBeforeAClientThatHasNotAskedYet)
{
    // A client held up between connecting and asking (a busy machine) connected before three
    // that trickle their heads; a newcomer takes the place of a trickling one, not of the client.
    PlainHandler handler;
    HttpServer server;
    HttpServer::Options options;
    options.maxConnections = 4;
    ASSERT_TRUE (server.start (options, handler).wasOk());
    const int port = server.getPort();

    Socket held (port);
    juce::Thread::sleep (20);
    std::vector<std::unique_ptr<Socket>> slow;
    for (int i = 0; i < 3; ++i)
    {
        slow.push_back (std::make_unique<Socket> (port));
        ASSERT_TRUE (slow.back()->send ("P"));
    }
    juce::Thread::sleep ((int) HttpServer::newConnectionGraceMs + 100);
    Socket newcomer (port);

    bool aSlowOneClosed = false;
    for (int i = 0; i < 100 && ! aSlowOneClosed; ++i)
        for (const auto& s : slow)
            aSlowOneClosed = aSlowOneClosed || s->closedByServer (50);
    EXPECT_TRUE (aSlowOneClosed) << "no trickling connection gave its place to the newcomer";
    ASSERT_TRUE (held.send ("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ (held.status(), 200) << "the client that had not asked yet gave its place";
    server.stop();
}

// Clients that ask for a large answer and read none of it: at the limit they give their
// places to newcomers, and once they have taken nothing for the stall time they are reset.
TEST (HttpServer, ClientsThatReadNoneOfTheirAnswerGiveWayAndAreReset)
{
    SizedAnswers handler;
    HttpServer server;
    HttpServer::Options options;
    options.maxConnections = 4;
    options.answerStallSeconds = 3;
    ASSERT_TRUE (server.start (options, handler).wasOk());
    const int port = server.getPort();

    std::vector<std::unique_ptr<Socket>> deaf;
    for (int i = 0; i < options.maxConnections; ++i)
    {
        deaf.push_back (std::make_unique<Socket> (port));
        const int small = 4096;
        ::setsockopt (deaf.back()->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof (small));
        ASSERT_TRUE (deaf.back()->send ("GET /large HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }

    // A newcomer finds a place once the deaf ones have taken nothing for a moment.
    int status = 0;
    for (const auto until = juce::Time::getMillisecondCounter() + 20000; status != 200 && juce::Time::getMillisecondCounter() < until;)
    {
        Socket newcomer (port);
        ASSERT_TRUE (newcomer.send ("GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        status = newcomer.status();
        EXPECT_TRUE (status == 200 || status == 503) << status;
    }
    EXPECT_EQ (status, 200) << "clients that read nothing kept their places";

    // Every deaf one ends, reading nothing: reset rather than left to the kernel's retries.
    for (const auto& s : deaf)
    {
        pollfd p { s->fd, POLLRDHUP, 0 };
        bool ended = false;
        for (const auto until = juce::Time::getMillisecondCounter() + 20000; ! ended && juce::Time::getMillisecondCounter() < until;)
            ended = ::poll (&p, 1, 200) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        EXPECT_TRUE (ended);
    }
    server.stop();
}

// However a connection whose client reads none of its answer ends (the answer stall, or the idle
// time-out), it is reset: its client learns at once, and the kernel does not go on offering the
// answer to a peer whose window stays shut. The end of the connection queued behind the answer
// is not the client taking something.
TEST (HttpServer, AClientThatReadsNoneOfItsAnswerIsResetWhicheverDeadlineEndsItsConnection)
{
    struct Case
    {
        const char* deadline;
        int answerStallSeconds, idleTimeoutSeconds;
    };
    for (const auto& c : { Case { "answer stall", 2, 60 }, Case { "idle time-out", 60, 2 } })
    {
        SCOPED_TRACE (c.deadline);
        SizedAnswers handler;
        HttpServer server;
        HttpServer::Options options;
        options.answerStallSeconds = c.answerStallSeconds;
        options.idleTimeoutSeconds = c.idleTimeoutSeconds;
        ASSERT_TRUE (server.start (options, handler).wasOk());

        std::vector<std::unique_ptr<Socket>> deaf;
        for (int i = 0; i < 6; ++i)
            deaf.push_back (deafClient (server.getPort(), "/large"));
        for (const auto& s : deaf)
            EXPECT_TRUE (resetWithin30s (s->fd)) << "a connection that read nothing was ended without a reset";
        server.stop();
    }
}

// An answer small enough to go into the socket whole ends its request, while its client has taken
// none of it: at the limit that connection is not idle but one whose client reads nothing. It gives
// way once it has taken nothing for a moment, and is reset, not left behind its unsent answer.
TEST (HttpServer, AtTheLimitAClientThatTookNoneOfAnAnswerWrittenWholeGivesWayWithAReset)
{
    SizedAnswers handler;
    HttpServer server;
    HttpServer::Options options;
    options.maxConnections = 1;
    ASSERT_TRUE (server.start (options, handler).wasOk());
    const auto deaf = deafClient (server.getPort(), "/written");

    int status = 0;
    for (const auto until = juce::Time::getMillisecondCounter() + 20000; status != 200 && juce::Time::getMillisecondCounter() < until;)
    {
        Socket newcomer (server.getPort());
        ASSERT_TRUE (newcomer.send ("GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        status = newcomer.status();
        EXPECT_TRUE (status == 200 || status == 503) << status;
    }
    EXPECT_EQ (status, 200) << "the client that reads nothing kept its place";
    EXPECT_TRUE (resetWithin30s (deaf->fd)) << "the connection that gave way was closed behind its unsent answer";
    server.stop();
}

// A refusal given on the head alone (no such model, not signed in) reaches a client that sends its
// body without waiting: the body on its way is read and dropped first. Answered at once, with the
// body unread, the client's sending met a reset and it failed before it read the answer.
TEST (HttpServer, ARefusalBeforeTheBodyReachesAClientSendingItsBody)
{
    struct Refusing final : HttpServer::Handler
    {
        std::optional<HttpResponse> screen (HttpRequest&, int64_t& bodyCap) override
        {
            bodyCap = 64 * 1024 * 1024;
            return HttpResponse::error (503, "not_configured", "No model for this call.");
        }
        HttpResponse handle (HttpRequest&) override { return HttpResponse::error (500, "unexpected", "Not screened."); }
    } handler;
    HttpServer server;
    ASSERT_TRUE (server.start ({}, handler).wasOk());

    const std::string body (1024 * 1024, 'x');
    std::string chunked;
    for (size_t at = 0; at < body.size(); at += 65536)
        chunked += "10000\r\n" + body.substr (at, 65536) + "\r\n";
    chunked += "0\r\n\r\n";
    const std::vector<std::pair<const char*, std::string>> requests {
        { "declared length", "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body },
        { "chunked", "Transfer-Encoding: chunked\r\n\r\n" + chunked },
    };
    for (const auto& [kind, rest] : requests)
    {
        Socket client (server.getPort());
        const auto request = "POST /job HTTP/1.1\r\nHost: 127.0.0.1\r\n" + rest;
        size_t sent = 0;
        while (sent < request.size())
        {
            const auto n = ::send (client.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += (size_t) n;
        }
        EXPECT_EQ (sent, request.size()) << kind << ": the connection was reset while the body was on its way";
        EXPECT_EQ (client.status(), 503) << kind;
    }
    server.stop();
}
} // namespace kavrodaw::net
