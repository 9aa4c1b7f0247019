#pragma once

#include "transcription/CloudProvider.h"

#include <functional>
#include <mutex>

namespace kavrodaw::transcription::test
{
/** A provider whose answers the test scripts; it records every request. */
class FakeProvider final : public CloudProvider
{
public:
    using Answer = std::function<TranscriptionResult (const juce::AudioBuffer<float>&, double, const TranscriptionRequest&)>;

    explicit FakeProvider (Answer answerToUse = nullptr, ProviderCapabilities caps = backendLike())
        : answer (std::move (answerToUse)), capabilities (std::move (caps))
    {
    }

    static ProviderCapabilities backendLike()
    {
        ProviderCapabilities c;
        c.type = CloudProviderType::Backend;
        c.name = "Fake";
        c.monophonicAccuracy = 0.92f;
        c.polyphonicAccuracy = 0.9f;
        c.percussiveAccuracy = 0.88f;
        c.monophonicBonus = 0.85f;
        c.averageLatencyMs = 5000.0f;
        c.supportsTimingRefinement = true;
        c.supportsHarmonyRefinement = true;
        return c;
    }

    void configure (const juce::String&, const juce::String&, int) override {}
    bool isConfigured() const override { return configured; }
    TranscriptionResult transcribe (const juce::AudioBuffer<float>& audio, double rate, const TranscriptionRequest& request) override
    {
        {
            std::lock_guard<std::mutex> g (mutex);
            requests.push_back (request);
            lengths.push_back ((double) audio.getNumSamples() / rate);
        }
        if (answer != nullptr)
            return answer (audio, rate, request);
        TranscriptionResult r;
        r.success = true;
        r.notes = { { 60, 0.1f, 0.5f, 0.8f, 0.9f } };
        return r;
    }
    void cancel() override { ++cancels; }
    juce::String getName() const override { return capabilities.name; }
    CloudProviderType getProviderType() const override { return capabilities.type; }
    ProviderCapabilities getCapabilities() const override { return capabilities; }
    float getAverageLatencyMs() const override { return computeAverageLatency(); }

    std::vector<TranscriptionRequest> getRequests() const
    {
        std::lock_guard<std::mutex> g (mutex);
        return requests;
    }
    std::vector<double> getLengths() const
    {
        std::lock_guard<std::mutex> g (mutex);
        return lengths;
    }

    std::atomic<bool> configured { true };
    std::atomic<int> cancels { 0 };
    Answer answer;
    ProviderCapabilities capabilities;

private:
    mutable std::mutex mutex;
    std::vector<TranscriptionRequest> requests;
    std::vector<double> lengths;
};
} // namespace kavrodaw::transcription::test
