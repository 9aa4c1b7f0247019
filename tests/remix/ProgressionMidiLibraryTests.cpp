#include "remix/ProgressionMidiLibrary.h"

#include "RemixTestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kavrodaw;
using namespace kavrodaw::music;
using namespace kavrodaw::remix;
using kavrodaw::music::NoteScale;
using Q = ChordQuality;

namespace
{
    using kavrodaw::test::remix::Folder;

    struct Note
    {
        double beat, length;
        int number;
    };

    /** A format-1 file at 480 ticks per beat with an optional time signature. */
    void writeMidi (const juce::File& file, const std::vector<Note>& notes, int numerator = 0, int denominator = 4)
    {
        juce::MidiMessageSequence track;
        if (numerator > 0)
            track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator), 0.0);
        for (const auto& n : notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) 100), n.beat * 480.0);
            track.addEvent (juce::MidiMessage::noteOff (1, n.number), (n.beat + n.length) * 480.0);
        }
        track.updateMatchedPairs();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (midi.writeTo (out, 1));
    }

    std::vector<Note> bar (int index, std::initializer_list<int> numbers, double barBeats = 4.0)
    {
        std::vector<Note> notes;
        for (auto n : numbers)
            notes.push_back ({ index * barBeats, barBeats, n });
        return notes;
    }

    std::vector<Note> operator+ (std::vector<Note> a, const std::vector<Note>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    std::vector<std::pair<int, Q>> read (const juce::File& file, int chords, int root)
    {
        std::vector<std::pair<int, Q>> out;
        for (const auto& c : MidiProgressionReader::loadProgression (file, chords, root, NoteScale::major, 4.0))
            out.emplace_back (c.root, c.quality);
        return out;
    }

} // namespace

TEST (MidiProgressionReader, OneChordPerBarMovedToTheKey)
{
    Folder folder;
    const auto f = folder.dir.getChildFile ("p.mid");

    writeMidi (f, bar (0, { 60, 64, 67 }));
    const auto d = MidiProgressionReader::loadProgression (f, 4, 2, NoteScale::minor, 4.0);
    ASSERT_EQ (d.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (d[i].root, 2);
        EXPECT_EQ (d[i].quality, Q::major);
        EXPECT_EQ (d[i].startBeat, 4.0 * (double) i);
        EXPECT_EQ (d[i].durationBeats, 4.0);
        EXPECT_EQ (d[i].octave, 4);
        EXPECT_EQ (d[i].inversion, 0);
    }

    writeMidi (f, bar (0, { 60, 64, 67 }) + bar (1, { 57, 60, 64 }));
    EXPECT_EQ (read (f, 8, 0), (std::vector<std::pair<int, Q>> { { 0, Q::major }, { 9, Q::minor }, { 0, Q::major }, { 9, Q::minor },
                                                                  { 0, Q::major }, { 9, Q::minor }, { 0, Q::major }, { 9, Q::minor } }));
    EXPECT_EQ (read (f, 1, 0).size(), 1u);
}

TEST (MidiProgressionReader, QualitiesOfBars)
{
    Folder folder;
    const auto f = folder.dir.getChildFile ("q.mid");
    struct Case { std::initializer_list<int> notes; int root; Q quality; };
    const Case cases[] {
        { { 64, 67, 72 }, 4, Q::major },          // an inverted C major reads from its lowest note
        { { 36 }, 0, Q::major },                  // a bass note alone
        { { 48, 55 }, 0, Q::major },              // root and fifth
        { { 60, 63, 66, 69 }, 0, Q::diminished7 },
        { { 60, 63, 66 }, 0, Q::diminished },
        { { 60, 64, 67, 70 }, 0, Q::dominant7 },
        { { 60, 64, 67, 71 }, 0, Q::major7 },
        { { 60, 63, 67, 70 }, 0, Q::minor7 },
        { { 60, 63, 64, 67 }, 0, Q::minor },       // minor wins over a major third
        { { 60, 62, 67 }, 0, Q::sus2 },
        { { 60, 65, 67 }, 0, Q::sus4 },
    };
    for (const auto& c : cases)
    {
        writeMidi (f, bar (0, c.notes));
        // Key C: the first chord stays on its own root.
        const auto chords = MidiProgressionReader::loadProgression (f, 1, c.root, NoteScale::major, 4.0);
        ASSERT_EQ (chords.size(), 1u);
        EXPECT_EQ (chords[0].root, c.root);
        EXPECT_EQ (chords[0].quality, c.quality) << *c.notes.begin();
    }
}

TEST (MidiProgressionReader, EmptyBarsHeldNotesAndMeters)
{
    Folder folder;
    const auto f = folder.dir.getChildFile ("b.mid");

    // An empty second bar repeats the first.
    writeMidi (f, bar (0, { 57, 60, 64 }) + bar (2, { 60, 64, 67 }));
    EXPECT_EQ (read (f, 3, 9), (std::vector<std::pair<int, Q>> { { 9, Q::minor }, { 9, Q::minor }, { 0, Q::major } }));

    // An empty first bar is C major before the shift: the first chord lands on the key's root.
    writeMidi (f, bar (1, { 57, 60, 64 }));
    EXPECT_EQ (read (f, 2, 7), (std::vector<std::pair<int, Q>> { { 7, Q::major }, { 4, Q::minor } }));

    // A note across the bar line sounds in both bars.
    writeMidi (f, std::vector<Note> { { 0.0, 8.0, 48 }, { 0.0, 4.0, 52 }, { 0.0, 4.0, 55 }, { 4.0, 4.0, 51 }, { 4.0, 4.0, 55 } });
    EXPECT_EQ (read (f, 2, 0), (std::vector<std::pair<int, Q>> { { 0, Q::major }, { 0, Q::minor } }));

    // 3/4 bars hold 3 beats, 6/8 bars 6.
    writeMidi (f, bar (0, { 60, 64, 67 }, 3.0) + bar (1, { 57, 60, 64 }, 3.0), 3, 4);
    EXPECT_EQ (read (f, 2, 0), (std::vector<std::pair<int, Q>> { { 0, Q::major }, { 9, Q::minor } }));
    writeMidi (f, bar (0, { 60, 64, 67 }, 3.0) + bar (1, { 57, 60, 64 }, 3.0), 6, 8);
    EXPECT_EQ (read (f, 2, 9), (std::vector<std::pair<int, Q>> { { 9, Q::minor7 }, { 9, Q::minor7 } })); // one 6-beat bar: A C E G
}

TEST (MidiProgressionReader, FilesThatCannotBeReadGiveNothingWithAReason)
{
    Folder folder;
    juce::String error;
    const auto missing = folder.dir.getChildFile ("missing.mid");
    EXPECT_TRUE (MidiProgressionReader::loadProgression (missing, 4, 0, NoteScale::major, 4.0, error).empty());
    EXPECT_TRUE (error.contains ("not found"));

    const auto good = folder.dir.getChildFile ("good.mid");
    writeMidi (good, bar (0, { 60, 64, 67 }));
    EXPECT_TRUE (MidiProgressionReader::loadProgression (good, 0, 0, NoteScale::major, 4.0).empty());

    const auto empty = folder.dir.getChildFile ("empty.mid");
    empty.create();
    EXPECT_TRUE (MidiProgressionReader::loadProgression (empty, 4, 0, NoteScale::major, 4.0, error).empty());
    EXPECT_TRUE (error.isNotEmpty());

    juce::MemoryBlock bytes;
    good.loadFileAsData (bytes);
    const auto truncated = folder.dir.getChildFile ("truncated.mid");
    truncated.replaceWithData (bytes.getData(), bytes.getSize() - 6);
    EXPECT_TRUE (MidiProgressionReader::loadProgression (truncated, 4, 0, NoteScale::major, 4.0, error).empty());
    EXPECT_TRUE (error.isNotEmpty());

    const auto noNotes = folder.dir.getChildFile ("silent.mid");
    writeMidi (noNotes, {}, 4, 4);
    EXPECT_TRUE (MidiProgressionReader::loadProgression (noNotes, 4, 0, NoteScale::major, 4.0, error).empty());
    EXPECT_TRUE (error.isNotEmpty());

    const auto huge = folder.dir.getChildFile ("huge.mid");
    {
        juce::FileOutputStream out (huge);
        out.write (bytes.getData(), bytes.getSize());
        juce::HeapBlock<char> zeros (1 << 20, true);
        for (int i = 0; i < 5; ++i)
            out.write (zeros.get(), 1 << 20);
    }
    EXPECT_TRUE (MidiProgressionReader::loadProgression (huge, 4, 0, NoteScale::major, 4.0, error).empty());
    EXPECT_TRUE (error.contains ("too large"));

    const auto fifo = folder.dir.getChildFile ("fifo.mid");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (MidiProgressionReader::loadProgression (fifo, 4, 0, NoteScale::major, 4.0, error).empty());
    EXPECT_TRUE (error.isNotEmpty());

    // Ten thousand notes in one file are read, not refused.
    std::vector<Note> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back ({ i * 0.05, 0.05, 48 + i % 24 });
    const auto busy = folder.dir.getChildFile ("busy.mid");
    writeMidi (busy, many);
    EXPECT_EQ (MidiProgressionReader::loadProgression (busy, 200, 0, NoteScale::major, 4.0).size(), 200u);
}

TEST (ProgressionMidiLibrary, ListsUserFilesSortedIgnoringCase)
{
    Folder folder;
    const auto user = folder.dir.getChildFile ("user");
    for (auto name : { "b.mid", "A.mid", "sub/c.MIDI", "notes.txt" })
    {
        user.getChildFile (name).getParentDirectory().createDirectory();
        user.getChildFile (name).create();
    }
    const auto entries = ProgressionMidiLibrary::scanFolders ({}, user);
    std::vector<juce::String> names;
    for (const auto& e : entries)
        names.push_back (e.displayName);
    EXPECT_EQ (names, (std::vector<juce::String> { "[User] A.mid", "[User] b.mid", "[User] sub/c.MIDI" }));
    EXPECT_EQ (entries[2].file, user.getChildFile ("sub/c.MIDI"));

    EXPECT_TRUE (ProgressionMidiLibrary::scanFolders ({}, {}).empty());
    EXPECT_TRUE (ProgressionMidiLibrary::scanFolders (folder.dir.getChildFile ("none"), folder.dir.getChildFile ("nothing")).empty());

    // Built-in names beginning with a digit come first, letters after the user's entries.
    const auto builtIn = folder.dir.getChildFile ("builtin");
    for (auto name : { "Pop/Axis.mid", "1 Start.mid" })
    {
        builtIn.getChildFile (name).getParentDirectory().createDirectory();
        builtIn.getChildFile (name).create();
    }
    names.clear();
    for (const auto& e : ProgressionMidiLibrary::scanFolders (builtIn, user))
        names.push_back (e.displayName);
    EXPECT_EQ (names, (std::vector<juce::String> { "1 Start.mid", "[User] A.mid", "[User] b.mid", "[User] sub/c.MIDI", "Pop/Axis.mid" }));
}

TEST (ProgressionMidiLibrary, LinkCyclesAndSpecialFilesDoNotStopTheListing)
{
    Folder folder;
    const auto user = folder.dir.getChildFile ("user");
    user.getChildFile ("deep").createDirectory();
    user.getChildFile ("a.mid").create();
    // A folder link back up would never end if followed.
    ASSERT_EQ (symlink (user.getFullPathName().toRawUTF8(), user.getChildFile ("deep/loop").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (mkfifo (user.getChildFile ("pipe.mid").getFullPathName().toRawUTF8(), 0600), 0);
    // A link to a regular file is listed.
    ASSERT_EQ (symlink (user.getChildFile ("a.mid").getFullPathName().toRawUTF8(), user.getChildFile ("deep/b.mid").getFullPathName().toRawUTF8()), 0);

    std::vector<juce::String> names;
    for (const auto& e : ProgressionMidiLibrary::scanFolders ({}, user))
        names.push_back (e.displayName);
    EXPECT_EQ (names, (std::vector<juce::String> { "[User] a.mid", "[User] deep/b.mid" }));

    // The user's folder may itself be a link to a folder kept elsewhere.
    const auto linked = folder.dir.getChildFile ("linked");
    ASSERT_EQ (symlink (user.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (ProgressionMidiLibrary::scanFolders ({}, linked).size(), 2u);

    // Folders nested past the depth limit are not scanned.
    auto deep = folder.dir.getChildFile ("deep");
    for (int i = 0; i <= ProgressionMidiLibrary::maxDepth + 1; ++i)
        deep = deep.getChildFile ("d");
    ASSERT_TRUE (deep.createDirectory());
    deep.getChildFile ("far.mid").create();
    EXPECT_TRUE (ProgressionMidiLibrary::scanFolders ({}, folder.dir.getChildFile ("deep")).empty());
}

TEST (ProgressionMidiLibrary, BuiltInProgressionsAreFoundAndRead)
{
    const auto root = ProgressionMidiLibrary::getFirstExistingMidiRoot();
    ASSERT_TRUE (root.isDirectory());
    const auto entries = ProgressionMidiLibrary::scanFolders (root, {});
    ASSERT_FALSE (entries.empty());
    for (const auto& e : entries)
    {
        juce::String error;
        EXPECT_EQ (MidiProgressionReader::loadProgression (e.file, 4, 0, NoteScale::major, 4.0, error).size(), 4u) << e.displayName << error;
    }
    const auto axis = std::find_if (entries.begin(), entries.end(), [] (const auto& e) { return e.displayName == "Pop/Axis.mid"; });
    ASSERT_NE (axis, entries.end());
    EXPECT_EQ (read (axis->file, 4, 2), (std::vector<std::pair<int, Q>> { { 2, Q::major }, { 9, Q::major }, { 11, Q::minor }, { 7, Q::major } }));
    EXPECT_TRUE (ProgressionMidiLibrary::getUserProgressionsRoot().getFullPathName().endsWith ("Kavro/VeriZudozProgressions"));
}
