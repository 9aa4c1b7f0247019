// Companion streaming figures:
//   ringFromFourProducers  4 producers x 100,000 frames of 64 B to 200 KB (log-uniform) through
//                          one 16 MiB ring and its one reader; the target is above 1 GB/s.
//   fanOutWithAStalledClient 16 clients, 30 frames a second of 150 KB, one client that never
//                          reads (second argument 1; 0: all of them read, for comparison);
//                          "worstLagFrames" is how far the slowest fast client fell behind
//                          (the target: within one frame).

#include "app/WebSocketFrame.h"
#include "spatial/BroadcastRingBuffer.h"
#include "spatial/VisualizationEventServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace kavrodaw;

void ringFromFourProducers (benchmark::State& state)
{
    const int framesPerProducer = (int) state.range (0);
    constexpr int producers = 4;
    constexpr int largest = 200 * 1024;
    std::vector<juce::uint8> source ((size_t) largest, 0x5a);
    std::int64_t bytes = 0;

    for (auto _ : state)
    {
        spatial::BroadcastRingBuffer ring (spatial::VisualizationEventServer::ringBytes);
        std::atomic<int> producing { producers };
        std::vector<std::thread> threads;
        std::atomic<std::int64_t> written { 0 };
        for (int p = 0; p < producers; ++p)
            threads.emplace_back ([&, p]
            {
                std::mt19937 random ((unsigned) (p + 1));
                std::uniform_real_distribution<double> logSize (std::log (64.0), std::log ((double) largest));
                std::int64_t mine = 0;
                for (int i = 0; i < framesPerProducer; ++i)
                {
                    const int size = (int) std::exp (logSize (random));
                    while (! ring.tryWrite (source.data(), size))
                        std::this_thread::yield();
                    mine += size;
                }
                written += mine;
                --producing;
            });

        std::vector<juce::uint8> sink ((size_t) largest);
        std::int64_t read = 0;
        while (producing.load() > 0 || ring.getNumReady() > 0)
        {
            const int n = ring.tryRead (sink.data(), (int) sink.size());
            if (n == 0)
                std::this_thread::yield();
            read += n;
        }
        for (auto& t : threads)
            t.join();
        if (read != written.load())
            state.SkipWithError ("the reader did not see every byte written");
        bytes += read;
    }
    state.SetBytesProcessed (bytes);
}
BENCHMARK (ringFromFourProducers)->Arg (100000)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);

/** An upgraded client that counts the text frames it reads on its own thread. */
struct CountingClient
{
    bool open (int port, bool reads)
    {
        if (! socket.connect ("127.0.0.1", port, 5000))
            return false;
        const juce::String request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8()) <= 0)
            return false;
        if (reads)
            reader = std::thread ([this] { run(); });
        return true;
    }

    void run()
    {
        juce::MemoryBlock held;
        std::vector<char> chunk (256 * 1024);
        bool upgraded = false;
        while (! quit.load())
        {
            if (socket.waitUntilReady (true, 50) <= 0)
                continue;
            const int n = socket.read (chunk.data(), (int) chunk.size(), false);
            if (n <= 0)
                return;
            held.append (chunk.data(), (size_t) n);
            if (! upgraded)
            {
                const auto text = juce::String::fromUTF8 (static_cast<const char*> (held.getData()), (int) held.getSize());
                const int end = text.indexOf ("\r\n\r\n");
                if (end < 0)
                    continue;
                held.removeSection (0, (size_t) end + 4);
                upgraded = true;
            }
            for (;;)
            {
                const auto decoded = kavrodaw::decodeFrame (held.getData(), held.getSize());
                if (! decoded.ok)
                    break;
                if (decoded.frame.opcode == kavrodaw::WebSocketFrame::text)
                    ++texts;
                held.removeSection (0, decoded.bytesUsed);
            }
        }
    }

    ~CountingClient()
    {
        quit = true;
        if (reader.joinable())
            reader.join();
    }

    juce::StreamingSocket socket;
    std::thread reader;
    std::atomic<bool> quit { false };
    std::atomic<int> texts { 0 };
};

void fanOutWithAStalledClient (benchmark::State& state)
{
    const int frames = (int) state.range (0);
    const bool oneStalls = state.range (1) != 0;
    double worstLag = 0;
    for (auto _ : state)
    {
        spatial::VisualizationEventServer server;
        server.start (0);
        std::vector<std::unique_ptr<CountingClient>> clients;
        for (int i = 0; i < 16; ++i)
        {
            clients.push_back (std::make_unique<CountingClient>());
            if (! clients.back()->open (server.getPort(), i != 0 || ! oneStalls))
                state.SkipWithError ("a client could not connect");
        }
        while (server.getConnectionCount() < 16)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        std::this_thread::sleep_for (std::chrono::milliseconds (200)); // every upgrade answered

        const auto payload = juce::String::repeatedString ("v", 150 * 1024);
        const auto frame = kavrodaw::encodeTextFrame (payload);
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f)
        {
            std::this_thread::sleep_until (start + std::chrono::microseconds ((std::int64_t) f * 1000000 / 30));
            // Before each new frame: how many of the earlier ones the slowest fast client still lacks.
            for (size_t c = 1; c < clients.size(); ++c)
                worstLag = std::max (worstLag, (double) (f - clients[c]->texts.load()));
            server.broadcastRaw (frame.getData(), (int) frame.getSize());
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1000 / 30));
        for (size_t c = 1; c < clients.size(); ++c)
            worstLag = std::max (worstLag, (double) (frames - clients[c]->texts.load()));
        server.stop();
        clients.clear();
    }
    state.counters["worstLagFrames"] = worstLag;
}
BENCHMARK (fanOutWithAStalledClient)->Args ({ 90, 1 })->Args ({ 90, 0 })->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace
