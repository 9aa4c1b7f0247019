#include "generation/SampleGenClient.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "cloud/InferenceGatewayClient.h"
#include "generation/GenerationFiles.h"
#include "generation/GenerationReply.h"

namespace kavrodaw::generation
{
namespace
{
    SampleGenClient::Response failure (const juce::String& error)
    {
        SampleGenClient::Response response;
        response.error = error;
        return response;
    }
} // namespace

SampleGenClient::SampleGenClient (cloud::InferenceGatewayClient& gatewayToUse) : gateway (gatewayToUse) {}

juce::var SampleGenClient::buildRequestJson (const Request& request) const
{
    auto* input = new juce::DynamicObject(); // owned by the var
    const juce::var inputVar (input);
    input->setProperty ("prompt", request.prompt);
    input->setProperty ("model", request.model);
    input->setProperty ("bpm", request.bpm);
    input->setProperty ("bars", request.bars);
    input->setProperty ("key", request.key);
    input->setProperty ("sample_rate", request.sampleRate);
    input->setProperty ("cfg_scale", (double) request.cfgScale);
    input->setProperty ("steps", request.steps);
    input->setProperty ("sampler", request.sampler);
    input->setProperty ("init_noise_level", (double) request.initNoiseLevel);
    input->setProperty ("negative_prompt", request.negativePrompt);
    input->setProperty ("init_audio_b64", request.initAudioBase64.isNotEmpty() ? juce::var (request.initAudioBase64) : juce::var());
    return inputVar;
}

SampleGenClient::Response SampleGenClient::generate (const Request& request)
{
    if (request.prompt.isEmpty())
        return failure ("Prompt is required");
    if (request.bpm < 60 || request.bpm > 300)
        return failure ("BPM must be between 60 and 300");
    if (request.bars < 1 || request.bars > 16)
        return failure ("Bars must be between 1 and 16");

    // The gateway's own text names an internal service; the user is told what is missing and where it goes.
    if (gateway.getEndpointId (serviceName).isEmpty())
        return failure (missingEndpointText());

    const auto input = buildRequestJson (request);
    Logger::info ("SampleGenClient: invoking samplegen model=" + request.model + " bars=" + juce::String (request.bars)
                  + " bpm=" + juce::String (request.bpm));
    const auto result = gateway.invoke (serviceName, input, timeoutMs);
    if (! result.success)
        return failure (result.error.isNotEmpty() ? result.error : juce::String ("Sample generation request failed"));
    return parseResponse (result.output);
}

juce::String SampleGenClient::missingEndpointText()
{
    return "Sample generation is not set up: it runs on your own RunPod serverless endpoint, and no endpoint ID is set for it. "
           "Enter the endpoint ID as \"runpodEndpoint_samplegen\" in Kavro's settings file ("
           + AppSettings::getSettingsFile().getFullPathName() + ") and restart Kavro.";
}

SampleGenClient::Response SampleGenClient::parseResponse (const juce::var& output) const
{
    if (output.isVoid() || output.isUndefined())
        return failure ("Empty response from sample generation worker");
    if (output.getDynamicObject() != nullptr && output.getDynamicObject()->hasProperty ("error"))
        return failure (GenerationReply::errorText (output["error"]));

    const auto encoded = GenerationReply::text (output, "audio_b64");
    if (encoded.isEmpty())
        return failure ("Response missing audio_b64");

    Response response;
    if (! GenerationFiles::decodeBase64Lenient (encoded, response.audioData))
        return failure ("Invalid audio_b64 data");

    // Numbers that make no sense (NaN, negative, not numbers) keep their defaults: the caller reads the file.
    const auto rate = GenerationReply::positiveNumber (output, "sample_rate");
    response.sampleRate = rate && *rate <= 1.0e6 ? (int) *rate : 44100;
    response.durationSeconds = GenerationReply::nonNegativeNumber (output, "duration_sec").value_or (0.0);
    response.modelUsed = GenerationReply::text (output, "model_used");
    const auto elapsed = GenerationReply::nonNegativeNumber (output, "generation_time_ms");
    response.generationTimeMs = elapsed && *elapsed < 2.0e9 ? (int) *elapsed : 0;
    return response;
}
} // namespace kavrodaw::generation
