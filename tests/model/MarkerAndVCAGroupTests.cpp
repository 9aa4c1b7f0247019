#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/MarkerTrack.h"
#include "model/ModelValues.h"
#include "model/VCAGroup.h"

#include <set>

using namespace kavrodaw;
using namespace kavrodaw::model;

TEST (MarkerTrack, KeepsMarkersSortedAndAnswersLookups)
{
    MarkerTrack lane;
    auto* verse = lane.addSection ("Verse", 8.0, 8.0, juce::Colours::blue);
    lane.addMarker ("Start", 0.0, juce::Colours::red);
    auto* plain = lane.addSection ("Odd", 4.0, -2.0, juce::Colours::green);
    EXPECT_FALSE (plain->isSection());
    EXPECT_EQ (lane.getMarker (0)->getName(), "Start");
    EXPECT_FALSE (verse->getId().isNull());

    EXPECT_EQ (lane.getSectionAt (8.0), verse);
    EXPECT_EQ (lane.getSectionAt (16.0), nullptr);
    EXPECT_EQ (lane.getMarkersInRange ({ 0.0, 0, 8.0, 0 }).size(), 3u);
    EXPECT_EQ (lane.getSectionsInRange (15.0, 20.0).size(), 1u);

    EXPECT_TRUE (lane.moveMarker (verse->getId(), -1.0));
    EXPECT_EQ (lane.getMarker (0), verse);
    EXPECT_TRUE (lane.resizeMarker (verse->getId(), 0.0));
    EXPECT_TRUE (lane.getSections().empty());

    const auto a = lane.getMarker (0)->getId(), b = lane.getMarker (1)->getId(), c = lane.getMarker (2)->getId();
    EXPECT_FALSE (lane.reorderMarkers ({ a, b }));
    EXPECT_FALSE (lane.reorderMarkers ({ a, a, b }));
    EXPECT_FALSE (lane.reorderMarkers ({ a, b, juce::Uuid() }));
    EXPECT_TRUE (lane.reorderMarkers ({ c, a, b }));
    EXPECT_EQ (lane.getMarker (0)->getId(), c);
    EXPECT_EQ (Marker::getDefaultSectionPresets().size(), 13u);
    EXPECT_EQ (Marker::getDefaultSectionPresets()[12].colour, juce::Colour (0xFF6C5CE7));
}

TEST (MarkerTrack, ElementRoundTripsAndReadingGivesEveryMarkerItsOwnId)
{
    MarkerTrack lane ("Song");
    lane.setVisible (false);
    lane.addMarker ("Cue", 2.0, juce::Colours::yellow);
    lane.addSection ("Chorus", 16.0, 8.0, juce::Colour (0xFFEE5A24));
    const auto saved = lane.toValueTree();
    EXPECT_FALSE (saved.getChildWithName ("Markers").getChild (0).hasProperty ("lengthInBeats"));
    const auto back = MarkerTrack::fromValueTree (kavrodaw::test::throughXml (saved));
    EXPECT_EQ (kavrodaw::test::xml (back->toValueTree()), kavrodaw::test::xml (saved));

    const auto read = MarkerTrack::fromValueTree (kavrodaw::test::tree (
        "<MarkerTrack><Markers><Marker/><Marker/>"
        "<Marker id='abababababababababababababababab' positionInBeats='nan' lengthInBeats='-3'/>"
        "<Marker id='abababababababababababababababab' positionInBeats='1'/></Markers></MarkerTrack>"));
    ASSERT_EQ (read->getNumMarkers(), 4);
    std::set<juce::Uuid> ids;
    for (const auto& m : read->getMarkers())
    {
        EXPECT_FALSE (m->getId().isNull());
        ids.insert (m->getId());
    }
    EXPECT_EQ (ids.size(), 4u);
    EXPECT_EQ (read->getMarker (0)->getName(), "Untitled Marker");
    EXPECT_EQ (read->getMarker (0)->getColour(), juce::Colour (0xffffff00));
    EXPECT_DOUBLE_EQ (read->getMarker (2)->getPositionInBeats(), 0.0);
    EXPECT_FALSE (read->getMarker (2)->isSection());
    EXPECT_EQ (read->getMarker (2)->getId(), juce::Uuid ("abababababababababababababababab"));
    EXPECT_EQ (read->getName(), "Markers");
}

TEST (VCAGroup, LinksTracksAndKeepsOneFaderLane)
{
    VCAGroup group ("Drums");
    const juce::Uuid track;
    EXPECT_TRUE (group.addLinkedTrack (track));
    EXPECT_FALSE (group.addLinkedTrack (track));
    EXPECT_FALSE (group.removeLinkedTrack (juce::Uuid()));

    EXPECT_EQ (group.getVolumeLane(), nullptr);
    auto* lane = group.getOrCreateVolumeLane();
    EXPECT_EQ (group.getOrCreateVolumeLane(), lane);
    EXPECT_EQ (group.getAllLanes().size(), 1u);
    EXPECT_EQ (lane->getTarget().trackOrBusId, group.getId());
    EXPECT_FLOAT_EQ (lane->getTarget().maxValue, 12.0f);
}

TEST (VCAGroup, ElementRoundTripsAndReadingRepairs)
{
    VCAGroup group ("Bus VCA");
    group.setColor (juce::Colour (0x80abcdef));
    group.setFaderDb (-3.5f);
    group.setParentVcaId (juce::Uuid());
    group.addLinkedTrack (juce::Uuid());
    group.addLinkedTrack (juce::Uuid());
    group.getOrCreateVolumeLane()->addPoint (1.0, 0.5f);
    const auto saved = group.toValueTree();
    const auto back = VCAGroup::fromValueTree (kavrodaw::test::throughXml (saved));
    EXPECT_EQ (kavrodaw::test::xml (back->toValueTree()), kavrodaw::test::xml (saved));
    EXPECT_FLOAT_EQ (back->getFaderDb(), -3.5f);
    EXPECT_EQ (back->getColor(), juce::Colour (0x80abcdef));

    const auto read = VCAGroup::fromValueTree (kavrodaw::test::tree ("<VCAGroup faderDb='nan'/>"));
    EXPECT_FALSE (read->getId().isNull());
    EXPECT_FALSE (read->hasParent());
    EXPECT_FLOAT_EQ (read->getFaderDb(), 0.0f);
    EXPECT_EQ (read->getColor(), juce::Colours::orange);
    EXPECT_TRUE (read->toValueTree().getChildWithName ("LinkedTracks").isValid());
}
