#include "mcp/MCPServer.h"
#include "ai/chat/AICommandProcessor.h"
#include "EditorTestSupport.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/StemsFeature.h"
#include "LibraryEditorSupport.h"

#include "app/AppSettings.h"
#include "library/catalogue/manager/SampleLibraryWiring.h"
#include "model/TrackActions.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/SampleLibraryUi.h"

namespace kavrodaw::test
{
using namespace libraryeditor;

TEST (MainEditorLibrary, WithTheFlagOffNothingExistsAndShowingTheBrowserOnlyWarns)
{
    ScopedLibraryFlag flag (false);
    EditorHarness h;
    auto& editor = *h.editor;
    EXPECT_EQ (editor.getFeatures().sampleLibrary().getSampleLibrary(), nullptr);
    EXPECT_EQ (editor.getFeatures().sampleLibrary().getSampleLibraryUi(), nullptr);
    EXPECT_EQ (editor.getAudioEngine().getSamplePreviewPlayer(), nullptr);
    EXPECT_EQ (editor.getAICommandProcessor()->getRegistry().getSampleLibraryDatabase(), nullptr);
    EXPECT_EQ (editor.getAICommandProcessor()->getRegistry().getEmbeddingIndex(), nullptr);

    const int children = editor.getNumChildComponents();
    editor.getFeatures().sampleLibrary().toggleSampleBrowser();
    editor.getFeatures().sampleLibrary().detachSampleBrowser();
    editor.getFeatures().sampleLibrary().loadSampleToTrack (juce::File(), "x");
    EXPECT_TRUE (h.log.contains ("[WARN] MainEditor::toggleSampleBrowser: sample browser overlay is null -- the sample library "
                                 "subsystem is disabled by feature flag. Enable sample_library on the Flags tab of Developer > Debug Tools Window, then restart."))
        << h.log.all();
    EXPECT_EQ (editor.getNumChildComponents(), children);
    EXPECT_FALSE (editor.getFeatures().sampleLibrary().isSampleBrowserDetached());
    EXPECT_EQ (editor.getFeatures().sampleLibrary().importDroppedSampleFiles ({ "/tmp/a.wav" }), 0);
    EXPECT_TRUE (h.log.contains ("[WARN] MainEditor::onFilesDropped: sampleLibraryManager_ is null -- import aborted (sample "
                                 "library subsystem disabled?)"));
}

TEST (MainEditorLibrary, TheWiringHandsOutTheCatalogueAndReportsScansAndAnalysis)
{
    ScopedLibraryFlag flag (true);

    // No roots (and no Splice folder): nothing is scanned.
    {
        EditorHarness h;
        auto* library = h.editor->getFeatures().sampleLibrary().getSampleLibrary();
        ASSERT_NE (library, nullptr);
        auto* ui = h.editor->getFeatures().sampleLibrary().getSampleLibraryUi();
        ASSERT_NE (ui, nullptr);
        ASSERT_NE (ui->browser, nullptr);
        EXPECT_FALSE (ui->browser->isVisible());
        EXPECT_EQ (ui->browser->getParentComponent(), h.editor.get());
        auto& registry = h.editor->getAICommandProcessor()->getRegistry();
        EXPECT_EQ (registry.getSampleLibraryDatabase(), &library->getManager().getDatabase());
        EXPECT_EQ (registry.getEmbeddingIndex(), &library->getEmbeddingIndex());
        EXPECT_EQ (h.editor->getAudioEngine().getSamplePreviewPlayer(), &library->getPreviewPlayer());
        EXPECT_EQ (ui->browser->getDatabase(), &library->getManager().getDatabase());
        EXPECT_EQ (ui->browser->getDetailPane(), ui->detailPane.get());
        EXPECT_EQ (ui->detailPane->thumbnailCache, &library->getThumbnailCache());
        EXPECT_EQ (ui->freesoundPanel->previewPlayer, &library->getPreviewPlayer());
        pumpFor (300);
        EXPECT_EQ (library->getManager().getScanner().getFilesFound(), 0);
        EXPECT_FALSE (ui->browser->scanningActive);

        // The two reports as the browser shows them.
        library->onScanReport (false);
        EXPECT_TRUE (ui->browser->scanningLabel.isVisible());
        EXPECT_EQ (ui->browser->scanningLabel.getText(), "Scanning...");
        library->onAnalysisReport (1, 2, false);
        EXPECT_EQ (ui->browser->scanningLabel.getText(), "50% (1/2)");
        library->onAnalysisReport (2, 2, true);
        EXPECT_FALSE (ui->browser->scanningLabel.isVisible());
    }

    // A root: scanned, and the rows reach the browser once the scan and analysis end.
    {
        EditorHarness h (false);
        const auto root = h.appData.getRoot().getChildFile ("samples");
        ASSERT_TRUE (writeTone (root.getChildFile ("kick.wav")));
        ASSERT_TRUE (writeTone (root.getChildFile ("snare.wav")));
        AppSettings::setSampleLibraryRoots ({ root.getFullPathName() });
        h.create();
        auto* ui = h.editor->getFeatures().sampleLibrary().getSampleLibraryUi();
        ASSERT_TRUE (pumpUntil ([&] { return ui->browser->entries.size() == 2; }, 20000)) << h.log.all();
        auto* library = h.editor->getFeatures().sampleLibrary().getSampleLibrary();
        ASSERT_TRUE (pumpUntil ([&] { return library->getEmbeddingIndex().size() == 2; }, 20000));
    }
}

TEST (MainEditorLibrary, SimilarSamplesMapPicksAndTheDuplicateLasso)
{
    ScopedLibraryFlag flag (true);
    EditorHarness h;
    auto& ui = *h.editor->getFeatures().sampleLibrary().getSampleLibraryUi();
    auto& library = *h.editor->getFeatures().sampleLibrary().getSampleLibrary();
    auto& db = library.getManager().getDatabase();
    const auto folder = h.appData.getRoot().getChildFile ("lib");
    const auto ids = addRecords (db, folder, { { "kick", 128.7, "Am", "kick, punchy" }, { "kick2", 120.0, "Cm", "kick" },
                                               { "snare", {}, {}, {} }, { "gone", 90.0, {}, "fx" } });
    auto& index = library.getEmbeddingIndex();
    library::EmbeddingIndex::Vector v {};
    for (size_t i = 0; i < ids.size(); ++i)
    {
        v.fill (1.0f);
        v[i] = 1.0f + 0.01f * (float) i; // all nearly the same: one duplicate group
        index.addEmbedding (ids[i], v, {});
    }
    ASSERT_TRUE (db.removeById (ids[3]));

    // A sample outside the index: rows unchanged, nothing logged.
    ui.browser->setEntries ({ stock::ui::SampleBrowserEntry { .name = "keep" } });
    ui.detailPane->onFindSimilar (99999);
    ASSERT_EQ (ui.browser->entries.size(), 1u);
    EXPECT_FALSE (h.log.containsStartingWith ("[INFO] SampleBrowser: showing"));

    // The similar rows are the browser's own rows: favourite flag, key and the rest kept.
    ASSERT_TRUE (db.updateFavorite (ids[0], true));
    ui.detailPane->onFindSimilar (ids[2]);
    ASSERT_EQ (ui.browser->entries.size(), 2u) << "the deleted row is left out";
    for (const auto& e : ui.browser->entries)
    {
        EXPECT_EQ (e.isFavorite, e.name == "kick");
        if (e.name == "kick")
        {
            EXPECT_EQ (e.description, "128 BPM, Am");
            EXPECT_EQ (e.type, "kick");
            EXPECT_EQ (e.category, "user");
        }
    }
    EXPECT_TRUE (h.log.contains ("[INFO] SampleBrowser: showing 2 similar samples to: snare")) << h.log.all();

    // Map: a click shows the record, a double click only previews and logs.
    ui.mapView->onSampleClicked (ids[0], false);
    ASSERT_TRUE (ui.detailPane->getSample().has_value());
    EXPECT_EQ (ui.detailPane->getSample()->id, ids[0]);
    ui.mapView->onSampleClicked (ids[1], true);
    EXPECT_EQ (ui.detailPane->getSample()->id, ids[0]);
    EXPECT_TRUE (h.log.contains ("[INFO] SimilarityMap: loading " + folder.getChildFile ("kick2.wav").getFullPathName()));
    EXPECT_EQ (library.getPreviewPlayer().getLoadedFilePath(), folder.getChildFile ("kick2.wav").getFullPathName());

    // Lasso: the first shows the groups, the second removes them.
    ui.mapView->onLassoSelection ({ ids[0] });
    EXPECT_TRUE (ui.mapView->hasDuplicateGroups());
    EXPECT_TRUE (h.log.contains ("[INFO] SimilarityMap: found 1 duplicate groups"));
    ui.mapView->onLassoSelection ({});
    EXPECT_FALSE (ui.mapView->hasDuplicateGroups());
}

TEST (MainEditorLibrary, DescriptionsAskTheModelAndStoreOnlyAnAnswer)
{
    library::SampleRecord record;
    record.name = "Dusty \"Loop\"";
    record.durationMs = 2550;
    record.bpm = 92.25;
    record.key = "Am";
    record.tags = "loop, drums";
    record.source = "splice";
    EXPECT_EQ (services::buildSampleDescriptionPrompt (record),
               "Describe this audio sample in detail:\nName: Dusty \"Loop\"\nDuration: 2.5s\nBPM: 92.2\nKey: Am\nTags: loop, drums\n"
               "Source: splice\n\nReturn ONLY valid JSON with these fields:\n{ \"mood\": \"...\", \"genre\": \"...\", "
               "\"texture\": \"...\", \"recommended_use\": \"...\", \"compatible_keys\": [\"...\"] }");
    record.bpm.reset();
    record.key.reset();
    record.tags.reset();
    record.source = {};
    EXPECT_EQ (services::buildSampleDescriptionPrompt (record),
               "Describe this audio sample in detail:\nName: Dusty \"Loop\"\nDuration: 2.5s\n\nReturn ONLY valid JSON with these "
               "fields:\n{ \"mood\": \"...\", \"genre\": \"...\", \"texture\": \"...\", \"recommended_use\": \"...\", "
               "\"compatible_keys\": [\"...\"] }");

    ScopedLibraryFlag flag (true);
    ScriptedModel model;
    EditorHarness h;
    auto& ui = *h.editor->getFeatures().sampleLibrary().getSampleLibraryUi();
    auto& db = h.editor->getFeatures().sampleLibrary().getSampleLibrary()->getManager().getDatabase();
    const auto ids = addRecords (db, h.appData.getRoot().getChildFile ("lib"), { { "kick", 128.0, "Am", "kick" } });

    // Answered: shown and stored.
    model.answer (true, "{\"mood\": \"dark\", \"genre\": \"techno\"}");
    ui.detailPane->onDescribe (ids[0]);
    EXPECT_EQ (ui.detailPane->getDescriptionText(), "Generating description...");
    ASSERT_TRUE (pumpUntil ([&] { return db.getById (ids[0])->extendedMetadata.isNotEmpty(); })) << h.log.all();
    EXPECT_EQ (db.getById (ids[0])->extendedMetadata, "{\"mood\": \"dark\", \"genre\": \"techno\"}");
    EXPECT_TRUE (h.log.contains ("[INFO] SampleDetailPane: describing sample kick"));

    // Failed: the reason shown, the stored text untouched.
    model.answer (false, "overloaded");
    ui.detailPane->onDescribe (ids[0]);
    ASSERT_TRUE (pumpUntil ([&] { return ui.detailPane->getDescriptionText() == "Description unavailable: overloaded"; }));
    EXPECT_EQ (db.getById (ids[0])->extendedMetadata, "{\"mood\": \"dark\", \"genre\": \"techno\"}");

    // A row deleted meanwhile: nothing asked, nothing shown.
    const int requests = model.requests();
    ASSERT_TRUE (db.removeById (ids[0]));
    ui.detailPane->setDescription ("before");
    ui.detailPane->onDescribe (ids[0]);
    pumpFor (100);
    EXPECT_EQ (ui.detailPane->getDescriptionText(), "before");
    EXPECT_EQ (model.requests(), requests);
}

namespace
{
    /** A library editor of 1440 x 900 with the animations run to their end. */
    struct DockEditor : ::testing::Test
    {
        ScopedLibraryFlag flag { true };
        EditorHarness h;
        ui::MainEditor& editor() { return *h.editor; }
        ui::SampleLibraryFeature& samples() { return h.editor->getFeatures().sampleLibrary(); }
        ui::SampleLibraryUi& ui() { return *samples().getSampleLibraryUi(); }
        library::SampleLibraryDatabase& db() { return samples().getSampleLibrary()->getManager().getDatabase(); }

        void settle()
        {
            (void) pumpUntil ([&] { return ! ui().animator.isAnimating(); });
            pumpFor (220);
        }
    };
} // namespace

TEST_F (DockEditor, TheDockSlidesInAtItsWidthAndClosingStopsThePreview)
{
    ASSERT_EQ (editor().getBounds(), juce::Rectangle<int> (0, 0, 1440, 900));
    samples().setSampleBrowserWidth (320);
    samples().toggleSampleBrowser();
    EXPECT_TRUE (ui().browser->isVisible());
    EXPECT_TRUE (ui().browser->docked);
    EXPECT_GE (ui().browser->getX(), 1440) << "starts beyond the right edge";
    settle();
    EXPECT_EQ (ui().browser->getBounds(), juce::Rectangle<int> (928, 62, 504, 830));
    EXPECT_TRUE (samples().isSampleBrowserDockOpen());
    EXPECT_TRUE (editor().findTransportButton ("Kavro Samples (Cmd+Shift+B)")->isToggled());

    // A preview runs; closing ends it.
    const auto file = h.appData.getRoot().getChildFile ("p.wav");
    ASSERT_TRUE (writeTone (file));
    auto& player = samples().getSampleLibrary()->getPreviewPlayer();
    ASSERT_TRUE (player.loadSample (file));
    player.play();
    samples().toggleSampleBrowser();
    EXPECT_TRUE (ui().closing);
    settle();
    EXPECT_FALSE (ui().browser->isVisible());
    EXPECT_FALSE (ui().browser->docked);
    EXPECT_FALSE (ui().visible || ui().closing);
    EXPECT_FALSE (player.playing.load());
    EXPECT_FALSE (editor().findTransportButton ("Kavro Samples (Cmd+Shift+B)")->isToggled());

    // Narrower than 520: the whole width.
    editor().setSize (400, 700);
    samples().toggleSampleBrowser();
    settle();
    // Below the transport bar, which takes two rows at this width.
    const auto barHeight = editor().getTransportBar()->getHeight();
    EXPECT_EQ (barHeight, editor().getTransportBar()->getTwoRowHeight());
    EXPECT_EQ (ui().browser->getBounds(), juce::Rectangle<int> (8, barHeight + 8, 384, 700 - barHeight - 16));
}

TEST_F (DockEditor, ASecondToggleDuringTheSlideOutReopensAndTheLateCloseDoesNothing)
{
    // Until the slide-out is under way, no longer: a fixed pump can outlast the whole slide
    // on a busy machine, and so can one turn of the loop on a starved one, which then sees the
    // browser closed: it is opened and closed again.
    for (int attempt = 0; attempt < 5 && ! ui().closing; ++attempt)
    {
        samples().toggleSampleBrowser();
        settle();
        samples().toggleSampleBrowser();
        (void) pumpUntil ([&] { return ui().browser->getAlpha() < 1.0f || ! ui().closing; });
        if (! ui().closing)
            settle();
    }
    ASSERT_TRUE (ui().closing);
    samples().toggleSampleBrowser(); // within 160 ms
    EXPECT_FALSE (ui().closing);
    EXPECT_EQ (ui().browser->getAlpha(), 1.0f);
    settle();
    EXPECT_TRUE (ui().browser->isVisible());
    EXPECT_TRUE (ui().browser->docked);
    EXPECT_TRUE (samples().isSampleBrowserDockOpen());
    EXPECT_EQ (ui().browser->getRight(), 1440 - 8);
}

// The gap left of the docked browser belongs to the editor; dragging it sets the browser's
// width (320 to 1000, the slot never below 520) and leaves the chat column's width alone.
TEST_F (DockEditor, DraggingTheDocksEdgeSetsItsWidthForTheEditorsLife)
{
    auto event = [this] (juce::Point<float> at)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, at, {}, 1.0f, 0, 0, 0, 0, &editor(), &editor(), juce::Time::getCurrentTime(), at,
                                 juce::Time::getCurrentTime(), 1, false);
    };
    struct Case
    {
        int dx;
        int stored; // the preferred width after the drag
        int slot;   // the browser's slot, 8-pixel margins included
    };
    // Each drag starts at the 520-pixel slot the default width of 420 shows.
    const Case cases[] = { { -200, 720, 720 }, { -30, 550, 550 }, { -700, 1000, 1000 }, { 150, 370, 520 }, { 400, 320, 520 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dx);
        samples().setSampleBrowserWidth (420);
        if (! samples().isSampleBrowserDockOpen())
            samples().toggleSampleBrowser();
        settle();
        ASSERT_EQ (ui().browser->getBounds(), juce::Rectangle<int> (928, 62, 504, 830));
        EXPECT_EQ (editor().getArrangementView()->getRight(), 920) << "the browser's column is taken from the arrangement";

        const juce::Point<float> edge (924.0f, 400.0f); // between the arrangement and the browser
        for (auto* child : editor().getChildren())
            EXPECT_FALSE (child->isVisible() && child->getBounds().contains (edge.toInt())) << "covered by " << child->getComponentID();
        editor().mouseMove (event (edge));
        EXPECT_EQ (editor().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
        editor().mouseDown (event (edge));
        editor().mouseDrag (event (edge.translated ((float) c.dx, 0.0f)));
        editor().mouseUp (event (edge.translated ((float) c.dx, 0.0f)));

        EXPECT_EQ (samples().getSampleBrowserWidth(), c.stored);
        EXPECT_EQ (ui().browser->getBounds(), juce::Rectangle<int> (1440 - c.slot + 8, 62, c.slot - 16, 830));
        EXPECT_EQ (editor().getArrangementView()->getRight(), 1440 - c.slot);
        EXPECT_EQ (editor().getDockState().sidePanelWidth, 420);

        // Closed and opened again, the dock keeps the width.
        samples().toggleSampleBrowser();
        settle();
        samples().toggleSampleBrowser();
        settle();
        EXPECT_EQ (ui().browser->getWidth(), c.slot - 16);
        EXPECT_EQ (editor().getArrangementView()->getRight(), 1440 - c.slot);
    }

    // Closed, nothing is dragged and the arrangement takes the whole width again.
    samples().toggleSampleBrowser();
    settle();
    EXPECT_EQ (editor().getArrangementView()->getRight(), 1440);
    const int stored = samples().getSampleBrowserWidth();
    editor().mouseMove (event ({ 1436.0f, 400.0f }));
    EXPECT_EQ (editor().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    editor().mouseDown (event ({ 1436.0f, 400.0f }));
    editor().mouseDrag (event ({ 1036.0f, 400.0f }));
    editor().mouseUp (event ({ 1036.0f, 400.0f }));
    EXPECT_EQ (samples().getSampleBrowserWidth(), stored);
}

TEST_F (DockEditor, TheWindowHoldsTheBrowserAndClosingItDocksItClosed)
{
    const auto file = h.appData.getRoot().getChildFile ("p.wav");
    ASSERT_TRUE (writeTone (file));
    auto& player = samples().getSampleLibrary()->getPreviewPlayer();
    samples().toggleSampleBrowser();
    pumpFor (60);
    ASSERT_TRUE (player.loadSample (file));
    player.play();

    // Detaching mid-slide or open: the preview goes on, and no late close touches the window.
    // Nothing is pumped between the two: on a busy machine a pump meant to last 40 ms can
    // outlast the slide, whose end would then close the browser before it is detached.
    samples().toggleSampleBrowser();
    ASSERT_TRUE (ui().closing);
    samples().detachSampleBrowser();
    ASSERT_TRUE (samples().isSampleBrowserDetached());
    pumpFor (250);
    ASSERT_TRUE (pumpUntil ([&] { return ui().window != nullptr; }));
    auto* window = ui().window.get();
    EXPECT_EQ (window->getName(), "Kavro - Sample Browser");
    EXPECT_EQ (window->getWidth(), 1200);
    EXPECT_EQ (window->getHeight(), 800);
    EXPECT_TRUE (ui().browser->isVisible());
    EXPECT_TRUE (ui().browser->detached);
    EXPECT_FALSE (ui().browser->docked);
    EXPECT_NE (ui().browser->getParentComponent(), h.editor.get());
    EXPECT_TRUE (player.playing.load());

    // The transport button only brings the window forward.
    samples().toggleSampleBrowser();
    EXPECT_TRUE (samples().isSampleBrowserDetached());

    window->closeButtonPressed();
    EXPECT_FALSE (samples().isSampleBrowserDetached());
    EXPECT_EQ (ui().browser->getParentComponent(), h.editor.get());
    EXPECT_FALSE (ui().browser->isVisible());
    EXPECT_FALSE (ui().browser->detached || ui().browser->docked);
    pumpFor (50); // the window goes after its own handler
    samples().toggleSampleBrowser();
    EXPECT_TRUE (ui().browser->docked) << "the next toggle opens it docked";
}

TEST_F (DockEditor, OpeningLoadsOnePageOfRowsAndOnlyTheLatestOpeningsRows)
{
    const auto folder = h.appData.getRoot().getChildFile ("Drums");
    for (const int count : { 199, 200 })
    {
        SCOPED_TRACE (count);
        db().removeAllSamples();
        std::vector<library::SampleRecord> records;
        for (int i = 0; i < count; ++i)
        {
            library::SampleRecord r;
            r.path = folder.getChildFile ("s" + juce::String (i).paddedLeft ('0', 3) + ".wav").getFullPathName();
            r.name = juce::File (r.path).getFileNameWithoutExtension();
            records.push_back (r);
        }
        ASSERT_EQ (db().upsertSamples (records), count);
        const int delivered = ui().rowDeliveries;

        // Open, close, open: the first opening's rows are dropped.
        samples().toggleSampleBrowser();
        EXPECT_TRUE (ui().browser->isLoading);
        samples().toggleSampleBrowser();
        samples().toggleSampleBrowser();
        ASSERT_TRUE (pumpUntil ([&] { return ui().rowDeliveries > delivered; }));
        pumpFor (100);
        EXPECT_EQ (ui().rowDeliveries, delivered + 1);
        EXPECT_EQ ((int) ui().browser->entries.size(), count);
        EXPECT_EQ (ui().browser->hasMorePages, count == 200);
        EXPECT_FALSE (ui().browser->isLoading);
        samples().toggleSampleBrowser();
        settle();
    }

    library::SampleRecord r;
    r.id = 7;
    r.path = "/x/Drum Loops/loop.wav";
    r.name = "loop";
    r.bpm = 128.7;
    r.key = "Am";
    const auto rows = ui::SampleBrowserLoadThread::entriesFor ({ r });
    EXPECT_EQ (rows[0].category, "Drum Loops") << "pack label from the folder";
    EXPECT_EQ (rows[0].description, "128 BPM, Am");
    EXPECT_EQ (rows[0].databaseId, 7);
}

TEST_F (DockEditor, SamplesGoOntoTheSelectedAudioTrackOrANewOneAtThePlayhead)
{
    h.loadDemo();
    auto& project = editor().getProject();
    auto& undo = editor().getUndoManager();
    const auto file = h.appData.getRoot().getChildFile ("Big Kick.wav");
    ASSERT_TRUE (writeTone (file, 22050));
    project.getTransportState().setPositionBeats (4.0);

    struct Case
    {
        const char* label;
        std::optional<juce::Uuid> selected;
        bool newTrack;
    };
    const Case cases[] = { { "no selection", std::nullopt, true },
                           { "a MIDI track first", h.demoInfo.keysTrack, true },
                           { "an audio track first", h.demoInfo.drumsTrack, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        editor().getSelectedTrackIds().clear();
        if (c.selected)
            editor().getSelectedTrackIds().insert (*c.selected);
        const int tracksBefore = project.getNumTracks();
        const int clipsBefore = c.selected && ! c.newTrack ? (int) project.getTrack (*c.selected)->getClips().size() : 0;

        // An edit whose transaction is still open never absorbs the load.
        undo.beginNewTransaction ("Mute");
        undo.perform (new model::SetTrackPropertyAction (project, *project.getTrack (h.demoInfo.bassTrack),
                                                         model::SetTrackPropertyAction::mute, 1.0));
        samples().loadSampleToTrack (file, "Big Kick");

        model::Track* target = nullptr;
        if (c.newTrack)
        {
            ASSERT_EQ (project.getNumTracks(), tracksBefore + 1);
            target = project.getTrackByIndex (project.getNumTracks() - 1);
            EXPECT_EQ (target->getName(), "Big Kick");
            EXPECT_EQ (target->getColor(), juce::Colour (0xff00bcd4u));
            EXPECT_EQ (target->getType(), model::TrackType::audio);
            EXPECT_EQ (undo.getUndoDescription(), "Load sample to new track");
        }
        else
        {
            target = project.getTrack (*c.selected);
            ASSERT_EQ ((int) target->getClips().size(), clipsBefore + 1);
            EXPECT_EQ (undo.getUndoDescription(), "Load sample to track");
        }
        const auto& clip = *target->getClips().back();
        EXPECT_EQ (clip.getName(), "Big Kick");
        EXPECT_DOUBLE_EQ (clip.getRange().startBeat, 4.0);
        EXPECT_NEAR (clip.getRange().endBeat, 5.0, 1e-9) << "0.5 s at 120 BPM";
        EXPECT_EQ (clip.getAudioData()->sourceFilePath, file.getFullPathName());
        EXPECT_TRUE (h.log.contains ("[INFO] Loaded sample to track '" + target->getName() + "': Big Kick"));

        // One undo takes the load back (track and clip together).
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (project.getNumTracks(), tracksBefore);
        if (! c.newTrack)
        {
            EXPECT_EQ ((int) project.getTrack (*c.selected)->getClips().size(), clipsBefore);
        }
        EXPECT_TRUE (project.getTrack (h.demoInfo.bassTrack)->isMuted()) << "the open edit before stays";
        ASSERT_TRUE (undo.undo());
    }

    // A missing or unreadable file adds nothing.
    const int tracks = project.getNumTracks();
    samples().loadSampleToTrack (h.appData.getRoot().getChildFile ("missing.wav"), "m");
    const auto broken = h.appData.getRoot().getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF nonsense"));
    samples().loadSampleToTrack (broken, "b");
    EXPECT_EQ (project.getNumTracks(), tracks);
    EXPECT_TRUE (h.log.contains ("[ERROR] loadSampleToTrack: failed to load " + broken.getFullPathName()));
}

// The editor goes while the rows load, the map builds, the index rebuilds, the thumbnails
// save and the stem models load: every worker ends first, late results reach no one.
TEST (MainEditorLibrary, TeardownAmidEveryBackgroundJob)
{
    ScopedLibraryFlag flag (true);
    for (const int delayMs : { 0, 5, 40 })
    {
        SCOPED_TRACE (delayMs);
        EditorHarness h;
        auto& library = *h.editor->getFeatures().sampleLibrary().getSampleLibrary();
        auto& db = library.getManager().getDatabase();
        std::vector<library::SampleRecord> records;
        for (int i = 0; i < 600; ++i)
        {
            library::SampleRecord r;
            r.path = "/lib/s" + juce::String (i) + ".wav";
            r.name = "s" + juce::String (i);
            records.push_back (r);
        }
        ASSERT_EQ (db.upsertSamples (records), 600);
        library::EmbeddingIndex::Vector v {};
        for (int i = 0; i < 600; ++i)
        {
            v.fill (0.1f);
            v[(size_t) (i % 128)] = 1.0f;
            library.getEmbeddingIndex().addEmbedding (i + 1, v, "kick");
        }
        h.editor->getFeatures().stems().reloadStemSeparationEngineAsync (true);
        h.editor->getFeatures().sampleLibrary().toggleSampleBrowser();
        library.rebuildIndexAsync();
        library.onAnalysisReport (600, 600, true);
        pumpFor (delayMs);
        h.editor.reset();
        pumpFor (50);
    }
}
} // namespace kavrodaw::test
