#include "generation/GeminiApiClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "cloud/ServiceAddresses.h"
#include "generation/GenerationFiles.h"
#include "generation/GenerationReply.h"

namespace kavrodaw::generation
{
namespace
{
    constexpr const char* cancelledText = "Generation cancelled.";
    constexpr const char* invalidJsonText = "Invalid JSON from Google API";
    constexpr const char* defaultPrompt = "30 seconds of instrumental lo-fi hip hop, no vocals.";

    juce::var getInlineBlob (const juce::var& part)
    {
        if (part["inlineData"].getDynamicObject() != nullptr)
            return part["inlineData"];
        if (part["inline_data"].getDynamicObject() != nullptr)
            return part["inline_data"];
        return {};
    }

    juce::String mimeFromBlob (const juce::var& blob)
    {
        if (blob.hasProperty ("mimeType"))
            return blob["mimeType"].toString();
        if (blob.hasProperty ("mime_type"))
            return blob["mime_type"].toString();
        return {};
    }

    bool has (const juce::var& value, const char* key)
    {
        // An array is an "object" to juce::var too, but has no properties.
        const auto* object = value.getDynamicObject();
        return object != nullptr && object->hasProperty (key);
    }

    const juce::Array<juce::var>* arrayOf (const juce::var& value)
    {
        return value.isArray() ? value.getArray() : nullptr;
    }

    juce::String keyHeader (const juce::String& key)
    {
        return "x-goog-api-key: " + key;
    }
} // namespace

GeminiApiClient::GeminiApiClient (juce::String key, GeminiApiMode modeToUse, LyriaOutputFormat format)
    : apiKey (key.trim()), mode (modeToUse), outputFormat (format)
{
}

juce::String GeminiApiClient::modelIdForMode (GeminiApiMode m)
{
    return m == GeminiApiMode::LyriaPro ? "lyria-3-pro-preview" : "lyria-3-clip-preview";
}

juce::String GeminiApiClient::baseUrl()
{
    return cloud::serviceBaseUrl (cloud::OutsideService::gemini);
}

juce::String GeminiApiClient::probeUrlForMode (GeminiApiMode m)
{
    return baseUrl() + "/v1beta/models/" + modelIdForMode (m);
}

juce::String GeminiApiClient::endpointUrlForMode (GeminiApiMode m)
{
    return probeUrlForMode (m) + ":generateContent";
}

int GeminiApiClient::timeoutMsForMode (GeminiApiMode m)
{
    return m == GeminiApiMode::LyriaPro ? 1200000 : 600000;
}

ModelInfo GeminiApiClient::getModelInfo() const
{
    ModelInfo info;
    info.isAvailable = isConnected();
    if (mode == GeminiApiMode::LyriaClip || mode == GeminiApiMode::LyriaPro)
    {
        const bool pro = mode == GeminiApiMode::LyriaPro;
        info.name = pro ? "Google Lyria 3 Pro" : "Google Lyria 3 Clip";
        info.modelId = pro ? "lyria-pro" : "lyria-clip";
        info.maxDurationSeconds = pro ? 300.0 : 35.0;
        info.supportedFormats.add (pro && outputFormat == LyriaOutputFormat::Wav ? "wav" : "mp3");
    }
    return info;
}

juce::String GeminiApiClient::buildRequestBody (const juce::String& prompt, GeminiApiMode m, LyriaOutputFormat format)
{
    auto* part = new juce::DynamicObject(); // each owned by the var it is put in
    part->setProperty ("text", prompt);
    auto* content = new juce::DynamicObject();
    content->setProperty ("parts", juce::Array<juce::var> { juce::var (part) });
    auto* config = new juce::DynamicObject();
    config->setProperty ("responseModalities", juce::Array<juce::var> { "AUDIO", "TEXT" });
    if (m == GeminiApiMode::LyriaPro && format == LyriaOutputFormat::Wav)
        config->setProperty ("responseMimeType", "audio/wav");
    auto* body = new juce::DynamicObject();
    const juce::var bodyVar (body);
    body->setProperty ("contents", juce::Array<juce::var> { juce::var (content) });
    body->setProperty ("generationConfig", juce::var (config));
    return JsonWriter::toString (bodyVar, false, 15);
}

bool GeminiApiClient::connect()
{
    InFlightCall::Scope call (calls);
    connected = false;
    if (apiKey.isEmpty())
        return false;

    const auto url = probeUrlForMode (mode);
    if (! cloud::mayCarryKeyTo (url, "GeminiApiClient"))
        return false;

    cloud::HttpStream::Options options;
    options.headers.add (keyHeader (apiKey));
    options.connectTimeoutMs = probeTimeoutMs;
    // The whole probe, not only the connection: a host that never answers must not hold the reconnection.
    options.totalTimeoutMs = probeTimeoutMs;
    options.canceller = call.canceller();
    const auto reply = cloud::fetch (url, std::move (options), maxProbeBytes);
    if (! reply.connected)
    {
        Logger::error ("GeminiApiClient::connect: no response from " + url);
        return false;
    }

    juce::var json;
    if (! reply.complete || OutsideText::parseJson (reply.getBodyText(), OutsideText::JsonType::any, json, (juce::int64) maxProbeBytes).failed())
    {
        Logger::error ("GeminiApiClient::connect: invalid JSON from probe");
        return false;
    }
    if (const auto message = extractErrorMessage (json); message.isNotEmpty())
    {
        Logger::error ("GeminiApiClient::connect: API error: " + message);
        return false;
    }

    call.job().finish (JobStatus::Completed);
    connected = true;
    Logger::info ("GeminiApiClient::connect: OK model=" + modelIdForMode (mode));
    return true;
}

void GeminiApiClient::disconnect()
{
    connected = false;
}

bool GeminiApiClient::isConnected() const
{
    return connected;
}

void GeminiApiClient::cancelInFlightRequest()
{
    calls.cancel();
    Logger::info ("GeminiApiClient: cancel requested");
}

juce::String GeminiApiClient::executePost (InFlightCall::Scope& call, const juce::String& url, const juce::String& body, int timeoutMs, bool& okOut,
                                           juce::String& errorOut)
{
    okOut = false;
    errorOut.clear();

    cloud::HttpStream::Options options;
    options.method = "POST";
    options.headers.add ("Content-Type: application/json");
    if (cloud::mayCarryKeyTo (url, "GeminiApiClient"))
        options.headers.add (keyHeader (apiKey));
    options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    options.connectTimeoutMs = timeoutMs;
    options.idleTimeoutMs = timeoutMs;
    options.canceller = call.canceller();
    Logger::info ("GeminiApiClient: sending request via JUCE HTTP...");

    cloud::HttpStream stream (url, std::move (options));
    if (! stream.connect())
    {
        if (call.isCancelled())
        {
            errorOut = cancelledText;
            Logger::info ("GeminiApiClient: cancelled during connection");
        }
        else
        {
            errorOut = "Could not connect to Google API (network error or timeout).";
            Logger::error ("GeminiApiClient: could not connect to Google API (network error or timeout)");
        }
        return {};
    }

    const auto status = stream.getStatusCode();
    Logger::info ("GeminiApiClient: HTTP " + juce::String (status) + " -- reading response...");
    juce::MemoryBlock bytes;
    bool tooLarge = false;
    const bool complete = stream.readRemaining (bytes, maxReplyBytes, &tooLarge);
    if (call.isCancelled())
    {
        errorOut = cancelledText;
        Logger::info ("GeminiApiClient: cancelled during read");
        return {};
    }
    if (! complete)
    {
        // A reply cut short or past the limit cannot be read as JSON.
        errorOut = invalidJsonText;
        Logger::error ("GeminiApiClient: reply " + juce::String (tooLarge ? "over the size limit" : "cut short")
                       + ", status=" + juce::String (status));
        return {};
    }

    juce::String text;
    if (const auto decoded = OutsideText::decodeUtf8 (bytes.getData(), bytes.getSize(), text); decoded.failed())
    {
        errorOut = invalidJsonText;
        Logger::error ("GeminiApiClient: reply refused, " + decoded.getErrorMessage() + ", status=" + juce::String (status));
        return {};
    }
    bytes.reset();
    if (text.isEmpty())
    {
        errorOut = "Empty response from Google API (HTTP " + juce::String (status) + ")";
        Logger::error ("GeminiApiClient: empty body, status=" + juce::String (status));
        return {};
    }

    Logger::info ("GeminiApiClient: received " + juce::String (text.length()) + " chars, status=" + juce::String (status));
    okOut = true;
    return text;
}

GenerationResult GeminiApiClient::failed (GenerationResult result, const juce::String& message) const
{
    result.success = false;
    result.errorMessage = message;
    return result;
}

GenerationResult GeminiApiClient::generate (const GenerationRequest& request)
{
    GenerationResult result;
    result.requestId = request.requestId;
    result.originalPrompt = request.prompt;
    if (! isConnected())
        return failed (result, "Gemini client not connected");

    const auto prompt = request.prompt.isNotEmpty() ? request.prompt : juce::String (defaultPrompt);
    const auto url = endpointUrlForMode (mode);
    const auto timeoutMs = timeoutMsForMode (mode);
    Logger::info ("GeminiApiClient: POST " + url + " mode=" + modelIdForMode (mode) + " timeout=" + juce::String (timeoutMs)
                  + "ms prompt=" + juce::String (prompt.length()) + " chars");

    InFlightCall::Scope call (calls);
    bool ok = false;
    juce::String error;
    auto reply = executePost (call, url, buildRequestBody (prompt, mode, outputFormat), timeoutMs, ok, error);
    if (! ok)
        return failed (result, call.isCancelled() ? juce::String (cancelledText) : error);
    result = resultFromReply (std::move (reply), request);
    call.job().finish (result.success ? JobStatus::Completed : JobStatus::Failed, result.errorMessage);
    return result;
}

GenerationResult GeminiApiClient::resultFromReply (juce::String&& replyText, const GenerationRequest& request)
{
    GenerationResult result;
    result.requestId = request.requestId;
    result.originalPrompt = request.prompt;

    Logger::info ("GeminiApiClient: parsing JSON (" + juce::String (replyText.length()) + " chars)...");
    const auto head = replyText.substring (0, 12000);
    const auto json = GenerationReply::parseObject (std::move (replyText));
    if (json.getDynamicObject() == nullptr)
    {
        Logger::error ("GeminiApiClient: invalid JSON (first 4000 chars): " + head.substring (0, 4000));
        return failed (result, invalidJsonText);
    }

    if (const auto message = extractErrorMessage (json); message.isNotEmpty())
    {
        Logger::error ("GeminiApiClient: API error: " + message);
        return failed (result, message);
    }
    if (const auto reason = extractBlockReason (json); reason.isNotEmpty())
    {
        Logger::warning ("GeminiApiClient: prompt blocked: " + reason);
        return failed (result, userMessageForBlockReason (reason));
    }
    if (const auto* candidates = arrayOf (json["candidates"]))
    {
        for (const auto& candidate : *candidates)
        {
            const auto finish = candidate["finishMessage"].isString() ? candidate["finishMessage"].toString().trim() : juce::String();
            if (finish.isNotEmpty() && ! has (candidate, "content"))
            {
                Logger::warning ("GeminiApiClient: finishMessage: " + finish);
                return failed (result, finish);
            }
        }
    }

    const auto texts = extractAllTextParts (json);
    Logger::info ("GeminiApiClient: extracting inline audio...");
    juce::String mime;
    juce::MemoryBlock audio;
    if (! tryExtractInlineAudio (json, mime, audio))
    {
        const auto summary = summarizeMissingAudio (json);
        auto message = "Lyria returned no audio. " + summary;
        if (texts.isNotEmpty())
            message << " Text: " << texts.substring (0, 300);
        Logger::error ("GeminiApiClient: no audio. " + summary);
        Logger::error ("GeminiApiClient: response (first 12000): " + head);
        return failed (result, message);
    }

    if (mime.isEmpty())
        mime = "audio/mpeg";
    const auto file = GenerationFiles::claimNewFile (request.outputDirectory, GenerationFiles::baseNameFor (request.requestId) + "_lyria",
                                                     extensionForMime (mime));
    if (file == juce::File() || GenerationFiles::writeClaimedFile (file, audio.getData(), audio.getSize()).failed())
        return failed (result, "Could not write audio file to disk");

    // A file nothing can play would only turn into a silent, broken clip; one that plays is
    // named for what its bytes are, whatever the reply called them.
    juce::String refusal;
    const auto settled = GenerationFiles::settleAudioFile (file, refusal);
    double sampleRate = 0.0, lengthSeconds = 0.0;
    int channels = 0;
    if (settled == juce::File() || ! GenerationFiles::readAudioFacts (settled, sampleRate, channels, lengthSeconds))
    {
        (void) settled.deleteFile();
        Logger::error ("GeminiApiClient: no reader opens the returned audio (" + mime + ")");
        return failed (result, "Lyria returned audio Kavro cannot read (" + mime + ").");
    }

    result.success = true;
    result.audioFile = settled;
    result.sampleRate = sampleRate;
    result.numChannels = channels;
    result.lengthInSeconds = lengthSeconds;
    Logger::info ("GeminiApiClient: OK " + settled.getFileName() + " " + juce::String ((juce::int64) audio.getSize()) + " bytes "
                  + juce::String (lengthSeconds, 1) + "s");
    if (texts.isNotEmpty())
        Logger::info ("GeminiApiClient: lyrics/text: " + texts.substring (0, 500));
    return result;
}

juce::String GeminiApiClient::extractErrorMessage (const juce::var& json)
{
    if (! has (json, "error"))
        return {};
    const auto& error = json["error"];
    if (has (error, "message"))
        return error["message"].toString();
    if (error.isObject() || error.isArray())
        return JsonWriter::toString (error, true).substring (0, 500);
    return error.toString();
}

juce::String GeminiApiClient::extractBlockReason (const juce::var& json)
{
    const auto& feedback = json["promptFeedback"];
    if (feedback.getDynamicObject() == nullptr)
        return {};
    const auto reason = feedback["blockReason"].toString().trim();
    if (has (feedback, "blockReason") && reason.isNotEmpty())
        return reason;
    return has (feedback, "block_reason") ? feedback["block_reason"].toString().trim() : juce::String();
}

juce::String GeminiApiClient::userMessageForBlockReason (const juce::String& reason)
{
    const auto upper = reason.trim().toUpperCase();
    if (upper == "PROHIBITED_CONTENT")
        return "Google blocked this prompt (content policy). Music models reject requests that name real artists, songs, or "
               "recognizable lyrics. Try an original description: genre, tempo, instruments, and mood -- no band or track names.";
    if (upper == "SAFETY")
        return "Google blocked this prompt (safety). Remove violence, hate, sexual, or other disallowed themes. Describe abstract "
               "instrumental music instead.";
    if (upper == "BLOCK_REASON_UNSPECIFIED" || upper.isEmpty())
        return "Google blocked this prompt. Try a shorter, purely instrumental description.";
    return "Google blocked this prompt (" + reason + "). Simplify to genre, instruments, tempo, and mood.";
}

juce::String GeminiApiClient::extractAllTextParts (const juce::var& json)
{
    juce::String collected;
    if (const auto* candidates = arrayOf (json["candidates"]))
        for (const auto& candidate : *candidates)
            if (const auto* parts = arrayOf (candidate["content"]["parts"]))
                for (const auto& part : *parts)
                    if (has (part, "text"))
                    {
                        if (collected.isNotEmpty())
                            collected << "\n";
                        collected << part["text"].toString();
                    }
    return collected;
}

bool GeminiApiClient::tryExtractInlineAudio (const juce::var& json, juce::String& mimeOut, juce::MemoryBlock& bytesOut)
{
    if (const auto* candidates = arrayOf (json["candidates"]))
        for (const auto& candidate : *candidates)
            if (const auto* parts = arrayOf (candidate["content"]["parts"]))
                for (const auto& part : *parts)
                {
                    const auto blob = getInlineBlob (part);
                    if (! has (blob, "data") || ! blob["data"].isString())
                        continue;
                    juce::MemoryBlock decoded;
                    if (GenerationFiles::decodeBase64Lenient (blob["data"].toString(), decoded))
                    {
                        mimeOut = mimeFromBlob (blob);
                        bytesOut = std::move (decoded);
                        return true;
                    }
                }
    return false;
}

juce::String GeminiApiClient::summarizeMissingAudio (const juce::var& json)
{
    juce::String summary;
    if (has (json, "promptFeedback"))
    {
        const auto& feedback = json["promptFeedback"];
        for (const auto* key : { "blockReason", "block_reason" })
            if (has (feedback, key))
                summary << "promptFeedback." << key << "=" << feedback[key].toString() << ". ";
    }

    if (! has (json, "candidates"))
        return summary + "No candidates array.";
    const auto* candidates = arrayOf (json["candidates"]);
    if (candidates == nullptr || candidates->isEmpty())
        return summary + "candidates empty.";

    for (int i = 0; i < candidates->size(); ++i)
    {
        const auto& candidate = candidates->getReference (i);
        const auto tag = "[c" + juce::String (i) + "] ";
        for (const auto* key : { "finishReason", "finish_reason" })
            if (has (candidate, key))
                summary << tag << key << "=" << candidate[key].toString() << ". ";

        if (! has (candidate, "content"))
        {
            summary << tag << "no content. ";
            continue;
        }
        const auto* parts = arrayOf (candidate["content"]["parts"]);
        summary << tag << "parts=" << (parts != nullptr ? parts->size() : 0) << ". ";
        if (parts == nullptr)
            continue;
        for (int j = 0; j < parts->size(); ++j)
        {
            const auto& part = parts->getReference (j);
            const auto partTag = "[p" + juce::String (j) + "] ";
            if (has (part, "text"))
                summary << partTag << "text len=" << part["text"].toString().length() << ". ";
            const auto blob = getInlineBlob (part);
            if (blob.getDynamicObject() != nullptr)
                summary << partTag << "inlineData mime=" << mimeFromBlob (blob)
                        << " data=" << (blob["data"].toString().isNotEmpty() ? "yes" : "no") << ". ";
        }
    }
    return summary;
}

juce::String GeminiApiClient::extensionForMime (const juce::String& mime)
{
    const auto lower = mime.toLowerCase();
    if (lower.contains ("wav"))
        return "wav";
    if (lower.contains ("mpeg") || lower.contains ("mp3"))
        return "mp3";
    return "bin";
}
} // namespace kavrodaw::generation
