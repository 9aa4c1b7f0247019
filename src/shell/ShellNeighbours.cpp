#include "shell/ShellNeighbours.h"

#include "app/AppSettings.h"
#include "app/FeatureFlags.h"
#include "app/Logger.h"
#include "app/PortSetting.h"
#include "onboarding/UserProfileStore.h"
#include "shell/PluginScanSwitch.h"
#include "shell/ShellUpdateCheck.h"
#include "services/AssistantServices.h"
#include "ui/editor/MainEditor.h"
#include "ui/StartupQuestions.h"
#include "ui/editor/ReleaseNotesWindow.h"
#include "ui/editor/SplashScreen.h"

namespace kavrodaw
{
ShellNeighbours ShellNeighbours::makeDefault()
{
    ShellNeighbours n;

    n.createEditor = []
    {
        ui::MainEditor::Services services;
        services.createUpdateCheck = [] { return std::make_unique<ShellUpdateCheck>(); };
        // The assistant beside the window, over the editor's session.
        kavrodaw::services::AssistantServices::Options assistant;
        assistant.mcpWebSocketPort = getPortSetting ("mcpWebSocketPort", assistant.mcpWebSocketPort);
        assistant.mcpHttpPort = getPortSetting ("mcpHttpPort", assistant.mcpHttpPort);
        services.createAssistant = kavrodaw::services::AssistantServices::maker (assistant);
        return std::make_unique<ui::MainEditor> (std::move (services));
    };

    n.createSplash = [] (std::function<void()> onDismiss)
    {
        auto splash = std::make_unique<ui::SplashScreen>();
        splash->setOnDismiss (std::move (onDismiss));
        return std::unique_ptr<juce::Component> (std::move (splash));
    };

    n.createWelcomeWindow = [] (std::function<void()> onSignInComplete)
    {
        return std::make_unique<ui::welcome::WelcomeWindow> (std::move (onSignInComplete));
    };

    n.account = std::make_shared<BackendAccountSession>();

    // "What's New" is a start-up question: it waits for the splash, and the next question waits for it to close.
    n.launchReleaseNotes = []
    {
        ui::StartupQuestions::instance().post ("What's New", [] (ui::StartupQuestions::Done done)
        {
            if (auto* dialog = ui::ReleaseNotesWindow::launchAsync (false))
                ui::StartupQuestions::callWhenDeleted (*dialog, std::move (done));
            else
                done();
        });
    };

    n.isOnboardingCompleted = [] { return onboarding::UserProfileStore::isOnboardingCompleted(); };

    n.isFeatureEnabled = [] (const juce::String& key) { return FeatureFlags::instance().isEnabled (key); };

    n.performPluginScan = [] (const juce::String& fileOrIdentifier) { return runPluginScan (fileOrIdentifier); };

    return n;
}
} // namespace kavrodaw
