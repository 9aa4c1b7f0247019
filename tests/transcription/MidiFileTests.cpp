#include "TestSignals.h"
#include "app/AtomicFileWriter.h"
#include "transcription/TranscriptionMidiFile.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace kavrodaw::transcription
{
namespace
{
struct TempFolder
{
    juce::File folder = juce::File::createTempFile ("midi");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

/** Reads a file back with mido and prints "track:type:time:fields" per message. */
juce::StringArray readWithMido (const juce::File& file)
{
    const char* script = R"PY(
import sys, mido
m = mido.MidiFile(sys.argv[1])
print("format", m.type, "tpb", m.ticks_per_beat, "tracks", len(m.tracks))
for i, t in enumerate(m.tracks):
    now = 0
    for msg in t:
        now += msg.time
        if msg.type == "set_tempo": print(i, "tempo", now, msg.tempo)
        elif msg.type in ("note_on", "note_off"): print(i, msg.type, now, msg.channel + 1, msg.note, msg.velocity)
        elif msg.type == "pitchwheel": print(i, "wheel", now, msg.channel + 1, msg.pitch + 8192)
        elif msg.type == "end_of_track": print(i, "end", now)
)PY";
    juce::ChildProcess python;
    if (! python.start (juce::StringArray { "/usr/bin/python3", "-c", script, file.getFullPathName() }))
        return {};
    return juce::StringArray::fromLines (python.readAllProcessOutput().trim());
}
} // namespace

TEST (TranscriptionMidiFile, EventsAndBytesReadBackByMido)
{
    TranscriptionResult r;
    r.notes = { { 60, 0.5f, 1.0f, 1.0f, 1.0f }, { 64, 1.0f, 1.5f, 0.004f, 1.0f }, { 67, 1.0f, 1.5f, 0.5f, 1.0f } };
    r.percussionHits = { { 0.25f, 0, 36, 0.8f, 1.0f } };
    r.pitchBends = { { 2.0f, 1.0f }, { 2.1f, 3.0f }, { 2.2f, -4.0f }, { 2.3f, 0.0f } };

    TempFolder temp;
    const auto file = writeTranscriptionMidiFile (r, 120.0, temp.folder, juce::File ("/somewhere/guitar.wav"));
    ASSERT_EQ (file.getFileName(), "guitar_transcribed.mid");

    const auto lines = readWithMido (file);
    const juce::StringArray expected {
        "format 1 tpb 480 tracks 2",
        "0 tempo 0 500000",
        "0 end 0",
        "1 note_on 240 10 36 102",
        "1 note_off 250 10 36 0",
        "1 note_on 480 1 60 127",
        "1 note_off 960 1 60 0",
        "1 note_on 960 1 64 1",
        "1 note_on 960 1 67 64",
        "1 note_off 1440 1 64 0",
        "1 note_off 1440 1 67 0",
        "1 wheel 1920 1 12288",
        "1 wheel 2016 1 16383",
        "1 wheel 2112 1 0",
        "1 wheel 2208 1 8192",
        "1 end 2208",
    };
    EXPECT_EQ (lines, expected) << lines.joinIntoString ("\n");

    // Raw bytes: the tempo 07 A1 20, and running status between the two note-ons at tick 960.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const juce::uint8 tempo[] { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 };
    const juce::uint8 running[] { 0x90, 0x40, 0x01, 0x00, 0x43, 0x40 };
    const auto contains = [&bytes] (const juce::uint8* what, size_t size)
    {
        const auto* begin = static_cast<const juce::uint8*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        return std::search (begin, end, what, what + size) != end;
    };
    EXPECT_TRUE (contains (tempo, sizeof (tempo)));
    EXPECT_TRUE (contains (running, sizeof (running)));
}

TEST (TranscriptionMidiFile, TempoIsSaneWhateverTheCallerPassed)
{
    struct Case { double bpm; int microseconds; };
    const Case cases[] { { 90.0, 666667 }, { 0.0, 500000 }, { -1.0, 500000 }, { std::nan (""), 500000 }, { 5000.0, 60060 } };
    for (const auto& c : cases)
    {
        const auto midi = makeTranscriptionMidiFile ({}, c.bpm);
        const auto* tempoTrack = midi.getTrack (0);
        ASSERT_NE (tempoTrack, nullptr);
        EXPECT_EQ ((int) std::lround (tempoTrack->getEventPointer (0)->message.getTempoSecondsPerQuarterNote() * 1.0e6),
                   c.microseconds) << c.bpm;
    }
    TranscriptionResult r;
    r.notes = { { 60, 0.5f, 1.0f, 0.8f, 1.0f } };
    EXPECT_DOUBLE_EQ (r.toMidiSequence (0.0).getEventTime (0), 480.0);
    EXPECT_DOUBLE_EQ (r.toMidiSequence (std::nan ("")).getEventTime (0), 480.0);
}

TEST (TranscriptionMidiFile, NamesAreNeverReusedAndFailuresLeaveNoFile)
{
    TranscriptionResult r;
    r.notes = { { 60, 0.0f, 0.5f, 0.8f, 1.0f } };
    TempFolder temp;
    const auto audio = juce::File ("/music/guitar.wav");
    const auto first = writeTranscriptionMidiFile (r, 120.0, temp.folder, audio);
    const auto second = writeTranscriptionMidiFile (r, 120.0, temp.folder, audio);
    EXPECT_EQ (first.getFileName(), "guitar_transcribed.mid");
    EXPECT_EQ (second.getFileName(), "guitar_transcribed_1.mid");
    EXPECT_EQ (firstFreeTranscriptionFile (temp.folder, audio).getFileName(), "guitar_transcribed_2.mid");
    EXPECT_EQ (writeTranscriptionMidiFile (r, 120.0, temp.folder, juce::File()).getFileName(), "transcription_transcribed.mid");

    // Nothing to write: no file.
    EXPECT_EQ (writeTranscriptionMidiFile ({}, 120.0, temp.folder, audio), juce::File());

    // A folder that cannot be written: no file, and nothing left behind.
    const auto locked = temp.folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_TRUE (locked.setReadOnly (true));
    if (::access (locked.getFullPathName().toRawUTF8(), W_OK) != 0) // root may write anyway
    {
        EXPECT_EQ (writeTranscriptionMidiFile (r, 120.0, locked, audio), juce::File());
    }
    locked.setReadOnly (false);

    // A full disk: the write fails, the claimed name is given back.
    AtomicFileWriter::setByteLimitForTesting (4);
    EXPECT_EQ (writeTranscriptionMidiFile (r, 120.0, temp.folder, juce::File ("/music/bass.wav")), juce::File());
    AtomicFileWriter::setByteLimitForTesting (-1);
    EXPECT_FALSE (temp.folder.getChildFile ("bass_transcribed.mid").exists());
}
} // namespace kavrodaw::transcription
