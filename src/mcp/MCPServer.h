#pragma once

#include "app/MessageThreadHop.h"
#include "mcp/MCPEvent.h"
#include "mcp/MCPSession.h"
#include "mcp/MCPToolRegistry.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace kavrodaw
{
class AudioEngine;
class Session;
} // namespace kavrodaw

namespace kavrodaw::model
{
class Project;
class ActionExecutor;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::ai
{
class ActionRegistry;
} // namespace kavrodaw::ai

namespace kavrodaw::mcp
{
class WebSocketTransport;
class HttpTransport;
class ToolCallRunner;

/** The MCP server: JSON-RPC 2.0 ("2024-11-05") for outside agents over a
    WebSocket and a streamable HTTP transport, both on 127.0.0.1.

    Agents list and call the registry's tools, the server's own "daw/..." tools
    and the editor's "ui/..." tools, read resources and subscribe to events.
    Every session has a permission level and a rate limit; every call is kept
    in the audit ring. Requests are read on the transports' threads and run by
    four workers (a call waiting for a song's steps has another thread serve in
    its place, within a bound); each step that touches the project runs on the message
    thread and is waited for at most a fixed time, after which it is withdrawn
    and never runs.

    Construct, start, stop and destroy on the message thread.
*/
class MCPServer final : private juce::ChangeListener
{
public:
    struct Options
    {
        /** A port of 0 picks a free one (tests); otherwise 0 or less leaves that transport off. */
        bool zeroPicksFreePort = false;
        int maxSessions = 16;
        int maxConnectionsPerTransport = 16;
        int workerThreads = 4;
        /** Threads started besides the workers while tool calls wait for a song still being made
            in steps, one for each such call up to this many: reads and other sessions' requests
            are answered meanwhile. */
        int maxWorkersForWaitingCalls = 16;
        int maxQueuedRequests = 64;
        int maxBatchSize = 100;
        int messageThreadTimeoutMs = 30000;
        double rateBurst = 50.0;
        double ratePerSecond = 20.0;
        int webSocketPingIntervalMs = 15000;
        int webSocketSilenceTimeoutMs = 45000;
        int httpSessionIdleMs = 300000;
        int requestTimeoutMs = 10000;
        /** How long an agent waits for a tool call to be prepared (the tool's own work before
            anything changes in the project); past it the agent hears that the call timed out
            and the worker serves the next request. Above the longest network wait of a tool. A
            call whose answer comes after its perform (a song opened in steps) waits for it within
            this time too, counted from the call's start. */
        int toolCallTimeoutMs = 330000;
        /** Tool calls given up on that may still be running before new ones are refused as busy. */
        int maxUnfinishedToolCalls = 8;
        int maxHeaderBytes = 16 * 1024;
        juce::int64 maxMessageBytes = 4 * 1024 * 1024;
        /** Page origins allowed besides the transport's own and the app's (no Origin); the
            setting "mcpAllowedOrigins" adds to them at start. */
        juce::StringArray allowedOrigins;
        /** Tests: called on each WebSocket reader thread before it reads anything, with its connection's
            number (counted from 1), so that a test can hold a reader back as a loaded machine does. */
        std::function<void (int connectionNumber)> onWebSocketReaderStarting;
    };

    static constexpr const char* protocolVersion = "2024-11-05";

    /** Over the session's project, action executor, plug-in manager and engine, offering the registry's tools. */
    MCPServer (Session& session, ai::ActionRegistry& registry, const Options& options);
    MCPServer (ai::ActionRegistry& registry, model::ActionExecutor& executor, model::Project& project,
               plugins::PluginManager* pluginManager, AudioEngine* audioEngine);
    MCPServer (ai::ActionRegistry& registry, model::ActionExecutor& executor, model::Project& project,
               plugins::PluginManager* pluginManager, AudioEngine* audioEngine, const Options& options);
    ~MCPServer() override;

    /** Starts both transports (a second call while running does nothing). A busy
        port is logged and the other transport still starts. */
    void start (int webSocketPort, int httpPort);
    /** Ends every session and stops both transports and the workers. */
    void stop();
    bool isRunning() const;

    /** Calls' steps queued for the message thread and not yet run or withdrawn. For tests. */
    int getNumStepsWaitingForTesting() const { return hop.getNumWaiting(); }
    /** Requests queued for the workers and not yet taken. For tests. */
    int getNumQueuedRequestsForTesting() const;

    /** The bound ports; 0 while a transport is off. */
    int getWebSocketPort() const noexcept;
    int getHttpPort() const noexcept;

    MCPEventBus& eventBus() noexcept { return bus; }
    MCPToolRegistry& toolRegistry() noexcept { return tools; }
    AuditLog& auditLog() noexcept { return audit; }
    MCPSessionTable& sessionTable() noexcept { return sessions; }
    const Options& getOptions() const noexcept { return options; }

    /** Set by "daw/emergencyStop": edit and full calls are refused until the next start. */
    bool isEmergencyStopped() const noexcept { return emergencyStopped.load(); }

    //==============================================================================
    // For the transports.

    /** A new session; when the table is full, the HTTP session idle longest (no request
        waiting, no event stream) is closed to make room. Null when none can be. */
    std::shared_ptr<MCPSession> openSession (MCPSession::Transport transport);
    /** Ends and forgets the session and raises its "agent.disconnected". */
    void closeSession (const juce::String& id, const juce::String& reason);

    /** Hands one parsed message (object or batch) to a worker; done gets the reply
        text, empty when nothing is to be sent. False, without calling done, when
        the queue is full or the server is stopping. */
    bool submit (std::shared_ptr<MCPSession> session, juce::var message, std::function<void (juce::String)> done);

    /** A caller's Origin header (empty when it sent none) that a transport on the port accepts. */
    bool acceptsOrigin (const juce::String& origin, int transportPort) const;

    /** Reads a message's text through the guarded JSON reader; on failure errorText
        holds the answer to send (a parse error, or an invalid request for a lone value). */
    juce::Result parseMessage (const void* data, size_t size, juce::var& message, juce::String& errorText) const;

    /** Handles one parsed message on the calling thread: the reply text, or empty. */
    juce::String process (const std::shared_ptr<MCPSession>& session, const juce::var& message);

    /** A JSON-RPC error answer for every request in the message (one for a
        single message, an array for a batch), or for id null when nothing can be read. */
    static juce::String errorReplyFor (const juce::var& message, int code, const juce::String& text);
    static juce::String errorReply (const juce::var& id, int code, const juce::String& text);

    /** Closes the HTTP sessions idle for longer than their limit and answers how many
        milliseconds remain until the next one could be (-1: no HTTP session is open). A
        worker calls it when that time comes and whenever an HTTP session opens. */
    int sweepIdleSessions();

    enum ErrorCode : int
    {
        parseError = -32700,
        invalidRequest = -32600,
        methodNotFound = -32601,
        invalidParams = -32602,
        internalError = -32603,
        rateLimited = -32001,
        notInitialised = -32002,
        serverBusy = -32003
    };

private:
    /** Tells the sweep of a new HTTP session; passes the session on. */
    std::shared_ptr<MCPSession> opened (std::shared_ptr<MCPSession> session);
    class WorkerPool;
    enum class StepOutcome
    {
        ran,
        timedOut,
        unavailable
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void relay (const MCPEvent& event);

    juce::var processOne (const std::shared_ptr<MCPSession>& session, const juce::var& message);
    /** One message of a batch: its answer, or void when it needs none. */
    juce::var processBatchMessage (const std::shared_ptr<MCPSession>& session, const juce::var& message);
    /** The answer that refuses a batch whole (empty or too long); empty for one that may run. */
    juce::String refuseBatch (const juce::var& message) const;

    struct BatchRun;
    /** Runs a batch's next messages on a worker; hands the rest back to the queue when other
        agents wait, and answers once the last has run (or why the rest will not). */
    void continueBatch (const std::shared_ptr<BatchRun>& run, bool cancelled);
    juce::var initialise (const std::shared_ptr<MCPSession>& session, const juce::var& params);
    juce::var callTool (const std::shared_ptr<MCPSession>& session, const juce::String& name, const juce::var& args);
    juce::var readResource (const juce::String& uri, bool& known);

    struct ToolOutcome;
    ToolOutcome runRegistryTool (const juce::String& name, const juce::var& args);
    /** daw/emergencyStop: stops the transport, silences every note and refuses edits from then on. */
    ToolOutcome emergencyStop (const std::shared_ptr<MCPSession>& session);
    ToolOutcome runUiTool (const juce::String& name, const juce::var& args);

    /** Runs the work on the message thread, waiting at most the time-out; work
        still queued then is withdrawn and never runs. */
    StepOutcome onMessageThread (std::function<void()> work);

    ai::ActionRegistry& registry;
    model::ActionExecutor& executor;
    model::Project& project;
    plugins::PluginManager* pluginManager;
    AudioEngine* audioEngine;
    const Options options;

    MCPEventBus bus;
    MCPToolRegistry tools;
    MCPSessionTable sessions;
    AuditLog audit;

    std::unique_ptr<WorkerPool> workers;
    std::unique_ptr<ToolCallRunner> callRunner;
    std::unique_ptr<WebSocketTransport> webSocket;
    std::unique_ptr<HttpTransport> http;

    // Set at start, before the transports listen; read by their threads.
    juce::StringArray acceptedOrigins;

    std::atomic<bool> running { false };
    std::atomic<bool> stopping { false };
    std::atomic<bool> emergencyStopped { false };

    MessageThreadHop hop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MCPServer)
};
} // namespace kavrodaw::mcp
