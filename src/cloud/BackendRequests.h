#pragma once

#include "cloud/HttpStream.h"

#include <memory>

namespace kavrodaw::cloud
{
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

/** POSTs one JSON body and returns the whole reply body ("" without a
    connection; the status then stays as it was, callers set it to 0 first).
    timeoutMs bounds the connect and any silence; a body past
    maxOneShotReplyBytes is cut, which its parsing then refuses.
*/
juce::String submitJsonOneShot (const juce::String& url, const juce::String& jsonBody,
                                const juce::String& authHeaderLine, const juce::String& requestId,
                                int timeoutMs, int& statusOut, RequestCanceller* canceller = nullptr);
} // namespace kavrodaw::cloud
