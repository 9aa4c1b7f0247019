#include "ui/settings/HotkeyEditorPanel.h"

#include "app/AppSettings.h"
#include "support/Contrast.h"
#include "support/MessagePump.h"
#include "support/ShotFiles.h"
#include "support/TempAppData.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace kavrodaw;
using namespace kavrodaw::ui;

namespace
{
constexpr int cmd = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

struct KeyEditorFixture : public ::testing::Test
{
    KeyEditorFixture()
    {
        resetTheme();
        manager.registerDefaults();
    }

    std::unique_ptr<HotkeyEditorPanel> open()
    {
        auto panel = std::make_unique<HotkeyEditorPanel> (&manager);
        panel->confirmReassign = [this] (const juce::String& title, const juce::String& message)
        {
            questions.add (title + ": " + message);
            return answerReassign;
        };
        return panel;
    }

    static int visibleIndexOf (const HotkeyEditorPanel& panel, HotkeyCommand command)
    {
        for (size_t i = 0; i < panel.visibleRows.size(); ++i)
            if (panel.visibleRows[i]->command == command)
                return (int) i;
        return -1;
    }

    /** Shows the command's row (by a search for its exact name) and returns its index. */
    static int show (HotkeyEditorPanel& panel, HotkeyCommand command)
    {
        panel.searchBox.setText (panel.manager.getCommandDef (command)->name, false);
        panel.filterRows();
        return visibleIndexOf (panel, command);
    }

    static juce::String keyOf (const HotkeyManager& m, HotkeyCommand command) { return m.keyToString (m.getKeyForCommand (command)); }

    kavrodaw::test::TempAppData appData;
    HotkeyManager manager;
    juce::StringArray questions;
    bool answerReassign = true;
};

TEST_F (KeyEditorFixture, OpensOnTransportAndSearchesEveryCategory)
{
    auto panel = open();
    EXPECT_EQ (panel->categories.joinIntoString (","), "Transport,Global,File,View,Panels,Arrangement,Piano Roll");
    EXPECT_EQ (panel->rows.size(), manager.getCommandDefs().size());
    EXPECT_EQ (panel->visibleRows.size(), 8u);
    EXPECT_EQ (panel->visibleRows.front()->name, "Play / Stop");
    EXPECT_EQ (panel->getWidth(), 750);

    panel->searchBox.setText ("ZOOM", false);
    panel->filterRows();
    juce::StringArray found;
    for (auto* row : panel->visibleRows)
        found.addIfNotAlreadyThere (row->category);
    EXPECT_EQ (found.joinIntoString (","), "Arrangement,Piano Roll");
    EXPECT_EQ (panel->selectedCategory, 0) << "the sidebar keeps its choice";

    panel->selectCategory (4);
    EXPECT_TRUE (panel->searchBox.isEmpty());
    EXPECT_EQ (panel->visibleRows.front()->category, "Panels");

    panel->searchBox.setText ("no such command", false);
    panel->filterRows();
    EXPECT_EQ (panel->list.getRequiredHeight(), 28);
}

TEST_F (KeyEditorFixture, ASearchTellsApartTheCommandsThatShareAName)
{
    auto panel = open();
    panel->searchBox.setText ("snap", false);
    panel->filterRows();
    juce::StringArray labels;
    for (auto* row : panel->visibleRows)
        labels.add (panel->rowLabel (*row));
    EXPECT_EQ (labels.joinIntoString (","), "Toggle Snap (Arrangement),Toggle Snap (Piano Roll)");

    panel->searchBox.setText ("loop", false);
    panel->filterRows();
    EXPECT_EQ (panel->rowLabel (*panel->visibleRows.front()), "Toggle Loop") << "a name of its own stays as it is";

    panel->selectCategory (5);
    EXPECT_EQ (panel->rowLabel (*panel->visibleRows[(size_t) visibleIndexOf (*panel, toggleSnap)]), "Toggle Snap")
        << "a category lists each name once";
}

TEST_F (KeyEditorFixture, OnlyStorableKeysAreAccepted)
{
    struct Case
    {
        const char* label;
        juce::KeyPress key;
        bool storable;
    };
    const Case cases[] = {
        { "letter", juce::KeyPress ('K', cmd | shift, 'K'), true },
        { "digit", juce::KeyPress ('7', 0, '7'), true },
        { "punctuation", juce::KeyPress (';', cmd, ';'), true },
        { "named key", juce::KeyPress (juce::KeyPress::F9Key, 0, 0), true },
        { "arrow", juce::KeyPress (juce::KeyPress::leftKey, shift, 0), true },
        { "function key without a name", juce::KeyPress (juce::KeyPress::F5Key, 0, 0), true },
        { "page key", juce::KeyPress (juce::KeyPress::pageDownKey, cmd, 0), true },
        { "media key", juce::KeyPress (juce::KeyPress::playKey, 0, 0), false },
        { "no key", juce::KeyPress(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (HotkeyEditorPanel::isStorableKey (manager, c.key), c.storable);
    }

    auto panel = open();
    const int row = show (*panel, HotkeyCommand::followPlayhead);
    panel->startListening (row);
    EXPECT_TRUE (panel->list.keyPressed (juce::KeyPress (juce::KeyPress::playKey, 0, 0)));
    EXPECT_EQ (panel->listeningRow, row) << "still listening";
    EXPECT_TRUE (panel->statusLabel.getText().contains ("cannot be stored"));
    EXPECT_FALSE (manager.hasUserOverride (HotkeyCommand::followPlayhead));

    // A key the menus own stays theirs: the menu would show it while a command answered it.
    for (const auto& menuKey : { juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 0x11), juce::KeyPress ('U', cmd | shift, 'U') })
    {
        const int record = show (*panel, HotkeyCommand::toggleRecord);
        panel->startListening (record);
        EXPECT_TRUE (panel->list.keyPressed (menuKey));
        EXPECT_EQ (panel->listeningRow, record) << "still listening";
        EXPECT_TRUE (panel->statusLabel.getText().contains ("is the menu's \"" + HotkeyManager::menuItemOwning (menuKey) + "\""))
            << panel->statusLabel.getText();
        EXPECT_FALSE (manager.hasUserOverride (HotkeyCommand::toggleRecord));
        panel->stopListening();
        EXPECT_EQ (panel->statusLabel.getText(), "") << "why a key was refused goes with the listening";
    }
}

TEST_F (KeyEditorFixture, EscapeRules)
{
    auto panel = open();
    EXPECT_FALSE (panel->list.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "travels on to the dialog";
    for (const int mods : { 0, shift })
    {
        panel->startListening (0);
        EXPECT_TRUE (panel->list.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));
        EXPECT_EQ (panel->listeningRow, -1);
        EXPECT_FALSE (panel->visibleRows[0]->listening);
    }
    EXPECT_FALSE (manager.hasUserOverride (HotkeyCommand::playStop));

    // The dialog's Close button clicks on Escape's key state, which a listening row keeps: the
    // Escape that ends the listening leaves the dialog open.
    panel->setSize (750, 560);
    // As the launched dialog is: its Close button hides it.
    struct Dialog final : juce::DialogWindow
    {
        Dialog() : juce::DialogWindow ("Key Bindings", juce::Colours::black, true, true) {}
        void closeButtonPressed() override { setVisible (false); }
    } dialog;
    dialog.setContentNonOwned (panel.get(), true);
    dialog.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    dialog.setVisible (true);
    auto* peer = dialog.getPeer();
    ASSERT_NE (peer, nullptr);
    panel->startListening (0);
    ASSERT_TRUE (panel->list.hasKeyboardFocus (false));
    // Held: its repeats come as presses of their own, and close nothing either.
    for (int press = 0; press < 3; ++press)
    {
        EXPECT_TRUE (peer->handleKeyUpOrDown (true)) << "the window's shortcuts see the key";
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (panel->listeningRow, -1);
        EXPECT_TRUE (dialog.isVisible());
    }
    // Let go, the next Escape is the dialog's.
    EXPECT_FALSE (peer->handleKeyUpOrDown (false)) << "a list that is not listening lets the window's keys through";
    (void) peer->handleKeyUpOrDown (true);
    (void) peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (dialog.isVisible());

    // In the search box Escape clears the search, then closes the dialog.
    dialog.setVisible (true);
    panel->searchBox.grabKeyboardFocus();
    panel->searchBox.setText ("loop", true);
    ASSERT_TRUE (panel->searchBox.hasKeyboardFocus (false));
    ASSERT_LT (panel->visibleRows.size(), panel->rows.size());
    (void) peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpPostedMessages();
    EXPECT_TRUE (panel->searchBox.isEmpty());
    EXPECT_TRUE (dialog.isVisible());
    (void) peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)); // held: its repeat
    test::pumpPostedMessages();
    EXPECT_TRUE (dialog.isVisible());
    (void) peer->handleKeyUpOrDown (false); // let go
    (void) peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpPostedMessages();
    EXPECT_FALSE (dialog.isVisible());

    // A busy machine reads the last repeats with the release, before anything they posted runs.
    dialog.setVisible (true);
    panel->searchBox.grabKeyboardFocus();
    panel->searchBox.setText ("loop", true);
    (void) peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpPostedMessages();
    EXPECT_TRUE (panel->searchBox.isEmpty());
    (void) peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    (void) peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    (void) peer->handleKeyUpOrDown (false);
    test::pumpPostedMessages();
    EXPECT_TRUE (dialog.isVisible()) << "repeats read before the release closed the dialog";
    (void) peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpPostedMessages();
    EXPECT_FALSE (dialog.isVisible());
    dialog.setContentNonOwned (nullptr, false);
}

// A menu's own key does in the dialog what it does in the main window: the dialog closes and the
// window answers the key. A listening row refuses it, and without a window to answer it the dialog
// says where it works.
TEST_F (KeyEditorFixture, AMenusOwnKeyClosesTheDialogForTheMainWindowUnlessARowListens)
{
    auto panel = open();
    panel->setSize (750, 560);
    struct Dialog final : juce::DialogWindow
    {
        Dialog() : juce::DialogWindow ("Key Bindings", juce::Colours::black, true, true) {}
        void closeButtonPressed() override { setVisible (false); }
    } dialog;
    dialog.setContentNonOwned (panel.get(), true);
    dialog.addToDesktop (juce::ComponentPeer::windowHasTitleBar);

    juce::Array<juce::KeyPress> answered;
    const auto answer = [&answered] (const juce::KeyPress& key) { answered.add (key); };
    enum class Outcome { answeredByTheWindow, refusedByTheRow, saidWhereItWorks };
    struct Case
    {
        const char* label;
        std::function<void()> giveTheKeyboard;
        bool windowAnswers;
        Outcome outcome;
    };
    const Case cases[] = {
        { "in the search box", [&] { panel->searchBox.grabKeyboardFocus(); panel->searchBox.setText ("loop", false); }, true,
          Outcome::answeredByTheWindow },
        { "on the list, no row listening", [&] { panel->list.grabKeyboardFocus(); }, true, Outcome::answeredByTheWindow },
        { "on the window itself", [&] { juce::Component::unfocusAllComponents(); }, true, Outcome::answeredByTheWindow },
        { "on the Close button", [&] { panel->closeButton.setWantsKeyboardFocus (true); panel->closeButton.grabKeyboardFocus(); }, true,
          Outcome::answeredByTheWindow },
        { "on a listening row", [&] { panel->startListening (0); }, true, Outcome::refusedByTheRow },
        { "with no window to answer it", [&] { panel->searchBox.grabKeyboardFocus(); }, false, Outcome::saidWhereItWorks },
    };
    for (const auto item : { MenuKeyItem::quit, MenuKeyItem::aiSettings, MenuKeyItem::undoHistory })
    {
        // As the display sends it: with the character the modifiers make of it, Ctrl+Q a
        // control character, Ctrl+Comma the comma itself (Ctrl makes no character of it).
        const auto own = HotkeyManager::getMenuItemKey (item);
        const auto code = own.getKeyCode();
        const auto character = own.getModifiers().isShiftDown() ? 0
                             : code >= '@' && code < 0x7f ? (juce::juce_wchar) (code & 0x1f)
                                                          : (juce::juce_wchar) code;
        const juce::KeyPress key (code, own.getModifiers(), character);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (HotkeyManager::getMenuItemName (item) + " " + c.label);
            panel->searchBox.clear();
            panel->stopListening();
            panel->statusLabel.setText ({}, juce::dontSendNotification);
            panel->answerMenuKey = c.windowAnswers ? std::function<void (const juce::KeyPress&)> (answer) : nullptr;
            answered.clear();
            dialog.setVisible (true);
            c.giveTheKeyboard();
            auto* peer = dialog.getPeer();
            ASSERT_NE (peer, nullptr);
            EXPECT_TRUE (peer->handleKeyPress (key));
            test::pumpPostedMessages();

            const bool byTheWindow = c.outcome == Outcome::answeredByTheWindow;
            EXPECT_EQ (dialog.isVisible(), ! byTheWindow);
            ASSERT_EQ (answered.size(), byTheWindow ? 1 : 0);
            if (byTheWindow)
                EXPECT_EQ (answered[0], key);
            const auto said = panel->statusLabel.getText();
            const auto itemName = "\"" + HotkeyManager::getMenuItemName (item) + "\"";
            EXPECT_EQ (said.contains (itemName), ! byTheWindow) << said;
            EXPECT_EQ (said.contains ("press another"), c.outcome == Outcome::refusedByTheRow) << said;
            EXPECT_EQ (said.contains ("close Key Bindings"), c.outcome == Outcome::saidWhereItWorks) << said;
            EXPECT_EQ (panel->listeningRow, c.outcome == Outcome::refusedByTheRow ? 0 : -1);
        }
    }
    panel->stopListening();
    dialog.setContentNonOwned (nullptr, false);
}

TEST_F (KeyEditorFixture, ResettingARowTakesItsDefaultBackOnlyOnceAsked)
{
    // Toggle Loop's "l" given to Toggle Record, which took it from Toggle Loop.
    manager.setUserOverride (HotkeyCommand::toggleLoop, {});
    manager.setUserOverride (HotkeyCommand::toggleRecord, juce::KeyPress ('L', 0, 0));
    for (const bool answer : { false, true })
    {
        SCOPED_TRACE (answer ? "reassigned" : "kept");
        answerReassign = answer;
        questions.clear();
        auto panel = open();
        const int row = show (*panel, HotkeyCommand::toggleLoop);
        ASSERT_GE (row, 0);
        panel->resetRow (row);
        ASSERT_EQ (questions.size(), 1);
        EXPECT_TRUE (questions[0].contains ("\"Toggle Record\"")) << questions[0];
        EXPECT_EQ (keyOf (manager, HotkeyCommand::toggleLoop), answer ? "l" : "");
        EXPECT_EQ (keyOf (manager, HotkeyCommand::toggleRecord), answer ? "" : "l");
        EXPECT_EQ (manager.getConflicts (juce::KeyPress ('L', 0, 0), "global").size(), 1u);
        EXPECT_EQ (panel->statusLabel.getText().contains ("taken from \"Toggle Record\""), answer);
    }
}

TEST_F (KeyEditorFixture, ConflictsFollowTheContext)
{
    auto panel = open();
    // "x" is the arrangement's Zoom Back: no conflict for a piano-roll command.
    int row = show (*panel, HotkeyCommand::followPlayhead);
    panel->startListening (row);
    EXPECT_TRUE (panel->list.keyPressed (juce::KeyPress ('x', 0, 'x')));
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_EQ (keyOf (manager, HotkeyCommand::followPlayhead), "x");

    // "m" is the global Toggle Mixer Overlay: a piano-roll command conflicts with it.
    row = show (*panel, HotkeyCommand::stepInput);
    panel->startListening (row);
    answerReassign = false;
    EXPECT_TRUE (panel->list.keyPressed (juce::KeyPress ('m', 0, 'm')));
    EXPECT_EQ (questions.joinIntoString ("\n"), "Key Conflict: Key already assigned to \"Toggle Mixer Overlay\". Reassign anyway?");
    EXPECT_EQ (keyOf (manager, HotkeyCommand::stepInput), "") << "Cancel changes nothing";
    EXPECT_EQ (keyOf (manager, HotkeyCommand::toggleMixerOverlay), "m");
    EXPECT_EQ (panel->listeningRow, -1);

    // A global command conflicts with commands of every context ("q": Record Quantize and Quantize Notes).
    questions.clear();
    row = show (*panel, HotkeyCommand::detachAttachMixer);
    panel->startListening (row);
    EXPECT_TRUE (panel->list.keyPressed (juce::KeyPress ('q', 0, 'q')));
    EXPECT_EQ (questions.size(), 1);
    EXPECT_TRUE (questions[0].contains ("\"Toggle Record Quantize\""));

    // Assigning the key a command already holds asks nothing.
    questions.clear();
    row = show (*panel, HotkeyCommand::toggleLoop);
    panel->startListening (row);
    EXPECT_TRUE (panel->list.keyPressed (juce::KeyPress ('l', 0, 'l')));
    EXPECT_TRUE (questions.isEmpty());
}

TEST_F (KeyEditorFixture, ReassignLeavesTheOtherCommandUnboundAcrossAReload)
{
    auto panel = open();
    const int row = show (*panel, HotkeyCommand::stepInput);
    panel->startListening (row);
    EXPECT_TRUE (panel->list.keyPressed (juce::KeyPress ('m', 0, 'm')));
    ASSERT_EQ (questions.size(), 1);
    EXPECT_EQ (keyOf (manager, HotkeyCommand::stepInput), "m");
    EXPECT_EQ (keyOf (manager, HotkeyCommand::toggleMixerOverlay), "") << "the key was taken, though it was the default";
    EXPECT_TRUE (panel->statusLabel.getText().contains ("Toggle Mixer Overlay"));

    HotkeyManager reloaded;
    reloaded.registerDefaults();
    EXPECT_EQ (keyOf (reloaded, HotkeyCommand::stepInput), "m");
    EXPECT_TRUE (reloaded.hasUserOverride (HotkeyCommand::toggleMixerOverlay));
    EXPECT_EQ (reloaded.getKeyForCommand (HotkeyCommand::toggleMixerOverlay).getKeyCode(), 0);
    EXPECT_EQ (reloaded.getConflicts (juce::KeyPress ('m', 0, 0), "pianoroll"), std::vector<HotkeyCommand> { HotkeyCommand::stepInput });
}

TEST_F (KeyEditorFixture, ResetRowAndResetAll)
{
    manager.setUserOverride (HotkeyCommand::playStop, juce::KeyPress ('p', 0, 0));
    manager.setUserOverride (HotkeyCommand::stop, juce::KeyPress ('o', 0, 0));
    auto panel = open();
    panel->setSize (750, 560);
    const int w = panel->list.getWidth();

    // A click on the pill anywhere in the row's height resets it; the header band only ends listening.
    panel->startListening (2);
    panel->list.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 300.0f, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                             0.0f, &panel->list, &panel->list, juce::Time(), { 300.0f, 10.0f }, juce::Time(), 1, false));
    EXPECT_EQ (panel->listeningRow, -1);
    panel->list.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) (w - 30), 29.0f }, {}, 0.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, &panel->list, &panel->list, juce::Time(), { (float) (w - 30), 29.0f }, juce::Time(),
                                             1, false));
    EXPECT_FALSE (manager.hasUserOverride (HotkeyCommand::playStop));
    EXPECT_EQ (panel->visibleRows[0]->currentKey, panel->visibleRows[0]->defaultKey);
    EXPECT_TRUE (manager.hasUserOverride (HotkeyCommand::stop));

    panel->resetAll();
    EXPECT_FALSE (manager.hasUserOverride (HotkeyCommand::stop));
    for (const auto& row : panel->rows)
        EXPECT_EQ (row.currentKey, row.defaultKey) << row.name;
    EXPECT_EQ (AppSettings::getHotkeyOverrides().getDynamicObject()->getProperties().size(), 0);
}
TEST_F (KeyEditorFixture, ARowsCellsAndItsResetButtonNeverCoverEachOther)
{
    manager.setUserOverride (HotkeyCommand::playStop, juce::KeyPress ('p', 0, 0));
    auto panel = open();
    const auto clickAt = [&panel] (int x, int y)
    {
        const juce::Point<float> at ((float) x, (float) y);
        panel->list.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                 &panel->list, &panel->list, juce::Time(), at, juce::Time(), 1, false));
    };
    using List = HotkeyEditorPanel::CommandListComponent;
    // The dialog's own size first, then wider and narrower lists.
    for (const int panelWidth : { 750, 1100, 660 })
    {
        SCOPED_TRACE (panelWidth);
        panel->setSize (panelWidth, 560);
        manager.setUserOverride (HotkeyCommand::playStop, juce::KeyPress ('p', 0, 0));
        panel->rebuildRows();
        const int w = panel->list.getWidth();
        EXPECT_EQ (w, panel->viewport.getWidth() - 8) << "beside the scroll bar";
        const auto c = List::columnsFor (w);
        for (const auto& [a, b] : { std::pair { c.command, c.key }, { c.key, c.defaultKey }, { c.defaultKey, c.reset } })
        {
            EXPECT_LE (a.getEnd(), b.getStart()) << a.getStart() << "-" << a.getEnd() << " runs into " << b.getStart();
        }
        EXPECT_GE (c.command.getStart(), 0);
        EXPECT_LE (c.reset.getEnd(), w);
        EXPECT_GE (c.defaultKey.getLength(), 90) << "the default key shows beside the Reset button";
        EXPECT_GE (c.key.getLength(), 120);

        // The changed row's default cell only ends listening; its key cell listens; its button resets.
        const int row = List::headerHeight + List::rowHeight / 2;
        ASSERT_EQ (panel->visibleRows[0]->command, HotkeyCommand::playStop);
        clickAt (c.defaultKey.getStart() + 2, row);
        clickAt (c.defaultKey.getEnd() - 2, row);
        EXPECT_TRUE (manager.hasUserOverride (HotkeyCommand::playStop)) << "a click on the default reset the key";
        EXPECT_EQ (panel->listeningRow, -1);
        clickAt (c.key.getStart() + 2, row);
        EXPECT_EQ (panel->listeningRow, 0);
        panel->stopListening();
        clickAt (c.reset.getStart() + 2, row);
        EXPECT_FALSE (manager.hasUserOverride (HotkeyCommand::playStop));
    }
}
} // namespace

namespace
{
TEST_F (KeyEditorFixture, Screenshots)
{
    manager.setUserOverride (HotkeyCommand::toggleLoop, juce::KeyPress ('k', 0, 0));
    auto panel = open();
    const auto folder = kavrodaw::test::shotsFolderFrom ("KAVRO_SETTINGS_SHOTS", "kavro-settings-shots");
    panel->startListening (1);
    auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_TRUE (kavrodaw::test::writePng (image, folder.getChildFile ("key-editor-transport.png")));
    panel->searchBox.setText ("zoom", false);
    panel->filterRows();
    image = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_TRUE (kavrodaw::test::writePng (image, folder.getChildFile ("key-editor-zoom.png")));
    EXPECT_EQ (image.getWidth(), 750);
}
} // namespace

namespace
{
// The list's columns read in every theme: the heading of each and the default keys of the rows,
// in the small mono face, as they are drawn on the list's stripes.
TEST_F (KeyEditorFixture, TheDefaultColumnReadsInEveryTheme)
{
    using List = HotkeyEditorPanel::CommandListComponent;
    for (const auto* themeName : { "light", "dark", "midnight", "nocrix" })
    {
        SCOPED_TRACE (themeName);
        setTheme (Theme::createThemeByName (themeName, 1.0f));
        auto panel = open();
        panel->setSize (750, 560);
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        const auto c = List::columnsFor (panel->list.getWidth());
        const auto cell = [&] (int top, int height)
        { return panel->getLocalArea (&panel->list, juce::Rectangle<int> (c.defaultKey.getStart(), top, c.defaultKey.getLength(), height)); };
        EXPECT_GE (kavrodaw::test::textContrastIn (image, cell (4, 20)), 3.0) << "the heading";
        for (int row = 0; row < 4; ++row)
            EXPECT_GE (kavrodaw::test::textContrastIn (image, cell (List::headerHeight + row * List::rowHeight, List::rowHeight)), 3.0)
                << "row " << row;
    }
    resetTheme();
}
} // namespace
