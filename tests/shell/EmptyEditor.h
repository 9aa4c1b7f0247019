#pragma once

#include "ui/ShellEditor.h"

namespace kavrodaw
{
/** The editor the main window holds while the program's editor is not part of
    the build: an empty themed area 1440 x 900, no project (so quitting never
    asks), a File menu with "Quit" and otherwise empty menus.
*/
class EmptyEditor final : public ui::ShellEditor
{
public:
    EmptyEditor();

    enum FileMenuIds
    {
        quitItemId = 1
    };

    bool requestQuitWithSave() override { return true; }
    void updateWindowTitle() override;
    void setUpdateDialogLauncher (std::function<void (UpdateInfo)> launcher) override { updateDialogLauncher = std::move (launcher); }

    bool runOnboardingNow (bool restart, int stepIndex) override;
    bool openSamplerEditorForTrack (int trackIndex) override;
    bool openPianoRollByIndex (int trackIndex, int clipIndex) override;

    juce::PopupMenu createFileMenu() override;
    juce::PopupMenu createToolsMenu() override     { return {}; }
    juce::PopupMenu createSettingsMenu() override  { return {}; }
    juce::PopupMenu createHelpMenu() override      { return {}; }
    juce::PopupMenu createDeveloperMenu() override { return {}; }

    void handleFileMenu (int itemId) override;
    void handleToolsMenu (int) override {}
    void handleSettingsMenu (int) override {}
    void handleHelpMenu (int) override {}
    void handleDeveloperMenu (int) override {}

    void paint (juce::Graphics&) override;

private:
    std::function<void (UpdateInfo)> updateDialogLauncher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyEditor)
};
} // namespace kavrodaw
