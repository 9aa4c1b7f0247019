#include "LibraryViewTestSupport.h"

#include "library/preview/SamplePreviewPlayer.h"

namespace kavrodaw::test
{
using ui::SampleBrowser;
using Entry = SampleBrowser::Entry;

namespace
{
Entry row (const char* name, const char* category = "", const char* type = "", const char* path = "")
{
    Entry e;
    e.name = name;
    e.category = category;
    e.type = type;
    e.filePath = path;
    return e;
}

struct BrowserFixture : ::testing::Test
{
    BrowserFixture()
    {
        ui::resetTheme();
        owner.setSize (1200, 800);
        owner.addChildComponent (browser);
        browser.setBounds (owner.getLocalBounds());
    }

    ~BrowserFixture() override { ui::resetTheme(); }

    TempAppData appData;
    juce::Component owner;
    SampleBrowser browser;
};
} // namespace

TEST (SampleBrowserRecords, ARecordBecomesARowByTheOneConversion)
{
    struct Case
    {
        library::SampleRecord record;
        juce::String category, type, description;
    };

    auto withSource = sampleRecord ("/lib/Drums/kick.wav", 127.9, juce::String ("Am"), juce::String (" Kick , Drums"));
    withSource.source = "splice";
    auto windowsPath = sampleRecord ("C:\\Samples\\Bass\\sub.wav", {}, juce::String ("F#m"), juce::String (",Bass"));

    const Case cases[] = {
        { sampleRecord ("/lib/Drums/kick.wav", 127.9, juce::String ("Am"), juce::String (" Kick , Drums")), "Drums", "Kick", "127 BPM, Am" },
        { withSource, "splice", "Kick", "127 BPM, Am" },
        { sampleRecord ("/lib/Loops/l.wav", 120.0), "Loops", "", "120 BPM" },
        { windowsPath, "Bass", "", "F#m" },
        { sampleRecord ("/lib/x.wav", {}, {}, juce::String()), "lib", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.record.path);
        const auto e = SampleBrowser::recordToEntry (c.record);
        EXPECT_EQ (e.category, c.category);
        EXPECT_EQ (e.type, c.type);
        EXPECT_EQ (e.description, c.description);
        EXPECT_EQ (e.filePath, c.record.path);
        EXPECT_FALSE (e.rootNote.has_value());
    }

    auto full = sampleRecord ("/a/b.wav", 90.0, juce::String ("C#M"), juce::String ("pad"), 2500);
    full.id = 42;
    full.favorite = true;
    full.loudnessLufs = -14.25f;
    full.crestFactor = 3.5f;
    full.rmsDb = -20.0f;
    full.sampleRate = 48000;
    full.bitsPerSample = 24;
    const auto e = SampleBrowser::recordToEntry (full);
    EXPECT_EQ (e.databaseId, 42);
    EXPECT_TRUE (e.isFavorite);
    EXPECT_DOUBLE_EQ (e.durationMs, 2500.0);
    EXPECT_DOUBLE_EQ (*e.loudnessLufs, -14.25);
    EXPECT_DOUBLE_EQ (*e.crestFactor, 3.5);
    EXPECT_EQ (e.sampleRate, 48000);
    EXPECT_EQ (e.bitsPerSample, 24);
}

TEST (SampleBrowserRecords, DurationsReadAsSecondsOrMinutes)
{
    const std::pair<double, const char*> cases[] = { { 0.0, "" }, { -5.0, "" }, { 2500.0, "2.5s" }, { 59999.0, "60.0s" },
                                                      { 60000.0, "1:00.0" }, { 65300.0, "1:05.3" }, { 600049.0, "10:00.0" } };

    for (const auto& [ms, text] : cases)
        EXPECT_EQ (ui::formatDuration (ms), juce::String (text)) << ms;

    EXPECT_EQ (ui::noteNameForColumn (60), "C4");
    EXPECT_EQ (ui::noteNameForColumn (0), "C-1");
    EXPECT_EQ (ui::noteNameForColumn (127), "G9");
}

TEST_F (BrowserFixture, EveryFilterAloneAndTogether)
{
    auto kick = row ("Kick 808", "Drums", "Kick", "C:/Pack/Kicks/kick.wav");
    kick.tags = juce::String ("kick, 808");
    kick.durationMs = 2000.0;
    kick.isFavorite = true;
    auto loop = row ("Dark Loop", "Loops", "Loop", "C:\\Pack\\Loops\\dark.wav");
    loop.tags = juce::String ("Loop, dark");
    loop.durationMs = 2000.5;
    loop.loudnessLufs = -70.0;
    auto snare = row ("Snare", "Drums", "Snare", "/lib/Other/snare.wav");
    snare.description = "tight 808 snare";
    snare.loudnessLufs = -12.0;
    auto program = row ("All", "All", "");
    browser.setEntries ({ kick, loop, snare, program });

    // The choice boxes hold the distinct values, sorted ignoring case.
    EXPECT_EQ (browser.categories, juce::StringArray ({ "All", "Drums", "Loops" }));
    EXPECT_EQ (browser.types, juce::StringArray ({ "Kick", "Loop", "Snare" }));

    struct Case
    {
        const char* what;
        std::function<void()> set;
        juce::StringArray expected;
    };

    const auto reset = [this]
    {
        browser.searchText.clear();
        browser.categoryFilter.clear();
        browser.typeFilter.clear();
        browser.favoritesOnly = browser.loopsOnly = browser.oneShotsOnly = false;
        browser.packFilterRoot.clear();
        browser.packFilterFolder.clear();
        browser.lufsMin = -60.0;
        browser.lufsMax = 0.0;
    };

    const Case cases[] = {
        { "nothing set (the -70 LUFS row shows at the full range)", [] {}, { "Kick 808", "Dark Loop", "Snare", "All" } },
        { "favourites", [this] { browser.favoritesOnly = true; }, { "Kick 808" } },
        { "category", [this] { browser.categoryFilter = "Drums"; }, { "Kick 808", "Snare" } },
        { "category All is off", [this] { browser.categoryFilter = "All"; }, { "Kick 808", "Dark Loop", "Snare", "All" } },
        { "type", [this] { browser.typeFilter = "Loop"; }, { "Dark Loop" } },
        { "pack root with a trailing backslash, rows of either separator", [this] { browser.packFilterRoot = "C:\\Pack\\"; }, { "Kick 808", "Dark Loop" } },
        { "pack folder", [this] { browser.packFilterRoot = "C:/Pack//"; browser.packFilterFolder = "Loops"; }, { "Dark Loop" } },
        { "pack look-alike", [this] { browser.packFilterRoot = "C:/Pac"; }, {} },
        { "two tokens in different fields", [this] { browser.searchText = "808 drums"; }, { "Kick 808", "Snare" } },
        { "a part of a word, any case", [this] { browser.searchText = "ICK"; }, { "Kick 808" } },
        { "separators only", [this] { browser.searchText = " -_ "; }, { "Kick 808", "Dark Loop", "Snare", "All" } },
        { "loop tag", [this] { browser.loopsOnly = true; }, { "Dark Loop" } },
        { "one-shot at 2000 stays, 2000.5 goes", [this] { browser.oneShotsOnly = true; }, { "Kick 808", "Snare", "All" } },
        { "LUFS narrowed hides -70", [this] { browser.lufsMin = -30.0; }, { "Kick 808", "Snare", "All" } },
        { "LUFS upper bound", [this] { browser.lufsMax = -20.0; }, { "Kick 808", "Dark Loop", "All" } },
        { "together", [this] { browser.categoryFilter = "Drums"; browser.searchText = "808"; browser.oneShotsOnly = true; browser.favoritesOnly = true; },
          { "Kick 808" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reset();
        c.set();
        browser.applyFilters();
        EXPECT_EQ (visibleNames (browser), c.expected);
        EXPECT_EQ (browser.rowHoverAmounts.size(), browser.filteredIndices.size());
    }

    // A token with letters outside ASCII still matches (ASCII letters ignoring case), and plain tokens match inside such names.
    reset();
    auto accented = row ("");
    accented.name = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 Pad"));
    browser.setEntries ({ accented, row ("cafe") });
    browser.searchText = juce::String (juce::CharPointer_UTF8 ("CAF\xc3\xa9"));
    browser.applyFilters();
    EXPECT_EQ (browser.getNumRows(), 1);
    browser.searchText = "CAF";
    browser.applyFilters();
    EXPECT_EQ (browser.getNumRows(), 2);

    browser.setEntries ({});
    EXPECT_EQ (browser.getNumRows(), 0);
    EXPECT_TRUE (browser.rowHoverAmounts.empty());
}

TEST_F (BrowserFixture, SortingByColumnsKeepsEqualRowsInArrivalOrder)
{
    std::vector<Entry> rows;
    const std::tuple<const char*, std::optional<double>, const char*> data[] = {
        { "a", 120.0, "Cm" }, { "b", {}, "" }, { "c", 90.0, "am" }, { "d", 120.0, "Bm" }, { "e", {}, "Am" } };

    for (const auto& [name, bpm, key] : data)
    {
        auto e = row (name);
        e.bpm = bpm;
        if (juce::String (key).isNotEmpty())
            e.key = juce::String (key);
        rows.push_back (e);
    }

    browser.setEntries (rows);
    browser.resized();

    const auto clickHeader = [this] (int id) { browser.mouseDown (mouseAt (browser, browser.columnHeaderBounds[(size_t) id - 1].getCentre().toFloat())); };

    clickHeader (SampleBrowser::sortBpm);
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "b", "e", "c", "a", "d" }));
    clickHeader (SampleBrowser::sortBpm);
    EXPECT_FALSE (browser.sortAscending);
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "a", "d", "c", "b", "e" }));
    clickHeader (SampleBrowser::sortKey);
    EXPECT_TRUE (browser.sortAscending);
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "b", "c", "e", "d", "a" }));

    // Ids without a column still sort; an unknown id keeps arrival order.
    browser.sortColumn = 99;
    browser.applyFilters();
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "a", "b", "c", "d", "e" }));
}

TEST_F (BrowserFixture, LayoutPlacesThePanelColumnsAndTransport)
{
    browser.resized();
    EXPECT_EQ (browser.panelBounds, juce::Rectangle<int> (40, 30, 1120, 740));
    browser.docked = true;
    browser.resized();
    EXPECT_EQ (browser.panelBounds, juce::Rectangle<int> (0, 0, 1200, 800));

    struct Case
    {
        int contentWidth;
        bool wave, tags, note, lufs;
        int nameWidth;
    };

    const Case cases[] = { { 700, true, true, true, true, 192 }, { 599, true, true, false, true, 219 },
                           { 499, true, false, false, false, 267 }, { 399, false, false, false, false, 227 },
                           { 200, false, false, false, false, 100 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.contentWidth);
        browser.setSize (c.contentWidth, 600);
        EXPECT_EQ (browser.showWaveColumn, c.wave);
        EXPECT_EQ (browser.showTagsColumn, c.tags);
        EXPECT_EQ (browser.showNoteColumn, c.note);
        EXPECT_EQ (browser.showCrestColumn, c.note);
        EXPECT_EQ (browser.showRmsColumn, c.note);
        EXPECT_EQ (browser.showLufsColumn, c.lufs);
        EXPECT_EQ (browser.nameColumnWidth, c.nameWidth);

        // LUFS follows KEY directly when NOTE, CRST and RMS are gone.
        const auto& key = browser.columnHeaderBounds[SampleBrowser::sortKey - 1];
        const auto& lufs = browser.columnHeaderBounds[SampleBrowser::sortLufs - 1];
        if (c.lufs && ! c.note)
        {
            EXPECT_EQ (lufs.getX(), key.getRight());
        }
        EXPECT_TRUE (browser.columnHeaderBounds[SampleBrowser::sortCategory - 1].isEmpty());
    }

    // Without a catalogue the header sits 32 higher than with one; "Filters [-]" moves it by 30 more.
    TempCatalogue catalogue;
    browser.setSize (1200, 800);
    const auto headerWithout = browser.headerBounds.getY();
    browser.setDatabase (&catalogue.db);
    browser.resized();
    EXPECT_EQ (browser.headerBounds.getY(), headerWithout + 32);
    EXPECT_TRUE (browser.keyCombo.isVisible());
    EXPECT_TRUE (browser.bpmSlider.isVisible());
    browser.filtersButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (browser.filtersButton.getButtonText(), "Filters [-]");
    EXPECT_EQ (browser.headerBounds.getY(), headerWithout + 62);
    EXPECT_TRUE (browser.lufsSlider.isVisible());
    browser.filtersButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (browser.filtersButton.getButtonText(), "Filters [+]");

    // Below 384 the BPM slider goes, the key drop-down stays.
    browser.setSize (383, 800);
    EXPECT_FALSE (browser.bpmSlider.isVisible());
    EXPECT_TRUE (browser.keyCombo.isVisible());

    // Transport: the gain slider's width by panel width, and what fits to its right.
    struct Transport
    {
        int width, gain;
        bool gainShown, autoShown, lockShown, pitchShown;
    };

    const Transport transports[] = { { 700, 100, true, true, true, true }, { 500, 82, true, true, true, true },
                                     { 300, 60, true, false, false, false }, { 250, 0, false, false, false, false } };

    for (const auto& t : transports)
    {
        SCOPED_TRACE (t.width);
        browser.setSize (t.width, 600);
        EXPECT_EQ (browser.gainSlider.isVisible(), t.gainShown);
        if (t.gainShown)
        {
            EXPECT_EQ (browser.gainSlider.getWidth(), t.gain);
        }
        EXPECT_EQ (browser.autoPlayToggle.isVisible(), t.autoShown);
        EXPECT_EQ (browser.lockToggle.isVisible(), t.lockShown);
        EXPECT_EQ (browser.pitchSlider.isVisible(), t.pitchShown);
    }

    browser.setDatabase (nullptr);
}

// The preview row at UI scale 100 % and 150 %: every button and toggle shows its whole text
// in the font it is drawn with, nothing overlaps or leaves the panel, and the list ends above it.
TEST_F (BrowserFixture, ThePreviewRowShowsItsWholeTextsAtEveryScale)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        for (const int width : { 300, 420, 700 })
        {
            SCOPED_TRACE (juce::String (scale) + " x, " + juce::String (width) + " px");
            ui::applyUiScale (scale);
            browser.setSize (width, 700);
            browser.resized();
            const auto& t = ui::getTheme();

            std::vector<juce::Component*> shown;
            for (auto* button : { &browser.previousButton, &browser.playButton, &browser.stopButton, &browser.nextButton })
            {
                ASSERT_TRUE (button->isVisible());
                auto font = t.typography.body;
                font.setHeight (juce::jmin (font.getHeight(), 0.6f * (float) button->getHeight()));
                const juce::StringArray texts = button == &browser.playButton ? juce::StringArray { "Play", "Pause" }
                                                                               : juce::StringArray { button->getButtonText() };
                for (const auto& text : texts)
                    EXPECT_LE (font.getStringWidthFloat (text), (float) (button->getWidth() - 12)) << text; // drawn 6 px in from each side
                EXPECT_GE (font.getHeight(), t.typography.body.getHeight() * 0.9f) << "the text keeps its size";
                shown.push_back (button);
            }
            for (auto* toggle : { &browser.autoPlayToggle, &browser.lockToggle })
            {
                if (! toggle->isVisible())
                    continue;
                const auto textArea = toggle->getWidth() - (juce::roundToInt (16.0f * t.uiScale) + t.spaceMd) - 2 * t.spaceSm;
                EXPECT_LE (t.typography.body.getStringWidthFloat (toggle->getButtonText()), (float) textArea) << toggle->getButtonText();
                shown.push_back (toggle);
            }
            for (auto* slider : { &browser.gainSlider, &browser.pitchSlider })
                if (slider->isVisible())
                    shown.push_back (slider);

            for (size_t i = 0; i < shown.size(); ++i)
            {
                EXPECT_TRUE (browser.panelBounds.contains (shown[i]->getBounds())) << shown[i]->getName();
                EXPECT_GE (shown[i]->getY(), browser.list.getBottom());
                for (size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds())) << i << " and " << j;
            }
        }
    }
}

TEST_F (BrowserFixture, ClicksStarPreviewAndChoose)
{
    std::vector<std::pair<juce::String, bool>> selected;
    browser.onSampleSelected = [&selected] (const Entry& e, bool commit) { selected.push_back ({ e.name, commit }); };
    browser.setEntries ({ row ("one", "", "", "/x/one.wav"), row ("two", "", "", "/x/two.wav"), row ("program") });
    browser.showImmediate();
    browser.resized();

    // x 27 is the star column; x 28 previews.
    browser.listBoxItemClicked (0, mouseAt (browser.list, { 27.0f, 5.0f }));
    EXPECT_TRUE (browser.entryForRow (0)->isFavorite);
    EXPECT_TRUE (selected.empty());
    browser.listBoxItemClicked (0, mouseAt (browser.list, { 28.0f, 5.0f }));
    ASSERT_EQ (selected.size(), 1u);
    EXPECT_EQ (selected.back(), std::make_pair (juce::String ("one"), false));

    // The same file again within 300 ms is dropped; another file is not.
    browser.selectedRowsChanged (0);
    EXPECT_EQ (selected.size(), 1u);
    browser.listBoxItemClicked (1, mouseAt (browser.list, { 40.0f, 5.0f }));
    EXPECT_EQ (selected.size(), 2u);

    // Favourites only: un-starring removes the row at once.
    browser.favoritesOnly = true;
    browser.applyFilters();
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "one" }));
    browser.toggleFavorite (0);
    EXPECT_EQ (browser.getNumRows(), 0);
    browser.favoritesOnly = false;
    browser.applyFilters();

    // A row without a file is never previewed, but a double-click still commits and hides.
    browser.listBoxItemClicked (2, mouseAt (browser.list, { 40.0f, 5.0f }));
    EXPECT_EQ (selected.size(), 2u);
    browser.listBoxItemDoubleClicked (2, mouseAt (browser.list, { 40.0f, 5.0f }, {}, 2));
    EXPECT_EQ (selected.back(), std::make_pair (juce::String ("program"), true));
    EXPECT_TRUE (browser.fadingOut);
    EXPECT_TRUE (pumpUntil ([this] { return ! browser.isVisible(); }));

    // The Load button does nothing without a selection; with one it commits.
    browser.showImmediate();
    browser.list.deselectAllRows();
    const auto before = selected.size();
    browser.loadButton.onClick();
    EXPECT_EQ (selected.size(), before);
    browser.list.selectRow (1);
    browser.loadButton.onClick();
    EXPECT_EQ (selected.back(), std::make_pair (juce::String ("two"), true));

    // Without a callback a double-click hides anyway.
    browser.onSampleSelected = nullptr;
    browser.showImmediate();
    browser.returnKeyPressed (0);
    EXPECT_TRUE (browser.fadingOut);
}

TEST_F (BrowserFixture, FadesReverseAndTheTimerRestsWhenIdle)
{
    browser.setEntries ({ row ("one", "", "", "/x/one.wav") });
    browser.show();
    EXPECT_TRUE (browser.isVisible());
    pumpUntil ([this] { return browser.fadeProgress >= 0.4f; });
    const auto reached = browser.fadeProgress;
    browser.hide();
    EXPECT_FALSE (browser.fadingIn);
    EXPECT_NEAR (browser.fadeProgress, reached, 0.1f);
    EXPECT_TRUE (pumpUntil ([this] { return ! browser.isVisible(); }));
    EXPECT_FLOAT_EQ (browser.fadeProgress, 0.0f);
    EXPECT_TRUE (pumpUntil ([this] { return ! browser.isTimerRunning(); }));

    // A press outside the overlay panel closes it through the callback when there is one.
    int closes = 0;
    browser.onCloseRequested = [&closes] { ++closes; };
    browser.showImmediate();
    browser.resized();
    browser.mouseDown (mouseAt (browser, { 5.0f, 5.0f }));
    EXPECT_EQ (closes, 1);
    browser.closeButton.onClick();
    EXPECT_EQ (closes, 2);
    browser.docked = true;
    browser.resized();
    browser.mouseDown (mouseAt (browser, { 5.0f, 5.0f }));
    EXPECT_EQ (closes, 2);

    // While a preview plays and nothing animates the timer ticks at 4 Hz and the Play button follows.
    library::SamplePreviewPlayer player;
    browser.previewPlayer = &player;
    browser.playButton.triggerClick();
    pumpFor (50);
    EXPECT_TRUE (player.playing.load());
    EXPECT_EQ (browser.playButton.getButtonText(), "Pause");
    EXPECT_TRUE (browser.isTimerRunning());
    EXPECT_TRUE (pumpUntil ([this] { return browser.getTimerInterval() == 250; }));
    player.stop();
    EXPECT_TRUE (pumpUntil ([this] { return browser.playButton.getButtonText() == "Play"; }));
    EXPECT_TRUE (pumpUntil ([this] { return ! browser.isTimerRunning(); }));
    browser.previewPlayer = nullptr;
}

TEST_F (BrowserFixture, ARowDragHidesTheOverlayUntilTheDragEndsAndTheScrollBarNeverDrags)
{
    struct DropHost final : juce::Component, juce::DragAndDropContainer {};
    DropHost host;
    host.setSize (1200, 800);
    owner.removeChildComponent (&browser);
    host.addChildComponent (browser);
    std::vector<Entry> rows;
    for (int i = 0; i < 60; ++i)
        rows.push_back (row (("s" + juce::String (i)).toRawUTF8(), "", "", "/x/s.wav"));
    rows.push_back (row ("program"));
    browser.setEntries (rows);
    browser.showImmediate();
    browser.resized();

    auto* content = browser.list.getViewport()->getViewedComponent();
    ASSERT_NE (content, nullptr);
    auto* rowComponent = content->getComponentAt (60, 2 * 28 + 5);
    ASSERT_NE (rowComponent, nullptr);
    const auto drag = [&] (juce::Component& c, float distance)
    {
        browser.list.mouseDown (mouseAt (c, { 60.0f, 5.0f }));
        browser.list.mouseDrag (mouseAt (c, { 60.0f + distance, 5.0f }, juce::ModifierKeys::leftButtonModifier, 1, { 60.0f, 5.0f }));
    };

    // Shorter than 8 pixels starts nothing.
    drag (*rowComponent, 7.0f);
    EXPECT_FALSE (browser.hiddenForDrag);
    EXPECT_TRUE (browser.isVisible());

    // The overlay steps aside for the drop and comes back, without a fade, once no drag runs.
    drag (*rowComponent, 8.0f);
    EXPECT_TRUE (browser.hiddenForDrag);
    EXPECT_FALSE (browser.isVisible());
    EXPECT_TRUE (pumpUntil ([this] { return browser.isVisible(); }));
    EXPECT_FALSE (browser.hiddenForDrag);
    EXPECT_FLOAT_EQ (browser.fadeProgress, 1.0f);

    // Dragging the scroll bar scrolls; it never drags a row.
    auto* scrollBar = browser.list.getVerticalScrollBar().isVisible() ? &browser.list.getVerticalScrollBar() : nullptr;
    ASSERT_NE (scrollBar, nullptr);
    drag (*scrollBar, 40.0f);
    EXPECT_EQ (browser.list.pendingDragRow, -1);
    EXPECT_TRUE (browser.isVisible());

    // Docked, the browser stays where it is during a drag.
    browser.docked = true;
    drag (*rowComponent, 20.0f);
    EXPECT_FALSE (browser.hiddenForDrag);
    EXPECT_TRUE (browser.isVisible());

    // The drag description names the file and the sample.
    const auto description = SampleBrowser::makeDragDescription ("/x/s.wav", "s0");
    EXPECT_EQ (description.getProperty ("sampleFile", {}).toString(), "/x/s.wav");
    EXPECT_EQ (description.getProperty ("sampleName", {}).toString(), "s0");
    EXPECT_FALSE (SampleBrowser::startExternalFileDrag ("/no/such/file.wav"));
    host.removeChildComponent (&browser);
}

TEST_F (BrowserFixture, ControlsDriveTheFilterState)
{
    browser.setEntries ({ row ("a"), row ("b") });
    browser.entries[0].isFavorite = true;

    // Typing filters at once; with AI on nothing changes until Return.
    browser.searchField.setText ("a", true);
    pumpFor (20);
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "a" }));
    browser.aiToggleButton.triggerClick();
    pumpFor (20);
    EXPECT_TRUE (browser.aiSearchEnabled);
    browser.searchField.setText ("b", true);
    pumpFor (20);
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "a" }));
    browser.aiToggleButton.triggerClick();
    browser.searchField.setText ({}, true);
    pumpFor (20);
    EXPECT_FALSE (browser.aiSearchEnabled);

    browser.favoritesButton.setToggled (true);
    browser.favoritesButton.onClick();
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "a" }));
    browser.favoritesButton.setToggled (false);
    browser.favoritesButton.onClick();
    EXPECT_EQ (browser.getNumRows(), 2);

    browser.bpmSlider.setMinAndMaxValues (60.0, 140.0, juce::sendNotificationSync);
    EXPECT_EQ (browser.bpmLabel.getText(), "BPM 60-140");
    EXPECT_DOUBLE_EQ (browser.bpmMax, 140.0);

    // The key box: "All Keys", then minor and major of each note.
    EXPECT_EQ (browser.keyCombo.getNumItems(), 25);
    EXPECT_EQ (browser.keyCombo.getItemText (1), "Cm");
    EXPECT_EQ (browser.keyCombo.getItemText (2), "CM");
    EXPECT_EQ (browser.keyCombo.getItemText (24), "BM");
    EXPECT_EQ (browser.keyCombo.getItemId (24), 25);
}
} // namespace kavrodaw::test
