#include "WindowTestSupport.h"

#include "ui/plugin_windows/PluginFavoritesPanel.h"
#include "ui/KavroLookAndFeel.h"

#include <algorithm>

namespace kavrodaw::test
{
namespace
{
using ui::PluginFavoritesPanel;

struct FavoritesFixture : ::testing::Test
{
    WindowTestContext ctx;
    std::unique_ptr<PluginFavoritesPanel> panel;

    void SetUp() override
    {
        ctx.addDemoCatalogue();
        panel = std::make_unique<PluginFavoritesPanel> (ctx.manager());
    }

    PluginFavoritesPanel::ContentComponent& content() { return panel->getContent(); }

    juce::StringArray names()
    {
        juce::StringArray result;
        for (const auto& d : content().filteredPlugins)
            result.add (d.name);
        return result;
    }

    int rowOf (const juce::String& name) { return names().indexOf (name); }
};

TEST_F (FavoritesFixture, TypedRolesAreNormalisedAndAnEmptyFieldRemovesTheEntry)
{
    const int row = rowOf ("Crisp EQ");
    ASSERT_GE (row, 0);
    clickRow (content().pluginList, row, 100);
    EXPECT_EQ (content().selectedIndex, row);
    EXPECT_TRUE (content().rolesField.isEnabled());

    auto& field = content().rolesField;
    field.setText ("Master Compressor, eq, , EQ");
    EXPECT_TRUE (pressKey (field, juce::KeyPress::returnKey));
    settle();
    EXPECT_EQ (AppSettings::getPluginRolesForKey (ctx.keyOf ("Crisp EQ")), juce::StringArray ({ "master_compressor", "eq" }));
    EXPECT_EQ (field.getText(), "Master Compressor, eq, , EQ"); // kept as typed

    field.clear();
    EXPECT_TRUE (pressKey (field, juce::KeyPress::returnKey));
    settle();
    EXPECT_FALSE (AppSettings::getPluginRoles().getDynamicObject()->hasProperty (ctx.keyOf ("Crisp EQ")));

    struct Case { const char* typed; juce::StringArray expected; };
    for (const auto& c : { Case { "  Send Reverb ,send_reverb", { "send_reverb" } }, Case { ",,,", {} },
                           Case { "a b  c", { "a_b__c" } } })
        EXPECT_EQ (PluginFavoritesPanel::normaliseTypedRoles (c.typed), c.expected) << c.typed;
}

TEST_F (FavoritesFixture, TheRoleMenuTicksStoredTagsAndToggles)
{
    const int row = rowOf ("bass Glue");
    clickRow (content().pluginList, row, 100);

    auto menu = content().makeRoleMenu();
    EXPECT_EQ (menu.getNumItems(), 37);
    juce::PopupMenu::MenuItemIterator it (menu);
    juce::StringArray ticked;
    while (it.next())
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    EXPECT_EQ (ticked, juce::StringArray ({ "glue_compressor", "bus_compressor" })); // in menu order

    const auto key = ctx.keyOf ("bass Glue");
    content().chooseRole (key, 37); // ticked: removed
    content().chooseRole (key, 1);  // unticked: appended
    content().chooseRole (key, 0);  // dismissed: nothing
    EXPECT_EQ (AppSettings::getPluginRolesForKey (key), juce::StringArray ({ "glue_compressor", "compressor" }));
    EXPECT_EQ (content().rolesField.getText(), "glue_compressor, compressor");
}

/** The role menu the "Add role" button popped up, once it is on the screen. */
juce::Component* openRoleMenu (juce::Button& button, int timeoutMs = 5000)
{
    const auto findMenu = []() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isShowing())
                return c;
        return nullptr;
    };

    button.triggerClick();
    pumpUntil ([&] { return findMenu() != nullptr; }, timeoutMs);
    return findMenu();
}

TEST_F (FavoritesFixture, TheRoleButtonsPopupChoosesWithTheKeyboard)
{
    clickRow (content().pluginList, rowOf ("bass Glue"), 100);
    const auto key = ctx.keyOf ("bass Glue");
    const auto& tags = PluginFavoritesPanel::getRoleMenuTags();

    // Down arrows from the top, then Return: the real popup and its asynchronous answer.
    const auto choose = [&] (const juce::String& tag)
    {
        auto* menu = openRoleMenu (content().addRoleButton);
        ASSERT_NE (menu, nullptr) << "the role menu did not open";
        juce::Component::SafePointer<juce::Component> alive (menu);
        for (int i = 0; i <= tags.indexOf (tag); ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpUntil ([&] { return alive == nullptr; });
        pumpFor (30);
        EXPECT_EQ (alive, nullptr) << "the menu stayed open";
    };

    choose ("compressor");     // unticked: appended
    choose ("bus_compressor"); // ticked: removed
    EXPECT_EQ (AppSettings::getPluginRolesForKey (key), juce::StringArray ({ "glue_compressor", "compressor" }));
    EXPECT_EQ (content().rolesField.getText(), "glue_compressor, compressor");

    // Escape closes the menu and changes nothing.
    auto* menu = openRoleMenu (content().addRoleButton);
    ASSERT_NE (menu, nullptr);
    juce::Component::SafePointer<juce::Component> alive (menu);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpUntil ([&] { return alive == nullptr; });
    pumpFor (30);
    EXPECT_EQ (AppSettings::getPluginRolesForKey (key), juce::StringArray ({ "glue_compressor", "compressor" }));

    // Without a selected row the button opens nothing.
    content().pluginList.deselectAllRows();
    content().selectedIndex = -1;
    EXPECT_EQ (openRoleMenu (content().addRoleButton, 300), nullptr);
}

TEST_F (FavoritesFixture, SeedingAddsCategoryTagsOnceAndOtherGetsNone)
{
    content().seedRolesFromCategories();
    EXPECT_TRUE (ctx.context.log.contains ("Seeded roles for "));
    EXPECT_EQ (AppSettings::getPluginRolesForKey (ctx.keyOf ("Aurora Verb")), juce::StringArray ({ "reverb" }));
    EXPECT_EQ (AppSettings::getPluginRolesForKey (ctx.keyOf ("bass Glue")),
               juce::StringArray ({ "bus_compressor", "glue_compressor", "compressor" }));
    EXPECT_TRUE (AppSettings::getPluginRolesForKey (ctx.keyOf ("Granular Thing")).isEmpty());

    const auto before = settingsText();
    EXPECT_EQ (content().seedRolesFromCategories(), 0);
    EXPECT_TRUE (ctx.context.log.contains ("Seeded roles for 0 plugins"));
    EXPECT_EQ (settingsText(), before);
}

TEST_F (FavoritesFixture, StarsFilterAndOrder)
{
    auto list = names();
    EXPECT_EQ (list[0], "Dust Delay");
    EXPECT_EQ (list[1], "Hollow Pad");
    EXPECT_TRUE (list.contains ("Junk Box")); // instruments are listed too

    // The star column toggles; elsewhere only selects.
    const int row = rowOf ("Field Gate");
    clickRow (content().pluginList, row, 100);
    EXPECT_FALSE (AppSettings::isPluginFavorite (ctx.keyOf ("Field Gate")));
    clickRow (content().pluginList, row, 12);
    EXPECT_TRUE (AppSettings::isPluginFavorite (ctx.keyOf ("Field Gate")));

    // "reverb" finds the Reverb category without the word in name or maker.
    typeInto (content().searchField, "reverb");
    settle();
    EXPECT_TRUE (names().contains ("Aurora Verb"));
    for (const auto& d : content().filteredPlugins)
        EXPECT_EQ (d.categoryEnum, plugins::PluginCategory::Reverb) << d.name;
    content().searchField.clear();
    content().applyFilter();

    // Favourites only: un-starring keeps the row until the filter runs again.
    content().filterBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (names(), juce::StringArray ({ "Dust Delay", "Field Gate", "Hollow Pad" }));
    clickRow (content().pluginList, 1, 12);
    EXPECT_FALSE (AppSettings::isPluginFavorite (ctx.keyOf ("Field Gate")));
    EXPECT_EQ (names().size(), 3);

    // The selection stays on the row number; the roles field follows the plug-in now there.
    content().applyFilter();
    EXPECT_EQ (names(), juce::StringArray ({ "Dust Delay", "Hollow Pad" }));
    EXPECT_EQ (content().selectedIndex, 1);
    EXPECT_EQ (content().rolesField.getText(), "");

    // Closing hides; reopening reloads and keeps the filter.
    panel->closeButtonPressed();
    EXPECT_FALSE (panel->isVisible());
    ctx.manager().addManualPlugin (demoPlugin ("Kilo Comp", "Northpole", plugins::PluginCategory::Compressor));
    ui::PluginMarks::setFavorite (ctx.keyOf ("Kilo Comp"), true);
    panel->refreshList();
    EXPECT_EQ (content().filterBox.getSelectedId(), 2);
    EXPECT_TRUE (names().contains ("Kilo Comp"));
}

TEST_F (FavoritesFixture, WrongTypedSettingsReadAsNothing)
{
    ASSERT_TRUE (AppSettings::getSettingsFile().replaceWithText (
        R"({ "pluginFavorites": "not an array", "pluginRoles": [1, 2], "pluginPinned": { "a": 1 } })"));
    ui::PluginMarks::invalidate();
    content().applyFilter();
    EXPECT_TRUE (ui::PluginMarks::getFavorites().isEmpty());
    EXPECT_TRUE (ui::PluginMarks::getRoles (ctx.keyOf ("bass Glue")).isEmpty());
    (void) content().pluginList.createComponentSnapshot (content().pluginList.getLocalBounds());

    // Non-string role entries are read as their text.
    ASSERT_TRUE (AppSettings::getSettingsFile().replaceWithText (
        "{ \"pluginRoles\": { \"" + ctx.keyOf ("bass Glue") + "\": [\"eq\", 7] }, \"pluginFavorites\": [\"x\", 3] }"));
    EXPECT_EQ (ui::PluginMarks::getRoles (ctx.keyOf ("bass Glue")), juce::StringArray ({ "eq", "7" }));
    EXPECT_EQ (ui::PluginMarks::getFavorites(), juce::StringArray ({ "x" }));
}
} // namespace
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
TEST (PluginMarksCache, AChangeMadeElsewhereShowsAtTheNextRead)
{
    TempAppData appData;
    ui::PluginMarks::invalidate();
    EXPECT_FALSE (ui::PluginMarks::isFavorite ("VST3-A"));

    AppSettings::setPluginFavorite ("VST3-A", true); // not through the cache
    AppSettings::setPluginRolesForKey ("VST3-A", { "eq" });
    EXPECT_TRUE (ui::PluginMarks::isFavorite ("VST3-A"));
    EXPECT_EQ (ui::PluginMarks::getRoles ("VST3-A"), juce::StringArray ({ "eq" }));

    AppSettings::getSettingsFile().deleteFile();
    EXPECT_FALSE (ui::PluginMarks::isFavorite ("VST3-A"));
    ui::PluginMarks::invalidate();
}
} // namespace

// The buttons under the list are wide enough for their labels at a large UI scale too:
// each label is drawn as whole as with room to spare, and the row stays inside the window.
TEST (PluginFavoritesPanel, ButtonLabelsStayWholeAtALargeUiScale)
{
    WindowTestContext ctx;
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        ui::resetTheme();
        ui::setTheme (ui::Theme::createThemeByName ("dark", scale));
        ui::KavroLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        {
            PluginFavoritesPanel panel (ctx.manager());
            auto& c = panel.getContent();
            c.setSize (900, 620);

            // The columns of the label's ink, drawn at the given width.
            const auto inkWidth = [&lookAndFeel] (juce::TextButton& b, int width)
            {
                const auto bounds = b.getBounds();
                b.setSize (width, bounds.getHeight());
                juce::Image image (juce::Image::ARGB, width, bounds.getHeight(), true);
                {
                    juce::Graphics g (image);
                    lookAndFeel.drawButtonText (g, b, false, false);
                }
                b.setBounds (bounds);
                int first = width, last = -1;
                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 0; x < width; ++x)
                        if (image.getPixelAt (x, y).getAlpha() > 128)
                            first = std::min (first, x), last = std::max (last, x);
                return last - first;
            };
            for (auto* b : { &c.addRoleButton, &c.seedButton, &c.closeButton })
            {
                SCOPED_TRACE (b->getButtonText());
                const auto asLaidOut = inkWidth (*b, b->getWidth());
                EXPECT_GT (asLaidOut, 0);
                EXPECT_EQ (asLaidOut, inkWidth (*b, b->getWidth() + 400));
                EXPECT_TRUE (c.getLocalBounds().contains (b->getBounds()));
            }
            EXPECT_LE (c.addRoleButton.getRight(), c.seedButton.getX());
            EXPECT_LE (c.seedButton.getRight(), c.closeButton.getX());
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
} // namespace kavrodaw::test
