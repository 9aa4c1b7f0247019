#include "model/AtomicFileWriter.h"
#include "remix/ChordEngine.h"
#include "ui/remix/RemixClipFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrodaw::ui
{
namespace
{
    model::MidiNote note (int number, double start, double length, float velocity = 0.8f, int channel = 1)
    {
        model::MidiNote n;
        n.noteNumber = number;
        n.startBeat = start;
        n.lengthBeats = length;
        n.velocity = velocity;
        n.channel = channel;
        return n;
    }

    model::MidiClipData clipOf (std::vector<model::MidiNote> notes)
    {
        model::MidiClipData clip;
        clip.notes = std::move (notes);
        return clip;
    }

    /** What a reader finds in a written file. */
    struct ReadBack
    {
        bool ok = false;
        int format = -1;
        int ticksPerQuarter = 0;
        int tracks = 0;
        int microsecondsPerQuarter = -1;
        int numerator = 0, denominator = 0;
        std::vector<juce::MidiMessage> events; // note-ons and note-offs, in file order, times in ticks
    };

    ReadBack readBack (const juce::File& file)
    {
        ReadBack r;
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes) || bytes.getSize() < 14)
            return r;
        const auto* b = static_cast<const juce::uint8*> (bytes.getData());
        r.format = (b[8] << 8) | b[9];

        juce::MemoryInputStream in (bytes, false);
        juce::MidiFile midi;
        if (! midi.readFrom (in, true))
            return r;
        r.ok = true;
        r.ticksPerQuarter = midi.getTimeFormat();
        r.tracks = midi.getNumTracks();
        if (r.tracks == 0)
            return r;
        for (const auto* holder : *midi.getTrack (0))
        {
            const auto& m = holder->message;
            if (m.isTempoMetaEvent() && r.microsecondsPerQuarter < 0 && m.getTimeStamp() == 0.0)
                r.microsecondsPerQuarter = juce::roundToInt (m.getTempoSecondsPerQuarterNote() * 1.0e6);
            else if (m.isTimeSignatureMetaEvent() && m.getTimeStamp() == 0.0)
                m.getTimeSignatureInfo (r.numerator, r.denominator);
            else if (m.isNoteOnOrOff())
                r.events.push_back (m);
        }
        return r;
    }

    struct TempFolder
    {
        juce::File root = juce::File::createTempFile ("remix-clip-files");
        TempFolder() { root.createDirectory(); }
        ~TempFolder() { root.deleteRecursively(); }
    };

    //==============================================================================
    TEST (RemixMidiFile, TempoRules)
    {
        struct Case { std::optional<double> bpm; int micros; };
        const Case cases[] = {
            { 100.0, 600000 }, { std::nullopt, 500000 }, { 12.0, 3000000 }, { 400.0, 200668 }, { 1.0e9, 200668 },
            { 0.0, 500000 }, { -90.0, 500000 }, { std::nan (""), 500000 }, { INFINITY, 500000 }, { 20.0, 3000000 }, { 299.0, 200668 },
        };
        TempFolder folder;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.bpm.has_value() ? std::to_string (*c.bpm) : std::string ("none"));
            EXPECT_EQ (remixMidiMicrosecondsPerQuarter (c.bpm), c.micros);
            const auto file = folder.root.getChildFile ("tempo.mid");
            ASSERT_TRUE (writeMidiClipDataToFile (clipOf ({ note (60, 0.0, 1.0) }), file, c.bpm));
            EXPECT_EQ (readBack (file).microsecondsPerQuarter, c.micros);
        }
    }

    TEST (RemixMidiFile, AProgressionReadsBackAsTypeZeroAt480TicksIn44)
    {
        TempFolder folder;
        std::vector<remix::RevarevChord> chords;
        for (int i = 0; i < 4; ++i)
            chords.push_back ({ (i * 5) % 12, music::ChordQuality::major, 0, 4, 4.0 * i, 4.0 });
        const auto clip = remix::ChordEngine::toMidiClipData (chords);
        ASSERT_FALSE (clip.notes.empty());

        const auto file = folder.root.getChildFile ("sc_drag_chords.mid");
        ASSERT_TRUE (writeMidiClipDataToFile (clip, file, 100.0));
        const auto r = readBack (file);
        ASSERT_TRUE (r.ok);
        EXPECT_EQ (r.format, 0);
        EXPECT_EQ (r.tracks, 1);
        EXPECT_EQ (r.ticksPerQuarter, 480);
        EXPECT_EQ (r.microsecondsPerQuarter, 600000);
        EXPECT_EQ (r.numerator, 4);
        EXPECT_EQ (r.denominator, 4);

        std::vector<double> onsets;
        for (const auto& m : r.events)
            if (m.isNoteOn() && (onsets.empty() || onsets.back() != m.getTimeStamp()))
                onsets.push_back (m.getTimeStamp());
        EXPECT_EQ (onsets, (std::vector<double> { 0.0, 1920.0, 3840.0, 5760.0 }));
        EXPECT_EQ (r.events.size(), clip.notes.size() * 2);
    }

    TEST (RemixMidiFile, NotesAreMendedAsTheyAreWritten)
    {
        // One note per row, written alone: what a reader finds of it.
        struct Case { const char* what; model::MidiNote in; bool kept; double on, off; int velocity; };
        const Case cases[] = {
            { "velocity 0 is not a note-off", note (60, 1.0, 1.0, 0.0f), true, 480, 960, 1 },
            { "velocity 1", note (60, 1.0, 1.0, 1.0f), true, 480, 960, 127 },
            { "velocity 0.5 rounds", note (60, 1.0, 1.0, 0.5f), true, 480, 960, 64 },
            { "velocity above 1", note (60, 1.0, 1.0, 3.0f), true, 480, 960, 127 },
            { "zero length lasts a tick", note (60, 2.0, 0.0), true, 960, 961, 102 },
            { "negative length lasts a tick", note (60, 2.0, -1.0), true, 960, 961, 102 },
            { "channel 10 goes to channel 1", note (36, 0.0, 0.5, 0.8f, 10), true, 0, 240, 102 },
            { "a negative start goes to tick 0", note (60, -2.0, 3.0), true, 0, 480, 102 },
            { "pitch 128 is left out", note (128, 0.0, 1.0), false, 0, 0, 0 },
            { "pitch -1 is left out", note (-1, 0.0, 1.0), false, 0, 0, 0 },
            { "a start that is not a number is left out", note (60, std::nan (""), 1.0), false, 0, 0, 0 },
        };
        TempFolder folder;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto file = folder.root.getChildFile ("note.mid");
            ASSERT_TRUE (writeMidiClipDataToFile (clipOf ({ c.in }), file, std::nullopt));
            const auto r = readBack (file);
            ASSERT_TRUE (r.ok);
            if (! c.kept)
            {
                EXPECT_TRUE (r.events.empty());
                continue;
            }
            ASSERT_EQ (r.events.size(), 2u);
            EXPECT_TRUE (r.events[0].isNoteOn());
            EXPECT_EQ (r.events[0].getChannel(), 1);
            EXPECT_EQ (r.events[0].getTimeStamp(), c.on);
            EXPECT_EQ ((int) r.events[0].getVelocity(), c.velocity);
            EXPECT_TRUE (r.events[1].isNoteOff());
            EXPECT_EQ (r.events[1].getTimeStamp(), c.off);
        }
    }

    TEST (RemixMidiFile, ARepeatedNoteEndsBeforeItStartsAgain)
    {
        TempFolder folder;
        const auto file = folder.root.getChildFile ("repeat.mid");
        // Listed in reverse: the writer orders them.
        ASSERT_TRUE (writeMidiClipDataToFile (clipOf ({ note (48, 4.0, 4.0), note (48, 0.0, 4.0) }), file, 120.0));
        const auto r = readBack (file);
        ASSERT_EQ (r.events.size(), 4u);
        EXPECT_TRUE (r.events[0].isNoteOn() && r.events[0].getTimeStamp() == 0.0);
        EXPECT_TRUE (r.events[1].isNoteOff() && r.events[1].getTimeStamp() == 1920.0);
        EXPECT_TRUE (r.events[2].isNoteOn() && r.events[2].getTimeStamp() == 1920.0);
        EXPECT_TRUE (r.events[3].isNoteOff() && r.events[3].getTimeStamp() == 3840.0);
    }

    TEST (RemixMidiFile, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind)
    {
        TempFolder folder;
        const auto file = folder.root.getChildFile ("sc_drag_bass.mid");
        ASSERT_TRUE (file.replaceWithText ("old content"));

        // A full disk: the writer refuses bytes past a limit.
        AtomicFileWriter::setByteLimitForTesting (10);
        EXPECT_FALSE (writeMidiClipDataToFile (clipOf ({ note (40, 0.0, 1.0) }), file, 120.0));
        AtomicFileWriter::setByteLimitForTesting (-1);
        EXPECT_EQ (file.loadFileAsString(), "old content");
        EXPECT_EQ (folder.root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

        // A folder that cannot be written to.
        ASSERT_TRUE (folder.root.setReadOnly (true));
        const auto readOnlyRefused = ! folder.root.getChildFile ("probe").create().wasOk();
        if (readOnlyRefused) // not so for a user who may write anywhere
        {
            EXPECT_FALSE (writeMidiClipDataToFile (clipOf ({ note (40, 0.0, 1.0) }), file, 120.0));
            EXPECT_EQ (file.loadFileAsString(), "old content");
        }
        folder.root.setReadOnly (false);
        folder.root.getChildFile ("probe").deleteFile();

        // A folder that does not exist.
        EXPECT_FALSE (writeMidiClipDataToFile (clipOf ({ note (40, 0.0, 1.0) }), folder.root.getChildFile ("missing/x.mid"), 120.0));

        // And a write that works replaces the old file whole.
        ASSERT_TRUE (writeMidiClipDataToFile (clipOf ({ note (40, 0.0, 1.0) }), file, 120.0));
        EXPECT_TRUE (readBack (file).ok);
    }

    /** Reads MIDI files with Python's mido and prints, per file, its type, resolution and track
        count, then its tempo, time signature and note events with absolute ticks (channels from 0). */
    constexpr const char* midoReader = R"(import sys
try:
    import mido
except ImportError:
    print("no mido")
    sys.exit(3)
for path in sys.argv[1:]:
    f = mido.MidiFile(path)
    print("file", f.type, f.ticks_per_beat, len(f.tracks))
    for track in f.tracks:
        tick = 0
        for m in track:
            tick += m.time
            if m.type == "set_tempo":
                print("tempo", tick, m.tempo)
            elif m.type == "time_signature":
                print("timesig", tick, m.numerator, m.denominator)
            elif m.type in ("note_on", "note_off"):
                print(m.type, tick, m.channel, m.note, m.velocity)
)";

    TEST (RemixMidiFile, ReadsBackWithAnotherReader)
    {
        TempFolder folder;
        const auto script = folder.root.getChildFile ("read_midi.py");
        ASSERT_TRUE (script.replaceWithText (midoReader));

        // Debian's python3-mido lives beside the system's Python, which another Python first on the
        // PATH would not see.
        const juce::File systemPython ("/usr/bin/python3");
        juce::StringArray command { systemPython.existsAsFile() ? systemPython.getFullPathName() : juce::String ("python3"),
                                    script.getFullPathName() };
        juce::StringArray expected;

        // One file per tempo, each with a single note.
        struct Tempo { std::optional<double> bpm; int micros; };
        const Tempo tempos[] = { { 100.0, 600000 }, { std::nullopt, 500000 }, { 12.0, 3000000 }, { 400.0, 200668 } };
        for (size_t i = 0; i < std::size (tempos); ++i)
        {
            const auto file = folder.root.getChildFile ("tempo" + juce::String ((int) i) + ".mid");
            ASSERT_TRUE (writeMidiClipDataToFile (clipOf ({ note (60, 0.0, 1.0) }), file, tempos[i].bpm));
            command.add (file.getFullPathName());
            expected.addArray ({ "file 0 480 1", "tempo 0 " + juce::String (tempos[i].micros), "timesig 0 4 4",
                                 "note_on 0 0 60 102", "note_off 480 0 60 0" });
        }

        // Two chords a bar apart and the notes the writer mends.
        const auto clip = clipOf ({
            note (60, 0.0, 4.0), note (64, 0.0, 4.0), note (67, 0.0, 4.0),
            note (62, 4.0, 4.0), note (65, 4.0, 4.0), note (69, 4.0, 4.0),
            note (72, 8.0, 1.0, 0.0f), note (74, 8.0, 1.0, 1.0f), note (76, 8.0, 1.0, 0.5f),
            note (77, 10.0, 0.0), note (36, 11.0, 0.5, 0.8f, 10), note (50, -2.0, 3.0),
        });
        const auto clipFile = folder.root.getChildFile ("clip.mid");
        ASSERT_TRUE (writeMidiClipDataToFile (clip, clipFile, 100.0));
        command.add (clipFile.getFullPathName());
        expected.addArray ({ "file 0 480 1", "tempo 0 600000", "timesig 0 4 4" });
        juce::StringArray clipNotes {
            "note_on 0 0 60 102", "note_on 0 0 64 102", "note_on 0 0 67 102", "note_off 1920 0 60 0", "note_off 1920 0 64 0", "note_off 1920 0 67 0",
            "note_on 1920 0 62 102", "note_on 1920 0 65 102", "note_on 1920 0 69 102", "note_off 3840 0 62 0", "note_off 3840 0 65 0", "note_off 3840 0 69 0",
            "note_on 3840 0 72 1", "note_on 3840 0 74 127", "note_on 3840 0 76 64", "note_off 4320 0 72 0", "note_off 4320 0 74 0", "note_off 4320 0 76 0",
            "note_on 4800 0 77 102", "note_off 4801 0 77 0", "note_on 5280 0 36 102", "note_off 5520 0 36 0",
            "note_on 0 0 50 102", "note_off 480 0 50 0",
        };

        juce::ChildProcess reader;
        if (! reader.start (command, juce::ChildProcess::wantStdOut))
            GTEST_SKIP() << "python3 is not installed: the files are not read back by mido";
        const auto output = reader.readAllProcessOutput();
        ASSERT_TRUE (reader.waitForProcessToFinish (60000));
        if (reader.getExitCode() == 3 && output.trim() == "no mido")
            GTEST_SKIP() << "Python's mido is not installed (python3-mido): the files are not read back by it";
        ASSERT_EQ (reader.getExitCode(), 0u) << output;

        auto lines = juce::StringArray::fromLines (output.trim());
        // The clip's notes at the same tick may come in any order: compare them sorted, by tick.
        const auto tickOf = [] (const juce::String& line) { return line.fromFirstOccurrenceOf (" ", false, false).getIntValue(); };
        const auto byTick = [&] (const juce::String& a, const juce::String& b) { return tickOf (a) != tickOf (b) ? tickOf (a) < tickOf (b) : a < b; };
        const auto clipStart = expected.size();
        ASSERT_GE (lines.size(), clipStart) << output;
        std::vector<juce::String> readNotes (lines.begin() + clipStart, lines.end());
        lines.removeRange (clipStart, lines.size() - clipStart);
        std::vector<juce::String> wantNotes (clipNotes.begin(), clipNotes.end());
        std::sort (readNotes.begin(), readNotes.end(), byTick);
        std::sort (wantNotes.begin(), wantNotes.end(), byTick);

        EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
        EXPECT_EQ (juce::StringArray (readNotes.data(), (int) readNotes.size()).joinIntoString ("\n"),
                   juce::StringArray (wantNotes.data(), (int) wantNotes.size()).joinIntoString ("\n"));
    }

    TEST (RemixPeaks, SlicesOfTheFirstTwoChannels)
    {
        // 640 samples in 64 slices of 10: slice k peaks at k / 64 on the left channel, with one
        // louder sample on the right in slice 7 and a third channel that is not read.
        juce::AudioBuffer<float> buffer (3, 640);
        buffer.clear();
        for (int k = 0; k < 64; ++k)
            buffer.setSample (0, k * 10 + 3, -(float) k / 64.0f);
        buffer.setSample (1, 75, 0.99f);
        buffer.setSample (2, 200, 1.0f);
        const auto peaks = peaksFromAudioBuffer (buffer, 64);
        ASSERT_EQ (peaks.size(), 64u);
        for (int k = 0; k < 64; ++k)
            EXPECT_FLOAT_EQ (peaks[(size_t) k], k == 7 ? 0.99f : (float) k / 64.0f) << k;

        // More slices than samples: each sample lands in its own slice, the others stay 0.
        juce::AudioBuffer<float> three (1, 3);
        three.setSample (0, 0, 0.1f);
        three.setSample (0, 1, 0.2f);
        three.setSample (0, 2, std::nanf (""));
        EXPECT_EQ (peaksFromAudioBuffer (three, 6), (std::vector<float> { 0.0f, 0.1f, 0.0f, 0.2f, 0.0f, 0.0f }));

        EXPECT_TRUE (peaksFromAudioBuffer (buffer, 0).empty());
        EXPECT_TRUE (peaksFromAudioBuffer (buffer, -4).empty());
        EXPECT_TRUE (peaksFromAudioBuffer (juce::AudioBuffer<float> (2, 0), 64).empty());
        EXPECT_EQ (peaksFromAudioBuffer (juce::AudioBuffer<float> (0, 100), 4), (std::vector<float> (4, 0.0f)));
    }
} // namespace
} // namespace kavrodaw::ui
