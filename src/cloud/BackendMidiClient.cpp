#include "cloud/BackendMidiClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendRequests.h"
#include "cloud/CancelWatcher.h"
#include "cloud/JobCut.h"
#include "cloud/SseJobAggregator.h"

#include <mutex>

namespace kavrodaw::cloud
{
namespace
{
    MidiBackendResponse midiFailure (const juce::String& code, const juce::String& message)
    {
        MidiBackendResponse response;
        response.errorCode = code;
        response.message = message;
        return response;
    }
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
    return JsonWriter::toString (request.body, true, 15);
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

    auto opening = openJobStream ("BackendMidiClient", url, buildRequestJson (request), authHeader, requestId, timeoutMs, cut.canceller,
                                  watcher, cancelFlag, "Could not reach backend MIDI generation.", &formatUserFacingError);
    if (opening.stream == nullptr)
        return midiFailure (opening.errorCode, opening.message);

    SseConsumer consumer (opening.stream.get());
    SseJobAggregator<MidiRawResult> events (requestId, "BackendMidi[" + request.mode + "]", &consumer);
    events.parseOutput = [] (const juce::var& output) { return MidiRawResult { output }; };
    if (onProgress)
        events.onProgress = [&onProgress] (const juce::String& stage) { onProgress (stage, 0); };

    cut.setConsumer (&consumer);
    consumer.consume (*opening.stream, [&events] (const juce::String& name, const juce::String& data) { events (name, data); });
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
} // namespace kavrodaw::cloud
