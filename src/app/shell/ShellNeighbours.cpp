#include "app/shell/ShellNeighbours.h"

#include "app/FeatureFlags.h"
#include "app/Logger.h"
#include "app/shell/EmptyEditor.h"
#include "app/shell/PluginScanSwitch.h"

namespace kavrodaw
{
ShellNeighbours ShellNeighbours::makeDefault()
{
    ShellNeighbours n;

    n.createEditor = [] { return std::make_unique<EmptyEditor>(); };

    n.createSplash = [] (std::function<void()>) { return std::unique_ptr<juce::Component>(); };

    n.createWelcomeWindow = [] (std::function<void()> onSignInComplete)
    {
        return std::make_unique<SignInStandInWindow> (std::move (onSignInComplete));
    };

    n.account = std::make_shared<NoAccountSession>();

    n.launchReleaseNotes = []
    {
        Logger::info ("MainWindow: no release notes window in this build");
    };

    n.isOnboardingCompleted = [] { return false; };

    n.isFeatureEnabled = [] (const juce::String& key) { return FeatureFlags::instance().isEnabled (key); };

    n.performPluginScan = [] (const juce::String& fileOrIdentifier) { return runPluginScan (fileOrIdentifier); };

    return n;
}
} // namespace kavrodaw
