#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/midifile/MidiFileExport.h"
#include "model/midifile/MidiFileParser.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace kavrodaw::model
{
namespace
{
    MidiExportOptions allTracks (int ppq = 960)
    {
        MidiExportOptions options;
        options.trackSelection = 0;
        options.multiTrack = true;
        options.ppq = ppq;
        return options;
    }

    Clip* addMidiClip (Track& track, double startBeat, const MidiClipData& data)
    {
        auto clip = std::make_unique<Clip> ("Clip", ClipType::midi, TimeRange { startBeat, 0, startBeat + 8.0, 0 });
        clip->setMidiData (data);
        return track.addClip (std::move (clip));
    }

    struct MidiFileExport : ::testing::Test
    {
        juce::TemporaryFile temp { ".mid" };
        juce::File file = temp.getFile();

        /** The file the user chose and let be replaced: its grant (UserFileWriter). */
        UserFileWriter::Grant& chosen (const juce::File& f)
        {
            grant = UserFileWriter::open ({ { f } }, UserFileWriter::overwriteOnlyIf (true));
            return grant;
        }
        UserFileWriter::Grant grant;
        Project project { "Export" };

        juce::MidiFile readBack() const
        {
            juce::FileInputStream in (file);
            juce::MidiFile midi;
            EXPECT_TRUE (midi.readFrom (in, false));
            return midi;
        }

        MidiFileData parsed() const
        {
            MidiFileData data;
            MidiParseReport report;
            EXPECT_TRUE (MidiFileParser::parseFromFile (file, data, report));
            return data;
        }
    };

    TEST_F (MidiFileExport, WritesNotesControllersAndConductorWherePlaced)
    {
        project.getTempoMap().clearTempoEvents();
        project.getTempoMap().addTempoChange ({ 0.0, 120.0, 4, 4 });
        project.getTempoMap().addTempoChange ({ 16.0, 90.0, 3, 4 });

        auto* track = project.addTrack ("Lead", TrackType::instrument);
        MidiClipData data;
        data.notes.push_back ({ 64, 0.0f, 1.0, 0.0, 3 });           // velocity 0 -> 1, length 0 -> one tick
        for (auto value : { -1.0f, 0.0f, 1.0f })
            data.pitchBends.push_back ({ 2.0, value });
        data.controlChanges.push_back ({ 3.0, 74, 0.5f, 2 });
        data.sysExEvents.push_back ({ 4.0, { 0x43, 0x10 } });
        addMidiClip (*track, 8.0, data);
        project.addTrack ("Audio", TrackType::audio);

        ASSERT_TRUE (exportProjectToMidiFile (project, allTracks(), chosen (file), nullptr));
        const auto midi = readBack();
        EXPECT_EQ (midi.getTimeFormat(), 960);
        ASSERT_EQ (midi.getNumTracks(), 3);                             // conductor, Lead, Audio (name only)

        juce::MidiMessageSequence tempos;
        midi.findAllTempoEvents (tempos);
        ASSERT_EQ (tempos.getNumEvents(), 2);
        EXPECT_EQ (tempos.getEventPointer (0)->message.getTimeStamp(), 0.0);
        EXPECT_EQ (tempos.getEventPointer (1)->message.getTimeStamp(), 15360.0);
        const auto micros = [] (const juce::MidiMessage& m)
        {
            const auto* d = m.getMetaEventData();
            return (d[0] << 16) | (d[1] << 8) | d[2];
        };
        EXPECT_EQ (micros (tempos.getEventPointer (0)->message), 500000);
        EXPECT_EQ (micros (tempos.getEventPointer (1)->message), 666667);

        const auto data2 = parsed();
        ASSERT_EQ (data2.tracks.size(), 3u);
        const auto& lead = data2.tracks[1];
        EXPECT_EQ (lead.name, "Lead");
        EXPECT_EQ (data2.tracks[2].name, "Audio");
        ASSERT_EQ (lead.notes.size(), 1u);
        EXPECT_EQ (lead.notes[0], (MidiParsedNote { 3, 64, 1, 0, 8640, 8641 }));
        ASSERT_EQ (lead.pitchBends.size(), 3u);
        EXPECT_EQ (lead.pitchBends[0], (MidiParsedPitchBend { 1, 0, 9600 }));
        EXPECT_EQ (lead.pitchBends[1].value, 8192);
        EXPECT_EQ (lead.pitchBends[2].value, 16383);
        EXPECT_EQ (lead.controllers, (std::vector<MidiParsedCC> { { 2, 74, 64, 10560 } }));
        ASSERT_EQ (lead.sysEx.size(), 1u);
        EXPECT_EQ (lead.sysEx[0].data, (std::vector<juce::uint8> { 0x43, 0x10 }));
    }

    TEST_F (MidiFileExport, ResolutionSelectionFormatZeroAndRange)
    {
        auto* track = project.addTrack ("Keys", TrackType::instrument);
        MidiClipData data;
        data.notes.push_back ({ 60, 0.8f, 3.0, 2.0, 1 });    // 3..5 overlaps 4..8
        data.notes.push_back ({ 62, 0.8f, 7.0, 2.0, 1 });    // 7..9 overlaps
        data.notes.push_back ({ 64, 0.8f, 2.0, 8.0, 1 });    // 2..10 has neither end inside
        addMidiClip (*track, 0.0, data);

        for (auto [asked, written] : { std::pair { 10, 24 }, std::pair { 20000, 15360 } })
        {
            ASSERT_TRUE (exportProjectToMidiFile (project, allTracks (asked), chosen (file), nullptr));
            EXPECT_EQ (readBack().getTimeFormat(), written);
        }

        juce::String error;
        auto one = allTracks();
        one.trackSelection = 1;
        one.trackIndex = 1;
        EXPECT_FALSE (exportProjectToMidiFile (project, one, chosen (file), &error));
        EXPECT_EQ (error, "Invalid track selection for MIDI export.");
        Project emptyProject;
        error.clear();
        EXPECT_FALSE (exportProjectToMidiFile (emptyProject, allTracks(), chosen (file), &error));
        EXPECT_EQ (error, "Invalid track selection for MIDI export.");

        auto single = allTracks (960);
        single.multiTrack = false;
        single.limitToRange = true;
        single.range = { 4.0, 0, 8.0, 0 };
        ASSERT_TRUE (exportProjectToMidiFile (project, single, chosen (file), nullptr));
        const auto parsedSingle = parsed();
        EXPECT_EQ (parsedSingle.format, 0);
        ASSERT_EQ (parsedSingle.tracks.size(), 1u);
        EXPECT_FALSE (parsedSingle.tempoChanges.empty());
        std::vector<int> kept;
        for (const auto& note : parsedSingle.tracks[0].notes)
            kept.push_back (note.noteNumber);
        EXPECT_EQ (kept, (std::vector<int> { 60, 62 }));

        // A larger old file is replaced whole; a failed export leaves the target alone.
        juce::MemoryBlock big (100000, true);
        ASSERT_TRUE (file.replaceWithData (big.getData(), big.getSize()));
        ASSERT_TRUE (exportProjectToMidiFile (project, allTracks(), chosen (file), nullptr));
        EXPECT_LT (file.getSize(), 1000);
        EXPECT_EQ (parsed().tracks.size(), 2u);

        const auto before = file.loadFileAsString();
        error.clear();
        EXPECT_FALSE (exportProjectToMidiFile (project, allTracks(), chosen (file.getChildFile ("nope/x.mid")), &error));
        EXPECT_EQ (error, "Could not open output file for writing.");
        EXPECT_EQ (file.loadFileAsString(), before);
    }

    TEST_F (MidiFileExport, ClipBridgeRoundTripsBeatsAtTheClipsTempo)
    {
        MidiClipData clip;
        clip.notes.push_back ({ 60, 0.5f, 0.0, 1.0, 1 });
        clip.notes.push_back ({ 67, 1.0f, 2.5, 0.5, 2 });
        clip.controlChanges.push_back ({ 1.0, 1, 0.5f, 1 });   // only notes travel

        for (auto bpm : { 90.0, 120.0, 174.0, 0.0 })
        {
            SCOPED_TRACE (bpm);
            ASSERT_TRUE (exportMidiClipDataToMidiFile (clip, bpm, chosen (file), file));
            MidiClipData back;
            back.notes.push_back ({});
            ASSERT_TRUE (importMidiFileToMidiClipData (file, bpm, back));
            ASSERT_EQ (back.notes.size(), 2u);
            for (size_t i = 0; i < 2; ++i)
            {
                EXPECT_NEAR (back.notes[i].startBeat, clip.notes[i].startBeat, 1.0e-3);
                EXPECT_NEAR (back.notes[i].lengthBeats, clip.notes[i].lengthBeats, 1.0e-3);
                EXPECT_EQ (back.notes[i].channel, clip.notes[i].channel);
                EXPECT_NEAR (back.notes[i].velocity, clip.notes[i].velocity, 1.0 / 127.0);
            }
            EXPECT_TRUE (back.controlChanges.empty());
        }

        // A file whose first track is a conductor track reads as no notes.
        auto* track = project.addTrack ("Keys", TrackType::instrument);
        addMidiClip (*track, 0.0, clip);
        ASSERT_TRUE (exportProjectToMidiFile (project, allTracks(), chosen (file), nullptr));
        MidiClipData back;
        EXPECT_TRUE (importMidiFileToMidiClipData (file, 120.0, back));
        EXPECT_TRUE (back.notes.empty());

        EXPECT_FALSE (importMidiFileToMidiClipData (file.getSiblingFile ("missing-kavro.mid"), 120.0, back));
    }
} // namespace
} // namespace kavrodaw::model
