#include "generation/LocalACEStepClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "generation/GenerationFiles.h"
#include "generation/GenerationReply.h"
#include "generation/GenerationRouter.h"

namespace kavrodaw::generation
{
namespace
{
    juce::String trimmedAddress (juce::String url)
    {
        url = url.trimEnd();
        while (url.endsWithChar ('/'))
            url = url.dropLastCharacters (1);
        return url;
    }

    constexpr const char* localCancelledText = "Generation cancelled.";
    constexpr const char* localInvalidJsonText = "Invalid JSON response from server";
    constexpr const char* localWriteFailedText = "Could not write downloaded WAV";
    constexpr const char* localMissingAudioText = "Server response missing audio_file or audio_base64";
} // namespace

LocalACEStepClient::LocalACEStepClient (juce::String url, juce::String key, bool isHosted)
    : baseUrl (trimmedAddress (std::move (url))), apiKey (key.trim()), hosted (isHosted)
{
}

ModelInfo LocalACEStepClient::getModelInfo() const
{
    ModelInfo info;
    info.name = hosted ? "Sample API (hosted)" : "ACE-Step (HTTP)";
    info.modelId = hosted ? "hosted" : "http";
    info.isAvailable = isConnected();
    info.maxDurationSeconds = 60.0;
    info.supportedFormats.add ("wav");
    return info;
}

juce::String LocalACEStepClient::extraHeaders() const
{
    juce::String headers ("Content-Type: application/json");
    if (apiKey.isNotEmpty())
    {
        if (kavrodaw::mayCarryCredentials (baseUrl))
            headers << "\r\nAuthorization: Bearer " << apiKey;
        else
            Logger::warning ("LocalACEStepClient: not sending the key to " + kavrodaw::originOf (baseUrl)
                             + " (only https, or http on this machine)");
    }
    return headers;
}

bool LocalACEStepClient::connect()
{
    InFlightCall::Scope call (calls);
    cloud::HttpStream::Options options;
    for (const auto& line : juce::StringArray::fromLines (extraHeaders()))
        if (line.startsWith ("Authorization:"))
            options.headers.add (line);
    options.connectTimeoutMs = probeTimeoutMs;
    // A server that takes the connection and never answers is no server.
    options.totalTimeoutMs = probeTimeoutMs;
    options.canceller = call.canceller();

    cloud::HttpStream probe (baseUrl + "/health", std::move (options));
    connected = probe.connect();
    if (connected)
        call.job().finish (JobStatus::Completed);
    Logger::info ("LocalACEStepClient: " + kavrodaw::originOf (baseUrl) + (connected ? " answers" : " does not answer"));
    return connected;
}

void LocalACEStepClient::disconnect()
{
    connected = false;
}

bool LocalACEStepClient::isConnected() const
{
    return connected;
}

void LocalACEStepClient::cancelInFlightRequest()
{
    calls.cancel();
}

juce::String LocalACEStepClient::buildRequestJson (const GenerationRequest& request) const
{
    auto* body = new juce::DynamicObject(); // owned by the var
    const juce::var bodyVar (body);
    body->setProperty ("prompt", request.prompt);
    body->setProperty ("length_in_seconds", request.durationSeconds);
    body->setProperty ("bpm", request.bpm);
    body->setProperty ("key", request.keyScale.isNotEmpty() ? request.keyScale : juce::String ("C"));
    body->setProperty ("num_inference_steps", request.inferenceSteps);
    body->setProperty ("guidance_scale", request.guidanceScale);
    body->setProperty ("seed", request.seed);
    if (request.outputDirectory.getFullPathName().isNotEmpty() && request.outputDirectory.isDirectory())
        body->setProperty ("output_directory", request.outputDirectory.getFullPathName());
    if (hosted)
        body->setProperty ("return_audio_inline", true);
    return JsonWriter::toString (bodyVar, true, 15);
}

GenerationResult LocalACEStepClient::generate (const GenerationRequest& request)
{
    if (! isConnected())
        return GenerationRouter::failure (request, "Not connected to sample generation server");

    InFlightCall::Scope call (calls);
    cloud::HttpStream::Options options;
    options.method = "POST";
    options.headers = juce::StringArray::fromLines (extraHeaders());
    const auto body = buildRequestJson (request);
    options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    options.connectTimeoutMs = generateTimeoutMs;
    options.idleTimeoutMs = generateTimeoutMs;
    options.canceller = call.canceller();

    cloud::HttpStream stream (baseUrl + "/generate", std::move (options));
    if (! stream.connect())
    {
        if (call.isCancelled())
            return GenerationRouter::failure (request, localCancelledText);
        return GenerationRouter::failure (request, "Failed to connect to ACE-Step server at " + baseUrl);
    }

    juce::MemoryBlock bytes;
    bool tooLarge = false;
    const bool complete = stream.readRemaining (bytes, maxReplyBytes, &tooLarge);
    if (call.isCancelled())
        return GenerationRouter::failure (request, localCancelledText);
    if (! complete)
    {
        Logger::warning ("LocalACEStepClient: reply " + juce::String (tooLarge ? "over the size limit" : "cut short")
                         + " (HTTP " + juce::String (stream.getStatusCode()) + ")");
        return GenerationRouter::failure (request, localInvalidJsonText);
    }

    juce::String text;
    if (const auto decoded = OutsideText::decodeUtf8 (bytes.getData(), bytes.getSize(), text); decoded.failed())
    {
        Logger::warning ("LocalACEStepClient: reply refused, " + decoded.getErrorMessage());
        return GenerationRouter::failure (request, localInvalidJsonText);
    }
    bytes.reset();
    auto result = parseResponse (std::move (text), request);
    call.job().finish (result.success ? JobStatus::Completed : JobStatus::Failed, result.errorMessage);
    return result;
}

GenerationResult LocalACEStepClient::parseResponse (juce::String body, const GenerationRequest& request) const
{
    const auto reply = GenerationReply::parseObject (std::move (body));
    if (reply.getDynamicObject() == nullptr)
        return GenerationRouter::failure (request, localInvalidJsonText);

    auto* object = reply.getDynamicObject();
    if (object->hasProperty ("error"))
        return GenerationRouter::failure (request, GenerationReply::errorText (reply["error"]));
    if (object->hasProperty ("detail"))
        return GenerationRouter::failure (request, GenerationReply::errorText (reply["detail"]));

    GenerationResult result;
    result.requestId = request.requestId;
    const auto folder = request.outputDirectory;
    const auto inlineAudio = GenerationReply::text (reply, "audio_base64");

    if (inlineAudio.isNotEmpty())
    {
        juce::MemoryBlock audio;
        if (! GenerationFiles::decodeBase64Lenient (inlineAudio, audio))
            return GenerationRouter::failure (request, "Invalid audio_base64 from server");

        const auto file = GenerationFiles::claimNewFile (folder, GenerationFiles::baseNameFor (request.requestId), "wav");
        if (file == juce::File() || GenerationFiles::writeClaimedFile (file, audio.getData(), audio.getSize()).failed())
            return GenerationRouter::failure (request, localWriteFailedText);

        juce::String refusal;
        result.audioFile = GenerationFiles::settleAudioFile (file, refusal);
        if (result.audioFile == juce::File()
            || ! GenerationReply::fillAudioFacts (result, reply, "sample_rate", "num_channels", "length_in_seconds", 44100.0, 1))
        {
            (void) result.audioFile.deleteFile();
            return GenerationRouter::failure (request, "Generation server returned invalid audio data.");
        }
    }
    else
    {
        const auto path = GenerationReply::text (reply, "audio_file");
        // Only a file the server wrote into the folder it was given: never a file chosen elsewhere.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || folder.getFullPathName().isEmpty()
            || ! GenerationFiles::isRegularFileInside (juce::File (path), folder))
            return GenerationRouter::failure (request, localMissingAudioText);

        result.audioFile = juce::File (path);
        GenerationReply::fillAudioFacts (result, reply, "sample_rate", "num_channels", "length_in_seconds", 44100.0, 1);
    }

    result.success = true;
    result.originalPrompt = GenerationReply::text (reply, "prompt");
    return result;
}
} // namespace kavrodaw::generation
