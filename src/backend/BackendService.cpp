#include "backend/BackendService.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "app/UserFolders.h"
#include "app/Version.h"
#include "backend/Crypto.h"
#include "backend/GenerateRoute.h"
#include "cloud/HttpStream.h"
#include "backend/ServiceText.h"

#include <sys/stat.h>

namespace kavrodaw::backend
{
namespace
{
    enum class Route
    {
        none,
        health,
        deviceCode,
        deviceToken,
        refresh,
        revoke,
        me,
        activate,
        feedback,
        chat,
        midiEnhance,
        job,
        generate,
        youtubeSearch,
        youtubeDetails
    };

    struct RouteInfo
    {
        Route route = Route::none;
        const char* method = "POST";
        bool bearer = false;
        int64_t cap = 0;
        std::string modelName; // the configuration entry the call needs
    };

    bool isJobName (const std::string& name)
    {
        if (name.empty() || name.size() > 64)
            return false;
        for (auto c : name)
            if (! (std::isalnum ((unsigned char) c) || c == '_' || c == '-'))
                return false;
        return true;
    }

    RouteInfo classify (const std::string& path)
    {
        if (path == "/health")
            return { Route::health, "GET", false, 0, {} };
        if (path == "/auth/device/code")
            return { Route::deviceCode, "POST", false, BackendService::authBodyCap, {} };
        if (path == "/auth/device/token")
            return { Route::deviceToken, "POST", false, BackendService::authBodyCap, {} };
        if (path == "/auth/refresh")
            return { Route::refresh, "POST", false, BackendService::authBodyCap, {} };
        if (path == "/auth/revoke")
            return { Route::revoke, "POST", false, BackendService::authBodyCap, {} };
        if (path == "/me")
            return { Route::me, "GET", true, 0, {} };
        if (path == "/activate")
            return { Route::activate, "", false, BackendService::authBodyCap, {} };
        if (path == "/feedback")
            return { Route::feedback, "POST", true, BackendService::authBodyCap, {} };
        if (path == "/inference/llm/chat")
            return { Route::chat, "POST", true, BackendService::chatBodyCap, "llm" };
        if (path == "/inference/llm/midi_enhance")
            return { Route::midiEnhance, "POST", true, BackendService::authBodyCap, "llm" };
        if (path == "/generate")
            return { Route::generate, "POST", false, GenerateRoute::bodyCap, "acestep" };
        if (path == "/inference/minimax/music")
            return { Route::job, "POST", true, BackendService::jobBodyCap, "minimax" };
        if (path == "/inference/youtube/search")
            return { Route::youtubeSearch, "POST", true, BackendService::authBodyCap, "youtube" };
        if (path == "/inference/youtube/details")
            return { Route::youtubeDetails, "POST", true, BackendService::authBodyCap, "youtube" };
        if (path == "/inference/tutorial/analyze")
            return { Route::job, "POST", true, BackendService::jobBodyCap, "tutorial" };
        const std::string runpod = "/inference/runpod/";
        if (path.rfind (runpod, 0) == 0 && isJobName (path.substr (runpod.size())))
            return { Route::job, "POST", true, BackendService::jobBodyCap, path.substr (runpod.size()) };
        return {};
    }


    bool isLoopbackAuthority (const std::string& authority)
    {
        return kavrodaw::isLoopbackAuthority (juce::String (authority));
    }


    bool parseJsonBody (const net::HttpRequest& request, juce::var& body, net::HttpResponse& refusal)
    {
        const auto result = OutsideText::parseJsonBytes (request.body.data(), request.body.size(), OutsideText::JsonType::object, body);
        if (result.failed())
        {
            refusal = net::HttpResponse::error (400, "bad_request", "The request body is not a JSON object: " + result.getErrorMessage());
            return false;
        }
        return true;
    }
} // namespace

BackendService::BackendService() = default;

BackendService::~BackendService()
{
    stop();
}

juce::File BackendService::getDefaultDataDir()
{
    return kavroConfigFolder().getChildFile ("backend");
}

int64_t BackendService::now() const
{
    return options.clock ? options.clock() : juce::Time::currentTimeMillis();
}

juce::Result BackendService::start (const Options& o)
{
    options = o;
    if (options.dataDir == juce::File())
        options.dataDir = getDefaultDataDir();
    if (! options.dataDir.createDirectory())
        return juce::Result::fail ("cannot create " + options.dataDir.getFullPathName());
    ::chmod (options.dataDir.getFullPathName().toRawUTF8(), 0700);

    const auto opened = database.open (options.dataDir.getChildFile ("backend.db"));
    if (opened.failed())
        return opened;

    stopping = false;
    models = ModelConfig::load (options.dataDir);
    llm = models.llm ? std::make_unique<LlmProxy> (*models.llm) : nullptr;
    jobProxy = models.jobs ? std::make_unique<JobProxy> (*models.jobs) : nullptr;
    videoSearch = models.youtube ? std::make_unique<YouTubeProxy> (*models.youtube) : nullptr;
    runner = std::make_unique<JobRunner> (jobWorkers, jobsWaiting);
    if (models.llm)
        Logger::info ("KavroBackend: language model " + juce::String (models.llm->kind) + " \"" + juce::String (models.llm->model) + "\" at "
                      + juce::String (models.llm->base));
    if (models.youtube)
        Logger::info ("KavroBackend: video search at " + juce::String (models.youtube->base));
    if (models.jobs)
    {
        juce::StringArray names;
        for (const auto& [name, id] : models.jobs->endpoints)
            names.add (name);
        if (! names.isEmpty())
            Logger::info ("KavroBackend: jobs at " + juce::String (models.jobs->base) + " for " + names.joinIntoString (", "));
        for (const auto& [name, kind] : models.jobs->local)
            Logger::info ("KavroBackend: job \"" + juce::String (name) + "\" runs here with " + juce::String (kind));
    }

    accounts = std::make_unique<AccountService> (database, limiter, [this] { return now(); });
    activation = std::make_unique<ActivationPage> (*accounts);

    net::HttpServer::Options serverOptions;
    serverOptions.port = options.port;
    serverOptions.maxConnections = options.maxConnections;
    serverOptions.idleTimeoutSeconds = options.idleTimeoutSeconds;
    const auto listening = server.start (serverOptions, *this);
    if (listening.failed())
    {
        database.close();
        return listening;
    }
    running = true;

    if (options.portFile != juce::File())
    {
        const auto written = AtomicFileWriter::writeText (options.portFile, juce::String (getPort()) + "\n");
        if (written.failed())
        {
            stop();
            return juce::Result::fail ("cannot write the port file: " + written.getErrorMessage());
        }
    }
    Logger::info ("KavroBackend: listening on http://127.0.0.1:" + juce::String (getPort()));
    return juce::Result::ok();
}

void BackendService::stop()
{
    if (! running)
        return;
    running = false;
    stopping = true;
    {
        // Language-model calls in flight end at once, so their connections can close.
        std::lock_guard<std::mutex> guard (cancellersLock);
        for (auto* c : cancellers)
            c->cancel();
    }
    server.stop();
    if (runner != nullptr)
        runner->stop();
    if (options.portFile != juce::File())
        options.portFile.deleteFile();
    database.close();
    Logger::info ("KavroBackend: stopped");
}

std::optional<net::HttpResponse> BackendService::screen (net::HttpRequest& request, int64_t& bodyCap)
{
    // A page elsewhere can point a name it controls at 127.0.0.1; its Host gives it away.
    if (! isLoopbackAuthority (request.header ("host")))
        return net::HttpResponse::error (421, "misdirected_request", "This service answers only to 127.0.0.1 and localhost.");
    // Only the service's own page, the app (no Origin) and origins listed in backend.json.
    const auto origin = request.header ("origin");
    if (! origin.empty() && ! kavrodaw::isOwnOrListedOrigin (juce::String (origin), getPort(), models.allowedOrigins))
        return net::HttpResponse::error (403, "origin_refused", "Requests from other sites are refused.");

    const auto info = classify (request.path);
    if (info.route == Route::none)
        return net::HttpResponse::error (404, "not_found", "There is no such call.");
    if (info.route == Route::activate ? (request.method != "GET" && request.method != "POST") : request.method != info.method)
        return net::HttpResponse::error (405, "method_not_allowed", "This call takes " + juce::String (info.route == Route::activate ? "GET or POST" : info.method) + ".");

    if (info.bearer)
    {
        AccountService::Identity identity;
        switch (accounts->checkBearer (request.header ("authorization"), identity))
        {
            case AccountService::Bearer::missing:
                return net::HttpResponse::error (401, "auth_missing", "Sign in to use this call.");
            case AccountService::Bearer::invalid:
                return net::HttpResponse::error (401, "auth_invalid", "The access token is not valid; sign in again.");
            case AccountService::Bearer::expired:
                return net::HttpResponse::error (401, "auth_expired", "The access token has expired.");
            case AccountService::Bearer::ok:
                break;
        }
        request.accountId = identity.accountId;
    }

    if (! info.modelName.empty() && ! models.has (info.modelName))
        return net::HttpResponse::error (503, "not_configured",
                                    "The local Kavro service has no model configured for \"" + juce::String (info.modelName) + "\". See the README.");

    const auto account = std::to_string (request.accountId);
    if (info.route == Route::feedback && ! limiter.take ("feedback:" + account, featureLimits.feedback, now()))
        return net::HttpResponse::error (429, "rate_limited", "Too much feedback at once; wait a minute.");
    if ((info.route == Route::chat || info.route == Route::midiEnhance) && ! limiter.take ("chat:" + account, featureLimits.chat, now()))
        return net::HttpResponse::error (429, "rate_limited", "Too many language-model requests; wait a minute.");
    if ((info.route == Route::job || info.route == Route::generate) && ! limiter.take ("jobs:" + account, featureLimits.jobs, now()))
        return net::HttpResponse::error (429, "rate_limited", "Too many jobs; wait a minute.");

    bodyCap = info.cap;
    return std::nullopt;
}

net::HttpResponse BackendService::handle (net::HttpRequest& request)
{
    const auto info = classify (request.path);
    switch (info.route)
    {
        case Route::health:
            return net::HttpResponse::json (200, makeObject ({ { "status", "ok" }, { "service", "KavroBackend" }, { "version", update::currentVersion } }));

        case Route::activate:
            return request.method == "GET" ? activation->get (request) : activation->post (request);

        case Route::deviceCode:
            return accounts->issueDeviceCode ("http://" + request.header ("host"));

        case Route::me:
        {
            const auto rows = database.query ("SELECT email FROM accounts WHERE id = ?", { request.accountId });
            if (! rows || rows->empty())
                return net::HttpResponse::error (401, "auth_invalid", "The account no longer exists.");
            return net::HttpResponse::json (200, makeObject ({ { "user_id", juce::String (request.accountId) },
                                                      { "email", juce::String (Database::asText (rows->front()[0])) } }));
        }

        default:
            break;
    }

    juce::var body;
    net::HttpResponse refusal;
    if (! parseJsonBody (request, body, refusal))
        return refusal;

    switch (info.route)
    {
        case Route::deviceToken:
            return accounts->pollDeviceToken (body);
        case Route::refresh:
            return accounts->refresh (body);
        case Route::revoke:
            return accounts->revoke (body);
        case Route::feedback:
            return feedback (request, body);
        case Route::chat:
        case Route::midiEnhance:
            return callModel (request, body, info.route == Route::chat);
        case Route::youtubeSearch:
        case Route::youtubeDetails:
            return callUpstream (request, "video search", [this, &body, search = info.route == Route::youtubeSearch] (cloud::RequestCanceller* c)
            { return search ? videoSearch->search (body, c) : videoSearch->details (body, c); });
        case Route::job:
            return startJob (request, info.modelName, body);
        case Route::generate:
            return generateInline (body);
        default:
            return net::HttpResponse::error (404, "not_found", "There is no such call.");
    }
}

net::HttpResponse BackendService::callModel (const net::HttpRequest& request, const juce::var& body, bool chat)
{
    return callUpstream (request, "language-model", [this, &body, chat] (cloud::RequestCanceller* canceller)
    { return chat ? llm->chat (body, canceller) : llm->midiEnhance (body, canceller); });
}

net::HttpResponse BackendService::callUpstream (const net::HttpRequest& request, const char* what,
                                                const std::function<net::HttpResponse (cloud::RequestCanceller*)>& call)
{
    cloud::RequestCanceller canceller;
    {
        std::lock_guard<std::mutex> guard (cancellersLock);
        cancellers.insert (&canceller);
        if (stopping)
            canceller.cancel();
    }
    // The upstream may take longer than a connection may stay idle; a client that hangs up
    // meanwhile ends the call upstream at once.
    net::HttpServer::holdConnection (request.connection, true, options.idleTimeoutSeconds);
    net::HttpResponse reply;
    {
        const net::HttpServer::HangUpWatch watch (request, [&canceller] { canceller.cancel(); });
        reply = call (&canceller);
    }
    net::HttpServer::holdConnection (request.connection, false, options.idleTimeoutSeconds);
    if (canceller.isCancelled() && ! stopping)
        Logger::info ("KavroBackend: a " + juce::String (what) + " call ended because its client hung up");
    {
        std::lock_guard<std::mutex> guard (cancellersLock);
        cancellers.erase (&canceller);
    }
    return reply;
}

net::HttpResponse BackendService::startJob (const net::HttpRequest& request, const std::string& name, const juce::var& body)
{
    if (name == "midi_loop")
        if (const auto problem = JobProxy::checkLoopRequest (body); problem.isNotEmpty())
            return net::HttpResponse::error (422, "invalid_loop_plan", problem);

    const auto id = Crypto::randomToken (12);
    const auto accountId = request.accountId;
    database.execute ("INSERT INTO jobs (id, account_id, name, state, created_ms) VALUES (?, ?, ?, 'queued', ?)", { id, accountId, name, now() });
    auto job = runner->submit ([this, id, name, body] (Job& j)
    {
        // The final state is always written: a row left 'running' would show a job that no longer runs.
        const auto finish = [&] (const juce::String& state)
        {
            if (database.execute ("UPDATE jobs SET state = ?, finished_ms = ? WHERE id = ?", { state.toStdString(), now(), id }) != 1)
                Logger::error ("KavroBackend: job \"" + juce::String (name) + "\" ended " + state + " but its row could not be updated");
        };
        if (j.isCancelled())
            return finish ("cancelled");
        database.execute ("UPDATE jobs SET state = 'running' WHERE id = ?", { id });
        const auto state = jobProxy->run (j, name, body);
        finish (j.isCancelled() ? juce::String ("cancelled") : state);
    });
    if (job == nullptr)
    {
        database.execute ("UPDATE jobs SET state = 'refused', finished_ms = ? WHERE id = ?", { now(), id });
        return net::HttpResponse::error (429, "rate_limited", "The service is running as many jobs as it can; try again shortly.");
    }
    job->emit ("progress", makeObject ({ { "stage", "queued" } }));
    // The request id is the client's text: only its plain characters reach the log.
    const auto requestId = juce::String (request.header ("x-request-id")).retainCharacters ("0123456789ABCDEFabcdef-").substring (0, 64);
    Logger::info ("KavroBackend: job \"" + juce::String (name) + "\" started (request_id=" + requestId + ")");

    net::HttpResponse reply;
    reply.contentType = "text/event-stream";
    reply.stream = std::make_shared<JobStream> (job, options.keepAliveMs);
    return reply;
}

net::HttpResponse BackendService::generateInline (const juce::var& body)
{
    juce::String problem;
    const auto input = GenerateRoute::jobInput (body, problem);
    if (input.isVoid())
        return net::HttpResponse::error (400, "invalid_request", problem);

    auto job = runner->submit ([this, input] (Job& j)
    {
        if (! j.isCancelled())
            jobProxy->run (j, "acestep", input);
    });
    if (job == nullptr)
        return net::HttpResponse::error (429, "rate_limited", "The service is running as many jobs as it can; try again shortly.");
    Logger::info ("KavroBackend: generation started");

    net::HttpResponse reply;
    reply.stream = std::make_shared<GenerateAnswerStream> (job, body, options.keepAliveMs);
    return reply;
}

net::HttpResponse BackendService::feedback (const net::HttpRequest& request, const juce::var& body)
{
    const auto& severity = body["severity"];
    const auto& message = body["message"];
    const auto& context = body["context"];
    if (! severity.isString() || severity.toString().isEmpty() || severity.toString().length() > 32)
        return net::HttpResponse::error (400, "invalid_request", "\"severity\" must be a short text.");
    if (! message.isString() || message.toString().trim().isEmpty() || message.toString().length() > 20000)
        return net::HttpResponse::error (400, "invalid_request", "\"message\" must be a text of 1 to 20000 characters.");
    if (! context.isVoid() && ! context.isUndefined() && ! context.isObject())
        return net::HttpResponse::error (400, "invalid_request", "\"context\" must be an object.");

    const auto contextText = context.isObject() ? JsonWriter::toString (context, true) : juce::String ("{}");
    const int changed = database.execute ("INSERT INTO feedback (account_id, severity, message, context, created_ms) VALUES (?, ?, ?, ?, ?)",
                                          { request.accountId, severity.toString().toStdString(), message.toString().toStdString(),
                                            contextText.toStdString(), now() });
    if (changed != 1)
        return net::HttpResponse::error (500, "internal", "The service could not store the feedback.");
    Logger::info ("KavroBackend: feedback received (" + severity.toString() + ")");
    return net::HttpResponse::json (201, makeObject ({ { "status", "received" } }));
}
} // namespace kavrodaw::backend
