#pragma once

#include "shell/AccountSession.h"
#include "ui/ShellEditor.h"
#include "ui/welcome/WelcomeWindow.h"

#include <functional>
#include <memory>

namespace kavrodaw
{
/** The subsystems the application object and the main window call into,
    gathered so that each is made in one place: the editor, the splash, the
    welcome window and account session, the release notes, the onboarding
    state, the feature switches and the plug-in scanner child.
*/
struct ShellNeighbours
{
    /** Makes the editor the main window hosts. */
    std::function<std::unique_ptr<ui::ShellEditor>()> createEditor;

    /** Makes the start-up splash, shown at once; it calls onDismiss once when
        dismissed. May return null.
    */
    std::function<std::unique_ptr<juce::Component> (std::function<void()> onDismiss)> createSplash;

    /** Makes the welcome window, shown at once; it calls onSignInComplete when sign-in completed. */
    std::function<std::unique_ptr<ui::WelcomeWindowHandle> (std::function<void()> onSignInComplete)> createWelcomeWindow;

    std::shared_ptr<AccountSession> account;

    /** Opens the release notes asynchronously (and records the shown version). */
    std::function<void()> launchReleaseNotes;

    /** The user profile's onboarding-completed value. */
    std::function<bool()> isOnboardingCompleted;

    /** The feature switch of a key. */
    std::function<bool (const juce::String& key)> isFeatureEnabled;

    /** The scanner child's work for one plug-in file or identifier; returns the exit code. */
    std::function<int (const juce::String& fileOrIdentifier)> performPluginScan;

    /** What this build links for each neighbour. */
    static ShellNeighbours makeDefault();
};
} // namespace kavrodaw
