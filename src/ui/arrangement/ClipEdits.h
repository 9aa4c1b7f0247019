#pragma once

#include "model/Clip.h"

namespace kavrodaw::ui::detail
{
/** Transposes a clip in place: MIDI notes move by the semitones (kept within 0 to
    127, the data's change counter raised), an audio clip's transposeSemitones
    moves (kept within -48 to 48). Zero does nothing.
*/
void transposeClipTree (model::Clip& clip, int semitones);
} // namespace kavrodaw::ui::detail
