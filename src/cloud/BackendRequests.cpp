#include "cloud/BackendRequests.h"

#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "cloud/CancelWatcher.h"

#include <random>

namespace kavrodaw::cloud
{
juce::String makeRequestId()
{
    // Sixteen bytes from the operating system's randomness, shaped as a version 4 UUID.
    std::random_device device;
    juce::uint8 bytes[16];
    for (size_t i = 0; i < sizeof (bytes); i += 4)
    {
        const auto word = (juce::uint32) device();
        for (size_t j = 0; j < 4; ++j)
            bytes[i + j] = (juce::uint8) (word >> (8 * j));
    }
    bytes[6] = (juce::uint8) ((bytes[6] & 0x0f) | 0x40);
    bytes[8] = (juce::uint8) ((bytes[8] & 0x3f) | 0x80);

    juce::String id;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id << "-";
        id << juce::String::toHexString (bytes[i]).paddedLeft ('0', 2);
    }
    return id.toUpperCase();
}

juce::StringArray makeBackendHeaders (const juce::String& url, const juce::String& authHeaderLine,
                                      const juce::String& requestId, const juce::String& acceptLine)
{
    juce::StringArray headers;
    if (authHeaderLine.trim().isNotEmpty())
    {
        if (kavrodaw::mayCarryCredentials (url))
            headers.add (authHeaderLine.trim());
        else
            Logger::warning ("Backend: not sending the account's credentials to " + kavrodaw::originOf (url)
                             + " (only https, or http on a loopback address)");
    }
    headers.add ("X-Request-Id: " + requestId);
    if (acceptLine.isNotEmpty())
        headers.add (acceptLine);
    headers.add ("Content-Type: application/json");
    return headers;
}

std::unique_ptr<HttpStream> openBackendStream (const juce::String& url, const juce::String& jsonBody,
                                               const juce::String& authHeaderLine, const juce::String& requestId,
                                               int timeoutMs, int& status, RequestCanceller* canceller)
{
    HttpStream::Options options;
    options.method = "POST";
    options.headers = makeBackendHeaders (url, authHeaderLine, requestId, "Accept: text/event-stream");
    options.body.append (jsonBody.toRawUTF8(), jsonBody.getNumBytesAsUTF8());
    options.connectTimeoutMs = timeoutMs;
    options.idleTimeoutMs = timeoutMs;
    options.canceller = canceller;

    auto stream = std::make_unique<HttpStream> (url, std::move (options));
    if (! stream->connect())
        return {};

    status = stream->getStatusCode();
    return stream;
}

JobStreamOpening openJobStream (const juce::String& clientName, const juce::String& url, const juce::String& jsonBody,
                                const juce::String& authHeaderLine, const juce::String& requestId, int timeoutMs,
                                RequestCanceller& canceller, CancelWatcher& watcher, const std::atomic<bool>* cancelFlag,
                                const juce::String& unavailableMessage,
                                const std::function<juce::String (const juce::String& code, const juce::String& message)>& formatError)
{
    JobStreamOpening opening;
    int status = 0;
    auto stream = openBackendStream (url, jsonBody, authHeaderLine, requestId, timeoutMs, status, &canceller);
    if (stream == nullptr)
    {
        watcher.finish();
        if (cancelFlag != nullptr && cancelFlag->load())
        {
            opening.errorCode = "cancelled";
            opening.message = "Cancelled.";
            return opening;
        }
        Logger::warning (clientName + " connect failed: " + url);
        opening.errorCode = "backend_unavailable";
        opening.message = unavailableMessage;
        return opening;
    }

    if (status >= 400)
    {
        juce::MemoryBlock bytes;
        stream->readRemaining (bytes, maxJobErrorReplyBytes);
        watcher.finish();
        juce::String body; // stays empty when the reply is not UTF-8: its text is never guessed at
        (void) OutsideText::decodeUtf8 (bytes.getData(), bytes.getSize(), body);
        Logger::warning (clientName + " HTTP " + juce::String (status) + " request_id=" + requestId
                         + " body=" + body.substring (0, 256));

        juce::var document;
        (void) OutsideText::parseJson (body, OutsideText::JsonType::object, document, (juce::int64) maxJobErrorReplyBytes);
        opening.errorCode = document["code"].toString();
        const auto detail = document.hasProperty ("message") ? document["message"].toString()
                                                             : "HTTP " + juce::String (status);
        opening.message = formatError (opening.errorCode, detail);
        return opening;
    }

    opening.stream = std::move (stream);
    return opening;
}

juce::String submitJsonOneShot (const juce::String& url, const juce::String& jsonBody,
                                const juce::String& authHeaderLine, const juce::String& requestId,
                                int timeoutMs, int& statusOut, RequestCanceller* canceller)
{
    HttpStream::Options options;
    options.method = "POST";
    options.headers = makeBackendHeaders (url, authHeaderLine, requestId, {});
    options.body.append (jsonBody.toRawUTF8(), jsonBody.getNumBytesAsUTF8());
    options.connectTimeoutMs = timeoutMs;
    options.idleTimeoutMs = timeoutMs;
    options.canceller = canceller;

    const auto result = fetch (url, std::move (options), maxOneShotReplyBytes);
    if (! result.connected)
        return {};

    statusOut = result.status;
    if (result.tooLarge)
        Logger::warning ("Backend: reply from " + kavrodaw::originOf (url) + " passed "
                         + juce::String ((juce::int64) maxOneShotReplyBytes) + " bytes and was cut request_id=" + requestId);
    juce::String text; // empty for a reply that is not UTF-8: its callers refuse it as unreadable
    if (const auto readable = result.readBodyText (text); readable.failed())
        Logger::warning ("Backend: reply from " + kavrodaw::originOf (url) + " refused, " + readable.getErrorMessage()
                         + " request_id=" + requestId);
    return text;
}
} // namespace kavrodaw::cloud
