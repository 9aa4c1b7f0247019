#include "McpHarness.h"

#include "ai/tools/ToolGroups.h"
#include "app/OutsideText.h"
#include "app/WebSocketFrame.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kavrodaw::test
{
namespace
{
    /** A client write that fails instead of raising SIGPIPE when the server has already closed. */
    bool sendNoSignal (juce::StreamingSocket& socket, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto written = ::send (socket.getRawSocketHandle(), bytes, size, MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            bytes += written;
            size -= (size_t) written;
        }
        return true;
    }
} // namespace

McpHarness::McpHarness (mcp::MCPServer::Options options) : project (makeDemoProject (&info))
{
    ai::registerBuiltInTools (registry);
    server = std::make_unique<mcp::MCPServer> (registry, executor, *project, nullptr, nullptr, options);
    server->start (0, 0);
}

McpHarness::~McpHarness()
{
    server.reset();
}

mcp::MCPServer::Options McpHarness::defaultOptions()
{
    mcp::MCPServer::Options o;
    o.zeroPicksFreePort = true;
    return o;
}

void runWhilePumping (const std::function<void()>& work, int timeoutMs)
{
    std::atomic<bool> done { false };
    std::thread worker ([&] {
        work();
        done = true;
    });
    const bool finished = pumpUntil ([&] { return done.load(); }, timeoutMs);
    worker.join();
    EXPECT_TRUE (finished) << "the client work did not finish in time";
}

HttpReply rawHttp (int port, const juce::String& method, const juce::String& path, const juce::String& extraHeaders,
                   const juce::String& body)
{
    return rawHttpBytes (port, method, path, extraHeaders, body.toStdString());
}

HttpReply rawHttpBytes (int port, const juce::String& method, const juce::String& path, const juce::String& extraHeaders,
                        const std::string& body)
{
    HttpReply reply;
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 2000))
        return reply;
    juce::String request = method + " " + path + " HTTP/1.1\r\n";
    bool hasHost = false;
    for (const auto& line : juce::StringArray::fromLines (extraHeaders))
        hasHost = hasHost || line.startsWithIgnoreCase ("Host:");
    if (! hasHost)
        request << "Host: 127.0.0.1:" << port << "\r\n";
    request << extraHeaders << "Connection: close\r\n\r\n";
    juce::MemoryBlock bytes (request.toRawUTF8(), request.getNumBytesAsUTF8());
    bytes.append (body.data(), body.size());
    sendNoSignal (socket, bytes.getData(), bytes.getSize());

    juce::MemoryBlock in;
    char chunk[65536];
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const int ready = socket.waitUntilReady (true, 200);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const int n = socket.read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            break;
        in.append (chunk, (size_t) n);
    }
    const auto text = in.toString();
    const int split = text.indexOf ("\r\n\r\n");
    if (split < 0)
        return reply;
    const auto lines = juce::StringArray::fromLines (text.substring (0, split));
    reply.status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();
    for (int i = 1; i < lines.size(); ++i)
        reply.headers[lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase()]
            = lines[i].fromFirstOccurrenceOf (":", false, false).trim();
    reply.body = text.substring (split + 4);
    return reply;
}

HttpReply postMcp (int port, const juce::String& body, const juce::String& sessionId)
{
    juce::String headers = "Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\nContent-Length: "
                           + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\n";
    if (sessionId.isNotEmpty())
        headers << "Mcp-Session-Id: " << sessionId << "\r\n";
    return rawHttp (port, "POST", "/mcp", headers, body);
}

HttpReply postMcpBytes (int port, const std::string& body, const juce::String& sessionId)
{
    juce::String headers = "Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\nContent-Length: "
                           + juce::String ((int) body.size()) + "\r\n";
    if (sessionId.isNotEmpty())
        headers << "Mcp-Session-Id: " << sessionId << "\r\n";
    return rawHttpBytes (port, "POST", "/mcp", headers, body);
}

juce::String initialiseHttp (int port, const juce::String& agent)
{
    const auto reply = postMcp (port, initializeRequest (1, agent));
    EXPECT_EQ (reply.status, 200) << reply.body;
    return reply.headers.count ("mcp-session-id") ? reply.headers.at ("mcp-session-id") : juce::String();
}

juce::String initializeRequest (int id, const juce::String& agent)
{
    return R"({"jsonrpc":"2.0","id":)" + juce::String (id)
           + R"(,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":")"
           + agent + R"(","version":"1"}}})";
}

juce::String toolCall (int id, const juce::String& tool, const juce::String& argumentsJson)
{
    return R"({"jsonrpc":"2.0","id":)" + juce::String (id) + R"(,"method":"tools/call","params":{"name":")" + tool
           + R"(","arguments":)" + argumentsJson + "}}";
}

juce::var parseJsonText (const juce::String& text)
{
    juce::var parsed;
    (void) OutsideText::parseJson (text, OutsideText::JsonType::any, parsed);
    return parsed;
}

juce::var toolPayload (const juce::var& answer)
{
    // No answer (the program ended or did not answer in time) gives no payload, not a crash.
    const auto& content = answer["result"]["content"];
    return content.isArray() && content.size() > 0 ? parseJsonText (content[0]["text"].toString()) : juce::var();
}

bool WsClient::connect (int port, const juce::String& extraHeaders, const juce::String& host)
{
    socket = std::make_unique<juce::StreamingSocket>();
    if (! socket->connect ("127.0.0.1", port, 2000))
        return false;
    juce::String request = "GET / HTTP/1.1\r\n";
    if (host.isNotEmpty())
        request << "Host: " << host << ":" << port << "\r\n";
    request << "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\n"
            << extraHeaders << "\r\n";
    sendBytes (request.toRawUTF8(), request.getNumBytesAsUTF8());

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto text = pending.toString();
        const int end = text.indexOf ("\r\n\r\n");
        if (end >= 0)
        {
            handshakeAnswer = text.substring (0, end + 4);
            pending.removeSection (0, (size_t) end + 4);
            return handshakeAnswer.startsWith ("HTTP/1.1 101");
        }
        if (socket->waitUntilReady (true, 100) > 0)
        {
            char chunk[4096];
            const int n = socket->read (chunk, (int) sizeof (chunk), false);
            if (n <= 0)
                break;
            pending.append (chunk, (size_t) n);
        }
    }
    handshakeAnswer = pending.toString();
    return false;
}

void WsClient::limitReceiveBuffer (int bytes)
{
    if (socket != nullptr)
        ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof (bytes));
}

bool WsClient::waitForServerToEnd (int timeoutMs)
{
    return socket != nullptr && test::waitForServerToEnd (socket->getRawSocketHandle(), timeoutMs);
}

bool WsClient::sendBytes (const void* data, size_t size)
{
    return socket != nullptr && socket->isConnected() && sendNoSignal (*socket, data, size);
}

bool WsClient::sendFrame (juce::uint8 firstByte, const juce::MemoryBlock& payload, bool masked)
{
    juce::MemoryBlock frame;
    const auto n = payload.getSize();
    juce::uint8 header[14];
    size_t h = 0;
    header[h++] = firstByte;
    const juce::uint8 maskBit = masked ? 0x80 : 0;
    if (n <= 125)
        header[h++] = (juce::uint8) (maskBit | n);
    else if (n <= 65535)
    {
        header[h++] = maskBit | 126;
        header[h++] = (juce::uint8) (n >> 8);
        header[h++] = (juce::uint8) n;
    }
    else
    {
        header[h++] = maskBit | 127;
        for (int i = 0; i < 8; ++i)
            header[h++] = (juce::uint8) ((juce::uint64) n >> (56 - 8 * i));
    }
    const juce::uint8 mask[4] = { 0x12, 0x34, 0x56, 0x78 };
    if (masked)
        for (auto b : mask)
            header[h++] = b;
    frame.append (header, h);
    juce::MemoryBlock body (payload);
    if (masked)
        for (size_t i = 0; i < n; ++i)
            static_cast<juce::uint8*> (body.getData())[i] ^= mask[i & 3];
    frame.append (body.getData(), body.getSize());
    return sendBytes (frame.getData(), frame.getSize());
}

bool WsClient::sendText (const juce::String& text)
{
    return sendFrame (0x81, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

bool WsClient::readFrame (int& opcode, juce::MemoryBlock& payload, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        const auto decoded = kavrodaw::decodeFrame (pending.getData(), pending.getSize());
        if (decoded.ok)
        {
            opcode = decoded.frame.opcode;
            payload = decoded.frame.payload;
            pending.removeSection (0, decoded.bytesUsed);
            return true;
        }
        if (socket == nullptr || juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        const int ready = socket->waitUntilReady (true, 50);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        char chunk[65536];
        const int n = socket->read (chunk, (int) sizeof (chunk), false);
        if (n <= 0)
            return false;
        pending.append (chunk, (size_t) n);
    }
}

juce::String WsClient::readText (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        int opcode = 0;
        juce::MemoryBlock payload;
        const auto left = (int) (deadline - juce::Time::getMillisecondCounterHiRes());
        if (left <= 0 || ! readFrame (opcode, payload, left))
            return {};
        if (opcode == kavrodaw::WebSocketFrame::text)
            return payload.toString();
        if (opcode == kavrodaw::WebSocketFrame::ping && ! silent)
            sendFrame (0x8A, payload);
        if (opcode == kavrodaw::WebSocketFrame::close)
        {
            lastCloseStatus = payload.getSize() >= 2 ? (static_cast<const juce::uint8*> (payload.getData())[0] << 8)
                                                           | static_cast<const juce::uint8*> (payload.getData())[1]
                                                     : 0;
            return {};
        }
    }
}

juce::var WsClient::readJson (int timeoutMs)
{
    return parseJsonText (readText (timeoutMs));
}

int WsClient::readCloseStatus (int timeoutMs)
{
    lastCloseStatus = -1;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        int opcode = 0;
        juce::MemoryBlock payload;
        if (! readFrame (opcode, payload, (int) (deadline - juce::Time::getMillisecondCounterHiRes())))
            return lastCloseStatus;
        if (opcode == kavrodaw::WebSocketFrame::close)
        {
            const auto* b = static_cast<const juce::uint8*> (payload.getData());
            return lastCloseStatus = payload.getSize() >= 2 ? (b[0] << 8) | b[1] : 0;
        }
    }
    return lastCloseStatus;
}

juce::var WsClient::call (const juce::String& request, int id, int timeoutMs)
{
    if (! sendText (request))
        return {};
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        const auto left = (int) (deadline - juce::Time::getMillisecondCounterHiRes());
        if (left <= 0)
            return {};
        const auto answer = readJson (left);
        if (answer.isVoid())
            return {};
        if (answer.isObject() && answer.getDynamicObject()->hasProperty ("id") && (int) answer["id"] == id)
            return answer;
    }
}

void WsClient::close()
{
    if (socket != nullptr)
        socket->close();
    socket.reset();
}

bool waitForServerToEnd (int socketHandle, int timeoutMs)
{
    pollfd p { socketHandle, POLLRDHUP, 0 };
    for (const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs; juce::Time::getMillisecondCounterHiRes() < deadline;)
        if (::poll (&p, 1, 100) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return true;
    return false;
}

TricklingClients::TricklingClients (int p, std::string h, int n) : port (p), head (std::move (h)), count (n)
{
    thread = std::thread ([this]
    {
        auto connectLocal = [this]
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
        };
        std::vector<std::pair<int, size_t>> clients ((size_t) count, { -1, 0 });
        while (! stop)
        {
            for (auto& [fd, sent] : clients)
            {
                if (fd < 0)
                {
                    fd = connectLocal();
                    sent = 0;
                }
                if (fd < 0)
                    continue;
                if (sent >= head.size() || ::send (fd, head.data() + sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                {
                    ::close (fd);
                    fd = -1;
                    ++cutOff;
                }
                else
                    ++sent;
            }
            juce::Thread::sleep (100);
        }
        for (auto& client : clients)
            if (client.first >= 0)
                ::close (client.first);
    });
}

TricklingClients::~TricklingClients()
{
    stop = true;
    thread.join();
}
} // namespace kavrodaw::test
