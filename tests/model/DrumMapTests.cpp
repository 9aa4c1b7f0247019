#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/DrumMap.h"

using namespace kavrodaw;
using namespace kavrodaw::model;

TEST (DrumMap, BuiltInMapsCarryTheirEntries)
{
    const auto gm = DrumMap::createGeneralMIDI();
    EXPECT_EQ (gm.getNumEntries(), 47);
    ASSERT_NE (gm.getEntry (36), nullptr);
    EXPECT_EQ (*gm.getEntry (36), (DrumMapEntry { 36, "C2", "Bass Drum 1", "kick", "kick_group" }));
    EXPECT_EQ (gm.getEntry (34), nullptr);
    EXPECT_EQ (gm.getEntry (82), nullptr);
    EXPECT_EQ (gm.getNoteForName ("Closed Hi Hat"), 42);
    EXPECT_EQ (gm.getNoteForName ("closed hi hat"), -1);
    EXPECT_EQ (gm.getNoteForName ("Closed Hi-Hat"), -1);
    EXPECT_EQ (gm.getAllCategories(), (std::vector<juce::String> { "crash", "hihat", "kick", "percussion", "ride", "snare", "tom" }));
    EXPECT_EQ (gm.getNotesInCategory ("hihat"), (std::vector<int> { 42, 44, 46 }));
    EXPECT_EQ (gm.getEntry (81)->noteName, "A5");

    const auto k808 = DrumMap::create808Map();
    EXPECT_EQ (k808.getNumEntries(), 23);
    EXPECT_EQ (*k808.getEntry (54), (DrumMapEntry { 54, "F#3", "808 Clap", "percussion", "808_percussion" }));
    EXPECT_EQ (k808.getEntry (39), nullptr);
}

TEST (DrumMap, NameIndexStaysConsistentOnReplaceAndRemove)
{
    auto map = DrumMap::createGeneralMIDI();
    map.removeEntry (38);
    EXPECT_EQ (map.getNoteForName ("Acoustic Snare"), -1);
    EXPECT_EQ (map.getNoteForName ("Electric Snare"), 40);

    // Replacing a note's entry drops its old name.
    map.addEntry ({ 36, "C2", "Kick", "kick", "kick_group" });
    EXPECT_EQ (map.getNoteForName ("Bass Drum 1"), -1);
    EXPECT_EQ (map.getNoteForName ("Kick"), 36);

    // A name taken over by another note stays with that note when the first goes.
    map.addEntry ({ 35, "B1", "Kick", "kick", "kick_group" });
    EXPECT_EQ (map.getNoteForName ("Kick"), 35);
    map.removeEntry (36);
    EXPECT_EQ (map.getNoteForName ("Kick"), 35);
    // ...and falls back to an entry still carrying it when its owner goes.
    map.addEntry ({ 37, "C#2", "Kick", "kick", "kick_group" });
    map.removeEntry (37);
    EXPECT_EQ (map.getNoteForName ("Kick"), 35);
    map.removeEntry (35);
    EXPECT_EQ (map.getNoteForName ("Kick"), -1);

    const auto custom = DrumMap::createCustom ({ { 36, "C2", "One", "kick", "" }, { 36, "C2", "Two", "kick", "" } });
    EXPECT_EQ (custom.getEntry (36)->displayName, "Two");
    EXPECT_EQ (custom.getNoteForName ("One"), -1);
}

TEST (DrumMap, ElementRoundTripsAndLaterChildrenWin)
{
    const auto gm = DrumMap::createGeneralMIDI();
    EXPECT_EQ (DrumMap::fromValueTree (kavrodaw::test::throughXml (gm.toValueTree())), gm);
    EXPECT_EQ (DrumMap().toValueTree().getNumChildren(), 0);

    const auto read = DrumMap::fromValueTree (kavrodaw::test::tree (
        "<DrumMap><DrumMapEntry noteNumber='36' displayName='A'/><Other noteNumber='36' displayName='B'/>"
        "<DrumMapEntry noteNumber='300'/></DrumMap>"));
    EXPECT_EQ (read.getEntry (36)->displayName, "B");
    EXPECT_EQ (read.getNoteForName ("A"), -1);
    EXPECT_NE (read.getEntry (127), nullptr);
}
