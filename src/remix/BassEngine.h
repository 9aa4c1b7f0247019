#pragma once

#include "engine/files/BeatInfo.h"
#include "remix/ChordEngine.h"

namespace kavrodaw::remix
{
/** The rhythmic figures of a bass line; any value outside 1 to 6 plays as Root. */
enum class BassPattern : int
{
    Root = 0,
    Walking = 1,
    Octave = 2,
    Arpeggio = 3,
    Syncopated = 4,
    Rolling = 5,
    OffBeat = 6
};

/** A bass line on a progression's roots and chord tones (root + 24, so between notes 24
    and 35), chord after chord, channel 1. Pure; any thread. */
class BassEngine
{
public:
    BassEngine() = delete;

    /** The tempo does not shape the line; beatsPerBar sets the walking step (a quarter bar). */
    static model::MidiClipData generateBassline (const std::vector<RevarevChord>& chords, const BeatInfo& beatInfo,
                                                 BassPattern pattern, double beatsPerBar);

    /** More notes than this per chord are not written (a chord of absurd length). */
    static constexpr int maxNotesPerChord = 4096;
};
} // namespace kavrodaw::remix
