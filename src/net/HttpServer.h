#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace kavrodaw::net
{
/** One request as the service sees it: header names lower-cased, the path
    without its query, the body as raw bytes.
*/
struct HttpRequest
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> query;
    std::string body;
    /** The server's handle of the connection, for holdConnection. */
    void* connection = nullptr;
    /** The signed-in account, once the bearer token has been checked. */
    int64_t accountId = 0;

    std::string header (const std::string& lowerName) const;
    std::string queryValue (const std::string& name) const;
    std::string cookie (const std::string& name) const;
};

/** The body of a streamed answer, produced piece by piece on the connection's thread. */
class ResponseStream
{
public:
    virtual ~ResponseStream() = default;

    /** Blocks until the next bytes are ready and appends them to out; false ends
        the stream. peerGone tells whether the client has hung up: a stream ends
        then, and at the connection limit its place goes to a newcomer at once.
    */
    virtual bool next (std::string& out, const std::function<bool()>& peerGone) = 0;

    /** The connection has ended (hang-up, error or the end of the answer); any thread. */
    virtual void finished() = 0;

    /** The server is stopping: next should end soon; any thread. */
    virtual void stopSoon() = 0;
};

struct HttpResponse
{
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<ResponseStream> stream;

    /** One line of JSON. */
    static HttpResponse json (int status, const juce::var& value);
    /** {"code", "message", "error"}: the error shape every client here reads. */
    static HttpResponse error (int status, const juce::String& code, const juce::String& message);
};

/** An HTTP/1.1 server on libmicrohttpd, bound to 127.0.0.1: one thread per
    connection up to a limit, a per-connection memory cap for headers, a
    per-route body cap and a budget for all bodies held at once.

    Every connection has a whole-request deadline: its request head must be in within a
    fixed time of the connection opening (or of its previous answer), and its body must then
    keep a minimum rate; one that falls behind is closed, however often it sends a byte. At
    the connection limit a new connection first takes the place of one whose client has hung
    up, as the kernel tells at once, however long the connection's own thread takes to see it
    (reset; gone without asking; gone before the body it declared was whole; gone from a
    streamed or watched answer, which would end at its next look). Else it takes the place of
    an idle or slow one, the one waiting longest for its request head: slow (a head trickling
    in, an answer not taken), then idle (nothing of a request since it opened or since its
    last answer), and last one whose request came at once and was read but is not yet seen
    whole a second after it came (its connection's thread may not have run since, or the head
    was cut short; also the next request of a pipeline, read with the one before); none with
    bytes waiting unread or open for less than 50 ms. A client whose request is
    arriving, being read or served never gives way, nor one that takes its answer (its side
    acknowledges more of it, also after the whole answer went into the socket); when no
    connection may, the new one is answered 503 once its head is in, unless a place comes
    free within 300 ms; never queued. At most seven connections for each place wait so: past
    that the one waiting longest with nothing sent is closed, so that a flood of connections
    that say nothing never keeps a client that asks from its answer. A handler that waits on
    something slow can ask to hear of its client's hang-up (HangUpWatch): the server looks
    at such connections every 200 ms.
*/
class HttpServer final
{
public:
    struct Options
    {
        int port = 0;
        /** Connections served at once; connections past it are answered 503. */
        int maxConnections = 32;
        int idleTimeoutSeconds = 30;
        /** A request's head must be in within this time of its connection opening or of the previous answer. */
        int headerDeadlineSeconds = 10;
        /** After its head, a body has this long, then must have come at minBodyBytesPerSecond on average since. */
        int bodyGraceSeconds = 10;
        int64_t minBodyBytesPerSecond = 16 * 1024;
        /** An answer its client takes nothing of for this long is given up and its connection closed. */
        int answerStallSeconds = 10;
        /** A body over its call's cap but no larger than this is read and dropped before the 413,
            so that the answer reaches a client that sends its body without waiting; a larger one
            is answered at once. */
        int64_t discardBodyBytes = 16ll * 1024 * 1024;
        size_t connectionMemoryBytes = 64 * 1024;
        /** All request bodies held in memory at once. */
        int64_t totalBodyBudgetBytes = 384ll * 1024 * 1024;
    };

    class Handler
    {
    public:
        virtual ~Handler() = default;

        /** Called once the headers are in, before any of the body is read. An answer
            here is sent without reading the body. Otherwise bodyCap is the most the
            route accepts; what the screen learns (the account) may be noted in the request.
        */
        virtual std::optional<HttpResponse> screen (HttpRequest& request, int64_t& bodyCap) = 0;

        /** Called with the whole body. May block (on the connection's own thread). */
        virtual HttpResponse handle (HttpRequest& request) = 0;
    };

    HttpServer();
    ~HttpServer();

    [[nodiscard]] juce::Result start (const Options& options, Handler& handler);

    /** The port actually bound (the chosen one when 0 was asked for). */
    int getPort() const noexcept { return boundPort; }

    /** Ends every stream, closes every connection and joins their threads. */
    void stop();

    /** Lets a long handler keep its connection past the idle time-out; call with true before, false after. */
    static void holdConnection (void* connection, bool hold, int idleTimeoutSeconds);

    /** While it lives, the request's client hanging up is noticed within a second and
        onHangUp is called once, on the server's watch thread (it should only cancel
        what the handler waits on). After the destructor it is never called. */
    class HangUpWatch final
    {
    public:
        HangUpWatch (const HttpRequest& request, std::function<void()> onHangUp);
        ~HangUpWatch();

    private:
        void* tracked = nullptr;

        JUCE_DECLARE_NON_COPYABLE (HangUpWatch)
    };

    /** How often the watch thread looks at the connections while any is open (it sleeps while none is). */
    static constexpr int watchIntervalMs = 200;
    /** A connection this new never gives its place: its request is about to come. */
    static constexpr int64_t newConnectionGraceMs = 50;
    /** A head begun this recently is being read; one begun longer ago and still not whole is slow. */
    static constexpr int64_t headInProgressGraceMs = 100;
    /** A request that came at once and was read, still not seen whole this long after its bytes came, is
        taken as a head cut short (rather than one whose connection's thread has not run since). */
    static constexpr int64_t cutShortHeadGraceMs = 1000;
    /** A connection whose client has taken nothing of its answer for this long gives its place at the limit. */
    static constexpr int64_t stalledAnswerGraceMs = 1000;
    /** Connections that may wait over the limit for each place, before those that sent nothing are closed. */
    static constexpr int maxWaitingPerPlace = 7;
    /** A connection over the limit whose head is whole waits this long for a place before its 503. */
    static constexpr int lateAdmissionWaitMs = 300;

private:
    struct Connection;
    struct Stream;
    struct Tracked;

    MHD_Daemon* daemon = nullptr;
    Handler* handler = nullptr;
    Options options;
    int boundPort = 0;
    std::atomic<int64_t> bodyBytesHeld { 0 };
    std::atomic<bool> stopping { false };

    std::mutex streamsLock;
    std::set<Stream*> streams;

    // The open connections as the deadlines and the limit see them; guarded by trackedLock.
    std::mutex trackedLock;
    std::set<Tracked*> tracked;
    std::condition_variable watchWake;
    bool watchStopping = false;
    std::thread watchThread;

    /** A new connection: admitted, in place of an idle or slow one, or marked over the limit. */
    void admit (Tracked& connection);
    /** Bounds the connections waiting over the limit: once maxWaitingPerPlace for each place wait, closes
        the one waiting longest that has sent nothing; trackedLock held. */
    void closeIdleOverLimit();
    /** Finds the connection a place (a free one, or one a hung-up, slow or idle connection gives up); trackedLock held. */
    bool takePlace (Tracked& connection, uint32_t nowMs, uint32_t newcomerMs);
    /** Whether a connection may give its place to a new one, those further down first: never; when its
        request came at once and is not yet seen whole; when it may only be idle (or its client held up
        before its request); when it is surely slow (a head trickling in, an answer not taken); when its
        client has hung up. */
    enum class GiveWay
    {
        never,
        askedAtOnce,
        mayBeIdle,
        slow,
        hungUp
    };
    /** How the connection may give its place to a new one; trackedLock held. */
    static GiveWay mayGiveWay (const Tracked& connection, uint32_t nowMs, uint32_t newcomerMs);
    /** True when the connection's client has hung up so that nothing more can be asked or answered on
        it, or its handler would end at its next look; the kernel's word, whether or not the
        connection's thread has run since. trackedLock held. */
    static bool hasHungUp (const Tracked& connection);
    /** Makes the socket's close reset the connection, dropping what its client has not taken. */
    static void dropUnsent (int fd);
    /** Undoes dropUnsent: the close sends what waits, as usual. */
    static void keepUnsent (int fd);
    void watch();
    void enforceDeadlines (uint32_t nowMs);

    friend struct Callbacks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HttpServer)
};
} // namespace kavrodaw::net
