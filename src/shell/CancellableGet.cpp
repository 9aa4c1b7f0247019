#include "shell/CancellableGet.h"

#include "app/NetworkAddress.h"
#include "cloud/HttpStream.h"

namespace kavrodaw
{
namespace
{
    bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    /** Whether the reference starts with a scheme ("name:" before any '/', '?' or '#'). */
    bool hasScheme (const juce::String& reference)
    {
        const auto colon = reference.indexOfChar (':');
        if (colon <= 0 || ! juce::CharacterFunctions::isLetter (reference[0]))
            return false;
        for (int i = 1; i < colon; ++i)
        {
            const auto c = reference[i];
            if (! (juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.'))
                return false;
        }
        return true;
    }

    juce::StringArray headerLines (const juce::String& extraHeaders)
    {
        juce::StringArray lines;
        lines.addLines (extraHeaders);
        lines.trim();
        lines.removeEmptyStrings();
        return lines;
    }
} // namespace

CancellableGet::CancellableGet() = default;

CancellableGet::~CancellableGet()
{
    close();
}

juce::String CancellableGet::resolveRedirect (const juce::String& url, const juce::String& location)
{
    const auto from = kavrodaw::splitUrl (url);
    const auto target = location.trim();
    if (! from.valid || target.isEmpty())
        return {};

    juce::String resolved;
    if (target.startsWithIgnoreCase ("http://") || target.startsWithIgnoreCase ("https://"))
        resolved = target;
    else if (target.startsWith ("//"))
        resolved = from.scheme + ":" + target;
    else if (hasScheme (target))
        return {}; // another scheme ("ftp:", "file:", "javascript:"): never followed
    else if (target.startsWithChar ('/'))
        resolved = kavrodaw::originOf (url) + target;
    else
    {
        const auto path = from.rest.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        resolved = kavrodaw::originOf (url) + path.upToLastOccurrenceOf ("/", true, false) + target;
        if (! path.containsChar ('/'))
            resolved = kavrodaw::originOf (url) + "/" + target;
    }

    const auto to = kavrodaw::splitUrl (resolved);
    if (! to.valid || (to.scheme != "http" && to.scheme != "https") || to.hasUserInfo)
        return {};
    if (from.scheme == "https" && to.scheme == "http")
        return {};
    return resolved;
}

bool CancellableGet::open (const juce::URL& url, const Options& options, int& statusCode)
{
    statusCode = 0;
    auto address = url.toString (true);

    for (int hop = 0;; ++hop)
    {
        cloud::HttpStream::Options requestOptions;
        requestOptions.method = "GET";
        requestOptions.headers = headerLines (options.extraHeaders);
        requestOptions.connectTimeoutMs = juce::jmax (1, options.connectionTimeoutMs);
        requestOptions.idleTimeoutMs = juce::jmax (1, options.connectionTimeoutMs);
        auto newStream = std::make_unique<cloud::HttpStream> (address, std::move (requestOptions));

        cloud::HttpStream* raw = nullptr;
        {
            std::lock_guard<std::mutex> guard (lock);
            if (cancelled)
                return false;
            stream = std::move (newStream);
            active = raw = stream.get();
        }

        // Connecting may block for the whole time-out; cancel() reaches the stream
        // through `active` meanwhile.
        const bool connected = raw->connect();
        if (isCancelled())
            return false;
        if (! connected)
            return false;

        statusCode = raw->getStatusCode();
        if (! isRedirect (statusCode) || hop >= options.numRedirectsToFollow)
            return true;

        const auto next = resolveRedirect (address, raw->getResponseHeader ("Location"));
        if (next.isEmpty())
            return true;   // the redirect itself is the answer
        address = next;
        close();
    }
}

int CancellableGet::read (void* destination, int maxBytes)
{
    cloud::HttpStream* raw = nullptr;
    {
        std::lock_guard<std::mutex> guard (lock);
        if (cancelled || active == nullptr)
            return 0;
        raw = active;
    }

    // Only this (worker) thread deletes the stream, so it stays valid here.
    return juce::jmax (0, raw->read (destination, maxBytes));
}

juce::int64 CancellableGet::getContentLength()
{
    cloud::HttpStream* raw = nullptr;
    {
        std::lock_guard<std::mutex> guard (lock);
        raw = active;
    }
    return raw != nullptr ? raw->getTotalLength() : -1;
}

void CancellableGet::close()
{
    std::unique_ptr<cloud::HttpStream> old;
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
