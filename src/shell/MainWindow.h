#pragma once

#include "shell/ShellNeighbours.h"
#include "app/UpdateInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kavrodaw
{
/** The application's document window: hosts the editor as its content, shows
    the splash while the program starts, carries the menu bar whose five menus
    the editor fills and handles, turns the close button into the editor's
    quit-with-save question, shows the update dialog when an update is offered
    and decides once after opening whether the release notes are shown.
    Message thread.
*/
class MainWindow final : public juce::DocumentWindow,
                         public juce::MenuBarModel
{
public:
    /** The smallest size the window can be made (less where the screen is smaller). */
    static constexpr int minimumWidth = 1100, minimumHeight = 640;

    MainWindow (const juce::String& name, const ShellNeighbours& neighbours);
    ~MainWindow() override;

    void closeButtonPressed() override;

    /** The window itself takes the keyboard when it is activated with nothing of its own
        focused (as after a dialog closed); the editor is what handles the keys, so it
        passes the focus on to it. */
    void focusGained (FocusChangeType cause) override;

    /** The menu bar takes the height and font of the look's UI scale, as a window made at that
        scale would: the theme and scale changes tell the window through this. */
    void lookAndFeelChanged() override;

    /** A key that reached the window without passing through the editor goes to the editor. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Brings the window to the front and gives its editor the keyboard: done once the
        last start-up question has closed. */
    void takeKeyboardBack();

    /** True when the application may quit. */
    bool requestCloseWithSave();

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;
    void menuBarActivated (bool isActive) override;

    /** Opens the update dialog for an offer; a dialog already open is replaced. */
    void showUpdateDialog (UpdateInfo info);

    ui::ShellEditor* getEditor() const noexcept { return mainEditor; }

    /** The open update dialog window, or null. */
    juce::DialogWindow* getUpdateDialogWindow() const noexcept { return updateDialogWindow.getComponent(); }

    /** What the release-notes check does once after the window opened. */
    enum class ReleaseNotesAction
    {
        none,
        show,
        recordOnly
    };

    static ReleaseNotesAction decideReleaseNotes (const juce::String& lastSeenVersion,
                                                  const juce::String& runningVersion,
                                                  bool onboardingFlagOn,
                                                  bool onboardingCompleted);

    /** Called instead of quitting the application directly (set by the application). */
    std::function<void()> onQuitRequested;

private:
    void runReleaseNotesCheck();
    void quitApplication();

    ui::ShellEditor* mainEditor = nullptr;
    int menuBarHeightMade = 0; // the height the menu bar was made with

    // The framework deletes the dialog window when it is dismissed by its own
    // close button or Escape, so it is watched here, never owned.
    juce::Component::SafePointer<juce::DialogWindow> updateDialogWindow;

    std::unique_ptr<juce::Component> splashScreen;

    std::function<void()> launchReleaseNotes;
    std::function<bool()> isOnboardingCompleted;
    std::function<bool (const juce::String&)> isFeatureEnabled;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
} // namespace kavrodaw
