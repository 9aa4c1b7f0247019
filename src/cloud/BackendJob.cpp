#include "cloud/BackendJob.h"

#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendRequests.h"

namespace kavrodaw::cloud
{
namespace
{
    /** Largest error document read from a refused job request. */
    constexpr size_t maxErrorBodyBytes = 1024 * 1024;
} // namespace

void BackendJobControl::cancel()
{
    std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    canceller.cancel();
    if (consumer != nullptr)
        consumer->cancel();
}

bool BackendJobControl::isCancelled() const
{
    std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

void BackendJobControl::setConsumer (SseConsumer* newConsumer)
{
    std::lock_guard<std::mutex> guard (lock);
    consumer = newConsumer;
    if (cancelled && consumer != nullptr)
        consumer->cancel();
}

BackendJobOutcome runBackendJob (const BackendJobSpec& spec, SseJobEvents& events, BackendJobControl* control)
{
    using Status = BackendJobOutcome::Status;
    BackendJobOutcome outcome;

    const auto end = [&outcome] (Status status, const juce::String& code, const juce::String& message)
    {
        outcome.status = status;
        outcome.errorCode = code;
        outcome.userMessage = message;
        return outcome;
    };
    const auto cancelledOutcome = [&] { return end (Status::cancelled, "cancelled", "Cancelled."); };

    const auto authHeader = BackendAuthClient::getInstance().getAuthHeader();
    if (authHeader.isEmpty() && ! spec.sendWithoutSignIn)
        return end (Status::notSignedIn, "auth_missing",
                    spec.signInText.isNotEmpty() ? spec.signInText : formatUserFacingError (spec.feature, "auth_missing", {}));

    outcome.requestId = makeRequestId();
    const auto url = BackendAuthClient::getBaseUrl() + spec.path;
    Logger::info (spec.clientName + " request request_id=" + outcome.requestId + " url=" + url);

    if (control != nullptr && control->isCancelled())
        return cancelledOutcome();

    int status = 0;
    auto stream = openBackendStream (url, spec.jsonBody, authHeader, outcome.requestId, spec.timeoutMs, status,
                                     control != nullptr ? &control->canceller : nullptr);
    if (stream == nullptr)
    {
        if (control != nullptr && control->isCancelled())
            return cancelledOutcome();
        Logger::warning (spec.clientName + " could not reach " + url + " request_id=" + outcome.requestId);
        return end (Status::unreachable, "backend_unavailable",
                    spec.unreachableText.isNotEmpty()
                        ? spec.unreachableText
                        : formatUserFacingError (spec.feature, "backend_unavailable", "Could not reach the Kavro backend."));
    }

    outcome.httpStatus = status;
    if (status >= 400)
    {
        juce::MemoryBlock bytes;
        stream->readRemaining (bytes, maxErrorBodyBytes);
        juce::String body; // stays empty when the reply is not UTF-8: its text is never guessed at
        (void) OutsideText::decodeUtf8 (bytes.getData(), bytes.getSize(), body);
        Logger::warning (spec.clientName + " HTTP " + juce::String (status) + " request_id=" + outcome.requestId
                         + " body=" + body.substring (0, 256));

        juce::var document;
        (void) OutsideText::parseJson (body, OutsideText::JsonType::object, document, (juce::int64) maxErrorBodyBytes);
        const auto code = document["code"].toString();
        const auto message = document.hasProperty ("message") ? document["message"].toString()
                                                              : "HTTP " + juce::String (status);
        return end (Status::httpError, code, formatUserFacingError (spec.feature, code, message));
    }

    SseConsumer consumer (stream.get());
    events.requestId = outcome.requestId;
    if (events.logPrefix.isEmpty())
        events.logPrefix = spec.clientName;
    events.consumer = &consumer;

    if (control != nullptr)
        control->setConsumer (&consumer);

    consumer.consume (*stream, [&events] (const juce::String& name, juce::String data) { events (name, std::move (data)); });

    if (control != nullptr)
        control->setConsumer (nullptr);
    events.consumer = nullptr;

    const bool cancelledByCaller = (control != nullptr && control->isCancelled())
                                || (consumer.isCancelled() && ! events.gotDone && ! events.hasError());
    if (cancelledByCaller)
        return cancelledOutcome();

    if (events.hasError())
        return end (Status::jobError, events.errorCode,
                    formatUserFacingError (spec.feature, events.errorCode, events.errorMessage));

    if (events.gotResult && events.gotDone)
        return end (Status::succeeded, {}, {});

    if (consumer.wasMalformed())
        return end (Status::streamEnded, "stream_malformed",
                    "The Kavro backend's job stream sent an event that is not UTF-8 text; the job was stopped there.");

    Logger::warning (spec.clientName + " stream ended without a result request_id=" + outcome.requestId);
    return end (Status::streamEnded, "stream_incomplete",
                spec.streamEndedText.isNotEmpty() ? spec.streamEndedText : juce::String ("Stream ended unexpectedly"));
}
} // namespace kavrodaw::cloud
