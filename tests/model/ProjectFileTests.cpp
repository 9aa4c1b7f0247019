#include "ProjectTestHelpers.h"

#include "model/ActionExecutor.h"
#include "model/AtomicFileWriter.h"
#include "model/PluginLookup.h"
#include "model/TrackActions.h"

#include <limits>

using namespace kavrodaw::model;
using namespace kavrodaw::model::test;

namespace
{
/** A project that uses every element the file holds. */
std::unique_ptr<Project> makeFullProject (const juce::File& audioFile)
{
    auto p = std::make_unique<Project> ("Full");
    p->setAuthor ("Ann");
    p->setDescription ("every element");
    p->setMusicalKey ("f#", "major");
    p->setTempo (97.5);
    p->getTempoMap().addTempoChange ({ 16.0, 140.0, 3, 4 });
    p->getTransportState().setLoopStartBeat (2.0);
    p->getTransportState().setMetronomeEnabled (true);

    auto* bus = p->addBus ("Reverb", BusType::auxSend);
    bus->setVolumeDb (-6.0f);
    bus->addPlugin (std::make_unique<PluginState> ("kavro.stock.reverb", "Reverb", "KavroInternal"));
    p->getMasterBus()->addPlugin (std::make_unique<PluginState> ("kavro.stock.eq", "EQ", "KavroInternal"));

    auto* folder = p->addTrack ("Drums", TrackType::folder);
    auto* audio = p->addTrack ("Loop", TrackType::audio);
    auto* synth = p->addTrack ("Lead", TrackType::instrument);
    EXPECT_TRUE (p->addTrackToFolder (audio->getId(), folder->getId()));
    folder->setFolderCollapsed (true);

    TimeRange range;
    range.startBeat = 4.0;
    range.endBeat = 12.0;
    auto audioClip = std::make_unique<Clip> ("Loop clip", ClipType::audio, range);
    audioClip->getOrCreateAudioData().sourceFilePath = audioFile.getFullPathName();
    audioClip->getOrCreateAudioData().gainDb = -3.0f;
    audio->addClip (std::move (audioClip));
    audio->setVolumeDb (-4.5f);
    audio->setPan (0.25f);

    auto midiClip = std::make_unique<Clip> ("Riff", ClipType::midi, range);
    MidiNote note;
    note.noteNumber = 64;
    note.startBeat = 0.5;
    midiClip->getOrCreateMidiData().addNote (note);
    synth->addClip (std::move (midiClip));

    auto instrument = std::make_unique<PluginState> ("kavro.stock.synth", "ZOVad", "KavroInternal");
    juce::MemoryBlock blob ("state-bytes", 11);
    instrument->setState (blob);
    synth->setInstrumentPlugin (std::move (instrument));
    synth->addPlugin (std::make_unique<PluginState> ("kavro.stock.delay", "Delay", "KavroInternal"));
    auto monitor = std::make_unique<PluginState> ("kavro.stock.eq", "Analyser", "KavroInternal");
    monitor->setSlotIndex (1);
    monitor->setMonitorOnly (true);
    synth->addPlugin (std::move (monitor));

    SendConfig send;
    send.destinationBusId = bus->getId();
    send.setGainDb (-12.0f);
    synth->getRouting().addSend (send);

    auto* lane = synth->getOrCreateLane (synth->getAutomatableParameters()[0]);
    lane->addPoint (0.0, 0.5f);
    lane->addPoint (8.0, 0.9f, AutomationCurveType::linear, 0.0f);

    auto* group = p->addVCAGroup ("Band");
    group->addLinkedTrack (synth->getId());
    synth->addVCAGroupId (group->getId());
    group->getOrCreateVolumeLane()->addPoint (1.0, 0.3f);

    p->getMarkerTrack()->addMarker ("Start", 0.0, juce::Colours::yellow);
    p->getMarkerTrack()->addSection ("Chorus", 16.0, 8.0, juce::Colours::red);

    auto pattern = std::make_unique<MidiPattern> ("Groove");
    pattern->setLengthBeats (4.0);
    pattern->addNote (note);
    p->getPatternLibrary()->addPattern (std::move (pattern));

    auto* plain = new juce::DynamicObject(); // owned by the var
    plain->setProperty ("id", "m1");
    plain->setProperty ("trackName", "Lead");
    plain->setProperty ("weight", 0.5);
    p->upsertProjectPresetMapping (juce::var (plain));

    auto* nested = new juce::DynamicObject(); // owned by the var
    nested->setProperty ("id", "s1");
    nested->setProperty ("enabled", true);
    nested->setProperty ("notes", juce::Array<juce::var> { 36, 38 });
    nested->setProperty ("not an xml name", "x");
    p->upsertProjectSampleMapping (juce::var (nested));
    return p;
}

juce::ValueTree child (const juce::ValueTree& root, const char* name)
{
    return root.getChildWithName (juce::Identifier (name));
}

struct AlwaysAvailable final : PluginLookup
{
    bool isPluginAvailableForState (const PluginState& s) const override { return s.getPluginId() != "gone"; }
};
} // namespace

TEST (ProjectFile, SaveAndLoadRoundTripEveryElement)
{
    TempFolder temp;
    const auto audioFile = temp.file ("loop.wav");
    ASSERT_TRUE (audioFile.replaceWithText ("not really audio"));

    auto original = makeFullProject (audioFile);
    ASSERT_TRUE (original->save (temp.file ("full")));
    EXPECT_FALSE (original->isDirty());
    EXPECT_EQ (original->getMetadata().filePath, temp.file ("full.kdaw").getFullPathName());

    Project loaded;
    ASSERT_TRUE (loaded.load (temp.file ("full.kdaw")));
    EXPECT_FALSE (loaded.isDirty());

    const auto a = original->toValueTree();
    const auto b = loaded.toValueTree();
    for (auto* name : { "Tracks", "Buses", "MasterBus", "TempoMap", "MarkerTrack", "PatternLibrary", "VCAGroups" })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (child (a, name).isEquivalentTo (child (b, name))) << child (b, name).toXmlString();
    }

    const auto& m = loaded.getMetadata();
    EXPECT_EQ (m.name, "Full");
    EXPECT_EQ (m.author, "Ann");
    EXPECT_EQ (m.description, "every element");
    EXPECT_EQ (m.keyRoot, "F#");
    EXPECT_EQ (m.keyScale, "major");
    EXPECT_EQ (m.createdTime.toMilliseconds(), original->getMetadata().createdTime.toMilliseconds());
    EXPECT_EQ (m.modifiedTime.toMilliseconds(), original->getMetadata().modifiedTime.toMilliseconds());
    EXPECT_DOUBLE_EQ (loaded.getTempo(), 97.5);
    EXPECT_EQ (loaded.getNumTracks(), 3);
    EXPECT_EQ (loaded.getTracks()[1]->getParentTrackId(), loaded.getTracks()[0]->getId());
    EXPECT_TRUE (loaded.getTransportState().isMetronomeEnabled());

    // A monitor-only insert stays one; the one beside it is not.
    const auto& inserts = loaded.getTracks()[2]->getPlugins();
    ASSERT_EQ (inserts.size(), 2u);
    EXPECT_FALSE (inserts[0]->isMonitorOnly());
    EXPECT_TRUE (inserts[1]->isMonitorOnly());

    // Plain mappings keep their attributes; the one with a list, a boolean and
    // a name that is no XML name comes back whole through its JSON form.
    const auto presets = loaded.getProjectPresetMappings();
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ (presets[0]["trackName"].toString(), "Lead");
    const auto samples = loaded.getProjectSampleMappings();
    ASSERT_EQ (samples.size(), 1);
    EXPECT_EQ (juce::JSON::toString (samples[0], true), juce::JSON::toString (original->getProjectSampleMappings()[0], true));
}

TEST (ProjectFile, SavedTextAndTargetNames)
{
    TempFolder temp;
    const struct { const char* given; const char* written; } cases[] = {
        // A typed extension is kept: the project's is added after the name as typed.
        { "song", "song.kdaw" }, { "song.KDAW", "song.KDAW" }, { "song.xml", "song.xml.kdaw" }, { "Mix 1.5", "Mix 1.5.kdaw" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        Project p ("Names");
        ASSERT_TRUE (p.save (temp.file (c.given)));
        const auto written = temp.file (c.written);
        ASSERT_TRUE (written.existsAsFile());
        EXPECT_EQ (p.getMetadata().filePath, written.getFullPathName());

        const auto text = written.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        EXPECT_FALSE (text.containsChar ('\r'));
        EXPECT_TRUE (text.contains ("<Project formatVersion=\"1\">"));
    }

    // No temporary file is left behind.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*tmp*"), 0);
}

TEST (ProjectFile, TheWrittenFileIsTheProjectTreesXmlText)
{
    TempFolder temp;
    auto p = makeFullProject (temp.file ("loop.wav"));
    p->addTrack ("Empty", TrackType::audio);
    const auto file = temp.file ("same.kdaw");
    ASSERT_TRUE (p->saveAutosaveCopy (file));

    // juce's text, except that doubles are written exactly: juce keeps 15 to
    // 16 digits, the file as many as it takes to read back the same double.
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    const auto sameText = [&format] (const juce::File& written, const Project& project)
    {
        const auto expected = juce::StringArray::fromLines (project.toValueTree().createXml()->toString (format));
        const auto actual = juce::StringArray::fromLines (written.loadFileAsString());
        ASSERT_EQ (actual.size(), expected.size());
        for (int i = 0; i < actual.size(); ++i)
        {
            if (actual[i] == expected[i])
                continue;

            // Only number attributes may differ, and only in their last digits.
            const auto a = juce::StringArray::fromTokens (actual[i], " ", "\"");
            const auto e = juce::StringArray::fromTokens (expected[i], " ", "\"");
            ASSERT_EQ (a.size(), e.size()) << actual[i];
            for (int t = 0; t < a.size(); ++t)
            {
                if (a[t] == e[t])
                    continue;
                const auto x = a[t].fromFirstOccurrenceOf ("=\"", false, false).upToLastOccurrenceOf ("\"", false, false);
                const auto y = e[t].fromFirstOccurrenceOf ("=\"", false, false).upToLastOccurrenceOf ("\"", false, false);
                EXPECT_NEAR (x.getDoubleValue(), y.getDoubleValue(), std::abs (y.getDoubleValue()) * 1.0e-14) << a[t] << " vs " << e[t];
            }
        }
    };
    sameText (file, *p);

    Project empty ("Nothing");
    ASSERT_TRUE (empty.saveAutosaveCopy (file));
    sameText (file, empty);
}

TEST (ProjectFile, StreamedAndFallbackReadsGiveTheSameProject)
{
    TempFolder temp;
    const auto audioFile = temp.file ("loop.wav");
    ASSERT_TRUE (audioFile.replaceWithText ("not really audio"));
    auto original = makeFullProject (audioFile);
    const auto plain = temp.file ("plain.kdaw");
    ASSERT_TRUE (original->saveAutosaveCopy (plain));

    const auto withDoctype = temp.file ("doctype.kdaw");
    // A CDATA section is read only by juce::XmlDocument (and gives no element).
    ASSERT_TRUE (withDoctype.replaceWithText (plain.loadFileAsString().replace ("<Project formatVersion=\"1\">",
                                                                               "<Project formatVersion=\"1\"><![CDATA[ x ]]>")));

    Project streamed;
    Project parsed;
    ASSERT_TRUE (streamed.load (plain));
    ASSERT_TRUE (parsed.load (withDoctype));

    const auto a = streamed.toValueTree();
    const auto b = parsed.toValueTree();
    ASSERT_EQ (a.getNumChildren(), b.getNumChildren());
    for (int i = 0; i < a.getNumChildren(); ++i)
    {
        SCOPED_TRACE (a.getChild (i).getType().toString());
        if (! a.getChild (i).hasType ("Metadata"))
        {
            EXPECT_TRUE (a.getChild (i).isEquivalentTo (b.getChild (i))) << a.getChild (i).toXmlString();
        }
    }
    EXPECT_TRUE (child (a, "Tracks").isEquivalentTo (child (original->toValueTree(), "Tracks")));
}

TEST (ProjectFile, NewestSnapshotIsFoundWhereverItStarts)
{
    TempFolder temp;
    Project older ("Older");
    older.addTrack ("Old", TrackType::audio);
    Project newer ("Newer");
    newer.addTrack ("Newest", TrackType::audio);
    const auto first = older.toValueTree().toXmlString();
    const auto second = newer.toValueTree().toXmlString().fromFirstOccurrenceOf ("?>", false, false).trimStart();

    // The second "<Project" starts a few bytes before, on and after the
    // boundaries at which the file is searched.
    constexpr int boundary = 1 << 20;
    for (const int offset : { boundary - 7, boundary - 3, boundary, boundary + 1 })
    {
        SCOPED_TRACE (offset);
        const auto text = first + juce::String::repeatedString (" ", offset - first.length()) + second;
        ASSERT_EQ (text.indexOf (first.length(), "<Project"), offset);

        const auto file = temp.file ("appended.kdaw");
        ASSERT_TRUE (file.replaceWithText (text));
        Project p;
        LogCapture log;
        ASSERT_TRUE (p.load (file));
        EXPECT_EQ (trackNames (p), std::vector<juce::String> { "Newest" });
        EXPECT_TRUE (log.contains ("loading newest snapshot"));
    }
}

TEST (ProjectFile, ElementsNestedBeyondAnyProjectAreRefused)
{
    TempFolder temp;
    const auto file = temp.file ("deep.kdaw");
    ASSERT_TRUE (file.replaceWithText ("<Project>" + juce::String::repeatedString ("<Tracks>", 200000)));

    Project p ("Untouched");
    LogCapture log;
    EXPECT_FALSE (p.load (file));
    EXPECT_TRUE (log.contains ("Project::load: invalid XML: elements nested more than")) << log.get().joinIntoString ("\n");
    EXPECT_EQ (p.getName(), "Untouched");
}

TEST (ProjectFile, LoadPathsLogTheirExactTexts)
{
    TempFolder temp;
    Project source ("Two");
    source.addTrack ("Only", TrackType::audio);
    const auto doc = source.toValueTree().toXmlString();

    struct Case
    {
        const char* label;
        juce::String content;
        bool loads;
        juce::String logLine;
    };

    const Case cases[] = {
        { "invalid XML", "<Project formatVersion=\"1\"><Metadata", false, "[ERROR] Project::load: invalid XML: " },
        { "not a project", "<Song/>", false, "[ERROR] Project::load: root ValueTree is not a valid Project" },
        { "concatenated", doc + "\n" + doc.replace ("Only", "Newest"), true,
          "[INFO] Project::load: detected concatenated project data; loading newest snapshot" },
        { "newer version", doc.replace ("formatVersion=\"1\"", "formatVersion=\"7\""), true,
          "[WARN] Project::load: file format version 7 is newer than this build (1); attempting load anyway." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = temp.file (juce::String (c.label).replaceCharacter (' ', '_') + ".kdaw");
        ASSERT_TRUE (file.replaceWithText (c.content));

        Project p ("Before");
        p.addTrack ("Kept", TrackType::midi);
        LogCapture log;
        EXPECT_EQ (p.load (file), c.loads);
        EXPECT_TRUE (log.get().size() > 0 && log.get()[0].startsWith (c.logLine)) << log.get().joinIntoString ("\n");

        if (c.loads)
            EXPECT_EQ (trackNames (p).back(), juce::String (c.label) == "concatenated" ? "Newest" : "Only");
        else
            EXPECT_EQ (trackNames (p), std::vector<juce::String> { "Kept" });
    }

    // A missing file fails silently and changes nothing.
    Project p ("Before");
    LogCapture log;
    EXPECT_FALSE (p.load (temp.file ("nothing-here.kdaw")));
    EXPECT_TRUE (log.get().isEmpty());
    EXPECT_EQ (p.getName(), "Before");
}

TEST (ProjectFile, MissingAudioFileIsLoggedAndTheFlagRecomputedOnEveryLoad)
{
    TempFolder temp;
    const auto audioFile = temp.file ("take.wav");
    ASSERT_TRUE (audioFile.replaceWithText ("x"));

    Project p ("Audio");
    auto* track = p.addTrack ("Vox", TrackType::audio);
    auto clip = std::make_unique<Clip> ("Verse", ClipType::audio, TimeRange { 0.0, 0, 4.0, 0 });
    clip->getOrCreateAudioData().sourceFilePath = audioFile.getFullPathName();
    track->addClip (std::move (clip));
    ASSERT_TRUE (p.save (temp.file ("a.kdaw")));

    auto missingFlag = [] (const Project& q) { return q.getTracks()[0]->getClips()[0]->getAudioData()->sourceFileMissing; };

    audioFile.deleteFile();
    Project loaded;
    {
        LogCapture log;
        ASSERT_TRUE (loaded.load (temp.file ("a.kdaw")));
        EXPECT_TRUE (log.get().contains ("[WARN] Project::load: missing audio file for clip \"Verse\": " + audioFile.getFullPathName()));
    }
    EXPECT_TRUE (missingFlag (loaded));
    ASSERT_TRUE (loaded.save (temp.file ("a.kdaw")));

    // The file came back: the saved mark does not stick.
    ASSERT_TRUE (audioFile.replaceWithText ("x"));
    ASSERT_TRUE (loaded.load (temp.file ("a.kdaw")));
    EXPECT_FALSE (missingFlag (loaded));
}

TEST (ProjectFile, AClipThatEndsBeforeItStartsIsPlacedOnTheTimelineWithALogLine)
{
    TempFolder temp;
    Project p ("Spans");
    auto* track = p.addTrack ("Keys", TrackType::midi);
    const struct
    {
        const char* name;
        TimeRange saved;
        double start, end;
    } cases[] = {
        { "reversed at the end", { 1.0e6, 0, 0.0, 0 }, 1.0e6 - 4.0, 1.0e6 },
        { "infinite end", { 8.0, 0, std::numeric_limits<double>::infinity(), 0 }, 8.0, 12.0 },
        { "negative start", { -4.0, 0, 4.0, 0 }, 0.0, 8.0 },
        { "sound", { 16.0, 0, 24.0, 0 }, 16.0, 24.0 },
    };
    for (const auto& c : cases)
        track->addClip (std::make_unique<Clip> (c.name, ClipType::midi, c.saved));
    ASSERT_TRUE (p.save (temp.file ("spans.kdaw")));

    Project loaded;
    LogCapture log;
    ASSERT_TRUE (loaded.load (temp.file ("spans.kdaw")));
    EXPECT_TRUE (log.contains ("clip \"reversed at the end\" on track \"Keys\" spanned 1e+06..0 beats, placed at 999996..1e+06"))
        << log.get().joinIntoString ("\n");
    EXPECT_FALSE (log.contains ("\"sound\""));

    const auto& clips = loaded.getTracks()[0]->getClips();
    ASSERT_EQ (clips.size(), std::size (cases));
    for (size_t i = 0; i < clips.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_DOUBLE_EQ (clips[i]->getRange().startBeat, cases[i].start);
        EXPECT_DOUBLE_EQ (clips[i]->getRange().endBeat, cases[i].end);
    }
}

// A track whose saved output names no bus of the project (an agent's create_tracks gave each new
// track a random id) plays into the master: it is opened so, and a route to the master then
// finds it there already.
TEST (ProjectFile, AnOutputNamingNoBusOpensAsTheMasterMixWithALogLine)
{
    TempFolder temp;
    Project p ("Outputs");
    auto* bus = p.addBus ("Verb", BusType::auxSend);
    auto* lost = p.addTrack ("Lost", TrackType::audio);
    auto* onBus = p.addTrack ("Wet", TrackType::audio);
    auto* onMaster = p.addTrack ("Dry", TrackType::audio);
    lost->getRouting().setOutputBusId (juce::Uuid());
    onBus->getRouting().setOutputBusId (bus->getId());
    ASSERT_TRUE (p.save (temp.file ("outputs.kdaw")));

    Project loaded;
    LogCapture log;
    ASSERT_TRUE (loaded.load (temp.file ("outputs.kdaw")));
    EXPECT_TRUE (log.contains ("track \"Lost\" played into a bus the project does not have: it plays into the master mix, as it did"))
        << log.get().joinIntoString ("\n");
    EXPECT_TRUE (loaded.getTrackByName ("Lost")->getRouting().getOutputBusId().isNull());
    EXPECT_EQ (loaded.getTrackByName ("Wet")->getRouting().getOutputBusId(), loaded.getBusByName ("Verb")->getId());
    EXPECT_TRUE (loaded.getTrackByName ("Dry")->getRouting().getOutputBusId().isNull());
    EXPECT_FALSE (log.contains ("\"Wet\"")) << "a track on a bus of the project is left alone";
    (void) onMaster;
}

TEST (ProjectFile, MissingPluginsAreMarkedFromTheLookup)
{
    TempFolder temp;
    Project p;
    auto* t = p.addTrack ("Keys", TrackType::instrument);
    t->addPlugin (std::make_unique<PluginState> ("gone", "Gone", "VST3"));
    t->setInstrumentPlugin (std::make_unique<PluginState> ("kavro.stock.synth", "ZOVad", "KavroInternal"));
    ASSERT_TRUE (p.save (temp.file ("plugins.kdaw")));

    AlwaysAvailable lookup;
    Project loaded;
    ASSERT_TRUE (loaded.load (temp.file ("plugins.kdaw"), &lookup));
    EXPECT_TRUE (loaded.getTracks()[0]->getPlugin (0)->isPluginMissing());
    EXPECT_FALSE (loaded.getTracks()[0]->getInstrumentPlugin()->isPluginMissing());
}

TEST (ProjectFile, AFailingWriterLeavesThePreviousFileByteIdentical)
{
    TempFolder temp;
    const auto file = temp.file ("keep.kdaw");
    Project p ("Keep");
    p.addTrack ("One", TrackType::audio);
    ASSERT_TRUE (p.save (file));
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    // A stream that accepts a little and then fails, like a full disk.
    struct FailingStream final : juce::OutputStream
    {
        explicit FailingStream (const juce::File& f) : inner (f) {}
        bool write (const void* data, size_t n) override { return inner.write (data, std::min<size_t> (n, 100)) && n <= 100; }
        void flush() override { inner.flush(); }
        bool setPosition (juce::int64 pos) override { return inner.setPosition (pos); }
        juce::int64 getPosition() override { return inner.getPosition(); }
        juce::FileOutputStream inner;
    };

    AtomicFileWriter::setByteLimitForTesting (1000);
    p.addTrack ("Two", TrackType::audio);
    LogCapture log;
    EXPECT_FALSE (p.save (file));
    AtomicFileWriter::setByteLimitForTesting (-1);

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (before, after);
    EXPECT_TRUE (p.isDirty());
    EXPECT_TRUE (p.getLastSaveError().isNotEmpty());
    EXPECT_TRUE (log.contains ("[ERROR] Project::save: "));
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*tmp*"), 0);

    // Saving into a folder that does not exist fails the same way.
    EXPECT_FALSE (p.save (temp.file ("no-such-folder").getChildFile ("x.kdaw")));
}

TEST (ProjectFile, NewerFormatFileIsKeptBesideTheFirstSaveOverIt)
{
    TempFolder temp;
    const auto file = temp.file ("future.kdaw");
    Project source ("Future");
    const auto newer = source.toValueTree().toXmlString().replace ("formatVersion=\"1\"", "formatVersion=\"3\"");
    ASSERT_TRUE (file.replaceWithText (newer));

    Project p;
    ASSERT_TRUE (p.load (file));
    ASSERT_TRUE (p.save (file));

    const auto backup = Project::getNewerFormatBackupFile (file, 3);
    ASSERT_TRUE (backup.existsAsFile());
    EXPECT_EQ (backup.loadFileAsString(), newer);
    EXPECT_TRUE (file.loadFileAsString().contains ("formatVersion=\"1\""));

    // Only the first save keeps a copy.
    backup.deleteFile();
    ASSERT_TRUE (p.save (file));
    EXPECT_FALSE (backup.existsAsFile());
}

TEST (ProjectFile, AutosaveAndLockAreNamedAfterTheirProjectAndRecoverySavesToTheUsersFile)
{
    TempFolder temp;
    const auto songA = temp.file ("a.kdaw");
    const auto songB = temp.file ("b.kdaw");
    EXPECT_NE (Project::getAutosaveFileForProjectFile (songA), Project::getAutosaveFileForProjectFile (songB));
    EXPECT_NE (Project::getLockFileForProjectFile (songA), Project::getLockFileForProjectFile (songB));
    EXPECT_EQ (Project::getProjectFileForAutosaveFile (Project::getAutosaveFileForProjectFile (songA)), songA);
    EXPECT_EQ (Project::getProjectFileForAutosaveFile (songA), juce::File());

    Project p ("A");
    p.addTrack ("Saved", TrackType::audio);
    ASSERT_TRUE (p.save (songA));
    p.createProjectLockFile();
    const auto lockText = Project::getLockFileForProjectFile (songA).loadFileAsString();
    EXPECT_TRUE (lockText.endsWith ("\r\n"));
    EXPECT_FALSE (Project::shouldOfferRecovery (songA)); // no autosave yet

    p.addTrack ("Unsaved", TrackType::audio);
    const auto autosave = Project::getAutosaveFileForProjectFile (songA);
    ASSERT_TRUE (p.saveAutosaveCopy (autosave));
    EXPECT_TRUE (p.isDirty());
    autosave.setLastModificationTime (songA.getLastModificationTime() + juce::RelativeTime::seconds (5));
    EXPECT_TRUE (Project::shouldOfferRecovery (songA));
    EXPECT_FALSE (Project::shouldOfferRecovery (songB));

    Project recovered;
    ASSERT_TRUE (recovered.load (autosave));
    EXPECT_EQ (trackNames (recovered), (std::vector<juce::String> { "Saved", "Unsaved" }));
    EXPECT_EQ (recovered.getMetadata().filePath, songA.getFullPathName());
    EXPECT_TRUE (recovered.isDirty());

    ASSERT_TRUE (recovered.saveToCurrentPath());
    Project check;
    ASSERT_TRUE (check.load (songA));
    EXPECT_EQ (check.getNumTracks(), 2);

    p.removeProjectLockFile();
    EXPECT_FALSE (Project::getLockFileForProjectFile (songA).exists());
}

TEST (ProjectFile, LoadAndNewProjectClearTheUndoHistory)
{
    TempFolder temp;
    Project p;
    juce::UndoManager um;
    ActionExecutor executor (um, p);
    ASSERT_TRUE (p.save (temp.file ("empty.kdaw")));

    ASSERT_TRUE (executor.perform (std::make_unique<AddTrackAction> (p, "T", TrackType::audio)));
    auto* track = p.getTrackByIndex (0);
    ASSERT_TRUE (executor.perform (std::make_unique<SetTrackPropertyAction> (p, *track, SetTrackPropertyAction::volume, -3.0)));
    EXPECT_TRUE (um.canUndo());

    ASSERT_TRUE (p.load (temp.file ("empty.kdaw")));
    EXPECT_FALSE (um.canUndo());
    EXPECT_FALSE (executor.undo());

    ASSERT_TRUE (executor.perform (std::make_unique<AddTrackAction> (p, "U", TrackType::audio)));
    p.createNewEmpty ("Fresh");
    EXPECT_FALSE (um.canUndo());
    EXPECT_EQ (p.getNumTracks(), 0);
}

TEST (ProjectFile, CorruptFilesFailCleanlyOrLoadRepaired)
{
    TempFolder temp;
    Project source ("Fixture");
    auto* f = source.addTrack ("Folder", TrackType::folder);
    auto* c = source.addTrack ("Inner", TrackType::folder);
    source.addTrack ("Plain", TrackType::audio);
    ASSERT_TRUE (source.addTrackToFolder (c->getId(), f->getId()));
    const auto good = source.toValueTree().toXmlString();
    const auto folderId = f->getId().toString();
    const auto childId = c->getId().toString();

    // The outer folder names the inner one as its parent: a cycle.
    auto cyclic = source.toValueTree();
    cyclic.getChildWithName ("Tracks").getChild (0).setProperty ("parentTrackId", childId, nullptr);

    // Two tracks with one id, and a clip id used twice.
    auto duplicated = source.toValueTree();
    duplicated.getChildWithName ("Tracks").getChild (1).setProperty ("id", folderId, nullptr);

    // Non-finite numbers in metadata and a track.
    auto nans = source.toValueTree();
    nans.getChildWithName ("Metadata").setProperty ("sampleRate", "nan", nullptr);
    nans.getChildWithName ("Tracks").getChild (1).setProperty ("volumeDb", "inf", nullptr);

    // 10 MB of attribute text.
    auto huge = source.toValueTree();
    huge.getChildWithName ("Tracks").getChild (1).setProperty ("name", juce::String::repeatedString ("x", 10 * 1024 * 1024), nullptr);

    struct Case
    {
        const char* label;
        juce::String text;
        bool loads;
        juce::String logLine;
    };

    const Case cases[] = {
        { "truncated", good.substring (0, good.length() / 2), false, "Project::load: invalid XML: " },
        { "empty", "", false, "Project::load: invalid XML: " },
        { "not XML", "{\"project\": true}", false, "Project::load: invalid XML: " },
        { "wrong root", "<Projectile formatVersion=\"1\"/>", false, "Project::load: root ValueTree is not a valid Project" },
        { "folder cycle", cyclic.toXmlString(), true, "folder cycle" },
        { "duplicate ids", duplicated.toXmlString(), true, "id(s) missing or duplicated" },
        { "NaN values", nans.toXmlString(), true, "sample rate out of range" },
        { "10 MB attribute", huge.toXmlString(), true, "A track named \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\": the name was cut to 1024 characters" },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.label);
        const auto file = temp.file ("corrupt.kdaw");
        ASSERT_TRUE (file.replaceWithText (tc.text));

        Project p ("Untouched");
        p.addTrack ("Existing", TrackType::audio);
        LogCapture log;
        EXPECT_EQ (p.load (file), tc.loads);
        EXPECT_TRUE (log.contains (tc.logLine)) << log.get().joinIntoString ("\n");

        if (! tc.loads)
        {
            EXPECT_EQ (p.getName(), "Untouched");
            EXPECT_EQ (trackNames (p), std::vector<juce::String> { "Existing" });
            continue;
        }

        // Whatever was repaired, ids are unique and every hierarchy walk ends.
        std::set<juce::String> ids;
        for (const auto& t : p.getTracks())
        {
            EXPECT_TRUE (ids.insert (t->getId().toString()).second);
            EXPECT_LE (p.getFolderDepth (t->getId()), 4);
            EXPECT_FALSE (p.isDescendantOf (t->getId(), t->getId()));
            (void) p.shouldTrackBeAudible (t->getId());
            (void) p.isTrackVisibleInHierarchy (t->getId());
            EXPECT_LE (t->getName().length(), 1024);
            EXPECT_TRUE (std::isfinite (t->getVolumeDb()));
        }
        EXPECT_DOUBLE_EQ (p.getMetadata().sampleRate, 44100.0);
    }
}

TEST (ProjectFile, AFileHoldingSurrogateHalvesAsReferencesOpensWithEveryTrack)
{
    // Earlier builds stored a character past U+FFFF that had reached them as
    // two halves as two references ("&#55356;&#57273;"), which XML refuses.
    TempFolder temp;
    Project original ("Halves");
    original.addTrack ("Keys", TrackType::instrument);
    auto* byHand = original.addTrack ("By Hand", TrackType::instrument);
    TimeRange range;
    range.startBeat = 0.0;
    range.endBeat = 4.0;
    auto clip = std::make_unique<Clip> ("Riff", ClipType::midi, range);
    MidiNote note;
    note.noteNumber = 62;
    clip->getOrCreateMidiData().addNote (note);
    byHand->addClip (std::move (clip));
    original.addBus ("Verb", BusType::auxSend);
    original.getMarkerTrack()->addMarker ("Verse", 8.0, juce::Colours::yellow);
    const auto saved = temp.file ("clean.kdaw");
    ASSERT_TRUE (original.save (saved));

    const auto text = saved.loadFileAsString()
                          .replace ("name=\"Keys\"", "name=\"Keys &#55356;&#57273;\"")
                          .replace ("name=\"Verb\"", "name=\"Verb &#55356;\"")
                          .replace ("name=\"Verse\"", "name=\"&#57273;Verse\"");
    ASSERT_TRUE (text.contains ("&#55356;&#57273;") && text.contains ("Verb &#55356;") && text.contains ("&#57273;Verse"));

    const auto emoji = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9");
    const auto fffd = juce::String::fromUTF8 ("\xef\xbf\xbd");
    const struct
    {
        const char* label;
        juce::String text;
    } forms[] = {
        { "streamed", text },
        // A CDATA section is read only by the fallback parser.
        { "fallback", text.replace ("<Project formatVersion=\"1\">", "<Project formatVersion=\"1\"><![CDATA[ x ]]>") },
    };

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.label);
        const auto file = temp.file (juce::String (form.label) + ".kdaw");
        ASSERT_TRUE (file.replaceWithText (form.text));

        Project loaded;
        ASSERT_TRUE (loaded.load (file));
        EXPECT_EQ (trackNames (loaded), (std::vector<juce::String> { "Keys " + emoji, "By Hand" }));
        ASSERT_EQ (loaded.getTracks()[1]->getClips().size(), 1u);
        EXPECT_EQ (loaded.getTracks()[1]->getClips()[0]->getMidiData()->notes.size(), 1u);
        ASSERT_EQ (loaded.getNumBuses(), 1);
        EXPECT_EQ (loaded.getBuses()[0]->getName(), "Verb " + fffd);
        ASSERT_EQ (loaded.getMarkerTrack()->getNumMarkers(), 1);
        EXPECT_EQ (loaded.getMarkerTrack()->getMarkers()[0]->getName(), fffd + "Verse");

        // Saved again, it holds only references every reader takes, and reads back the same.
        const auto again = temp.file (juce::String (form.label) + "-again.kdaw");
        ASSERT_TRUE (loaded.save (again));
        EXPECT_FALSE (again.loadFileAsString().contains ("&#55356;"));
        Project reread;
        ASSERT_TRUE (reread.load (again));
        EXPECT_EQ (trackNames (reread), trackNames (loaded));
        EXPECT_EQ (reread.getBuses()[0]->getName(), loaded.getBuses()[0]->getName());
        EXPECT_EQ (reread.getMarkerTrack()->getMarkers()[0]->getName(), loaded.getMarkerTrack()->getMarkers()[0]->getName());
    }
}
