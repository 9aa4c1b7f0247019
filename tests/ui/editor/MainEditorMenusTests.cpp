#include "EditorTestSupport.h"
#include "ScriptedDialogs.h"

#include "app/AppSettings.h"
#include "app/HotkeyManager.h"
#include "ui/SelfSizingContent.h"
#include "ui/ShortcutText.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/welcome/FeedbackDialog.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <vector>

namespace kavrodaw::test
{
namespace
{
    struct Row
    {
        int id;
        juce::String text;
        juce::String shortcut;
        bool ticked;
        bool enabled;
    };

    /** The items of a menu (submenus by their title, id 0), separators left out. */
    std::vector<Row> rowsOf (const juce::PopupMenu& menu)
    {
        std::vector<Row> rows;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                rows.push_back ({ item.itemID, item.text, item.shortcutKeyDescription, item.isTicked, item.isEnabled });
        }
        return rows;
    }

    const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();
        return nullptr;
    }

    juce::String describe (const std::vector<Row>& rows)
    {
        juce::StringArray lines;
        for (const auto& r : rows)
            lines.add (juce::String (r.id) + " " + r.text + " [" + r.shortcut + "]" + (r.ticked ? " ticked" : "")
                       + (r.enabled ? "" : " disabled"));
        return lines.joinIntoString ("\n");
    }
} // namespace

TEST (MainEditorMenus, FileMenuItemsAndEmptyRecentListsAreDisabled)
{
    EditorHarness h;
    const auto menu = h.editor->createFileMenu();
    EXPECT_EQ (describe (rowsOf (menu)),
               "1 New Project [Ctrl+N]\n2 Open Project... [Ctrl+O]\n3 Save [Ctrl+S]\n4 Save As... [Ctrl+Shift+S]\n"
               "0 Import []\n0 Export []\n0 Recent Projects [] disabled\n8 Quit [Ctrl+Q]");

    const auto* import = subMenu (menu, "Import");
    ASSERT_NE (import, nullptr);
    EXPECT_EQ (describe (rowsOf (*import)), "9 Audio File... []\n5 MIDI File... []\n0 Recent MIDI Files [] disabled");
    const auto* exportMenu = subMenu (menu, "Export");
    ASSERT_NE (exportMenu, nullptr);
    EXPECT_EQ (describe (rowsOf (*exportMenu)), "6 MIDI File... []\n7 Bounce / Export Audio... [Ctrl+B]");
}

TEST (MainEditorMenus, RecentListsSkipBlankEntriesAndStopAtTheirLimits)
{
    EditorHarness h;
    juce::StringArray projects { "/songs/First.kdaw", "   ", "/songs/Second.kdaw" };
    for (int i = 0; i < 7; ++i)
        projects.add ("/songs/More " + juce::String (i) + ".kdaw");
    AppSettings::saveRecentProjectPaths (projects);
    juce::StringArray midi;
    for (int i = 0; i < 25; ++i)
        midi.add ("/midi/take" + juce::String (i) + ".mid");
    AppSettings::saveRecentMidiPaths (midi);

    const auto menu = h.editor->createFileMenu();
    // The store keeps ten entries; the blank one is neither shown nor counted.
    const auto recent = rowsOf (*subMenu (menu, "Recent Projects"));
    ASSERT_EQ (recent.size(), 9u);
    EXPECT_EQ (recent[0].id, 1000);
    EXPECT_EQ (recent[0].text, "First.kdaw");
    EXPECT_EQ (recent[1].id, 1001);
    EXPECT_EQ (recent[1].text, "Second.kdaw");
    EXPECT_EQ (recent[8].id, 1008);

    const auto midiItems = rowsOf (*subMenu (*subMenu (menu, "Import"), "Recent MIDI Files"));
    ASSERT_EQ (midiItems.size(), 20u);
    EXPECT_EQ (midiItems[0].id, 3000);
    EXPECT_EQ (midiItems[0].text, "/midi/take0.mid");
    EXPECT_EQ (midiItems[19].id, 3019);

    // An id beyond the list does nothing (a recent project that is gone is said so: see the
    // document tests).
    h.log.lines->clear();
    h.editor->handleFileMenu (1500);
    h.editor->handleFileMenu (999);
    EXPECT_TRUE (h.log.lines->isEmpty());
}

TEST (MainEditorMenus, ToolsAndDeveloperMenus)
{
    EditorHarness h;
    EXPECT_EQ (describe (rowsOf (h.editor->createToolsMenu())),
               "5000 Generation Engine AI [Ctrl+Alt+G]\n5001 Veri Zudoz [Ctrl+Shift+L]\n5002 Kavro Jam [Ctrl+Shift+G]\n"
               "5003 AI Chat [Ctrl+K]\n5006 Generate Music (ACE-Step)... []\n5007 Sample Gen (Stable Audio)... []\n"
               "5005 Undo History [Ctrl+Shift+U]");
    EXPECT_EQ (describe (rowsOf (h.editor->createDeveloperMenu())),
               "8000 Debug Tools Window [Ctrl+Shift+D]\n8001 AI Settings... [Ctrl+,]");
    EXPECT_EQ (describe (rowsOf (h.editor->createHelpMenu())),
               "4003 Help & Documentation []\n4004 Send Feedback... []\n4000 About Kavro []\n4002 What's New... []\n"
               "4001 Check for Updates... []");
}

TEST (MainEditorMenus, UndoHistoryAndDebugToolsAreTickedWhileTheirWindowsShow)
{
    EditorHarness h;
    auto& e = *h.editor;
    const auto ticked = [] (const juce::PopupMenu& menu, const juce::String& text)
    {
        const auto* item = findItem (menu, text);
        return item != nullptr && item->isTicked;
    };
    EXPECT_FALSE (ticked (e.createToolsMenu(), "Undo History"));
    EXPECT_FALSE (ticked (e.createDeveloperMenu(), "Debug Tools Window"));

    e.handleToolsMenu (5005);
    e.handleDeveloperMenu (8000);
    ASSERT_NE (e.getFeatures().diagnostics().getUndoHistoryWindow(), nullptr);
    ASSERT_NE (e.getFeatures().diagnostics().getDebugWindow(), nullptr);
    EXPECT_TRUE (ticked (e.createToolsMenu(), "Undo History"));
    EXPECT_TRUE (ticked (e.createDeveloperMenu(), "Debug Tools Window"));

    e.handleToolsMenu (5005);
    e.handleDeveloperMenu (8000);
    EXPECT_FALSE (ticked (e.createToolsMenu(), "Undo History"));
    EXPECT_FALSE (ticked (e.createDeveloperMenu(), "Debug Tools Window"));
}

TEST (MainEditorMenus, ShortcutsShowTheKeysTheUserChose)
{
    EditorHarness h;
    auto& keys = HotkeyManager::getInstance();
    keys.setUserOverride (HotkeyCommand::save, keys.stringToKey ("cmd+u"));
    keys.setUserOverride (HotkeyCommand::toggleAIPanel, keys.stringToKey ("alt+space"));
    keys.setUserOverride (HotkeyCommand::rescanPlugins, {});
    const auto fileMenu = h.editor->createFileMenu();
    const auto toolsMenu = h.editor->createToolsMenu();
    const auto settingsMenu = h.editor->createSettingsMenu();
    EXPECT_EQ (findItem (fileMenu, "Save")->shortcutKeyDescription, "Ctrl+U");
    EXPECT_EQ (findItem (fileMenu, "Save As...")->shortcutKeyDescription, "Ctrl+Shift+S") << "the others keep theirs";
    EXPECT_EQ (findItem (toolsMenu, "AI Chat")->shortcutKeyDescription, "Alt+Space");
    EXPECT_EQ (findItem (settingsMenu, "Rescan VST plugins")->shortcutKeyDescription, "") << "a command without a key shows none";
    EXPECT_EQ (findItem (fileMenu, "Quit")->shortcutKeyDescription, "Ctrl+Q");
    EXPECT_EQ (findItem (toolsMenu, "Undo History")->shortcutKeyDescription, "Ctrl+Shift+U");

    // A menu's own key given to a command (a settings file of before, or written by hand): the
    // command answers it, and the menu item no longer shows it.
    keys.setUserOverride (HotkeyCommand::toggleRecord, keys.stringToKey ("cmd+q"));
    keys.setUserOverride (HotkeyCommand::toggleAIPanel, keys.stringToKey ("cmd+shift+u"));
    EXPECT_EQ (findItem (h.editor->createFileMenu(), "Quit")->shortcutKeyDescription, "");
    EXPECT_EQ (findItem (h.editor->createToolsMenu(), "Undo History")->shortcutKeyDescription, "");
    keys.resetAllToDefaults();
    EXPECT_EQ (findItem (h.editor->createFileMenu(), "Quit")->shortcutKeyDescription, "Ctrl+Q");
}

/** Closes the AI settings dialogs the keys opened; returns how many there were. */
static int closeAiSettingsDialogs()
{
    int n = 0;
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
            dialog != nullptr && dialog->getName() == "AI Settings")
        {
            ++n;
            delete dialog;
        }
    return n;
}

TEST (MainEditorMenus, AiSettingsOpenFromTheMenuAndKeyAndAProductionBuildWithholdsThem)
{
    EditorHarness h;
    const juce::KeyPress ctrlComma (',', juce::ModifierKeys::commandModifier, ',');

    AppSettings::pretendProductionBuildForTests (true);
    EXPECT_EQ (describe (rowsOf (h.editor->createDeveloperMenu())), "8000 Debug Tools Window [Ctrl+Shift+D]");
    EXPECT_TRUE (h.editor->keyPressed (ctrlComma)) << "consumed, saying why nothing opens";
    EXPECT_EQ (h.editor->getLastKeyRefusal(), "AI Settings are not part of this build; nothing was opened");
    h.editor->handleDeveloperMenu (8001);
    AppSettings::pretendProductionBuildForTests (false);
    EXPECT_EQ (closeAiSettingsDialogs(), 0);

    EXPECT_TRUE (h.editor->keyPressed (ctrlComma));
    EXPECT_EQ (h.editor->getLastKeyRefusal(), "");
    h.editor->handleDeveloperMenu (8001);
    EXPECT_EQ (closeAiSettingsDialogs(), 1) << "a second opening brings the open dialog forward";
}

TEST (MainEditorMenus, EveryListedShortcutNamesTheCtrlKeyAndIsHandled)
{
    // Off the Mac the command modifier is Ctrl: a label is read the way a user
    // reads it, and the key it names must reach the editor's key table.
    auto pressFor = [] (const juce::String& label)
    {
        auto parts = juce::StringArray::fromTokens (label, "+", "");
        const auto keyName = parts[parts.size() - 1];
        int mods = 0;
        for (int i = 0; i < parts.size() - 1; ++i)
        {
            if (parts[i] == "Ctrl") mods |= juce::ModifierKeys::commandModifier;
            else if (parts[i] == "Shift") mods |= juce::ModifierKeys::shiftModifier;
            else if (parts[i] == "Alt") mods |= juce::ModifierKeys::altModifier;
            else ADD_FAILURE() << "unknown modifier \"" << parts[i] << "\" in " << label;
        }
        const auto c = juce::CharacterFunctions::toLowerCase (keyName[0]);
        return juce::KeyPress ((int) c, juce::ModifierKeys (mods), c);
    };

    EditorHarness h;
    auto script = std::make_shared<ScriptedDialogs::Script>(); // every chooser and question is cancelled
    h.editor->setDialogs (std::make_unique<ScriptedDialogs> (script));

    const juce::PopupMenu menus[] { h.editor->createFileMenu(), h.editor->createToolsMenu(), h.editor->createSettingsMenu(),
                                    h.editor->createHelpMenu(), h.editor->createDeveloperMenu() };
    juce::StringArray seen;
    for (const auto& menu : menus)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto label = it.getItem().shortcutKeyDescription;
            if (label.isEmpty())
                continue;
            SCOPED_TRACE ((it.getItem().text + " " + label).toStdString());
            seen.add (label);
            EXPECT_FALSE (label.contains ("Cmd") || label.contains ("Opt"));
            EXPECT_TRUE (label.startsWith ("Ctrl+"));
            EXPECT_TRUE (h.editor->keyPressed (pressFor (label)));
        }
    }
    EXPECT_TRUE (seen.contains ("Ctrl+Q"));
    EXPECT_TRUE (seen.contains ("Ctrl+Alt+G"));
    EXPECT_EQ (closeAiSettingsDialogs(), 1) << "Ctrl+, opened the AI settings";

    // The transport bar's tooltips name the same keys.
    EXPECT_NE (h.editor->findTransportButton ("AI Chat (Cmd+K)"), nullptr);
    EXPECT_EQ (h.editor->findTransportButton ("AI Chat (Cmd+K)")->getTooltip(), "AI Chat (Ctrl+K)");
}

TEST (MainEditorMenus, ShortcutTextNamesThePlatformsKeys)
{
    struct Case
    {
        const char* table;
        const char* offMac;
    };
    const Case cases[] = {
        { "Cmd+Q", "Ctrl+Q" },
        { "Cmd+Opt+G", "Ctrl+Alt+G" },
        { "Shift+Cmd+P", "Shift+Ctrl+P" },
        { "Double Speed (Cmd+])", "Double Speed (Ctrl+])" },
        { "D / Cmd+D", "D / Ctrl+D" },
        { "Cmdlet Options", "Cmdlet Options" }, // words that merely start alike stay
        { "Space", "Space" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ui::shortcutText (c.table, false), c.offMac) << c.table;
        EXPECT_EQ (ui::shortcutText (c.table, true), c.table) << c.table;
    }
}

TEST (MainEditorMenus, UiScaleSubmenuTicksTheScaleWithinFivePercentAndNeverTwo)
{
    struct Case
    {
        float scale;
        juce::String title;
        int tickedId; // 0: none
    };
    const Case cases[] = {
        { 1.0f, "UI Scale (100%)", 3100 },
        { 1.15f, "UI Scale (115%)", 3115 },
        { 1.25f, "UI Scale (125%)", 3125 },
        { 1.12f, "UI Scale (112%)", 3115 },
        { 1.07f, "UI Scale (107%)", 0 },
        // The keys step by a tenth: halfway between two items, neither is ticked.
        { 1.1f, "UI Scale (110%)", 0 },
        { 1.2f, "UI Scale (120%)", 0 },
        { 1.78f, "UI Scale (178%)", 3175 },
        { 1.8f, "UI Scale (180%)", 0 },
        { 0.75f, "UI Scale (75%)", 3075 },
        { 2.0f, "UI Scale (200%)", 3200 },
    };

    EditorHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        ui::applyUiScale (c.scale);
        const auto menu = h.editor->createSettingsMenu();
        const auto* scales = subMenu (menu, c.title);
        ASSERT_NE (scales, nullptr) << describe (rowsOf (menu));
        const auto rows = rowsOf (*scales);
        ASSERT_EQ (rows.size(), 8u);
        EXPECT_EQ (rows[2].id, 3100);
        EXPECT_EQ (rows[2].text, "100% (default)");
        EXPECT_EQ (rows[5].id, 3150);
        EXPECT_EQ (rows[5].text, "150%");
        std::vector<int> ticked;
        for (const auto& r : rows)
            if (r.ticked)
                ticked.push_back (r.id);
        EXPECT_EQ (ticked, c.tickedId == 0 ? std::vector<int> {} : std::vector<int> { c.tickedId });
    }
}

TEST (MainEditorMenus, ScaleAndThemeItemsApplyAndRelayout)
{
    EditorHarness h;
    h.editor->handleSettingsMenu (3150);
    EXPECT_FLOAT_EQ (ui::getUiScale(), 1.5f);
    // At 150 % one row of the bar cannot show everything at this width: it takes two.
    EXPECT_EQ (h.editor->getTransportBar()->getHeight(), h.editor->getTransportBar()->getTwoRowHeight());
    EXPECT_EQ (h.editor->getTransportBar()->getHeight(), 144);

    const std::pair<int, const char*> themes[] = { { 3500, "dark" }, { 3501, "midnight" }, { 3502, "nocrix" }, { 3503, "light" } };
    for (const auto& [id, name] : themes)
    {
        SCOPED_TRACE (name);
        h.editor->handleSettingsMenu (id);
        EXPECT_EQ (ui::getThemeName(), name);
        EXPECT_EQ (ui::getTheme().windowBackground, ui::Theme::createThemeByName (name, 1.5f).windowBackground);
        const auto menu = h.editor->createSettingsMenu();
        const auto* item = findItem (menu, juce::String (name).substring (0, 1).toUpperCase() + juce::String (name).substring (1));
        ASSERT_NE (item, nullptr);
        EXPECT_TRUE (item->isTicked);
    }

    // Items without an action change nothing ("Preset pool..." and the favourites open windows of their own).
    for (int id : { 2005, 4242 })
        h.editor->handleSettingsMenu (id);
    EXPECT_EQ (ui::getThemeName(), "light");
}

TEST (MainEditorMenus, UpdateCheckReportsOnceThroughTheEditor)
{
    EditorHarness h;
    ASSERT_NE (h.updateCheck, nullptr);
    std::vector<UpdateInfo> offered;
    h.editor->setUpdateDialogLauncher ([&offered] (UpdateInfo info) { offered.push_back (info); });

    h.editor->handleHelpMenu (4001);
    h.editor->handleHelpMenu (4001); // a second request replaces the callbacks; the checker ignores a second start
    EXPECT_EQ (h.updateCheck->checks, 2);
    ASSERT_NE (h.updateCheck->onUpdateAvailable, nullptr);

    UpdateInfo info;
    info.version = "0.4.0";
    auto answer = h.updateCheck->onUpdateAvailable; // a checker calls its own copy
    answer (info);
    ASSERT_EQ (offered.size(), 1u);
    EXPECT_EQ (offered[0].version, "0.4.0");
    EXPECT_EQ (h.updateCheck->onUpdateAvailable, nullptr); // every callback is emptied by the first
    EXPECT_EQ (h.updateCheck->onUpToDate, nullptr);
    EXPECT_EQ (h.updateCheck->onCheckFailed, nullptr);

    // An answer that arrives after the editor is gone does nothing.
    h.editor->handleHelpMenu (4001);
    auto late = h.updateCheck->onUpdateAvailable;
    h.editor.reset();
    late (info);
    EXPECT_EQ (offered.size(), 1u);
}

TEST (MainEditorMenus, WindowTitleFollowsTheProject)
{
    EditorHarness h;
    auto& project = h.editor->getProject();
    EXPECT_EQ (h.editor->getWindowTitle(), "Kavro [BETA] - New Project");
    project.markDirty();
    EXPECT_EQ (h.editor->getWindowTitle(), "Kavro [BETA] - New Project *");

    const auto file = h.appData.getRoot().getChildFile ("My Song.kdaw");
    ASSERT_TRUE (project.save (file));
    EXPECT_EQ (h.editor->getWindowTitle(), "Kavro [BETA] - My Song");

    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);
    window.setContentNonOwned (h.editor.get(), false);
    h.editor->timerCallback();
    EXPECT_EQ (window.getName(), "Kavro [BETA] - My Song");
    window.clearContentComponent();
}

TEST (MainEditorMenus, QuitIsAllowedAtOnceForACleanProjectAndAskedOtherwise)
{
    EditorHarness h;
    auto script = std::make_shared<ScriptedDialogs::Script>();
    h.editor->setDialogs (std::make_unique<ScriptedDialogs> (script));
    EXPECT_TRUE (h.editor->requestQuitWithSave());
    EXPECT_EQ (script->count ("Unsaved changes"), 0);

    h.editor->getProject().markDirty();
    script->answersByTitle["Unsaved changes"] = { 2 }; // "Cancel"
    EXPECT_FALSE (h.editor->requestQuitWithSave());
    ASSERT_EQ (script->count ("Unsaved changes"), 1);
    EXPECT_EQ (script->questions[0].message, "Save changes to \"New Project\"?");
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    template <typename WindowType>
    WindowType* findDesktopWindow (const juce::String& name)
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<WindowType*> (juce::Desktop::getInstance().getComponent (i)))
                if (w->getName() == name)
                    return w;
        return nullptr;
    }
} // namespace

TEST (MainEditorMenus, AboutBoxAndAudioDeviceDialogOpenWithoutBlocking)
{
    EditorHarness h;
    h.editor->handleHelpMenu (4000);
    auto* about = findDesktopWindow<juce::AlertWindow> ("About Kavro");
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getNumButtons(), 2);
    juce::StringArray buttons;
    for (auto* child : about->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.add (button->getButtonText());
    EXPECT_EQ (buttons, juce::StringArray ({ "OK", "What's New..." }));
    about->exitModalState (1);

    h.editor->handleSettingsMenu (2007);
    auto* devices = findDesktopWindow<juce::DialogWindow> ("Audio Device Settings");
    ASSERT_NE (devices, nullptr);
    auto* holder = dynamic_cast<ui::SelfSizingContent*> (devices->getContentComponent());
    ASSERT_NE (holder, nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (&holder->getHeld()), nullptr);
    EXPECT_FALSE (devices->isResizable());
    devices->exitModalState (0);
    pumpFor (50);
}

// The selector sets its own height whenever it is laid out. A size the window manager gives the
// dialog (maximised, full screen, a drag) must stay as given: were the dialog to ask for its
// content's height back, the window manager would give its size again, and so on while the state
// lasts, the window's thread doing nothing else.
TEST (MainEditorMenus, AudioDeviceDialogKeepsTheSizeTheWindowManagerGives)
{
    EditorHarness h;
    h.editor->handleSettingsMenu (2007);
    auto* devices = findDesktopWindow<juce::DialogWindow> ("Audio Device Settings");
    ASSERT_NE (devices, nullptr);
    auto* holder = dynamic_cast<ui::SelfSizingContent*> (devices->getContentComponent());
    ASSERT_NE (holder, nullptr);
    auto& selector = holder->getHeld();
    const auto shown = devices->getBounds();
    const int ownHeight = selector.getHeight();
    ASSERT_GT (ownHeight, 0);
    EXPECT_EQ (holder->getHeight(), ownHeight);

    const juce::Rectangle<int> given[] = { { 0, 0, 1600, 1000 }, { 150, 120, 700, 520 }, { 0, 0, 1600, 1000 }, shown };
    for (const auto& bounds : given)
    {
        devices->setBounds (bounds);
        pumpFor (20);
        EXPECT_EQ (devices->getBounds(), bounds);
        EXPECT_EQ (selector.getWidth(), holder->getWidth());
        EXPECT_EQ (selector.getHeight(), ownHeight);
    }

    devices->exitModalState (0);
    pumpFor (50);
}

TEST (MainEditorMenus, SendFeedbackOpensTheFeedbackDialog)
{
    EditorHarness h;
    h.editor->handleHelpMenu (4004);
    juce::Component::SafePointer<juce::DialogWindow> feedback (findDesktopWindow<juce::DialogWindow> ("Send Feedback"));
    ASSERT_NE (feedback.getComponent(), nullptr);
    EXPECT_NE (dynamic_cast<ui::FeedbackDialog*> (feedback->getContentComponent()), nullptr);
    feedback->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return feedback.getComponent() == nullptr; }));
}
} // namespace kavrodaw::test
