#pragma once

#include "cloud/HttpStream.h"

#include <atomic>
#include <functional>
#include <memory>

namespace kavrodaw::cloud
{
class CancelWatcher;

/** A fresh request id: a random UUID in dashed form, upper-cased. Sent as
    "X-Request-Id" with every backend request and repeated in log lines.
*/
juce::String makeRequestId();

/** The header lines of a backend request, in order: the authorisation line
    (left out when empty, or when the address may not carry credentials: then a
    warning is logged), "X-Request-Id", the accept line when given, and
    "Content-Type: application/json".
*/
juce::StringArray makeBackendHeaders (const juce::String& url, const juce::String& authHeaderLine,
                                      const juce::String& requestId, const juce::String& acceptLine);

/** Largest reply body of a one-shot backend request. */
inline constexpr size_t maxOneShotReplyBytes = 64 * 1024 * 1024;

/** POSTs a JSON body to a backend job path and opens the event stream. The
    status is written when a response came, whatever it is; without one the
    result is null and the status stays as it was. timeoutMs bounds both the
    connect and any silence of the stream.
*/
std::unique_ptr<HttpStream> openBackendStream (const juce::String& url, const juce::String& jsonBody,
                                               const juce::String& authHeaderLine, const juce::String& requestId,
                                               int timeoutMs, int& status, RequestCanceller* canceller = nullptr);

/** What opening a job's event stream came to: the open stream, with a status below 400, or
    the failure a job client reports (a code and a user-facing message).
*/
struct JobStreamOpening
{
    std::unique_ptr<HttpStream> stream;
    juce::String errorCode, message;
};

/** Largest error reply a job client reads before it reports the failure. */
inline constexpr size_t maxJobErrorReplyBytes = 1024 * 1024;

/** Opens a job's event stream (openBackendStream) and turns each way that fails into what
    a job client reports: "cancelled" when the caller's flag is set by then,
    "backend_unavailable" with unavailableMessage when no connection came, and for an error
    status the reply's "code" with its "message" (or "HTTP <status>") passed through
    formatError. The watcher is finished on every failure; clientName starts the log lines.
*/
JobStreamOpening openJobStream (const juce::String& clientName, const juce::String& url, const juce::String& jsonBody,
                                const juce::String& authHeaderLine, const juce::String& requestId, int timeoutMs,
                                RequestCanceller& canceller, CancelWatcher& watcher, const std::atomic<bool>* cancelFlag,
                                const juce::String& unavailableMessage,
                                const std::function<juce::String (const juce::String& code, const juce::String& message)>& formatError);

/** POSTs one JSON body and returns the whole reply body ("" without a
    connection; the status then stays as it was, callers set it to 0 first).
    timeoutMs bounds the connect and any silence; a body past
    maxOneShotReplyBytes is cut, which its parsing then refuses.
*/
juce::String submitJsonOneShot (const juce::String& url, const juce::String& jsonBody,
                                const juce::String& authHeaderLine, const juce::String& requestId,
                                int timeoutMs, int& statusOut, RequestCanceller* canceller = nullptr);
} // namespace kavrodaw::cloud
