#include "transcription/MidiPostProcessor.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::transcription
{
namespace
{
void sortByStart (std::vector<MidiNote>& notes)
{
    std::sort (notes.begin(), notes.end(), [] (const MidiNote& a, const MidiNote& b) { return a.startTime < b.startTime; });
}

void sortByPitchAndStart (std::vector<MidiNote>& notes)
{
    std::sort (notes.begin(), notes.end(), [] (const MidiNote& a, const MidiNote& b)
               { return a.note != b.note ? a.note < b.note : a.startTime < b.startTime; });
}

void closeGaps (std::vector<MidiNote>& notes, float minGap)
{
    for (size_t i = 0; i + 1 < notes.size(); ++i)
    {
        auto& a = notes[i];
        const auto& b = notes[i + 1];
        if (a.note != b.note)
            continue;
        const float silence = b.startTime - a.endTime;
        if (silence >= 0.0f && silence < minGap)
            a.endTime = b.startTime - minGap;
    }
}

bool inScale (int pitchClass, int root, bool minor) noexcept
{
    static constexpr int major[] { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr int naturalMinor[] { 0, 2, 3, 5, 7, 8, 10 };
    const int degree = ((pitchClass - root) % 12 + 12) % 12;
    const auto& scale = minor ? naturalMinor : major;
    return std::find (std::begin (scale), std::end (scale), degree) != std::end (scale);
}

double roundAway (double v) noexcept
{
    return std::round (v); // halves away from zero
}
} // namespace

void MidiPostProcessor::mergeOverlaps (std::vector<MidiNote>& notes, float tolerance)
{
    if (notes.size() < 2)
        return;
    sortByPitchAndStart (notes);
    std::vector<MidiNote> merged;
    merged.reserve (notes.size());
    merged.push_back (notes.front());
    for (size_t i = 1; i < notes.size(); ++i)
    {
        auto& last = merged.back();
        const auto& n = notes[i];
        if (n.note == last.note && n.startTime <= last.endTime + tolerance)
        {
            last.endTime = std::max (last.endTime, n.endTime);
            last.velocity = std::max (last.velocity, n.velocity);
        }
        else
        {
            merged.push_back (n);
        }
    }
    notes = std::move (merged);
}

void MidiPostProcessor::enforceMinGap (std::vector<MidiNote>& notes, float minGap)
{
    sortByStart (notes);
    closeGaps (notes, minGap);
}

void MidiPostProcessor::normalizeVelocity (std::vector<MidiNote>& notes, float minVelocity, float maxVelocity)
{
    if (notes.empty())
        return;
    float lo = 1.0f, hi = 0.0f;
    for (const auto& n : notes)
    {
        lo = std::min (lo, n.velocity);
        hi = std::max (hi, n.velocity);
    }
    // Alike velocities carry no dynamics to spread: stretching them would only push them all to the minimum.
    if (hi - lo < 0.01f)
        return;
    const float range = hi - lo;
    for (auto& n : notes)
        n.velocity = (n.velocity - lo) / range * (maxVelocity - minVelocity) + minVelocity;
}

std::pair<int, bool> MidiPostProcessor::detectKey (const std::vector<MidiNote>& notes)
{
    if (notes.empty())
        return { -1, false };
    static constexpr double major[] { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    static constexpr double minor[] { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
    double histogram[12] {};
    for (const auto& n : notes)
        histogram[((n.note % 12) + 12) % 12] += ((double) n.endTime - n.startTime) * n.velocity;

    double best = -999.0;
    int root = -1;
    bool isMinor = false;
    for (int r = 0; r < 12; ++r)
    {
        double majorScore = 0.0, minorScore = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            majorScore += major[k] * histogram[(r + k) % 12];
            minorScore += minor[k] * histogram[(r + k) % 12];
        }
        if (majorScore > best)
        {
            best = majorScore;
            root = r;
            isMinor = false;
        }
        if (minorScore > majorScore && minorScore > best)
        {
            best = minorScore;
            root = r;
            isMinor = true;
        }
    }
    return { root, isMinor };
}

void MidiPostProcessor::correctToKey (std::vector<MidiNote>& notes, int root, bool minor)
{
    for (auto& n : notes)
    {
        if (inScale (n.note % 12, root, minor))
            continue;
        int best = -1, bestDistance = 99;
        for (const int offset : { -1, 1, -2, 2 }) // closest first, the lower of two equally close
        {
            const int candidate = n.note + offset;
            if (candidate < 0 || candidate > 127 || ! inScale (candidate % 12, root, minor))
                continue;
            if (std::abs (offset) < bestDistance)
            {
                best = candidate;
                bestDistance = std::abs (offset);
            }
        }
        if (best >= 0)
            n.note = best;
    }
}

void MidiPostProcessor::quantize (std::vector<MidiNote>& notes, double bpm, double gridBeats, float strength)
{
    if (! (bpm > 0.0) || ! (gridBeats > 0.0) || ! (strength > 0.0f) || ! std::isfinite (bpm))
        return;
    const double g = gridBeats * 60.0 / bpm;
    for (auto& n : notes)
    {
        const double s = n.startTime, d = (double) n.endTime - n.startTime;
        const double gridStart = roundAway (s / g) * g;
        const double gridLength = std::max (roundAway (d / g) * g, g);
        double start = s + (gridStart - s) * strength;
        if (! (start > 0.0))
            start = 0.0;
        const double length = std::max (d + (gridLength - d) * strength, 0.01);
        n.startTime = (float) start;
        n.endTime = (float) (start + length);
    }
}

void MidiPostProcessor::smoothPitchBends (std::vector<PitchBendEvent>& bends, float vibratoMinRate, bool preserveVibrato)
{
    const int n = (int) bends.size();
    if (n < 3)
        return;
    std::vector<float> raw ((size_t) n), smoothed ((size_t) n);
    for (int i = 0; i < n; ++i)
        raw[(size_t) i] = bends[(size_t) i].semitones;
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        int count = 0;
        for (int j = std::max (0, i - 2); j <= std::min (n - 1, i + 2); ++j, ++count)
            sum += raw[(size_t) j];
        smoothed[(size_t) i] = (float) (sum / count);
    }

    if (preserveVibrato)
    {
        const float dt = (bends.back().time - bends.front().time) / (float) (n - 1);
        if (dt > 0.0f)
        {
            int changes = 0;
            for (int i = 1; i < n; ++i)
                if ((raw[(size_t) i - 1] > 0.0f) != (raw[(size_t) i] > 0.0f))
                    ++changes;
            const float rate = (float) changes / (2.0f * (float) n * dt);
            if (rate >= vibratoMinRate)
            {
                const float centre = smoothed[0];
                for (int i = 0; i < n; ++i)
                    smoothed[(size_t) i] = raw[(size_t) i] - centre;
            }
        }
    }
    for (int i = 0; i < n; ++i)
        bends[(size_t) i].semitones = smoothed[(size_t) i];
}

void MidiPostProcessor::removeHarmonicArtifacts (std::vector<MidiNote>& notes, float confidenceRatio)
{
    if (notes.size() < 2)
        return;
    sortByStart (notes);
    std::vector<bool> marked (notes.size(), false);
    for (size_t l = 0; l < notes.size(); ++l)
    {
        if (marked[l])
            continue;
        const auto& low = notes[l];
        for (size_t h = l + 1; h < notes.size() && notes[h].startTime < low.endTime; ++h)
        {
            if (marked[h])
                continue;
            const auto& high = notes[h];
            const int interval = high.note - low.note;
            if (interval != 7 && interval != 12 && interval != 19 && interval != 24)
                continue;
            if (! (low.velocity > 0.0f))
                continue;
            const float confidenceOfLow = low.confidence > 0.0f ? low.confidence : 1.0f;
            if (high.confidence / confidenceOfLow < confidenceRatio && high.velocity / low.velocity < 0.7f)
                marked[h] = true;
        }
    }
    std::vector<MidiNote> kept;
    kept.reserve (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        if (! marked[i])
            kept.push_back (notes[i]);
    notes = std::move (kept);
}

void MidiPostProcessor::enforceMonophonic (std::vector<MidiNote>& notes)
{
    if (notes.size() < 2)
        return;
    sortByStart (notes);
    for (size_t a = 0; a < notes.size(); ++a)
    {
        if (! (notes[a].startTime < notes[a].endTime))
            continue;
        for (size_t b = a + 1; b < notes.size() && notes[b].startTime < notes[a].endTime; ++b)
        {
            auto& A = notes[a];
            auto& B = notes[b];
            if (! (B.startTime < B.endTime))
                continue;
            const bool bWins = B.confidence > A.confidence
                               || (B.confidence == A.confidence && (B.endTime - B.startTime) > (A.endTime - A.startTime));
            if (bWins)
            {
                A.endTime = A.startTime;
                break;
            }
            B.endTime = B.startTime;
        }
    }
    notes.erase (std::remove_if (notes.begin(), notes.end(), [] (const MidiNote& n) { return ! (n.startTime < n.endTime); }),
                 notes.end());
}

void MidiPostProcessor::groupChords (std::vector<MidiNote>& notes, float window)
{
    if (notes.size() < 2)
        return;
    sortByStart (notes);
    size_t first = 0;
    while (first < notes.size())
    {
        size_t last = first + 1;
        while (last < notes.size() && notes[last].startTime - notes[first].startTime < window)
            ++last;
        if (last - first >= 2)
            for (size_t i = first + 1; i < last; ++i)
                notes[i].startTime = notes[first].startTime;
        first = last;
    }
}

void MidiPostProcessor::removeNoisyNotes (std::vector<MidiNote>& notes, float minDuration, float minVelocity)
{
    notes.erase (std::remove_if (notes.begin(), notes.end(), [=] (const MidiNote& n)
                                 { return n.endTime - n.startTime < minDuration || n.velocity < minVelocity; }),
                 notes.end());
}

void MidiPostProcessor::removeGhostNotes (std::vector<MidiNote>& notes, float ratio)
{
    if (notes.empty())
        return;
    double sum = 0.0;
    for (const auto& n : notes)
        sum += n.velocity;
    const float threshold = ratio * (float) (sum / (double) notes.size());
    notes.erase (std::remove_if (notes.begin(), notes.end(), [=] (const MidiNote& n) { return n.velocity < threshold; }),
                 notes.end());
}

void MidiPostProcessor::process (TranscriptionResult& result, const PostProcessConfig& config)
{
    auto& notes = result.notes;
    bool highlyConfident = false;

    if (config.confidenceGate && ! notes.empty())
    {
        double sum = 0.0;
        for (const auto& n : notes)
            sum += n.confidence;
        highlyConfident = sum / (double) notes.size() > 0.85;
        notes.erase (std::remove_if (notes.begin(), notes.end(),
                                     [&] (const MidiNote& n) { return n.confidence < config.minConfidence; }),
                     notes.end());
    }

    mergeOverlaps (notes, config.mergeTolerance);
    sortByStart (notes);
    closeGaps (notes, config.minGap);

    if (config.velocityNormalization && ! highlyConfident && ! notes.empty())
        normalizeVelocity (notes, config.velocityMin, config.velocityMax);

    if (config.keyDetection && ! notes.empty())
    {
        const auto key = config.keyRoot >= 0 ? std::pair<int, bool> { config.keyRoot, config.keyIsMinor } : detectKey (notes);
        result.detectedKey = key.first >= 0 ? key.first % 12 : -1;
        result.isMinor = key.second;
        // With the gate on only notes below its threshold would be corrected, and the gate removed those.
        if (config.keyCorrection && key.first >= 0 && ! highlyConfident && ! config.confidenceGate)
            correctToKey (notes, key.first % 12, key.second);
    }

    if (config.quantization && ! highlyConfident && ! config.confidenceGate)
        quantize (notes, config.bpm, config.quantizeGrid, config.quantizeStrength);

    if (config.instrumentType == InstrumentType::Monophonic)
    {
        if (config.pitchBendSmoothing)
            smoothPitchBends (result.pitchBends, config.vibratoMinRate, config.vibratoPreservation);
        if (! notes.empty())
        {
            if (config.harmonicArtifactRemoval)
                removeHarmonicArtifacts (notes, config.harmonicConfidenceRatio);
            if (config.monophonyEnforcement)
                enforceMonophonic (notes);
        }
    }

    if (config.instrumentType == InstrumentType::Polyphonic && ! highlyConfident && config.chordGrouping && notes.size() >= 2)
        groupChords (notes, config.chordWindow);

    sortByStart (notes);
}
} // namespace kavrodaw::transcription
