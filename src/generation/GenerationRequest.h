#pragma once

#include "app/JobControl.h"
#include "generation/GenerationResult.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::generation
{
/** One music generation request: a plain value. The defaults ask for a
    30-second instrumental "text2music" piece at 120 BPM with the fast model. */
struct GenerationRequest
{
    juce::String prompt;
    double durationSeconds = 30.0;
    double bpm = 120.0;
    int inferenceSteps = 8;
    double guidanceScale = 15.0;
    int seed = -1;
    juce::File outputDirectory;
    juce::String requestId;
    /** "text2music", "cover", "repaint", "extract", "lego" or "complete". */
    juce::String taskType { "text2music" };
    juce::String lyrics { "[Instrumental]" };
    juce::String vocalLanguage { "en" };
    juce::String keyScale;
    juce::String timeSignature;
    juce::String model { "acestep-v15-xl-turbo" };
    juce::String srcAudioBase64;
    juce::String referenceAudioBase64;
    float repaintingStart = -1.0f;
    float repaintingEnd = -1.0f;
    float coverStrength = 1.0f;
    int batchSize = 1;
    juce::String instruction;
    bool thinking = true;
};

/** What a backend says about itself; informational only. */
struct ModelInfo
{
    juce::String name;
    juce::String modelId;
    bool isAvailable = false;
    double maxDurationSeconds = 60.0;
    juce::StringArray supportedFormats;
};

/** A generation's status is every job's (queued, running, completed, cancelled, failed). */
using GenerationJobStatus = kavrodaw::JobStatus;

/** The queue's record of one request. */
struct GenerationJob
{
    GenerationRequest request;
    GenerationJobStatus status = GenerationJobStatus::Queued;
    GenerationResult result;
};
} // namespace kavrodaw::generation
