#include "ai/registry/ActionRegistry.h"
#include "ai/tools/ToolGroups.h"
#include "mcp/MCPServer.h"
#include "app/WebSocketFrame.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "ai/tools/ToolGroups.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace
{
using namespace kavrodaw;

void decodeMaskedFrames (benchmark::State& state)
{
    const auto size = (size_t) state.range (0);
    juce::MemoryBlock payload (size, true);
    auto frame = kavrodaw::encodeBinaryFrame (payload.getData(), size);
    // Set the mask bit and insert a mask, as a client sends it.
    juce::MemoryBlock masked;
    const auto* b = static_cast<const juce::uint8*> (frame.getData());
    const size_t header = size <= 125 ? 2 : (size <= 65535 ? 4 : 10);
    masked.append (b, header);
    static_cast<juce::uint8*> (masked.getData())[1] |= 0x80;
    const juce::uint8 mask[4] = { 1, 2, 3, 4 };
    masked.append (mask, 4);
    masked.append (b + header, size);
    for (auto _ : state)
    {
        auto decoded = kavrodaw::decodeFrame (masked.getData(), masked.getSize());
        benchmark::DoNotOptimize (decoded);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) size);
}
BENCHMARK (decodeMaskedFrames)->Arg (128)->Arg (64 * 1024)->Arg (1024 * 1024);

/** A minimal client for the measurements: HTTP over one kept-alive connection,
    WebSocket over one upgraded connection. */
struct Client
{
    /** One request on the kept-alive connection (opened on first use); the whole answer. */
    juce::String http (int port, const juce::String& body, const juce::String& session)
    {
        if (! httpSocket.isConnected() && ! httpSocket.connect ("127.0.0.1", port, 1000))
            return {};
        juce::String request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        if (session.isNotEmpty())
            request << "Mcp-Session-Id: " << session << "\r\n";
        request << "Content-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n\r\n" << body;
        // A large request may take more than one write, and the socket does not block: a full
        // send buffer (EAGAIN) means waiting until the server has read some of it.
        const auto* bytes = request.toRawUTF8();
        for (int sent = 0, total = (int) request.getNumBytesAsUTF8(); sent < total;)
        {
            const int n = httpSocket.write (bytes + sent, total - sent);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && httpSocket.waitUntilReady (false, 5000) > 0)
                continue;
            if (n <= 0)
                return {};
            sent += n;
        }
        for (;;)
        {
            const auto text = httpPending.toString();
            const int end = text.indexOf ("\r\n\r\n");
            if (end >= 0)
            {
                const auto length = text.substring (0, end).fromFirstOccurrenceOf ("Content-Length: ", false, true).getIntValue();
                if ((int) httpPending.getSize() >= end + 4 + length)
                {
                    const auto answer = text.substring (0, end + 4 + length);
                    httpPending.removeSection (0, (size_t) (end + 4 + length));
                    return answer;
                }
            }
            char chunk[65536];
            const int n = httpSocket.waitUntilReady (true, 5000) > 0 ? httpSocket.read (chunk, (int) sizeof (chunk), false) : -1;
            if (n <= 0)
                return {};
            httpPending.append (chunk, (size_t) n);
        }
    }

    bool connectWs (int port)
    {
        if (! ws.connect ("127.0.0.1", port, 1000))
            return false;
        const juce::String request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        ws.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
        char c;
        juce::String head;
        while (! head.endsWith ("\r\n\r\n") && ws.waitUntilReady (true, 5000) > 0 && ws.read (&c, 1, true) == 1)
            head += c;
        return head.startsWith ("HTTP/1.1 101");
    }

    juce::String wsCall (const juce::String& text)
    {
        const auto* utf8 = text.toRawUTF8();
        const auto n = text.getNumBytesAsUTF8();
        juce::MemoryBlock frame;
        juce::uint8 header[8];
        size_t h = 0;
        header[h++] = 0x81;
        if (n <= 125)
            header[h++] = (juce::uint8) (0x80 | n);
        else
        {
            header[h++] = 0x80 | 126;
            header[h++] = (juce::uint8) (n >> 8);
            header[h++] = (juce::uint8) n;
        }
        for (int i = 0; i < 4; ++i)
            header[h++] = 0; // a zero mask leaves the bytes as they are
        frame.append (header, h);
        frame.append (utf8, n);
        ws.write (frame.getData(), (int) frame.getSize());
        for (;;)
        {
            const auto decoded = kavrodaw::decodeFrame (pending.getData(), pending.getSize());
            if (decoded.ok)
            {
                pending.removeSection (0, decoded.bytesUsed);
                if (decoded.frame.opcode == kavrodaw::WebSocketFrame::text)
                    return decoded.frame.textPayload();
                continue;
            }
            char chunk[65536];
            const int r = ws.waitUntilReady (true, 5000) > 0 ? ws.read (chunk, (int) sizeof (chunk), false) : -1;
            if (r <= 0)
                return {};
            pending.append (chunk, (size_t) r);
        }
    }

    juce::StreamingSocket ws, httpSocket;
    juce::MemoryBlock pending, httpPending;
};

/** Runs the calls on a client thread while this thread serves the message loop;
    reports the median and the 99th percentile in milliseconds. */
void measure (benchmark::State& state, bool overHttp, const juce::String& request)
{
    model::Project project ("Bench");
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager };
    kavrodaw::ai::ActionRegistry registry;
    kavrodaw::ai::registerBuiltInTools (registry);
    mcp::MCPServer::Options options;
    options.zeroPicksFreePort = true;
    options.rateBurst = options.ratePerSecond = 1.0e9;
    mcp::MCPServer server (registry, executor, project, nullptr, nullptr, options);
    server.start (0, 0);

    for (auto _ : state)
    {
        std::vector<double> latenciesMs;
        std::atomic<bool> done { false };
        std::thread client ([&] {
            const juce::String init = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"bench"}}})";
            Client c;
            juce::String session;
            if (overHttp)
            {
                const auto reply = c.http (server.getHttpPort(), init, {});
                session = reply.fromFirstOccurrenceOf ("Mcp-Session-Id: ", false, true).upToFirstOccurrenceOf ("\r\n", false, false);
            }
            else if (! c.connectWs (server.getWebSocketPort()) || c.wsCall (init).isEmpty())
            {
                state.SkipWithError ("the WebSocket client could not initialise");
                done = true;
                return;
            }
            for (int i = 0; i < 500; ++i)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                const auto reply = overHttp ? c.http (server.getHttpPort(), request, session) : c.wsCall (request);
                latenciesMs.push_back (juce::Time::getMillisecondCounterHiRes() - start);
                benchmark::DoNotOptimize (reply);
                if (reply.isEmpty())
                {
                    state.SkipWithError ("no answer");
                    break;
                }
            }
            done = true;
        });
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        client.join();

        std::sort (latenciesMs.begin(), latenciesMs.end());
        if (! latenciesMs.empty())
        {
            state.counters["p50_ms"] = latenciesMs[latenciesMs.size() / 2];
            state.counters["p99_ms"] = latenciesMs[latenciesMs.size() * 99 / 100];
        }
    }
    server.stop();
}

const juce::String toolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
const juce::String readCall = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"daw/getProjectState","arguments":{}}})";

void toolsListOverWebSocket (benchmark::State& state) { measure (state, false, toolsList); }
void toolsListOverHttp (benchmark::State& state) { measure (state, true, toolsList); }
void readCallOverWebSocket (benchmark::State& state) { measure (state, false, readCall); }
void readCallOverHttp (benchmark::State& state) { measure (state, true, readCall); }
BENCHMARK (toolsListOverWebSocket)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (toolsListOverHttp)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (readCallOverWebSocket)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (readCallOverHttp)->Iterations (1)->Unit (benchmark::kMillisecond);

// A track name of 1 MB (every fourth character the word "all"): refused with its reason, as
// a whole round trip, within 50 ms at the 99th percentile; the message thread only checks its length.
const juce::String hugeTrackNameCall = R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"reorder_track","arguments":{"track_name":")"
                                       + juce::String::repeatedString ("all ", 250000) + R"(","to_index":0}}})";
void hugeTrackNameRefusedOverHttp (benchmark::State& state) { measure (state, true, hugeTrackNameCall); }
BENCHMARK (hugeTrackNameRefusedOverHttp)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
