#pragma once

#include "model/Clip.h"
#include "model/TempoMap.h"

#include <memory>

namespace kavrodaw::ui::detail
{
/** The right part of a clip split at a beat: a new clip named with " (R)" from
    the beat to the clip's end, its audio source offset advanced by the seconds
    between the clip's start and the split (measured at the clip, so a tempo
    change earlier in the song does not shift the audio), its MIDI notes re-based
    to the split. None when the beat lies within 0.0001 beats of either end. The
    clip passed in is not changed; the caller shortens it.
*/
std::unique_ptr<model::Clip> buildRightSplitClip (const model::Clip& clip, double splitBeat, const model::TempoMap& tempoMap);

/** The left part of a clip split at a beat: a copy of the clip (same id) ending at the
    beat, its MIDI notes from the split on removed and those reaching past it cut there
    (at least 0.0001 beats long). The clip passed in is not changed.
*/
model::Clip buildLeftSplitClip (const model::Clip& clip, double splitBeat);
} // namespace kavrodaw::ui::detail
