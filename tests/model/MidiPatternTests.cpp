#include <gtest/gtest.h>

#include "ModelTestHelpers.h"
#include "model/MidiClip.h"
#include "model/MidiPattern.h"
#include "model/PatternLibrary.h"

using namespace kavrodaw;
using namespace kavrodaw::model;

TEST (MidiClip, KeepsItsListsSortedAndEditsNotes)
{
    MidiClip clip;
    clip.addNote ({ 60, 0.8f, 2.0, 1.0, 1 });
    clip.addNote ({ 61, 0.8f, 1.0, 1.0, 1 });
    clip.addNote ({ 62, 0.8f, 1.0, 1.0, 1 });
    EXPECT_EQ (clip.getNote (0).noteNumber, 62);
    EXPECT_EQ (clip.getNote (1).noteNumber, 61);

    MidiClip ranges;
    ranges.addNote ({ 60, 0.8f, 0.0, 1.0, 1 });
    ranges.addNote ({ 60, 0.8f, 2.0, 1.0, 1 });
    EXPECT_TRUE (ranges.getNotesInRange (1.0, 2.0).empty());
    ranges.addNote ({ 60, 0.8f, 0.5, 1.0, 1 });
    EXPECT_EQ (ranges.getNotesInRange (1.0, 2.0).size(), 1u);

    MidiClip edits;
    edits.addNote ({ 120, 0.8f, 0.74, 1.0, 1 });
    edits.addNote ({ 125, 0.8f, 0.75, 1.0, 1 });
    edits.transposeNotes (10);
    EXPECT_EQ (edits.getLowestNote(), 127);
    edits.transposeNotes (-200);
    EXPECT_EQ (edits.getHighestNote(), 0);
    edits.scaleVelocities (2.0f);
    EXPECT_FLOAT_EQ (edits.getNote (0).velocity, 1.0f);
    edits.setVelocityAll (-1.0f);
    EXPECT_FLOAT_EQ (edits.getNote (1).velocity, 0.0f);
    edits.quantizeNotes (0.5, 1.0, 0.0);
    EXPECT_DOUBLE_EQ (edits.getNote (0).startBeat, 0.5);
    EXPECT_DOUBLE_EQ (edits.getNote (1).startBeat, 1.0);
    EXPECT_EQ (MidiClip().getLowestNote(), -1);
}

TEST (MidiClip, ElementRoundTripsAndReadingSortsTheLists)
{
    MidiClip clip ("Bass");
    clip.setRange ({ 1.0, (juce::int64) 1 << 33, 9.0, ((juce::int64) 1 << 33) + 5 });
    clip.setLoopEnabled (true);
    clip.setLoopLength (2.0);
    clip.setMuted (true);
    clip.addNote ({ 40, 0.5f, 0.5, 0.25, 2 });
    clip.addCC ({ 0.25, 1, 0.5f, 3 });
    clip.addPitchBend ({ 0.75, -0.5f });
    EXPECT_EQ (MidiClip::fromValueTree (kavrodaw::test::throughXml (clip.toValueTree())), clip);
    EXPECT_EQ (MidiClip().toValueTree()["id"].toString(), juce::String::repeatedString ("0", 32));

    const auto read = MidiClip::fromValueTree (kavrodaw::test::tree (
        "<MidiClip><Notes><MidiNote startBeat='3' noteNumber='1'/><MidiNote startBeat='1' noteNumber='2'/>"
        "<MidiNote startBeat='3' noteNumber='3'/></Notes></MidiClip>"));
    ASSERT_EQ (read.getNoteCount(), 3);
    EXPECT_EQ (read.getNote (0).noteNumber, 2);
    EXPECT_EQ (read.getNote (1).noteNumber, 1); // stable among equal starts
    EXPECT_EQ (read.getNote (2).noteNumber, 3);
    EXPECT_EQ (read.getNotesInRange (0.0, 2.0).size(), 1u);
}

TEST (MidiPattern, TagsAndConversionToAClip)
{
    MidiPattern a, b;
    EXPECT_NE (a.getId(), b.getId());
    EXPECT_EQ (a.getGeneratedBy(), "user");

    a.addTag ("funk");
    a.addTag ("funk");
    a.addTag ("Funk");
    EXPECT_EQ (a.getTags().size(), 2u);
    EXPECT_FALSE (a.hasTag ("FUNK"));
    a.addTag ("fill");
    a.removeTag ("Funk");
    EXPECT_EQ (a.getTags(), (std::vector<juce::String> { "funk", "fill" }));

    MidiPattern p ("Groove");
    p.addNote ({ 60, 0.8f, 1.0, 0.5, 1 });
    p.addNote ({ 36, 0.8f, 0.0, 0.5, 1 });
    p.addNote ({ 38, 0.8f, 0.0, 0.5, 1 });
    p.addCC ({ 2.0, 1, 0.5f, 1 });
    const auto clip = p.toMidiClip (8.0);
    EXPECT_EQ (clip.getName(), "Groove Clip");
    EXPECT_TRUE (clip.getId().isNull());
    EXPECT_EQ (clip.getRange(), (TimeRange { 8.0, 0, 12.0, 0 }));
    EXPECT_TRUE (clip.isLoopEnabled());
    EXPECT_DOUBLE_EQ (clip.getLoopLength(), 4.0);
    ASSERT_EQ (clip.getNoteCount(), 3);
    EXPECT_EQ (clip.getNote (0).noteNumber, 36); // pattern order 38, 36 at beat 0 comes out reversed
    EXPECT_DOUBLE_EQ (clip.getNote (2).startBeat, 9.0);
    EXPECT_DOUBLE_EQ (clip.getControlChanges()[0].beat, 10.0);
}

TEST (MidiPattern, ElementRoundTripsAndKeepsTagsAsRead)
{
    MidiPattern p ("Hat");
    p.setLengthBeats (2.5);
    p.setGenre ("house");
    p.setGeneratedBy ("ai");
    p.addTag ("hats");
    p.addNote ({ 42, 0.6f, 0.5, 0.25, 10 });
    p.addCC ({ 0.0, 7, 1.0f, 10 });
    EXPECT_EQ (*MidiPattern::fromValueTree (kavrodaw::test::throughXml (p.toValueTree())), p);

    const auto read = MidiPattern::fromValueTree (kavrodaw::test::tree (
        "<MidiPattern id=''><Tags><Tag value='x'/><Tag value='x'/><Tag/></Tags></MidiPattern>"));
    EXPECT_FALSE (read->getId().isNull());
    EXPECT_EQ (read->getTags(), (std::vector<juce::String> { "x", "x", "" }));
}

TEST (PatternLibrary, SearchesUseTheCatalogue)
{
    PatternLibrary lib;
    auto add = [&] (const char* name, double length, juce::StringArray tags, juce::StringArray keywords)
    {
        auto p = std::make_unique<MidiPattern> (name);
        p->setLengthBeats (length);
        const auto id = p->getId();
        lib.addPattern (std::move (p));
        lib.setPatternTags (id, tags);
        lib.setPatternKeywords (id, keywords);
        return id;
    };
    const auto fill = add ("drum fill", 3.995, { "drums", "funk", "fill" }, { "breakbeat" });
    const auto groove = add ("groove", 4.009, { "drums" }, {});
    add ("pad", 3.98, { "Drums", "funk" }, {});
    lib.addPattern (nullptr);
    EXPECT_EQ (lib.getNumPatterns(), 3);
    lib.setPatternGenre (fill, PatternGenre::Funk);

    EXPECT_EQ (lib.searchByTags ({ "drums", "funk" }), (std::vector<MidiPattern*> { lib.getPattern (fill) }));
    EXPECT_EQ (lib.searchByKeyword ("FILL").size(), 1u);
    EXPECT_EQ (lib.searchByKeyword ("BEAT"), (std::vector<MidiPattern*> { lib.getPattern (fill) }));
    EXPECT_TRUE (lib.searchByKeyword ("funk").empty()); // a tag is not a keyword
    EXPECT_EQ (lib.searchByDuration (4.0).size(), 2u);
    EXPECT_EQ (lib.searchByGenre (PatternGenre::Funk).size(), 1u);
    EXPECT_EQ (lib.getAllGenres(), (std::vector<PatternGenre> { PatternGenre::Funk, PatternGenre::Other }));

    lib.getMetadata (groove)->lastUsed = juce::Time::getCurrentTime() + juce::RelativeTime::hours (1);
    lib.updateLastUsed (groove);
    lib.updateLastUsed (groove);
    lib.getMetadata (groove)->lastUsed = juce::Time::getCurrentTime() + juce::RelativeTime::hours (1);
    EXPECT_EQ (lib.getRecentPatterns (2).front(), lib.getPattern (groove));
    EXPECT_EQ (lib.getMetadata (groove)->useCount, 2);
    EXPECT_TRUE (lib.getRecentPatterns (0).empty());

    EXPECT_EQ (lib.genreToString ((PatternGenre) 42), "Other");
    EXPECT_EQ (lib.stringToGenre ("rock"), PatternGenre::Other);
    EXPECT_EQ (lib.stringToInstrument ("Percussion"), PatternInstrument::Percussion);

    EXPECT_TRUE (lib.removePattern (fill));
    EXPECT_EQ (lib.getMetadata (fill), nullptr);
    EXPECT_FALSE (lib.removePattern (fill));
}

TEST (PatternLibrary, FileRoundTripsAndRefusesForeignOrBrokenFiles)
{
    const auto folder = juce::File::createTempFile ("patternlib");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("library.xml");

    PatternLibrary lib;
    auto p = std::make_unique<MidiPattern> ("Beat");
    const auto id = p->getId();
    p->addNote ({ 36, 1.0f, 0.0, 0.25, 10 });
    p->setGenre ("boom bap, dusty");
    lib.addPattern (std::move (p));
    lib.setPatternGenre (id, PatternGenre::HipHop);
    lib.setPatternInstrument (id, PatternInstrument::Drums);
    lib.setPatternTags (id, { "boom", "bap" });
    lib.setPatternKeywords (id, { "dusty" });
    lib.updateLastUsed (id);
    ASSERT_TRUE (lib.saveToFile (file));

    PatternLibrary loaded;
    ASSERT_TRUE (loaded.loadFromFile (file));
    ASSERT_EQ (loaded.getNumPatterns(), 1);
    const auto* m = loaded.getMetadata (id);
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->genre, PatternGenre::HipHop);
    EXPECT_EQ (m->instrument, PatternInstrument::Drums);
    EXPECT_EQ (m->tags, (juce::StringArray { "boom", "bap" }));
    EXPECT_EQ (m->useCount, 1);
    EXPECT_EQ (m->addedAt, lib.getMetadata (id)->addedAt); // to the millisecond
    EXPECT_EQ (m->lastUsed, lib.getMetadata (id)->lastUsed);
    // The pattern's own genre text is its own; the catalogue genre does not replace it.
    EXPECT_EQ (loaded.getPattern (id)->getGenre(), "boom bap, dusty");

    // A file written before the pattern's genre had its own attribute reads as it always did.
    {
        auto older = file.loadFileAsString();
        older = older.replace ("patternGenre=\"boom bap, dusty\"", "");
        ASSERT_TRUE (file.replaceWithText (older));
        PatternLibrary old;
        ASSERT_TRUE (old.loadFromFile (file));
        EXPECT_EQ (old.getPattern (id)->getGenre(), "HipHop");
    }

    struct Case { const char* label; const char* content; };
    const Case refused[] = {
        { "not XML", "this is not xml" },
        { "another root", "<?xml version='1.0'?><Project><Patterns><MidiPattern name='x'/></Patterns></Project>" },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (file.replaceWithText (c.content));
        EXPECT_FALSE (loaded.loadFromFile (file));
        EXPECT_EQ (loaded.getNumPatterns(), 1);
    }
    EXPECT_FALSE (loaded.loadFromFile (folder.getChildFile ("missing.xml")));

    // A library root without patterns is a valid, empty library.
    ASSERT_TRUE (file.replaceWithText ("<PatternLibrary/>"));
    EXPECT_TRUE (loaded.loadFromFile (file));
    EXPECT_EQ (loaded.getNumPatterns(), 0);
    folder.deleteRecursively();
}
