#pragma once

#include "model/Clip.h"
#include "model/TempoMap.h"

#include <memory>

namespace kavrodaw::model
{
/** Seconds of an audio clip's file played between two beats of the clip, at the speed
    the clip plays its file (AudioClipData::getSourceSecondsPerSecond), measured at the clip.
*/
double fileSecondsBetween (const model::AudioClipData& audio, double fromBeat, double toBeat, const model::TempoMap& tempoMap);

/** The source offset that keeps an audio clip's sound in place when its edges move
    from [fromStart, fromEnd) to [toStart, toEnd).

    A clip reads the stretch of its file that starts at the offset and lasts as long
    as the clip plays it. Forward, the clip's start plays the offset, so the offset
    moves with the start. Reversed, the clip is the mirror of that forward read: its
    end plays the offset and its start the far end of the stretch (silence where that
    lies past the file's end), so the offset moves with the end. Never below zero.
*/
double sourceOffsetForEdges (const model::AudioClipData& audio, double fromStart, double fromEnd,
                             double toStart, double toEnd, const model::TempoMap& tempoMap);

/** The right part of a clip split at a beat: a new clip named with " (R)" from
    the beat to the clip's end, its MIDI notes re-based to the split. A forward
    audio clip's source offset advances by the file seconds played before the
    split, a reversed one's stays, so that the two parts play what the clip played.
    None when the beat lies within 0.0001 beats of either end. The clip passed in is
    not changed; the caller shortens it.
*/
std::unique_ptr<model::Clip> buildRightSplitClip (const model::Clip& clip, double splitBeat, const model::TempoMap& tempoMap);

/** The left part of a clip split at a beat: a copy of the clip (same id) ending at the
    beat, its MIDI notes from the split on removed and those reaching past it cut there
    (at least 0.0001 beats long); a reversed audio clip's source offset advances by the
    file seconds played after the split. The clip passed in is not changed.
*/
model::Clip buildLeftSplitClip (const model::Clip& clip, double splitBeat, const model::TempoMap& tempoMap);
} // namespace kavrodaw::model
