#pragma once

#include "transcription/CloudProvider.h"

#include <atomic>
#include <mutex>

namespace kavrodaw::cloud
{
class BackendJobControl;
}

namespace kavrodaw::transcription
{
/** The cloud provider over Kavro's backend service: one job
    "/inference/runpod/transcription" per buffer, its event stream read to the
    worker's output. Usable while the user is signed in to the backend.
*/
class BackendTranscriptionProvider final : public CloudProvider
{
public:
    static constexpr const char* jobPath = "/inference/runpod/transcription";
    /** Worker answers hold at most this many notes; the rest are dropped. */
    static constexpr int maxNotes = 100000;

    BackendTranscriptionProvider() = default;

    void configure (const juce::String& endpoint, const juce::String& apiKey, int timeoutMs) override;
    bool isConfigured() const override;
    TranscriptionResult transcribe (const juce::AudioBuffer<float>& audio, double sampleRate,
                                    const TranscriptionRequest& request) override;
    void cancel() override;
    juce::String getName() const override { return "Backend"; }
    CloudProviderType getProviderType() const override { return CloudProviderType::Backend; }
    ProviderCapabilities getCapabilities() const override;
    float getAverageLatencyMs() const override { return computeAverageLatency(); }

    juce::String buildRequestJson (const juce::AudioBuffer<float>& audio, double sampleRate,
                                   const TranscriptionRequest& request) const;
    /** The worker's output; notes outside 0-127, with times that are not finite,
        a negative start or no length are dropped, velocity and confidence kept
        within 0-1, a key outside 0-11 is none.
    */
    static TranscriptionResult parseWorkerOutput (const juce::var& output);
    static juce::String instrumentTypeToHint (InstrumentType type);
    static juce::String formatUserFacingError (const juce::String& code, const juce::String& message);

    void setLastStage (const juce::String& stage);
    juce::String getLastStage() const;
    int getTimeoutMs() const noexcept { return timeoutMs.load(); }

private:
    static TranscriptionResult makeError (const juce::String& text);

    std::atomic<bool> cancelled { false };
    std::atomic<int> timeoutMs { 300000 };
    mutable std::mutex lock;
    juce::String lastStage;
    cloud::BackendJobControl* activeControl = nullptr;
};
} // namespace kavrodaw::transcription
