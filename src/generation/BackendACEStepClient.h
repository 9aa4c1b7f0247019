#pragma once

#include "generation/ACEStepClient.h"
#include "generation/InFlightCall.h"

#include <mutex>

namespace kavrodaw::generation
{
/** ACE-Step generation as a job on Kavro's backend service: one POST of the
    request, the job's event stream to its end, the base64 audio of the result
    written to a file named by the request id. */
class BackendACEStepClient final : public ACEStepClient
{
public:
    static constexpr const char* jobPath = "/inference/runpod/acestep";
    static constexpr int timeoutMs = 300000;

    BackendACEStepClient() = default;
    ~BackendACEStepClient() override = default;

    ModelInfo getModelInfo() const override;
    GenerationResult generate (const GenerationRequest& request) override;
    void cancelInFlightRequest() override;
    bool connect() override;
    void disconnect() override;
    bool isConnected() const override;

    /** The job body; optional keys only when their condition holds. */
    static juce::String buildRequestJson (const GenerationRequest& request);

    /** The result made from the job's output: the decoded audio written into the
        request's folder (or the generation data folder's "samples"). */
    static GenerationResult parseWorkerOutput (const juce::var& output, const GenerationRequest& request);

    static juce::String formatUserFacingError (const juce::String& code, const juce::String& message);

    /** A one-shot generation through a temporary client: at once a failure
        without a sign-in, else that client's generate. It cannot be cancelled. */
    static GenerationResult generateViaBackend (const GenerationRequest& request);

    /** The file name extension a reply's format gives: "wav", "flac", "mp3",
        "ogg" or "aiff"; any other text gives "wav". */
    static juce::String extensionForFormat (const juce::String& format);

private:
    bool connected = false;
    InFlightCall calls;
    mutable std::mutex lock;
};
} // namespace kavrodaw::generation
