#pragma once

#include "backend/AccountService.h"
#include "backend/ActivationPage.h"
#include "backend/Database.h"
#include "net/HttpServer.h"
#include "backend/JobProxy.h"
#include "backend/JobRunner.h"
#include "backend/LlmProxy.h"
#include "backend/YouTubeProxy.h"
#include "backend/ModelConfig.h"
#include "backend/RateLimiter.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace kavrodaw::cloud
{
class RequestCanceller;
}

namespace kavrodaw::backend
{
/** Kavro's own backend service: accounts and device sign-in, the model
    proxies and the job streams, on 127.0.0.1.
*/
class BackendService final : private net::HttpServer::Handler
{
public:
    static constexpr int defaultPort = 47615;

    struct Options
    {
        /** 0 picks a free port. */
        int port = defaultPort;
        /** Holds "backend.db", "backend.json" and "secrets.json". */
        juce::File dataDir;
        /** When set, the bound port is written here once the service listens, and removed at stop. */
        juce::File portFile;
        /** Milliseconds since the epoch; the wall clock when empty. */
        std::function<int64_t()> clock;
        /** Connections served at once; more are answered 503 (see HttpServer). */
        int maxConnections = 32;
        int idleTimeoutSeconds = 30;
        int keepAliveMs = 15000;
    };

    /** Body caps per kind of call. */
    static constexpr int64_t authBodyCap = 1 << 20;
    static constexpr int64_t chatBodyCap = 16 << 20;
    static constexpr int64_t jobBodyCap = 256ll << 20;

    BackendService();
    ~BackendService() override;

    /** "<app data>/Kavro/backend". */
    static juce::File getDefaultDataDir();

    /** Jobs run at once, and jobs that may wait for a worker. */
    static constexpr int jobWorkers = 4;
    static constexpr int jobsWaiting = 16;

    /** Opens the database, reads the models' configuration and starts listening. */
    [[nodiscard]] juce::Result start (const Options& options);

    int getPort() const noexcept { return server.getPort(); }

    /** Ends streams and connections, removes the port file, closes the database. */
    void stop();

    /** The rate-limit figures of the feature calls. */
    struct FeatureLimits
    {
        RateLimiter::Rule jobs { 30, 30 };
        RateLimiter::Rule chat { 60, 60 };
        RateLimiter::Rule feedback { 10, 1 };
    };

private:
    Options options;
    Database database;
    RateLimiter limiter;
    std::unique_ptr<AccountService> accounts;
    std::unique_ptr<ActivationPage> activation;
    net::HttpServer server;
    FeatureLimits featureLimits;
    ModelConfig models;
    std::unique_ptr<LlmProxy> llm;
    std::unique_ptr<JobProxy> jobProxy;
    std::unique_ptr<YouTubeProxy> videoSearch;
    std::unique_ptr<JobRunner> runner;
    bool running = false;
    std::atomic<bool> stopping { false };
    std::mutex cancellersLock;
    std::set<cloud::RequestCanceller*> cancellers; // the upstream calls in flight

    int64_t now() const;

    std::optional<net::HttpResponse> screen (net::HttpRequest& request, int64_t& bodyCap) override;
    net::HttpResponse handle (net::HttpRequest& request) override;

    net::HttpResponse feedback (const net::HttpRequest& request, const juce::var& body);
    net::HttpResponse callModel (const net::HttpRequest& request, const juce::var& body, bool chat);
    /** Runs one upstream call cancellable by the service's stop and by the client hanging up. */
    net::HttpResponse callUpstream (const net::HttpRequest& request, const char* what,
                                    const std::function<net::HttpResponse (cloud::RequestCanceller*)>& call);
    net::HttpResponse startJob (const net::HttpRequest& request, const std::string& name, const juce::var& body);
    /** "/generate": the "acestep" job answered inline. */
    net::HttpResponse generateInline (const juce::var& body);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackendService)
};
} // namespace kavrodaw::backend
