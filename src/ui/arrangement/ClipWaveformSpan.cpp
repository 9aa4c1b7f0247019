#include "ui/arrangement/ClipWaveformSpan.h"

#include "model/TempoMap.h"

#include <cmath>

namespace kavrodaw::ui
{
double ClipWaveformSpan::sourceSecondsPerSecond (const model::AudioClipData& audio) noexcept
{
    return audio.getSourceSecondsPerSecond();
}

ClipWaveformSpan ClipWaveformSpan::of (const model::AudioClipData& audio, const model::TimeRange& clipRange,
                                       const model::TempoMap& tempo, double fileSeconds)
{
    ClipWaveformSpan span;
    span.startBeat = span.endBeat = clipRange.startBeat;
    span.sourceStartSeconds = span.sourceEndSeconds = juce::jmax (0.0, audio.sourceOffset);

    const double speed = sourceSecondsPerSecond (audio);
    const double clipStartSeconds = tempo.beatsToSeconds (clipRange.startBeat);
    const double clipSeconds = tempo.beatsToSeconds (clipRange.endBeat) - clipStartSeconds;
    if (! (speed > 0.0) || ! (clipSeconds > 0.0) || ! (fileSeconds > span.sourceStartSeconds))
        return span;

    span.sourceEndSeconds = juce::jmin (fileSeconds, span.sourceStartSeconds + clipSeconds * speed);
    const double playedSeconds = (span.sourceEndSeconds - span.sourceStartSeconds) / speed;
    span.endBeat = playedSeconds >= clipSeconds ? clipRange.endBeat
                                                : juce::jmin (clipRange.endBeat, tempo.secondsToBeats (clipStartSeconds + playedSeconds));
    return span;
}
} // namespace kavrodaw::ui
