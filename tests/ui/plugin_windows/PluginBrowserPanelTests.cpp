#include "WindowTestSupport.h"

#include "ui/plugin_windows/PluginBrowserPanel.h"

namespace kavrodaw::test
{
namespace
{
using ui::PluginBrowserPanel;
using C = plugins::PluginCategory;

struct BrowserFixture : ::testing::Test
{
    WindowTestContext ctx;
    void SetUp() override { ctx.addDemoCatalogue(); }

    static juce::StringArray names (const PluginBrowserPanel& panel)
    {
        juce::StringArray result;
        for (const auto& d : panel.getFilteredPlugins())
            result.add (d.name);
        return result;
    }

    /** Paints the panel once, as the screen would, so that rows ask for their thumbnails. */
    static void paintOnce (PluginBrowserPanel& panel) { (void) panel.createComponentSnapshot (panel.getLocalBounds()); }
};

TEST_F (BrowserFixture, CategoryRowsMapToTheCatalogueCategoriesWithOtherAsTheCatchAll)
{
    PluginBrowserPanel panel (ctx.manager(), false);
    ASSERT_EQ (panel.getCategories().size(), 20);
    EXPECT_EQ (panel.getCategories()[0], "All");
    EXPECT_EQ (panel.getCategories()[13], "Pitch Shift");
    EXPECT_EQ (panel.getCategories()[19], "Other");
    for (int row = 1; row <= 18; ++row)
        EXPECT_EQ (panel.getCategoryEnum (row), static_cast<C> (row - 1));
    EXPECT_EQ (panel.getCategoryEnum (19), C::Other);
    EXPECT_EQ (panel.getCategoryEnum (25), C::Other);

    panel.getCategoryList().selectRow (19);
    EXPECT_EQ (panel.getSelectedCategory(), 19);
    ASSERT_FALSE (panel.getFilteredPlugins().empty());
    for (const auto& d : panel.getFilteredPlugins())
    {
        EXPECT_EQ (d.categoryEnum, C::Other) << d.name;
        EXPECT_FALSE (d.isInstrument);
    }
    EXPECT_TRUE (names (panel).contains ("Granular Thing"));
    EXPECT_FALSE (names (panel).contains ("Edge Limiter"));

    // Counts ignore the search text; "All" counts every plug-in of the mode.
    EXPECT_EQ (panel.getCategoryPluginCount (0), ctx.manager().getEffects().size());
    const auto effects = ctx.manager().getEffects();
    EXPECT_EQ (panel.getCategoryPluginCount (6),
               (int) std::count_if (effects.begin(), effects.end(), [] (const auto& d) { return d.categoryEnum == C::Reverb; }));
    EXPECT_EQ (panel.getCategoryPluginCount (14), 0); // no effect is a synth
}

TEST_F (BrowserFixture, FavouritesComeFirstThenNamesIgnoringCaseAndTheFirstRowIsSelected)
{
    PluginBrowserPanel panel (ctx.manager(), false);
    const auto list = names (panel);
    ASSERT_GE (list.size(), 7);
    EXPECT_EQ (list[0], "Dust Delay");
    for (int i = 2; i < list.size(); ++i)
        EXPECT_LE (list[i - 1].compareIgnoreCase (list[i]), 0) << list[i - 1] << " before " << list[i];
    EXPECT_LT (list.indexOf ("Aurora Verb"), list.indexOf ("bass Glue"));
    EXPECT_LT (list.indexOf ("bass Glue"), list.indexOf ("Crisp EQ"));
    EXPECT_EQ (panel.getSelectedPluginIndex(), 0);
    EXPECT_TRUE (panel.getPluginList().isRowSelected (0));

    PluginBrowserPanel instruments (ctx.manager(), true);
    EXPECT_EQ (names (instruments)[0], "Hollow Pad");
    EXPECT_TRUE (names (instruments).contains ("Junk Box"));
    EXPECT_FALSE (names (instruments).contains ("Aurora Verb"));
}

TEST_F (BrowserFixture, TwoPluginsWithNamesEqualIgnoringCaseKeepTheCatalogueOrder)
{
    ctx.manager().addManualPlugin (demoPlugin ("twin", "First Maker", C::Utility));
    ctx.manager().addManualPlugin (demoPlugin ("TWIN", "Second Maker", C::Utility));
    PluginBrowserPanel panel (ctx.manager(), false);
    const auto& rows = panel.getFilteredPlugins();
    const auto first = std::find_if (rows.begin(), rows.end(), [] (const auto& d) { return d.name == "twin"; });
    ASSERT_NE (first, rows.end());
    ASSERT_NE (first + 1, rows.end());
    EXPECT_EQ ((first + 1)->name, "TWIN");
}

TEST_F (BrowserFixture, SearchKeystrokesEscapeAndReturn)
{
    PluginBrowserPanel panel (ctx.manager(), false);
    panel.setVisible (true);
    int chosen = 0;
    panel.onPluginSelected = [&] (const plugins::PluginDescription&) { ++chosen; };
    const auto all = names (panel);

    auto& search = panel.getSearchBox();
    search.setText ("   ", true); // white space only counts as empty
    settle();
    EXPECT_EQ (names (panel), all);

    search.clear();
    typeInto (search, "LUMEN");
    settle();
    EXPECT_EQ (search.getText(), "LUMEN");
    EXPECT_EQ (names (panel), juce::StringArray ({ "Aurora Verb", "Crisp EQ" }));
    EXPECT_EQ (panel.getSelectedPluginIndex(), 0);

    // With a category selected, results outside it are dropped.
    panel.getCategoryList().selectRow (1); // EQ
    EXPECT_EQ (names (panel), juce::StringArray ({ "Crisp EQ" }));

    EXPECT_TRUE (pressKey (search, juce::KeyPress::returnKey));
    settle();
    EXPECT_EQ (chosen, 0); // Return only refreshes
    EXPECT_EQ (names (panel), juce::StringArray ({ "Crisp EQ" }));

    EXPECT_TRUE (pressKey (search, juce::KeyPress::escapeKey));
    settle();
    EXPECT_TRUE (search.getText().isEmpty());
    EXPECT_EQ (panel.getSelectedCategory(), 1);
    EXPECT_TRUE (names (panel).contains ("Crisp EQ"));

    // Nothing matching: no selection, and Load does nothing.
    panel.getCategoryList().selectRow (0);
    search.setText ("no such plugin", true);
    settle();
    EXPECT_TRUE (panel.getFilteredPlugins().empty());
    EXPECT_EQ (panel.getSelectedPluginIndex(), -1);
    panel.mouseDown (mouseAt (panel, panel.getLoadButtonBounds().getCentre()));
    pumpFor (50);
    EXPECT_EQ (chosen, 0);
    EXPECT_TRUE (panel.isVisible());
}

TEST_F (BrowserFixture, APluginIsFoundByTheNameOfItsBundle)
{
    // An LV2 plug-in is known by its URI, whose last element names its bundle (darc.lv2);
    // a VST3 by its bundle's path.
    auto compressor = demoPlugin ("x42-comp - Dynamic Compressor Stereo", "Robin Gareus", C::Compressor, false, "LV2");
    compressor.fileOrIdentifier = "http://gareus.org/oss/lv2/darc#stereo";
    auto shiny = demoPlugin ("Bright Thing", "Shine Co", C::EQ, false, "VST3");
    shiny.fileOrIdentifier = "/usr/lib/vst3/ShinyEQ.vst3";
    ctx.manager().addManualPlugin (compressor);
    ctx.manager().addManualPlugin (shiny);
    EXPECT_EQ (plugins::PluginManager::bundleNameOf (compressor), "darc");
    EXPECT_EQ (plugins::PluginManager::bundleNameOf (shiny), "ShinyEQ");

    PluginBrowserPanel panel (ctx.manager(), false);
    struct Case { const char* typed; juce::StringArray found; };
    for (const auto& c : { Case { "darc", { "x42-comp - Dynamic Compressor Stereo" } },
                           Case { "DARC", { "x42-comp - Dynamic Compressor Stereo" } },
                           Case { "x42-darc", { "x42-comp - Dynamic Compressor Stereo" } },
                           Case { "shinyeq", { "Bright Thing" } },
                           // The rest of an address or path is not a name a user knows the plug-in by.
                           Case { "gareus.org", {} }, Case { "vst3", {} } })
    {
        SCOPED_TRACE (c.typed);
        panel.getSearchBox().setText (c.typed, true);
        settle();
        EXPECT_EQ (names (panel), c.found);
    }
}

TEST_F (BrowserFixture, StarColumnsToggleFavouritesAndTheFavouritesFilterKeepsOnlyThem)
{
    PluginBrowserPanel panel (ctx.manager(), false);
    panel.setSize (680, 600);
    const auto glue = ctx.keyOf ("bass Glue");
    const int row = names (panel).indexOf ("bass Glue");
    ASSERT_GE (row, 0);

    clickRow (panel.getPluginList(), row, 60); // outside the star: only selects
    EXPECT_FALSE (AppSettings::isPluginFavorite (glue));
    EXPECT_EQ (panel.getSelectedPluginIndex(), row);

    for (const int x : { 108, 132 })
    {
        clickRow (panel.getPluginList(), row, x);
        EXPECT_EQ (AppSettings::isPluginFavorite (glue), x == 108);
        EXPECT_EQ (names (panel)[row], "bass Glue"); // marked at once, moved only at the next refresh
    }

    // The compact list has its star at 2 to 26.
    panel.mouseDown (mouseAt (panel, panel.getThumbnailToggleBounds().getCentre()));
    EXPECT_FALSE (panel.isShowingThumbnails());
    EXPECT_EQ (panel.getPluginList().getRowHeight(), 46);
    clickRow (panel.getPluginList(), row, 120);
    EXPECT_FALSE (AppSettings::isPluginFavorite (glue));
    clickRow (panel.getPluginList(), row, 14);
    EXPECT_TRUE (AppSettings::isPluginFavorite (glue));

    panel.mouseDown (mouseAt (panel, panel.getFavoritesToggleBounds().getCentre()));
    EXPECT_TRUE (panel.isShowingFavoritesOnly());
    EXPECT_EQ (names (panel), juce::StringArray ({ "bass Glue", "Dust Delay" }));

    // With the filter on, removing the mark removes the row.
    clickRow (panel.getPluginList(), 0, 14);
    EXPECT_EQ (names (panel), juce::StringArray ({ "Dust Delay" }));
}

TEST_F (BrowserFixture, RowsDragAsPluginTextAndAnEmptyListDragsNothing)
{
    PluginBrowserPanel panel (ctx.manager(), false);
    auto* model = panel.getPluginList().getModel();
    juce::SparseSet<int> rows;
    rows.addRange ({ 2, 4 });
    EXPECT_EQ (model->getDragSourceDescription (rows).toString(),
               "PLUGIN:" + plugins::PluginManager::makePluginKey (panel.getFilteredPlugins()[2]));

    panel.getSearchBox().setText ("nothing at all", true);
    settle();
    EXPECT_TRUE (model->getDragSourceDescription (rows).isVoid());
    EXPECT_TRUE (model->getDragSourceDescription ({}).isVoid());
}

TEST_F (BrowserFixture, HoverBrightensAndFadesOverTenTicks)
{
    PluginBrowserPanel panel (ctx.manager(), false);
    panel.setSize (680, 600);
    auto& list = panel.getCategoryList();
    auto& tracker = panel.getHoverTracker (0);

    tracker.mouseMove (mouseAt (list, { 40, 2 * 30 + 10 }));
    EXPECT_EQ (panel.getCategoryHover().hoverRow, 2);
    EXPECT_TRUE (panel.isAnimating());
    for (int i = 0; i < 10; ++i)
        panel.timerCallback();
    EXPECT_FLOAT_EQ (panel.getCategoryHover().hoverAmount, 1.0f);

    tracker.mouseMove (mouseAt (list, { 40, 5 * 30 + 10 }));
    EXPECT_EQ (panel.getCategoryHover().fadeRow, 2);
    for (int i = 0; i < 9; ++i)
        panel.timerCallback();
    EXPECT_EQ (panel.getCategoryHover().fadeRow, 2);
    panel.timerCallback();
    EXPECT_EQ (panel.getCategoryHover().fadeRow, -1);
    EXPECT_FLOAT_EQ (panel.getCategoryHover().hoverAmount, 1.0f);

    tracker.mouseExit (mouseAt (list, { 40, 3 * 30 })); // onto a row: still inside the list
    EXPECT_EQ (panel.getCategoryHover().hoverRow, 5);
    tracker.mouseExit (mouseAt (list, { -10, -10 }));
    EXPECT_EQ (panel.getCategoryHover().hoverRow, -1);
    EXPECT_EQ (panel.getCategoryHover().fadeRow, 5);
    for (int i = 0; i < 12; ++i)
        panel.timerCallback();
    EXPECT_FALSE (panel.isAnimating());
}

/** Writes a PNG of the given image as a plug-in's thumbnail. */
void writeThumbnail (const juce::String& key, const juce::Image& image)
{
    const auto file = ui::PluginThumbnails::getThumbnailFile (key);
    ASSERT_TRUE (ui::PluginThumbnails::writePng (file, image).wasOk());
}

juce::Image patterned (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::darkblue);
    g.setColour (juce::Colours::orange);
    g.fillRect (0, 0, w / 2, h / 2);
    return image;
}

TEST_F (BrowserFixture, ThumbnailsLoadFourPerTickAndBlankCapturesAreDeleted)
{
    for (int i = 0; i < 12; ++i)
        ctx.manager().addManualPlugin (demoPlugin ("Zed " + juce::String (i), "Many", C::Utility));
    for (const auto& d : ctx.manager().getEffects())
        writeThumbnail (plugins::PluginManager::makePluginKey (d), patterned (300, 200));
    const auto blankKey = ctx.keyOf ("Aurora Verb");
    writeThumbnail (blankKey, juce::Image (juce::Image::RGB, 200, 150, true)); // one colour

    PluginBrowserPanel panel (ctx.manager(), false);
    panel.setSize (680, 52 + 18 + 46 + 80 * 9);
    paintOnce (panel);
    const auto pending = (int) panel.getPendingThumbnails().size();
    EXPECT_GE (pending, 8);
    EXPECT_TRUE (panel.isAnimating());

    int ticks = 0;
    while (! panel.getPendingThumbnails().empty())
    {
        const auto before = panel.getPendingThumbnails().size();
        panel.timerCallback();
        ++ticks;
        EXPECT_EQ (before - panel.getPendingThumbnails().size(), std::min<size_t> (4, before));
    }
    EXPECT_EQ (ticks, (pending + 3) / 4);

    for (const auto& [key, image] : panel.getThumbnailCache())
    {
        if (juce::String (key) == blankKey)
            continue;
        ASSERT_TRUE (image.isValid()) << key;
        EXPECT_EQ (image.getWidth(), 96);
        EXPECT_EQ (image.getHeight(), 68);
        EXPECT_FALSE (image.hasAlphaChannel());
    }
    EXPECT_FALSE (panel.getThumbnailCache().at (blankKey.toStdString()).isValid());
    EXPECT_FALSE (ui::PluginThumbnails::getThumbnailFile (blankKey).exists());

    // An idle tick stops the timer; switching the view drops every decoded thumbnail.
    panel.timerCallback();
    EXPECT_FALSE (panel.isAnimating());
    panel.mouseDown (mouseAt (panel, panel.getThumbnailToggleBounds().getCentre()));
    EXPECT_TRUE (panel.getThumbnailCache().empty());
    panel.mouseDown (mouseAt (panel, panel.getThumbnailToggleBounds().getCentre()));
    paintOnce (panel);
    EXPECT_FALSE (panel.getPendingThumbnails().empty());
}

TEST (BrowserThumbnails, BadFilesShowNoPreviewAndOnlyBlankOnesAreDeleted)
{
    TempAppData appData;
    ui::resetTheme();
    const auto dir = ui::PluginThumbnails::getThumbnailDir();
    ASSERT_TRUE (dir.createDirectory().wasOk());

    juce::MemoryOutputStream goodPng;
    juce::PNGImageFormat().writeImageToStream (patterned (120, 90), goodPng);
    const juce::MemoryBlock good = goodPng.getMemoryBlock();

    const auto pngHeader = [] (juce::uint32 w, juce::uint32 h)
    {
        juce::MemoryOutputStream out;
        const juce::uint8 sig[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
        out.write (sig, sizeof (sig));
        out.writeIntBigEndian ((int) w);
        out.writeIntBigEndian ((int) h);
        out.writeRepeatedByte (0, 200);
        return out.getMemoryBlock();
    };

    using R = ui::PluginThumbnails::LoadResult;
    struct Case { const char* label; std::function<void (const juce::File&)> make; R expected; bool kept; };
    const Case cases[] = {
        { "missing", [] (const juce::File&) {}, R::missing, false },
        { "empty", [] (const juce::File& f) { f.create(); }, R::unreadable, true },
        { "not PNG", [] (const juce::File& f) { f.replaceWithText ("GIF89a not a png at all, but long enough"); }, R::unreadable, true },
        { "truncated", [&] (const juce::File& f) { f.replaceWithData (good.getData(), good.getSize() / 2); }, R::unreadable, true },
        { "too wide", [&] (const juce::File& f) { const auto b = pngHeader (5000, 10); f.replaceWithData (b.getData(), b.getSize()); }, R::unreadable, true },
        { "too large", [&] (const juce::File& f) { auto b = pngHeader (100, 100); b.setSize (9 * 1024 * 1024, true); f.replaceWithData (b.getData(), b.getSize()); }, R::unreadable, true },
        { "a folder", [] (const juce::File& f) { f.createDirectory(); }, R::unreadable, true },
        { "blank", [] (const juce::File& f) { ASSERT_TRUE (ui::PluginThumbnails::writePng (f, juce::Image (juce::Image::RGB, 64, 64, true)).wasOk()); }, R::blank, false },
        { "good", [&] (const juce::File& f) { f.replaceWithData (good.getData(), good.getSize()); }, R::loaded, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = dir.getChildFile (juce::String (c.label).replaceCharacter (' ', '_') + ".png");
        c.make (file);
        juce::Image image;
        EXPECT_EQ (ui::PluginThumbnails::loadBrowserThumbnail (file, image), c.expected);
        EXPECT_EQ (image.isValid(), c.expected == R::loaded);
        EXPECT_EQ (file.exists(), c.kept);
    }
}

TEST (BrowserThumbnails, BlankTestGridAndCropping)
{
    TempAppData appData;
    ui::resetTheme();

    // One differing pixel on the 16 x 16 grid keeps the image; one off the grid does not.
    juce::Image image (juce::Image::RGB, 160, 160, true);
    EXPECT_TRUE (ui::PluginThumbnails::isBlankImage (image));
    image.setPixelAt (5, 5, juce::Colours::white);
    EXPECT_TRUE (ui::PluginThumbnails::isBlankImage (image));
    image.setPixelAt (150, 150, juce::Colours::white);
    EXPECT_FALSE (ui::PluginThumbnails::isBlankImage (image));

    // Narrower than 16: every column is tested.
    juce::Image narrow (juce::Image::RGB, 5, 100, true);
    narrow.setPixelAt (3, 0, juce::Colours::white);
    EXPECT_FALSE (ui::PluginThumbnails::isBlankImage (narrow));

    // A wide capture is cut left and right; a tall one top and bottom.
    juce::Image wide (juce::Image::RGB, 400, 100, true);
    {
        juce::Graphics g (wide);
        g.fillAll (juce::Colours::red);
        g.setColour (juce::Colours::blue);
        g.fillRect (150, 0, 100, 100);
    }
    const auto w = ui::PluginThumbnails::makeBrowserThumbnail (wide);
    EXPECT_EQ (w.getWidth(), 96);
    EXPECT_EQ (w.getHeight(), 68);
    EXPECT_EQ (w.getPixelAt (48, 34), juce::Colours::blue);
    EXPECT_EQ (w.getPixelAt (2, 34), juce::Colours::red);

    // Transparency shows the inset background.
    juce::Image clear (juce::Image::ARGB, 96, 68, true);
    clear.setPixelAt (95, 67, juce::Colours::white);
    const auto flattened = ui::PluginThumbnails::makeBrowserThumbnail (clear);
    EXPECT_EQ (flattened.getPixelAt (10, 10), ui::getTheme().insetBackground);
}

TEST_F (BrowserFixture, AFinishedScanOrAnAddedPluginRefreshesListAndCounts)
{
    PluginBrowserPanel panel (ctx.manager(), false);
    panel.getCategoryList().selectRow (6); // Reverb
    const int reverbs = names (panel).size();
    EXPECT_TRUE (names (panel).contains ("Aurora Verb"));
    EXPECT_EQ (panel.getCategoryPluginCount (6), reverbs);

    ctx.manager().addManualPlugin (demoPlugin ("Bright Hall", "Lumen Audio", C::Reverb));
    panel.pluginScanFinished();
    EXPECT_EQ (panel.getSelectedCategory(), 6);
    EXPECT_TRUE (panel.getCategoryList().isRowSelected (6));
    EXPECT_TRUE (names (panel).contains ("Bright Hall"));
    EXPECT_EQ (panel.getCategoryPluginCount (6), reverbs + 1);

    ctx.manager().addManualPlugin (demoPlugin ("Cave", "Lumen Audio", C::Reverb));
    panel.pluginAdded (ctx.describe ("Cave"));
    EXPECT_EQ (names (panel).size(), reverbs + 2);
}

TEST_F (BrowserFixture, ChoosingClosesTheDialogOrHidesTheOverlay)
{
    // In a dialog: Cancel ends it, and the dialog deletes the panel.
    {
        juce::Component::SafePointer<juce::DialogWindow> dialog (
            PluginBrowserPanel::launchDialog (ctx.manager(), false, [] (const plugins::PluginDescription&) {}));
        ASSERT_NE (dialog, nullptr);
        auto* panel = dynamic_cast<PluginBrowserPanel*> (dialog->getContentComponent());
        ASSERT_NE (panel, nullptr);
        juce::Component::SafePointer<PluginBrowserPanel> safePanel (panel);
        panel->mouseDown (mouseAt (*panel, panel->getCancelButtonBounds().getCentre()));
        EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr && safePanel == nullptr; }));
    }

    // A double-click in a dialog hands over the row, then closes.
    {
        juce::String chosen;
        juce::Component::SafePointer<juce::DialogWindow> dialog (
            PluginBrowserPanel::launchDialog (ctx.manager(), true, [&] (const plugins::PluginDescription& d) { chosen = d.name; }));
        auto* panel = dynamic_cast<PluginBrowserPanel*> (dialog->getContentComponent());
        panel->getPluginList().getModel()->listBoxItemDoubleClicked (0, mouseAt (*panel, { 0, 0 }, 2));
        EXPECT_EQ (chosen, "Hollow Pad");
        EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
    }

    // As an overlay: Load hands over the selection and hides the panel.
    juce::Component parent;
    parent.setSize (800, 600);
    PluginBrowserPanel panel (ctx.manager(), false);
    parent.addAndMakeVisible (panel);
    panel.setBounds (60, 50, 680, 500);
    juce::String chosen;
    panel.onPluginSelected = [&] (const plugins::PluginDescription& d) { chosen = d.name; };
    panel.mouseDown (mouseAt (panel, panel.getLoadButtonBounds().getCentre()));
    EXPECT_EQ (chosen, "Dust Delay");
    EXPECT_TRUE (pumpUntil ([&] { return ! panel.isVisible(); }));
    panel.closeDialog(); // posted after the panel is gone: nothing happens
}

// The dialog's search takes typing as it opens, and again whenever the window takes the keyboard
// itself (the window system making it active late); Escape clears a search, then closes.
TEST_F (BrowserFixture, TheDialogsSearchTakesTypingAndEscapeClosesIt)
{
    juce::Component::SafePointer<juce::DialogWindow> dialog (
        PluginBrowserPanel::launchDialog (ctx.manager(), true, [] (const plugins::PluginDescription&) {}));
    ASSERT_NE (dialog, nullptr);
    auto* panel = dynamic_cast<PluginBrowserPanel*> (dialog->getContentComponent());
    ASSERT_NE (panel, nullptr);
    auto& search = panel->getSearchBox();
    EXPECT_TRUE (pumpUntil ([&] { return search.hasKeyboardFocus (false); }));

    dialog->grabKeyboardFocus();
    EXPECT_TRUE (pumpUntil ([&] { return search.hasKeyboardFocus (false); })) << "the window hands the keyboard on";

    typeInto (search, "hollow");
    settle();
    EXPECT_EQ (search.getText(), "hollow");
    EXPECT_TRUE (names (*panel).contains ("Hollow Pad"));
    EXPECT_TRUE (pressKey (search, juce::KeyPress::escapeKey));
    settle();
    EXPECT_TRUE (search.getText().isEmpty());
    EXPECT_NE (dialog, nullptr) << "the first Escape only clears the search";
    EXPECT_TRUE (pressKey (search, juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }));
}

TEST_F (BrowserFixture, TheOpeningIsLogged)
{
    PluginBrowserPanel panel (ctx.manager(), true);
    EXPECT_TRUE (ctx.context.log.contains ("PluginBrowser opened (instruments): allPlugins="));
    EXPECT_TRUE (ctx.context.log.contains ("filteredForDisplay=" + juce::String ((int) panel.getFilteredPlugins().size())));
}
} // namespace
} // namespace kavrodaw::test
