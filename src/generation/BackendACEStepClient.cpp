#include "generation/BackendACEStepClient.h"

#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "cloud/BackendAuthClient.h"
#include "cloud/BackendJob.h"
#include "generation/GenerationFiles.h"
#include "generation/GenerationServiceSettings.h"

#include <cmath>

namespace kavrodaw::generation
{
namespace
{
constexpr const char* signInText = "Sign in to use cloud music generation.";

GenerationResult failedResult (const GenerationRequest& request, const juce::String& message)
{
    GenerationResult result;
    result.requestId = request.requestId;
    result.originalPrompt = request.prompt;
    result.errorMessage = message;
    return result;
}

juce::File workingFolder (const GenerationRequest& request)
{
    if (request.outputDirectory.getFullPathName().isNotEmpty() && request.outputDirectory.isDirectory())
        return request.outputDirectory;
    // Generated audio outlives a reboot: the generation data folder's "samples", never the temporary folder.
    const auto samples = defaultGenerationDataFolder().getChildFile ("samples");
    (void) samples.createDirectory(); // a failure shows when the file is claimed
    return samples;
}
} // namespace

ModelInfo BackendACEStepClient::getModelInfo() const
{
    ModelInfo info;
    info.name = "ACE-Step v1.5 (backend)";
    info.modelId = "backend";
    info.isAvailable = isConnected();
    info.maxDurationSeconds = 300.0;
    info.supportedFormats.add ("wav");
    return info;
}

bool BackendACEStepClient::connect()
{
    const bool signedIn = cloud::BackendAuthClient::getInstance().getAuthHeader().isNotEmpty();
    std::lock_guard<std::mutex> guard (lock);
    connected = signedIn;
    return connected;
}

void BackendACEStepClient::disconnect()
{
    std::lock_guard<std::mutex> guard (lock);
    connected = false;
}

bool BackendACEStepClient::isConnected() const
{
    std::lock_guard<std::mutex> guard (lock);
    return connected;
}

void BackendACEStepClient::cancelInFlightRequest()
{
    calls.cancel();
}

juce::String BackendACEStepClient::formatUserFacingError (const juce::String& code, const juce::String& message)
{
    return cloud::formatUserFacingError (cloud::BackendFeature::MusicGeneration, code, message);
}

juce::String BackendACEStepClient::extensionForFormat (const juce::String& format)
{
    const auto lower = format.trim().toLowerCase();
    for (const auto* known : { "wav", "flac", "mp3", "ogg", "aiff" })
        if (lower == known)
            return lower;
    return "wav";
}

juce::String BackendACEStepClient::buildRequestJson (const GenerationRequest& request)
{
    auto* body = new juce::DynamicObject();
    const juce::var bodyVar (body);
    const bool text2music = request.taskType == "text2music";

    body->setProperty ("task_type", request.taskType);
    body->setProperty ("prompt", request.prompt);
    body->setProperty ("lyrics", request.lyrics);
    body->setProperty ("seed", request.seed);
    if (text2music && request.durationSeconds > 0.0)
        body->setProperty ("duration", request.durationSeconds);
    body->setProperty ("guidance_scale", request.guidanceScale);
    body->setProperty ("inference_steps", request.inferenceSteps);
    body->setProperty ("model", request.model);
    body->setProperty ("vocal_language", request.vocalLanguage);
    body->setProperty ("batch_size", request.batchSize);
    body->setProperty ("thinking", request.thinking);
    if (request.instruction.isNotEmpty())
        body->setProperty ("instruction", request.instruction);
    if (request.bpm > 0.0)
        body->setProperty ("bpm", request.bpm);
    if (request.keyScale.isNotEmpty())
        body->setProperty ("key_scale", request.keyScale);
    if (request.timeSignature.isNotEmpty())
        body->setProperty ("time_signature", request.timeSignature);
    if (request.srcAudioBase64.isNotEmpty())
        body->setProperty ("src_audio_base64", request.srcAudioBase64);
    if (request.referenceAudioBase64.isNotEmpty())
        body->setProperty ("reference_audio_base64", request.referenceAudioBase64);
    if (request.taskType == "repaint")
    {
        if (request.repaintingStart >= 0.0f)
            body->setProperty ("repainting_start", (double) request.repaintingStart);
        if (request.repaintingEnd >= 0.0f)
            body->setProperty ("repainting_end", (double) request.repaintingEnd);
    }
    if (request.taskType == "cover")
        body->setProperty ("cover_strength", (double) request.coverStrength);

    return JsonWriter::toString (bodyVar, true);
}

GenerationResult BackendACEStepClient::parseWorkerOutput (const juce::var& output, const GenerationRequest& request)
{
    if (output.isVoid() || output.isUndefined())
        return failedResult (request, "Empty result from backend music generation");
    if (output.hasProperty ("error"))
        return failedResult (request, output["error"].toString());

    const auto encoded = output["audio_base64"].toString();
    if (encoded.isEmpty())
        return failedResult (request, "Server response missing audio_base64");

    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, encoded))
        return failedResult (request, "Invalid audio_base64 from server");

    // A new file under a name of plain characters: a reply never replaces a file, nor leaves the folder.
    const auto format = output.hasProperty ("format") ? output["format"].toString() : juce::String ("wav");
    const auto file = GenerationFiles::claimNewFile (workingFolder (request), GenerationFiles::baseNameFor (request.requestId),
                                                     extensionForFormat (format));
    if (file == juce::File() || GenerationFiles::writeClaimedFile (file, decoded.getData(), decoded.getDataSize()).failed())
        return failedResult (request, "Could not write downloaded audio file");
    juce::String refusal;
    const auto settled = GenerationFiles::settleAudioFile (file, refusal);
    if (settled == juce::File())
        return failedResult (request, refusal);

    GenerationResult result;
    result.success = true;
    result.requestId = request.requestId;
    result.originalPrompt = request.prompt;
    result.audioFile = settled;
    const auto number = [&output] (const char* name, double fallback)
    {
        if (! output.hasProperty (name))
            return fallback;
        const double value = (double) output[name];
        return std::isfinite (value) ? value : fallback;
    };
    result.sampleRate = number ("sample_rate", 48000.0);
    result.numChannels = 2;
    result.lengthInSeconds = number ("duration", 0.0);
    return result;
}

GenerationResult BackendACEStepClient::generate (const GenerationRequest& request)
{
    if (cloud::BackendAuthClient::getInstance().getAuthHeader().isEmpty())
        return failedResult (request, signInText);

    cloud::BackendJobSpec spec;
    spec.clientName = "Backend ACE-Step";
    spec.path = jobPath;
    spec.jsonBody = buildRequestJson (request);
    spec.feature = cloud::BackendFeature::MusicGeneration;
    spec.timeoutMs = timeoutMs;
    spec.signInText = signInText;
    spec.unreachableText = "Could not reach backend music generation.";
    spec.streamEndedText = "Stream ended unexpectedly";
    Logger::info ("Backend ACE-Step request task=" + request.taskType + " endpoint=" + cloud::BackendAuthClient::getBaseUrl() + jobPath);

    cloud::SseJobAggregator<GenerationResult> events;
    events.parseOutput = [&request] (const juce::var& output) { return parseWorkerOutput (output, request); };
    const auto outcome = calls.run (spec, events);

    if (outcome.succeeded())
        return std::move (events.result);
    if (outcome.status == cloud::BackendJobOutcome::Status::cancelled)
        return failedResult (request, "Stream ended unexpectedly");
    return failedResult (request, outcome.userMessage);
}

GenerationResult BackendACEStepClient::generateViaBackend (const GenerationRequest& request)
{
    BackendACEStepClient client;
    if (! client.connect())
        return failedResult (request, signInText);
    return client.generate (request);
}
} // namespace kavrodaw::generation
