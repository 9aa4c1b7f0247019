#include "backend/JobProxy.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "backend/LocalSpeechJob.h"
#include "backend/ServiceText.h"
#include "cloud/InferenceGatewayClient.h"
#include "cloud/LoopPlanParser.h"

namespace kavrodaw::backend
{
JobProxy::JobProxy (ModelConfig::Jobs c) : config (std::move (c)) {}

int JobProxy::upstreamTimeoutMs (const std::string& name)
{
    // Each below the time-out the app's client gives the same job.
    if (name == "allegro" || name == "musiclang" || name == "midi_advanced")
        return 110000;
    if (name == "midi_loop")
        return 250000;
    if (name == "tutorial")
        return 230000;
    return 290000;
}

juce::String JobProxy::checkLoopRequest (const juce::var& body)
{
    const auto& plan = body["loop_plan"];
    if (! plan.isObject())
        return "\"loop_plan\" must be an object.";
    if (! cloud::LoopPlanParser::parse (JsonWriter::toString (plan, true, 15)).has_value())
        return "The loop plan did not pass the checks.";
    return {};
}

JobProxy::Outcome JobProxy::invoke (Job& job, const std::string& name, const juce::var& input, int timeoutMs) const
{
    const auto endpoint = config.endpoints.find (name);
    if (endpoint == config.endpoints.end())
        return { false, "not_configured", "No endpoint is configured for \"" + juce::String (name) + "\".", {} };

    // Shared with the canceller, so that a cancel racing the end of the call never reaches a gone client.
    auto client = std::make_shared<cloud::InferenceGatewayClient>();
    client->setBaseUrl (juce::String (config.base));
    client->configure (juce::String (config.key));
    client->setEndpointId (juce::String (name), juce::String (endpoint->second));
    job.setCanceller ([client] { client->cancel(); });
    const auto result = client->invoke (juce::String (name), input, timeoutMs);
    job.setCanceller (nullptr);

    Outcome outcome;
    outcome.success = result.success;
    outcome.output = result.output;
    outcome.error = result.error;
    if (! result.success)
    {
        if (result.error.startsWith ("RunPod job timed out"))
            outcome.code = "upstream_timeout";
        else if (result.error.startsWith ("Could not connect"))
            outcome.code = "upstream_unreachable";
        else
            outcome.code = "upstream_error";
    }
    return outcome;
}

juce::String JobProxy::run (Job& job, const std::string& name, const juce::var& body) const
{
    if (name == "midi_loop")
        return runLoop (job, body);
    if (const auto local = config.local.find (name); local != config.local.end() && local->second == LocalSpeechJob::kind)
        return LocalSpeechJob::run (job, body);
    job.emit ("progress", makeObject ({ { "stage", "running" } }));
    const auto outcome = invoke (job, name, body, upstreamTimeoutMs (name));
    if (job.isCancelled())
        return "cancelled";
    if (outcome.success)
    {
        job.emit ("result", makeObject ({ { "output", outcome.output } }));
        job.emit ("done", makeObject ({}));
        return "done";
    }
    Logger::warning ("KavroBackend: job \"" + juce::String (name) + "\" failed: " + outcome.code);
    job.emit ("error", makeObject ({ { "code", outcome.code }, { "error", outcome.error } }));
    return "failed";
}

juce::String JobProxy::runLoop (Job& job, const juce::var& body) const
{
    const auto& plan = body["loop_plan"];
    const auto* tracks = plan["tracks"].getArray();
    const int count = tracks != nullptr ? tracks->size() : 0;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) upstreamTimeoutMs ("midi_loop");
    int completed = 0, failed = 0;
    Outcome lastFailure;

    for (int i = 0; i < count; ++i)
    {
        if (job.isCancelled())
            return "cancelled";
        const auto& track = tracks->getReference (i);
        const auto trackName = track["name"].toString().isNotEmpty() ? track["name"].toString() : track["role"].toString();
        job.emit ("progress", makeObject ({ { "track_index", i }, { "track_name", trackName }, { "stage", "generating" },
                                            { "percent", (int) (100 * i / count) } }));
        const auto now = juce::Time::getMillisecondCounter();
        if (now + 1000 >= deadline)
        {
            failed += count - i;
            lastFailure = { false, "upstream_timeout", "The loop ran out of time.", {} };
            break;
        }
        const auto outcome = invoke (job, "midi_loop", makeObject ({ { "plan", plan }, { "track_index", i }, { "track", track } }),
                                     (int) (deadline - now));
        if (job.isCancelled())
            return "cancelled";
        const auto notes = outcome.output.isArray() ? outcome.output : outcome.output["notes"];
        if (outcome.success && notes.isArray())
        {
            ++completed;
            job.emit ("track", makeObject ({ { "track_index", i }, { "name", trackName }, { "role", track["role"] }, { "notes", notes } }));
        }
        else
        {
            ++failed;
            lastFailure = outcome.success ? Outcome { false, "upstream_error", "The model's answer held no notes.", {} } : outcome;
        }
    }

    if (completed == 0)
    {
        job.emit ("error", makeObject ({ { "code", lastFailure.code.isNotEmpty() ? lastFailure.code : juce::String ("upstream_error") },
                                         { "error", "No track could be generated: " + lastFailure.error } }));
        return "failed";
    }
    job.emit ("progress", makeObject ({ { "track_index", count - 1 }, { "track_name", "" }, { "stage", "finished" }, { "percent", 100 } }));
    const auto summary = "Generated " + juce::String (completed) + " of " + juce::String (count) + " tracks: " + plan["genre"].toString()
                         + ", " + plan["bars"].toString() + " bars in " + plan["key"].toString() + " " + plan["scale"].toString() + ".";
    job.emit ("result", makeObject ({ { "tracks_completed", completed }, { "tracks_failed", failed }, { "summary", summary } }));
    job.emit ("done", makeObject ({}));
    return "done";
}
} // namespace kavrodaw::backend
