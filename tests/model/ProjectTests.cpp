#include "ProjectTestHelpers.h"

#include "support/MessagePump.h"

using namespace kavrodaw::model;
using namespace kavrodaw::model::test;

TEST (Project, AddTrackInsertsOrAppendsAndKeepsIndexesEqualToPositions)
{
    const struct { int index; std::vector<juce::String> expected; } cases[] = {
        { -1, { "A", "B", "New" } }, { 2, { "A", "B", "New" } }, { 99, { "A", "B", "New" } },
        { 0, { "New", "A", "B" } }, { 1, { "A", "New", "B" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        Project p;
        p.addTrack ("A", TrackType::audio);
        p.addTrack ("B", TrackType::audio);
        p.markClean();
        p.addTrack ("New", TrackType::midi, c.index);
        EXPECT_EQ (trackNames (p), c.expected);
        EXPECT_TRUE (p.isDirty());
        for (int i = 0; i < p.getNumTracks(); ++i)
            EXPECT_EQ (p.getTrackByIndex (i)->getIndex(), i);
    }
}

TEST (Project, StructureBatchesSendOneMessageAtTheOutermostEnd)
{
    Project p;
    ChangeCounter counter (p);

    p.beginStructureBatch();
    p.beginStructureBatch();
    for (int i = 0; i < 3; ++i)
        p.addTrack ("T", TrackType::audio);
    p.endStructureBatch();
    EXPECT_EQ (counter.count, 0);
    p.endStructureBatch();
    EXPECT_EQ (counter.count, 1);

    p.beginStructureBatch();
    p.endStructureBatch();
    p.endStructureBatch(); // stray: nothing
    EXPECT_EQ (counter.count, 1);

    // A bus always notifies asynchronously, also inside a batch.
    p.beginStructureBatch();
    p.addBus ("Bus", BusType::submix);
    kavrodaw::test::pumpUntil ([&] { return counter.count == 2; });
    EXPECT_EQ (counter.count, 2);
    p.endStructureBatch();
    EXPECT_EQ (counter.count, 2);
}

TEST (Project, RemovedTracksAreRetiredNotDestroyed)
{
    Project p;
    auto* folder = p.addTrack ("F", TrackType::folder);
    auto* child = p.addTrack ("C", TrackType::audio);
    ASSERT_TRUE (p.addTrackToFolder (child->getId(), folder->getId()));

    EXPECT_FALSE (p.removeTrack (juce::Uuid()));
    ASSERT_TRUE (p.removeTrack (folder->getId()));
    EXPECT_EQ (p.getTrack (folder->getId()), nullptr);
    EXPECT_EQ (folder->getName(), "F"); // still a valid object
    EXPECT_FALSE (child->hasParent());

    p.moveTrack (5, 0);
    EXPECT_EQ (trackNames (p), std::vector<juce::String> { "C" });
}

TEST (Project, MusicalKeyAndMappingRules)
{
    const struct { const char* root; const char* scale; const char* wantRoot; const char* wantScale; } keys[] = {
        { " f# ", " MAJOR ", "F#", "major" }, { "", "dorian", "C", "minor" }, { "a", "Pentatonic", "A", "pentatonic" },
        // A flat root is spelt as it is written, whatever case it came in.
        { "EB", "minor", "Eb", "minor" }, { "bb", "pentatonic", "Bb", "pentatonic" }, { "Db", "major", "Db", "major" },
    };
    for (const auto& k : keys)
    {
        Project p;
        p.setMusicalKey (k.root, k.scale);
        EXPECT_EQ (p.getKeyRoot(), k.wantRoot);
        EXPECT_EQ (p.getKeyScale(), k.wantScale);
    }

    Project p;
    auto* blank = new juce::DynamicObject(); // owned by the var
    blank->setProperty ("id", "  ");
    const auto id = p.upsertProjectSampleMapping (juce::var (blank));
    EXPECT_EQ (id.length(), 32);
    EXPECT_EQ (p.upsertProjectSampleMapping (juce::var (3)), juce::String());

    auto* replacement = new juce::DynamicObject(); // owned by the var
    replacement->setProperty ("id", id);
    replacement->setProperty ("v", 2);
    EXPECT_EQ (p.upsertProjectSampleMapping (juce::var (replacement)), id);
    ASSERT_EQ (p.getProjectSampleMappings().size(), 1);
    EXPECT_EQ ((int) p.getProjectSampleMappings()[0]["v"], 2);

    p.markClean();
    EXPECT_FALSE (p.removeProjectSampleMapping ("nope"));
    EXPECT_FALSE (p.isDirty());
    EXPECT_TRUE (p.removeProjectSampleMapping (id));
}

TEST (Project, CreateNewEmptyResetsTheDocument)
{
    Project p;
    p.addTrack ("T", TrackType::audio);
    p.addBus ("B", BusType::submix);
    p.addVCAGroup ("G");
    p.setTempo (90.0);
    p.recordQuantizeEnabled = true;

    p.createNewEmpty ("Untitled");
    EXPECT_EQ (p.getNumTracks(), 0);
    EXPECT_EQ (p.getNumBuses(), 0);
    EXPECT_EQ (p.getNumVCAGroups(), 0);
    EXPECT_EQ (p.getMarkerTrack()->getName(), "Markers");
    EXPECT_DOUBLE_EQ (p.getTempo(), 120.0);
    EXPECT_EQ (p.getKeyRoot(), "C");
    EXPECT_FALSE (p.isDirty());
    EXPECT_TRUE (p.recordQuantizeEnabled);
    EXPECT_EQ (p.getMasterBus()->getName(), "Master");
}

TEST (ProjectQueries, FuzzyTrackNames)
{
    Project p;
    for (auto* n : { "Bass", "Bass 2", "Lead", "Kick Drums", "Drums" })
        p.addTrack (n, TrackType::audio);

    const struct { const char* query; const char* expected; } cases[] = {
        { "BASS", "Bass" }, { "2", "Bass 2" }, { "lead synth", nullptr }, { "drums", "Drums" },
        { "", nullptr }, { "   ", nullptr }, { " lead ", "Lead" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query);
        auto* found = p.findTrackByFuzzyName (c.query);
        EXPECT_EQ (found == nullptr ? juce::String ("<none>") : found->getName(),
                   c.expected == nullptr ? juce::String ("<none>") : juce::String (c.expected));
    }
}

TEST (ProjectQueries, AudibilityFollowsFolderMutesAndSolo)
{
    Project p;
    auto* outer = p.addTrack ("Outer", TrackType::folder);
    auto* inner = p.addTrack ("Inner", TrackType::folder);
    auto* leaf = p.addTrack ("Leaf", TrackType::audio);
    auto* other = p.addTrack ("Other", TrackType::audio);
    ASSERT_TRUE (p.addTrackToFolder (inner->getId(), outer->getId()));
    ASSERT_TRUE (p.addTrackToFolder (leaf->getId(), inner->getId()));

    EXPECT_TRUE (p.shouldTrackBeAudible (leaf->getId()));
    inner->setMuted (true);
    EXPECT_FALSE (p.shouldTrackBeAudible (leaf->getId()));
    inner->setMuted (false);
    other->setSoloed (true);
    EXPECT_FALSE (p.shouldTrackBeAudible (leaf->getId()));
    EXPECT_TRUE (p.shouldTrackBeAudible (other->getId()));
    outer->setSoloed (true);
    EXPECT_FALSE (p.shouldTrackBeAudible (leaf->getId())); // a soloed folder does not lift its children
    EXPECT_FALSE (p.shouldTrackBeAudible (juce::Uuid()));
}

TEST (ProjectQueries, LengthTypesAndRouting)
{
    Project p;
    auto* a = p.addTrack ("A", TrackType::audio);
    p.addTrack ("F", TrackType::folder);
    a->addClip (std::make_unique<Clip> ("c", ClipType::audio, TimeRange { 0.0, 0, 32.0, 0 }));
    p.getMarkerTrack()->addSection ("S", 30.0, 20.0, juce::Colours::red);
    EXPECT_DOUBLE_EQ (p.getProjectLengthInBeats(), 32.0);
    p.getMarkerTrack()->addMarker ("M", 40.0, juce::Colours::red);
    EXPECT_DOUBLE_EQ (p.getProjectLengthInBeats(), 40.0);

    EXPECT_EQ (p.getTracksByType (TrackType::folder).size(), 1u);
    EXPECT_EQ (p.getTracksRoutedToBus (juce::Uuid::null()).size(), 2u);
    auto* bus = p.addBus ("B", BusType::submix);
    a->getRouting().setOutputBusId (bus->getId());
    EXPECT_EQ (p.getTracksRoutedToBus (bus->getId()), std::vector<Track*> { a });
}

TEST (ProjectVCAGroups, AddRemoveAndLookups)
{
    Project p;
    auto* t = p.addTrack ("T", TrackType::audio);
    auto* g1 = p.addVCAGroup ("One");
    auto* g2 = p.addVCAGroup ("VCA Group");
    auto* g3 = p.addVCAGroup ("Three");
    for (auto* g : { g2, g3 })
    {
        g->addLinkedTrack (t->getId());
        t->addVCAGroupId (g->getId());
    }

    EXPECT_EQ (p.getVCAGroupByName ("vca group"), g2);
    EXPECT_EQ (p.getVCAGroupsForTrack (t->getId()), (std::vector<VCAGroup*> { g2, g3 }));
    EXPECT_FALSE (p.removeVCAGroup (juce::Uuid()));
    const auto g2Id = g2->getId();
    EXPECT_TRUE (p.removeVCAGroup (g2Id));
    EXPECT_FALSE (t->isInVCAGroup (g2Id));
    EXPECT_EQ (p.getVCAGroup (g1->getId()), g1);
    EXPECT_EQ (p.getNumVCAGroups(), 2);
}
