#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kavrodaw::test
{
/** One request as the scripted server received it. */
struct RecordedRequest
{
    juce::String method;
    juce::String path;   // without the query
    juce::String query;  // without the '?'
    juce::StringPairArray headers; // names lower-cased
    juce::MemoryBlock body;

    juce::String getBodyAsString() const { return body.toString(); }
};

/** A piece of a response body, written after waiting delayMs. */
struct BodyChunk
{
    juce::String text;
    int delayMs = 0;
    std::shared_ptr<juce::WaitableEvent> gate; // when set, the chunk waits (at most 10 s) until it is signalled
    juce::MemoryBlock bytes;                    // when not empty, written as they are instead of text (images, other binary bodies)
};

/** What the server answers to one request. */
struct ScriptedResponse
{
    int status = 200;
    juce::StringPairArray headers;
    std::vector<BodyChunk> chunks;             // written in order
    std::optional<juce::int64> contentLength;  // default: the real length; a larger one makes a truncated body
    bool sendContentLength = true;              // false: the body ends when the connection closes
    int delayBeforeHeadersMs = 0;
    bool dropConnection = false;                // close without answering

    static ScriptedResponse text (int status, const juce::String& body, const juce::String& contentType = "text/plain");
    static ScriptedResponse json (int status, const juce::String& body);
    static ScriptedResponse binary (int status, const juce::MemoryBlock& body, const juce::String& contentType);

    /** A body that announces its whole length but sends only the first bytesSent bytes, then closes. */
    static ScriptedResponse truncated (int status, const juce::String& body, int bytesSent);

    /** A body sent in pieces of chunkSize bytes, each after delayMs. */
    static ScriptedResponse slow (int status, const juce::String& body, int chunkSize, int delayMs);

    /** A server-sent-event stream; each event is written after delayMs. */
    struct SseEvent
    {
        juce::String event; // empty: no "event:" line
        juce::String data;  // may hold several lines
        int delayMs = 0;
    };
    static ScriptedResponse sse (const std::vector<SseEvent>& events);
};

/** A small HTTP/1.1 server on 127.0.0.1 and an ephemeral port that answers
    from a script, for testing the network clients. Each connection carries one
    request and is closed after the answer. Requests are recorded.
*/
class ScriptedHttpServer final
{
public:
    using Handler = std::function<ScriptedResponse (const RecordedRequest&)>;

    ScriptedHttpServer();
    ~ScriptedHttpServer();

    int getPort() const noexcept { return port; }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    /** Queues responses for a method and path ("GET", "/x"). The last queued response repeats. */
    void addRoute (const juce::String& method, const juce::String& path, ScriptedResponse response);

    /** A handler for every request that matches no route. Without one such requests get 404. */
    void setFallback (Handler handler);

    std::vector<RecordedRequest> getRequests() const;
    int getRequestCount() const;

    /** Waits (without the message loop) until at least n requests have arrived. */
    bool waitForRequests (int n, int timeoutMs = 30000) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedHttpServer)
};
} // namespace kavrodaw::test
