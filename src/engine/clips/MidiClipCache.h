#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::model
{
class Clip;
class MidiClipData;
} // namespace kavrodaw::model

namespace kavrodaw
{
struct CachedNoteEvent
{
    double beat = 0.0;
    int channel = 1;
    int noteNumber = 60;
    float velocity = 0.0f;
};

struct CachedCCEvent
{
    double beat = 0.0;
    int channel = 1;
    int controller = 0;
    int value = 0;
};

struct CachedPitchBendEvent
{
    double beat = 0.0;
    int channel = 1;
    int value = 8192;
};

struct CachedProgramChangeEvent
{
    double beat = 0.0;
    int channel = 1;
    int program = 0;
};

struct CachedPressureEvent
{
    double beat = 0.0;
    int channel = 1;
    int pressure = 0;
    int noteNumber = -1;
};

/** A MIDI clip's events as playback reads them: six lists sorted by beat (relative
    to the clip start), built on the message thread and never changed afterwards.

    Notes that start at or after the clip's length are left out, and note-offs are
    moved to the clip's end at the latest, so a trimmed clip never leaves a note
    sounding.
*/
struct MidiClipCache
{
    int noteCount = -1;
    int eventCount = -1;
    int changeCounter = 0;

    std::vector<CachedNoteEvent> noteOns, noteOffs;
    std::vector<CachedCCEvent> controllers;
    std::vector<CachedPitchBendEvent> pitchBends;
    std::vector<CachedProgramChangeEvent> programChanges;
    std::vector<CachedPressureEvent> pressure;

    /** Rebuilds the lists when the note count, event count or change counter moved.
        Returns true when it rebuilt.
    */
    bool rebuildIfNeeded (const model::MidiClipData& data, double clipLengthBeats);

    static int controllerValue (float normalised) noexcept;
    static int pitchBendValue (float bend) noexcept;
};
} // namespace kavrodaw
