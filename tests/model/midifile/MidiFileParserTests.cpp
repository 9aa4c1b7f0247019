#include "model/midifile/MidiFileExport.h"
#include "model/midifile/MidiFileParser.h"
#include "model/midifile/SmfBytes.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrodaw::model
{
namespace
{
    using kavrodaw::test::SmfBytes;
    using Track = SmfBytes::Track;

    struct Parsed
    {
        bool result = false;
        MidiFileData data;
        MidiParseReport report;

        juce::StringArray warnings() const
        {
            juce::StringArray texts;
            for (const auto& w : report.warnings)
                texts.add (w.text);
            return texts;
        }
    };

    Parsed parseMemory (const SmfBytes::Bytes& bytes)
    {
        Parsed p;
        p.result = MidiFileParser::parseFromMemory (SmfBytes::block (bytes), p.data, p.report);
        return p;
    }

    Parsed parseStream (const SmfBytes::Bytes& bytes)
    {
        Parsed p;
        juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
        p.result = MidiFileParser::parseFromStream (stream, p.data, p.report);
        return p;
    }

    /** A stream over valid bytes that cannot go back. */
    class ForwardOnlyStream final : public juce::MemoryInputStream
    {
    public:
        using juce::MemoryInputStream::MemoryInputStream;
        bool setPosition (juce::int64) override { return false; }
    };

    SmfBytes::Bytes oneNoteFile (int division = 96)
    {
        return SmfBytes::file (0, division, { Track().event (0, { 0x90, 60, 100 }).event (96, { 0x80, 60, 64 }) });
    }

    SmfBytes::Bytes riffWrapped (const SmfBytes::Bytes& smf, bool withListChunk)
    {
        SmfBytes::Bytes body { 'R', 'M', 'I', 'D' };
        const auto putChunk = [&body] (const char* id, const SmfBytes::Bytes& data)
        {
            body.insert (body.end(), id, id + 4);
            const auto size = (juce::uint32) data.size();
            for (int i = 0; i < 4; ++i)
                body.push_back ((juce::uint8) ((size >> (8 * i)) & 0xff));
            body.insert (body.end(), data.begin(), data.end());
            if (size & 1)
                body.push_back (0); // pad byte
        };
        auto oddSmf = smf;
        putChunk ("data", oddSmf);
        if (withListChunk)
            putChunk ("LIST", { 'I', 'N', 'F', 'O', 'x' });

        SmfBytes::Bytes out { 'R', 'I', 'F', 'F' };
        const auto size = (juce::uint32) body.size();
        for (int i = 0; i < 4; ++i)
            out.push_back ((juce::uint8) ((size >> (8 * i)) & 0xff));
        out.insert (out.end(), body.begin(), body.end());
        return out;
    }

    TEST (MidiFileParser, EachFailureGivesItsPathsTextAndClearedData)
    {
        const auto valid = oneNoteFile();
        auto truncated = valid;
        truncated.resize (valid.size() - 3);
        auto trailing = valid;
        trailing.push_back (0);
        // Headers declaring more tracks than the file holds (65,535 reads as -1 to a signed count).
        const SmfBytes::Bytes allTracksNoData { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0xff, 0xff, 0, 96 };
        const SmfBytes::Bytes twoTracksNoData { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96 };
        auto moreThanFound = valid;
        moreThanFound[11] = 0x80; // 32,768 declared, one present

        struct Case { const char* name; SmfBytes::Bytes bytes; const char* memoryError; const char* streamError; };
        const Case cases[] = {
            { "three bytes", { 'M', 'T', 'h' }, "Data too short for MIDI header", "Data too short for MIDI header" },
            { "bad magic", { 'X', 'T', 'h', 'd', 0, 0 }, "Not a valid MIDI file: missing MThd magic (or RIFF wrapper)",
              "Not a valid MIDI file: header must begin with MThd (0x4D546864) or RIFF" },
            { "truncated", truncated, "MIDI file could not be read",
              "MIDI file could not be read (invalid structure, truncated, or trailing garbage)" },
            { "trailing garbage", trailing, "MIDI file could not be read",
              "MIDI file could not be read (invalid structure, truncated, or trailing garbage)" },
            { "65,535 tracks declared, none present", allTracksNoData, "MIDI file could not be read",
              "MIDI file could not be read (invalid structure, truncated, or trailing garbage)" },
            { "two tracks declared, none present", twoTracksNoData, "MIDI file could not be read",
              "MIDI file could not be read (invalid structure, truncated, or trailing garbage)" },
            { "32,768 tracks declared, one present", moreThanFound, "MIDI file could not be read",
              "MIDI file could not be read (invalid structure, truncated, or trailing garbage)" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            for (auto* parse : { &parseMemory, &parseStream })
            {
                const auto p = (*parse) (c.bytes);
                EXPECT_FALSE (p.result);
                EXPECT_FALSE (p.report.ok);
                ASSERT_EQ (p.report.errors.size(), 1u);
                EXPECT_EQ (p.report.errors[0].text, parse == &parseMemory ? c.memoryError : c.streamError);
                EXPECT_EQ (p.report.errors[0].byteOffset, 0);
                EXPECT_EQ (p.data, MidiFileData());
            }
        }

        Parsed p;
        ForwardOnlyStream forward (valid.data(), valid.size(), false);
        EXPECT_FALSE (MidiFileParser::parseFromStream (forward, p.data, p.report));
        ASSERT_EQ (p.report.errors.size(), 1u);
        EXPECT_EQ (p.report.errors[0].text, "Input stream is not seekable -- use parseFromMemory or FileInputStream");

        const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-file-kavro.mid");
        EXPECT_FALSE (MidiFileParser::parseFromFile (missing, p.data, p.report));
        EXPECT_EQ (p.report.errors[0].text, "File does not exist: " + missing.getFullPathName());

        // A FIFO would block a reader forever: it is refused without being opened.
        juce::TemporaryFile fifoName (".mid");
        ASSERT_EQ (::mkfifo (fifoName.getFile().getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_FALSE (MidiFileParser::parseFromFile (fifoName.getFile(), p.data, p.report));
        EXPECT_EQ (p.report.errors[0].text, "Could not open file for reading");
        MidiClipData clip;
        EXPECT_FALSE (importMidiFileToMidiClipData (fifoName.getFile(), 120.0, clip));
    }

    TEST (MidiFileParser, DivisionsAndTheirWarnings)
    {
        const juce::String rangeWarning = "PPQ out of recommended range 24-15360 (non-fatal)";
        struct Case { int division; int ppq; const char* warning; };
        const Case cases[] = { { 96, 96, nullptr }, { 23, 23, "PPQ out of recommended range 24-15360 (non-fatal)" },
                               { 24, 24, nullptr }, { 15360, 15360, nullptr },
                               { 15361, 15361, "PPQ out of recommended range 24-15360 (non-fatal)" },
                               { 0, 480, "Header reported PPQ 0; using 480" } };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.division);
            const auto p = parseMemory (oneNoteFile (c.division));
            ASSERT_TRUE (p.result);
            EXPECT_TRUE (p.data.isPpq);
            EXPECT_EQ (p.data.ticksPerQuarterNote, c.ppq);
            EXPECT_EQ (p.warnings(), c.warning != nullptr ? juce::StringArray (c.warning) : juce::StringArray());
        }

        // SMPTE: 25 frames per second (high byte -25), 40 ticks per frame.
        const auto smpte = parseMemory (oneNoteFile ((0xe7 << 8) | 40));
        ASSERT_TRUE (smpte.result);
        EXPECT_FALSE (smpte.data.isPpq);
        EXPECT_EQ (smpte.data.smpteFramesPerSecond, 25);
        EXPECT_EQ (smpte.data.smpteTicksPerFrame, 40);
        EXPECT_EQ (smpte.data.ticksPerQuarterNote, 480);
        EXPECT_EQ (smpte.warnings(), juce::StringArray ("SMPTE time division; ticks per quarter is a display approximation only"));
    }

    TEST (MidiFileParser, RiffWrappedFilesReadLikeThePlainFile)
    {
        // An odd-length SMF needs a pad byte; a LIST chunk may follow the data chunk.
        const auto plain = SmfBytes::file (0, 96, { Track().event (0, { 0x90, 60, 100 }).event (96, { 0x80, 60, 64 }).event (0, { 0xc0, 5 }) });
        ASSERT_EQ (plain.size() % 2, 1u);
        const auto expected = parseMemory (plain);
        ASSERT_TRUE (expected.result);

        for (bool withList : { false, true })
        {
            const auto wrapped = riffWrapped (plain, withList);
            const auto memory = parseMemory (wrapped);
            const auto stream = parseStream (wrapped);
            EXPECT_TRUE (memory.result);
            EXPECT_TRUE (stream.result);
            EXPECT_EQ (memory.data, expected.data);
            EXPECT_EQ (stream.data, expected.data);
        }

        auto broken = riffWrapped (plain, false);
        broken[16] = 0xff; // the data chunk claims more bytes than the form holds
        EXPECT_FALSE (parseMemory (broken).result);
    }

    TEST (MidiFileParser, NotesPairInOnePassByTheRules)
    {
        const auto bytes = SmfBytes::file (0, 480, { Track()
            .event (0, { 0x90, 60, 100 })        // 60 on at 0
            .event (480, { 60, 90 })             // running status: 60 on again at 480 cuts the first
            .event (480, { 0x80, 60, 33 })       // one note-off at 960
            .event (0, { 0x91, 62, 80 })         // 62 ch2 at 960
            .event (480, { 0x91, 62, 0 })        // velocity-0 note-on ends it at 1440
            .event (0, { 0x91, 62, 70 })         // and starts a new one back to back
            .event (480, { 0x81, 62, 10 })       // which ends at 1920
            .event (0, { 0x92, 64, 50 })         // unmatched
            .event (10, { 0x92, 65, 51 }) });    // unmatched
        const auto p = parseMemory (bytes);
        ASSERT_TRUE (p.result);
        ASSERT_EQ (p.data.tracks.size(), 1u);
        const auto& notes = p.data.tracks[0].notes;

        const std::vector<MidiParsedNote> expected {
            { 1, 60, 100, 0, 0, 480 }, { 1, 60, 90, 33, 480, 960 },
            { 2, 62, 80, 0, 960, 1440 }, { 2, 62, 70, 10, 1440, 1920 },
            { 3, 64, 50, 0, 1920, 1920 }, { 3, 65, 51, 0, 1930, 1930 } };
        EXPECT_EQ (notes, expected);
        EXPECT_EQ (p.warnings(), juce::StringArray ({ "Unmatched note on (no note-off)", "Unmatched note on (no note-off)" }));
        EXPECT_EQ (p.data.tracks[0].channels, (std::set<int> { 1, 2, 3 }));
        EXPECT_EQ (p.data.tracks[0].lowestNote, 60);
        EXPECT_EQ (p.data.tracks[0].highestNote, 65);
    }

    TEST (MidiFileParser, EventsMetaAndFileWideMaps)
    {
        Track first;
        first.text (0, 3, "").text (0, 3, "Lead").text (0, 3, "Other")
             .text (0, 4, "Piano").text (0, 4, "Strings")
             .meta (0, 0x20, { 9 })
             .text (0, 6, "Verse").text (0, 5, "la")
             .meta (0, 0x51, { 0, 0, 0 })                 // tempo 0 -> 500000
             .meta (0, 0x51, { 0x07 })                    // too short: skipped
             .meta (0, 0x58, { 3, 200, 24, 8 })           // exponent 200: skipped
             .meta (0, 0x58, { 6, 3, 24, 8 })             // 6/8
             .meta (0, 0x59, { 0xfd, 1 })                 // 3 flats minor
             .meta (0, 0x00, { 0x01, 0x02 })
             .meta (0, 0x54, { 0x61, 2, 3, 4, 5 })
             .event (0, { 0xf0, 3, 0x43, 0x10, 0xf7 })
             .event (0, { 0xb0, 7, 100 })
             .event (0, { 0xe0, 0x7f, 0x7f })
             .event (0, { 0xc3, 5 })
             .event (0, { 0xd4, 30 })
             .event (0, { 0xa5, 61, 40 });
        Track second;
        second.text (0, 3, "Bass").text (0, 3, "Lead").meta (960, 0x51, { 0x07, 0xa1, 0x20 });

        const auto p = parseMemory (SmfBytes::file (1, 480, { first, second }, 100));
        ASSERT_TRUE (p.result);
        ASSERT_EQ (p.data.tracks.size(), 2u);
        const auto& t = p.data.tracks[0];

        EXPECT_EQ (t.name, "Lead");
        EXPECT_EQ (p.data.tracks[1].name, "Bass");
        EXPECT_EQ (t.instrumentName, "Strings");
        ASSERT_EQ (t.metaTexts.size(), 3u);
        EXPECT_EQ (t.metaTexts[0], (MidiMetaText { 0, 32, "9" }));
        EXPECT_EQ (t.metaTexts[1], (MidiMetaText { 0, 6, "Verse" }));
        EXPECT_EQ (t.metaTexts[2], (MidiMetaText { 0, 5, "la" }));
        EXPECT_EQ (t.sequenceNumbers, (std::vector<MidiSequenceNumber> { { 0, 0x0102 } }));
        EXPECT_EQ (t.smpteOffsets, (std::vector<MidiSmpteOffset> { { 0, 1, 2, 3, 4, 5 } }));
        ASSERT_EQ (t.sysEx.size(), 1u);
        EXPECT_EQ (t.sysEx[0].data, (std::vector<juce::uint8> { 0x43, 0x10 }));
        EXPECT_EQ (t.controllers, (std::vector<MidiParsedCC> { { 1, 7, 100, 0 } }));
        EXPECT_EQ (t.pitchBends, (std::vector<MidiParsedPitchBend> { { 1, 16383, 0 } }));
        EXPECT_EQ (t.programChanges, (std::vector<MidiParsedProgramChange> { { 4, 5, 0 } }));
        EXPECT_EQ (t.channelPressure, (std::vector<MidiParsedChannelPressure> { { 5, 30, 0 } }));
        EXPECT_EQ (t.polyPressure, (std::vector<MidiParsedPolyPressure> { { 6, 61, 40, 0 } }));
        EXPECT_EQ (t.lengthTicks, 100.0);          // the end-of-track event counts
        EXPECT_EQ (p.data.tracks[1].lengthTicks, 1060.0);

        EXPECT_EQ (p.data.tempoChanges, (std::vector<MidiTempoChange> { { 0, 500000 }, { 960, 500000 } }));
        EXPECT_EQ (p.data.timeSignatureChanges, (std::vector<MidiTimeSignatureChange> { { 0, 6, 8 } }));
        EXPECT_EQ (p.data.keySignatureChanges, (std::vector<MidiKeySignatureChange> { { 0, -3, true } }));
        EXPECT_EQ (p.report.warnings.size(), 2u);   // the short tempo and the exponent-200 signature

        const auto plain = parseMemory (oneNoteFile());
        EXPECT_TRUE (plain.data.tempoChanges.empty());
        EXPECT_EQ (plain.data.defaultMicrosecondsPerQuarter, 500000);
    }

    TEST (MidiFileParser, AsyncParseCallsBackOnTheMessageThread)
    {
        juce::TemporaryFile temp (".mid");
        const auto bytes = oneNoteFile();
        ASSERT_TRUE (temp.getFile().replaceWithData (bytes.data(), bytes.size()));

        struct Result { bool called = false, onMessageThread = false; std::shared_ptr<MidiFileData> data; MidiParseReport report; };
        auto good = std::make_shared<Result>();
        auto bad = std::make_shared<Result>();
        const auto collect = [] (std::shared_ptr<Result> into)
        {
            return [into] (std::shared_ptr<MidiFileData> data, MidiParseReport report)
            {
                into->called = true;
                into->onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                into->data = std::move (data);
                into->report = std::move (report);
            };
        };
        MidiFileParser::parseFromFileAsync (temp.getFile(), collect (good));
        MidiFileParser::parseFromFileAsync (temp.getFile().getSiblingFile ("missing-kavro.mid"), collect (bad));

        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return good->called && bad->called; }));
        EXPECT_TRUE (good->onMessageThread);
        ASSERT_NE (good->data, nullptr);
        EXPECT_EQ (good->data->tracks.size(), 1u);
        EXPECT_TRUE (good->report.ok);
        EXPECT_EQ (bad->data, nullptr);
        EXPECT_FALSE (bad->report.ok);
    }

    // Every truncation and a few thousand seeded mutations of small files go through
    // all three paths: each returns, and the report agrees with the result.
    TEST (MidiFileParser, DamagedFilesNeverCrashOrLie)
    {
        Track rich;
        rich.text (0, 3, "Name").meta (0, 0x51, { 7, 0xa1, 0x20 }).meta (0, 0x58, { 4, 2, 24, 8 })
            .event (0, { 0x90, 60, 100 }).event (10, { 61, 90 }).event (10, { 0x80, 60, 0 })
            .event (0, { 0xf0, 3, 0x43, 0x10, 0xf7 }).event (5, { 0xe0, 0, 0x40 }).event (5, { 0xb0, 1, 2 });
        const std::vector<SmfBytes::Bytes> seeds { oneNoteFile(), SmfBytes::file (1, 480, { rich, rich }),
                                                   riffWrapped (SmfBytes::file (0, 96, { rich }), true) };

        juce::TemporaryFile temp (".mid");
        const auto check = [&temp] (const SmfBytes::Bytes& bytes, bool viaFile)
        {
            for (auto* parse : { &parseMemory, &parseStream })
            {
                const auto p = (*parse) (bytes);
                ASSERT_EQ (p.result, p.report.ok);
                ASSERT_EQ (p.result, p.report.errors.empty());
            }
            if (viaFile)
            {
                ASSERT_TRUE (temp.getFile().replaceWithData (bytes.data(), bytes.size()));
                Parsed p;
                p.result = MidiFileParser::parseFromFile (temp.getFile(), p.data, p.report);
                ASSERT_EQ (p.result, p.report.ok);
            }
        };

        for (const auto& seed : seeds)
            for (size_t length = 0; length <= seed.size(); ++length)
                check (SmfBytes::Bytes (seed.begin(), seed.begin() + (std::ptrdiff_t) length), length % 16 == 0);

        juce::Random random (20261213);
        for (int round = 0; round < 3000; ++round)
        {
            auto bytes = seeds[(size_t) random.nextInt ((int) seeds.size())];
            const auto edits = 1 + random.nextInt (4);
            for (int e = 0; e < edits; ++e)
            {
                const auto at = (size_t) random.nextInt ((int) bytes.size());
                if (random.nextInt (4) == 0 && at + 4 <= bytes.size())
                    std::fill_n (bytes.begin() + (std::ptrdiff_t) at, 4, 0xff); // a length of 0xFFFFFFFF
                else
                    bytes[at] = (juce::uint8) random.nextInt (256);
            }
            check (bytes, round % 100 == 0);
        }
    }
} // namespace
} // namespace kavrodaw::model
