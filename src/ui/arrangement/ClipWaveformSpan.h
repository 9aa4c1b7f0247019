#pragma once

#include "model/AudioClipData.h"
#include "model/TimeRange.h"

namespace kavrodaw::model
{
class TempoMap;
} // namespace kavrodaw::model

namespace kavrodaw::ui
{
/** The part of an audio clip's file that plays, and where it plays in the song.

    The engine reads the file from the clip's offset at its own speed (the stretch
    ratio, times the transposition's rate where the pitch is not kept), measured in
    seconds from the clip's start. A clip longer than what is left of its file falls
    silent when the file ends: after a tempo change an unmatched clip keeps its
    beats, while its audio keeps its seconds. The waveform is drawn over exactly
    the beats from the clip's start to endBeat.
*/
struct ClipWaveformSpan
{
    double sourceStartSeconds = 0.0, sourceEndSeconds = 0.0; // the file's part that plays
    double startBeat = 0.0, endBeat = 0.0;                   // where it plays, endBeat ≤ the clip's end

    [[nodiscard]] bool isEmpty() const noexcept { return ! (sourceEndSeconds > sourceStartSeconds && endBeat > startBeat); }

    /** How many seconds of the file one second of the clip plays. */
    static double sourceSecondsPerSecond (const model::AudioClipData& audio) noexcept;

    static ClipWaveformSpan of (const model::AudioClipData& audio, const model::TimeRange& clipRange,
                                const model::TempoMap& tempo, double fileSeconds);
};
} // namespace kavrodaw::ui
