#pragma once

#include "remix/ChordEngine.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::remix
{
/** One progression file: its path below the folder it was found in ("Pop/Axis.mid"),
    with "[User] " in front for the user's own files. */
struct MidiProgressionEntry
{
    juce::String displayName;
    juce::File file;
};

/** The progression files the user can choose: the built-in ones that ship in the
    resources folder beside the executable and those in the user's own folder. */
class ProgressionMidiLibrary
{
public:
    ProgressionMidiLibrary() = delete;

    /** The built-in folder "resources/midi" when it exists, else an empty file. The
        variable KAVRO_RESOURCES_DIR, when set to an absolute path, names the resources
        folder; otherwise it is looked for beside the executable and a few folders up. */
    static juce::File getFirstExistingMidiRoot();

    /** Documents/Kavro/VeriZudozProgressions, whether it exists or not; never created here. */
    static juce::File getUserProgressionsRoot();

    /** Both folders' files, sorted by name ignoring case. */
    static std::vector<MidiProgressionEntry> scanAll();

    /** The same for two given folders (either may be empty or missing). */
    static std::vector<MidiProgressionEntry> scanFolders (const juce::File& builtInRoot, const juce::File& userRoot);

    /** Folders deeper than this below a root are not scanned. */
    static constexpr int maxDepth = 8;
    /** At most this many files are listed from one root. */
    static constexpr int maxEntriesPerRoot = 10000;
};

/** Reads one chord per bar from a MIDI file and lays the chords out from the key's root. */
class MidiProgressionReader
{
public:
    MidiProgressionReader() = delete;

    /** numChords chords from the file's bars (repeated when the file has fewer), moved so
        the first starts on the root, each beatsPerChord long. Empty when nothing could be
        read; the scale does not matter, the qualities come from the file. */
    static std::vector<RevarevChord> loadProgression (const juce::File& file, int numChords, int root,
                                                      music::NoteScale scale, double beatsPerChord);

    /** The same; error says why when the result is empty. */
    static std::vector<RevarevChord> loadProgression (const juce::File& file, int numChords, int root,
                                                      music::NoteScale scale, double beatsPerChord, juce::String& error);

    /** The quality a bar's set of intervals above its lowest note spells. */
    static music::ChordQuality qualityOfIntervals (const std::array<bool, 12>& intervals) noexcept;

    /** Progression files larger than this are not read. */
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;
    static constexpr int maxBars = 128;
};
} // namespace kavrodaw::remix
