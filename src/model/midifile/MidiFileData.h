#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

namespace kavrodaw::model
{
/** A note: a note-on paired with its note-off, in ticks of the file. */
struct MidiParsedNote
{
    int channel = 1;
    int noteNumber = 60;
    int velocity = 100;
    int releaseVelocity = 0;
    double startTick = 0.0;
    double endTick = 0.0;
    bool operator== (const MidiParsedNote&) const = default;
};

struct MidiParsedCC
{
    int channel = 1;
    int controller = 0;
    int value = 0;
    double tick = 0.0;
    bool operator== (const MidiParsedCC&) const = default;
};

struct MidiParsedPitchBend
{
    int channel = 1;
    int value = 8192;
    double tick = 0.0;
    bool operator== (const MidiParsedPitchBend&) const = default;
};

struct MidiParsedChannelPressure
{
    int channel = 1;
    int pressure = 0;
    double tick = 0.0;
    bool operator== (const MidiParsedChannelPressure&) const = default;
};

struct MidiParsedPolyPressure
{
    int channel = 1;
    int noteNumber = 60;
    int pressure = 0;
    double tick = 0.0;
    bool operator== (const MidiParsedPolyPressure&) const = default;
};

struct MidiParsedProgramChange
{
    int channel = 1;
    int program = 0;
    double tick = 0.0;
    bool operator== (const MidiParsedProgramChange&) const = default;
};

/** A system-exclusive message: its body, without the leading F0 and the closing F7. */
struct MidiParsedSysEx
{
    double tick = 0.0;
    std::vector<juce::uint8> data;
    bool operator== (const MidiParsedSysEx&) const = default;
};

struct MidiMetaText
{
    double tick = 0.0;
    juce::uint8 type = 1;
    juce::String text;
    bool operator== (const MidiMetaText&) const = default;
};

struct MidiSequenceNumber
{
    double tick = 0.0;
    juce::uint16 number = 0;
    bool operator== (const MidiSequenceNumber&) const = default;
};

struct MidiSmpteOffset
{
    double tick = 0.0;
    int hours = 0, minutes = 0, seconds = 0, frames = 0, subframes = 0;
    bool operator== (const MidiSmpteOffset&) const = default;
};

struct MidiTempoChange
{
    double tick = 0.0;
    int microsecondsPerQuarter = 500000;
    bool operator== (const MidiTempoChange&) const = default;
};

/** The denominator is the note value itself (4, 8, ...), not its power of two. */
struct MidiTimeSignatureChange
{
    double tick = 0.0;
    int numerator = 4;
    int denominator = 4;
    bool operator== (const MidiTimeSignatureChange&) const = default;
};

struct MidiKeySignatureChange
{
    double tick = 0.0;
    int sharpsOrFlats = 0;
    bool isMinor = false;
    bool operator== (const MidiKeySignatureChange&) const = default;
};

/** One track of a parsed file: every kind of event in a list of its own, in file order. */
struct MidiTrackData
{
    juce::String name;
    juce::String instrumentName;
    std::set<int> channels;
    std::vector<MidiParsedNote> notes;
    std::vector<MidiParsedCC> controllers;
    std::vector<MidiParsedPitchBend> pitchBends;
    std::vector<MidiParsedChannelPressure> channelPressure;
    std::vector<MidiParsedPolyPressure> polyPressure;
    std::vector<MidiParsedProgramChange> programChanges;
    std::vector<MidiParsedSysEx> sysEx;
    std::vector<MidiMetaText> metaTexts;
    std::vector<MidiSequenceNumber> sequenceNumbers;
    std::vector<MidiSmpteOffset> smpteOffsets;
    int eventCount = 0;
    int lowestNote = 127;
    int highestNote = 0;
    double lengthTicks = 0.0;
    bool hasNotes = false;

    /** Takes a note number into the note range and marks the track as holding notes. */
    void updateNoteRange (int noteNumber) noexcept
    {
        hasNotes = true;
        lowestNote = juce::jmin (lowestNote, noteNumber);
        highestNote = juce::jmax (highestNote, noteNumber);
    }

    bool operator== (const MidiTrackData&) const = default;
};

/** A parsed Standard MIDI File, in the file's own ticks. */
struct MidiFileData
{
    int format = 0;
    int ticksPerQuarterNote = 480;
    bool isPpq = true;
    int smpteFramesPerSecond = 0;
    int smpteTicksPerFrame = 0;
    std::vector<MidiTrackData> tracks;
    std::vector<MidiTempoChange> tempoChanges;
    std::vector<MidiTimeSignatureChange> timeSignatureChanges;
    std::vector<MidiKeySignatureChange> keySignatureChanges;
    int defaultMicrosecondsPerQuarter = 500000;

    void clear() { *this = MidiFileData(); }

    bool operator== (const MidiFileData&) const = default;
};

struct MidiParseMessage
{
    juce::int64 byteOffset = 0;
    juce::String text;
};

/** The outcome of a parse: errors and warnings in the order they were raised. */
struct MidiParseReport
{
    bool ok = false;
    std::vector<MidiParseMessage> errors;
    std::vector<MidiParseMessage> warnings;
};
} // namespace kavrodaw::model
