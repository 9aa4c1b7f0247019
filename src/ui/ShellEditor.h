#pragma once

#include "app/UpdateInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** What the main window and the application ask of the editor the window
    hosts: its five menus, the quit-with-save question, the window title, the
    update dialog launcher and the developer start requests. The main editor
    is reached through this, so the window does not depend on how it is built.
*/
class ShellEditor : public juce::Component
{
public:
    ~ShellEditor() override = default;

    /** True when the application may quit (no unsaved change, saved, or discarded). */
    virtual bool requestQuitWithSave() = 0;

    /** The program must end at once (its display is gone, it was told to terminate):
        unsaved work goes where the next start offers it. May run on any thread when
        the message thread cannot answer. True when something was written.
    */
    virtual bool writeCrashRecovery() { return false; }

    /** Opens a project named on the command line, asking first about unsaved changes. */
    virtual void openProjectFile (const juce::File&) {}
    /** Why a project handed over by another start cannot be taken now (a song is being read),
        said in the window as well; empty when it can. */
    virtual juce::String whyNoProjectCanOpenNow() { return {}; }
    virtual void updateWindowTitle() = 0;
    virtual void setUpdateDialogLauncher (std::function<void (UpdateInfo)> launcher) = 0;

    virtual bool runOnboardingNow (bool restart, int stepIndex) = 0;
    virtual bool openSamplerEditorForTrack (int trackIndex) = 0;
    virtual bool openPianoRollByIndex (int trackIndex, int clipIndex) = 0;

    virtual juce::PopupMenu createFileMenu() = 0;
    virtual juce::PopupMenu createToolsMenu() = 0;
    virtual juce::PopupMenu createSettingsMenu() = 0;
    virtual juce::PopupMenu createHelpMenu() = 0;
    virtual juce::PopupMenu createDeveloperMenu() = 0;

    virtual void handleFileMenu (int itemId) = 0;
    virtual void handleToolsMenu (int itemId) = 0;
    virtual void handleSettingsMenu (int itemId) = 0;
    virtual void handleHelpMenu (int itemId) = 0;
    virtual void handleDeveloperMenu (int itemId) = 0;
};
} // namespace kavrodaw::ui
