#include "backend/BackendService.h"
#include "backend/HoldingUpstream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
/** One keep-alive connection that sends requests and reads whole answers (Content-Length bodies only). */
struct Connection
{
    int fd = -1;
    std::string buffer;

    explicit Connection (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
        {
            ::close (fd);
            fd = -1;
        }
        int one = 1;
        ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    }
    ~Connection()
    {
        if (fd >= 0)
            ::close (fd);
    }

    /** Sends the request; returns the status and fills body and headers. */
    int exchange (const std::string& request, std::string& head, std::string& body)
    {
        if (fd < 0 || ::send (fd, request.data(), request.size(), MSG_NOSIGNAL) != (ssize_t) request.size())
            return 0;
        char chunk[16384];
        for (;;)
        {
            const auto end = buffer.find ("\r\n\r\n");
            if (end != std::string::npos)
            {
                head = buffer.substr (0, end);
                auto lower = head;
                std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
                const auto at = lower.find ("content-length:");
                const size_t length = at == std::string::npos ? 0 : (size_t) std::atol (head.c_str() + at + 15);
                if (buffer.size() >= end + 4 + length)
                {
                    body = buffer.substr (end + 4, length);
                    buffer.erase (0, end + 4 + length);
                    return std::atoi (head.c_str() + head.find (' ') + 1);
                }
            }
            const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
            if (n <= 0)
                return 0;
            buffer.append (chunk, (size_t) n);
        }
    }
};

std::string cookieFrom (const std::string& head, const std::string& name)
{
    const auto at = head.find (name + "=");
    if (at == std::string::npos)
        return {};
    const auto start = at + name.size() + 1;
    return head.substr (start, head.find (';', start) - start);
}

std::string jsonText (const std::string& body, const char* member)
{
    return juce::JSON::parse (juce::String (body))[member].toString().toStdString();
}

/** Signs a new account in through the activation page, moving the clock past the first poll. */
std::string signIn (int port, std::atomic<int64_t>& clockMs)
{
    Connection c (port);
    const auto hostLine = "Host: 127.0.0.1:" + std::to_string (port) + "\r\n";
    std::string head, body;
    c.exchange ("POST /auth/device/code HTTP/1.1\r\n" + hostLine + "Content-Length: 2\r\n\r\n{}", head, body);
    const auto deviceCode = jsonText (body, "device_code");
    const auto userCode = jsonText (body, "user_code");
    c.exchange ("GET /activate HTTP/1.1\r\n" + hostLine + "\r\n", head, body);
    const auto csrf = cookieFrom (head, "kavro_csrf");
    const auto form = [&] (const std::string& fields, const std::string& cookies)
    {
        const auto text = fields + "&csrf=" + juce::URL::addEscapeChars (csrf, true).toStdString();
        c.exchange ("POST /activate HTTP/1.1\r\n" + hostLine + "Origin: http://127.0.0.1:" + std::to_string (port)
                        + "\r\nCookie: " + cookies + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                        + std::to_string (text.size()) + "\r\n\r\n" + text,
                    head, body);
    };
    form ("action=signup&email=bench%40example.com&password=bench+password", "kavro_csrf=" + csrf);
    const auto session = cookieFrom (head, "kavro_session");
    form ("action=approve&code=" + userCode, "kavro_csrf=" + csrf + "; kavro_session=" + session);
    clockMs += 5000;
    const std::string poll = "{\"device_code\": \"" + deviceCode + "\"}";
    c.exchange ("POST /auth/device/token HTTP/1.1\r\n" + hostLine + "Content-Length: " + std::to_string (poll.size()) + "\r\n\r\n" + poll,
                head, body);
    return jsonText (body, "access_token");
}
} // namespace

// "/me" answered to 16 clients on keep-alive connections at once: requests per second and the 99th percentile.
static void BM_MeWithSixteenClients (benchmark::State& state)
{
    const auto dataDir = juce::File::createTempFile ("kavro-backend-bench");
    dataDir.createDirectory();
    std::atomic<int64_t> clockMs { juce::Time::currentTimeMillis() };
    {
        kavrodaw::backend::BackendService service;
        kavrodaw::backend::BackendService::Options options;
        options.port = 0;
        options.dataDir = dataDir;
        options.clock = [&clockMs] { return clockMs.load(); };
        if (service.start (options).failed())
        {
            state.SkipWithError ("the service did not start");
            return;
        }
        const auto port = service.getPort();
        const auto token = signIn (port, clockMs);
        const auto request = "GET /me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";

        constexpr int clients = 16;
        constexpr int perClient = 2000;
        for (auto _ : state)
        {
            std::vector<std::vector<double>> latencies (clients);
            std::atomic<int> failures { 0 };
            const auto started = std::chrono::steady_clock::now();
            std::vector<std::thread> threads;
            for (int t = 0; t < clients; ++t)
                threads.emplace_back ([&, t]
                {
                    Connection c (port);
                    std::string head, body;
                    latencies[(size_t) t].reserve (perClient);
                    for (int i = 0; i < perClient; ++i)
                    {
                        const auto before = std::chrono::steady_clock::now();
                        if (c.exchange (request, head, body) != 200)
                            ++failures;
                        latencies[(size_t) t].push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - before).count());
                    }
                });
            for (auto& th : threads)
                th.join();
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

            std::vector<double> all;
            for (auto& l : latencies)
                all.insert (all.end(), l.begin(), l.end());
            std::sort (all.begin(), all.end());
            state.counters["requests_per_s"] = (double) all.size() / seconds;
            state.counters["p50_us"] = all[all.size() / 2];
            state.counters["p99_us"] = all[all.size() * 99 / 100];
            state.counters["failures"] = failures.load();
            state.SetIterationTime (seconds);
        }
        service.stop();
    }
    dataDir.deleteRecursively();
}
BENCHMARK (BM_MeWithSixteenClients)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

namespace
{
/** A service with its language model at an upstream that holds every call, and a signed-in token. */
struct HeldService
{
    kavrodaw::test::HoldingUpstream upstream;
    juce::File dataDir = juce::File::createTempFile ("kavro-backend-bench");
    std::atomic<int64_t> clockMs { juce::Time::currentTimeMillis() };
    kavrodaw::backend::BackendService service;
    std::string token;
    bool started = false;

    HeldService()
    {
        dataDir.createDirectory();
        dataDir.getChildFile ("backend.json")
            .replaceWithText ("{\"llm\": {\"kind\": \"anthropic\", \"base\": \"" + upstream.getBaseUrl() + "\", \"model\": \"m\"}}");
        const auto secrets = dataDir.getChildFile ("secrets.json");
        secrets.replaceWithText ("{\"llm\": \"bench-key\"}");
        ::chmod (secrets.getFullPathName().toRawUTF8(), 0600);
        kavrodaw::backend::BackendService::Options options;
        options.port = 0;
        options.dataDir = dataDir;
        options.clock = [this] { return clockMs.load(); };
        started = service.start (options).wasOk();
        if (started)
            token = signIn (service.getPort(), clockMs);
    }
    ~HeldService()
    {
        service.stop();
        dataDir.deleteRecursively();
    }
};
} // namespace

// A chat call whose client hangs up: the time until its call to the model has ended (target: under 1 s).
static void BM_ChatHangUpEndsTheModelCall (benchmark::State& state)
{
    HeldService held;
    if (! held.started || held.token.empty())
    {
        state.SkipWithError ("the service did not start");
        return;
    }
    const std::string body = R"({"max_tokens": 64, "messages": [{"role": "user", "content": "hello"}]})";
    const auto request = "POST /inference/llm/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + held.token
                         + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
    for (auto _ : state)
    {
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i)
        {
            auto client = std::make_unique<Connection> (held.service.getPort());
            ::send (client->fd, request.data(), request.size(), MSG_NOSIGNAL);
            if (! kavrodaw::test::waitWithoutMessageLoop ([&] { return held.upstream.getCallsAlive() == 1; }, 10000))
            {
                state.SkipWithError ("the call did not reach the model");
                return;
            }
            const auto left = std::chrono::steady_clock::now();
            client.reset();
            if (! kavrodaw::test::waitWithoutMessageLoop ([&] { return held.upstream.getCallsAlive() == 0; }, 30000))
            {
                state.SkipWithError ("the model call outlived its client");
                return;
            }
            ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - left).count());
        }
        std::sort (ms.begin(), ms.end());
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["max_ms"] = ms.back();
    }
}
BENCHMARK (BM_ChatHangUpEndsTheModelCall)->Iterations (1)->Unit (benchmark::kMillisecond);

// "/health" while 140 clients send their request heads a byte every 100 ms (target: every answer under 1 s).
static void BM_HealthUnderASlowHeaderFlood (benchmark::State& state)
{
    HeldService held;
    if (! held.started)
    {
        state.SkipWithError ("the service did not start");
        return;
    }
    const auto port = held.service.getPort();
    const std::string slowHead = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string (4000, 'a');
    std::atomic<bool> stop { false };
    std::thread flooder ([&]
    {
        std::vector<std::pair<std::unique_ptr<Connection>, size_t>> flood (140);
        while (! stop)
        {
            for (auto& [c, sent] : flood)
            {
                if (c == nullptr || c->fd < 0)
                {
                    c = std::make_unique<Connection> (port);
                    sent = 0;
                }
                if (sent >= slowHead.size() || ::send (c->fd, slowHead.data() + sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                    c.reset();
                else
                    ++sent;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
    });
    for (auto _ : state)
    {
        std::vector<double> ms;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (12);
        while (std::chrono::steady_clock::now() < until)
        {
            const auto before = std::chrono::steady_clock::now();
            Connection c (port);
            std::string head, body;
            const bool ok = c.exchange ("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", head, body) == 200;
            ms.push_back (ok ? std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - before).count() : 1.0e9);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        std::sort (ms.begin(), ms.end());
        state.counters["answers"] = (double) ms.size();
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["max_ms"] = ms.back();
    }
    stop = true;
    flooder.join();
}
BENCHMARK (BM_HealthUnderASlowHeaderFlood)->Iterations (1)->Unit (benchmark::kMillisecond);
