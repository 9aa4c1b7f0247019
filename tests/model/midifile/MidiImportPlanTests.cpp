#include "model/midifile/MidiClipConversion.h"
#include "model/midifile/MidiImportPlan.h"
#include "model/midifile/MidiTrackSplitter.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavrodaw::model
{
namespace
{
    MidiTrackData trackOnChannels (const juce::String& name, std::initializer_list<int> channels)
    {
        MidiTrackData track;
        track.name = name;
        double tick = 0.0;
        for (auto channel : channels)
        {
            track.notes.push_back ({ channel, 60, 100, 64, tick, tick + 480 });
            tick += 480;
        }
        MidiTrackSplitter::recomputeTrackStats (track);
        return track;
    }

    MidiFileData fileOf (int format, std::vector<MidiTrackData> tracks)
    {
        MidiFileData file;
        file.format = format;
        file.tracks = std::move (tracks);
        return file;
    }

    struct PlanLine
    {
        juce::String name;
        int channel;
        bool drums;
        int source;
        bool operator== (const PlanLine&) const = default;
    };

    std::vector<PlanLine> linesOf (const std::vector<MidiImportTrackPlan>& plans)
    {
        std::vector<PlanLine> lines;
        for (const auto& plan : plans)
            lines.push_back ({ plan.name, plan.midiChannel, plan.isDrumTrack, plan.sourceTrackIndex });
        return lines;
    }

    TEST (MidiTrackSplitter, PlansByFormatAndOptions)
    {
        MidiTrackSplitOptions defaults;
        MidiTrackSplitOptions byChannel;
        byChannel.splitMode = 2;
        MidiTrackSplitOptions noChannelSplit;
        noChannelSplit.splitTrackChannels = false;
        MidiTrackSplitOptions oddIncluded;
        oddIncluded.includedTracks = { false };          // length differs from the track count: all included
        MidiTrackSplitOptions nineChannels;
        nineChannels.includedChannels = std::vector<bool> (9, true);

        struct Case { const char* name; MidiFileData file; MidiTrackSplitOptions options; std::vector<PlanLine> expected; };
        const Case cases[] = {
            { "format 0, three channels, unnamed", fileOf (0, { trackOnChannels ("", { 1, 2, 10 }) }), defaults,
              { { "MIDI Ch 1", 1, false, 0 }, { "MIDI Ch 2", 2, false, 0 }, { "Drums (Ch 10)", 10, true, 0 } } },
            { "format 0, three channels, named", fileOf (0, { trackOnChannels ("Song", { 1, 2, 10 }) }), defaults,
              { { "Song (Ch 1)", 1, false, 0 }, { "Song (Ch 2)", 2, false, 0 }, { "Drums (Ch 10)", 10, true, 0 } } },
            { "format 0 kit", fileOf (0, { trackOnChannels ("Kit", { 10 }) }), defaults, { { "Kit (Drums)", 10, true, 0 } } },
            { "format 0 drums unnamed", fileOf (0, { trackOnChannels ("", { 10 }) }), defaults, { { "Drums (Ch 10)", 10, true, 0 } } },
            { "format 0 channel 3 unnamed", fileOf (0, { trackOnChannels ("", { 3 }) }), defaults, { { "MIDI Track 1", 3, false, 0 } } },
            { "format 0 channel 3, split by channel", fileOf (0, { trackOnChannels ("", { 3 }) }), byChannel, { { "MIDI Ch 3", 3, false, 0 } } },
            { "format 1 three pianos", fileOf (1, { trackOnChannels ("Piano", { 1 }), trackOnChannels ("Piano", { 1 }), trackOnChannels ("Piano", { 1 }) }),
              defaults, { { "Piano", 1, false, 0 }, { "Piano (2)", 1, false, 1 }, { "Piano (3)", 1, false, 2 } } },
            { "format 1 keys on two channels", fileOf (1, { trackOnChannels ("Keys", { 1, 2 }) }), defaults,
              { { "Keys (Ch 1)", 1, false, 0 }, { "Keys (Ch 2)", 2, false, 0 } } },
            { "format 1 keys kept whole", fileOf (1, { trackOnChannels ("Keys", { 1, 2 }) }), noChannelSplit, { { "Keys", 1, false, 0 } } },
            { "format 1 by channel", fileOf (1, { trackOnChannels ("A", { 2 }), trackOnChannels ("B", { 10, 5 }) }), byChannel,
              { { "Channel 2", 2, false, -1 }, { "Channel 5", 5, false, -1 }, { "Drums (Ch 10)", 10, true, -1 } } },
            { "format 1 included list of other length", fileOf (1, { trackOnChannels ("", { 1 }), trackOnChannels ("", { 4 }) }), oddIncluded,
              { { "MIDI Track 1", 1, false, 0 }, { "MIDI Track 2", 4, false, 1 } } },
            { "format 1 channels 10 to 16 left out", fileOf (1, { trackOnChannels ("Kit", { 10 }), trackOnChannels ("Lead", { 9 }) }), nineChannels,
              { { "Lead", 9, false, 1 } } },
            { "format 2 a track per pattern", fileOf (2, { trackOnChannels ("", { 1 }), trackOnChannels ("Fill", { 10 }) }), defaults,
              { { "Pattern 1", 1, false, 0 }, { "Fill (Drums)", 10, true, 1 } } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto plans = MidiTrackSplitter::buildPlan (c.file, c.options);
            EXPECT_EQ (linesOf (plans), c.expected);
            for (const auto& plan : plans)
                EXPECT_FALSE (plan.segments.empty());
        }

        const auto colours = MidiTrackSplitter::buildPlan (fileOf (0, { trackOnChannels ("", { 1, 2, 10 }) }), defaults);
        EXPECT_EQ (colours[0].colour, juce::Colour (0xFF5C6BC0));
        EXPECT_EQ (colours[1].colour, juce::Colour (0xFF26A69A));
        EXPECT_EQ (colours[2].colour, juce::Colour (0xFFEF5350));
        EXPECT_EQ (MidiTrackSplitter::colorFromPalette (12), juce::Colour (0xFF5C6BC0));
    }

    TEST (MidiTrackSplitter, ConductorTracksEmptyTracksAndMergedPlans)
    {
        MidiTrackData conductor;
        conductor.eventCount = 3;       // tempo, time signature, end of track
        MidiTrackData empty;
        const auto file = fileOf (1, { conductor, empty, trackOnChannels ("Lead", { 1 }) });

        EXPECT_EQ (linesOf (MidiTrackSplitter::buildPlan (file, {})),
                   (std::vector<PlanLine> { { "MIDI Track 1", 1, false, 0 }, { "Lead", 1, false, 2 } }));

        MidiTrackSplitOptions merged;
        merged.splitMode = 1;
        merged.includedTracks = { false, false, false };
        const auto mergedPlans = MidiTrackSplitter::buildPlan (file, merged);
        ASSERT_EQ (mergedPlans.size(), 1u);            // made even when nothing takes part
        EXPECT_EQ (mergedPlans[0].name, "Imported MIDI");
        EXPECT_TRUE (mergedPlans[0].primaryData().notes.empty());

        // Format 2 in sequence: patterns ending at ticks 1920 and 3840 at 480 PPQ start at beats 0 and 4.
        auto first = trackOnChannels ("", { 1 });
        first.lengthTicks = 1920;
        auto second = trackOnChannels ("", { 2 });
        second.lengthTicks = 3840;
        auto patterns = fileOf (2, { first, second });
        patterns.ticksPerQuarterNote = 480;
        MidiTrackSplitOptions inSequence;
        inSequence.patternLayout = 1;
        const auto sequence = MidiTrackSplitter::buildPlan (patterns, inSequence);
        ASSERT_EQ (sequence.size(), 1u);
        EXPECT_EQ (sequence[0].name, "MIDI Patterns");
        ASSERT_EQ (sequence[0].segments.size(), 2u);
        EXPECT_EQ (sequence[0].segments[0].startBeat, 0.0);
        EXPECT_EQ (sequence[0].segments[1].startBeat, 4.0);

        std::vector<MidiTrackData> many;
        for (int i = 0; i < 13; ++i)
            many.push_back (trackOnChannels ("T", { 1 }));
        const auto thirteen = MidiTrackSplitter::buildPlan (fileOf (1, many), {});
        ASSERT_EQ (thirteen.size(), 13u);
        EXPECT_EQ (thirteen[12].colour, thirteen[0].colour);
    }

    TEST (MidiTrackSplitter, DeduplicatesNamesAsWritten)
    {
        struct Case { std::vector<juce::String> in, out; };
        const Case cases[] = {
            { { "Piano", "Piano", "Piano" }, { "Piano", "Piano (2)", "Piano (3)" } },
            { { " Piano", "Piano" }, { " Piano", "Piano (2)" } },
            { { "Piano", "Piano", "Piano (2)" }, { "Piano", "Piano (2)", "Piano (2)" } },
        };
        for (auto c : cases)
        {
            MidiTrackSplitter::deduplicateTrackNames (c.in);
            EXPECT_EQ (c.in, c.out);
        }
    }

    TEST (MidiClipConversion, TicksBecomeBeatsFromTheEarliestEvent)
    {
        MidiTrackData track;
        track.notes.push_back ({ 1, 60, 127, 0, 960, 1440 });
        track.lengthTicks = 1440;
        auto clip = midiClipDataFromTrackData (track, 480, nullptr);
        ASSERT_EQ (clip.notes.size(), 1u);
        EXPECT_EQ (clip.notes[0].startBeat, 0.0);
        EXPECT_EQ (clip.notes[0].lengthBeats, 1.0);
        EXPECT_EQ (clip.notes[0].velocity, 1.0f);
        EXPECT_EQ (midiClipLengthBeatsFromTrackData (track, 480), 1.0);

        track.metaTexts.push_back ({ 0, 1, "start" });
        clip = midiClipDataFromTrackData (track, 480, nullptr);
        EXPECT_EQ (clip.notes[0].startBeat, 2.0);
        EXPECT_EQ (midiClipLengthBeatsFromTrackData (track, 480), 3.0);

        MidiTrackData events;
        events.notes.push_back ({ 1, 61, 1, 0, 480, 480 });     // zero length
        events.notes.push_back ({ 2, 40, 64, 0, 0, 240 });
        events.controllers.push_back ({ 1, 7, 64, 240 });
        for (auto value : { 16383, 0, 8192 })
            events.pitchBends.push_back ({ 1, value, 0 });
        events.programChanges.push_back ({ 3, 9, 480 });
        events.programChanges.push_back ({ 3, 8, 0 });
        clip = midiClipDataFromTrackData (events, 480, nullptr);
        ASSERT_EQ (clip.notes.size(), 2u);
        EXPECT_EQ (clip.notes[0].noteNumber, 40);               // sorted by start
        EXPECT_EQ (clip.notes[1].lengthBeats, 0.01);
        EXPECT_FLOAT_EQ (clip.notes[1].velocity, 1.0f / 127.0f);
        EXPECT_FLOAT_EQ (clip.controlChanges[0].value, 64.0f / 127.0f);
        ASSERT_EQ (clip.pitchBends.size(), 3u);
        EXPECT_EQ (clip.pitchBends[0].value, 8191.0f / 8192.0f);
        EXPECT_EQ (clip.pitchBends[1].value, -1.0f);
        EXPECT_EQ (clip.pitchBends[2].value, 0.0f);
        EXPECT_EQ (clip.programChanges[0].program, 9);         // kept in the track's order

        MidiImportSourceContext context { "a.mid", 90.0, 960, "abc", "2026-01-01T00:00:00.000Z" };
        EXPECT_EQ (midiClipDataFromTrackData (events, 0, &context), MidiClipData());
        EXPECT_EQ (midiClipDataFromTrackData (events, 480, &context).importSource.originalFilename, "a.mid");

        EXPECT_EQ (midiClipLengthBeatsFromTrackData (MidiTrackData(), 480), 4.0);
        MidiTrackData pointNote;
        pointNote.notes.push_back ({ 1, 60, 100, 0, 0, 0 });
        EXPECT_EQ (midiClipLengthBeatsFromTrackData (pointNote, 480), 0.25);
        MidiTrackData tempoOnly;
        tempoOnly.eventCount = 2;
        tempoOnly.lengthTicks = 960;
        EXPECT_EQ (midiClipLengthBeatsFromTrackData (tempoOnly, 480), 2.0);
        EXPECT_TRUE (midiClipDataFromTrackData (tempoOnly, 480, nullptr).notes.empty());
    }
    // Every imported file without track names made a track "MIDI Track 1": the import
    // names such tracks after the file, and keeps the names the file gives.
    TEST (MidiTrackSplitter, TracksTheFileLeftUnnamedAreNamedAfterTheFile)
    {
        MidiTrackSplitOptions merged;
        merged.splitMode = 1;
        const struct
        {
            const char* label;
            MidiFileData file;
            MidiTrackSplitOptions options;
            std::vector<juce::String> names;
        } cases[] = {
            { "one unnamed track", fileOf (0, { trackOnChannels ({}, { 3 }) }), {}, { "riff" } },
            { "a named track", fileOf (0, { trackOnChannels ("Lead", { 3 }) }), {}, { "Lead" } },
            { "unnamed, drums", fileOf (0, { trackOnChannels ({}, { 10 }) }), {}, { "Drums (Ch 10)" } },
            { "merged", fileOf (1, { trackOnChannels ({}, { 1 }), trackOnChannels ({}, { 2 }) }), merged, { "riff" } },
            { "two unnamed and a named", fileOf (1, { trackOnChannels ({}, { 1 }), trackOnChannels ("Bass", { 2 }), trackOnChannels ({}, { 4 }) }), {},
              { "riff 1", "Bass", "riff 3" } },
            { "an unnamed track split by channel", fileOf (1, { trackOnChannels ({}, { 1, 2 }) }), {}, { "riff (Ch 1)", "riff (Ch 2)" } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            auto plans = MidiTrackSplitter::buildPlan (c.file, c.options);
            MidiTrackSplitter::nameUnnamedTracksAfterFile (plans, c.file, "riff");
            std::vector<juce::String> names;
            for (const auto& plan : plans)
                names.push_back (plan.name);
            EXPECT_EQ (names, c.names);
        }
    }
    // What an import makes a track of: an event addressed to a channel, of any kind. A
    // conductor track of tempo, meter, text, a system-exclusive reset and the like is none.
    TEST (MidiImportPlan, ATrackPlaysSomethingOnlyWithAChannelEventOfAnyKind)
    {
        MidiTrackData meta;
        meta.name = "Conductor";
        meta.metaTexts.push_back ({ 0.0, 1, "made by hand" });
        meta.sysEx.push_back ({ 0.0, { 0x7e, 0x7f, 0x09, 0x01 } });
        meta.sequenceNumbers.push_back ({ 0.0, 1 });
        meta.smpteOffsets.push_back ({});
        MidiTrackSplitter::recomputeTrackStats (meta);
        ASSERT_GT (meta.eventCount, 0) << "its events count for the planner";

        const std::pair<const char*, std::function<void (MidiTrackData&)>> kinds[] = {
            { "a note", [] (MidiTrackData& t) { t.notes.push_back ({ 1, 60, 100, 0, 0.0, 480.0 }); } },
            { "a controller", [] (MidiTrackData& t) { t.controllers.push_back ({ 1, 7, 90, 0.0 }); } },
            { "a pitch bend", [] (MidiTrackData& t) { t.pitchBends.push_back ({ 1, 9000, 0.0 }); } },
            { "channel pressure", [] (MidiTrackData& t) { t.channelPressure.push_back ({ 1, 40, 0.0 }); } },
            { "polyphonic pressure", [] (MidiTrackData& t) { t.polyPressure.push_back ({ 1, 60, 40, 0.0 }); } },
            { "a program change", [] (MidiTrackData& t) { t.programChanges.push_back ({ 1, 5, 0.0 }); } },
        };
        EXPECT_FALSE (holdsChannelEvents (meta));
        for (const auto& [label, add] : kinds)
        {
            auto track = meta;
            add (track);
            EXPECT_TRUE (holdsChannelEvents (track)) << label;
        }

        // Planned on its own a conductor track gives a plan; the import's plan leaves it out.
        const auto file = fileOf (1, { meta, trackOnChannels ("Piano", { 1 }) });
        EXPECT_EQ (MidiTrackSplitter::buildPlan (file, {}).size(), 2u);
        const auto plans = planMidiImport (file, {}, "song");
        ASSERT_EQ (plans.size(), 1u);
        EXPECT_EQ (plans[0].name, "Piano");
    }

    TEST (MidiImportPlan, ABarIsTheFilesFirstMeterOrFourFour)
    {
        const struct
        {
            const char* label;
            std::vector<MidiTimeSignatureChange> meters;
            double beats;
        } cases[] = {
            { "none", {}, 4.0 },
            { "3/4", { { 0.0, 3, 4 } }, 3.0 },
            { "6/8", { { 0.0, 6, 8 } }, 3.0 },
            { "5/2", { { 0.0, 5, 2 } }, 10.0 },
            { "the earliest, whatever the order", { { 1920.0, 7, 8 }, { 0.0, 3, 4 } }, 3.0 },
            { "a numerator of 0 is no meter", { { 0.0, 0, 4 } }, 4.0 },
            { "a denominator that is no power of two is no meter", { { 0.0, 3, 3 } }, 4.0 },
        };
        for (const auto& c : cases)
        {
            MidiFileData file;
            file.timeSignatureChanges = c.meters;
            EXPECT_DOUBLE_EQ (midiFileBarLengthBeats (file), c.beats) << c.label;
        }
    }

    TEST (MidiImportPlan, AClipLastsWholeBarsFromItsFirstEvent)
    {
        const struct
        {
            const char* label;
            double firstTick, lastTick;
            int ppq;
            double bar, start, length;
        } cases[] = {
            { "four beats in 4/4 stay one bar", 0, 1920, 480, 4.0, 0.0, 4.0 },
            { "a tick past the bar takes the next", 0, 1921, 480, 4.0, 0.0, 8.0 },
            { "a late entry keeps its place and counts from there", 2880, 3840, 480, 3.0, 6.0, 3.0 },
            { "a rounding error past the bar line is the bar line", 0, 1920.0000001, 480, 4.0, 0.0, 4.0 },
            { "a bar that is no length counts as 4/4", 0, 480, 480, 0.0, 0.0, 4.0 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            MidiImportClipSegment segment;
            segment.startBeat = 1.0;
            segment.data.notes.push_back ({ 1, 60, 100, 0, c.firstTick, c.lastTick });
            MidiTrackSplitter::recomputeTrackStats (segment.data);
            const auto range = importedClipRange (segment, c.ppq, 10.0, c.bar);
            EXPECT_DOUBLE_EQ (range.startBeat, 11.0 + c.start);
            EXPECT_DOUBLE_EQ (range.getLengthBeats(), c.length);
        }
    }
} // namespace
} // namespace kavrodaw::model
