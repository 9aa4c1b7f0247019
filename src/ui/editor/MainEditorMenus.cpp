#include "ui/editor/MainEditor.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GenerationFeature.h"
#include "ui/voice/VoiceAssistantOverlay.h"

#include "app/AppSettings.h"
#include "app/HotkeyManager.h"
#include "app/Logger.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/SelfSizingContent.h"
#include "ui/ShortcutText.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/debug/DebugWindow.h"
#include "ui/debug/UndoHistoryWindow.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/PluginWindowsFeature.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/SampleLibraryUi.h"
#include "ui/editor/ReleaseNotesWindow.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/HelpFeature.h"
#include "ui/editor/features/MediaCommands.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/editor/features/VoiceFeature.h"
#include "ui/settings/AISettingsPanel.h"
#include "ui/settings/HotkeyEditorPanel.h"
#include "ui/welcome/FeedbackDialog.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <vector>

namespace kavrodaw::ui
{
namespace
{
    /** The stored entries that are not blank after trimming, trimmed, in order. */
    juce::StringArray nonBlankEntries (const juce::StringArray& stored)
    {
        juce::StringArray kept;
        for (const auto& entry : stored)
            if (entry.trim().isNotEmpty())
                kept.add (entry.trim());
        return kept;
    }

    /** The Recent Projects item text for each path, in order: its file name, and for names that
        more than one entry shares, the shortest end of its folder that no other entry of that name
        has ("song.kdaw — Live" beside "song.kdaw — Demo"; the whole folder where every end is shared). */
    juce::StringArray recentProjectItemTexts (const juce::StringArray& paths)
    {
        juce::StringArray names, texts;
        std::vector<juce::StringArray> folders;
        for (const auto& path : paths)
        {
            const juce::File file (path);
            names.add (file.getFileName());
            folders.push_back (juce::StringArray::fromTokens (file.getParentDirectory().getFullPathName(), "/", {}));
            folders.back().removeEmptyStrings();
        }
        // The last parts of a folder; all of them, written from the root, once it has no more.
        const auto endOf = [] (const juce::StringArray& parts, int count)
        {
            if (count >= parts.size())
                return "/" + parts.joinIntoString ("/");
            return juce::StringArray (parts.begin() + parts.size() - count, count).joinIntoString ("/");
        };

        for (int n = 0; n < paths.size(); ++n)
        {
            if (names[n].isEmpty())
            {
                texts.add (paths[n]);
                continue;
            }
            std::vector<int> namesakes;
            for (int other = 0; other < paths.size(); ++other)
                if (other != n && names[other] == names[n])
                    namesakes.push_back (other);
            if (namesakes.empty())
            {
                texts.add (names[n]);
                continue;
            }
            int count = 1;
            for (; count < folders[(size_t) n].size(); ++count)
                if (std::none_of (namesakes.begin(), namesakes.end(),
                                  [&] (int other) { return endOf (folders[(size_t) other], count) == endOf (folders[(size_t) n], count); }))
                    break;
            texts.add (names[n] + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) + endOf (folders[(size_t) n], count));
        }
        return texts;
    }

    struct ThemeItem
    {
        int id;
        const char* text;
        const char* value;
    };
    const ThemeItem themeItems[] = { { 3500, "Dark", "dark" }, { 3501, "Midnight", "midnight" },
                                     { 3502, "Nocrix", "nocrix" }, { 3503, "Light", "light" } };
    const float uiScales[] = { 0.75f, 0.85f, 1.0f, 1.15f, 1.25f, 1.5f, 1.75f, 2.0f };

    /** The shortcut a menu item shows for a command of the shortcut table: the table's text
        while the command keeps its default key, else the key the user gave it (none: no text). */
    juce::String shortcutOf (HotkeyCommand command, const juce::String& defaultText)
    {
        auto& keys = HotkeyManager::getInstance();
        return keys.keepsDefaultKey (command) ? defaultText : keys.getDisplayTextForCommand (command);
    }

    /** The shortcut a menu item shows for a key of its own, outside the table: none once the
        user gave that key to a command, which then answers it. */
    juce::String ownShortcut (MenuKeyItem which)
    {
        const auto key = HotkeyManager::getMenuItemKey (which);
        return HotkeyManager::getInstance().isKeyChosenForAnother (key, -1) ? juce::String() : HotkeyManager::keyToDisplayText (key);
    }

    /** A menu item with its shortcut text in this platform's key names (display only: the editor's key table acts on the keys). */
    juce::PopupMenu::Item item (int id, const juce::String& text, const juce::String& shortcut, bool ticked)
    {
        juce::PopupMenu::Item result (text);
        result.itemID = id;
        result.shortcutKeyDescription = ui::shortcutText (shortcut);
        result.isTicked = ticked;
        return result;
    }
} // namespace

//==============================================================================
juce::PopupMenu MainEditor::createFileMenu()
{
    juce::PopupMenu menu;
    menu.addItem (item (1, "New Project", shortcutOf (HotkeyCommand::newProject, "Cmd+N"), false));
    menu.addItem (item (2, "Open Project...", shortcutOf (HotkeyCommand::openProject, "Cmd+O"), false));
    menu.addSeparator();
    menu.addItem (item (3, "Save", shortcutOf (HotkeyCommand::save, "Cmd+S"), false));
    menu.addItem (item (4, "Save As...", shortcutOf (HotkeyCommand::saveAs, "Cmd+Shift+S"), false));

    juce::PopupMenu recentMidi;
    const auto midiPaths = nonBlankEntries (AppSettings::loadRecentMidiPaths());
    for (int n = 0; n < juce::jmin (20, midiPaths.size()); ++n)
        recentMidi.addItem (3000 + n, midiPaths[n]);

    juce::PopupMenu import;
    import.addItem (9, "Audio File...");
    import.addItem (5, "MIDI File...");
    import.addSubMenu ("Recent MIDI Files", recentMidi, recentMidi.getNumItems() > 0);
    menu.addSubMenu ("Import", import, true);

    juce::PopupMenu exportMenu;
    exportMenu.addItem (6, "MIDI File...");
    exportMenu.addItem (item (7, "Bounce / Export Audio...", shortcutOf (HotkeyCommand::bounceExport, "Cmd+B"), false));
    menu.addSubMenu ("Export", exportMenu, true);
    menu.addSeparator();

    juce::PopupMenu recentProjects;
    auto projectPaths = nonBlankEntries (AppSettings::loadRecentProjectPaths());
    projectPaths.removeRange (10, projectPaths.size());
    const auto projectTexts = recentProjectItemTexts (projectPaths);
    for (int n = 0; n < projectPaths.size(); ++n)
        recentProjects.addItem (1000 + n, projectTexts[n]);
    menu.addSubMenu ("Recent Projects", recentProjects, recentProjects.getNumItems() > 0);
    menu.addSeparator();
    menu.addItem (item (8, HotkeyManager::getMenuItemName (MenuKeyItem::quit), ownShortcut (MenuKeyItem::quit), false));
    return menu;
}

void MainEditor::handleFileMenu (int id)
{
    switch (id)
    {
        case 1: features_->documents().performNewProject(); return;
        case 2: features_->documents().performOpenProject(); return;
        case 3: features_->documents().performSave(); return;
        case 4: features_->documents().performSaveAs(); return;
        case 5: features_->media().performImportMidiFiles(); return;
        case 6: features_->media().performExportMidiFile(); return;
        case 7: features_->media().performBounceExport(); return;
        case 9: features_->media().performImportAudioFiles(); return;
        case 8:
            if (auto* app = juce::JUCEApplication::getInstance())
                app->systemRequestedQuit();
            return;
        default: break;
    }

    if (id >= 1000 && id < 3000)
    {
        if (features_->documents().refusedWhileOpening())
            return;
        const auto entries = nonBlankEntries (AppSettings::loadRecentProjectPaths());
        const int n = id - 1000;
        if (n >= entries.size())
            return;
        // A project that is gone is said so, and leaves the list, before anything is asked.
        if (const juce::File file (entries[n]); ! file.existsAsFile())
        {
            auto kept = AppSettings::loadRecentProjectPaths();
            kept.removeString (entries[n]);
            AppSettings::saveRecentProjectPaths (kept);
            getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Project not found",
                                 "The project \"" + file.getFileName() + "\" is not there any more (" + file.getFullPathName()
                                     + "). It was taken off Recent Projects; nothing was opened.", "OK");
            return;
        }
        // A recent project replaces the open one as Open does, so unsaved changes are asked about first.
        if (features_->documents().maybeDiscardUnsavedChanges())
            features_->documents().performOpenFile (juce::File (entries[n]), true);
    }
    else if (id >= 3000)
    {
        const auto entries = nonBlankEntries (AppSettings::loadRecentMidiPaths());
        if (const int n = id - 3000; n < entries.size())
            features_->media().performImportRecentMidiFile (juce::File (entries[n]));
    }
}

//==============================================================================
juce::PopupMenu MainEditor::createToolsMenu()
{
    // A panel that is not part of the build is never shown, so its item is never ticked.
    juce::PopupMenu menu;
    menu.addItem (item (5000, "Generation Engine AI", shortcutOf (HotkeyCommand::toggleGenerate, "Cmd+Opt+G"), isFloatingPanelShown (FloatingPanel::generate)));
    menu.addItem (item (5001, "Veri Zudoz", shortcutOf (HotkeyCommand::toggleVeriZudoz, "Cmd+Shift+L"), viewMode_ == ViewMode::VeriZudoz));
    menu.addItem (item (5002, "Kavro Jam", shortcutOf (HotkeyCommand::toggleGamePanel, "Cmd+Shift+G"), isFloatingPanelShown (FloatingPanel::game)));
    menu.addItem (item (5003, "AI Chat", shortcutOf (HotkeyCommand::toggleAIPanel, "Cmd+K"), isFloatingPanelShown (FloatingPanel::chat)));
    menu.addSeparator();
    menu.addItem (5006, "Generate Music (ACE-Step)...");
    menu.addItem (juce::PopupMenu::Item ("Sample Gen (Stable Audio)...").setID (5007).setTicked (isFloatingPanelShown (FloatingPanel::sampleGen)));
    menu.addSeparator();
    const auto* undoHistory = getFeatures().diagnostics().getUndoHistoryWindow();
    menu.addItem (item (5005, HotkeyManager::getMenuItemName (MenuKeyItem::undoHistory), ownShortcut (MenuKeyItem::undoHistory),
                        undoHistory != nullptr && undoHistory->isVisible()));
    return menu;
}

void MainEditor::handleToolsMenu (int id)
{
    switch (id)
    {
        case 5000: getFeatures().generation().toggleGeneratePanel(); break;
        case 5001: features_->remix().toggleVeriZudoz(); break;
        case 5002: features_->game().toggleGamePanel(); break;
        case 5003: getFeatures().chat().toggleAICommandPanel(); break;
        case 5006: getFeatures().generation().openAceStepDialog(); break;
        case 5007: getFeatures().generation().toggleSampleGenPanel(); break;
        case 5005: getFeatures().diagnostics().toggleUndoHistoryPanel(); break;
        default: break;
    }
}

//==============================================================================
juce::PopupMenu MainEditor::createSettingsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (2007, "Audio device settings...");
    menu.addSeparator();
    menu.addItem (item (2000, "Rescan VST plugins", shortcutOf (HotkeyCommand::rescanPlugins, "Cmd+Shift+P"), false));
    menu.addItem (2001, "Manage plugin library");
    menu.addItem (2002, "Manage plugin blacklist / scan skip list");
    menu.addItem (2006, "Plugin favorites & roles...");
    menu.addSeparator();
    menu.addItem (2004, "Preset pool...");
    menu.addItem (2005, "Sample pool...");
    menu.addItem (2012, "Add sample folder...");
    menu.addSeparator();

    juce::PopupMenu themes;
    const auto currentTheme = ui::getThemeName();
    for (const auto& item : themeItems)
        themes.addItem (item.id, item.text, true, currentTheme == item.value);
    menu.addSubMenu ("Theme", themes, true);

    juce::PopupMenu scales;
    const float current = ui::getUiScale();
    const int currentPercent = juce::roundToInt (current * 100.0f);
    for (const auto scale : uiScales)
    {
        const int percent = juce::roundToInt (scale * 100.0f);
        auto text = juce::String (percent) + "%";
        if (std::abs (scale - 1.0f) < 0.01f)
            text << " (default)";
        // Ticked within 0.05 of the scale in use, judged in whole percent as the title shows it: in
        // floats 1.15 - 1.1 falls short of 0.05, so the keys' 110 % ticked 115 % (and 120 % either
        // neighbour). Halfway between two items ticks neither.
        scales.addItem (3000 + percent, text, true, std::abs (percent - currentPercent) < 5);
    }
    menu.addSubMenu ("UI Scale (" + juce::String (juce::roundToInt (current * 100.0f)) + "%)", scales, true);

    const auto* voicePill = getFeatures().voice().getVoiceOverlay();
    menu.addItem (2010, "Show Voice Control", true, voicePill != nullptr && voicePill->isVisible());
    menu.addSeparator();
    menu.addItem (2009, "Key Bindings...");
    return menu;
}

void MainEditor::showAISettings()
{
    // The dialog returns at once; what it stores reaches the sound search and the
    // transcription controller when "Save" has stored it, not before.
    ui::showAISettingsPanel ([safe = juce::Component::SafePointer<MainEditor> (this)] (const juce::StringArray& written)
    {
        auto* editor = safe.getComponent();
        if (editor == nullptr || written.isEmpty())
            return;
        auto* libraryUi = editor->getFeatures().sampleLibrary().getSampleLibraryUi();
        if (written.contains ("freesoundApiKey") && libraryUi != nullptr && libraryUi->freesoundClient != nullptr)
            libraryUi->freesoundClient->setApiKey (AppSettings::getFreesoundApiKey());
        editor->getFeatures().media().resetTranscriptionController();
    });
}

void MainEditor::refreshAppearance()
{
    // Every window shows the new theme at once, the tool windows and dialogs open beside
    // this one included.
    if (auto* lookAndFeel = dynamic_cast<ui::KavroLookAndFeel*> (&getLookAndFeel()))
        lookAndFeel->refreshColours();
    ui::showThemeEverywhere();
    // An editor in no window on the desktop (made but not shown yet) follows too.
    if (! getTopLevelComponent()->isOnDesktop())
    {
        ui::applyThemeTo (*this);
        sendLookAndFeelChange();
    }
    resized();
    repaint();
}

void MainEditor::handleSettingsMenu (int id)
{
    if (id >= 3000 && id <= 3299)
    {
        ui::applyUiScale ((float) (id - 3000) / 100.0f);
        refreshAppearance();
        return;
    }
    for (const auto& item : themeItems)
    {
        if (item.id == id)
        {
            ui::applyThemeName (item.value);
            refreshAppearance();
            Logger::info ("Appearance: theme \"" + juce::String (item.value) + "\" shown");
            return;
        }
    }

    switch (id)
    {
        case 2007: showAudioDeviceSettingsDialog(); break;
        case 2000: triggerPluginRescan(); break;
        case 2001: features_->pluginWindows().openPluginLibrary(); break;
        case 2002: features_->pluginWindows().openPluginBlacklistManager(); break;
        case 2010: getFeatures().voice().toggleVoiceOverlay(); break;
        case 2009:
            // A menu's own key pressed in the dialog is answered here, as if pressed in this window.
            ui::showHotkeyEditorPanel ([safeThis = juce::Component::SafePointer<MainEditor> (this)] (const juce::KeyPress& key)
            {
                if (safeThis != nullptr)
                    (void) safeThis->keyPressed (key);
            });
            break;
        case 2003: showAISettings(); break;
        case 2004: features_->pluginWindows().showPresetPoolDialog(); break;
        case 2006: features_->pluginWindows().openPluginFavorites(); break;
        case 2005: features_->sampleLibrary().showSampleFoldersDialog(); break;
        case 2012: features_->sampleLibrary().chooseSampleLibraryFolder(); break;
        default: break;
    }
}

void MainEditor::showAudioDeviceSettingsDialog()
{
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (session_.getAudioEngine().getDeviceManager(), 0, 2, 0, 2,
                                                                          false, false, false, false);
    selector->setSize (500, 270);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new ui::SelfSizingContent (std::move (selector)));
    options.dialogTitle = "Audio Device Settings";
    options.dialogBackgroundColour = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.componentToCentreAround = nullptr;
    options.launchAsync();
}

//==============================================================================
juce::PopupMenu MainEditor::createHelpMenu()
{
    juce::PopupMenu menu;
    menu.addItem (4003, "Help & Documentation");
    menu.addSeparator();
    menu.addItem (4004, "Send Feedback...");
    menu.addSeparator();
    menu.addItem (4000, "About Kavro");
    menu.addItem (4002, "What's New...");
    menu.addSeparator();
    menu.addItem (4001, "Check for Updates...");
    return menu;
}

void MainEditor::handleHelpMenu (int id)
{
    switch (id)
    {
        case 4003: getFeatures().help().openHelpWindow(); break;
        case 4004: ui::FeedbackDialog::open(); break;
        case 4000: showAboutBox(); break;
        case 4002: ui::ReleaseNotesWindow::launchAsync (false); break;
        case 4001: runUpdateCheck(); break;
        default: break;
    }
}

void MainEditor::showAboutBox()
{
    juce::String name = "Kavro", version = "unknown";
    if (auto* app = juce::JUCEApplication::getInstance())
    {
        name = app->getApplicationName();
        if (app->getApplicationVersion().isNotEmpty())
            version = app->getApplicationVersion();
    }

    const auto text = name + " [BETA]\n\nVersion " + version + " (built " + juce::String (__DATE__)
                    + ")\n\nA cross-platform AI centric Digital Audio Workstation.";
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::InfoIcon)
                                      .withTitle ("About Kavro")
                                      .withMessage (text)
                                      .withButton ("OK")
                                      .withButton ("What's New..."),
                                  [] (int result)
                                  {
                                      if (result == 0) // the second button
                                          ui::ReleaseNotesWindow::launchAsync (false);
                                  });
}

void MainEditor::clearManualUpdateCallbacks()
{
    if (updateChecker_ == nullptr)
        return;
    updateChecker_->onUpdateAvailable = nullptr;
    updateChecker_->onUpToDate = nullptr;
    updateChecker_->onCheckFailed = nullptr;
}

void MainEditor::runUpdateCheck()
{
    if (updateChecker_ == nullptr)
        return;

    clearManualUpdateCallbacks();
    juce::Component::SafePointer<MainEditor> safeThis (this);

    // Each callback empties all three, its own included, so it works on local copies.
    updateChecker_->onUpdateAvailable = [safeThis] (UpdateInfo info)
    {
        auto* self = safeThis.getComponent();
        if (self == nullptr)
            return;
        self->clearManualUpdateCallbacks();
        if (auto launch = self->updateDialogLauncher_)
            launch (info);
    };
    updateChecker_->onUpToDate = [safeThis]
    {
        auto* self = safeThis.getComponent();
        if (self == nullptr)
            return;
        self->clearManualUpdateCallbacks();
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::InfoIcon)
                                          .withTitle ("Kavro")
                                          .withMessage ("You're running the latest version.")
                                          .withButton ("OK"),
                                      nullptr);
    };
    updateChecker_->onCheckFailed = [safeThis]
    {
        auto* self = safeThis.getComponent();
        if (self == nullptr)
            return;
        self->clearManualUpdateCallbacks();
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("Kavro")
                                          .withMessage ("Could not check for updates. Check your network connection and try again.")
                                          .withButton ("OK"),
                                      nullptr);
    };
    updateChecker_->checkNow();
}

//==============================================================================
juce::PopupMenu MainEditor::createDeveloperMenu()
{
    juce::PopupMenu menu;
    menu.addItem (item (8000, "Debug Tools Window", shortcutOf (HotkeyCommand::toggleDebugWindow, "Cmd+Shift+D"),
                          getFeatures().diagnostics().getDebugWindow() != nullptr
                              && getFeatures().diagnostics().getDebugWindow()->isVisible()));
    if (ui::isAISettingsAvailable())
        menu.addItem (item (8001, HotkeyManager::getMenuItemName (MenuKeyItem::aiSettings), ownShortcut (MenuKeyItem::aiSettings), false));
    return menu;
}

void MainEditor::handleDeveloperMenu (int id)
{
    if (id == 8000)
        getFeatures().diagnostics().toggleDebugWindow();
    else if (id == 8001 && ui::isAISettingsAvailable())
        handleSettingsMenu (2003);
}
} // namespace kavrodaw::ui
