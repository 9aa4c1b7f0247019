#pragma once

#include "transcription/TranscriptionTypes.h"

#include <deque>

namespace kavrodaw::transcription
{
/** A remote transcription service. Failures come back as unsuccessful results, never as exceptions. */
class CloudProvider
{
public:
    virtual ~CloudProvider() = default;

    virtual void configure (const juce::String& endpoint, const juce::String& apiKey, int timeoutMs) = 0;
    virtual bool isConfigured() const = 0;
    virtual TranscriptionResult transcribe (const juce::AudioBuffer<float>& audio, double sampleRate,
                                            const TranscriptionRequest& request) = 0;
    virtual TranscriptionResult refineTiming (const juce::AudioBuffer<float>& audio, double sampleRate,
                                              const TranscriptionRequest& request, const TranscriptionResult& previous);
    virtual TranscriptionResult refineHarmony (const juce::AudioBuffer<float>& audio, double sampleRate,
                                               const TranscriptionRequest& request, const TranscriptionResult& previous);
    /** Asks a running transcribe to stop; callable from any thread. */
    virtual void cancel() = 0;
    virtual juce::String getName() const = 0;
    virtual CloudProviderType getProviderType() const = 0;
    virtual ProviderCapabilities getCapabilities() const = 0;
    virtual float getAverageLatencyMs() const = 0;

    /** The buffer as a 16-bit WAV file in base64; empty when no writer takes its rate or channel count. */
    static juce::String encodeAudioToBase64Wav (const juce::AudioBuffer<float>& audio, double sampleRate);

    void recordLatency (float milliseconds);
    float computeAverageLatency() const;

private:
    juce::CriticalSection latencyLock;
    std::deque<float> latencies;
};

/** Chooses a provider for a job, and a second one for weak passages. Never owns them. */
class ModelSelector final
{
public:
    void registerProvider (CloudProvider* provider);
    void clearProviders();
    bool hasConfiguredProvider() const;
    CloudProvider* selectProvider (InstrumentType instrument, TranscriptionMode mode, CloudProviderType preferred) const;
    static float scoreProvider (const ProviderCapabilities& capabilities, InstrumentType instrument, TranscriptionMode mode);
    CloudProvider* selectAlternative (CloudProvider* current, InstrumentType instrument) const;

private:
    std::vector<CloudProvider*> providers;
};
} // namespace kavrodaw::transcription
