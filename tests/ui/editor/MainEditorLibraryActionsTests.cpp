#include "mcp/MCPServer.h"
#include "ai/chat/AICommandProcessor.h"
#include "EditorTestSupport.h"
#include "LibraryEditorSupport.h"
#include "ScriptedDialogs.h"

#include "app/AppSettings.h"
#include "library/catalogue/manager/SampleLibraryWiring.h"
#include "model/TrackActions.h"
#include "plugins/PluginHost.h"
#include "plugins/internal/InternalStockPlugins.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/SampleLibraryUi.h"
#include "ui/library/SampleBrowser.h"
#include "ui/library/SampleFoldersPanel.h"

#include <cstdlib>

namespace kavrodaw::test
{
using namespace libraryeditor;

namespace
{
    struct LibraryEditor : ::testing::Test
    {
        ScopedLibraryFlag flag { true };
        EditorHarness h;
        std::shared_ptr<ScriptedDialogs::Script> script = std::make_shared<ScriptedDialogs::Script>();

        void SetUp() override
        {
            h.loadDemo();
            h.editor->setDialogs (std::make_unique<ScriptedDialogs> (script));
        }
        ui::MainEditor& editor() { return *h.editor; }
        ui::SampleLibraryFeature& samples() { return h.editor->getFeatures().sampleLibrary(); }
        ui::SampleLibraryUi& ui() { return *samples().getSampleLibraryUi(); }
        library::SampleLibraryDatabase& db() { return samples().getSampleLibrary()->getManager().getDatabase(); }

        /** Makes the track's instrument the stock pad sampler, loaded. */
        stock::KavroSamplerPlugin* makeSampler (const juce::Uuid& id)
        {
            auto& track = *editor().getProject().getTrack (id);
            juce::PluginDescription description;
            EXPECT_TRUE (plugins::InternalStockPlugins::fillDescriptionFor (plugins::InternalStockPlugins::samplerId, description));
            const plugins::PluginDescription d (description);
            track.setInstrumentPlugin (std::make_unique<model::PluginState> (d.createIdentifierString(), d.name, d.pluginFormatName));
            (void) editor().getSession().getInstruments().ensureLoaded (track);
            return dynamic_cast<stock::KavroSamplerPlugin*> (track.getInstrumentHost()->getInstanceForOwner());
        }

        stock::ui::SampleBrowserEntry entryFor (juce::int64 id)
        {
            return ui::SampleBrowser::recordToEntry (*db().getById (id));
        }
    };

    /** The texts of a menu's items, sub-menus as "name>" and separators as "-". */
    juce::StringArray itemTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            texts.add (item.isSeparator ? juce::String ("-") : item.subMenu != nullptr ? item.text + ">" : item.text);
        }
        return texts;
    }

    int idOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return it.getItem().itemID;
        return 0;
    }

    juce::String padPath (stock::KavroSamplerPlugin& sampler, int pad)
    {
        juce::String path;
        int frames = 0;
        sampler.peekSampleForPadForUi (pad, path, frames);
        return path;
    }
} // namespace

TEST_F (LibraryEditor, TheRowMenuListsItsItemsAndEveryPadOfEverySampler)
{
    const auto ids = addRecords (db(), h.appData.getRoot().getChildFile ("lib"), { { "kick", 120.0, {}, "kick" } });
    std::vector<ui::librarymenu::SamplerTarget> targets;
    const juce::StringArray plain { "Find Similar", "Preview in Context", "Load to Track", "-", "Reveal in File Manager", "-",
                                    "Assign Tags...", "Set BPM...", "Set Key...", "Set Type...", "-", "Re-analyze",
                                    "Remove from Library" };
    EXPECT_EQ (itemTexts (ui::librarymenu::buildSampleRowMenu (samples(), targets)), plain) << "no sampler: no sampler item";
    EXPECT_TRUE (targets.empty());

    auto* keys = makeSampler (h.demoInfo.keysTrack);
    auto* pad = makeSampler (h.demoInfo.padTrack);
    ASSERT_TRUE (keys != nullptr && pad != nullptr);
    const auto kick = h.appData.getRoot().getChildFile ("lib/kick.wav");
    keys->loadSampleForPad (0, kick);
    for (int p = 0; p < 16; ++p)
        pad->loadSampleForPad (p, kick); // every pad full

    const auto menu = ui::librarymenu::buildSampleRowMenu (samples(), targets);
    auto texts = itemTexts (menu);
    EXPECT_EQ (texts[3], "Load to Sampler>");
    texts.remove (3);
    EXPECT_EQ (texts, plain);

    const auto& project = editor().getProject();
    const auto keysName = project.getTrack (h.demoInfo.keysTrack)->getName();
    const auto padName = project.getTrack (h.demoInfo.padTrack)->getName();
    const auto* samplers = subMenu (menu, "Load to Sampler");
    ASSERT_NE (samplers, nullptr);
    EXPECT_EQ (itemTexts (*samplers), juce::StringArray (keysName + ">", padName + ">")) << "in track order";

    const auto* first = subMenu (*samplers, keysName);
    const auto firstTexts = itemTexts (*first);
    ASSERT_EQ (firstTexts.size(), 18);
    EXPECT_EQ (firstTexts[0], "Pad 1: kick");
    EXPECT_EQ (firstTexts[1], "Pad 2 (empty)");
    EXPECT_EQ (firstTexts[15], "Pad 16 (empty)");
    EXPECT_EQ (firstTexts[16], "-");
    EXPECT_EQ (firstTexts[17], "Add to Next Empty Slot (Pad 2)");
    EXPECT_EQ (idOf (*first, "Pad 1: kick"), 100);
    EXPECT_EQ (idOf (*first, "Add to Next Empty Slot (Pad 2)"), 116);

    const auto secondTexts = itemTexts (*subMenu (*samplers, padName));
    EXPECT_EQ (secondTexts.size(), 16) << "all pads full: no next-empty item";
    EXPECT_EQ (idOf (*subMenu (*samplers, padName), "Pad 16: kick"), 132) << "ids run on across the samplers";
    ASSERT_EQ (targets.size(), 33u);
    EXPECT_EQ (targets[16].trackId, h.demoInfo.keysTrack);
    EXPECT_EQ (targets[16].pad, 1);
}

TEST_F (LibraryEditor, PadLoadsFollowTheTrackThroughReordersAndStopAtItsDeletion)
{
    const auto ids = addRecords (db(), h.appData.getRoot().getChildFile ("lib"), { { "snare", {}, {}, {} } });
    auto* keys = makeSampler (h.demoInfo.keysTrack);
    auto* pad = makeSampler (h.demoInfo.padTrack);
    ASSERT_TRUE (keys != nullptr && pad != nullptr);
    std::vector<ui::librarymenu::SamplerTarget> targets;
    ui::librarymenu::buildSampleRowMenu (samples(), targets);
    const auto entry = entryFor (ids[0]);

    // The keys track moves to the top while the menu is open: its own pad 3 still loads.
    auto& project = editor().getProject();
    int keysIndex = -1;
    for (int i = 0; i < project.getNumTracks(); ++i)
        if (project.getTrackByIndex (i)->getId() == h.demoInfo.keysTrack)
            keysIndex = i;
    ASSERT_TRUE (editor().getUndoManager().perform (new model::MoveTrackAction (project, keysIndex, 0)));
    ui::librarymenu::handleSampleRowChoice (samples(), 100 + 2, entry, targets);
    EXPECT_TRUE (padPath (*keys, 2).endsWith ("snare.wav"));
    EXPECT_TRUE (padPath (*pad, 2).isEmpty());
    EXPECT_TRUE (h.log.contains ("[INFO] SampleBrowser: loaded \"snare\" to " + project.getTrack (h.demoInfo.keysTrack)->getName()
                                 + " pad 3"));

    // Ids past the list, and a track deleted meanwhile: nothing.
    ui::librarymenu::handleSampleRowChoice (samples(), 100 + (int) targets.size(), entry, targets);
    const auto padTargets = 100 + 16 + 1; // the keys track's pads and its next-empty item come first
    ASSERT_TRUE (project.removeTrack (h.demoInfo.padTrack));
    ui::librarymenu::handleSampleRowChoice (samples(), padTargets + 4, entry, targets);
    EXPECT_TRUE (padPath (*keys, 4).isEmpty());
    EXPECT_TRUE (padPath (*pad, 4).isEmpty()) << "the retired track's sampler is left alone";
}

TEST_F (LibraryEditor, EditsStoreOnlyWhatTheyMeanAndRemovalKeepsTheFile)
{
    const auto folder = h.appData.getRoot().getChildFile ("lib");
    const auto ids = addRecords (db(), folder, { { "kick", 120.0, "Cm", "kick, punchy" } });
    const auto entry = entryFor (ids[0]);

    struct Case
    {
        int item;
        const char* text;
        double bpm;
        const char* key;
        const char* tags;
    };
    const Case cases[] = {
        { 6, "0", 120.0, "Cm", "kick, punchy" },     { 6, "-5", 120.0, "Cm", "kick, punchy" },
        { 6, "abc", 120.0, "Cm", "kick, punchy" },   { 6, "1e999", 120.0, "Cm", "kick, punchy" },
        { 6, "12abc", 120.0, "Cm", "kick, punchy" }, { 6, "128", 128.0, "Cm", "kick, punchy" },
        { 7, "", 128.0, "Cm", "kick, punchy" },      { 7, "F#m", 128.0, "F#m", "kick, punchy" },
        { 8, "snare", 128.0, "F#m", "snare" },       { 5, "a \"b\", $(touch x)", 128.0, "F#m", "a \"b\", $(touch x)" },
        { 5, "", 128.0, "F#m", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.item) + " " + c.text);
        ui::librarymenu::applySampleEdit (samples(), c.item, entry, c.text);
        const auto r = db().getById (ids[0]);
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (r->bpm.value_or (-1.0), c.bpm);
        EXPECT_EQ (r->key.value_or ("none"), c.key);
        EXPECT_EQ (r->tags.value_or ("none"), c.tags);
    }
    EXPECT_TRUE (h.log.contains ("[INFO] SampleBrowser: BPM set to 128 for kick"));
    EXPECT_TRUE (h.log.contains ("[INFO] SampleBrowser: key set to F#m for kick"));
    EXPECT_TRUE (h.log.contains ("[INFO] SampleBrowser: type set to snare for kick"));

    // Through the box: the initial text, then the typed one on "OK"; "Cancel" stores nothing.
    juce::String shownTitle, shownText;
    script->onAlert = [&] (juce::AlertWindow& w)
    {
        shownTitle = w.getName();
        shownText = w.getTextEditorContents ("bpm");
        w.getTextEditor ("bpm")->setText ("140.5");
        return 1;
    };
    ui::librarymenu::handleSampleRowChoice (samples(), 6, entryFor (ids[0]), {});
    EXPECT_EQ (shownTitle, "Set BPM");
    EXPECT_EQ (shownText, "128.0");
    EXPECT_EQ (db().getById (ids[0])->bpm.value_or (0.0), 140.5);
    script->onAlert = [] (juce::AlertWindow& w) { w.getTextEditor ("bpm")->setText ("90"); return 0; };
    ui::librarymenu::handleSampleRowChoice (samples(), 6, entryFor (ids[0]), {});
    EXPECT_EQ (db().getById (ids[0])->bpm.value_or (0.0), 140.5);

    // A row deleted meanwhile: no success logged.
    const auto gone = entryFor (ids[0]);
    ui::librarymenu::handleSampleRowChoice (samples(), 10, gone, {});
    EXPECT_FALSE (db().getById (ids[0]).has_value());
    EXPECT_TRUE (folder.getChildFile ("kick.wav").existsAsFile()) << "the file stays";
    EXPECT_TRUE (h.log.contains ("[INFO] SampleBrowser: removed from library: kick"));
    h.log.lines->clear();
    EXPECT_FALSE (ui::librarymenu::applySampleEdit (samples(), 6, gone, "100"));
    EXPECT_FALSE (h.log.containsStartingWith ("[INFO] SampleBrowser: BPM set to"));
}

TEST_F (LibraryEditor, ReAnalysisTakesTheSampleAgain)
{
    const auto ids = addRecords (db(), h.appData.getRoot().getChildFile ("lib"), { { "loop", 93.0, "Am", "loop" } });
    ASSERT_TRUE (db().getUnanalysedSamples().empty());
    auto& worker = h.editor->getFeatures().sampleLibrary().getSampleLibrary()->getManager().getAnalysisWorker();
    ui::librarymenu::handleSampleRowChoice (samples(), 9, entryFor (ids[0]), {});
    EXPECT_TRUE (h.log.contains ("[INFO] SampleBrowser: re-analysis queued for loop"));
    ASSERT_TRUE (pumpUntil ([&] { return db().getById (ids[0])->bpm.has_value() && ! worker.isAnalysing(); }, 20000)) << h.log.all();
    EXPECT_TRUE (db().getUnanalysedSamples().empty());
}

TEST_F (LibraryEditor, DropsImportAudioAndRegisterFoldersWithoutTouchingAnalysedValues)
{
    const auto root = h.appData.getRoot().getChildFile ("drops");
    const auto loud = root.getChildFile ("KICK.WAV");
    ASSERT_TRUE (writeTone (loud, 22050));
    const auto text = root.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("x"));
    const auto empty = root.getChildFile ("Empty Pack");
    ASSERT_TRUE (empty.createDirectory());
    const auto pack = root.getChildFile ("Pack \"$(touch PWNED)\" \xd0\x91");
    ASSERT_TRUE (writeTone (pack.getChildFile ("Sub/snare.flac.wav")));
    ASSERT_TRUE (writeTone (pack.getChildFile ("hat.Wav")));
    ASSERT_TRUE (pack.getChildFile ("corrupt.wav").replaceWithText ("RIFF...."));
    ASSERT_TRUE (pack.createSymbolicLink (pack.getChildFile ("loop"), true)); // a link loop

    // A text file: nothing importable.
    EXPECT_EQ (samples().importDroppedSampleFiles ({ text.getFullPathName() }), 0);
    EXPECT_TRUE (h.log.contains ("[WARN] MainEditor::onFilesDropped: 0 importable items found in 1 dropped path(s) "
                                 "(non-audio files, empty directories, or unreadable paths)"));
    // An empty folder: registered as a pack, nothing imported.
    EXPECT_EQ (samples().importDroppedSampleFiles ({ empty.getFullPathName() }), 0);
    EXPECT_TRUE (db().getPackByRootPath (empty.getFullPathName()).has_value());

    // A known path keeps its tempo, key and tags; capitals in the extension are fine.
    library::SampleRecord old;
    old.path = loud.getFullPathName();
    old.name = "old name";
    old.source = "user";
    const auto id = db().upsertSample (old);
    ASSERT_TRUE (db().updateAnalysis (id, 101.0, juce::String ("Gm"), juce::String ("kick, old")));
    ASSERT_TRUE (writeTone (loud, 44100));
    EXPECT_EQ (samples().importDroppedSampleFiles ({ loud.getFullPathName(), pack.getFullPathName(), "/no/such/file.wav",
                                                    "relative.wav" }),
               4);
    EXPECT_TRUE (h.log.contains ("[INFO] SampleBrowser: imported 4 file(s)"));
    const auto known = db().getById (id);
    EXPECT_EQ (known->source, "import");
    EXPECT_EQ (known->name, "KICK");
    EXPECT_EQ (known->durationMs, 1000);
    EXPECT_EQ (known->bpm.value_or (0.0), 101.0);
    EXPECT_EQ (known->key.value_or (""), "Gm");
    EXPECT_EQ (known->tags.value_or (""), "kick, old");

    const auto corrupt = db().getByPath (pack.getChildFile ("corrupt.wav").getFullPathName());
    ASSERT_TRUE (corrupt.has_value());
    EXPECT_EQ (corrupt->durationMs, 0) << "imported without a reader";
    EXPECT_EQ (corrupt->source, pack.getFileName());
    EXPECT_TRUE (db().getByPath (pack.getChildFile ("hat.Wav").getFullPathName()).has_value());
    EXPECT_TRUE (db().getPackByRootPath (pack.getFullPathName()).has_value());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("PWNED").exists());
}

TEST_F (LibraryEditor, RevealHandsTheFolderToTheOpenerAsOneArgument)
{
    // A stand-in opener on PATH writes each argument on a line of its own.
    const auto bin = h.appData.getRoot().getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto log = h.appData.getRoot().getChildFile ("opener.log");
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.getFullPathName()
                                         + "'; done\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const auto folder = h.appData.getRoot().getChildFile ("a\"$(touch PWNED)`touch PWNED2`");
    const auto ids = addRecords (db(), folder, { { "kick", {}, {}, {} } });
    ui::librarymenu::handleSampleRowChoice (samples(), 4, entryFor (ids[0]), {});
    const bool written = pumpUntil ([&] { return log.existsAsFile() && log.loadFileAsString().isNotEmpty(); });
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    ASSERT_TRUE (written);
    EXPECT_EQ (log.loadFileAsString(), folder.getFullPathName() + "\n") << "one argument, the folder";
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("PWNED").exists());
    EXPECT_FALSE (folder.getChildFile ("PWNED").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("PWNED2").exists());
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
TEST_F (LibraryEditor, FoldersAreAddedFromTheBrowserTheMenuAndTheSamplePoolAndABadOneIsRefusedWithItsReason)
{
    const auto root = h.appData.getRoot().getChildFile ("Samples");
    ASSERT_TRUE (root.getChildFile ("Drums").createDirectory());
    ASSERT_TRUE (writeTone (root.getChildFile ("Drums/kick.wav")));
    ASSERT_TRUE (root.getChildFile ("Drums/bad.wav").replaceWithText ("not audio"));
    const auto loop = root.getChildFile ("loop");
    ASSERT_TRUE (loop.createSymbolicLink (loop, true));

    // An empty catalogue: the browser says how to fill it and offers the button.
    samples().showSampleBrowserDock (true);
    auto& browser = *ui().browser;
    browser.setEntries ({});
    EXPECT_TRUE (browser.isShowingEmptyLibraryHint());
    EXPECT_TRUE (browser.getAddFolderButton().isVisible());
    EXPECT_EQ (browser.getEmptyHint().getText(), "No samples in the library yet. Add a folder of samples, or drop one here.");
    // A first page of rows that arrives after the browser opened takes the hint away.
    {
        stock::ui::SampleBrowserEntry row;
        row.name = "Kick";
        row.filePath = root.getChildFile ("Kick.wav").getFullPathName();
        browser.appendEntries ({ row }, false);
        EXPECT_FALSE (browser.isShowingEmptyLibraryHint());
        EXPECT_FALSE (browser.getAddFolderButton().isVisible());
        browser.setEntries ({});
        EXPECT_TRUE (browser.isShowingEmptyLibraryHint());
    }

    // The browser's button asks for a folder and adds it.
    script->openAnswers.push_back (root.getChildFile ("Drums"));
    // The toast says the folder is being scanned; when the scan ends, what it found and what
    // it left out show there in its place.
    browser.getAddFolderButton().triggerClick();
    const juce::String scanned ("Sample library scanned: 1 indexed out of 2 found; 1 unreadable, left out (bad.wav).");
    EXPECT_TRUE (pumpUntil ([&] { return editor().getStatusToast()->getMessage() == scanned; }, 30000))
        << editor().getStatusToast()->getMessage();
    EXPECT_TRUE (AppSettings::getSampleLibraryRoots().contains (root.getChildFile ("Drums").getFullPathName()));
    EXPECT_TRUE (db().getPackByRootPath (root.getChildFile ("Drums").getFullPathName()).has_value());

    // Settings > "Sample pool..." lists the folders; a bad folder is refused there with its reason.
    const auto settings = editor().createSettingsMenu();
    EXPECT_EQ (idOf (settings, "Sample pool..."), 2005);
    EXPECT_EQ (idOf (settings, "Add sample folder..."), 2012);
    editor().handleSettingsMenu (2005);
    auto* pool = samples().getSampleFoldersPanel();
    ASSERT_NE (pool, nullptr);
    EXPECT_EQ (pool->getFolders(), juce::StringArray (root.getChildFile ("Drums").getFullPathName()));

    const struct
    {
        const char* label;
        juce::File folder;
        juce::String message;
    } refused[] = {
        { "the disk root", juce::File ("/"),
          "\"/\" cannot be added to the sample library: it is the root of the disk; choose the folder that holds your samples." },
        { "a link loop", loop, "\"" + loop.getFullPathName() + "\" cannot be added to the sample library: it is a link that loops or leads nowhere." },
        { "a folder already there", root.getChildFile ("Drums"),
          "\"" + root.getChildFile ("Drums").getFullPathName() + "\" is already in the sample library." },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.label);
        script->openAnswers.push_back (c.folder);
        pool->getAddButton().triggerClick();
        pumpFor (50);
        ASSERT_NE (script->lastNotice(), nullptr);
        EXPECT_EQ (script->lastNotice()->message, c.message);
        EXPECT_EQ (pool->getStatus(), c.message);
        EXPECT_EQ (pool->getFolders().size(), 1);
    }

    // The list is editable: the menu item adds, Remove takes a folder out again.
    script->openAnswers.push_back (root);
    editor().handleSettingsMenu (2012);
    EXPECT_EQ (pool->getFolders().size(), 2);
    EXPECT_TRUE (pumpUntil ([&] { return pool->getStatus().startsWith ("Sample library scanned: "); }, 120000)) << pool->getStatus();
    EXPECT_TRUE (pool->getStatus().contains ("unreadable, left out (bad.wav")) << pool->getStatus();
    pool->getList().selectRow (0);
    pool->getRemoveButton().triggerClick();
    pumpFor (50);
    EXPECT_EQ (pool->getFolders(), juce::StringArray (root.getFullPathName()));
    EXPECT_TRUE (pool->getStatus().startsWith ("Removed \"" + root.getChildFile ("Drums").getFullPathName() + "\""));

    // What the toast says while a folder's scan runs.
    ASSERT_TRUE (root.getChildFile ("Keys").createDirectory());
    juce::String message;
    EXPECT_TRUE (samples().addSampleLibraryFolder (root.getChildFile ("Keys"), message));
    EXPECT_EQ (message, "Added \"Keys\" to the sample library, scanning it now.");
    EXPECT_TRUE (pumpUntil ([&] { return pool->getStatus().startsWith ("Sample library scanned: "); }, 120000)) << pool->getStatus();
}
} // namespace kavrodaw::test
