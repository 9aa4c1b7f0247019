#include "transcription/ConfidenceAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::transcription
{
ConfidenceReport ConfidenceAnalyzer::analyze (const TranscriptionResult& result, float lowThreshold, float windowSeconds)
{
    ConfidenceReport report;
    std::vector<float> values;
    values.reserve (result.notes.size() + result.percussionHits.size());
    for (const auto& n : result.notes)
        values.push_back (n.confidence);
    for (const auto& h : result.percussionHits)
        values.push_back (h.confidence);
    if (values.empty())
        return report;

    report.totalCount = (int) values.size();
    float sum = 0.0f;
    for (const auto c : values)
    {
        sum += c;
        report.minConfidence = std::min (report.minConfidence, c);
        if (c >= 0.8f)
            ++report.highCount;
        else if (c >= lowThreshold)
            ++report.mediumCount;
        else
            ++report.lowCount;
    }
    report.meanConfidence = sum / (float) report.totalCount;
    std::sort (values.begin(), values.end());
    report.medianConfidence = values[(size_t) report.totalCount / 2];
    report.problemSegments = findProblemSegments (result, lowThreshold, windowSeconds);
    report.needsRefinement = ! report.problemSegments.empty() || report.lowCount > report.totalCount / 5;
    return report;
}

std::vector<LowConfidenceSegment> ConfidenceAnalyzer::findProblemSegments (const TranscriptionResult& result,
                                                                           float threshold, float windowSeconds)
{
    std::vector<LowConfidenceSegment> segments;
    float spanStart = 999999.0f, spanEnd = 0.0f;
    for (const auto& n : result.notes)
    {
        spanStart = std::min (spanStart, n.startTime);
        spanEnd = std::max (spanEnd, n.endTime);
    }
    for (const auto& h : result.percussionHits)
    {
        spanStart = std::min (spanStart, h.time);
        spanEnd = std::max (spanEnd, h.time + 0.1f);
    }
    if ((result.notes.empty() && result.percussionHits.empty()) || spanEnd <= spanStart || ! (windowSeconds > 0.0f)
        || ! std::isfinite (spanStart) || ! std::isfinite (spanEnd))
        return segments;

    const float step = 0.5f * windowSeconds;
    for (float t = spanStart; t < spanEnd; t += step)
    {
        if (t + step <= t)
            break; // so far out that a step no longer moves the window
        const float windowEnd = t + windowSeconds;
        double sum = 0.0;
        int count = 0;
        for (const auto& n : result.notes)
            if (n.startTime >= t && n.startTime < windowEnd)
                sum += n.confidence, ++count;
        for (const auto& h : result.percussionHits)
            if (h.time >= t && h.time < windowEnd)
                sum += h.confidence, ++count;
        if (count == 0)
            continue;
        const float mean = (float) (sum / count);
        if (! (mean < threshold))
            continue;
        if (! segments.empty() && segments.back().endTime + step >= t)
        {
            auto& s = segments.back();
            s.endTime = windowEnd;
            s.meanConfidence = (float) ((s.meanConfidence * s.noteCount + sum) / (s.noteCount + count));
            s.noteCount += count;
        }
        else
        {
            segments.push_back ({ t, windowEnd, mean, count });
        }
    }
    return segments;
}

int ConfidenceAnalyzer::pruneByConfidence (TranscriptionResult& result, float minConfidence)
{
    const auto notesBefore = result.notes.size(), hitsBefore = result.percussionHits.size();
    result.notes.erase (std::remove_if (result.notes.begin(), result.notes.end(),
                                        [=] (const MidiNote& n) { return n.confidence < minConfidence; }),
                        result.notes.end());
    result.percussionHits.erase (std::remove_if (result.percussionHits.begin(), result.percussionHits.end(),
                                                 [=] (const PercussionHit& h) { return h.confidence < minConfidence; }),
                                 result.percussionHits.end());
    return (int) ((notesBefore - result.notes.size()) + (hitsBefore - result.percussionHits.size()));
}

TranscriptionResult ConfidenceAnalyzer::mergeByConfidence (const TranscriptionResult& primary,
                                                           const TranscriptionResult& secondary)
{
    auto merged = primary;
    for (const auto& n : secondary.notes)
    {
        auto found = std::find_if (merged.notes.begin(), merged.notes.end(), [&n] (const MidiNote& e)
                                   { return e.endTime > n.startTime && n.endTime > e.startTime && std::abs (e.note - n.note) <= 1; });
        if (found != merged.notes.end())
        {
            if (n.confidence > found->confidence)
                *found = n;
        }
        else if (n.confidence >= 0.4f)
        {
            merged.notes.push_back (n);
        }
    }
    std::sort (merged.notes.begin(), merged.notes.end(),
               [] (const MidiNote& a, const MidiNote& b) { return a.startTime < b.startTime; });
    return merged;
}

void ConfidenceAnalyzer::updateResultStats (TranscriptionResult& result)
{
    const auto report = analyze (result, 0.5f, 1.0f);
    result.meanConfidence = report.meanConfidence;
    result.minConfidence = report.minConfidence;
    result.lowConfidenceCount = report.lowCount;
}
} // namespace kavrodaw::transcription
