#pragma once

#include "model/TimeRange.h"
#include "model/midifile/MidiTrackSplitter.h"

#include <vector>

namespace kavrodaw::model
{
/** True when the track holds an event addressed to a channel: a note, a controller, a
    pitch bend, channel or polyphonic pressure, or a program change. Tempo, meter, text,
    system-exclusive and other meta events are not. */
bool holdsChannelEvents (const MidiTrackData& track);

/** True when one of the plan's segments holds a channel event (holdsChannelEvents). */
bool holdsChannelEvents (const MidiImportTrackPlan& plan);

/** The tracks an import makes of a parsed file, the same on every road that imports one:
    the planner's plans for the options, less the plans that hold no channel event (a
    conductor track of tempo, meter and text alone plays nothing, so it makes no track),
    with the plans of unnamed source tracks named after the file
    (MidiTrackSplitter::nameUnnamedTracksAfterFile). Any thread. */
std::vector<MidiImportTrackPlan> planMidiImport (const MidiFileData& file, const MidiTrackSplitOptions& options,
                                                 const juce::String& fileNameWithoutExtension);

/** The length in beats of one bar of the file: its first time signature (the earliest
    change), 4/4 when it has none or that one is not a meter (a numerator below 1, or a
    denominator that is not a power of two from 1 to 64). A beat is a quarter note. */
double midiFileBarLengthBeats (const MidiFileData& file);

/** Where the clip of one planned segment lies: it starts where the segment's earliest
    event lies, counted from offsetBeats plus the segment's own start (the conversion
    moves that event to the clip's beat 0, so a track that begins late keeps its place);
    its length is the segment's length rounded up to whole bars of barLengthBeats, at
    least one bar, so that a copy placed at its end keeps the bar. ppq below 1 counts as 1. */
TimeRange importedClipRange (const MidiImportClipSegment& segment, int ppq, double offsetBeats, double barLengthBeats);
} // namespace kavrodaw::model
