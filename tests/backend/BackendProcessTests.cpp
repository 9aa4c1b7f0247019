#include "backend/Database.h"
#include "backend/HoldingUpstream.h"
#include "backend/RawHttp.h"
#include "backend/ServiceFixture.h"
#include "backend/ServiceProcess.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
    const std::string executable = KAVRO_BACKEND_EXECUTABLE;

    /** A folder for one test, removed afterwards. */
    struct Scratch
    {
        juce::File dir = juce::File::createTempFile ("kavro-backend-process");
        Scratch() { dir.createDirectory(); }
        ~Scratch() { dir.deleteRecursively(); }
        juce::File operator/ (const char* name) const { return dir.getChildFile (name); }
    };

    struct RunningService
    {
        Scratch scratch;
        std::unique_ptr<ServiceProcess> process;
        int port = 0;

        explicit RunningService (const std::function<void (const juce::File& dataDir)>& prepare = {})
        {
            if (prepare)
            {
                (scratch / "data").createDirectory();
                prepare (scratch / "data");
            }
            process = std::make_unique<ServiceProcess> (
                std::vector<std::string> { executable, "--port", "0", "--data-dir", (scratch / "data").getFullPathName().toStdString(),
                                           "--port-file", (scratch / "port").getFullPathName().toStdString() },
                scratch / "service.log");
            port = ServiceProcess::readPortFile (scratch / "port");
        }

        std::string log() const { return (scratch / "service.log").loadFileAsString().toStdString(); }
    };

    /** A port free on the loopback, below the range the system gives connections their own
        ports from: a port it picked itself could be taken by another test's connection in the
        moment before the service binds it. */
    int freePort()
    {
        static std::atomic<int> next { 20000 + (int) (::getpid() % 500) * 20 };
        for (int tries = 0; tries < 2000; ++tries)
        {
            const int port = 20000 + (next++ - 20000) % 12000;
            const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            address.sin_port = htons ((uint16_t) port);
            const bool bound = ::bind (fd, (sockaddr*) &address, sizeof (address)) == 0;
            ::close (fd);
            if (bound)
                return port;
        }
        return 0;
    }

    bool healthy (int port) { return request (port, "GET", "/health", {}, {}, 2000).status == 200; }

    /** Points the service's jobs, and its language model, at an upstream. */
    void configureModels (const juce::File& dataDir, const juce::String& base)
    {
        dataDir.getChildFile ("backend.json").replaceWithText ("{\"jobs\": {\"base\": \"" + base
                                                               + "\", \"endpoints\": {\"stemsplit\": \"ep\"}}, \"llm\": {\"kind\": "
                                                                 "\"anthropic\", \"base\": \"" + base + "\", \"model\": \"m\"}}");
        const auto secrets = dataDir.getChildFile ("secrets.json");
        secrets.replaceWithText ("{\"jobs\": \"rp-secret-key\", \"llm\": \"llm-secret-key\"}");
        ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
    }

    void configureJobs (const juce::File& dataDir, const ScriptedHttpServer& upstream) { configureModels (dataDir, upstream.getBaseUrl()); }

    /** The jobs the service has not finished with, read from its database. */
    int unfinishedJobs (const juce::File& dataDir)
    {
        backend::Database db;
        if (db.open (dataDir.getChildFile ("backend.db")).failed())
            return -1;
        const auto rows = db.query ("SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running')");
        return rows && ! rows->empty() ? (int) backend::Database::asInt (rows->front()[0]) : -1;
    }

    /** A new account's access token, through the page and one poll (which waits out the first interval). */
    std::string signInTo (int port, const std::string& email)
    {
        const auto code = request (port, "POST", "/auth/device/code", {}, "{}").json();
        const auto userCode = code["user_code"].toString().toStdString();
        Browser browser { port, {}, {} };
        browser.open();
        browser.submit ({ { "action", "signup" }, { "email", email }, { "password", "long enough" } });
        browser.submit ({ { "action", "approve" }, { "code", userCode } });
        juce::Thread::sleep (5100);
        return request (port, "POST", "/auth/device/token", {}, "{\"device_code\": \"" + code["device_code"].toString().toStdString() + "\"}")
            .json()["access_token"]
            .toString()
            .toStdString();
    }

    /** The requests of a load that did not get the answer they should, each with what it got
        instead, so that a failure names its cause: a 503, a connection closed or reset, a refused
        connect or the client's own wait running out. */
    class Misses
    {
    public:
        explicit Misses (juce::uint32 startMs) : start (startMs) {}

        /** True when the reply has the status expected; otherwise notes what came instead. */
        bool check (const std::string& what, int expected, const RawReply& reply)
        {
            if (reply.status == expected)
                return true;
            const auto endedMs = juce::Time::getMillisecondCounter() - start;
            std::lock_guard<std::mutex> guard (lock);
            lines.push_back (what + " (expected " + std::to_string (expected) + ", ended " + std::to_string (endedMs)
                             + " ms into the load): " + reply.describe());
            return false;
        }

        std::string text() const
        {
            std::lock_guard<std::mutex> guard (lock);
            std::string all;
            for (const auto& line : lines)
                all += "\n  " + line;
            return all;
        }

    private:
        const juce::uint32 start;
        mutable std::mutex lock;
        std::vector<std::string> lines;
    };

    /** The HTTP server's own lines of a service's log: what it refused or closed, and why. */
    std::string serverLines (const std::string& log)
    {
        std::string lines;
        size_t start = 0;
        while (start < log.size())
        {
            auto end = log.find ('\n', start);
            if (end == std::string::npos)
                end = log.size();
            const auto line = log.substr (start, end - start);
            if (line.find ("HTTP server") != std::string::npos || line.find ("HTTP:") != std::string::npos)
                lines += "\n  " + line;
            start = end + 1;
        }
        return lines.empty() ? "\n  (none)" : lines;
    }

    /** Opens a job's event stream and returns the socket once the answer's head has come. */
    int openJobStream (int port, const std::string& access)
    {
        const int fd = connectLoopback (port);
        const std::string head = "POST /inference/runpod/stemsplit HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + access
                                 + "\r\nAccept: text/event-stream\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        ::send (fd, head.data(), head.size(), MSG_NOSIGNAL);
        std::string received;
        char buffer[4096];
        const auto until = juce::Time::getMillisecondCounter() + 5000;
        while (received.find ("\r\n\r\n") == std::string::npos && juce::Time::getMillisecondCounter() < until)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, 100) > 0)
            {
                const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
                if (n <= 0)
                    break;
                received.append (buffer, (size_t) n);
            }
        }
        return fd;
    }
} // namespace

TEST (BackendProcess, StartsOnAFreePortSignsAUserInAndLogsNoSecret)
{
    RunningService service;
    ASSERT_GT (service.port, 0) << service.log();
    const auto port = service.port;

    const auto code = request (port, "POST", "/auth/device/code", {}, "{}").json();
    const auto userCode = code["user_code"].toString().toStdString();
    Browser browser { port, {}, {} };
    browser.open ("?code=" + userCode);
    const std::string password = "password in the clear";
    browser.submit ({ { "action", "signup" }, { "email", "lu@example.com" }, { "password", password }, { "code", userCode } });
    browser.submit ({ { "action", "approve" }, { "code", userCode } });

    // The first poll may come one interval after the code.
    juce::Thread::sleep (5100);
    const auto tokens = request (port, "POST", "/auth/device/token", {}, "{\"device_code\": \"" + code["device_code"].toString().toStdString() + "\"}");
    ASSERT_EQ (tokens.status, 200) << tokens.body;
    const auto access = tokens.json()["access_token"].toString().toStdString();
    const auto refresh = tokens.json()["refresh_token"].toString().toStdString();
    EXPECT_EQ (request (port, "GET", "/me", { { "Authorization", "Bearer " + access } }).json()["email"].toString(), "lu@example.com");
    const auto refreshed = request (port, "POST", "/auth/refresh", {}, "{\"refresh_token\": \"" + refresh + "\"}").json()["access_token"].toString();

    // Signing out revokes: the refresh token refreshes nothing after, and the access token is refused.
    const auto revoked = request (port, "POST", "/auth/revoke", {}, "{\"refresh_token\": \"" + refresh + "\"}");
    EXPECT_EQ (revoked.status, 200) << revoked.body;
    const auto afterRevoke = request (port, "POST", "/auth/refresh", {}, "{\"refresh_token\": \"" + refresh + "\"}");
    EXPECT_EQ (afterRevoke.status, 401) << afterRevoke.body;
    EXPECT_EQ (request (port, "GET", "/me", { { "Authorization", "Bearer " + refreshed.toStdString() } }).status, 401);

    ASSERT_TRUE (service.process->signal (SIGTERM));
    EXPECT_EQ (service.process->waitForExit (5000), 0);
    EXPECT_FALSE ((service.scratch / "port").exists()) << "the port file goes with the service";

    const auto log = service.log();
    EXPECT_NE (log.find ("listening on http://127.0.0.1:" + std::to_string (port)), std::string::npos) << log;
    for (const auto& secret : { access, refresh, refreshed.toStdString(), code["device_code"].toString().toStdString(), userCode, password })
        EXPECT_EQ (log.find (secret), std::string::npos) << "logged: " << secret;
}

TEST (BackendProcess, ABusyPortIsReportedAndTheServiceEndsWithAnError)
{
    RunningService first;
    ASSERT_GT (first.port, 0);
    Scratch scratch;
    ServiceProcess second ({ executable, "--port", std::to_string (first.port), "--data-dir", (scratch / "data").getFullPathName().toStdString() },
                           scratch / "log");
    EXPECT_EQ (second.waitForExit (5000), 1);
    EXPECT_NE ((scratch / "log").loadFileAsString().indexOf ("is the port in use?"), -1);
    EXPECT_TRUE (healthy (first.port));
}

TEST (BackendProcess, SigtermEndsTheServiceWithinFiveSecondsWhileStreamsAndConnectionsAreOpen)
{
    ScriptedHttpServer upstream;
    auto slow = ScriptedResponse::json (200, R"({"status": "COMPLETED", "output": {}})");
    slow.delayBeforeHeadersMs = 8000;
    upstream.addRoute ("POST", "/v2/ep/runsync", slow);
    RunningService service ([&] (const juce::File& dataDir) { configureJobs (dataDir, upstream); });
    ASSERT_GT (service.port, 0);
    const auto access = signInTo (service.port, "st@example.com");
    std::vector<int> sockets;
    for (int i = 0; i < 3; ++i)
        sockets.push_back (openJobStream (service.port, access));
    ASSERT_TRUE (upstream.waitForRequests (3)) << "the jobs reached the upstream";
    for (int i = 0; i < 8; ++i)
        sockets.push_back (connectLoopback (service.port)); // idle
    for (int i = 0; i < 4; ++i)
    {
        // A body announced but only half sent keeps its connection's thread reading.
        const int fd = connectLoopback (service.port);
        const std::string head = "POST /auth/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"refresh";
        ::send (fd, head.data(), head.size(), MSG_NOSIGNAL);
        sockets.push_back (fd);
    }
    juce::Thread::sleep (200);

    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (service.process->signal (SIGTERM));
    EXPECT_EQ (service.process->waitForExit (5000), 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    for (auto fd : sockets)
        ::close (fd);
    EXPECT_NE (service.log().find ("jobs at"), std::string::npos) << service.log();
    EXPECT_EQ (service.log().find ("rp-secret-key"), std::string::npos) << "the upstream's key reached the log";
}

TEST (BackendProcess, KeepsAnsweringThroughLoadAndFaultsWithoutGrowing)
{
    ScriptedHttpServer upstream;
    auto slow = ScriptedResponse::json (200, R"({"status": "COMPLETED", "output": {}})");
    slow.delayBeforeHeadersMs = 1000;
    upstream.addRoute ("POST", "/v2/ep/runsync", slow);
    RunningService service ([&] (const juce::File& dataDir) { configureJobs (dataDir, upstream); });
    const auto port = service.port;
    ASSERT_GT (port, 0);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (healthy (port));
    const auto residentBefore = service.process->residentKiB();

    const auto inThreads = [] (int threads, int perThread, const std::function<void (int)>& work)
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back ([&, t] { for (int i = 0; i < perThread; ++i) work (t * perThread + i); });
        for (auto& th : pool)
            th.join();
    };

    // 64 sockets that connect and say nothing, while oversized and malformed requests arrive.
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i)
        idle.push_back (connectLoopback (port));

    std::atomic<int> oversizedRefused { 0 }, malformedRefused { 0 };
    for (auto& fd : idle)
        ::close (fd);
    juce::Thread::sleep (300);

    Misses refusals (juce::Time::getMillisecondCounter());
    inThreads (4, 25, [&] (int i)
    {
        const auto reply = exchange (port, "POST /auth/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000000\r\n\r\n", 5000);
        if (refusals.check ("oversized #" + std::to_string (i), 413, reply))
            ++oversizedRefused;
    });
    const std::vector<std::string> malformed {
        "GET /health\r\n\r\n",
        "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon here\r\n\r\n",
        "POST /auth/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 9\r\n\r\n{\"a\": [1,",
        "POST /auth/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: zz\r\n\r\n",
    };
    inThreads (4, 25, [&] (int i)
    {
        const auto reply = exchange (port, malformed[(size_t) i % malformed.size()], 5000);
        if (refusals.check ("malformed #" + std::to_string (i), 400, reply))
            ++malformedRefused;
    });
    EXPECT_EQ (oversizedRefused.load(), 100) << refusals.text() << "\nthe server said:" << serverLines (service.log());
    EXPECT_EQ (malformedRefused.load(), 100) << refusals.text() << "\nthe server said:" << serverLines (service.log());

    // Job streams cut off by their clients once they have begun.
    const auto access = signInTo (port, "lo@example.com");
    for (int i = 0; i < 20; ++i)
        ::close (openJobStream (port, access));

    // Requests cut off halfway through their bodies.
    for (int i = 0; i < 20; ++i)
    {
        const int fd = connectLoopback (port);
        const std::string head = "POST /auth/refresh HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n\r\n" + std::string (2000, ' ');
        ::send (fd, head.data(), head.size(), MSG_NOSIGNAL);
        ::close (fd);
    }

    std::atomic<int> answered { 0 };
    Misses misses (juce::Time::getMillisecondCounter());
    inThreads (16, 125, [&] (int i)
    {
        const auto reply = i % 2 == 0 ? request (port, "GET", "/health")
                                      : request (port, "GET", "/me", { { "Authorization", "Bearer kva_nobody" } });
        if (misses.check ((i % 2 == 0 ? "GET /health #" : "GET /me #") + std::to_string (i), i % 2 == 0 ? 200 : 401, reply))
            ++answered;
    });
    EXPECT_EQ (answered.load(), 2000) << misses.text() << "\nthe server said:" << serverLines (service.log());
    EXPECT_TRUE (healthy (port));

    // A sanitized service holds freed memory in quarantine, so its resident size says nothing of leaks there.
   #if ! KAVRO_SANITIZED
    const auto grownKiB = service.process->residentKiB() - residentBefore;
    EXPECT_LT (grownKiB, 50 * 1024) << "resident memory grew by " << grownKiB << " KiB";
   #else
    juce::ignoreUnused (residentBefore);
   #endif
}

TEST (BackendProcess, AClientThatHangsUpWhileItsJobStartsLeavesNoUpstreamCallBehind)
{
    HoldingUpstream upstream;
    ASSERT_GT (upstream.getPort(), 0);
    RunningService service ([&] (const juce::File& dataDir) { configureModels (dataDir, upstream.getBaseUrl()); });
    ASSERT_GT (service.port, 0);
    const auto dataDir = service.scratch / "data";
    const auto access = signInTo (service.port, "race@example.com");
    const std::string head = "POST /inference/runpod/stemsplit HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + access
                             + "\r\nAccept: text/event-stream\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

    // The hang-up comes at a different moment of the job's start each time: before the worker
    // takes it, while it hands the cancel on, or once the upstream call is under way. Four
    // workers serve every account: a cancel that went astray would hold one for minutes.
    juce::uint32 slowestMs = 0;
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE ("hang-up " + std::to_string (i));
        const int fd = connectLoopback (service.port);
        ASSERT_GE (fd, 0);
        ::send (fd, head.data(), head.size(), MSG_NOSIGNAL);
        if (i % 4 == 3)
            waitWithoutMessageLoop ([&] { return upstream.getCallsAlive() > 0; }, 5000);
        else
            juce::Thread::sleep (i % 4 * 3);
        ::close (fd);
        const auto left = juce::Time::getMillisecondCounter();

        ASSERT_TRUE (waitWithoutMessageLoop ([&] { return unfinishedJobs (dataDir) == 0 && upstream.getCallsAlive() == 0; }, 20000))
            << upstream.getCallsAlive() << " upstream call(s) still alive";
        slowestMs = std::max (slowestMs, juce::Time::getMillisecondCounter() - left);
    }
    EXPECT_GT (upstream.getCallsReceived(), 0) << "some hang-ups came once the call was under way";
    std::cout << "[          ] slowest end of an upstream call after its client left: " << slowestMs << " ms" << std::endl;
    EXPECT_TRUE (healthy (service.port));
}

TEST (BackendProcess, AnAbandonedChatCallEndsUpstreamAndFreesItsConnection)
{
    HoldingUpstream upstream;
    RunningService service ([&] (const juce::File& dataDir) { configureModels (dataDir, upstream.getBaseUrl()); });
    ASSERT_GT (service.port, 0);
    const auto access = signInTo (service.port, "chat@example.com");
    const std::string body = R"({"max_tokens": 64, "messages": [{"role": "user", "content": "hello"}]})";
    const std::string head = "POST /inference/llm/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + access
                             + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;

    for (int i = 0; i < 3; ++i)
    {
        const int fd = connectLoopback (service.port);
        ::send (fd, head.data(), head.size(), MSG_NOSIGNAL);
        // Reached the model: its request came in whole (a connection alone may still be ended
        // before the request is written, should the client leave then).
        ASSERT_TRUE (waitWithoutMessageLoop ([&] { return upstream.getCallsAlive() == 1 && upstream.getCallsReceived() == i + 1; }, 10000))
            << "the call reached the model";
        ::close (fd);
        const auto left = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (waitWithoutMessageLoop ([&] { return upstream.getCallsAlive() == 0; }, 20000)) << "the model call outlived its client";
        std::cout << "[          ] model call ended " << juce::Time::getMillisecondCounter() - left << " ms after its client left"
                  << std::endl;
    }
    EXPECT_EQ (upstream.getCallsReceived(), 3);
    EXPECT_TRUE (healthy (service.port));
    EXPECT_NE (service.log().find ("ended because its client hung up"), std::string::npos) << service.log();
}

TEST (BackendProcess, ClientsSendingTheirHeadsAByteAtATimeLeaveHealthAnswering)
{
    RunningService service;
    ASSERT_GT (service.port, 0);
    const auto port = service.port;

    // 140 clients that each send one more byte of a request head every 100 ms and never end
    // it; one that is closed connects again at once and starts over.
    const std::string slowHead = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string (4000, 'a');
    struct Slow
    {
        int fd = -1;
        size_t sent = 0;
    };
    std::vector<Slow> flood (140);
    std::atomic<bool> stop { false };
    std::atomic<int> cutOff { 0 };
    std::thread flooder ([&]
    {
        while (! stop)
        {
            for (auto& s : flood)
            {
                if (s.fd < 0)
                {
                    s.fd = connectLoopback (port);
                    s.sent = 0;
                }
                if (s.fd < 0)
                    continue;
                if (s.sent >= slowHead.size() || ::send (s.fd, slowHead.data() + s.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                {
                    ::close (s.fd);
                    s.fd = -1;
                    ++cutOff;
                    continue;
                }
                ++s.sent;
            }
            juce::Thread::sleep (100);
        }
        for (auto& s : flood)
            if (s.fd >= 0)
                ::close (s.fd);
    });

    // Health is asked every 100 ms for longer than the deadline for a request head. A client
    // whose request is late to follow its connection (a busy machine may hold its thread for a
    // while) is judged like the slow ones and may give its place away: it asks again at once,
    // as the program's own checks do at their next turn.
    int asked = 0, answered = 0, askedAgain = 0;
    juce::String firstAnswers; // the statuses of the first tries that failed (0: no answer)
    juce::uint32 slowestMs = 0;
    const auto until = juce::Time::getMillisecondCounter() + 13000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        const auto started = juce::Time::getMillisecondCounter();
        ++asked;
        auto status = request (port, "GET", "/health", {}, {}, 10000).status;
        if (status != 200)
        {
            ++askedAgain;
            firstAnswers << " " << status;
            status = request (port, "GET", "/health", {}, {}, 10000).status;
        }
        if (status == 200)
            ++answered;
        slowestMs = std::max (slowestMs, juce::Time::getMillisecondCounter() - started);
        juce::Thread::sleep (100);
    }
    stop = true;
    flooder.join();

    EXPECT_EQ (answered, asked);
    EXPECT_LE (askedAgain * 10, asked) << "most health checks are answered at the first try";
    std::cout << "[          ] slowest health answer under the flood: " << slowestMs << " ms; asked again "
              << askedAgain << " of " << asked << " times (first answers:" << firstAnswers << ")" << std::endl;
    EXPECT_LT (slowestMs, 5000u) << "health waited behind the slow clients";
    EXPECT_GT (cutOff.load(), 140) << "slow clients are closed, not kept";
    EXPECT_TRUE (healthy (port));
}

TEST (BackendProcess, TheRunScriptLeavesNoServiceBehindHoweverKavroEnds)
{
    const std::string script = std::string (KAVRO_SOURCE_DIR) + "/scripts/with-backend.sh";
    const auto runBeside = [&] (const Scratch& scratch, const std::vector<std::string>& command)
    {
        std::vector<std::string> argv { "/bin/bash", script, executable };
        argv.insert (argv.end(), command.begin(), command.end());
        const int port = freePort();
        auto process = std::make_unique<ServiceProcess> (
            argv, scratch / "script.log",
            std::vector<std::string> { "KAVRO_BACKEND_PORT=" + std::to_string (port),
                                       "KAVRO_BACKEND_DATA_DIR=" + (scratch / "data").getFullPathName().toStdString() });
        return std::make_pair (std::move (process), port);
    };
    const auto leftBehind = [] (const Scratch& scratch)
    {
        // The service is gone once nothing runs with its data folder.
        const auto dataDir = (scratch / "data").getFullPathName().toStdString();
        for (int i = 0; i < 100; ++i)
        {
            if (ServiceProcess::findProcesses ("--data-dir " + dataDir).empty())
                return false;
            juce::Thread::sleep (50);
        }
        return true;
    };

    {
        SCOPED_TRACE ("Kavro ends by itself");
        Scratch scratch;
        auto [process, port] = runBeside (scratch, { "/bin/sh", "-c", "sleep 1" });
        EXPECT_EQ (process->waitForExit (10000), 0);
        EXPECT_FALSE (leftBehind (scratch));
        EXPECT_TRUE ((scratch.dir.getChildFile ("data/backend.db")).existsAsFile()) << "the service ran";
    }
    {
        SCOPED_TRACE ("Kavro is killed");
        Scratch scratch;
        const auto pidFile = (scratch / "app.pid").getFullPathName().toStdString();
        auto [process, port] = runBeside (scratch, { "/bin/sh", "-c", "echo $$ > " + pidFile + "; exec sleep 30" });
        const auto appPid = ServiceProcess::readPortFile (scratch / "app.pid");
        ASSERT_GT (appPid, 0);
        for (int i = 0; i < 300 && ! healthy (port); ++i)
            juce::Thread::sleep (100);
        EXPECT_TRUE (healthy (port)) << "port " << port << ", the script's log:\n" << (scratch / "script.log").loadFileAsString();
        ::kill (appPid, SIGKILL);
        EXPECT_NE (process->waitForExit (10000), -1);
        EXPECT_FALSE (leftBehind (scratch));
        EXPECT_FALSE (healthy (port));
    }
    {
        SCOPED_TRACE ("the script is stopped");
        Scratch scratch;
        const auto pidFile = (scratch / "app.pid").getFullPathName().toStdString();
        auto [process, port] = runBeside (scratch, { "/bin/sh", "-c", "echo $$ > " + pidFile + "; exec sleep 30" });
        const auto appPid = ServiceProcess::readPortFile (scratch / "app.pid");
        ASSERT_GT (appPid, 0);
        for (int i = 0; i < 300 && ! healthy (port); ++i)
            juce::Thread::sleep (100);
        EXPECT_TRUE (healthy (port)) << "port " << port << ", the script's log:\n" << (scratch / "script.log").loadFileAsString();
        process->signal (SIGTERM);
        EXPECT_EQ (process->waitForExit (10000), 143);
        EXPECT_FALSE (leftBehind (scratch));
        EXPECT_NE (::kill (appPid, 0), 0) << "Kavro is stopped with the script";
    }
}
} // namespace kavrodaw::test
