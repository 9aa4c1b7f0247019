#include "transcription/RefinementEngine.h"

#include "app/Logger.h"

#include <algorithm>

namespace kavrodaw::transcription
{
TranscriptionResult RefinementEngine::runFullPipeline (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                       const TranscriptionRequest& request, InstrumentType instrument,
                                                       ModelSelector& selector, Progress progress)
{
    auto* provider = selector.selectProvider (instrument, request.mode, request.preferredProvider);
    if (provider == nullptr)
    {
        TranscriptionResult none;
        none.errorMessage = noProviderText;
        return none;
    }
    if (progress == nullptr)
        progress = [] (float, const juce::String&) {};

    const auto capabilities = provider->getCapabilities();
    const auto name = provider->getName();
    Logger::info ("RefinementEngine: selected provider '" + name + "' for "
                  + (instrument == InstrumentType::Monophonic   ? "mono"
                     : instrument == InstrumentType::Polyphonic ? "poly"
                                                                : "percussive"));

    progress (0.1f, "Pass 1/4: Transcribing with " + name + "...");
    auto r1 = provider->transcribe (audio, sampleRate, request);
    if (! r1.success)
        return r1;
    r1.passes = 1;
    Logger::info ("RefinementEngine: Pass 1 complete -- " + juce::String ((int) r1.notes.size()) + " notes");

    if (request.mode == TranscriptionMode::Quick)
    {
        ConfidenceAnalyzer::updateResultStats (r1);
        return r1;
    }

    progress (0.35f, "Pass 2/4: Refining timing...");
    auto r2 = capabilities.supportsTimingRefinement ? provider->refineTiming (audio, sampleRate, request, r1) : r1;
    r2.passes = 2;

    progress (0.55f, "Pass 3/4: Musical correction...");
    auto r3 = capabilities.supportsHarmonyRefinement ? provider->refineHarmony (audio, sampleRate, request, r2) : r2;
    r3.passes = 3;

    if (request.mode == TranscriptionMode::Studio)
    {
        progress (0.75f, "Pass 4/4: Confidence analysis...");
        auto r4 = runConfidencePass (audio, sampleRate, request, r3, instrument, provider, selector);
        r4.passes = 4;
        ConfidenceAnalyzer::updateResultStats (r4);
        progress (1.0f, "Transcription complete.");
        return r4;
    }

    ConfidenceAnalyzer::updateResultStats (r3);
    return r3;
}

TranscriptionResult RefinementEngine::runConfidencePass (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                         const TranscriptionRequest& request,
                                                         const TranscriptionResult& input, InstrumentType instrument,
                                                         CloudProvider* current, ModelSelector& selector)
{
    auto result = input;
    const auto report = ConfidenceAnalyzer::analyze (result, 0.5f, 1.0f);
    Logger::info ("RefinementEngine: confidence -- mean=" + juce::String (report.meanConfidence, 2)
                  + " low=" + juce::String (report.lowCount) + " segments=" + juce::String ((int) report.problemSegments.size()));

    if (! report.needsRefinement)
    {
        const int removed = ConfidenceAnalyzer::pruneByConfidence (result, 0.20f);
        Logger::info ("RefinementEngine: Pass4 no-refinement prune(0.20) removed=" + juce::String (removed)
                      + " remaining=" + juce::String ((int) result.notes.size()));
        return result;
    }

    auto* alternative = selector.selectAlternative (current, instrument);
    if (alternative == nullptr)
    {
        const int removed = ConfidenceAnalyzer::pruneByConfidence (result, 0.08f);
        Logger::info ("RefinementEngine: Pass4 no-alt-provider prune(0.08) removed=" + juce::String (removed)
                      + " remaining=" + juce::String ((int) result.notes.size()));
        return result;
    }

    for (int i = 1; i <= maxIterations; ++i)
    {
        const auto segments = ConfidenceAnalyzer::findProblemSegments (result, 0.5f, 1.0f);
        if (segments.empty())
            break;
        Logger::info ("RefinementEngine: iteration " + juce::String (i) + " -- " + juce::String ((int) segments.size())
                      + " problem segments, retrying with " + alternative->getName());
        for (const auto& segment : segments)
            if (const auto sub = retranscribeSegment (audio, sampleRate, request, segment, alternative); sub.success)
                result = ConfidenceAnalyzer::mergeByConfidence (result, sub);
    }

    ConfidenceAnalyzer::pruneByConfidence (result, 0.25f);
    Logger::info ("RefinementEngine: Pass4 post-iteration prune(0.25) remaining=" + juce::String ((int) result.notes.size()));
    return result;
}

TranscriptionResult RefinementEngine::retranscribeSegment (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                           const TranscriptionRequest& request,
                                                           const LowConfidenceSegment& segment, CloudProvider* provider)
{
    const float total = sampleRate > 0.0 ? (float) ((double) audio.getNumSamples() / sampleRate) : 0.0f;
    const float start = std::max (segment.startTime - 0.5f, 0.0f);
    const float end = std::min (segment.endTime + 0.5f, total);
    const auto piece = extractSegment (audio, sampleRate, start, end);
    auto sub = provider->transcribe (piece, sampleRate, request);
    for (auto& n : sub.notes)
    {
        n.startTime += start;
        n.endTime += start;
    }
    for (auto& b : sub.pitchBends)
        b.time += start;
    for (auto& h : sub.percussionHits)
        h.time += start;
    return sub;
}

juce::AudioBuffer<float> RefinementEngine::extractSegment (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                           float startSeconds, float endSeconds)
{
    const int total = audio.getNumSamples();
    const int first = juce::jlimit (0, total, (int) ((double) startSeconds * sampleRate));
    const int last = (int) ((double) endSeconds * sampleRate);
    const int length = last < first ? 0 : std::min (last, total) - first;
    juce::AudioBuffer<float> piece (audio.getNumChannels(), length);
    if (length > 0)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            piece.copyFrom (ch, 0, audio, ch, first, length);
    if (audio.hasBeenCleared())
        piece.clear();
    return piece;
}
} // namespace kavrodaw::transcription
