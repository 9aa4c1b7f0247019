#pragma once

#include "transcription/TranscriptionTypes.h"

namespace kavrodaw::transcription
{
struct LowConfidenceSegment
{
    float startTime = 0.0f;
    float endTime = 0.0f;
    float meanConfidence = 0.0f;
    int noteCount = 0;
};

struct ConfidenceReport
{
    float meanConfidence = 0.0f;
    float medianConfidence = 0.0f;
    float minConfidence = 1.0f;
    int totalCount = 0;
    int highCount = 0;
    int mediumCount = 0;
    int lowCount = 0;
    bool needsRefinement = false;
    std::vector<LowConfidenceSegment> problemSegments;
};

/** Summaries, weak stretches, pruning and merging by the confidences of notes and hits. */
class ConfidenceAnalyzer final
{
public:
    static ConfidenceReport analyze (const TranscriptionResult& result, float lowThreshold, float windowSeconds);
    static std::vector<LowConfidenceSegment> findProblemSegments (const TranscriptionResult& result, float threshold,
                                                                  float windowSeconds);
    static int pruneByConfidence (TranscriptionResult& result, float minConfidence);
    static TranscriptionResult mergeByConfidence (const TranscriptionResult& primary, const TranscriptionResult& secondary);
    static void updateResultStats (TranscriptionResult& result);

private:
    ConfidenceAnalyzer() = delete;
};
} // namespace kavrodaw::transcription
