#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/TakeRegion.h"

using namespace kavrodaw;
using namespace kavrodaw::model;

namespace
{
using Segs = std::vector<CompSegment>;

TakeRegion regionWithThreeTakes()
{
    TakeRegion r (8.0, 4.0, ClipType::audio);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (r.addTake ({}), i);
        EXPECT_EQ (r.getCompSegments(), (Segs { { i, 8.0, 12.0 } }));
    }
    return r;
}
} // namespace

TEST (TakeRegion, SplittingAndRemovingKeepTheCompConsistent)
{
    auto r = regionWithThreeTakes();
    r.selectWholeTake (0);
    r.splitComp (9.0, 10.0, 1);
    EXPECT_EQ (r.getCompSegments(), (Segs { { 0, 8, 9 }, { 1, 9, 10 }, { 0, 10, 12 } }));
    r.splitComp (10.0, 11.0, 1);
    EXPECT_EQ (r.getCompSegments(), (Segs { { 0, 8, 9 }, { 1, 9, 11 }, { 0, 11, 12 } }));

    const auto before = r.getCompSegments();
    r.splitComp (2.0, 6.0, 1);
    r.splitComp (9.0, 9.0, 1);
    r.splitComp (9.0, 10.0, 3);
    EXPECT_EQ (r.getCompSegments(), before);

    EXPECT_EQ (r.getActiveTakeIndexAt (9.0), 1);
    EXPECT_EQ (r.getActiveTakeIndexAt (11.0), 0);
    EXPECT_EQ (r.getActiveTakeIndexAt (20.0), 0); // outside: the last segment's take

    EXPECT_TRUE (r.removeTake (1));
    EXPECT_EQ (r.getNumTakes(), 2);
    EXPECT_EQ (r.getCompSegments(), (Segs { { 0, 8, 9 }, { 1, 9, 11 }, { 0, 11, 12 } }));
    EXPECT_TRUE (r.removeTake (0));
    EXPECT_EQ (r.getCompSegments(), (Segs { { 0, 8, 12 } }));
    EXPECT_FALSE (r.removeTake (0));
    EXPECT_FALSE (r.removeTake (-1));

    auto clipped = regionWithThreeTakes();
    clipped.splitComp (4.0, 9.0, 1);
    EXPECT_EQ (clipped.getCompSegments(), (Segs { { 1, 8, 9 }, { 2, 9, 12 } }));
}

TEST (TakeRegion, ElementRoundTripsAndReadsTakesAsStored)
{
    auto r = regionWithThreeTakes();
    r.getTake (0)->rating = 4;
    r.getTake (0)->recordedAt = juce::Time (1700000000123);
    r.getTake (0)->color = juce::Colours::red;
    r.getTake (1)->data = MidiClipData {};
    std::get<MidiClipData> (r.getTake (1)->data).notes.push_back ({ 61, 0.5f, 1.0, 0.5, 2 });
    r.getTake (2)->muted = true;
    r.setCompSegments ({ { 2, 9, 8 }, { 7, 8, 9 } }); // taken as given

    EXPECT_EQ (TakeRegion::fromValueTree (kavrodaw::test::throughXml (r.toValueTree())), r);

    const auto fresh = TakeRegion::fromValueTree (kavrodaw::test::tree ("<TakeRegion/>"));
    EXPECT_TRUE (fresh.getId().isNull());
    EXPECT_DOUBLE_EQ (fresh.getLengthBeats(), 4.0);
    EXPECT_EQ (fresh.getActiveTakeIndexAt (0.0), -1);

    const auto takes = TakeRegion::fromValueTree (kavrodaw::test::tree (
        "<TakeRegion><Takes><Take rating='9'/><Take rating='-2' clipType='1'/></Takes></TakeRegion>"));
    EXPECT_EQ (takes.getTake (0)->rating, 5);
    EXPECT_EQ (takes.getTake (1)->rating, 0);
    EXPECT_EQ (takes.getTake (1)->getClipType(), ClipType::audio); // no data child
}
