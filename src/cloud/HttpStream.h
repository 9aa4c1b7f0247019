#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::cloud
{
class HttpStream;

/** Cuts every request attached to it, now and later, until reset: an owner
    hands one to the requests of a worker and calls cancel from any thread.
*/
class RequestCanceller final
{
public:
    RequestCanceller() = default;
    ~RequestCanceller();

    /** Ends the attached requests' connects and reads at once; later requests start cancelled. */
    void cancel();

    bool isCancelled() const;

    /** Lets new requests run again. */
    void reset();

private:
    friend class HttpStream;
    bool attach (HttpStream& stream);
    void detach (HttpStream& stream);

    mutable std::mutex lock;
    std::vector<HttpStream*> active;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RequestCanceller)
};

/** One HTTP or HTTPS request on libcurl, read as an input stream.

    connect sends the request and waits for the response head; read then gives
    whatever bytes have come (it waits only while none are there), so a slow
    event stream is handed on as it arrives. cancel, from any thread, ends a
    connect or read in progress at once. Redirects are never followed, only
    http and https are spoken, and empty header lines are left out.

    connect, read and the destructor belong to one thread; cancel to any.
*/
class HttpStream final : public juce::InputStream
{
public:
    struct Options
    {
        juce::String method { "GET" };
        juce::StringArray headers;        // "Name: value" lines, without line ends
        juce::MemoryBlock body;           // sent as the request body when not empty, or for POST
        int connectTimeoutMs = 10000;     // reaching the server
        int idleTimeoutMs = 0;            // silence allowed before the response ends as failed; 0: none
        int totalTimeoutMs = 0;           // the whole request; 0: none
        RequestCanceller* canceller = nullptr;
    };

    HttpStream (const juce::String& url, Options options);
    ~HttpStream() override;

    /** Sends the request and waits for the response head. False when no response
        came (refused, unreachable, timed out, cancelled); the status is then 0.
    */
    bool connect();

    /** The response's HTTP status, or 0 before a response head arrived. */
    int getStatusCode() const;

    /** A response header's value (name compared without case), or "". */
    juce::String getResponseHeader (const juce::String& name) const;

    /** Why the request failed, for logs ("" when it did not). */
    juce::String getErrorText() const;

    /** True once cancel was called (directly or through the canceller). */
    bool wasCancelled() const;

    /** True when the body ended cleanly (not cut, timed out or cancelled). */
    bool finishedCleanly() const;

    /** Ends a connect or read in progress; any thread. */
    void cancel();

    /** Reads the rest of the body, at most maxBytes. False when the body was
        longer (what fits is kept; tooLarge says so), the transfer failed or it
        was cancelled.
    */
    bool readRemaining (juce::MemoryBlock& destination, size_t maxBytes, bool* tooLarge = nullptr);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
    RequestCanceller* canceller = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HttpStream)
};

/** What a whole request gave. */
struct HttpResult
{
    bool connected = false;   // a response head arrived
    int status = 0;           // 0 without a response
    juce::MemoryBlock body;
    bool complete = false;    // the body ended cleanly and within the limit
    bool tooLarge = false;    // the body passed the limit and was cut

    /** The body as text when it is UTF-8 (a leading byte-order mark dropped); a body
        in any other encoding, or holding a NUL, gives empty text: a reply is never read
        in a guessed encoding. readBodyText says why. */
    juce::String getBodyText() const;

    /** The body as UTF-8 text, or a failure naming why it is not. */
    [[nodiscard]] juce::Result readBodyText (juce::String& text) const;
};

/** Runs one request and reads its whole body, at most maxBodyBytes. */
HttpResult fetch (const juce::String& url, HttpStream::Options options, size_t maxBodyBytes);
} // namespace kavrodaw::cloud
