#include "cloud/HttpStream.h"

#include "app/OutsideText.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kavrodaw::cloud
{
namespace
{
    void initialiseCurlOnce()
    {
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    juce::int64 monotonicMs()
    {
        return (juce::int64) juce::Time::getMillisecondCounterHiRes();
    }
} // namespace

//==============================================================================
RequestCanceller::~RequestCanceller()
{
    jassert (active.empty());
}

void RequestCanceller::cancel()
{
    std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    for (auto* stream : active)
        stream->cancel();
}

bool RequestCanceller::isCancelled() const
{
    std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

void RequestCanceller::reset()
{
    std::lock_guard<std::mutex> guard (lock);
    cancelled = false;
}

bool RequestCanceller::attach (HttpStream& stream)
{
    std::lock_guard<std::mutex> guard (lock);
    active.push_back (&stream);
    return ! cancelled;
}

void RequestCanceller::detach (HttpStream& stream)
{
    std::lock_guard<std::mutex> guard (lock);
    active.erase (std::remove (active.begin(), active.end(), &stream), active.end());
}

//==============================================================================
class HttpStream::Impl
{
public:
    Impl (const juce::String& urlToUse, Options&& optionsToUse)
        : url (urlToUse), options (std::move (optionsToUse))
    {
        initialiseCurlOnce();
    }

    ~Impl()
    {
        {
            std::lock_guard<std::mutex> guard (handleLock);
            closing = true;
        }
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        if (headerList != nullptr)
            curl_slist_free_all (headerList);
    }

    bool connect()
    {
        if (started)
            return headComplete && status > 0;
        started = true;

        if (cancelled.load())
            return fail ("cancelled");

        easy = curl_easy_init();
        auto* newMulti = curl_multi_init();
        {
            std::lock_guard<std::mutex> guard (handleLock);
            multi = newMulti;
        }
        if (easy == nullptr || multi == nullptr)
            return fail ("could not set up the request");

        const auto urlText = url.toStdString();
        curl_easy_setopt (easy, CURLOPT_URL, urlText.c_str());
        curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
        curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) juce::jmax (1, options.connectTimeoutMs));
        if (options.totalTimeoutMs > 0)
            curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) options.totalTimeoutMs);
        curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Impl::writeCallback);
        curl_easy_setopt (easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Impl::headerCallback);
        curl_easy_setopt (easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt (easy, CURLOPT_ERRORBUFFER, errorBuffer);

        const auto method = options.method.toUpperCase();
        if (method == "GET")
            curl_easy_setopt (easy, CURLOPT_HTTPGET, 1L);
        else if (method == "POST")
            curl_easy_setopt (easy, CURLOPT_POST, 1L);
        else
            curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, method.toRawUTF8());

        if (method == "POST" || options.body.getSize() > 0)
        {
            curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) options.body.getSize());
            curl_easy_setopt (easy, CURLOPT_POSTFIELDS, options.body.getSize() > 0 ? (const char*) options.body.getData() : "");
        }

        for (const auto& line : options.headers)
        {
            const auto trimmed = line.trim();
            // An empty line would end the header block on some stacks; a line
            // break inside one would smuggle in another header.
            if (trimmed.isEmpty() || trimmed.containsAnyOf ("\r\n"))
                continue;
            headerList = curl_slist_append (headerList, trimmed.toRawUTF8());
        }
        headerList = curl_slist_append (headerList, "Expect:");
        curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList);

        startedAt = lastActivity = monotonicMs();
        if (curl_multi_add_handle (multi, easy) != CURLM_OK)
            return fail ("could not start the request");

        drive ([this] { return headComplete; });

        if (! headComplete || status <= 0)
        {
            if (errorText.isEmpty())
                errorText = describeFailure();
            status = 0;
            return false;
        }
        return true;
    }

    int read (void* destination, int maxBytes)
    {
        if (maxBytes <= 0 || ! headComplete || cancelled.load())
            return 0;

        if (readPosition >= received.size() && ! transferDone)
        {
            received.clear();
            readPosition = 0;
            drive ([this] { return readPosition < received.size(); });
        }

        const auto available = received.size() - readPosition;
        if (available == 0 || cancelled.load())
            return 0;

        const auto n = (size_t) juce::jmin ((size_t) maxBytes, available);
        std::memcpy (destination, received.data() + readPosition, n);
        readPosition += n;
        delivered += (juce::int64) n;
        return (int) n;
    }

    void cancel()
    {
        cancelled.store (true);
        std::lock_guard<std::mutex> guard (handleLock);
        if (multi != nullptr && ! closing)
            curl_multi_wakeup (multi);
    }

    juce::String describeFailure() const
    {
        if (cancelled.load())
            return "cancelled";
        if (idleTimedOut)
            return "no data for " + juce::String (options.idleTimeoutMs) + " ms";
        if (errorBuffer[0] != 0)
            return juce::String::fromUTF8 (errorBuffer);
        if (transferDone && transferResult != CURLE_OK)
            return curl_easy_strerror (transferResult);
        return {};
    }

    // Everything below is the owning thread's.
    const juce::String url;
    const Options options;

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] {};

    std::mutex handleLock;  // guards multi against cancel while the stream closes
    bool closing = false;
    std::atomic<bool> cancelled { false };

    bool started = false, headComplete = false, transferDone = false, idleTimedOut = false;
    CURLcode transferResult = CURLE_OK;
    int status = 0;
    int blockStatus = 0;
    juce::StringPairArray responseHeaders { true };
    std::vector<char> received;
    size_t readPosition = 0;
    juce::int64 delivered = 0;
    juce::int64 startedAt = 0, lastActivity = 0;
    juce::String errorText;

private:
    bool fail (const juce::String& why)
    {
        errorText = why;
        status = 0;
        transferDone = true;
        return false;
    }

    /** Runs the transfer until the predicate holds, the transfer ends, it is
        cancelled or it stays silent past the idle limit.
    */
    template <typename Predicate>
    void drive (Predicate&& done)
    {
        while (! done())
        {
            if (cancelled.load() || transferDone)
                return;

            int running = 0;
            if (curl_multi_perform (multi, &running) != CURLM_OK)
            {
                transferDone = true;
                transferResult = CURLE_FAILED_INIT;
                return;
            }

            int pending = 0;
            while (auto* message = curl_multi_info_read (multi, &pending))
                if (message->msg == CURLMSG_DONE)
                {
                    transferDone = true;
                    transferResult = message->data.result;
                }

            if (done() || transferDone)
                return;

            int waitMs = 1000;
            if (options.idleTimeoutMs > 0)
            {
                const auto silentFor = monotonicMs() - lastActivity;
                if (silentFor >= options.idleTimeoutMs)
                {
                    idleTimedOut = true;
                    transferDone = true;
                    transferResult = CURLE_OPERATION_TIMEDOUT;
                    return;
                }
                waitMs = (int) juce::jmin ((juce::int64) waitMs, options.idleTimeoutMs - silentFor);
            }

            curl_multi_poll (multi, nullptr, 0, juce::jmax (1, waitMs), nullptr);
        }
    }

    static size_t writeCallback (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Impl*> (user);
        const auto bytes = size * count;
        if (self.cancelled.load())
            return 0; // ends the transfer
        self.received.insert (self.received.end(), data, data + bytes);
        self.lastActivity = monotonicMs();
        return bytes;
    }

    static size_t headerCallback (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Impl*> (user);
        const auto bytes = size * count;
        self.lastActivity = monotonicMs();

        auto line = juce::String::fromUTF8 (data, (int) bytes).trimEnd();
        if (line.startsWith ("HTTP/"))
        {
            // A new header block: an interim 1xx answer is followed by the real one.
            self.blockStatus = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
            self.responseHeaders.clear();
        }
        else if (line.isEmpty())
        {
            if (self.blockStatus >= 200)
            {
                self.status = self.blockStatus;
                self.headComplete = true;
            }
        }
        else if (line.containsChar (':'))
        {
            self.responseHeaders.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                      line.fromFirstOccurrenceOf (":", false, false).trim());
        }
        return bytes;
    }
};

//==============================================================================
HttpStream::HttpStream (const juce::String& url, Options options)
    : impl (std::make_unique<Impl> (url, std::move (options))),
      canceller (impl->options.canceller)
{
    if (canceller != nullptr && ! canceller->attach (*this))
        impl->cancelled.store (true);
}

HttpStream::~HttpStream()
{
    if (canceller != nullptr)
        canceller->detach (*this);
}

bool HttpStream::connect()                    { return impl->connect(); }
int HttpStream::getStatusCode() const         { return impl->status; }
bool HttpStream::wasCancelled() const         { return impl->cancelled.load(); }
void HttpStream::cancel()                     { impl->cancel(); }
juce::int64 HttpStream::getPosition()         { return impl->delivered; }
bool HttpStream::setPosition (juce::int64 p)  { return p == impl->delivered; }
int HttpStream::read (void* d, int n)         { return impl->read (d, n); }

juce::String HttpStream::getResponseHeader (const juce::String& name) const
{
    return impl->responseHeaders.getValue (name, {});
}

juce::String HttpStream::getErrorText() const
{
    return impl->errorText.isNotEmpty() ? impl->errorText : impl->describeFailure();
}

bool HttpStream::finishedCleanly() const
{
    return impl->transferDone && impl->transferResult == CURLE_OK && ! impl->cancelled.load() && ! impl->idleTimedOut;
}

juce::int64 HttpStream::getTotalLength()
{
    const auto length = getResponseHeader ("Content-Length").trim();
    return length.isNotEmpty() && length.containsOnly ("0123456789") ? length.getLargeIntValue() : -1;
}

bool HttpStream::isExhausted()
{
    if (impl->cancelled.load() || ! impl->headComplete)
        return true;
    return impl->transferDone && impl->readPosition >= impl->received.size();
}

bool HttpStream::readRemaining (juce::MemoryBlock& destination, size_t maxBytes, bool* tooLarge)
{
    if (tooLarge != nullptr)
        *tooLarge = false;
    char buffer[65536];
    for (;;)
    {
        const int n = read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        const auto room = maxBytes - juce::jmin (maxBytes, destination.getSize());
        destination.append (buffer, juce::jmin ((size_t) n, room));
        if ((size_t) n > room)
        {
            if (tooLarge != nullptr)
                *tooLarge = true;
            return false;
        }
    }
    return finishedCleanly();
}

//==============================================================================
juce::String HttpResult::getBodyText() const
{
    juce::String text;
    (void) readBodyText (text); // empty when not UTF-8; callers that need the reason ask readBodyText
    return text;
}

juce::Result HttpResult::readBodyText (juce::String& text) const
{
    if (const auto decoded = OutsideText::decodeUtf8 (body.getData(), body.getSize(), text); decoded.failed())
        return juce::Result::fail ("the reply is not readable text: " + decoded.getErrorMessage());
    return juce::Result::ok();
}

HttpResult fetch (const juce::String& url, HttpStream::Options options, size_t maxBodyBytes)
{
    HttpResult result;
    HttpStream stream (url, std::move (options));
    if (! stream.connect())
        return result;

    result.connected = true;
    result.status = stream.getStatusCode();
    result.complete = stream.readRemaining (result.body, maxBodyBytes, &result.tooLarge);
    return result;
}
} // namespace kavrodaw::cloud
