#include "WindowTestSupport.h"
#include "support/Contrast.h"

#include "ui/plugin_windows/PluginBlacklistWindow.h"
#include "ui/plugin_windows/PluginBrowserPanel.h"
#include "ui/plugin_windows/PluginFavoritesPanel.h"
#include "ui/plugin_windows/PluginLibraryWindow.h"

#include <map>

#include <sys/inotify.h>
#include <unistd.h>

namespace kavrodaw::test
{
namespace
{
using ui::PluginBlacklistWindow;
using ui::PluginLibraryWindow;

juce::PluginDescription blacklistEntry (const juce::String& name, const juce::String& path)
{
    juce::PluginDescription d;
    d.name = name;
    d.fileOrIdentifier = path;
    d.pluginFormatName = "VST3";
    return d;
}

/** Counts each time a file is replaced (renamed over) or written in place,
    as the kernel reports it for the file's folder. */
class FileRewriteCounter
{
public:
    explicit FileRewriteCounter (const juce::File& file)
        : name (file.getFileName()),
          fd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            watch = ::inotify_add_watch (fd, file.getParentDirectory().getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }

    ~FileRewriteCounter()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isWatching() const { return fd >= 0 && watch >= 0; }

    /** The rewrites seen since the last call. */
    int take()
    {
        int count = 0;
        alignas (inotify_event) char buffer[8192];
        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                if (event->len > 0 && name == juce::String::fromUTF8 (event->name))
                    ++count;
                at += (ssize_t) sizeof (inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    juce::String name;
    int fd = -1, watch = -1;
};

TEST (PluginBlacklistWindow, EachRemovedRowRewritesTheBlacklistFileOnce)
{
    WindowTestContext ctx;
    auto& m = ctx.manager();
    for (const auto* name : { "Alpha", "Beta", "Gamma", "Delta" })
        m.addToBlacklist (blacklistEntry (name, juce::String ("/plugins/") + name + ".vst3"));

    PluginBlacklistWindow window (m);
    auto& content = window.getContent();
    ASSERT_TRUE (plugins::PluginManager::getBlacklistFile().getParentDirectory().createDirectory().wasOk());
    FileRewriteCounter rewrites (plugins::PluginManager::getBlacklistFile());
    ASSERT_TRUE (rewrites.isWatching());
    EXPECT_EQ (rewrites.take(), 0);

    // Rows 0 and 2 removed: one rewrite each, nothing more.
    clickRow (content.blacklistList, 0);
    content.blacklistList.selectRow (2, false, false);
    content.removeBlacklistedButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (rewrites.take(), 2);
    EXPECT_EQ (content.blacklistRows.size(), 2);

    // One row: one rewrite; with nothing selected, none.
    clickRow (content.blacklistList, 1);
    content.removeBlacklistedButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (rewrites.take(), 1);

    content.blacklistList.deselectAllRows();
    content.removeBlacklistedButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (rewrites.take(), 0);
    EXPECT_EQ (content.blacklistRows, juce::StringArray ({ "Beta    [/plugins/Beta.vst3]" }));
}

TEST (PluginBlacklistWindow, ListsEntriesAndRemovesTheSelectedOnes)
{
    WindowTestContext ctx;
    auto& m = ctx.manager();
    m.addToBlacklist (blacklistEntry ("Alpha", "/plugins/Alpha.vst3"));
    m.addToBlacklist (blacklistEntry ({}, "/plugins/No Name.vst3"));
    m.addToBlacklist (blacklistEntry ("Gamma", "/plugins/Gamma.vst3"));
    m.addToBlacklist (blacklistEntry ("Delta", "/plugins/Delta.vst3"));

    PluginBlacklistWindow window (m);
    auto& content = window.getContent();
    ASSERT_EQ (content.blacklistRows.size(), 4);
    EXPECT_EQ (content.blacklistRows[1], "No Name.vst3    [/plugins/No Name.vst3]");
    EXPECT_EQ (content.blacklistRows[0], "Alpha    [/plugins/Alpha.vst3]");

    clickRow (content.blacklistList, 0);
    content.blacklistList.selectRow (2, false, false); // add row 2 to the selection
    EXPECT_EQ (content.blacklistList.getNumSelectedRows(), 2);
    content.removeBlacklistedButton.triggerClick();
    pumpFor (20);

    EXPECT_EQ (content.blacklistRows, juce::StringArray ({ "No Name.vst3    [/plugins/No Name.vst3]", "Delta    [/plugins/Delta.vst3]" }));
    const auto xml = plugins::PluginManager::getBlacklistFile().loadFileAsString();
    EXPECT_FALSE (xml.contains ("Alpha.vst3"));
    EXPECT_FALSE (xml.contains ("Gamma.vst3"));
    EXPECT_TRUE (xml.contains ("Delta.vst3"));
}

TEST (PluginBlacklistWindow, SkipListAddRemoveAndTheToggle)
{
    WindowTestContext ctx;
    auto& m = ctx.manager();
    PluginBlacklistWindow window (m);
    auto& content = window.getContent();
    const auto settingsFile = plugins::PluginManager::getUserPluginSettingsFile();

    // A blank "Add" adds nothing and leaves the editor as it was.
    content.patternEditor.setText ("    ");
    content.addButton.triggerClick();
    pumpFor (20);
    EXPECT_TRUE (content.skipRows.isEmpty());
    EXPECT_EQ (content.patternEditor.getText(), "    ");

    for (const auto* name : { "First.vst3", "Second.vst3", "Third.vst3" })
    {
        content.patternEditor.setText (juce::String ("  ") + name + " ");
        content.addButton.triggerClick();
        pumpFor (20);
    }
    EXPECT_EQ (content.skipRows, juce::StringArray ({ "First.vst3", "Second.vst3", "Third.vst3" }));
    EXPECT_TRUE (content.patternEditor.isEmpty());
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("Third.vst3"));

    content.skipList.selectRow (0);
    content.skipList.selectRow (2, false, false);
    content.removePatternButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (content.skipRows, juce::StringArray ({ "Second.vst3" }));
    EXPECT_EQ (m.getProblematicSkipPatterns(), juce::StringArray ({ "Second.vst3" }));

    const bool before = m.isAutoSkipProblematicEnabled();
    content.autoSkipToggle.triggerClick();
    pumpFor (20);
    EXPECT_NE (m.isAutoSkipProblematicEnabled(), before);
    EXPECT_EQ (content.autoSkipToggle.getToggleState(), m.isAutoSkipProblematicEnabled());
    EXPECT_EQ (m.getProblematicSkipPatterns(), juce::StringArray ({ "Second.vst3" })); // the names stay

    // An entry added elsewhere shows after refresh().
    m.addToBlacklist (blacklistEntry ("Late", "/plugins/Late.vst3"));
    EXPECT_TRUE (content.blacklistRows.isEmpty());
    window.refresh();
    EXPECT_EQ (content.blacklistRows.size(), 1);
}

TEST (PluginBlacklistWindow, ShortWindowsClipTheLayout)
{
    WindowTestContext ctx;
    PluginBlacklistWindow window (ctx.manager());
    auto& content = window.getContent();
    content.setSize (760, 620);
    EXPECT_EQ (content.autoSkipToggle.getBounds(), juce::Rectangle<int> (10, 10, 740, 26));
    EXPECT_EQ (content.blacklistList.getBounds(), juce::Rectangle<int> (10, 64, 740, 168));
    EXPECT_EQ (content.removeBlacklistedButton.getBounds(), juce::Rectangle<int> (10, 232, 150, 28));
    EXPECT_EQ (content.addButton.getBounds(), juce::Rectangle<int> (680, 464, 70, 26));
    EXPECT_EQ (content.patternEditor.getBounds(), juce::Rectangle<int> (10, 464, 664, 26));
    EXPECT_EQ (content.removePatternButton.getBounds(), juce::Rectangle<int> (10, 496, 150, 18)); // what the block leaves

    content.setSize (300, 150);
    for (auto* c : content.getChildren())
        EXPECT_LE (c->getBottom(), 140) << c->getName();
    EXPECT_EQ (content.skipList.getHeight(), 0);
}

// The chosen row of the library and favourites lists stands out from the others, and the
// name, vendor, category and star colours drawn on it stay readable in every theme.
TEST (PluginRows, AChosenRowStandsOutAndKeepsItsTextReadableInEveryTheme)
{
    WindowTestContext ctx;
    for (const auto* name : { "dark", "midnight", "nocrix", "light" })
    {
        ui::resetTheme();
        ui::setTheme (ui::Theme::createThemeByName (name, 1.0f));
        const auto& t = ui::getTheme();
        for (const int row : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (name) + " row " + juce::String (row));
            const auto rowColour = [&] (bool selected)
            {
                juce::Image image (juce::Image::ARGB, 8, 8, true);
                juce::Graphics g (image);
                g.fillAll (t.insetBackground); // the list's own background
                ui::fillPluginRowBackground (g, row, selected);
                return image.getPixelAt (4, 4);
            };
            const auto plain = rowColour (false), chosen = rowColour (true);
            EXPECT_GE (contrastRatio (chosen, plain), 1.25);
            for (const auto text : { t.textPrimary, t.textSecondary, t.textMuted, t.warning })
                EXPECT_GE (contrastRatio (text, chosen), 0.5 * contrastRatio (text, plain)) << text.toDisplayString (false);
        }
    }
    ui::resetTheme();
}

// The library and favourites rows follow the UI scale: the text grows with it and the
// row grows with the text, so nothing of the name is cut at the top or bottom; the filter
// field holds its text too.
TEST (PluginRows, TextGrowsWithTheUiScaleAndFitsItsRow)
{
    WindowTestContext ctx;
    ctx.addDemoCatalogue();

    struct Ink
    {
        int top = -1, bottom = -1;
        int height() const { return bottom - top + 1; }
    };
    // The rows the row's drawing changes against its bare background.
    const auto inkOf = [] (juce::ListBoxModel& model, int rowHeight)
    {
        const int width = 900;
        const auto draw = [&] (bool withText)
        {
            juce::Image image (juce::Image::RGB, width, rowHeight, true);
            juce::Graphics g (image);
            if (withText)
                model.paintListBoxItem (0, g, width, rowHeight, false);
            else
                ui::fillPluginRowBackground (g, 0, false);
            return image;
        };
        const auto full = draw (true), bare = draw (false);
        Ink ink;
        for (int y = 0; y < rowHeight; ++y)
            for (int x = 0; x < width; ++x)
                if (full.getPixelAt (x, y) != bare.getPixelAt (x, y))
                {
                    ink.top = ink.top < 0 ? y : ink.top;
                    ink.bottom = y;
                    break;
                }
        return ink;
    };

    std::map<juce::String, int> inkAt100;
    for (const float scale : { 1.0f, 1.5f })
    {
        ui::resetTheme();
        ui::setTheme (ui::Theme::createThemeByName ("dark", scale));
        PluginLibraryWindow library (ctx.manager());
        ui::PluginFavoritesPanel favourites (ctx.manager());
        struct Case
        {
            const char* name;
            juce::ListBoxModel& model;
            juce::ListBox& list;
            juce::TextEditor& filter;
        } cases[] = { { "library", *library.getContent(), library.getContent()->pluginList, library.getContent()->filterEditor },
                      { "favourites", favourites.getContent(), favourites.getContent().pluginList,
                        favourites.getContent().searchField } };
        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (scale));
            const int rowHeight = c.list.getRowHeight();
            const auto ink = inkOf (c.model, rowHeight);
            ASSERT_GE (ink.top, 0);
            EXPECT_GT (ink.top, 0);
            EXPECT_LT (ink.bottom, rowHeight - 1);
            if (scale == 1.0f)
                inkAt100[c.name] = ink.height();
            else
                EXPECT_GE (ink.height(), juce::roundToInt (1.3f * (float) inkAt100[c.name]));
            EXPECT_FLOAT_EQ (c.filter.getFont().getHeight(), ui::getTheme().typography.body.getHeight());
            EXPECT_GE (c.filter.getHeight(), juce::roundToInt (c.filter.getFont().getHeight()) + 4);
        }
    }
    ui::resetTheme();
}

//==============================================================================
struct LibraryFixture : ::testing::Test
{
    WindowTestContext ctx;
    std::unique_ptr<PluginLibraryWindow> window;

    void SetUp() override
    {
        ctx.addDemoCatalogue();
        window = std::make_unique<PluginLibraryWindow> (ctx.manager());
    }

    void TearDown() override
    {
        window.reset();
        pumpFor (20);
    }

    PluginLibraryWindow::ContentComponent& content() { return *window->getContent(); }

    int rowOf (const juce::String& name)
    {
        for (size_t i = 0; i < content().filteredPlugins.size(); ++i)
            if (content().filteredPlugins[i].name == name)
                return (int) i;
        return -1;
    }
};

TEST_F (LibraryFixture, RowsShowTheMarkTheStarAndTheName)
{
    EXPECT_EQ (content().getRowTitle (0), juce::String (juce::CharPointer_UTF8 ("[on]  \xe2\x98\x85 Dust Delay")));
    EXPECT_EQ (content().getRowTitle (1), juce::String (juce::CharPointer_UTF8 ("[on]  \xe2\x98\x85 Hollow Pad")));
    EXPECT_EQ (content().getRowTitle (rowOf ("Crisp EQ")), "[on]  Crisp EQ");
    EXPECT_EQ (rowOf ("Broken Flanger"), -1); // blacklisted plug-ins are not listed
}

TEST_F (LibraryFixture, AClickTogglesTheUserDisabledFlagAndTheBrowserOmitsThePlugin)
{
    const auto settingsFile = plugins::PluginManager::getUserPluginSettingsFile();
    const int row = rowOf ("Crisp EQ");
    ASSERT_GE (row, 0);
    // A browser open all along: its counts are kept between paints and must follow the switch.
    ui::PluginBrowserPanel openBrowser (ctx.manager(), false);
    const int eqCount = openBrowser.getCategoryPluginCount (1);
    const int allCount = openBrowser.getCategoryPluginCount (0);

    clickRow (content().pluginList, row);
    EXPECT_EQ (openBrowser.getCategoryPluginCount (1), eqCount - 1);
    EXPECT_EQ (openBrowser.getCategoryPluginCount (0), allCount - 1);
    EXPECT_EQ (content().getRowTitle (row), "[off] Crisp EQ");
    EXPECT_EQ (rowOf ("Crisp EQ"), row); // the row does not move
    EXPECT_TRUE (settingsFile.loadFileAsString().contains (ctx.keyOf ("Crisp EQ")));

    {
        ui::PluginBrowserPanel browser (ctx.manager(), false);
        for (const auto& d : browser.getFilteredPlugins())
            EXPECT_NE (d.name, "Crisp EQ");
        EXPECT_EQ (browser.getCategoryPluginCount (1), eqCount - 1); // EQ
        browser.getSearchBox().setText ("crisp", true);
        settle();
        EXPECT_TRUE (browser.getFilteredPlugins().empty());
    }

    clickRow (content().pluginList, row);
    EXPECT_EQ (content().getRowTitle (row), "[on]  Crisp EQ");
    EXPECT_EQ (openBrowser.getCategoryPluginCount (1), eqCount);
    EXPECT_EQ (openBrowser.getCategoryPluginCount (0), allCount);
    EXPECT_FALSE (settingsFile.loadFileAsString().contains (ctx.keyOf ("Crisp EQ")));
}

TEST_F (LibraryFixture, FilterTextAndCategoryChoice)
{
    typeInto (content().filterEditor, "  LUMEN ");
    settle();
    EXPECT_EQ (content().filteredPlugins.size(), 3u); // Aurora Verb, Crisp EQ, Ivory Keys

    content().filterEditor.setText ("reverb", true);
    settle();
    EXPECT_GE (rowOf ("Aurora Verb"), 0);
    for (const auto& d : content().filteredPlugins)
        EXPECT_EQ (d.categoryEnum, plugins::PluginCategory::Reverb);

    content().filterEditor.clear();
    content().categoryCombo.setSelectedId (8, juce::sendNotificationSync); // "Other"
    ASSERT_FALSE (content().filteredPlugins.empty());
    for (const auto& d : content().filteredPlugins)
        EXPECT_EQ (d.categoryEnum, plugins::PluginCategory::Other) << d.name;
    EXPECT_EQ (rowOf ("Edge Limiter"), -1);
    EXPECT_GE (rowOf ("Junk Box"), 0);

    // Close and reopen keep the filter.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    window->refreshList();
    EXPECT_EQ (content().categoryCombo.getSelectedId(), 8);
    EXPECT_GE (rowOf ("Junk Box"), 0);
}

TEST_F (LibraryFixture, ColumnWidthsSwitchAt640Pixels)
{
    struct Case { int w; std::array<int, 3> expected; };
    for (const auto& c : { Case { 639, { 319, 140, 172 } }, Case { 640, { 320, 140, 172 } }, Case { 200, { 100, 92, 0 } },
                           Case { 4, { 0, 0, 0 } } })
        EXPECT_EQ (PluginLibraryWindow::ContentComponent::getColumnWidths (c.w), c.expected) << c.w;
}

TEST_F (LibraryFixture, WhileAScanRunsTheListIsEmptyAndClicksAreIgnored)
{
    auto& m = ctx.manager();
    const auto root = ctx.context.appData.getRoot().getChildFile ("root");
    ASSERT_TRUE (root.getChildFile ("Slow.vst3").createDirectory());
    auto script = ctx.context.appData.getRoot().getChildFile ("child.sh");
    script.replaceWithText ("#!/bin/sh\nsleep 3\n", false, false, "\n");
    script.setExecutePermission (true);
    m.setScannerExecutable (script);
    m.setIncludeRegistryPlugins (false);

    const int row = rowOf ("Crisp EQ");
    m.scanPaths ({ root.getFullPathName() });
    ASSERT_TRUE (m.isScanning());

    clickRow (content().pluginList, row);
    EXPECT_FALSE (m.isPluginUserDisabled (ctx.describe ("Crisp EQ")));

    content().refreshFromManager();
    EXPECT_TRUE (content().filteredPlugins.empty());
    EXPECT_EQ (content().infoLabel.getText(), "Plugin scan in progress -- the list is disabled until scanning finishes.");

    m.stopScanning();
    ASSERT_TRUE (pumpUntil ([&] { return ! m.isScanning(); }));
    EXPECT_FALSE (content().filteredPlugins.empty()); // the finished scan reloaded the list
    EXPECT_TRUE (content().infoLabel.getText().startsWith ("Click a row"));
}
} // namespace
} // namespace kavrodaw::test
