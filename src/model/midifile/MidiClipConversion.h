#pragma once

#include "model/MidiClipData.h"
#include "model/midifile/MidiFileData.h"

namespace kavrodaw::model
{
/** Where imported clip data came from; copied into the clip's import-source record. */
struct MidiImportSourceContext
{
    juce::String originalFilename;
    double originalBpm = 120.0;
    int originalPpq = 480;
    juce::String fileSha256;
    juce::String importTimestampIso8601;
};

/** The track's events as clip content in beats: its earliest tick becomes beat 0
    and ticks are divided by ppq. No tempo is involved. */
MidiClipData midiClipDataFromTrackData (const MidiTrackData& track, int ppq, const MidiImportSourceContext* source);

/** The length in beats a clip of this track should have (4 beats for an empty track). */
double midiClipLengthBeatsFromTrackData (const MidiTrackData& track, int ppq);

/** The earliest tick of any event of the track (0 when it has none). */
double minTick (const MidiTrackData& track);
} // namespace kavrodaw::model
