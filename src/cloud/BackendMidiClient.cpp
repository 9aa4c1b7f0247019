#include "cloud/BackendMidiClient.h"

#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendRequests.h"
#include "cloud/CancelWatcher.h"
#include "cloud/SseJobAggregator.h"

#include <mutex>

namespace kavrodaw::midi::cloud
{
namespace
{
    constexpr size_t midiMaxErrorBodyBytes = 1024 * 1024;

    MidiBackendResponse midiFailure (const juce::String& code, const juce::String& message)
    {
        MidiBackendResponse response;
        response.errorCode = code;
        response.message = message;
        return response;
    }

    /** What a cancel from the watcher cuts: the request being made, then the stream's consumer. */
    struct JobCut
    {
        void cancel()
        {
            std::lock_guard<std::mutex> guard (lock);
            cancelled = true;
            canceller.cancel();
            if (consumer != nullptr)
                consumer->cancel();
        }

        void setConsumer (kavrodaw::cloud::SseConsumer* newConsumer)
        {
            std::lock_guard<std::mutex> guard (lock);
            consumer = newConsumer;
            if (cancelled && consumer != nullptr)
                consumer->cancel();
        }

        std::mutex lock;
        kavrodaw::cloud::RequestCanceller canceller;
        kavrodaw::cloud::SseConsumer* consumer = nullptr;
        bool cancelled = false;
    };
} // namespace

juce::String BackendMidiClient::endpointPathForMode (const juce::String& mode)
{
    if (mode == "allegro")   return "/inference/runpod/allegro";
    if (mode == "musiclang") return "/inference/runpod/musiclang";
    if (mode == "advanced")  return "/inference/runpod/midi_advanced";
    return {};
}

juce::String BackendMidiClient::buildRequestJson (const MidiBackendRequest& request)
{
    if (request.body.isVoid())
        return "{}";
    return juce::JSON::toString (request.body, true, 15);
}

juce::String BackendMidiClient::formatUserFacingError (const juce::String& code, const juce::String& message)
{
    return kavrodaw::cloud::formatUserFacingError (kavrodaw::cloud::BackendFeature::ChordGeneration, code, message);
}

juce::String BackendMidiClient::getStatusString()
{
    return BackendAuthClient::getInstance().getAuthHeader().isNotEmpty() ? "Ready (cloud AI)"
                                                                         : "Sign in to use AI MIDI generation";
}

MidiBackendResponse BackendMidiClient::submit (const MidiBackendRequest& request, const ProgressCallback& onProgress,
                                               int timeoutMs, const std::atomic<bool>* cancelFlag)
{
    using namespace kavrodaw::cloud;

    if (cancelFlag != nullptr && cancelFlag->load())
        return midiFailure ("cancelled", "Cancelled.");

    const auto authHeader = BackendAuthClient::getInstance().getAuthHeader();
    if (authHeader.isEmpty())
        return midiFailure ("auth_missing", "Sign in to use AI MIDI generation.");

    const auto path = endpointPathForMode (request.mode);
    if (path.isEmpty())
    {
        Logger::warning ("BackendMidiClient: unknown mode '" + request.mode + "'");
        return midiFailure ("invalid_request", "Unknown MIDI generation mode: " + request.mode);
    }

    const auto requestId = makeRequestId();
    const auto url = BackendAuthClient::getBaseUrl() + path;
    Logger::info ("BackendMidiClient request " + requestId + " mode=" + request.mode + " endpoint=" + url);

    JobCut cut;
    CancelWatcher watcher (cancelFlag, [&cut] { cut.cancel(); });
    const auto cancelledByCaller = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };

    int status = 0;
    auto stream = openBackendStream (url, buildRequestJson (request), authHeader, requestId, timeoutMs, status,
                                     &cut.canceller);
    if (stream == nullptr)
    {
        watcher.finish();
        if (cancelledByCaller())
            return midiFailure ("cancelled", "Cancelled.");
        Logger::warning ("BackendMidiClient connect failed: " + url);
        return midiFailure ("backend_unavailable", "Could not reach backend MIDI generation.");
    }

    if (status >= 400)
    {
        juce::MemoryBlock bytes;
        stream->readRemaining (bytes, midiMaxErrorBodyBytes);
        watcher.finish();
        const auto body = OutsideText::decodeText (bytes);
        Logger::warning ("BackendMidiClient HTTP " + juce::String (status) + " request_id=" + requestId
                         + " body=" + body.substring (0, 256));

        juce::var document;
        (void) OutsideText::parseJson (body, OutsideText::JsonType::object, document, (juce::int64) midiMaxErrorBodyBytes);
        const auto code = document["code"].toString();
        const auto detail = document.hasProperty ("message") ? document["message"].toString()
                                                             : "HTTP " + juce::String (status);
        return midiFailure (code, formatUserFacingError (code, detail));
    }

    SseConsumer consumer (stream.get());
    SseJobAggregator<MidiRawResult> events (requestId, "BackendMidi[" + request.mode + "]", &consumer);
    events.parseOutput = [] (const juce::var& output) { return MidiRawResult { output }; };
    if (onProgress)
        events.onProgress = [&onProgress] (const juce::String& stage) { onProgress (stage, 0); };

    cut.setConsumer (&consumer);
    consumer.consume (*stream, [&events] (const juce::String& name, const juce::String& data) { events (name, data); });
    cut.setConsumer (nullptr);
    watcher.finish();

    if (cancelledByCaller() || (consumer.isCancelled() && ! events.gotDone && ! events.hasError()))
        return midiFailure ("cancelled", "Cancelled.");

    if (events.hasError())
        return midiFailure (events.errorCode, formatUserFacingError (events.errorCode, events.errorMessage));

    if (events.gotResult && events.gotDone)
    {
        MidiBackendResponse response;
        response.success = true;
        response.output = events.result.output;
        return response;
    }

    return midiFailure ("stream_incomplete", "MIDI generation stream ended unexpectedly.");
}
} // namespace kavrodaw::midi::cloud
