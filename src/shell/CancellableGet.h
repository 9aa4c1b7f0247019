#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace kavrodaw
{
namespace cloud
{
class HttpStream;
}

/** One HTTP GET that another thread can cancel at any moment, connecting or
    reading: the update check and the package download use it so that their
    owners can always stop and join their threads, whatever the network does.
    It runs on the clients' one request stack; redirects are followed here, hop
    by hop (http and https only, never from https down to http).

    open, read and close run on the worker thread; cancel and reset on any thread.
*/
class CancellableGet final
{
public:
    struct Options
    {
        int connectionTimeoutMs = 15000;
        int numRedirectsToFollow = 5;
        juce::String extraHeaders;
    };

    CancellableGet();
    ~CancellableGet();

    /** Connects. Returns false when cancelled or when no connection was made;
        statusCode gets the HTTP status, or 0 without a response.
    */
    bool open (const juce::URL& url, const Options& options, int& statusCode);

    /** Reads up to maxBytes; 0 at the end, on an error or after a cancel. */
    int read (void* destination, int maxBytes);

    /** The announced body length, or -1 when the response gave none. */
    juce::int64 getContentLength();

    /** Drops the connection. */
    void close();

    /** Stops a connect or read in progress and refuses new ones until reset. */
    void cancel();

    bool isCancelled() const;

    /** Allows a new request after a cancel. */
    void reset();

    /** Where a redirect's Location leads from url: absolute, or resolved against
        url's origin or folder; "" when it may not be followed (not http or https,
        or https going down to http). */
    static juce::String resolveRedirect (const juce::String& url, const juce::String& location);

private:
    mutable std::mutex lock;
    std::unique_ptr<cloud::HttpStream> stream;
    cloud::HttpStream* active = nullptr;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CancellableGet)
};
} // namespace kavrodaw
