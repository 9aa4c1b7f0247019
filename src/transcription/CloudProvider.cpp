#include "transcription/CloudProvider.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace kavrodaw::transcription
{
TranscriptionResult CloudProvider::refineTiming (const juce::AudioBuffer<float>&, double, const TranscriptionRequest&,
                                                 const TranscriptionResult& previous)
{
    return previous;
}

TranscriptionResult CloudProvider::refineHarmony (const juce::AudioBuffer<float>&, double, const TranscriptionRequest&,
                                                  const TranscriptionResult& previous)
{
    return previous;
}

juce::String CloudProvider::encodeAudioToBase64Wav (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (audio.getNumChannels() < 1 || ! (sampleRate > 0.0))
        return {};
    juce::MemoryBlock block;
    {
        auto* stream = new juce::MemoryOutputStream (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream, sampleRate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }
    return juce::Base64::toBase64 (block.getData(), block.getSize());
}

void CloudProvider::recordLatency (float milliseconds)
{
    const juce::ScopedLock sl (latencyLock);
    latencies.push_back (milliseconds);
    while (latencies.size() > 100)
        latencies.pop_front();
}

float CloudProvider::computeAverageLatency() const
{
    const juce::ScopedLock sl (latencyLock);
    if (latencies.empty())
        return 0.0f;
    float sum = 0.0f;
    for (const auto v : latencies)
        sum += v;
    return sum / (float) latencies.size();
}

//==============================================================================
void ModelSelector::registerProvider (CloudProvider* provider)
{
    if (provider != nullptr)
        providers.push_back (provider);
}

void ModelSelector::clearProviders()
{
    providers.clear();
}

bool ModelSelector::hasConfiguredProvider() const
{
    return std::any_of (providers.begin(), providers.end(), [] (const CloudProvider* p) { return p->isConfigured(); });
}

float ModelSelector::scoreProvider (const ProviderCapabilities& c, InstrumentType instrument, TranscriptionMode mode)
{
    const float m = c.monophonicAccuracy, p = c.polyphonicAccuracy, d = c.percussiveAccuracy;
    const float a = (m + p + d) / 3.0f;
    float score = 0.0f;
    switch (instrument)
    {
        case InstrumentType::Monophonic: score = 3.0f * m + 1.5f * c.monophonicBonus; break;
        case InstrumentType::Polyphonic: score = 3.0f * p; break;
        case InstrumentType::Percussive: score = 3.0f * d; break;
        case InstrumentType::Unknown:
        default: score = m + p + d; break;
    }
    switch (mode)
    {
        case TranscriptionMode::Quick: score += 2.0f * (1.0f - std::min (c.averageLatencyMs / 30000.0f, 1.0f)); break;
        case TranscriptionMode::Studio:
            score += 2.0f * a + (c.supportsTimingRefinement ? 1.0f : 0.0f) + (c.supportsHarmonyRefinement ? 1.0f : 0.0f);
            break;
        case TranscriptionMode::Smart:
        case TranscriptionMode::Local:
        default: score += 1.5f * a; break;
    }
    return score;
}

CloudProvider* ModelSelector::selectProvider (InstrumentType instrument, TranscriptionMode mode,
                                              CloudProviderType preferred) const
{
    if (providers.empty())
        return nullptr;
    if (preferred != CloudProviderType::None)
        for (auto* p : providers)
            if (p->getProviderType() == preferred && p->isConfigured())
                return p;

    CloudProvider* best = nullptr;
    float bestScore = -1.0f;
    for (auto* p : providers)
    {
        if (! p->isConfigured())
            continue;
        if (const float s = scoreProvider (p->getCapabilities(), instrument, mode); s > bestScore)
        {
            bestScore = s;
            best = p;
        }
    }
    return best;
}

CloudProvider* ModelSelector::selectAlternative (CloudProvider* current, InstrumentType instrument) const
{
    CloudProvider* best = nullptr;
    float bestScore = -1.0f;
    for (auto* p : providers)
    {
        if (p == current || ! p->isConfigured())
            continue;
        if (const float s = scoreProvider (p->getCapabilities(), instrument, TranscriptionMode::Studio); s > bestScore)
        {
            bestScore = s;
            best = p;
        }
    }
    return best;
}
} // namespace kavrodaw::transcription
