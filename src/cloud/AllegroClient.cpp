#include "cloud/AllegroClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendMidiClient.h"

namespace kavrodaw::cloud
{
namespace
{
    /** Largest job output read. */
    constexpr juce::int64 allegroMaxOutputBytes = 64 * 1024 * 1024;

    AllegroClient::Result allegroFailure (const juce::String& error)
    {
        AllegroClient::Result result;
        result.error = error;
        return result;
    }
} // namespace

juce::var AllegroClient::buildJobBody (const Request& request)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("key", request.key);
    body->setProperty ("scale", request.scale);
    body->setProperty ("instrument", request.instrument);
    body->setProperty ("drums", request.drums);
    body->setProperty ("bars", request.bars);
    body->setProperty ("beats_per_bar", request.beatsPerBar);
    body->setProperty ("bpm", request.bpm);
    body->setProperty ("temperature", std::round ((double) request.temperature * 1.0e6) / 1.0e6);
    body->setProperty ("tokens", request.tokens);
    body->setProperty ("model_size", request.modelSize);
    return juce::var (body);
}

AllegroClient::Result AllegroClient::generate (const Request& request, int timeoutMs)
{
    Logger::info ("AllegroClient: submitting to backend (mode=allegro)");

    cloud::MidiBackendRequest job { "allegro", buildJobBody (request) };
    const auto response = cloud::BackendMidiClient::submit (job, {}, timeoutMs, nullptr);
    if (! response.success)
    {
        Logger::warning ("AllegroClient: backend failed -- " + response.message);
        return allegroFailure (response.message);
    }

    return parseResponse (JsonWriter::toString (response.output, true, 15));
}

AllegroClient::Result AllegroClient::parseResponse (const juce::String& outputJson)
{
    juce::var output;
    if (OutsideText::parseJson (outputJson, OutsideText::JsonType::object, output, allegroMaxOutputBytes).failed())
        return allegroFailure ("AllegroClient: malformed JSON response: " + outputJson.substring (0, 200));

    if (output.hasProperty ("error"))
        return allegroFailure (output["error"].toString());

    const auto* notes = output["notes"].getArray();
    if (notes == nullptr)
        return allegroFailure ("AllegroClient: response missing 'notes' array");

    Result result;
    result.success = true;
    result.source = output["source"].toString();
    result.warning = output["warning"].toString();
    for (const auto& element : *notes)
    {
        if (! element.isObject())
            continue;
        NoteEvent note;
        note.beat = element.hasProperty ("beat") ? (double) element["beat"] : 0.0;
        if (! std::isfinite (note.beat))
            note.beat = 0.0;
        note.durationBeats = element.hasProperty ("duration_beats") ? (double) element["duration_beats"] : 0.5;
        if (! std::isfinite (note.durationBeats))
            note.durationBeats = 0.5;
        note.pitch = juce::jlimit (0, 127, (int) element["pitch"]);
        note.velocity = juce::jlimit (1, 127, (int) element["velocity"]);
        note.channel = (int) element["channel"];
        result.notes.push_back (note);
    }
    return result;
}

juce::String AllegroClient::getStatusString()
{
    return BackendAuthClient::getInstance().getAuthHeader().isNotEmpty() ? "Ready (cloud AI)"
                                                                         : "Sign in to use AI melody generation";
}
} // namespace kavrodaw::cloud
