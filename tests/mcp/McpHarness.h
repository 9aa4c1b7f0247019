#pragma once

#include "ai/registry/ActionRegistry.h"
#include "mcp/MCPServer.h"
#include "model/ActionExecutor.h"
#include "support/DemoProject.h"
#include "support/TempAppData.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace kavrodaw::test
{
/** The demo song, a registry, the editor's kind of undo manager and executor,
    and an MCP server over them on free ports of 127.0.0.1. */
struct McpHarness
{
    explicit McpHarness (mcp::MCPServer::Options options = defaultOptions());
    ~McpHarness();

    static mcp::MCPServer::Options defaultOptions();

    TempAppData appData;
    DemoProjectInfo info;
    std::unique_ptr<model::Project> project;
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager, *project };
    ai::ActionRegistry registry;
    std::unique_ptr<mcp::MCPServer> server;
};

/** Runs the work on a thread of its own while this (the message) thread pumps
    the message loop, and returns once it has finished. */
void runWhilePumping (const std::function<void()>& work, int timeoutMs = 60000);

/** JSON text read through the guarded parser; void when it is not JSON. */
juce::var parseJsonText (const juce::String& text);

struct HttpReply
{
    int status = 0;
    std::map<juce::String, juce::String> headers; // names lower-cased
    juce::String body;
    /** The body read as the server's peers read JSON (a surrogate pair is one character). */
    juce::var json() const { return parseJsonText (body); }
};

/** One HTTP/1.1 exchange on a raw socket ("Connection: close"); extra header
    lines end in CR LF. Status 0 when the server closed without an answer. */
HttpReply rawHttp (int port, const juce::String& method, const juce::String& path, const juce::String& extraHeaders,
                   const juce::String& body);

/** The same with the body as raw bytes (which need not be UTF-8). */
HttpReply rawHttpBytes (int port, const juce::String& method, const juce::String& path, const juce::String& extraHeaders,
                        const std::string& body);

/** A POST of JSON to /mcp with the usual headers and the session, if any. */
HttpReply postMcp (int port, const juce::String& body, const juce::String& sessionId = {});
/** The same with the body as raw bytes. */
HttpReply postMcpBytes (int port, const std::string& body, const juce::String& sessionId = {});

/** Initialises an agent over HTTP (expecting success); its session id, empty on failure. */
juce::String initialiseHttp (int port, const juce::String& agent = "test-agent");

/** The initialize request of a test agent. */
juce::String initializeRequest (int id = 1, const juce::String& agent = "test-agent");

/** A WebSocket client on a raw socket: masked frames out, any frames in. */
class WsClient
{
public:
    /** Connects and upgrades; extraHeaders replace nothing (Host is sent unless given). */
    bool connect (int port, const juce::String& extraHeaders = {}, const juce::String& host = "127.0.0.1");
    juce::String handshakeAnswer;

    bool sendText (const juce::String& text);
    /** Sends one frame with the given first byte (opcode and FIN), masked unless told otherwise. */
    bool sendFrame (juce::uint8 firstByte, const juce::MemoryBlock& payload, bool masked = true);
    bool sendBytes (const void* data, size_t size);

    /** The next text message (pings are answered, pongs skipped); empty on close or time-out. */
    juce::String readText (int timeoutMs = 30000);
    /** The next message as JSON. */
    juce::var readJson (int timeoutMs = 30000);
    /** Reads until the server's close frame; its status, or -1 when the socket ended without one. */
    int readCloseStatus (int timeoutMs = 30000);

    /** Sends the request and reads until the answer with its id. */
    juce::var call (const juce::String& request, int id, int timeoutMs = 30000);

    /** Makes the kernel keep little of what arrives unread (a client that reads nothing fills up soon). */
    void limitReceiveBuffer (int bytes);

    /** Waits, reading nothing, until the server has ended the connection; false when it has not within the time. */
    bool waitForServerToEnd (int timeoutMs);

    void close();
    bool isOpen() const { return socket != nullptr && socket->isConnected(); }

    int lastCloseStatus = -1;
    bool silent = false; // when set, pings are not answered

private:
    bool readFrame (int& opcode, juce::MemoryBlock& payload, int timeoutMs);
    std::unique_ptr<juce::StreamingSocket> socket;
    juce::MemoryBlock pending;
};

/** The JSON text of a tools/call request. */
juce::String toolCall (int id, const juce::String& tool, const juce::String& argumentsJson = "{}");

/** The parsed {"success", "result"} or {"error", "code"} object of a tools/call answer. */
juce::var toolPayload (const juce::var& answer);

/** Waits, reading nothing, until the server has ended the connection on the socket
    (it reset it, or shut down its side); false when it has not within the time. */
bool waitForServerToEnd (int socketHandle, int timeoutMs);

/** Clients on a thread of their own that each send one more byte of a request head every
    100 ms and never end it; one the server closes connects again at once and starts over. */
class TricklingClients
{
public:
    TricklingClients (int port, std::string head, int count);
    ~TricklingClients();

    /** How many times the server closed one of them. */
    int timesCutOff() const noexcept { return cutOff.load(); }

private:
    const int port;
    const std::string head;
    const int count;
    std::atomic<bool> stop { false };
    std::atomic<int> cutOff { 0 };
    std::thread thread;
};
} // namespace kavrodaw::test
