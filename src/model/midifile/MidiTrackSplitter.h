#pragma once

#include "model/midifile/MidiFileData.h"

#include <juce_graphics/juce_graphics.h>

namespace kavrodaw::model
{
/** The user's choices for turning a parsed file into project tracks. */
struct MidiTrackSplitOptions
{
    int splitMode = 0;              // 0 per source track, 1 merged into one, 2 per MIDI channel
    int patternLayout = 0;          // format 2: 0 a track per pattern, otherwise patterns in sequence
    bool skipEmptyTracks = true;
    bool splitTrackChannels = true; // format 1, split mode 0: a track per channel of a multi-channel track
    std::vector<bool> includedTracks;
    std::vector<bool> includedChannels; // entry 0 is channel 1

    static bool isTrackIncluded (const MidiTrackSplitOptions& options, int trackIndex, int trackCount);
    static bool isChannelIncluded (const MidiTrackSplitOptions& options, int channel);
};

/** One planned clip: its events in ticks of the file, and where it starts relative
    to the import position. */
struct MidiImportClipSegment
{
    MidiTrackData data;
    double startBeat = 0.0;
};

/** One planned project track. */
struct MidiImportTrackPlan
{
    juce::String name;
    juce::Colour colour;
    bool isDrumTrack = false;
    int midiChannel = 1;
    int sourceTrackIndex = 0;
    std::vector<MidiImportClipSegment> segments;

    MidiTrackData& primaryData() { return segments.front().data; }
    const MidiTrackData& primaryData() const { return segments.front().data; }
};

/** Decides which tracks and clips a parsed file becomes. Stateless. */
class MidiTrackSplitter final
{
public:
    static std::vector<MidiImportTrackPlan> buildPlan (const MidiFileData& file, const MidiTrackSplitOptions& options);

    static std::vector<MidiImportTrackPlan> buildFormat0 (const MidiFileData& file, const MidiTrackSplitOptions& options);
    static std::vector<MidiImportTrackPlan> buildFormat1 (const MidiFileData& file, const MidiTrackSplitOptions& options);
    static std::vector<MidiImportTrackPlan> buildFormat2 (const MidiFileData& file, const MidiTrackSplitOptions& options);

    /** Gives the plans of tracks the file left unnamed the file's name in place of the
        stand-in names ("MIDI Track N", "Imported MIDI"): fileName alone when one source
        track is unnamed, followed by " N" (the track's number in the file) when several
        are. A suffix (" (Ch 3)", " (Drums)") stays. Named tracks keep their names. */
    static void nameUnnamedTracksAfterFile (std::vector<MidiImportTrackPlan>& plans, const MidiFileData& file,
                                            const juce::String& fileName);

    static juce::Colour colorFromPalette (int index);
    static void deduplicateTrackNames (std::vector<juce::String>& names);
    static bool isTrackEmpty (const MidiTrackData& track);
    static double durationBeatsApprox (const MidiTrackData& track, int ppq);
    static void recomputeTrackStats (MidiTrackData& track);
    static MidiTrackData filterTrackByChannel (const MidiTrackData& track, int channel);
    static MidiTrackData mergeTrackData (const std::vector<const MidiTrackData*>& sources);

private:
    MidiTrackSplitter() = delete;
};
} // namespace kavrodaw::model
