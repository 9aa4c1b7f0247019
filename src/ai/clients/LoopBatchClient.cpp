#include "ai/clients/LoopBatchClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendFeature.h"
#include "cloud/BackendRequests.h"
#include "cloud/CancelWatcher.h"
#include "cloud/JobCut.h"
#include "cloud/SseConsumer.h"
#include "cloud/SseJobAggregator.h"

#include <mutex>

namespace kavrodaw::ai
{
namespace
{
    LoopBatchClient::SubmitHook gSubmitHook;

    LoopBatchResult loopFailure (const juce::String& code, const juce::String& message)
    {
        LoopBatchResult result;
        result.errorCode = code;
        result.userMessage = message;
        return result;
    }

    juce::var eventJson (const juce::String& data)
    {
        return kavrodaw::cloud::SseJobEvents::parseEventJson (data);
    }

    int intOr (const juce::var& object, const char* name, int fallback)
    {
        const auto value = object.getProperty (name, {});
        return value.isVoid() || value.isUndefined() ? fallback : (int) value;
    }
} // namespace

//==============================================================================
void LoopBatchAggregator::operator() (const juce::String& eventName, const juce::String& data)
{
    if (eventName == "progress")
    {
        const auto json = eventJson (data);
        if (onProgress)
            onProgress (intOr (json, "track_index", -1), json.getProperty ("track_name", {}).toString(),
                        json.getProperty ("stage", {}).toString(), intOr (json, "percent", 0));
    }
    else if (eventName == "track")
    {
        auto track = LoopBatchClient::parseTrackEvent (data);
        Logger::info ("LoopBatch track received: " + track.name + " notes=" + juce::String ((int) track.notes.size())
                      + " request_id=" + requestId);
        tracks.push_back (std::move (track));
    }
    else if (eventName == "result")
    {
        const auto json = eventJson (data);
        tracksCompleted = intOr (json, "tracks_completed", 0);
        tracksFailed = intOr (json, "tracks_failed", 0);
        summary = json.getProperty ("summary", {}).toString();
        gotResult = true;
    }
    else if (eventName == "done")
    {
        gotDone = true;
        if (consumer != nullptr)
            consumer->cancel();
    }
    else if (eventName == "error")
    {
        const auto json = eventJson (data);
        errorCode = json.getProperty ("code", {}).toString();
        errorMessage = json.getProperty ("error", {}).toString();
        Logger::warning ("LoopBatch error request_id=" + requestId + " code=" + errorCode + " message=" + errorMessage);
        if (consumer != nullptr)
            consumer->cancel();
    }
}

//==============================================================================
juce::String LoopBatchClient::buildRequestJson (const juce::var& plan)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("loop_plan", plan);
    return JsonWriter::toString (juce::var (body), true, 15);
}

std::vector<model::MidiNote> LoopBatchClient::parseNotes (const juce::var& notesValue)
{
    std::vector<model::MidiNote> notes;
    const auto* elements = notesValue.getArray();
    if (elements == nullptr)
        return notes;

    const auto number = [] (const juce::var& object, const char* name, double fallback)
    {
        const auto value = object.getProperty (name, {});
        const auto read = value.isVoid() || value.isUndefined() ? fallback : (double) value;
        return std::isfinite (read) ? read : fallback;
    };

    for (const auto& element : *elements)
    {
        model::MidiNote note;
        note.noteNumber = juce::jlimit (0, 127, (int) number (element, "note", 60.0));
        note.startBeat = number (element, "start_beat", 0.0);
        note.lengthBeats = juce::jmax (0.01, number (element, "length_beat", 0.25));
        note.velocity = juce::jlimit (0.0f, 1.0f, (float) number (element, "velocity", 0.8));
        note.channel = juce::jlimit (1, 16, (int) number (element, "channel", 1.0));
        notes.push_back (note);
    }
    return notes;
}

LoopBatchTrackResult LoopBatchClient::parseTrackEvent (const juce::String& dataText)
{
    const auto json = eventJson (dataText);
    LoopBatchTrackResult track;
    track.trackIndex = intOr (json, "track_index", -1);
    track.name = json.getProperty ("name", {}).toString();
    track.role = json.getProperty ("role", {}).toString();
    track.notes = parseNotes (json.getProperty ("notes", {}));
    return track;
}

juce::String LoopBatchClient::getStatusString()
{
    return cloud::BackendAuthClient::getInstance().getAuthHeader().isNotEmpty() ? "Ready (cloud AI)"
                                                                         : "Sign in to use AI MIDI generation";
}

juce::String LoopBatchClient::formatUserFacingError (const juce::String& code, const juce::String& message)
{
    return kavrodaw::cloud::formatUserFacingError (kavrodaw::cloud::BackendFeature::MidiArrangement, code, message);
}

void LoopBatchClient::setSubmitHook (SubmitHook hook) { gSubmitHook = std::move (hook); }
void LoopBatchClient::clearSubmitHook()               { gSubmitHook = nullptr; }

//==============================================================================
LoopBatchResult LoopBatchClient::submit (const juce::var& plan, const LoopTrackProgress& onTrackProgress,
                                         const std::atomic<bool>* cancelFlag, int timeoutMs)
{
    using namespace kavrodaw::cloud;

    if (gSubmitHook)
        return gSubmitHook (plan);

    if (cancelFlag != nullptr && cancelFlag->load())
        return loopFailure ("cancelled", "Cancelled.");

    const auto authHeader = BackendAuthClient::getInstance().getAuthHeader();
    if (authHeader.isEmpty())
        return loopFailure ("auth_missing", "Sign in to use AI MIDI generation.");

    const auto requestId = makeRequestId();
    const auto url = BackendAuthClient::getBaseUrl() + "/inference/runpod/midi_loop";
    Logger::info ("LoopBatchClient request " + requestId + " endpoint=" + url);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    JobCut cut;
    CancelWatcher watcher (cancelFlag, [&cut] { cut.cancel(); });
    const auto cancelledByCaller = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };

    auto opening = openJobStream ("LoopBatchClient", url, buildRequestJson (plan), authHeader, requestId, timeoutMs, cut.canceller,
                                  watcher, cancelFlag, "Could not reach backend MIDI loop generation.", &formatUserFacingError);
    if (opening.stream == nullptr)
        return loopFailure (opening.errorCode, opening.message);

    SseConsumer consumer (opening.stream.get());
    LoopBatchAggregator events;
    events.requestId = requestId;
    events.onProgress = onTrackProgress;
    events.consumer = &consumer;

    cut.setConsumer (&consumer);
    consumer.consume (*opening.stream, [&events] (const juce::String& name, const juce::String& data) { events (name, data); });
    cut.setConsumer (nullptr);
    watcher.finish();

    if (cancelledByCaller())
        return loopFailure ("cancelled", "Cancelled.");

    if (events.errorCode.isNotEmpty() || events.errorMessage.isNotEmpty())
        return loopFailure (events.errorCode, formatUserFacingError (events.errorCode, events.errorMessage));

    if (events.gotResult && events.gotDone)
    {
        LoopBatchResult result;
        result.success = true;
        result.tracks = std::move (events.tracks);
        result.summary = events.summary;
        result.tracksCompleted = events.tracksCompleted;
        result.tracksFailed = events.tracksFailed;
        Logger::info ("LoopBatchClient done request_id=" + requestId + " tracks=" + juce::String ((int) result.tracks.size())
                      + " failed=" + juce::String (result.tracksFailed));
        return result;
    }

    const auto elapsedMs = (juce::int64) (juce::Time::getMillisecondCounterHiRes() - started);
    Logger::warning ("LoopBatchClient stream_incomplete request_id=" + requestId + " elapsed_ms=" + juce::String (elapsedMs)
                     + " gotResult=" + (events.gotResult ? "1" : "0") + " gotDone=" + (events.gotDone ? "1" : "0")
                     + " tracks=" + juce::String ((int) events.tracks.size()));
    if (elapsedMs > (juce::int64) timeoutMs * 3 / 4)
        return loopFailure ("upstream_timeout",
                            formatUserFacingError ("upstream_timeout", "MIDI loop generation timed out"));
    return loopFailure ("stream_incomplete", "MIDI loop generation stream ended unexpectedly.");
}
} // namespace kavrodaw::ai
