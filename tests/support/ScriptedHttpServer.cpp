#include "support/ScriptedHttpServer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace kavrodaw::test
{
ScriptedResponse ScriptedResponse::text (int status, const juce::String& body, const juce::String& contentType)
{
    ScriptedResponse r;
    r.status = status;
    r.headers.set ("Content-Type", contentType);
    r.chunks.push_back ({ body, 0 });
    return r;
}

ScriptedResponse ScriptedResponse::json (int status, const juce::String& body)
{
    return text (status, body, "application/json");
}

ScriptedResponse ScriptedResponse::binary (int status, const juce::MemoryBlock& body, const juce::String& contentType)
{
    auto r = text (status, {}, contentType);
    r.chunks.front().bytes = body;
    return r;
}

ScriptedResponse ScriptedResponse::truncated (int status, const juce::String& body, int bytesSent)
{
    auto r = text (status, juce::String (body.toRawUTF8(), (size_t) juce::jlimit (0, (int) body.getNumBytesAsUTF8(), bytesSent)));
    r.contentLength = (juce::int64) body.getNumBytesAsUTF8();
    return r;
}

ScriptedResponse ScriptedResponse::slow (int status, const juce::String& body, int chunkSize, int delayMs)
{
    ScriptedResponse r;
    r.status = status;
    r.headers.set ("Content-Type", "application/octet-stream");
    r.contentLength = (juce::int64) body.getNumBytesAsUTF8();
    const auto* utf8 = body.toRawUTF8();
    const auto total = (int) body.getNumBytesAsUTF8();
    chunkSize = juce::jmax (1, chunkSize);
    for (int i = 0; i < total; i += chunkSize)
        r.chunks.push_back ({ juce::String (utf8 + i, (size_t) juce::jmin (chunkSize, total - i)), delayMs });
    return r;
}

ScriptedResponse ScriptedResponse::sse (const std::vector<SseEvent>& events)
{
    ScriptedResponse r;
    r.status = 200;
    r.headers.set ("Content-Type", "text/event-stream");
    r.headers.set ("Cache-Control", "no-cache");
    r.sendContentLength = false;
    for (const auto& e : events)
    {
        juce::String block;
        if (e.event.isNotEmpty())
            block << "event: " << e.event << "\n";
        for (const auto& line : juce::StringArray::fromLines (e.data))
            block << "data: " << line << "\n";
        block << "\n";
        r.chunks.push_back ({ block, e.delayMs });
    }
    return r;
}

//==============================================================================
class ScriptedHttpServer::Impl
{
public:
    Impl()
    {
        listener = std::make_unique<juce::StreamingSocket>();
        if (! listener->createListener (0, "127.0.0.1"))
            return;
        port = listener->getBoundPort();
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    ~Impl()
    {
        stopping = true;
        listener->close();
        if (acceptThread.joinable())
            acceptThread.join();

        std::vector<std::thread> toJoin;
        {
            std::lock_guard<std::mutex> lock (mutex);
            toJoin.swap (workers);
        }
        for (auto& t : toJoin)
            if (t.joinable())
                t.join();
    }

    void acceptLoop()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> client (listener->waitForNextConnection());
            if (client == nullptr)
                break;
            if (stopping)
                break;

            std::lock_guard<std::mutex> lock (mutex);
            workers.emplace_back ([this, c = std::shared_ptr<juce::StreamingSocket> (std::move (client))] { serve (*c); });
        }
    }

    bool readRequest (juce::StreamingSocket& socket, RecordedRequest& request)
    {
        juce::MemoryBlock data;
        char buffer[4096];
        int headerEnd = -1;

        while (headerEnd < 0)
        {
            if (socket.waitUntilReady (true, 5000) != 1)
                return false;
            const int n = socket.read (buffer, sizeof (buffer), false);
            if (n <= 0)
                return false;
            data.append (buffer, (size_t) n);
            headerEnd = data.toString().indexOf ("\r\n\r\n");
            if (data.getSize() > 1024 * 1024)
                return false;
        }

        const auto text = juce::String::fromUTF8 ((const char*) data.getData(), headerEnd);
        auto lines = juce::StringArray::fromLines (text);
        if (lines.isEmpty())
            return false;

        auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
        request.method = requestLine[0];
        auto target = requestLine[1];
        request.path = target.upToFirstOccurrenceOf ("?", false, false);
        request.query = target.fromFirstOccurrenceOf ("?", false, false);

        for (int i = 1; i < lines.size(); ++i)
        {
            auto name = lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
            if (name.isNotEmpty())
                request.headers.set (name, lines[i].fromFirstOccurrenceOf (":", false, false).trim());
        }

        const size_t bodyStart = (size_t) headerEnd + 4;
        juce::MemoryBlock body;
        if (data.getSize() > bodyStart)
            body.append ((const char*) data.getData() + bodyStart, data.getSize() - bodyStart);

        if (request.headers["transfer-encoding"].equalsIgnoreCase ("chunked"))
        {
            // Read until the terminating zero-length chunk, then decode.
            while (! body.toString().contains ("\r\n0\r\n\r\n") && ! body.toString().startsWith ("0\r\n\r\n"))
            {
                if (socket.waitUntilReady (true, 5000) != 1)
                    break;
                const int n = socket.read (buffer, sizeof (buffer), false);
                if (n <= 0)
                    break;
                body.append (buffer, (size_t) n);
            }
            juce::MemoryBlock decoded;
            juce::String raw = body.toString();
            int pos = 0;
            for (;;)
            {
                const int lineEnd = raw.indexOf (pos, "\r\n");
                if (lineEnd < 0)
                    break;
                const int size = raw.substring (pos, lineEnd).getHexValue32();
                if (size <= 0)
                    break;
                const auto chunk = raw.substring (lineEnd + 2, lineEnd + 2 + size);
                decoded.append (chunk.toRawUTF8(), chunk.getNumBytesAsUTF8());
                pos = lineEnd + 2 + size + 2;
            }
            request.body = decoded;
            return true;
        }

        const auto contentLength = (size_t) request.headers["content-length"].getLargeIntValue();
        while (body.getSize() < contentLength)
        {
            if (socket.waitUntilReady (true, 5000) != 1)
                return false;
            const int n = socket.read (buffer, sizeof (buffer), false);
            if (n <= 0)
                return false;
            body.append (buffer, (size_t) n);
        }
        request.body = body;
        return true;
    }

    /** Called with the mutex held. */
    ScriptedResponse responseFor (const RecordedRequest& request)
    {
        auto it = routes.find (request.method.toUpperCase() + " " + request.path);
        if (it != routes.end() && ! it->second.empty())
        {
            auto r = it->second.front();
            if (it->second.size() > 1)
                it->second.pop_front();
            return r;
        }
        if (fallback)
            return fallback (request);
        return ScriptedResponse::text (404, "not found");
    }

    static void writeAll (juce::StreamingSocket& socket, const juce::String& text)
    {
        writeAll (socket, text.toRawUTF8(), (size_t) text.getNumBytesAsUTF8());
    }

    static void writeAll (juce::StreamingSocket& socket, const BodyChunk& chunk)
    {
        if (chunk.bytes.isEmpty())
            writeAll (socket, chunk.text);
        else
            writeAll (socket, static_cast<const char*> (chunk.bytes.getData()), chunk.bytes.getSize());
    }

    static void writeAll (juce::StreamingSocket& socket, const char* data, size_t size)
    {
        size_t written = 0;
        while (written < size)
        {
            const auto n = ::send (socket.getRawSocketHandle(), data + written, size - written, MSG_NOSIGNAL);
            if (n > 0)
            {
                written += (size_t) n;
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            {
                pollfd pfd { socket.getRawSocketHandle(), POLLOUT, 0 };
                if (::poll (&pfd, 1, 5000) <= 0)
                    return;
                continue;
            }
            return;
        }
    }

    void serve (juce::StreamingSocket& socket)
    {
        // Accepted sockets may come back non-blocking; the writer below relies on blocking sends.
        const int handle = socket.getRawSocketHandle();
        ::fcntl (handle, F_SETFL, ::fcntl (handle, F_GETFL, 0) & ~O_NONBLOCK);

        RecordedRequest request;
        if (! readRequest (socket, request))
        {
            socket.close();
            return;
        }

        // The request is recorded and its answer chosen in one step, before anyone waiting
        // for it hears of it: answers go in the order the requests are recorded, however
        // the threads serving them are scheduled.
        ScriptedResponse response;
        {
            std::lock_guard<std::mutex> lock (mutex);
            requests.push_back (request);
            response = responseFor (request);
        }
        requestArrived.notify_all();

        if (response.dropConnection)
        {
            socket.close();
            return;
        }

        if (response.delayBeforeHeadersMs > 0)
            sleepUnlessStopping (response.delayBeforeHeadersMs);

        juce::int64 bodyLength = 0;
        for (const auto& c : response.chunks)
            bodyLength += c.bytes.isEmpty() ? (juce::int64) c.text.getNumBytesAsUTF8() : (juce::int64) c.bytes.getSize();

        juce::String head;
        head << "HTTP/1.1 " << response.status << " " << reasonPhrase (response.status) << "\r\n";
        for (const auto& key : response.headers.getAllKeys())
            head << key << ": " << response.headers[key] << "\r\n";
        if (response.sendContentLength)
            head << "Content-Length: " << (response.contentLength ? *response.contentLength : bodyLength) << "\r\n";
        head << "Connection: close\r\n\r\n";
        writeAll (socket, head);

        for (const auto& c : response.chunks)
        {
            if (c.delayMs > 0 && ! sleepUnlessStopping (c.delayMs))
                break;
            if (c.gate != nullptr && ! waitForGate (*c.gate))
                break;
            writeAll (socket, c);
        }

        finishGracefully (socket);
    }

    /** Half-closes and waits briefly for the client to close, so that every byte
        written is delivered before the socket goes (a plain close can reset the
        connection and drop what is still queued). */
    void finishGracefully (juce::StreamingSocket& socket)
    {
        ::shutdown (socket.getRawSocketHandle(), SHUT_WR);
        char sink[1024];
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        while (! stopping && juce::Time::getMillisecondCounter() < deadline)
        {
            const int ready = socket.waitUntilReady (true, 50);
            if (ready < 0)
                break;
            if (ready == 0)
                continue;
            if (socket.read (sink, sizeof (sink), false) <= 0)
                break;
        }
        socket.close();
    }

    bool waitForGate (juce::WaitableEvent& gate)
    {
        for (int waited = 0; waited < 10000; waited += 10)
        {
            if (stopping)
                return false;
            if (gate.wait (10))
                return true;
        }
        return false;
    }

    bool sleepUnlessStopping (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (stopping)
                return false;
            juce::Thread::sleep (juce::jmin (10, ms));
        }
        return true;
    }

    static juce::String reasonPhrase (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 201: return "Created";
            case 204: return "No Content";
            case 400: return "Bad Request";
            case 401: return "Unauthorized";
            case 403: return "Forbidden";
            case 404: return "Not Found";
            case 429: return "Too Many Requests";
            case 500: return "Internal Server Error";
            case 503: return "Service Unavailable";
            default:  return "Status";
        }
    }

    std::unique_ptr<juce::StreamingSocket> listener;
    std::thread acceptThread;
    std::vector<std::thread> workers;
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    mutable std::condition_variable requestArrived;
    std::map<juce::String, std::deque<ScriptedResponse>> routes;
    Handler fallback;
    std::vector<RecordedRequest> requests;
    int port = 0;
};

//==============================================================================
ScriptedHttpServer::ScriptedHttpServer()
    : impl (std::make_unique<Impl>())
{
    port = impl->port;
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

void ScriptedHttpServer::addRoute (const juce::String& method, const juce::String& path, ScriptedResponse response)
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    impl->routes[method.toUpperCase() + " " + path].push_back (std::move (response));
}

void ScriptedHttpServer::setFallback (Handler handler)
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    impl->fallback = std::move (handler);
}

std::vector<RecordedRequest> ScriptedHttpServer::getRequests() const
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->requests;
}

int ScriptedHttpServer::getRequestCount() const
{
    std::lock_guard<std::mutex> lock (impl->mutex);
    return (int) impl->requests.size();
}

bool ScriptedHttpServer::waitForRequests (int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (impl->mutex);
    return impl->requestArrived.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                          [&] { return (int) impl->requests.size() >= n; });
}
} // namespace kavrodaw::test
