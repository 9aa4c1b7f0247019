#include "mcp/MCPServer.h"

#include "ai/context/SessionContextBuilder.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolCall.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "app/Version.h"
#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "mcp/HttpTransport.h"
#include "mcp/JsonRpc.h"
#include "mcp/Permissions.h"
#include "mcp/ToolCallRunner.h"
#include "mcp/WebSocketTransport.h"
#include "model/ActionExecutor.h"
#include "model/DAWAction.h"
#include "model/Project.h"
#include "session/Session.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <thread>

namespace kavrodaw::mcp
{
namespace
{
    juce::var object() { return juce::var (new juce::DynamicObject()); } // owned by the var

    juce::var objectOf (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto result = object();
        for (const auto& [name, value] : properties)
            result.getDynamicObject()->setProperty (name, value);
        return result;
    }

    using jsonrpc::errorObject;
    using jsonrpc::isJsonObject;
    using jsonrpc::resultObject;
    using jsonrpc::toJsonLine;

    juce::var textContent (const juce::String& text)
    {
        return objectOf ({ { "type", "text" }, { "text", text } });
    }

    constexpr const char* resourceUris[] = { "kavro://session/project-state", "kavro://session/plugin-catalog",
                                             "kavro://session/preset-catalog", "kavro://mcp/audit" };
} // namespace

//==============================================================================
/** Named threads (four as a rule) that run queued requests; at most a fixed number wait. */
class MCPServer::WorkerPool final
{
public:
    using Job = std::function<void (bool cancelled)>;

    WorkerPool (MCPServer& s, int threads, int maxQueued, int maxExtra)
        : server (s), limit ((size_t) maxQueued), baseThreads (juce::jmax (1, threads)), maxExtraThreads (juce::jmax (0, maxExtra))
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (int i = 0; i < baseThreads; ++i)
            startWorker();
    }

    /** While a job waits for something that is not a worker's to do (a song's steps, made on
        the message thread), another thread serves the queue in its place, up to a bound of
        such threads: the others' requests are not held behind it. */
    class ScopedWait final
    {
    public:
        explicit ScopedWait (WorkerPool& p) : pool (p) { pool.waitBegins(); }
        ~ScopedWait() { pool.waitEnds(); }

    private:
        WorkerPool& pool;
        JUCE_DECLARE_NON_COPYABLE (ScopedWait)
    };

    ~WorkerPool() { stop(); }

    /** Queues a job for the session (or connection) that `owner` names; `messages` is how many
        requests it answers (a batch's length). */
    bool add (Job job, const void* owner, int messages)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (stopped || queue.size() >= limit)
                return false;
            queue.push_back ({ std::move (job), owner, juce::jmax (1, messages) });
        }
        wake.notify_one();
        return true;
    }

    /** True when a job of another session (or connection) than `owner` waits. */
    bool othersWaiting (const void* owner)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::any_of (queue.begin(), queue.end(), [owner] (const Queued& entry) { return entry.owner != owner; });
    }

    /** Puts back the rest of a job already taken, past the queue's limit, ahead of its owner's
        later jobs so that they still start in the order they came. Once stopped, the rest runs
        cancelled at once. */
    void putBack (Job job, const void* owner, int messages)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (! stopped)
            {
                const auto later = std::find_if (queue.begin(), queue.end(), [owner] (const Queued& entry) { return entry.owner == owner; });
                queue.insert (later, { std::move (job), owner, juce::jmax (1, messages) });
                job = nullptr;
            }
        }
        if (job)
            job (true);
        else
            wake.notify_one();
    }

    void stop()
    {
        std::deque<Queued> dropped;
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopped = true;
            dropped.swap (queue);
        }
        wake.notify_all();
        for (auto& entry : dropped)
            entry.job (true);
        for (auto& t : threadsList)
            t->stopThread (60000);
        threadsList.clear();
    }

    /** Takes the jobs of an owner that has gone out of the queue and runs them cancelled. */
    void dropQueuedOf (const void* owner)
    {
        std::deque<Queued> dropped;
        {
            const std::lock_guard<std::mutex> guard (lock);
            for (auto it = queue.begin(); it != queue.end();)
            {
                if (it->owner == owner)
                {
                    dropped.push_back (std::move (*it));
                    it = queue.erase (it);
                }
                else
                    ++it;
            }
        }
        for (auto& entry : dropped)
            entry.job (true);
    }

    int getNumQueued()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (int) queue.size();
    }

    /** An HTTP session has opened: the sweeping worker looks again when it may go idle. */
    void sessionOpened()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            sweepNeeded = true;
        }
        wake.notify_all();
    }

private:
    struct Worker final : juce::Thread
    {
        Worker (WorkerPool& p, int index) : juce::Thread ("MCP-Worker-" + juce::String (index)), pool (p), number (index) {}
        void run() override
        {
            pool.runWorker (number, *this);
            hasEnded = true;
        }
        WorkerPool& pool;
        int number;
        std::atomic<bool> hasEnded { false };
    };

    /** Under the lock: the threads that serve the queue, those whose jobs wait left aside. */
    int wantedThreads() const { return baseThreads + juce::jmin (waitingJobs, maxExtraThreads); }

    /** Under the lock: one more thread; those of extra threads that have ended go first. */
    void startWorker()
    {
        threadsList.erase (std::remove_if (threadsList.begin(), threadsList.end(),
                                           [] (const std::unique_ptr<Worker>& t) { return t->hasEnded.load() && ! t->isThreadRunning(); }),
                           threadsList.end());
        threadsList.push_back (std::make_unique<Worker> (*this, nextNumber++));
        ++liveThreads;
        threadsList.back()->startThread();
    }

    void waitBegins()
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++waitingJobs;
        if (! stopped && liveThreads < wantedThreads())
            startWorker();
    }

    void waitEnds()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            --waitingJobs;
        }
        // An extra thread idle now finds itself one too many and ends.
        wake.notify_all();
    }

    /** Every worker sleeps until there is a job; the first also wakes when an HTTP session
        may have gone idle, and sweeps. With no work and no HTTP session nobody wakes. */
    void runWorker (int number, juce::Thread& thread)
    {
        const bool sweeps = number == 0;
        int nextSweepMs = -1;
        for (;;)
        {
            Job job;
            bool sweepNow = false;
            {
                std::unique_lock<std::mutex> guard (lock);
                // An extra thread ends once the jobs it stood in for have stopped waiting.
                const bool extra = number >= baseThreads;
                const auto oneTooMany = [this, extra] { return extra && liveThreads > wantedThreads(); };
                const auto ready = [this, sweeps, &oneTooMany] { return stopped || ! queue.empty() || (sweeps && sweepNeeded) || oneTooMany(); };
                if (! sweeps || nextSweepMs < 0)
                    wake.wait (guard, ready);
                else if (! wake.wait_for (guard, std::chrono::milliseconds (nextSweepMs), ready))
                    sweepNow = true;
                if (stopped)
                    return;
                if (queue.empty() && oneTooMany())
                {
                    --liveThreads;
                    return;
                }
                if (sweeps && sweepNeeded)
                {
                    sweepNeeded = false;
                    sweepNow = true;
                }
                if (! queue.empty())
                    job = takeNext();
            }
            if (job)
                job (false);
            if (sweepNow && ! thread.threadShouldExit())
                nextSweepMs = server.sweepIdleSessions();
        }
    }

    struct Queued
    {
        Job job;
        const void* owner = nullptr;
        int messages = 1;
    };

    /** Under the lock: the oldest job of the session with the fewest requests waiting (a batch
        counts each of its messages), so that an agent that floods the server with work, in
        many calls or in long batches, waits behind its own work, not every other agent behind
        it; one session's jobs still start in the order they came. */
    Job takeNext()
    {
        std::map<const void*, int> waiting;
        for (const auto& entry : queue)
            waiting[entry.owner] += entry.messages;
        auto chosen = queue.begin();
        auto fewest = std::numeric_limits<int>::max();
        for (auto it = queue.begin(); it != queue.end(); ++it)
        {
            if (const auto count = waiting[it->owner]; count < fewest)
            {
                chosen = it;
                fewest = count;
            }
        }
        auto job = std::move (chosen->job);
        queue.erase (chosen);
        return job;
    }

    MCPServer& server;
    const size_t limit;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Queued> queue;
    bool stopped = false;
    bool sweepNeeded = false;
    const int baseThreads, maxExtraThreads;
    int liveThreads = 0, waitingJobs = 0, nextNumber = 0;
    std::vector<std::unique_ptr<Worker>> threadsList;
};

//==============================================================================
struct MCPServer::ToolOutcome
{
    bool success = false;
    juce::String code;     // "ok" or the failure's code
    juce::String message;  // the failure's text
    juce::var result;      // what a success reports
    juce::Array<juce::var> extraContent;
    bool toolError = false; // the tool ran and reported an error of its own
    juce::var details;      // the error object a tool answered, when it answered one
};

//==============================================================================
MCPServer::MCPServer (Session& s, ai::ActionRegistry& r, const Options& o)
    : MCPServer (r, s.getActionExecutor(), s.getProject(), &s.getPluginManager(), &s.getAudioEngine(), o)
{
}

MCPServer::MCPServer (ai::ActionRegistry& r, model::ActionExecutor& e, model::Project& p,
                      plugins::PluginManager* pm, AudioEngine* ae)
    : MCPServer (r, e, p, pm, ae, Options {})
{
}

MCPServer::MCPServer (ai::ActionRegistry& r, model::ActionExecutor& e, model::Project& p,
                      plugins::PluginManager* pm, AudioEngine* ae, const Options& o)
    : registry (r), executor (e), project (p), pluginManager (pm), audioEngine (ae), options (o), tools (r),
      sessions (o.maxSessions), hop (o.messageThreadTimeoutMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    bus.setRelay ([this] (const MCPEvent& event) { relay (event); });
    project.addChangeListener (this);
}

MCPServer::~MCPServer()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Unhook first: nothing raised from here on reaches the sessions being torn down.
    bus.setRelay (nullptr);
    project.removeChangeListener (this);
    stop();
}

void MCPServer::start (int webSocketPort, int httpPort)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (running)
        return;

    stopping = false;
    hop.reopen();
    if (emergencyStopped.exchange (false))
        bus.raise (MCPEventType::agentEmergencyStopCleared, object());

    acceptedOrigins = options.allowedOrigins;
    acceptedOrigins.addArray (configuredAllowedOrigins());

    callRunner = std::make_unique<ToolCallRunner> (options.maxUnfinishedToolCalls);
    workers = std::make_unique<WorkerPool> (*this, options.workerThreads, options.maxQueuedRequests, options.maxWorkersForWaitingCalls);

    const auto wanted = [this] (int port) { return port > 0 || (port == 0 && options.zeroPicksFreePort); };

    if (wanted (webSocketPort))
    {
        webSocket = std::make_unique<WebSocketTransport> (*this);
        if (const auto result = webSocket->start (webSocketPort); result.failed())
        {
            Logger::warning ("MCP Server: WebSocket transport not started: " + result.getErrorMessage());
            webSocket.reset();
        }
    }
    if (wanted (httpPort))
    {
        http = std::make_unique<HttpTransport> (*this);
        if (const auto result = http->start (httpPort); result.failed())
        {
            Logger::warning ("MCP Server: HTTP transport not started: " + result.getErrorMessage());
            http.reset();
        }
    }

    running = true;
    Logger::info ("MCP Server started -- WebSocket port " + juce::String (getWebSocketPort()) + ", HTTP port "
                  + juce::String (getHttpPort()));
}

void MCPServer::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! running)
        return;

    stopping = true;
    hop.close(); // pending message-thread steps are withdrawn, never run
    // Tool calls hear that they are to stop before the workers waiting for them are joined.
    if (callRunner != nullptr)
        callRunner->stop();
    if (workers != nullptr)
        workers->stop();

    for (const auto& session : sessions.all())
        closeSession (session->id, "disconnected");

    if (webSocket != nullptr)
        webSocket->stop();
    if (http != nullptr)
        http->stop();
    webSocket.reset();
    http.reset();
    workers.reset();
    callRunner.reset();
    running = false;
    Logger::info ("MCP Server stopped");
}

bool MCPServer::isRunning() const
{
    return running;
}

int MCPServer::getWebSocketPort() const noexcept
{
    return webSocket != nullptr ? webSocket->getPort() : 0;
}

int MCPServer::getHttpPort() const noexcept
{
    return http != nullptr ? http->getPort() : 0;
}

//==============================================================================
std::shared_ptr<MCPSession> MCPServer::openSession (MCPSession::Transport transport)
{
    if (stopping)
        return nullptr;
    if (auto session = sessions.open (transport, options.rateBurst, options.ratePerSecond))
        return opened (session);

    // Full: an HTTP agent that went away without ending its session holds its place only
    // until someone needs it. Sessions in use and WebSocket sessions (whose connection is
    // alive) stay.
    std::shared_ptr<MCPSession> idlest;
    for (const auto& session : sessions.all())
        if (session->transport == MCPSession::Transport::http && ! session->isInUse()
            && (idlest == nullptr || session->getLastActivityMs() < idlest->getLastActivityMs()))
            idlest = session;
    if (idlest == nullptr)
        return nullptr;
    Logger::info ("MCP Server: session table full; closed the HTTP session idle longest (" + idlest->getAgentName() + ")");
    closeSession (idlest->id, "evicted");
    return opened (sessions.open (transport, options.rateBurst, options.ratePerSecond));
}

std::shared_ptr<MCPSession> MCPServer::opened (std::shared_ptr<MCPSession> session)
{
    // An HTTP session may be left without a word: the sweep must know when to look at it.
    if (session != nullptr && session->transport == MCPSession::Transport::http && workers != nullptr)
        workers->sessionOpened();
    return session;
}

void MCPServer::closeSession (const juce::String& id, const juce::String& reason)
{
    const auto session = sessions.remove (id);
    if (session == nullptr)
        return;
    session->end();
    // Whatever it still asked for would be answered to nobody.
    if (workers != nullptr)
        workers->dropQueuedOf (session.get());
    bus.raise (MCPEventType::agentDisconnected,
               objectOf ({ { "sessionId", id }, { "agentName", session->getAgentName() }, { "reason", reason } }));
}

int MCPServer::sweepIdleSessions()
{
    const auto now = juce::Time::currentTimeMillis();
    juce::int64 soonest = -1;
    for (const auto& session : sessions.all())
    {
        if (session->transport != MCPSession::Transport::http)
            continue;
        // A clock set back makes a session look fresh, never idle for longer than its limit.
        const auto idleFor = juce::jmax ((juce::int64) 0, now - session->getLastActivityMs());
        if (idleFor > options.httpSessionIdleMs)
            closeSession (session->id, "heartbeat_timeout");
        else if (const auto left = options.httpSessionIdleMs - idleFor + 1; soonest < 0 || left < soonest)
            soonest = left;
    }
    return (int) soonest;
}

void MCPServer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The project's change messages are already folded into one per loop turn.
    bus.raise (MCPEventType::projectChanged, object());
}

void MCPServer::relay (const MCPEvent& event)
{
    const auto all = sessions.all();
    if (all.empty())
        return;
    const auto text = toJsonLine (objectOf ({ { "jsonrpc", "2.0" },
                                              { "method", "notifications/kavro/event" },
                                              { "params", event.toJson() } }));
    for (const auto& session : all)
        if (session->isInitialised() && session->isSubscribedTo (event.name))
            session->queueNotification (text);
}

//==============================================================================
/** A batch on its way through the workers: its messages run one after another, and between
    two of them the worker serves other agents' waiting requests first. */
struct MCPServer::BatchRun
{
    std::shared_ptr<MCPSession> session;
    juce::var message;
    std::function<void (juce::String)> done;
    int next = 0;
    juce::Array<juce::var> replies;
};

bool MCPServer::submit (std::shared_ptr<MCPSession> session, juce::var message, std::function<void (juce::String)> done)
{
    if (stopping || workers == nullptr)
        return false;
    const void* owner = session.get();
    if (message.isArray() && refuseBatch (message).isEmpty())
    {
        const auto messages = message.size();
        auto run = std::make_shared<BatchRun> (BatchRun { std::move (session), std::move (message), std::move (done), 0, {} });
        return workers->add ([this, run] (bool cancelled) { continueBatch (run, cancelled); }, owner, messages);
    }
    return workers->add ([this, session = std::move (session), message = std::move (message),
                          done = std::move (done)] (bool cancelled) {
        if (cancelled)
        {
            done (errorReplyFor (message, internalError, stopping ? "The MCP server is stopping" : "The session has ended"));
            return;
        }
        done (process (session, message));
    }, owner, 1);
}

void MCPServer::continueBatch (const std::shared_ptr<BatchRun>& run, bool cancelled)
{
    const auto& batch = *run->message.getArray();
    if (cancelled)
    {
        // What was answered stays answered; the rest hears why it was not run.
        const auto why = stopping ? "The MCP server is stopping" : "The session has ended";
        for (int i = run->next; i < batch.size(); ++i)
            if (jsonrpc::hasId (batch[i]))
                run->replies.add (errorObject (batch[i]["id"], internalError, why));
        run->done (run->replies.isEmpty() ? juce::String() : toJsonLine (run->replies));
        return;
    }
    if (run->next == 0 && run->session != nullptr)
        run->session->touch();
    while (run->next < batch.size())
    {
        // A session that ended meanwhile has nobody to answer, nor any right to more calls.
        if (run->session != nullptr && run->session->hasEnded())
            break;
        const auto reply = processBatchMessage (run->session, batch[run->next++]);
        if (! reply.isVoid())
            run->replies.add (reply);
        // A long batch gives way between its messages, so that an agent's single request
        // waits for one of them, not for all.
        if (run->next < batch.size() && workers->othersWaiting (run->session.get()))
        {
            workers->putBack ([this, run] (bool c) { continueBatch (run, c); }, run->session.get(), batch.size() - run->next);
            return;
        }
    }
    run->done (run->replies.isEmpty() ? juce::String() : toJsonLine (run->replies));
}

int MCPServer::getNumQueuedRequestsForTesting() const
{
    return workers != nullptr ? workers->getNumQueued() : 0;
}

juce::String MCPServer::errorReply (const juce::var& id, int code, const juce::String& text)
{
    return jsonrpc::errorReply (id, code, text);
}

juce::String MCPServer::errorReplyFor (const juce::var& message, int code, const juce::String& text)
{
    return jsonrpc::errorReplyFor (message, code, text);
}

bool MCPServer::acceptsOrigin (const juce::String& origin, int transportPort) const
{
    return origin.isEmpty() || kavrodaw::isOwnOrListedOrigin (origin, transportPort, acceptedOrigins);
}

juce::Result MCPServer::parseMessage (const void* data, size_t size, juce::var& message, juce::String& errorText) const
{
    return jsonrpc::parse (data, size, options.maxMessageBytes, message, errorText);
}

juce::String MCPServer::process (const std::shared_ptr<MCPSession>& session, const juce::var& message)
{
    if (session != nullptr)
        session->touch();

    if (const auto* batch = message.getArray())
    {
        if (const auto refusal = refuseBatch (message); refusal.isNotEmpty())
            return refusal;
        juce::Array<juce::var> replies;
        for (const auto& m : *batch)
        {
            // A session that ended meanwhile has nobody to answer, nor any right to more calls.
            if (session != nullptr && session->hasEnded())
                break;
            const auto reply = processBatchMessage (session, m);
            if (! reply.isVoid())
                replies.add (reply);
        }
        return replies.isEmpty() ? juce::String() : toJsonLine (replies);
    }

    const auto reply = processOne (session, message);
    return reply.isVoid() ? juce::String() : toJsonLine (reply);
}

juce::String MCPServer::refuseBatch (const juce::var& message) const
{
    const auto* batch = message.getArray();
    if (batch == nullptr)
        return {};
    if (batch->isEmpty())
        return errorReply ({}, invalidRequest, "Invalid Request: empty batch");
    if (batch->size() > options.maxBatchSize)
        return errorReply ({}, invalidRequest, "Invalid Request: a batch holds at most " + juce::String (options.maxBatchSize) + " messages");
    return {};
}

juce::var MCPServer::processBatchMessage (const std::shared_ptr<MCPSession>& session, const juce::var& message)
{
    // initialize opens a conversation and cannot share a batch.
    if (message.isObject() && message["method"].toString() == "initialize")
        return errorObject (message["id"], invalidRequest, "Invalid Request: initialize cannot be batched");
    return processOne (session, message);
}

juce::var MCPServer::processOne (const std::shared_ptr<MCPSession>& session, const juce::var& message)
{
    const auto envelope = jsonrpc::readEnvelope (message, invalidRequest);
    if (envelope.kind == jsonrpc::Envelope::Kind::invalid)
        return envelope.refusal;
    // Answers from the agent are dropped; notifications ("notifications/initialized" and others) need no answer.
    if (envelope.kind != jsonrpc::Envelope::Kind::request)
        return {};

    const auto& id = envelope.id;
    const auto& name = envelope.method;
    const auto& params = envelope.params;
    const bool paramsAreObject = isJsonObject (params) || params.isVoid();

    if (session == nullptr)
        return errorObject (id, invalidRequest, "Invalid Request: no session");

    if (! session->takeRateToken())
        return errorObject (id, rateLimited, "Rate limited: too many requests");

    if (name == "initialize")
    {
        if (! paramsAreObject)
            return errorObject (id, invalidParams, "Invalid params: initialize takes an object");
        return resultObject (id, initialise (session, params));
    }
    if (name == "ping")
        return resultObject (id, object());

    if (! session->isInitialised())
        return errorObject (id, notInitialised, "Not initialised: send initialize first");

    if (name == "tools/list")
        return resultObject (id, objectOf ({ { "tools", tools.listTools() } }));

    if (name == "tools/call")
    {
        const auto toolName = params["name"];
        const auto args = params["arguments"];
        if (! isJsonObject (params) || ! toolName.isString() || toolName.toString().isEmpty()
            || ! (args.isVoid() || isJsonObject (args)))
            return errorObject (id, invalidParams, "Invalid params: tools/call takes a name and an arguments object");
        return resultObject (id, callTool (session, toolName.toString(), args.isVoid() ? object() : args));
    }

    if (name == "resources/list")
    {
        juce::Array<juce::var> list;
        const char* names[] = { "Project state", "Plug-in catalogue", "Preset catalogue", "MCP audit" };
        for (size_t i = 0; i < std::size (resourceUris); ++i)
            list.add (objectOf ({ { "uri", resourceUris[i] }, { "name", names[i] }, { "mimeType", "application/json" } }));
        return resultObject (id, objectOf ({ { "resources", list } }));
    }

    if (name == "resources/read")
    {
        const auto uri = params["uri"];
        if (! isJsonObject (params) || ! uri.isString())
            return errorObject (id, invalidParams, "Invalid params: resources/read takes a uri");
        bool known = false;
        const auto text = readResource (uri.toString(), known);
        if (! known)
            return errorObject (id, invalidParams, "Unknown resource: " + uri.toString());
        if (! text.isString())
            return errorObject (id, internalError, "timeout");
        juce::Array<juce::var> contents;
        contents.add (objectOf ({ { "uri", uri }, { "mimeType", "application/json" }, { "text", text } }));
        return resultObject (id, objectOf ({ { "contents", contents } }));
    }

    if (name == "kavro/events/subscribe" || name == "kavro/events/unsubscribe")
    {
        const auto events = params["events"];
        if (! paramsAreObject || ! (events.isVoid() || events.isArray()))
            return errorObject (id, invalidParams, "Invalid params: events is an array of event-name prefixes");
        juce::StringArray prefixes;
        if (const auto* list = events.getArray())
            for (const auto& e : *list)
            {
                if (! e.isString())
                    return errorObject (id, invalidParams, "Invalid params: events is an array of event-name prefixes");
                prefixes.add (e.toString());
            }
        if (name == "kavro/events/subscribe" && prefixes.isEmpty())
            prefixes.add ("*");
        const auto now = name == "kavro/events/subscribe" ? session->subscribe (prefixes) : session->unsubscribe (prefixes);
        juce::Array<juce::var> list;
        for (const auto& p : now)
            list.add (p.isEmpty() ? juce::String ("*") : p);
        return resultObject (id, objectOf ({ { "subscribed", list } }));
    }

    return errorObject (id, methodNotFound, "Method not found: " + name);
}

juce::var MCPServer::initialise (const std::shared_ptr<MCPSession>& session, const juce::var& params)
{
    auto agentName = params["clientInfo"]["name"].toString().trim().substring (0, 128);
    if (agentName.isEmpty())
        agentName = "unknown agent";

    // The level is read where settings live; this runs on a worker, so it is asked of the message thread.
    auto level = PermissionLevel::edit;
    if (onMessageThread ([&level] { level = configuredPermissionLevel(); }) != StepOutcome::ran)
        level = PermissionLevel::read;
    session->markInitialised (agentName, level);

    bus.raise (MCPEventType::agentConnected, objectOf ({ { "sessionId", session->id },
                                                         { "agentName", agentName },
                                                         { "level", toText (level) },
                                                         { "transport", session->transport == MCPSession::Transport::http ? "http" : "websocket" } }));

    return objectOf ({ { "protocolVersion", protocolVersion },
                       { "capabilities", objectOf ({ { "tools", objectOf ({ { "listChanged", false } }) },
                                                     { "resources", objectOf ({ { "subscribe", false }, { "listChanged", false } }) } }) },
                       { "serverInfo", objectOf ({ { "name", "Kavro" }, { "version", update::currentVersion } }) } });
}

//==============================================================================
juce::var MCPServer::callTool (const std::shared_ptr<MCPSession>& session, const juce::String& name, const juce::var& args)
{
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    ToolOutcome outcome;

    const auto needed = requiredLevel (registry, name, args);
    const bool known = MCPToolRegistry::isOwnTool (name) || (! MCPToolRegistry::isUiTool (name) && registry.hasAction (name));
    if (! known)
    {
        outcome.code = "unknown_tool";
        outcome.message = "Unknown tool: " + name;
    }
    else if ((int) session->getLevel() < (int) needed)
    {
        outcome.code = "permission_denied";
        outcome.message = "Permission denied: " + name + " needs the " + toText (needed) + " level; this session has "
                          + toText (session->getLevel());
    }
    else if (emergencyStopped && needed != PermissionLevel::read)
    {
        outcome.code = "emergency_stop";
        outcome.message = "Emergency stop is active: edits are refused until the MCP server restarts";
    }
    else if (const auto checked = MCPToolRegistry::isOwnTool (name) ? MCPToolRegistry::checkOwnToolArguments (name, args)
                                                                     : ai::tools::CheckedArguments {};
             ! checked.fits())
    {
        outcome.code = "invalid_arguments";
        outcome.message = checked.refusal;
    }
    else if (name == MCPToolRegistry::emergencyStopTool)
        outcome = emergencyStop (session);
    else if (MCPToolRegistry::isUiTool (name))
        outcome = runUiTool (name, checked.args);
    else
        outcome = runRegistryTool (name, args);

    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    if (outcome.success)
        outcome.code = "ok";

    AuditEntry entry;
    entry.timeMs = juce::Time::currentTimeMillis();
    entry.sessionId = session->id;
    entry.agentName = session->getAgentName();
    entry.tool = name;
    entry.arguments = jsonrpc::toJsonLineStart (args, AuditLog::maxArgumentChars);
    entry.code = outcome.code;
    entry.durationMs = elapsedMs;
    audit.add (entry);

    bus.raise (MCPEventType::agentToolCalled, objectOf ({ { "sessionId", session->id },
                                                          { "agentName", entry.agentName },
                                                          { "tool", name },
                                                          { "code", outcome.code },
                                                          { "durationMs", elapsedMs } }));
    if (! outcome.success)
        bus.raise (MCPEventType::agentError, objectOf ({ { "sessionId", session->id },
                                                         { "agentName", entry.agentName },
                                                         { "tool", name },
                                                         { "code", outcome.code },
                                                         { "message", outcome.message } }));

    juce::Array<juce::var> content;
    if (outcome.success)
    {
        content.add (textContent (toJsonLine (objectOf ({ { "success", true }, { "result", outcome.result } }))));
        content.addArray (outcome.extraContent);
        return objectOf ({ { "content", content }, { "isError", false } });
    }
    auto failure = objectOf ({ { "error", outcome.message }, { "code", outcome.code } });
    if (outcome.details.isObject())
        failure.getDynamicObject()->setProperty ("details", outcome.details);
    content.add (textContent (toJsonLine (failure)));
    return objectOf ({ { "content", content }, { "isError", true } });
}

MCPServer::ToolOutcome MCPServer::runRegistryTool (const juce::String& name, const juce::var& args)
{
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    ToolOutcome outcome;
    const auto fail = [&outcome] (const juce::String& code, const juce::String& message) {
        outcome.code = code;
        outcome.message = message;
        return outcome;
    };

    // The preparation (the tool's own work: queries, network) runs on a thread of the call
    // runner, so that a call that takes too long costs the agent its answer, not a worker.
    // The names a call gives are looked up in the one step that performs it (ToolCall), so
    // that no other session's call runs between the two.
    struct Prepared
    {
        Prepared (const ai::ActionRegistry& r, const juce::String& n, const juce::var& a) : call (r, n, a) {}
        ai::ToolCall call;
        bool ready = false;
    };
    auto prepared = std::make_shared<Prepared> (registry, name, args);
    if (callRunner == nullptr)
        return fail ("execution_failed", "Kavro is closing; nothing was changed");
    // A call that will wait for a song's steps has another thread serve the queue meanwhile,
    // so that reads and other sessions are not answered only once the song is whole.
    std::optional<WorkerPool::ScopedWait> waiting;
    const auto waitsForSong = [this, &name] { return workers != nullptr && ai::ToolCall::waitsForSongBuild (registry, name); };
    if (waitsForSong())
        waiting.emplace (*workers);
    const auto ranUntil = callRunner->run ([this, prepared] (const std::atomic<bool>& cancel)
                                           { prepared->ready = prepared->call.prepare (hop, project, pluginManager, &cancel); },
                                           options.toolCallTimeoutMs);
    switch (ranUntil)
    {
        case ToolCallRunner::Outcome::finished: break;
        case ToolCallRunner::Outcome::timedOut:
            Logger::warning ("MCP Server: " + name + " timed out after " + juce::String (options.toolCallTimeoutMs) + " ms");
            return fail ("timeout", "The call timed out after " + juce::String (options.toolCallTimeoutMs / 1000.0, 1)
                                        + " s; nothing was changed");
        case ToolCallRunner::Outcome::busy:
            return fail ("busy", "Kavro is still ending earlier calls that timed out; nothing was changed. Try again shortly");
        case ToolCallRunner::Outcome::stopped: return fail ("execution_failed", "Kavro is closing; nothing was changed");
    }

    auto& call = prepared->call;
    if (prepared->ready)
    {
        if (! waiting.has_value() && waitsForSong())
            waiting.emplace (*workers);
        ai::ToolCall::awaitSongBuild ({ &call }, hop, nullptr);
        waiting.reset();
        const auto ran = onMessageThread ([&] { ai::ToolCall::performAll ({ &call }, executor, name); });
        if (ran == StepOutcome::timedOut)
            return fail ("timeout", "The call timed out waiting for Kavro; nothing was changed");
        if (ran == StepOutcome::unavailable)
            return fail ("execution_failed", "Kavro is closing; nothing was changed");
        // A call whose effect goes on over the next turns (a song opened in steps) is answered once
        // it is done, within the call's time, another thread serving the queue meanwhile.
        std::optional<WorkerPool::ScopedWait> answerWait;
        if (workers != nullptr && call.waitsForLaterAnswer())
            answerWait.emplace (*workers);
        const auto leftMs = options.toolCallTimeoutMs - (int) (juce::Time::getMillisecondCounterHiRes() - startMs);
        ai::ToolCall::awaitLaterAnswers ({ &call }, hop, nullptr, options.toolCallTimeoutMs > 0 ? juce::jmax (1, leftMs) : 0);
    }

    using Status = ai::ToolCall::Status;
    switch (call.getStatus())
    {
        case Status::done: break;
        case Status::toolError:
        {
            outcome.toolError = true;
            // A tool that answers its error as a JSON object has it read out in words, the
            // object beside them: an agent never gets JSON inside the error's text.
            auto error = ai::ToolCall::readErrorAnswer (call.getText());
            outcome.details = error.details;
            return fail ("tool_error", error.words);
        }
        case Status::refused: return fail ("invalid_arguments", call.getText());
        case Status::unknownTool: return fail ("unknown_tool", call.getText());
        case Status::timedOut: return fail ("timeout", call.getText());
        case Status::failed:
            if (call.getText().trim().isEmpty())
                return fail ("execution_failed", name + " failed; nothing was changed");
            return fail ("execution_failed", ai::ToolCall::readErrorAnswer (call.getText()).words);
        case Status::ready:
        case Status::awaitingConsent:
        case Status::notRun: return fail ("execution_failed", call.getText().isNotEmpty() ? call.getText() : juce::String ("Action execution failed"));
    }

    outcome.success = true;
    outcome.result = call.getText().isNotEmpty() ? call.getText()
                                                 : (call.getDescription().isNotEmpty() ? call.getDescription() : juce::String ("Done"));
    // A tool that answers a JSON object gives it to the agent as one.
    if (const auto* entry = registry.find (name); entry != nullptr && entry->answersJson)
    {
        // Read as any outside JSON is, so that a character written as a surrogate pair stays one.
        juce::var parsed;
        if (OutsideText::parseJson (call.getText(), OutsideText::JsonType::object, parsed).wasOk())
            outcome.result = parsed;
    }
    return outcome;
}

MCPServer::ToolOutcome MCPServer::emergencyStop (const std::shared_ptr<MCPSession>& session)
{
    ToolOutcome outcome;
    // The flag goes up first, so that no edit starts while the transport is being stopped.
    const bool wasStopped = emergencyStopped.exchange (true);
    const auto ran = onMessageThread ([&] {
        if (audioEngine != nullptr)
        {
            if (auto* transport = audioEngine->getTransportController())
                transport->stop();
            audioEngine->sendAllNotesOff();
        }
    });
    if (! wasStopped)
        bus.raise (MCPEventType::agentEmergencyStop,
                   objectOf ({ { "sessionId", session->id }, { "agentName", session->getAgentName() } }));

    if (ran == StepOutcome::timedOut)
    {
        outcome.code = "timeout";
        outcome.message = "The call timed out waiting for Kavro; nothing was changed";
    }
    else if (ran == StepOutcome::unavailable)
    {
        outcome.code = "execution_failed";
        outcome.message = "Action execution failed";
    }
    else
    {
        outcome.success = true;
        outcome.result = "Emergency stop: transport stopped, all notes off; edits are refused until the MCP server restarts";
    }
    return outcome;
}

MCPServer::ToolOutcome MCPServer::runUiTool (const juce::String& name, const juce::var& args)
{
    ToolOutcome outcome;
    const auto fail = [&outcome] (const juce::String& code, const juce::String& message) {
        outcome.code = code;
        outcome.message = message;
        return outcome;
    };

    static const juce::StringArray toggles { "ui/toggleMixer", "ui/toggleDebugConsole", "ui/toggleDebugWindow",
                                             "ui/toggleVeriZudoz", "ui/toggleGamePanel", "ui/toggleSampleBrowser",
                                             "ui/toggleAIChat", "ui/toggleGeneratePanel", "ui/openPluginLibrary" };
    const auto intArg = [&args] (const char* key, int fallback) -> std::optional<int> {
        const auto v = args[key];
        if (v.isVoid())
            return fallback;
        if (! (v.isInt() || v.isInt64() || v.isDouble()) || ! std::isfinite ((double) v))
            return std::nullopt;
        return (int) juce::jlimit (-1.0e6, 1.0e6, (double) v);
    };
    const auto textArg = [&args] (const char* key) { return args[key].toString().substring (0, 1024); };
    const auto boolArg = [&args] (const char* key) { return (bool) args[key]; };

    // Arguments are checked here, off the message thread, before anything runs.
    std::optional<int> width, height;
    ScreenshotOptions shot;
    if (name == "ui/resizeMainWindow")
    {
        width = intArg ("width", -1);
        height = intArg ("height", -1);
        if (! width || ! height || *width < 1 || *height < 1)
            return fail ("invalid_arguments", "width and height are whole numbers of pixels above 0");
    }
    else if (name == "ui/simulateKeyPress")
    {
        if (! args["key"].isString())
            return fail ("invalid_arguments", "key is a text such as \"cmd+z\"");
    }
    else if (name == "ui/screenshot")
    {
        const auto maxW = intArg ("max_width", 0), maxH = intArg ("max_height", 0), delay = intArg ("delay_ms", 0);
        if (! maxW || ! maxH || ! delay)
            return fail ("invalid_arguments", "max_width, max_height and delay_ms are numbers");
        shot.componentId = textArg ("component_id");
        shot.fileName = textArg ("filename");
        shot.useNativeCapture = boolArg ("native");
        shot.maxWidth = *maxW;
        shot.maxHeight = *maxH;
        shot.delayMs = *delay;
        shot.inlineImage = boolArg ("inline");
        shot.forceForeground = boolArg ("force_foreground");
        shot.useScreenCompositor = boolArg ("use_screen_compositor");
    }
    else if (! toggles.contains (name) && name != "ui/getComponentTree")
    {
        return fail ("unknown_tool", "Unknown tool: " + name);
    }

    bool hadListener = false;
    ScreenshotResult shotResult;
    KeyPressAnswer key;
    const auto ran = onMessageThread ([&] {
        auto* listener = tools.uiListener;
        if (listener == nullptr)
            return;
        hadListener = true;
        if (name == "ui/toggleMixer") listener->toggleMixer();
        else if (name == "ui/toggleDebugConsole") listener->toggleDebugConsole();
        else if (name == "ui/toggleDebugWindow") listener->toggleDebugWindow();
        else if (name == "ui/toggleVeriZudoz") listener->toggleVeriZudoz();
        else if (name == "ui/toggleGamePanel") listener->toggleGamePanel();
        else if (name == "ui/toggleSampleBrowser") listener->toggleSampleBrowser();
        else if (name == "ui/toggleAIChat") listener->toggleAICommandPanel();
        else if (name == "ui/toggleGeneratePanel") listener->toggleGeneratePanel();
        else if (name == "ui/openPluginLibrary") listener->openPluginLibrary();
        else if (name == "ui/resizeMainWindow")
        {
            const auto said = listener->resizeMainWindow (*width, *height);
            if (said.isNotEmpty())
                outcome.result = said;
        }
        else if (name == "ui/getComponentTree") outcome.result = listener->getComponentTree();
        else if (name == "ui/simulateKeyPress") key = listener->simulateKeyPress (args["key"].toString());
        else if (name == "ui/screenshot") shotResult = listener->takeScreenshot (shot);
    });
    if (ran == StepOutcome::timedOut)
        return fail ("timeout", "The call timed out waiting for Kavro; nothing was changed");
    if (ran == StepOutcome::unavailable)
        return fail ("execution_failed", "Action execution failed");
    if (! hadListener)
        return fail ("no_ui", "No UI listener registered");
    if (name == "ui/resizeMainWindow" && outcome.result.isVoid())
        return fail ("no_ui", "There is no main window to resize");
    if (! key.done)
        return fail ("tool_error", key.text.isNotEmpty() ? key.text : juce::String ("The key was not taken"));
    if (name == "ui/simulateKeyPress" && key.text.isNotEmpty())
        outcome.result = key.text;

    if (name == "ui/screenshot")
    {
        if (! shotResult.success)
            return fail ("screenshot_failed", shotResult.error.isNotEmpty() ? shotResult.error : juce::String ("screenshot failed"));
        outcome.result = objectOf ({ { "path", shotResult.path },
                                     { "width", shotResult.imageWidth },
                                     { "height", shotResult.imageHeight },
                                     { "componentWidth", shotResult.componentWidth },
                                     { "componentHeight", shotResult.componentHeight },
                                     { "bytes", shotResult.pngSizeBytes } });
        if (shot.inlineImage && shotResult.pngData.getSize() > 0)
            outcome.extraContent.add (objectOf ({ { "type", "image" },
                                                  { "data", juce::Base64::toBase64 (shotResult.pngData.getData(), shotResult.pngData.getSize()) },
                                                  { "mimeType", "image/png" } }));
    }
    else if (outcome.result.isVoid())
    {
        outcome.result = "Done";
    }
    outcome.success = true;
    return outcome;
}

juce::var MCPServer::readResource (const juce::String& uri, bool& known)
{
    known = std::find_if (std::begin (resourceUris), std::end (resourceUris), [&uri] (const char* u) { return uri == u; })
            != std::end (resourceUris);
    if (! known)
        return {};
    if (uri == "kavro://mcp/audit")
        return JsonWriter::toString (audit.toJson(), false, 15);

    juce::String text;
    const auto ran = onMessageThread ([&] {
        if (uri == "kavro://session/project-state")
        {
            const auto playheadBeats = ai::SessionContextBuilder::playheadBeats (project, audioEngine);
            text = JsonWriter::toString (ai::SessionContextBuilder::buildForAgents (project, pluginManager, playheadBeats), false, 15);
        }
        else if (uri == "kavro://session/plugin-catalog")
            text = JsonWriter::toString (juce::var (pluginManager != nullptr ? ai::SessionContextBuilder::buildPluginCatalog (*pluginManager)
                                                                       : juce::Array<juce::var>()),
                                         false, 15);
        else
            text = JsonWriter::toString (ai::SessionContextBuilder::buildStockPresetCatalog(), false, 15);
    });
    return ran == StepOutcome::ran ? juce::var (text) : juce::var();
}

//==============================================================================
MCPServer::StepOutcome MCPServer::onMessageThread (std::function<void()> work)
{
    switch (hop.run (std::move (work)))
    {
        case MessageThreadHop::Outcome::ran:
        case MessageThreadHop::Outcome::threw: return StepOutcome::ran;
        case MessageThreadHop::Outcome::timedOut: return stopping ? StepOutcome::unavailable : StepOutcome::timedOut;
        case MessageThreadHop::Outcome::unavailable: break;
    }
    return StepOutcome::unavailable;
}
} // namespace kavrodaw::mcp
