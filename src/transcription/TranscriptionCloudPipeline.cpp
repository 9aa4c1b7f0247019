#include "transcription/TranscriptionEngine.h"

#include "app/Logger.h"
#include "transcription/MidiPostProcessor.h"

#include <algorithm>

namespace kavrodaw::transcription
{
namespace
{
/** The confidence below which cloud notes are dropped: the 20th percentile, kept within 0.05 to 0.4; 0 when degenerate. */
float adaptiveGate (std::vector<float> sorted)
{
    const auto n = sorted.size();
    if (n == 0)
        return 0.0f;
    const float spread = sorted.back() - sorted.front();
    if (spread < 0.01f)
    {
        Logger::info ("runCloudPipeline: degenerate confidence detected (range=" + juce::String (spread, 4)
                      + ") -- skipping adaptive gate");
        return 0.0f;
    }
    const auto k = (size_t) juce::jlimit (0, (int) n - 1, (int) ((float) n * 0.2f));
    const float p20 = sorted[k];
    const float gate = p20 < 0.05f ? 0.05f : std::min (p20, 0.4f);
    Logger::info ("runCloudPipeline: adaptive gate = " + juce::String (gate, 3) + " (p20 of " + juce::String ((int) n)
                  + " notes)");
    return gate;
}
} // namespace

TranscriptionResult TranscriptionEngine::runCloudPipeline (Job& job, InstrumentType type)
{
    // A cancel that came before the first call never reaches a provider: start none.
    if (job.control->isCancelled())
    {
        TranscriptionResult cancelled;
        cancelled.errorMessage = cancelledText;
        return cancelled;
    }
    postProgress (job, 0.1f, JobState::CloudTranscribing, "Starting cloud transcription pipeline...");
    auto result = refinementEngine.runFullPipeline (
        job.audio, job.sampleRate, job.request, type, modelSelector,
        [this, &job] (float passProgress, const juce::String& message)
        { postProgress (job, 0.1f + 0.75f * passProgress, JobState::Refining, message); });

    if (! result.success)
        return result;
    if (job.control->isCancelled())
    {
        result.success = false;
        result.errorMessage = cancelledText;
        return result;
    }
    postProgress (job, 0.88f, JobState::Finalizing, "Finalizing MIDI...");

    std::vector<float> confidences;
    confidences.reserve (result.notes.size());
    for (const auto& note : result.notes)
        confidences.push_back (note.confidence);
    std::sort (confidences.begin(), confidences.end());
    const int n = (int) confidences.size();
    float sum = 0.0f;
    int atLeastQuarter = 0, atLeastHalf = 0, atLeastThreeQuarters = 0;
    for (const auto c : confidences)
    {
        sum += c;
        atLeastQuarter += c >= 0.25f ? 1 : 0;
        atLeastHalf += c >= 0.5f ? 1 : 0;
        atLeastThreeQuarters += c >= 0.75f ? 1 : 0;
    }
    const float mean = n > 0 ? sum / (float) n : 0.0f;
    const float minimum = n > 0 ? confidences.front() : 1.0f;
    const float maximum = n > 0 ? confidences.back() : 0.0f;
    const float median = n > 0 ? confidences[(size_t) n / 2] : 0.0f;
    Logger::info ("runCloudPipeline: pre-gate stats notes=" + juce::String (n) + " mean=" + juce::String (mean, 3)
                  + " median=" + juce::String (median, 3) + " min=" + juce::String (minimum, 3) + " max="
                  + juce::String (maximum, 3) + " >=0.25:" + juce::String (atLeastQuarter) + " >=0.50:"
                  + juce::String (atLeastHalf) + " >=0.75:" + juce::String (atLeastThreeQuarters));

    const float gate = adaptiveGate (confidences);
    const auto& rq = job.request;
    const bool mono = type == InstrumentType::Monophonic;
    PostProcessConfig c;
    c.instrumentType = type;
    c.minNoteDuration = mono ? std::max (rq.minNoteDuration, 0.05f) : rq.minNoteDuration;
    c.minVelocity = rq.minVelocity;
    c.mergeTolerance = 0.01f;
    c.minGap = 0.005f;
    c.velocityNormalization = false;
    c.velocityMin = 0.15f;
    c.velocityMax = 1.0f;
    c.quantization = rq.quantization;
    c.quantizeGrid = rq.quantizeGrid;
    c.quantizeStrength = 0.5f;
    c.bpm = sanitiseBpm (rq.bpm);
    c.keyDetection = rq.keyDetection;
    c.keyCorrection = false;
    c.keyRoot = result.detectedKey >= 0 ? result.detectedKey : rq.keyRoot;
    c.keyIsMinor = result.detectedKey >= 0 ? result.isMinor : rq.keyIsMinor;
    c.pitchBendSmoothing = true;
    c.vibratoPreservation = true;
    c.vibratoMinRate = 3.0f;
    c.pitchBendRange = 2.0f;
    c.chordGrouping = false;
    c.chordWindow = 0.03f;
    c.ghostNoteRemoval = false;
    c.ghostNoteRatio = 0.25f;
    c.monophonyEnforcement = mono;
    c.harmonicArtifactRemoval = mono;
    c.harmonicConfidenceRatio = 0.55f;
    c.confidenceGate = gate > 0.05f;
    c.minConfidence = gate;
    MidiPostProcessor::process (result, c);

    const int remaining = (int) result.notes.size();
    Logger::info ("runCloudPipeline: post-gate removed=" + juce::String (n - remaining) + " remaining="
                  + juce::String (remaining) + " gate=" + juce::String (gate, 3));

    result.durationSeconds = (float) ((double) job.audio.getNumSamples() / job.sampleRate);
    result.mode = rq.mode;
    if (! result.notes.empty() || ! result.percussionHits.empty())
    {
        result.success = true;
        return result;
    }

    Logger::error ("runCloudPipeline: no notes survived post-processing. Provider returned " + juce::String (n)
                   + " notes pre-gate. All were below adaptive gate=" + juce::String (gate, 3)
                   + ". This likely means the audio is silent, non-pitched, or the transcription server returned "
                     "degenerate confidences.");
    result.success = false;
    result.errorMessage = "No notes detected after processing. The server returned " + juce::String (n)
                          + " notes but all were below the confidence threshold (" + juce::String (gate, 3)
                          + "). Check that the source audio contains pitched content and the server is running.";
    return result;
}
} // namespace kavrodaw::transcription
