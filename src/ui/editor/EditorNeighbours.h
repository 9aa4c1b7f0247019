#pragma once

#include "model/Project.h"

#include <memory>

// Stand-ins for the neighbours of the main editor that are not part of the build
// yet, honouring the calls the editor makes: the user profile of the onboarding
// (never loaded, onboarding unfinished), the starter project factory (makes no
// project) and the settings dialogs.

namespace kavrodaw::ui::editorneighbours
{
struct UserProfileStore
{
    static bool isStarterProjectLoaded() { return false; }
    static void setStarterProjectLoaded (bool) {}
    static bool isOnboardingCompleted() { return false; }
};

struct StarterProjectFactory
{
    static std::unique_ptr<model::Project> createStarterProject() { return nullptr; }
};
} // namespace kavrodaw::ui::editorneighbours

namespace kavrodaw::ui
{
/** True unless this is a production build, where the AI settings dialog is withheld. */
bool isAISettingsAvailable();
} // namespace kavrodaw::ui
