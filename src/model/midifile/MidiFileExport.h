#pragma once

#include "app/UserFileWriter.h"

#include "model/MidiClipData.h"
#include "model/TimeRange.h"

namespace kavrodaw::model
{
class Project;

/** What a MIDI export writes; the export command sets every field. */
struct MidiExportOptions
{
    int trackSelection = 0;     // 1: only the track at trackIndex; otherwise every track
    int trackIndex = 0;
    bool multiTrack = true;     // format 1 with a track per project track; otherwise format 0
    int ppq = 960;              // clamped to 24..15360
    bool includeNotes = true;
    bool includeControllers = true;
    bool includePitchBend = true;
    bool includeAftertouch = true;
    bool includeProgramChanges = true;
    bool includeTempoMap = true;
    bool includeTimeSignatures = true;
    bool includeSysEx = true;
    TimeRange range;
    bool limitToRange = false;
};

/** Writes the project's MIDI content as a Standard MIDI File, into the file of the grant
    (UserFileWriter, which asked about a file there), which then counts it as written. On
    false, error (when given) receives the reason and the target file is left as it was. */
bool exportProjectToMidiFile (const Project& project, const MidiExportOptions& options,
                              UserFileWriter::Grant& grant, juce::String* error);

/** Writes a clip's notes as a one-track file at 960 ticks per quarter note, placed
    so that importMidiFileToMidiClipData at the same tempo gives the beats back, into one
    of the grant's files (UserFileWriter). */
bool exportMidiClipDataToMidiFile (const MidiClipData& clip, double bpm, UserFileWriter::Grant& grant, const juce::File& file);

/** Reads the notes of a file's first track into clip (replaced on success). */
bool importMidiFileToMidiClipData (const juce::File& file, double bpm, MidiClipData& clip);
} // namespace kavrodaw::model
