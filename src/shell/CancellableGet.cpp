#include "shell/CancellableGet.h"

namespace kavrodaw
{
CancellableGet::~CancellableGet()
{
    close();
}

bool CancellableGet::open (const juce::URL& url, const Options& options, int& statusCode)
{
    statusCode = 0;
    auto newStream = std::make_unique<juce::WebInputStream> (url, false);
    newStream->withConnectionTimeout (options.connectionTimeoutMs)
              .withNumRedirectsToFollow (options.numRedirectsToFollow)
              .withExtraHeaders (options.extraHeaders);

    juce::WebInputStream* raw = nullptr;
    {
        std::lock_guard<std::mutex> guard (lock);
        if (cancelled)
            return false;
        stream = std::move (newStream);
        active = raw = stream.get();
    }

    // Connecting may block for the whole time-out; cancel() reaches the stream
    // through `active` meanwhile.
    const bool connected = raw->connect (nullptr);

    if (isCancelled())
        return false;

    statusCode = connected ? raw->getStatusCode() : 0;
    return connected;
}

int CancellableGet::read (void* destination, int maxBytes)
{
    juce::WebInputStream* raw = nullptr;
    {
        std::lock_guard<std::mutex> guard (lock);
        if (cancelled || active == nullptr)
            return 0;
        raw = active;
    }

    // Only this (worker) thread deletes the stream, so it stays valid here.
    return raw->read (destination, maxBytes);
}

juce::int64 CancellableGet::getContentLength()
{
    juce::WebInputStream* raw = nullptr;
    {
        std::lock_guard<std::mutex> guard (lock);
        raw = active;
    }
    return raw != nullptr ? raw->getTotalLength() : -1;
}

void CancellableGet::close()
{
    std::unique_ptr<juce::WebInputStream> old;
    {
        std::lock_guard<std::mutex> guard (lock);
        active = nullptr;
        old = std::move (stream);
    }
}

void CancellableGet::cancel()
{
    std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    if (active != nullptr)
        active->cancel();
}

bool CancellableGet::isCancelled() const
{
    std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

void CancellableGet::reset()
{
    std::lock_guard<std::mutex> guard (lock);
    cancelled = false;
}
} // namespace kavrodaw
