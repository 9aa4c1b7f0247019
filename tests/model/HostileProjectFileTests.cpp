#include "ProjectTestHelpers.h"

#include "model/AtomicFileWriter.h"
#include "model/MidiPattern.h"
#include "model/PatternLibrary.h"
#include "model/ProjectFileReader.h"
#include "support/MessagePump.h"

#include <chrono>
#include <future>
#include <sys/stat.h>

namespace kavrodaw::model::test
{
namespace
{
juce::File readerFixture (const juce::String& name)
{
    return juce::File (KAVRO_PROJECT_READER_FIXTURES).getChildFile (name);
}

/** Loads on another thread with the message loop running, so that a hang shows as a failure, not a stuck test. */
bool loadsInTime (Project& project, const juce::File& file, bool& loaded)
{
    auto done = std::async (std::launch::async, [&] { return project.load (file); });
    const auto finished = kavrodaw::test::pumpUntil ([&] { return done.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                                                     30000);
    kavrodaw::test::pumpFor (50);
    if (finished)
        loaded = done.get();
    return finished;
}

juce::var mappingWeight (const Project& p)
{
    const auto mappings = p.getProjectPresetMappings();
    return mappings.isEmpty() ? juce::var() : mappings.getReference (0).getProperty ("weight", {});
}
} // namespace

TEST (HostileProjectFile, EachFixtureGivesTheRightContentOrAClearErrorNeverAHang)
{
    struct Case { const char* fixture; bool loads; const char* name; const char* log; };
    const Case cases[] = {
        { "valid.kdaw",                    true,  "Real", "" },
        { "empty_instruction.kdaw",        false, "",     "[ERROR] Project::load: invalid XML: XML holds a processing instruction" },
        { "comment_injection.kdaw",        true,  "Real", "" },
        { "comment_mentions_projectx.kdaw",true,  "Real", "" },
        { "deep_nest.kdaw",                false, "",     "[ERROR] Project::load: invalid XML: elements nested more than 256 deep" },
        { "deep_nest_fallback.kdaw",       false, "",     "[ERROR] Project::load: invalid XML: XML nested more than 256 levels deep" },
        { "deep_mapping_json.kdaw",        true,  "Deep mapping", "[WARN] Project::load: a mapping's JSON was not read: JSON nested more than 256" },
        { "concatenated.kdaw",             true,  "Real", "[INFO] Project::load: detected concatenated project data; loading newest snapshot" },
        { "truncated.kdaw",                false, "",     "[ERROR] Project::load: invalid XML: " },
        { "entity_swallows_markup.kdaw",   false, "",     "[ERROR] Project::load: invalid XML: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fixture);
        ASSERT_TRUE (readerFixture (c.fixture).existsAsFile());

        LogCapture log;
        Project project ("Before");
        bool loaded = false;
        ASSERT_TRUE (loadsInTime (project, readerFixture (c.fixture), loaded)) << "the load did not return";
        EXPECT_EQ (loaded, c.loads) << log.get().joinIntoString ("\n");
        EXPECT_EQ (project.getMetadata().name, c.loads ? juce::String (c.name) : juce::String ("Before"));

        if (juce::String (c.log).isNotEmpty())
        {
            EXPECT_TRUE (log.contains (c.log)) << log.get().joinIntoString ("\n");
        }

        if (! juce::String (c.fixture).startsWith ("concatenated") && ! juce::String (c.fixture).startsWith ("entity"))
        {
            EXPECT_FALSE (log.contains ("concatenated"));
        }
    }

    // The real document's values, not the comment's, and the mapping's number exactly.
    Project project;
    ASSERT_TRUE (project.load (readerFixture ("comment_injection.kdaw")));
    ASSERT_EQ (project.getNumTracks(), 1);
    EXPECT_EQ (project.getTracks()[0]->getName(), "Drums");
    EXPECT_TRUE (mappingWeight (project).isDouble());
    EXPECT_EQ ((double) mappingWeight (project), 0.30000000000000004);
}

TEST (HostileProjectFile, BothReaderPathsRefuseDeepNestsBeforeAnyParserRecursesIntoThem)
{
    // Deep enough to overflow the stack of a recursive parser many times over.
    const auto deep = juce::String::repeatedString ("<Tracks>", 500000);
    for (const auto& prefix : { juce::String ("<Project>"), juce::String ("<Project>text") })
    {
        SCOPED_TRACE (prefix);
        const auto text = prefix + deep;
        juce::MemoryInputStream input (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
        const auto result = ProjectFileReader::read (input);
        EXPECT_FALSE (result.tree.isValid());
        EXPECT_TRUE (result.error.contains ("nested more than 256")) << result.error;
    }

    // A document after a truncated one, each opened by its declaration, is still the one read.
    const auto twoDocuments = juce::String ("<?xml version=\"1.0\"?><Project><Tracks><Track name=\"cut\"/>")
                              + "<?xml version=\"1.0\"?>\n<Project formatVersion=\"1\"><Metadata name=\"Second\"/></Project>";
    juce::MemoryInputStream input (twoDocuments.toRawUTF8(), twoDocuments.getNumBytesAsUTF8(), false);
    const auto result = ProjectFileReader::read (input);
    ASSERT_TRUE (result.tree.isValid()) << result.error;
    EXPECT_TRUE (result.concatenated);
    EXPECT_EQ (result.tree.getChildWithName ("Metadata")["name"].toString(), "Second");
}

TEST (HostileProjectFile, AFifoOrAFolderIsNotReadAsAProject)
{
    TempFolder temp;
    const auto fifo = temp.file ("song.kdaw");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    LogCapture log;
    Project project ("Before");
    bool loaded = true;
    ASSERT_TRUE (loadsInTime (project, fifo, loaded));
    EXPECT_FALSE (loaded);
    EXPECT_EQ (project.getMetadata().name, "Before");
    EXPECT_TRUE (log.contains ("is not a regular file")) << log.get().joinIntoString ("\n");
}

TEST (HostileProjectFile, AFullDiskFailsSaveSaveAsAndAutosaveAndKeepsEverything)
{
    TempFolder temp;
    const auto file = temp.file ("song.kdaw");
    const auto other = temp.file ("other.kdaw");
    const auto autosave = Project::getAutosaveFileForProjectFile (file);

    Project p ("Song");
    for (int i = 0; i < 20; ++i)
        p.addTrack ("Track " + juce::String (i), TrackType::audio);
    ASSERT_TRUE (p.save (file));
    ASSERT_TRUE (p.save (other));
    ASSERT_TRUE (p.saveAutosaveCopy (autosave));
    ASSERT_TRUE (p.save (file));

    juce::MemoryBlock fileBefore, otherBefore, autosaveBefore;
    file.loadFileAsData (fileBefore);
    other.loadFileAsData (otherBefore);
    autosave.loadFileAsData (autosaveBefore);

    p.addTrack ("Unsaved", TrackType::midi);
    ASSERT_TRUE (p.isDirty());

    LogCapture log;
    AtomicFileWriter::setByteLimitForTesting (1024);
    const bool saved = p.save (file);
    const bool savedAs = p.save (other);
    const bool autosaved = p.saveAutosaveCopy (autosave);
    AtomicFileWriter::setByteLimitForTesting (-1);

    EXPECT_FALSE (saved);
    EXPECT_FALSE (savedAs);
    EXPECT_FALSE (autosaved);
    EXPECT_TRUE (p.isDirty());
    EXPECT_EQ (p.getMetadata().filePath, file.getFullPathName());
    EXPECT_TRUE (p.getLastSaveError().contains ("No space left on device")) << p.getLastSaveError();
    EXPECT_TRUE (log.contains ("[ERROR] Project::save: "));
    EXPECT_TRUE (log.contains ("[ERROR] Project::saveAutosaveCopy: "));

    juce::MemoryBlock fileAfter, otherAfter, autosaveAfter;
    file.loadFileAsData (fileAfter);
    other.loadFileAsData (otherAfter);
    autosave.loadFileAsData (autosaveAfter);
    EXPECT_EQ (fileAfter, fileBefore);
    EXPECT_EQ (otherAfter, otherBefore);
    EXPECT_EQ (autosaveAfter, autosaveBefore);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*tmp*"), 0);

    // With room again the same project saves.
    EXPECT_TRUE (p.save (file));
    EXPECT_FALSE (p.isDirty());
}

TEST (ProjectRoundTrip, PatternsMappingsAndAwkwardDoublesComeBackValueForValue)
{
    TempFolder temp;
    Project p ("Round trip");
    auto* track = p.addTrack ("Lead", TrackType::midi);
    track->setVolumeDb (-3.0000000000000004f);
    track->setPan (0.1f + 0.2f);

    auto* library = p.getPatternLibrary();
    auto pattern = std::make_unique<MidiPattern> ("Groove");
    pattern->setGenre ("neo soul, late night");
    pattern->addTag ("has, comma");
    pattern->setLengthBeats (1.2000000000000002);
    const auto id = pattern->getId();
    library->addPattern (std::move (pattern));
    library->setPatternGenre (id, PatternGenre::Jazz);
    library->setPatternTags (id, { "swing, light", "brush", "" });
    library->setPatternKeywords (id, { "a,b", "c" });
    library->updateLastUsed (id);

    auto* numbers = new juce::DynamicObject();
    const juce::var keepNumbers (numbers); // the project may keep a copy of its own
    numbers->setProperty ("id", "preset-1");
    numbers->setProperty ("weight", 1.2000000000000002);
    numbers->setProperty ("count", 7);
    numbers->setProperty ("big", (juce::int64) 1 << 40);
    numbers->setProperty ("whole", 2.0);
    numbers->setProperty ("tiny", (0.1 + 0.2) * 1.0e-12);
    numbers->setProperty ("name", "Pad");
    p.setProjectPresetMappings ({ keepNumbers });

    auto* text = new juce::DynamicObject();
    text->setProperty ("id", "sample-1");
    text->setProperty ("path", "/samples/kick.wav");
    p.setProjectSampleMappings ({ juce::var (text) });

    const auto file = temp.file ("round.kdaw");
    ASSERT_TRUE (p.save (file));

    Project loaded;
    ASSERT_TRUE (loaded.load (file));

    // Patterns: the catalogue's genre and the pattern's own, tags with commas, times to the millisecond.
    const auto* back = loaded.getPatternLibrary()->getPattern (id);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getGenre(), "neo soul, late night");
    EXPECT_TRUE (back->hasTag ("has, comma"));
    EXPECT_EQ (back->getLengthBeats(), 1.2000000000000002);
    const auto* before = library->getMetadata (id);
    const auto* after = loaded.getPatternLibrary()->getMetadata (id);
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->genre, PatternGenre::Jazz);
    EXPECT_EQ (after->tags, before->tags);
    EXPECT_EQ (after->keywords, before->keywords);
    EXPECT_EQ (after->addedAt, before->addedAt);
    EXPECT_EQ (after->lastUsed, before->lastUsed);
    EXPECT_EQ (after->useCount, before->useCount);

    // Mappings: numbers stay numbers of the same value, text stays text.
    const auto mapping = loaded.getProjectPresetMappings().getReference (0);
    for (const auto& property : numbers->getProperties())
    {
        SCOPED_TRACE (property.name.toString());
        const auto value = mapping.getProperty (property.name, {});
        EXPECT_EQ (value.isString(), property.value.isString());
        EXPECT_EQ (value.isDouble(), property.value.isDouble());
        if (property.value.isDouble())
            EXPECT_EQ ((double) value, (double) property.value);
        else
            EXPECT_EQ (value.toString(), property.value.toString());
    }
    EXPECT_EQ (loaded.getProjectSampleMappings().getReference (0).getProperty ("path", {}).toString(), "/samples/kick.wav");

    // Track values and the whole tree: what was saved is what comes back.
    EXPECT_EQ (loaded.getTracks()[0]->getVolumeDb(), track->getVolumeDb());
    EXPECT_EQ (loaded.getTracks()[0]->getPan(), track->getPan());
    EXPECT_TRUE (loaded.toValueTree().getChildWithName ("Tracks").isEquivalentTo (p.toValueTree().getChildWithName ("Tracks")));

    // A library written in the older form (local times to the second, tags split at commas) still reads.
    auto older = loaded.getPatternLibrary()->toValueTree();
    auto element = older.getChildWithName ("Patterns").getChild (0);
    element.removeProperty ("tagList", nullptr);
    element.removeProperty ("patternGenre", nullptr);
    element.setProperty ("addedAt", "2024-03-05 10:20:30", nullptr);
    const auto fromOlder = PatternLibrary::fromValueTree (older);
    const auto* olderMeta = fromOlder->getMetadata (id);
    EXPECT_EQ (olderMeta->tags, juce::StringArray ({ "swing", " light", "brush", "" }));
    EXPECT_EQ (olderMeta->addedAt, juce::Time (2024, 2, 5, 10, 20, 30, 0, true));
    EXPECT_EQ (fromOlder->getPattern (id)->getGenre(), "Jazz");
}

TEST (ProjectFolders, AFourThousandDeepFolderChainLoadsWithItsLinksKept)
{
    TempFolder temp;
    Project p ("Chain");
    Track* parent = nullptr;
    for (int i = 0; i < 4000; ++i)
    {
        auto* t = p.addTrack ("Folder " + juce::String (i), TrackType::folder);
        if (parent != nullptr)
        {
            t->setParentTrackId (parent->getId());
            parent->addChildTrackId (t->getId());
        }
        parent = t;
    }

    const auto file = temp.file ("chain.kdaw");
    ASSERT_TRUE (p.save (file));

    Project loaded;
    ASSERT_TRUE (loaded.load (file));
    ASSERT_EQ (loaded.getNumTracks(), 4000);
    for (int i = 1; i < 4000; ++i)
        ASSERT_EQ (loaded.getTracks()[(size_t) i]->getParentTrackId(), loaded.getTracks()[(size_t) i - 1]->getId()) << i;

    // A cycle at the end of a long chain is cut where it closes, once.
    auto tree = p.toValueTree();
    auto tracks = tree.getChildWithName ("Tracks");
    tracks.getChild (0).setProperty ("parentTrackId", tracks.getChild (3999)["id"], nullptr);
    const auto cyclic = temp.file ("cycle.kdaw");
    ASSERT_TRUE (cyclic.replaceWithText (tree.toXmlString()));
    LogCapture log;
    Project withCycle;
    ASSERT_TRUE (withCycle.load (cyclic));
    EXPECT_TRUE (log.contains ("folder cycle through")) << log.get().joinIntoString ("\n");
    int roots = 0;
    for (const auto& t : withCycle.getTracks())
        roots += t->hasParent() ? 0 : 1;
    EXPECT_EQ (roots, 1);
}
} // namespace kavrodaw::model::test
