#include "cloud/InferenceGatewayClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "cloud/CloudTiming.h"

namespace kavrodaw::cloud
{
namespace
{
    constexpr size_t maxGatewayReplyBytes = (size_t) 256 * 1024 * 1024;

    juce::StringArray headerLines (const juce::String& headers)
    {
        return juce::StringArray::fromLines (headers.trimEnd());
    }

    juce::var parseGatewayReply (const juce::String& text, bool& parsed)
    {
        juce::var value;
        parsed = OutsideText::parseJson (text, OutsideText::JsonType::any, value, (juce::int64) maxGatewayReplyBytes).wasOk();
        return value;
    }

    InferenceResult failure (const juce::String& error)
    {
        InferenceResult result;
        result.error = error;
        return result;
    }

    InferenceResult successWith (const juce::var& output)
    {
        InferenceResult result;
        result.success = true;
        result.output = output;
        return result;
    }
} // namespace

void InferenceGatewayClient::configure (const juce::String& key)
{
    {
        const juce::ScopedWriteLock guard (lock);
        apiKey = key;
    }
    Logger::info ("InferenceGateway: configured with API key (" + juce::String (key.length()) + " chars)");
}

void InferenceGatewayClient::setEndpointId (const juce::String& service, const juce::String& endpointId)
{
    {
        const juce::ScopedWriteLock guard (lock);
        endpointIds[service] = endpointId;
    }
    Logger::info ("InferenceGateway: endpoint registered -- " + service + " -> " + endpointId);
}

juce::String InferenceGatewayClient::getEndpointId (const juce::String& service) const
{
    const juce::ScopedReadLock guard (lock);
    const auto found = endpointIds.find (service);
    return found != endpointIds.end() ? found->second : juce::String();
}

bool InferenceGatewayClient::isConfigured() const
{
    const juce::ScopedReadLock guard (lock);
    return apiKey.isNotEmpty() && ! endpointIds.empty();
}

void InferenceGatewayClient::setBaseUrl (const juce::String& url)
{
    auto chosen = kavrodaw::chooseBaseUrl ("InferenceGateway", { url }, defaultBaseUrl);
    while (chosen.endsWithChar ('/'))
        chosen = chosen.dropLastCharacters (1);
    const juce::ScopedWriteLock guard (lock);
    baseUrl = chosen;
}

juce::String InferenceGatewayClient::getBaseUrl() const
{
    const juce::ScopedReadLock guard (lock);
    return baseUrl;
}

void InferenceGatewayClient::cancel()
{
    cancelRequested.store (true);
    pollCanceller.cancel();
    cancelWake.signal();
    Logger::info ("InferenceGateway: cancel requested");
}

void InferenceGatewayClient::reset()
{
    cancelRequested.store (false);
    cancelWake.reset();
    pollCanceller.reset();
}

int InferenceGatewayClient::maxPollsFor (int timeoutMs)
{
    return juce::jlimit (1, 300, timeoutMs / pollPauseMs);
}

bool InferenceGatewayClient::isValidJobId (const juce::String& jobId)
{
    return jobId.isNotEmpty() && jobId.length() <= maxJobIdLength
        && jobId.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
}

juce::String InferenceGatewayClient::buildExtraHeaders (const juce::String& key)
{
    juce::String headers ("Content-Type: application/json\r\n");
    if (key.isNotEmpty())
        headers << "Authorization: Bearer " << key << "\r\n";
    return headers;
}

InferenceResult InferenceGatewayClient::invoke (const juce::String& service, const juce::var& input, int timeoutMs)
{
    // A cancel that came before this call is kept: the caller's cancel must reach the call.
    if (cancelRequested.load())
        return failure ("Cancelled before request");

    juce::String key, endpointId, base;
    {
        const juce::ScopedReadLock guard (lock);
        key = apiKey;
        base = baseUrl;
        if (const auto found = endpointIds.find (service); found != endpointIds.end())
            endpointId = found->second;
    }

    if (endpointId.isEmpty())
    {
        Logger::error ("InferenceGateway: no endpoint ID for service '" + service + "'");
        return failure ("No endpoint ID configured for service: " + service);
    }
    if (key.isEmpty())
    {
        Logger::error ("InferenceGateway: API key not configured");
        return failure ("API key not configured");
    }

    const auto endpointUrl = base + "/v2/" + juce::URL::addEscapeChars (endpointId, false);
    Logger::info ("InferenceGateway: invoking " + service + " at " + endpointUrl);

    auto* body = new juce::DynamicObject(); // owned by the var
    body->setProperty ("input", input);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto result = postRunPod (endpointUrl, JsonWriter::toString (juce::var (body), true, 15), key, timeoutMs);
    result.elapsedMs = (int) (juce::Time::getMillisecondCounterHiRes() - started);

    if (result.success)
        Logger::info ("InferenceGateway: " + service + " completed in " + juce::String (result.elapsedMs) + "ms");
    else
        Logger::warning ("InferenceGateway: " + service + " failed -- " + result.error);
    return result;
}

InferenceResult InferenceGatewayClient::postRunPod (const juce::String& endpointUrl, const juce::String& body,
                                                    const juce::String& key, int timeoutMs)
{
    if (cancelRequested.load())
        return failure ("Cancelled before request");

    const auto headers = buildExtraHeaders (key);
    HttpStream::Options options;
    options.method = "POST";
    options.headers = headerLines (headers);
    options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    options.connectTimeoutMs = juce::jmax (1, timeoutMs);
    options.idleTimeoutMs = juce::jmax (1, timeoutMs);
    // A cancel cuts the synchronous call too: a stalled endpoint must not hold its caller.
    options.canceller = &pollCanceller;

    const auto reply = fetch (endpointUrl + "/runsync", std::move (options), maxGatewayReplyBytes);
    if (cancelRequested.load())
        return failure ("Cancelled");
    if (! reply.connected)
        return failure ("Could not connect to RunPod endpoint: " + endpointUrl);

    juce::String text;
    if (const auto readable = reply.readBodyText (text); readable.failed())
        return failure ("Invalid response from RunPod: " + readable.getErrorMessage());
    bool parsed = false;
    const auto answer = parseGatewayReply (text, parsed);
    if (! parsed)
    {
        Logger::error ("InferenceGateway: raw response (first 300 chars): " + text.substring (0, 300));
        return failure ("Invalid JSON response from RunPod");
    }

    const auto status = answer["status"].toString();
    if (status == "COMPLETED")
        return successWith (answer["output"]);

    if (status == "IN_QUEUE" || status == "IN_PROGRESS")
    {
        const auto jobId = answer["id"].toString();
        if (jobId.isEmpty())
            return failure ("RunPod returned queued status but no job ID");
        if (! isValidJobId (jobId))
            return failure ("RunPod returned an invalid job ID");
        Logger::info ("InferenceGateway: job " + jobId + " queued, polling...");
        return pollForCompletion (endpointUrl, jobId, headers, timeoutMs);
    }

    if (status == "FAILED")
    {
        auto* object = answer.isArray() ? nullptr : answer.getDynamicObject();
        return failure ("RunPod job failed: "
                        + (object != nullptr && object->hasProperty ("error") ? answer["error"].toString() : text));
    }

    return failure ("RunPod unexpected status: " + status + " -- " + text.substring (0, 300));
}

InferenceResult InferenceGatewayClient::pollForCompletion (const juce::String& endpointUrl, const juce::String& jobId,
                                                           const juce::String& headers, int timeoutMs)
{
    const auto allowed = maxPollsFor (timeoutMs);
    int polls = 0;

    while (! cancelRequested.load())
    {
        cancelWake.wait (timing::scaledMs (pollPauseMs));
        if (cancelRequested.load())
            break;

        HttpStream::Options options;
        options.headers = headerLines (headers);
        options.connectTimeoutMs = pollRequestTimeoutMs;
        options.idleTimeoutMs = pollRequestTimeoutMs;
        options.canceller = &pollCanceller;

        const auto reply = fetch (endpointUrl + "/status/" + jobId, std::move (options), maxGatewayReplyBytes);
        if (cancelRequested.load())
            break;

        if (! reply.connected)
        {
            Logger::warning ("InferenceGateway: poll " + juce::String (polls) + " -- connection failed, retrying");
        }
        else
        {
            bool parsed = false;
            const auto answer = parseGatewayReply (reply.getBodyText(), parsed);
            const auto status = answer["status"].toString();
            if (status == "COMPLETED")
                return successWith (answer["output"]);
            if (status == "FAILED")
            {
                const auto error = answer["error"].toString();
                return failure ("RunPod job failed: " + (error.isNotEmpty() ? error : juce::String ("unknown")));
            }
            if (status == "CANCELLED")
                return failure ("RunPod job was cancelled server-side");
        }

        if (++polls >= allowed)
            return failure ("RunPod job timed out after " + juce::String (timeoutMs) + "ms");
    }

    return failure ("Cancelled during polling");
}
} // namespace kavrodaw::cloud
