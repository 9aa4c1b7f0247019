#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/BarGrid.h"
#include "model/Clip.h"
#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/TempoMap.h"

#include <limits>

using namespace kavrodaw;
using namespace kavrodaw::model;

namespace
{
TempoMap makeMap (EpochReclaimer& r, std::initializer_list<TempoEvent> changes)
{
    TempoMap map (r);
    for (const auto& e : changes)
        map.addTempoChange (e);
    return map;
}
} // namespace

TEST (TempoMap, ConvertsBetweenBeatsSecondsAndSamplesAcrossTempoAndMeterChanges)
{
    EpochReclaimer reclaimer;
    // 120 BPM for 8 beats (4 s), 60 BPM in 3/4 for 6 beats (6 s), then 240 BPM in 7/8.
    auto map = makeMap (reclaimer, { { 0.0, 120.0, 4, 4 }, { 8.0, 60.0, 3, 4 }, { 14.0, 240.0, 7, 8 } });

    struct Case { const char* label; double beats; double seconds; juce::int64 samplesAt48k; };
    const Case cases[] = {
        { "start", 0.0, 0.0, 0 },
        { "inside first segment", 4.0, 2.0, 96000 },
        { "at second event", 8.0, 4.0, 192000 },
        { "inside second segment", 10.0, 6.0, 288000 },
        { "at third event", 14.0, 10.0, 480000 },
        { "inside last segment", 18.0, 11.0, 528000 },
        { "fraction", 8.5, 4.5, 216000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_NEAR (map.beatsToSeconds (c.beats), c.seconds, 1e-12);
        EXPECT_NEAR (map.secondsToBeats (c.seconds), c.beats, 1e-12);
        EXPECT_EQ (map.beatsToSamples (c.beats, 48000.0), c.samplesAt48k);
        EXPECT_NEAR (map.samplesToBeats (c.samplesAt48k, 48000.0), c.beats, 1e-12);

        // The snapshot the audio thread reads answers the same.
        const auto* snap = map.getSnapshotRealtime();
        ASSERT_NE (snap, nullptr);
        EXPECT_NEAR (snap->beatsToSeconds (c.beats), c.seconds, 1e-12);
        EXPECT_EQ (snap->beatsToSamples (c.beats, 48000.0), c.samplesAt48k);
    }

    EXPECT_EQ (map.getTimeSignatureAtBeat (9.0), (std::pair<int, int> { 3, 4 }));
    EXPECT_EQ (map.getTimeSignatureAtBeat (20.0), (std::pair<int, int> { 7, 8 }));
    EXPECT_DOUBLE_EQ (map.getTempoAtBeat (8.0 - 0.5e-9), 60.0);
    EXPECT_DOUBLE_EQ (map.getTempoAtBeat (7.99), 120.0);
}

TEST (TempoMap, NewMapAnswersTheDefaultTempo)
{
    EpochReclaimer reclaimer;
    TempoMap map (reclaimer);
    EXPECT_DOUBLE_EQ (map.getTempo(), 120.0);
    EXPECT_EQ (map.getTimeSignature(), (std::pair<int, int> { 4, 4 }));
    EXPECT_DOUBLE_EQ (map.beatsToSeconds (4.0), 2.0);
    EXPECT_EQ (map.beatsToSamples (4.0, 44100.0), 88200);
    EXPECT_DOUBLE_EQ (map.secondsToBeats (1.0), 2.0);
    // Half a sample rounds away from zero, in both directions.
    EXPECT_EQ (TempoMapSnapshot::roundToSamples (2.5), 3);
    EXPECT_EQ (TempoMapSnapshot::roundToSamples (-2.5), -3);
    EXPECT_EQ (TempoMapSnapshot::roundToSamples (2.4999999), 2);
}

TEST (TempoMap, FormatsBarBeatText)
{
    EpochReclaimer reclaimer;
    auto fourFour = makeMap (reclaimer, {});
    auto sixEight = makeMap (reclaimer, {});
    sixEight.setTimeSignature (6, 8);
    auto changing = makeMap (reclaimer, { { 8.0, 90.0, 3, 4 } });
    auto midBar = makeMap (reclaimer, { { 6.0, 120.0, 3, 4 }, { 12.0, 120.0, 7, 8 } });
    auto tempoOnly = makeMap (reclaimer, { { 6.0, 90.0, 4, 4 } });

    struct Case { const char* label; const TempoMap* map; double beat; bool ticks; const char* expected; };
    const Case cases[] = {
        { "zero", &fourFour, 0.0, false, "1:1:000" },
        { "mid bar", &fourFour, 5.5, false, "2:2:500" },
        { "long form", &fourFour, 5.5, true, "2:2:480.00" },
        { "quarter tick", &fourFour, 0.25 / 960.0, true, "1:1:000.25" },
        { "six-eight counts six beats", &sixEight, 6.0, false, "2:1:000" },
        { "negative", &fourFour, -1.0, false, "0:4:000" },
        { "rounding caps at 999", &fourFour, 0.9999, false, "1:1:999" },
        { "a meter change starts a bar", &changing, 8.0, false, "3:1:000" },
        { "bars of the new meter count on from it", &changing, 9.0, false, "3:2:000" },
        { "the second bar of three beats", &changing, 11.5, false, "4:1:500" },
        { "a bar cut short by a change still counts", &midBar, 5.0, false, "2:2:000" },
        { "three-four from the change mid-bar", &midBar, 9.0, false, "4:1:000" },
        { "then seven-eight", &midBar, 19.0, false, "6:1:000" },
        { "a tempo change alone starts no bar", &tempoOnly, 8.0, false, "3:1:000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (c.map->formatPosition (c.beat, c.ticks), juce::String (c.expected));
    }

    // Each bar starts where barAt puts it.
    for (const auto* map : { &fourFour, &changing, &midBar })
        for (juce::int64 bar = -1; bar <= 8; ++bar)
        {
            const auto start = map->barStartBeat (bar);
            EXPECT_EQ (map->barAt (start).bar, bar) << "bar " << bar;
            EXPECT_NEAR (map->barAt (start).beatInBar, 0.0, 1.0e-9) << "bar " << bar;
        }
    EXPECT_DOUBLE_EQ (midBar.barStartBeat (3), 6.0);
    EXPECT_DOUBLE_EQ (midBar.barStartBeat (5), 12.0);
    EXPECT_DOUBLE_EQ (midBar.barStartBeat (6), 19.0);

    // Beats no timeline holds, and a hair before a bar line, read as a bar and a beat in it.
    EXPECT_EQ (fourFour.barAt (std::numeric_limits<double>::quiet_NaN()).bar, 1);
    EXPECT_EQ (fourFour.barAt (-1.0e-17).bar, 1);
    EXPECT_DOUBLE_EQ (fourFour.barAt (-1.0e-17).beatInBar, 0.0);
    EXPECT_LT (fourFour.barAt (1.0e30).beatInBar, 4.0);
    EXPECT_LE (fourFour.barStartBeat (999999999999), model::ranges::maxTimelineBeats);
}

// A meter change off a whole beat (4/4 at 9.5 after a bar of 7/8 from 6, as a file may hold)
// left every road that walked the whole beats without a bar line for the rest of the song.
// The beat grid counts beats from each bar's start: the change starts a bar where it stands,
// and the bar it cuts short ends there.
TEST (TempoMap, TheBeatGridCountsEachBarsBeatsFromWhereTheBarStarts)
{
    EpochReclaimer reclaimer;
    auto offBeat = makeMap (reclaimer, { { 6.0, 120.0, 7, 8 }, { 9.5, 120.0, 4, 4 } });
    auto fourFour = makeMap (reclaimer, {});

    const auto walk = [] (const TempoMap& map, double from, double to)
    {
        juce::StringArray lines;
        for (auto line = map.beatLineAtOrAfter (from); line.beat < to; line = map.beatLineAtOrAfter (line.beat + 1.0e-6))
            lines.add (juce::String (line.beat) + (line.startsBar() ? " bar " + juce::String (line.bar) : "." + juce::String (line.beatInBar + 1)));
        return lines.joinIntoString (" ");
    };
    EXPECT_EQ (walk (offBeat, 0.0, 19.0), "0 bar 1 1.2 2.3 3.4 4 bar 2 5.2 6 bar 3 7.2 8.3 9.4 9.5 bar 4 10.5.2 11.5.3 12.5.4 "
                                          "13.5 bar 5 14.5.2 15.5.3 16.5.4 17.5 bar 6 18.5.2");
    EXPECT_EQ (walk (fourFour, 2.5, 9.0), "3.4 4 bar 2 5.2 6.3 7.4 8 bar 3");

    // A line within 1e-9 before the beat asked about is at it; one just after is the next.
    EXPECT_DOUBLE_EQ (offBeat.beatLineAtOrAfter (9.5 + 1.0e-10).beat, 9.5);
    EXPECT_DOUBLE_EQ (offBeat.beatLineAtOrAfter (9.5 - 1.0e-10).beat, 9.5);
    EXPECT_DOUBLE_EQ (offBeat.beatLineAtOrAfter (9.0 + 1.0e-6).beat, 9.5);
    // Snapping to a step finer than the bar meets the lines the grid draws: counted from each
    // bar's start, a cut-short bar's end included; halfway to the later one.
    const struct { double beat, step, snapped; } snaps[] = {
        { 10.2, 1.0, 10.5 }, { 10.9, 1.0, 10.5 }, { 11.1, 0.5, 11.0 }, { 9.3, 1.0, 9.5 }, { 8.6, 1.0, 9.0 },
        { 9.2, 0.25, 9.25 }, { 9.45, 0.25, 9.5 }, { 2.5, 1.0, 3.0 }, { 1.3, 0.0, 1.3 },
    };
    for (const auto& c : snaps)
        EXPECT_DOUBLE_EQ (model::nearestGridStep (offBeat, c.beat, c.step), c.snapped) << c.beat << " by " << c.step;

    // At the timeline's end the grid stops moving on.
    const auto last = fourFour.beatLineAtOrAfter (model::ranges::maxTimelineBeats);
    EXPECT_LE (last.beat, model::ranges::maxTimelineBeats);
    EXPECT_FALSE (fourFour.beatLineAtOrAfter (last.beat + 1.0e-6).beat > last.beat);
}

TEST (TempoMap, EditsInsertReplaceAndRefuse)
{
    EpochReclaimer reclaimer;
    auto map = makeMap (reclaimer, { { 8.0, 60.0, 4, 4 } });

    map.addTempoChange ({ 7.9999999999, 90.0, 4, 4 });
    ASSERT_EQ (map.getTempoEvents().size(), 2u);
    EXPECT_DOUBLE_EQ (map.getTempoEvents()[1].positionInBeats, 7.9999999999);
    EXPECT_DOUBLE_EQ (map.getTempoEvents()[1].bpm, 90.0);

    map.addTempoChange ({ 8.0000000001, 100.0, 4, 4 });
    EXPECT_EQ (map.getTempoEvents().size(), 3u);

    EXPECT_FALSE (map.removeTempoChange (0));
    EXPECT_FALSE (map.removeTempoChange (3));
    EXPECT_EQ (map.getTempoEvents().size(), 3u);

    map.clearTempoEvents();
    ASSERT_EQ (map.getTempoEvents().size(), 1u);
    EXPECT_DOUBLE_EQ (map.getTempo(), 120.0);

    // Values the conversions cannot divide by never enter the map.
    map.setTempo (0.0);
    map.setTimeSignature (0, 3);
    EXPECT_DOUBLE_EQ (map.getTempo(), 1.0);
    EXPECT_EQ (map.getTimeSignature(), (std::pair<int, int> { 1, 4 }));
    map.setTempo (std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ (map.getTempo(), 120.0);
}

TEST (TempoMap, MovingLeavesTheSourceWithOneDefaultEventAndItsOwnSnapshot)
{
    EpochReclaimer reclaimer;
    auto source = makeMap (reclaimer, { { 8.0, 60.0, 4, 4 } });
    TempoMap target (std::move (source));

    EXPECT_EQ (target.getTempoEvents().size(), 2u);
    ASSERT_EQ (source.getTempoEvents().size(), 1u); // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_NE (source.getSnapshotRealtime(), nullptr);
    EXPECT_NE (source.getSnapshotRealtime(), target.getSnapshotRealtime());
    EXPECT_EQ (target.getSnapshotRealtime()->getEvents().size(), 2u);
}

TEST (TempoMap, ElementRoundTripsAndRepairsWhatAFileGetsWrong)
{
    EpochReclaimer reclaimer;
    {
        auto map = makeMap (reclaimer, { { 8.0, 60.0, 3, 4 }, { 16.5, 133.25, 7, 8 } });
        const auto back = TempoMap::fromValueTree (kavrodaw::test::throughXml (map.toValueTree()), reclaimer);
        EXPECT_EQ (back.getTempoEvents(), map.getTempoEvents());
    }

    struct Case { const char* label; const char* xml; std::vector<TempoEvent> expected; };
    const Case cases[] = {
        { "missing properties take defaults",
          "<TempoMap><TempoEvents><TempoEvent/></TempoEvents></TempoMap>",
          { { 0.0, 120.0, 4, 4 } } },
        { "no TempoEvents keeps the default event",
          "<TempoMap/>",
          { { 0.0, 120.0, 4, 4 } } },
        { "unsorted events are sorted, first moved to beat 0",
          "<TempoMap><TempoEvents><TempoEvent positionInBeats='8' bpm='60'/>"
          "<TempoEvent positionInBeats='2' bpm='90' numerator='3'/></TempoEvents></TempoMap>",
          { { 0.0, 90.0, 3, 4 }, { 8.0, 60.0, 4, 4 } } },
        { "NaN, zero and garbage numbers take defaults or the nearest valid value",
          "<TempoMap><TempoEvents><TempoEvent positionInBeats='nan' bpm='0' numerator='0' denominator='0'/>"
          "<TempoEvent positionInBeats='4' bpm='inf' numerator='x' denominator='5'/></TempoEvents></TempoMap>",
          { { 0.0, 1.0, 1, 1 }, { 4.0, 120.0, 4, 4 } } },
        { "events at one position merge, the later wins",
          "<TempoMap><TempoEvents><TempoEvent positionInBeats='0' bpm='100'/>"
          "<TempoEvent positionInBeats='4' bpm='80'/><TempoEvent positionInBeats='4' bpm='70'/></TempoEvents></TempoMap>",
          { { 0.0, 100.0, 4, 4 }, { 4.0, 70.0, 4, 4 } } },
        { "positions past the timeline's end clamp to it",
          "<TempoMap><TempoEvents><TempoEvent positionInBeats='0' bpm='100'/>"
          "<TempoEvent positionInBeats='1e308' bpm='60'/></TempoEvents></TempoMap>",
          { { 0.0, 100.0, 4, 4 }, { 1.0e6, 60.0, 4, 4 } } },
        { "negative positions clamp to 0",
          "<TempoMap><TempoEvents><TempoEvent positionInBeats='-5' bpm='140'/></TempoEvents></TempoMap>",
          { { 0.0, 140.0, 4, 4 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto map = TempoMap::fromValueTree (kavrodaw::test::tree (c.xml), reclaimer);
        EXPECT_EQ (map.getTempoEvents(), c.expected);
        EXPECT_TRUE (std::isfinite (map.beatsToSeconds (10.0)));
    }

    // An empty list is kept empty and answers the defaults everywhere.
    const auto empty = TempoMap::fromValueTree (kavrodaw::test::tree ("<TempoMap><TempoEvents/></TempoMap>"), reclaimer);
    EXPECT_TRUE (empty.getTempoEvents().empty());
    EXPECT_EQ (empty.getEventAtBeat (0.0), nullptr);
    EXPECT_DOUBLE_EQ (empty.getTempoAtBeat (0.0), 120.0);
    EXPECT_EQ (empty.getTimeSignatureAtBeat (3.0), (std::pair<int, int> { 4, 4 }));
    EXPECT_DOUBLE_EQ (empty.beatsToSeconds (4.0), 2.0);
}

TEST (TempoMap, ASnapshotHeldByAReaderSurvivesAnyNumberOfEdits)
{
    EpochReclaimer reclaimer;
    auto reader = reclaimer.registerReader();
    TempoMap map (reclaimer);

    std::weak_ptr<const TempoMapSnapshot> firstWeak = map.getCurrentSnapshot();

    reader.beginRead();
    const auto* held = map.getSnapshotRealtime();
    ASSERT_EQ (held, firstWeak.lock().get());

    // Far more edits than any fixed retirement count would allow.
    for (int i = 0; i < 20; ++i)
        map.setTempo (100.0 + i);

    EXPECT_FALSE (firstWeak.expired());
    EXPECT_DOUBLE_EQ (held->getTempo(), 120.0);
    EXPECT_EQ (reclaimer.getNumRetired(), 20);
    reader.endRead();

    // Once the reader has left its block, everything retired can go.
    reclaimer.collect();
    EXPECT_TRUE (firstWeak.expired());
    EXPECT_EQ (reclaimer.getNumRetired(), 0);
}

TEST (TempoMap, DestroyingTheMapRetiresItsLastSnapshotWhileAReaderHoldsIt)
{
    EpochReclaimer reclaimer;
    auto reader = reclaimer.registerReader();
    std::weak_ptr<const TempoMapSnapshot> weak;
    {
        TempoMap map (reclaimer);
        weak = map.getCurrentSnapshot();
        reader.beginRead();
        (void) map.getSnapshotRealtime();
    }
    EXPECT_FALSE (weak.expired());
    reader.endRead();
    reclaimer.collect();
    EXPECT_TRUE (weak.expired());
}

TEST (TempoMap, ClipsAndTempoFromAFileStayInsideTheTimelineSoTheirTimesAreFinite)
{
    EpochReclaimer reclaimer;
    const auto map = TempoMap::fromValueTree (
        kavrodaw::test::tree ("<TempoMap><TempoEvents><TempoEvent positionInBeats='0' bpm='120'/>"
                              "<TempoEvent positionInBeats='1e308' bpm='1'/></TempoEvents></TempoMap>"),
        reclaimer);

    Clip source;
    auto clipTree = source.toValueTree();
    auto range = clipTree.getChildWithName (ids::Range);
    ASSERT_TRUE (range.isValid());

    struct Case { const char* label; double start, end; };
    const Case cases[] = {
        { "far past the end", 1.0e308, 1.7e308 },
        { "far before the start", -1.7e308, -1.0e308 },
        { "straddling everything", -1.0e300, 1.0e300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        range.setProperty (ids::startBeat, c.start, nullptr);
        range.setProperty (ids::endBeat, c.end, nullptr);
        const auto clip = Clip::fromValueTree (kavrodaw::test::throughXml (clipTree));
        for (const auto beat : { clip.getRange().startBeat, clip.getRange().endBeat })
        {
            EXPECT_LE (std::abs (beat), ranges::maxTimelineBeats);
            EXPECT_TRUE (std::isfinite (map.beatsToSeconds (beat)));
            EXPECT_TRUE (std::isfinite (map.beatsToSeconds (clip.getRange().getLengthBeats())));
        }
    }
}
