#include "net/HttpServer.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace kavrodaw::net
{
namespace
{
    std::string lower (std::string s)
    {
        for (auto& c : s)
            c = (char) std::tolower ((unsigned char) c);
        return s;
    }

    /** Milliseconds from one reading of the millisecond counter to another; negative when to is the earlier. */
    int64_t elapsed (uint32_t from, uint32_t to)
    {
        return (int32_t) (to - from);
    }

    /** "GET / HTTP/1.1" and its line end: no request line is shorter. */
    constexpr uint64_t shortestRequestLine = 16;

    /** What the kernel knows of a connection's traffic (bytes acknowledged and received, segments with
        data, when data last came), when the socket tells. */
    std::optional<tcp_info> trafficOf (int fd)
    {
        tcp_info info {};
        socklen_t size = sizeof (info);
        if (fd < 0 || ::getsockopt (fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
            || size < offsetof (tcp_info, tcpi_data_segs_in) + sizeof (info.tcpi_data_segs_in))
            return std::nullopt;
        return info;
    }

    /** True when its client has sent bytes past the end of its last request (past its start, for a new
        connection), whether or not they have been read from the socket: its next request came with that
        one. The end of the stream counts as one byte in the kernel's count, and is no request. */
    bool askedPast (const tcp_info& traffic, const std::optional<uint64_t>& requestFrom)
    {
        return requestFrom.has_value() && traffic.tcpi_bytes_received > *requestFrom + 1;
    }

    /** When a new connection opened (or, if its client has sent bytes since, when they last came) as
        the kernel saw it, on the millisecond counter; nowMs when the socket cannot tell. The thread that
        learns of a connection may run long after it opened. */
    uint32_t openedMs (int fd, uint32_t nowMs)
    {
        const auto traffic = trafficOf (fd);
        return traffic.has_value() ? nowMs - juce::jmin (traffic->tcpi_last_data_recv, (juce::uint32) 60000) : nowMs;
    }

    std::string trim (const std::string& s)
    {
        const auto b = s.find_first_not_of (" \t");
        if (b == std::string::npos)
            return {};
        const auto e = s.find_last_not_of (" \t");
        return s.substr (b, e - b + 1);
    }
} // namespace

std::string HttpRequest::header (const std::string& lowerName) const
{
    const auto it = headers.find (lowerName);
    return it != headers.end() ? it->second : std::string();
}

std::string HttpRequest::queryValue (const std::string& name) const
{
    const auto it = query.find (name);
    return it != query.end() ? it->second : std::string();
}

std::string HttpRequest::cookie (const std::string& name) const
{
    const auto all = header ("cookie");
    size_t start = 0;
    while (start < all.size())
    {
        auto end = all.find (';', start);
        if (end == std::string::npos)
            end = all.size();
        const auto part = trim (all.substr (start, end - start));
        const auto eq = part.find ('=');
        if (eq != std::string::npos && part.substr (0, eq) == name)
            return part.substr (eq + 1);
        start = end + 1;
    }
    return {};
}

HttpResponse HttpResponse::json (int status, const juce::var& value)
{
    HttpResponse r;
    r.status = status;
    r.body = JsonWriter::toString (value, true, 15).toStdString();
    return r;
}

HttpResponse HttpResponse::error (int status, const juce::String& code, const juce::String& message)
{
    auto* o = new juce::DynamicObject(); // owned by the var
    o->setProperty ("code", code);
    o->setProperty ("message", message);
    o->setProperty ("error", message);
    return json (status, juce::var (o));
}

/** What the server keeps for one request between the calls of libmicrohttpd. */
struct HttpServer::Connection
{
    HttpRequest request;
    int64_t cap = 0;
    int64_t reserved = 0;
    bool screened = false;
    /** The body is read and dropped, then answered: 413 (the body is over the cap), or the early answer. */
    bool discarding = false;
    int64_t discarded = 0;
    std::optional<HttpResponse> early;
};

/** One open connection, from its start to its close, as the deadlines and the limit see it. */
struct HttpServer::Tracked
{
    enum class Phase
    {
        waiting,   // for its request head
        receiving, // its request body
        handling,  // the handler runs or the answer is being sent
        closing    // shut down by the server, not yet closed
    };

    HttpServer* server = nullptr;
    int fd = -1;
    Phase phase = Phase::waiting;
    uint32_t sinceMs = 0;
    /** While waiting: the request line of a head is in (since headStartedMs), the rest not yet. */
    bool headStarted = false;
    uint32_t headStartedMs = 0;
    /** The data segments and bytes its client had sent when its last request was whole (none for a
        new connection): any past these belong to its next request. */
    uint32_t segmentsBefore = 0;
    uint64_t bytesBefore = 0;
    int64_t bodyBytes = 0;
    /** While receiving: the size of its request head and the length its body declared (none for a
        chunked body, 0 when it declared none). */
    uint64_t headBytes = 0;
    std::optional<uint64_t> declaredBody;
    /** Where in what its client sent the current request begins, while each request before it had a
        known length. */
    std::optional<uint64_t> requestFrom = 0;
    /** While handling: its answer is streamed or its handler watches for its client's hang-up, and
        ends once the client hangs up. */
    bool endsOnHangUp = false;
    /** Admitted past the limit: its request is answered 503. */
    bool overLimit = false;
    /** While handling: its answer is queued. */
    bool answering = false;
    /** The bytes of its answers the client has not taken (the socket's send queue), as the
        watch saw them; more than none, and nothing more of them acknowledged (acked), since
        unsentSinceMs. */
    int unsent = 0;
    uint32_t unsentSinceMs = 0;
    uint64_t acked = 0;
    std::function<void()> onHangUp;
};

/** A streamed answer in flight. */
struct HttpServer::Stream
{
    HttpServer* server = nullptr;
    std::shared_ptr<ResponseStream> source;
    int fd = -1;
    std::string pending;
    size_t pendingOffset = 0;
    bool ended = false;
};

struct Callbacks
{
    static MHD_Result collectHeader (void* cls, MHD_ValueKind, const char* key, const char* value)
    {
        auto& map = *static_cast<std::map<std::string, std::string>*> (cls);
        if (key != nullptr)
        {
            auto name = lower (key);
            auto& slot = map[name];
            // Repeated headers are joined, as HTTP allows; the service reads none that may repeat.
            slot = slot.empty() ? std::string (value != nullptr ? value : "") : slot + ", " + (value != nullptr ? value : "");
        }
        return MHD_YES;
    }

    static MHD_Result collectArgument (void* cls, MHD_ValueKind, const char* key, const char* value)
    {
        auto& map = *static_cast<std::map<std::string, std::string>*> (cls);
        if (key != nullptr)
            map.emplace (key, value != nullptr ? value : "");
        return MHD_YES;
    }

    static HttpServer::Tracked* trackedOf (MHD_Connection* connection)
    {
        const auto* info = connection != nullptr ? MHD_get_connection_info (connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT) : nullptr;
        return info != nullptr ? static_cast<HttpServer::Tracked*> (info->socket_context) : nullptr;
    }

    static void enterPhase (MHD_Connection* connection, HttpServer::Tracked::Phase phase)
    {
        auto* t = trackedOf (connection);
        if (t == nullptr)
            return;
        std::lock_guard<std::mutex> guard (t->server->trackedLock);
        if (t->phase == HttpServer::Tracked::Phase::closing)
            return;
        // The request is whole once it is handled: what its client sends after is its next one.
        if (phase == HttpServer::Tracked::Phase::handling && t->phase != phase)
        {
            if (const auto traffic = trafficOf (t->fd))
            {
                t->segmentsBefore = traffic->tcpi_data_segs_in;
                t->bytesBefore = traffic->tcpi_bytes_received;
            }
            // The next request begins past this one's head and body, when both had a known length
            // (a body not read whole ends the connection).
            if (t->requestFrom.has_value() && t->headBytes > 0 && t->declaredBody.has_value())
                t->requestFrom = *t->requestFrom + t->headBytes + *t->declaredBody;
            else
                t->requestFrom.reset();
        }
        t->phase = phase;
        t->sinceMs = juce::Time::getMillisecondCounter();
        t->bodyBytes = 0;
        t->headBytes = 0;
        t->declaredBody.reset();
        t->headStarted = false;
        t->answering = false;
        t->endsOnHangUp = false;
    }

    /** The head is in: how long it was and how long a body it declared, so that a client that hangs up
        before its body is whole can be told from one that has sent all of it. */
    static void headIn (MHD_Connection* connection, const HttpRequest& request)
    {
        auto* t = trackedOf (connection);
        if (t == nullptr)
            return;
        const auto* size = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        std::lock_guard<std::mutex> guard (t->server->trackedLock);
        if (t->phase != HttpServer::Tracked::Phase::receiving || size == nullptr)
            return;
        t->headBytes = size->header_size;
        const auto length = request.header ("content-length");
        if (! request.header ("transfer-encoding").empty())
            t->declaredBody.reset();
        else if (length.empty())
            t->declaredBody = 0;
        else if (const auto declared = declaredLength (length))
            t->declaredBody = (uint64_t) *declared;
    }

    /** The answer is streamed: the stream ends once its client hangs up. */
    static void streamQueued (MHD_Connection* connection)
    {
        auto* t = trackedOf (connection);
        if (t == nullptr)
            return;
        std::lock_guard<std::mutex> guard (t->server->trackedLock);
        if (t->phase == HttpServer::Tracked::Phase::handling)
            t->endsOnHangUp = true;
    }

    /** The answer is queued: from now on its client's reading is watched. */
    static void answerQueued (MHD_Connection* connection)
    {
        auto* t = trackedOf (connection);
        if (t == nullptr)
            return;
        std::lock_guard<std::mutex> guard (t->server->trackedLock);
        if (t->phase == HttpServer::Tracked::Phase::handling)
            t->answering = true;
    }

    /** The request line of a head is in: the client has begun a request. */
    static void* requestLineIn (void*, const char*, MHD_Connection* connection)
    {
        if (auto* t = trackedOf (connection))
        {
            std::lock_guard<std::mutex> guard (t->server->trackedLock);
            if (t->phase == HttpServer::Tracked::Phase::waiting)
            {
                t->headStarted = true;
                t->headStartedMs = juce::Time::getMillisecondCounter();
            }
        }
        return nullptr; // the request's own context is made in access()
    }

    /** True when the connection was admitted past the limit and, now that its whole head is in,
        still finds no place within a moment (a place frees, or an idle or slow one gives way). */
    static bool isOverLimit (MHD_Connection* connection)
    {
        auto* t = trackedOf (connection);
        if (t == nullptr)
            return false;
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) HttpServer::lateAdmissionWaitMs;
        for (;;)
        {
            {
                std::lock_guard<std::mutex> guard (t->server->trackedLock);
                const auto nowMs = juce::Time::getMillisecondCounter();
                if (! t->overLimit || t->server->takePlace (*t, nowMs, nowMs))
                    return false;
            }
            if ((int32_t) (juce::Time::getMillisecondCounter() - until) >= 0 || t->server->stopping)
                return true;
            juce::Thread::sleep (10);
        }
    }

    static void noteBodyBytes (MHD_Connection* connection, size_t bytes)
    {
        if (auto* t = trackedOf (connection))
        {
            std::lock_guard<std::mutex> guard (t->server->trackedLock);
            t->bodyBytes += (int64_t) bytes;
        }
    }

    static void notifyConnection (void* cls, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code)
    {
        auto& server = *static_cast<HttpServer*> (cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
        {
            auto* t = new HttpServer::Tracked(); // freed at the close notification
            t->server = &server;
            if (const auto* info = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                t->fd = info->connect_fd;
            t->sinceMs = openedMs (t->fd, juce::Time::getMillisecondCounter());
            *socketContext = t;
            server.admit (*t);
            return;
        }

        auto* t = static_cast<HttpServer::Tracked*> (*socketContext);
        if (t == nullptr)
            return;
        {
            std::lock_guard<std::mutex> guard (server.trackedLock);
            server.tracked.erase (t);
        }
        delete t;
        *socketContext = nullptr;
    }

    static bool peerGone (int fd)
    {
        if (fd < 0)
            return false;
        pollfd p { fd, POLLRDHUP, 0 };
        const int rc = ::poll (&p, 1, 0);
        return rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    static ssize_t readStream (void* cls, uint64_t, char* buffer, size_t max)
    {
        auto* s = static_cast<HttpServer::Stream*> (cls);
        if (s->pendingOffset >= s->pending.size())
        {
            s->pending.clear();
            s->pendingOffset = 0;
            if (s->ended)
                return MHD_CONTENT_READER_END_OF_STREAM;
            const int fd = s->fd;
            while (s->pending.empty())
            {
                if (! s->source->next (s->pending, [fd] { return peerGone (fd); }))
                {
                    s->ended = true;
                    if (s->pending.empty())
                        return MHD_CONTENT_READER_END_OF_STREAM;
                    break;
                }
            }
        }
        const size_t n = std::min (max, s->pending.size() - s->pendingOffset);
        std::memcpy (buffer, s->pending.data() + s->pendingOffset, n);
        s->pendingOffset += n;
        return (ssize_t) n;
    }

    static void freeStream (void* cls)
    {
        auto* s = static_cast<HttpServer::Stream*> (cls);
        s->source->finished();
        {
            std::lock_guard<std::mutex> guard (s->server->streamsLock);
            s->server->streams.erase (s);
        }
        delete s;
    }

    static MHD_Result queue (HttpServer& server, MHD_Connection* connection, HttpResponse reply)
    {
        enterPhase (connection, HttpServer::Tracked::Phase::handling);
        MHD_Response* response = nullptr;
        if (reply.stream != nullptr)
        {
            auto* s = new HttpServer::Stream(); // owned by the response; freed in freeStream
            s->server = &server;
            s->source = reply.stream;
            if (const auto* info = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_CONNECTION_FD))
                s->fd = info->connect_fd;
            {
                std::lock_guard<std::mutex> guard (server.streamsLock);
                server.streams.insert (s);
            }
            if (server.stopping)
                s->source->stopSoon();
            response = MHD_create_response_from_callback (MHD_SIZE_UNKNOWN, 64 * 1024, &readStream, s, &freeStream);
            if (response == nullptr)
            {
                freeStream (s);
                return MHD_NO;
            }
            MHD_add_response_header (response, "Cache-Control", "no-cache");
            streamQueued (connection);
        }
        else
        {
            response = MHD_create_response_from_buffer (reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
            if (response == nullptr)
                return MHD_NO;
            MHD_add_response_header (response, "Cache-Control", "no-store");
        }
        MHD_add_response_header (response, "Content-Type", reply.contentType.c_str());
        MHD_add_response_header (response, "X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : reply.headers)
            MHD_add_response_header (response, name.c_str(), value.c_str());
        const auto result = MHD_queue_response (connection, (unsigned int) reply.status, response);
        MHD_destroy_response (response);
        if (result == MHD_YES)
            answerQueued (connection);
        return result;
    }

    /** True when body bytes wait on the connection's socket or come within 100 ms. */
    static bool bodyIsComing (MHD_Connection* connection)
    {
        const auto* info = MHD_get_connection_info (connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info == nullptr)
            return false;
        int waiting = 0;
        if (::ioctl (info->connect_fd, FIONREAD, &waiting) == 0 && waiting > 0)
            return true;
        pollfd p { info->connect_fd, POLLIN, 0 };
        return ::poll (&p, 1, 100) > 0;
    }

    /** A Content-Length's value; none when it is not a whole number of bytes. */
    static std::optional<int64_t> declaredLength (const std::string& text)
    {
        char* end = nullptr;
        errno = 0;
        const auto declared = std::strtoll (text.c_str(), &end, 10);
        if (errno != 0 || end == text.c_str() || *end != '\0' || declared < 0)
            return std::nullopt;
        return (int64_t) declared;
    }

    /** True for a body of reason (a declared length up to the drop limit, or chunked) that is on its way
        to a client that does not wait for leave to send it: answered before its body is read, such a
        client's sending meets a reset connection, and it fails before it reads the answer. */
    static bool mayDropBodyFirst (const HttpServer& server, MHD_Connection* connection, const HttpRequest& request)
    {
        if (! request.header ("expect").empty())
            return false;
        const auto length = request.header ("content-length");
        if (! length.empty())
        {
            const auto declared = declaredLength (length);
            if (! declared.has_value() || *declared == 0 || *declared > server.options.discardBodyBytes)
                return false;
        }
        else if (request.header ("transfer-encoding").empty())
        {
            return false;
        }
        return bodyIsComing (connection);
    }

    static HttpResponse tooLarge()
    {
        auto reply = HttpResponse::error (413, "too_large", "The request is larger than this call accepts.");
        reply.headers.push_back ({ "Connection", "close" });
        return reply;
    }

    static bool reserve (HttpServer& server, HttpServer::Connection& state, int64_t bytes)
    {
        const auto before = server.bodyBytesHeld.fetch_add (bytes);
        if (before + bytes > server.options.totalBodyBudgetBytes)
        {
            server.bodyBytesHeld.fetch_sub (bytes);
            return false;
        }
        state.reserved += bytes;
        return true;
    }

    static MHD_Result access (void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char*, const char* uploadData, size_t* uploadDataSize, void** context)
    {
        auto& server = *static_cast<HttpServer*> (cls);
        auto* state = static_cast<HttpServer::Connection*> (*context);

        if (state == nullptr)
        {
            state = new HttpServer::Connection(); // freed in completed()
            *context = state;
            auto& request = state->request;
            request.method = method != nullptr ? method : "";
            request.path = url != nullptr ? url : "";
            request.connection = connection;
            MHD_get_connection_values (connection, MHD_HEADER_KIND, &collectHeader, &request.headers);
            MHD_get_connection_values (connection, MHD_GET_ARGUMENT_KIND, &collectArgument, &request.query);

            if (server.stopping)
                return queue (server, connection, HttpResponse::error (503, "stopping", "The local Kavro service is stopping."));

            if (isOverLimit (connection))
            {
                auto busy = HttpResponse::error (503, "busy", "The local Kavro service is serving as many connections as it can; try again shortly.");
                busy.headers.push_back ({ "Connection", "close" });
                busy.headers.push_back ({ "Retry-After", "1" });
                return queue (server, connection, std::move (busy));
            }
            enterPhase (connection, HttpServer::Tracked::Phase::receiving);
            headIn (connection, request);

            int64_t cap = 0;
            if (auto early = server.handler->screen (request, cap))
            {
                // A refusal given before the body: the body on its way is dropped first (as below).
                if (! mayDropBodyFirst (server, connection, request))
                    return queue (server, connection, std::move (*early));
                state->early = std::move (*early);
                state->discarding = true;
                state->screened = true;
                return MHD_YES;
            }
            state->cap = cap;

            const auto length = request.header ("content-length");
            if (! length.empty())
            {
                const auto parsed = declaredLength (length);
                if (! parsed.has_value())
                    return queue (server, connection, HttpResponse::error (400, "bad_request", "The request's length is not a number."));
                const auto declared = *parsed;
                if (declared > cap)
                {
                    // A client that sends its body without waiting would meet a reset connection
                    // before it reads an early answer: a body within reason that is on its way is
                    // read and dropped first. A client that waits is answered at once.
                    if (declared > server.options.discardBodyBytes || ! request.header ("expect").empty() || ! bodyIsComing (connection))
                        return queue (server, connection, tooLarge());
                    state->discarding = true;
                    state->screened = true;
                    return MHD_YES;
                }
                if (! reserve (server, *state, declared))
                    return queue (server, connection, HttpResponse::error (413, "too_large", "The service is holding too much data; try again shortly."));
                state->request.body.reserve ((size_t) declared);
            }
            state->screened = true;
            return MHD_YES;
        }

        if (*uploadDataSize > 0)
        {
            const auto n = (int64_t) *uploadDataSize;
            noteBodyBytes (connection, *uploadDataSize);
            if (state->discarding)
            {
                state->discarded += n;
                *uploadDataSize = 0;
                return state->discarded <= server.options.discardBodyBytes ? MHD_YES : MHD_NO;
            }
            const auto needed = (int64_t) state->request.body.size() + n;
            // A chunked body has no declared length: its bytes are counted as they come. One past the
            // cap turns to dropping what comes (then a 413), and past the drop limit ends the connection.
            if (needed > state->cap)
            {
                if (needed > server.options.discardBodyBytes)
                    return MHD_NO;
                state->discarding = true;
                state->discarded = needed;
                std::string().swap (state->request.body);
                server.bodyBytesHeld.fetch_sub (state->reserved);
                state->reserved = 0;
                *uploadDataSize = 0;
                return MHD_YES;
            }
            if (needed > state->reserved && ! reserve (server, *state, needed - state->reserved))
                return MHD_NO;
            state->request.body.append (uploadData, *uploadDataSize);
            *uploadDataSize = 0;
            return MHD_YES;
        }

        if (state->discarding)
            return queue (server, connection, state->early.has_value() ? std::move (*state->early) : tooLarge());
        enterPhase (connection, HttpServer::Tracked::Phase::handling);
        return queue (server, connection, server.handler->handle (state->request));
    }

    static void completed (void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode)
    {
        auto& server = *static_cast<HttpServer*> (cls);
        // The next request's head has its own deadline, from now.
        enterPhase (connection, HttpServer::Tracked::Phase::waiting);
        auto* state = static_cast<HttpServer::Connection*> (*context);
        if (state == nullptr)
            return;
        server.bodyBytesHeld.fetch_sub (state->reserved);
        delete state;
        *context = nullptr;
    }

    static void log (void*, const char* format, va_list args)
    {
        char line[512];
        std::vsnprintf (line, sizeof (line), format, args);
        juce::String text (line);
        Logger::throttled ("backend.http", 5000, "KavroBackend HTTP: " + text.trim());
    }
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer()
{
    stop();
}

juce::Result HttpServer::start (const Options& o, Handler& h)
{
    options = o;
    handler = &h;
    stopping = false;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) options.port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    const unsigned int flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL
                               | MHD_USE_ITC | MHD_USE_ERROR_LOG;
    // libmicrohttpd's own limit is a backstop well past ours: connections over ours are still
    // accepted, to be answered 503 (as many as maxWaitingPerPlace for each place), and a closed one
    // holds its place there until it is cleaned up.
    const auto hardLimit = (unsigned int) options.maxConnections * (1 + maxWaitingPerPlace) + 64;
    daemon = MHD_start_daemon (flags, (uint16_t) options.port, nullptr, nullptr,
                               &Callbacks::access, this,
                               MHD_OPTION_EXTERNAL_LOGGER, &Callbacks::log, nullptr,
                               MHD_OPTION_SOCK_ADDR, (const sockaddr*) &address,
                               MHD_OPTION_CONNECTION_LIMIT, hardLimit,
                               MHD_OPTION_CONNECTION_TIMEOUT, (unsigned int) options.idleTimeoutSeconds,
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, options.connectionMemoryBytes,
                               MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this,
                               MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::notifyConnection, this,
                               MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::requestLineIn, this,
                               MHD_OPTION_LISTEN_BACKLOG_SIZE, 128u,
                               MHD_OPTION_END);
    if (daemon == nullptr)
        return juce::Result::fail ("cannot listen on 127.0.0.1:" + juce::String (options.port)
                                   + (options.port != 0 ? " (is the port in use?)" : ""));

    const auto* info = MHD_get_daemon_info (daemon, MHD_DAEMON_INFO_BIND_PORT);
    boundPort = info != nullptr ? (int) info->port : options.port;

    {
        std::lock_guard<std::mutex> guard (trackedLock);
        watchStopping = false;
    }
    watchThread = std::thread ([this] { watch(); });
    return juce::Result::ok();
}

void HttpServer::stop()
{
    if (daemon == nullptr)
        return;
    stopping = true;
    {
        std::lock_guard<std::mutex> guard (streamsLock);
        for (auto* s : streams)
            s->source->stopSoon();
    }
    MHD_stop_daemon (daemon);
    daemon = nullptr;

    {
        std::lock_guard<std::mutex> guard (trackedLock);
        watchStopping = true;
    }
    watchWake.notify_all();
    if (watchThread.joinable())
        watchThread.join();
}

void HttpServer::dropUnsent (int fd)
{
    // An answer its client does not read is thrown away: the close resets the connection at once
    // rather than leaving the kernel to offer the answer for minutes.
    const linger abort { 1, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &abort, sizeof (abort));
}

void HttpServer::keepUnsent (int fd)
{
    const linger normal { 0, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &normal, sizeof (normal));
}

bool HttpServer::hasHungUp (const Tracked& t)
{
    // Called with trackedLock held.
    if (t.fd < 0 || t.phase == Tracked::Phase::closing)
        return false;
    pollfd p { t.fd, POLLRDHUP, 0 };
    if (::poll (&p, 1, 0) <= 0)
        return false;
    // Reset, or shut both ways: nothing can reach its client any more.
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return true;
    if ((p.revents & POLLRDHUP) == 0)
        return false;

    // Its client has ended its side: it sends nothing more, and may still read (a client that ends its
    // side once its request is sent is within its rights) or be gone.
    switch (t.phase)
    {
        case Tracked::Phase::waiting:
        {
            // Gone without asking, since it opened or since its last answer. A client that sent its next
            // requests with the last one (pipelined) and then ended its side has asked: they wait read in
            // the server's buffer.
            int unread = 0;
            if (::ioctl (t.fd, FIONREAD, &unread) != 0 || unread > 0)
                return false;
            const auto traffic = trafficOf (t.fd);
            return traffic.has_value() && traffic->tcpi_data_segs_in == t.segmentsBefore && ! askedPast (*traffic, t.requestFrom);
        }
        case Tracked::Phase::receiving:
        {
            // Gone before the body it declared was whole: its request can never be answered. The
            // kernel's count of bytes received takes in the end of the stream as one.
            const auto traffic = trafficOf (t.fd);
            if (! traffic.has_value() || traffic->tcpi_bytes_received == 0 || ! t.requestFrom.has_value() || t.headBytes == 0
                || ! t.declaredBody.has_value())
                return false;
            return traffic->tcpi_bytes_received - 1 < *t.requestFrom + t.headBytes + *t.declaredBody;
        }
        case Tracked::Phase::handling:
            // A streamed answer, or a handler that listens for its client's hang-up, ends at its next look.
            return t.endsOnHangUp;
        case Tracked::Phase::closing:
            break;
    }
    return false;
}

HttpServer::GiveWay HttpServer::mayGiveWay (const Tracked& t, uint32_t nowMs, uint32_t newcomerMs)
{
    // Called with trackedLock held.
    if (t.overLimit)
        return GiveWay::never;
    // A client that has hung up needs no place, whether or not the connection's thread has run to see it.
    if (hasHungUp (t))
        return GiveWay::hungUp;
    // A client that has taken nothing of its answer for a while does not read it.
    if (t.phase == Tracked::Phase::handling)
        return t.answering && t.unsent > 0 && elapsed (t.unsentSinceMs, nowMs) >= stalledAnswerGraceMs ? GiveWay::slow : GiveWay::never;
    if (t.phase != Tracked::Phase::waiting)
        return GiveWay::never;
    // Its last answer is not all taken yet (the whole of it went into the socket, so its request is
    // done): its client is taking it, or gives way once it has taken nothing of it for a while.
    int queued = 0;
    if (t.fd >= 0 && ::ioctl (t.fd, SIOCOUTQ, &queued) == 0 && queued > 0)
        return t.unsent > 0 && elapsed (t.unsentSinceMs, nowMs) >= stalledAnswerGraceMs ? GiveWay::slow : GiveWay::never;
    // Just connected: its request is about to come.
    if (elapsed (t.sinceMs, nowMs) < newConnectionGraceMs)
        return GiveWay::never;
    // A head begun a moment ago is being read; one begun long ago and still not whole is slow.
    if (t.headStarted && elapsed (t.headStartedMs, nowMs) < headInProgressGraceMs)
        return GiveWay::never;
    // A request that came in one piece or two, a request line's worth at least, is arriving: its
    // bytes wait unread, or came shortly before the newcomer did (or since) and may be read from the
    // socket already while its thread has not yet looked at them. One that comes a byte or a few at a
    // time is slow, bytes waiting or not: on a busy machine a trickle's last byte is mostly unread.
    // A connection with nothing since its last request (or since it opened) is idle, or its client
    // was held up between connecting and asking: it gives way only when no surely slow one does.
    // One whose request came at once and was read but is not yet seen whole may be a head cut short;
    // as likely, on a busy machine, its thread read a whole request and has not run since (also the
    // next request of a pipeline, read with the one before it). It is taken as cut short only once
    // its bytes came a while before the newcomer, and then gives way only when no idle one does.
    int unread = 0;
    const bool waiting = t.fd >= 0 && ::ioctl (t.fd, FIONREAD, &unread) == 0 && unread > 0;
    const auto traffic = trafficOf (t.fd);
    if (! traffic.has_value())
        return waiting ? GiveWay::never : GiveWay::mayBeIdle;
    const auto segments = traffic->tcpi_data_segs_in - t.segmentsBefore;
    const auto bytes = traffic->tcpi_bytes_received - t.bytesBefore;
    const auto askedLongAgo = [&]
    { return elapsed (nowMs - traffic->tcpi_last_data_recv, newcomerMs) >= cutShortHeadGraceMs ? GiveWay::askedAtOnce : GiveWay::never; };
    if (segments == 0) // nothing since its last request: idle, or its next request came with that one
        return waiting ? GiveWay::never : askedPast (*traffic, t.requestFrom) ? askedLongAgo() : GiveWay::mayBeIdle;
    if (segments > 2 || bytes < shortestRequestLine)
        return GiveWay::slow;
    if (waiting)
        return GiveWay::never;
    return askedLongAgo();
}

bool HttpServer::takePlace (Tracked& incoming, uint32_t nowMs, uint32_t newcomerMs)
{
    // Called with trackedLock held.
    int open = 0;
    for (auto* t : tracked)
        if (t != &incoming && t->phase != Tracked::Phase::closing && ! t->overLimit)
            ++open;
    if (open < options.maxConnections)
    {
        incoming.overLimit = false;
        return true;
    }

    // A connection whose client has hung up gives its place to the new one, else one trickling its
    // head or whose client reads none of its answer, else an idle one, else one whose request came at
    // once but is not seen whole (the one waiting longest first within each); a client whose request
    // is arriving, being read or handled, or who takes its answer, never does.
    Tracked* yielding = nullptr;
    auto yieldingHow = GiveWay::never;
    for (auto* t : tracked)
    {
        if (t == &incoming)
            continue;
        const auto how = mayGiveWay (*t, nowMs, newcomerMs);
        if (how == GiveWay::never)
            continue;
        if (yielding == nullptr || how > yieldingHow || (how == yieldingHow && (int32_t) (t->sinceMs - yielding->sinceMs) < 0))
        {
            yielding = t;
            yieldingHow = how;
        }
    }
    if (yielding == nullptr)
        return false;
    if (yielding->unsent > 0)
        dropUnsent (yielding->fd);
    ::shutdown (yielding->fd, SHUT_RDWR);
    yielding->phase = Tracked::Phase::closing;
    if (yielding->onHangUp)
    {
        // Its handler hears of the hang-up now, as the watch would have told it.
        const auto onHangUp = std::move (yielding->onHangUp);
        yielding->onHangUp = nullptr;
        onHangUp();
    }
    incoming.overLimit = false;
    if (yieldingHow == GiveWay::hungUp)
        Logger::throttled ("backend.http.hungup", 5000,
                           "HTTP server: at " + juce::String (options.maxConnections) + " connections; freed the place of one whose client hung up");
    else
        Logger::throttled ("backend.http.evicted", 5000,
                           "HTTP server: at " + juce::String (options.maxConnections)
                               + " connections; closed an idle or slow one, or one whose client reads none of its answer");
    return true;
}

void HttpServer::closeIdleOverLimit()
{
    // Called with trackedLock held.
    // Connections over the limit wait for their heads to be answered 503; while they wait,
    // libmicrohttpd counts them against its own limit (with those closed and not yet cleaned up),
    // and past that it takes no connection at all. Once maxWaitingPerPlace for each place wait (the
    // backstop less room for those closing), the one that has waited longest with nothing sent is
    // closed: a client that asks is still answered, with a place or a 503. Short of that they are left
    // to wait, as a client whose connection is closed here mostly connects again at once.
    int overLimit = 0;
    Tracked* oldestIdle = nullptr;
    for (auto* t : tracked)
    {
        if (! t->overLimit || t->phase != Tracked::Phase::waiting)
            continue;
        ++overLimit;
        int unread = 0;
        const auto traffic = trafficOf (t->fd);
        if (t->headStarted || (::ioctl (t->fd, FIONREAD, &unread) == 0 && unread > 0)
            || (traffic.has_value() && traffic->tcpi_data_segs_in > 0))
            continue;
        if (oldestIdle == nullptr || (int32_t) (t->sinceMs - oldestIdle->sinceMs) < 0)
            oldestIdle = t;
    }
    if (overLimit < options.maxConnections * maxWaitingPerPlace || oldestIdle == nullptr)
        return;
    ::shutdown (oldestIdle->fd, SHUT_RDWR);
    oldestIdle->phase = Tracked::Phase::closing;
    Logger::throttled ("backend.http.waiting", 5000,
                       "HTTP server: " + juce::String (overLimit) + " connections wait over the limit; closed one that sent nothing");
}

void HttpServer::admit (Tracked& incoming)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> guard (trackedLock);
        // The others' heads are judged as they came before the newcomer connected (its socket knows when).
        const auto nowMs = juce::Time::getMillisecondCounter();
        if (! takePlace (incoming, nowMs, openedMs (incoming.fd, nowMs)))
        {
            incoming.overLimit = true;
            closeIdleOverLimit();
            Logger::throttled ("backend.http.busy", 5000,
                               "HTTP server: every one of " + juce::String (options.maxConnections) + " connections is busy; answering 503");
        }
        first = tracked.empty();
        tracked.insert (&incoming);
    }
    if (first)
        watchWake.notify_all(); // the watch sleeps while there is no connection
}

void HttpServer::watch()
{
    juce::Thread::setCurrentThreadName ("HTTP-Watch");
    std::unique_lock<std::mutex> guard (trackedLock);
    while (! watchStopping)
    {
        // With no connection open there is no deadline to keep: sleep until one comes.
        if (tracked.empty())
            watchWake.wait (guard, [this] { return watchStopping || ! tracked.empty(); });
        else
            watchWake.wait_for (guard, std::chrono::milliseconds (watchIntervalMs));
        if (! watchStopping)
            enforceDeadlines (juce::Time::getMillisecondCounter());
    }
}

void HttpServer::enforceDeadlines (uint32_t nowMs)
{
    // Called with trackedLock held.
    const auto close = [] (Tracked& t, const char* key, const juce::String& why)
    {
        ::shutdown (t.fd, SHUT_RDWR);
        t.phase = Tracked::Phase::closing;
        Logger::throttled (key, 5000, "HTTP server: closed a connection " + why);
    };

    for (auto* t : tracked)
    {
        // The bytes of its answers the client has not taken; while some wait and its side acknowledges
        // none of them, it takes none. While it takes none, whoever closes the connection (a deadline
        // here, the idle time-out, a newcomer at the limit) resets it, so that the kernel does not keep
        // offering them. More may wait meanwhile (the rest of an answer written, or the connection's
        // end queued behind it): that is none taken.
        if (t->phase != Tracked::Phase::closing)
        {
            int unsent = 0;
            if (::ioctl (t->fd, SIOCOUTQ, &unsent) != 0)
                unsent = 0;
            const auto traffic = trafficOf (t->fd);
            const auto acked = traffic.has_value() ? std::optional<uint64_t> (traffic->tcpi_bytes_acked) : std::nullopt;
            const bool took = acked.has_value() ? *acked != t->acked : unsent < t->unsent;
            if (unsent <= 0 || t->unsent <= 0 || took)
            {
                if (t->unsent > 0 && elapsed (t->unsentSinceMs, nowMs) >= stalledAnswerGraceMs)
                    keepUnsent (t->fd);
                t->unsent = juce::jmax (0, unsent);
                t->unsentSinceMs = nowMs;
            }
            else
            {
                t->unsent = unsent;
                if (elapsed (t->unsentSinceMs, nowMs) >= stalledAnswerGraceMs)
                    dropUnsent (t->fd);
            }
            t->acked = acked.value_or (t->acked);
        }

        const auto elapsedMs = elapsed (t->sinceMs, nowMs);
        switch (t->phase)
        {
            case Tracked::Phase::waiting:
                if (elapsedMs > (int64_t) options.headerDeadlineSeconds * 1000)
                    close (*t, "backend.http.head", "that sent no whole request head within " + juce::String (options.headerDeadlineSeconds) + " s");
                break;

            case Tracked::Phase::receiving:
            {
                const auto afterGraceMs = elapsedMs - (int64_t) options.bodyGraceSeconds * 1000;
                if (afterGraceMs > 0 && t->bodyBytes < options.minBodyBytesPerSecond * afterGraceMs / 1000)
                    close (*t, "backend.http.body", "whose request body came slower than " + juce::String (options.minBodyBytesPerSecond)
                                                        + " bytes a second");
                break;
            }

            case Tracked::Phase::handling:
                if (t->answering && t->unsent > 0
                    && elapsed (t->unsentSinceMs, nowMs) > (int64_t) options.answerStallSeconds * 1000)
                {
                    close (*t, "backend.http.answer", "whose client took none of its answer for "
                                                          + juce::String (options.answerStallSeconds) + " s");
                    break;
                }
                if (t->onHangUp && Callbacks::peerGone (t->fd))
                {
                    // Called with the lock held, so that a watch that ends never sees its call afterwards.
                    const auto onHangUp = std::move (t->onHangUp);
                    t->onHangUp = nullptr;
                    onHangUp();
                }
                break;

            case Tracked::Phase::closing:
                break;
        }
    }
}

HttpServer::HangUpWatch::HangUpWatch (const HttpRequest& request, std::function<void()> onHangUp)
{
    auto* t = Callbacks::trackedOf (static_cast<MHD_Connection*> (request.connection));
    if (t == nullptr)
        return;
    std::lock_guard<std::mutex> guard (t->server->trackedLock);
    t->onHangUp = std::move (onHangUp);
    t->endsOnHangUp = true;
    tracked = t;
}

HttpServer::HangUpWatch::~HangUpWatch()
{
    if (auto* t = static_cast<Tracked*> (tracked))
    {
        std::lock_guard<std::mutex> guard (t->server->trackedLock);
        t->onHangUp = nullptr;
    }
}

void HttpServer::holdConnection (void* connection, bool hold, int idleTimeoutSeconds)
{
    if (connection == nullptr)
        return;
    // Setting a time-out on a connection that had none restarts its idle clock.
    MHD_set_connection_option (static_cast<MHD_Connection*> (connection), MHD_CONNECTION_OPTION_TIMEOUT,
                               hold ? 0u : (unsigned int) idleTimeoutSeconds);
}
} // namespace kavrodaw::net
