#pragma once

#include "model/Project.h"

#include <memory>

namespace kavrodaw::ui
{
/** True unless this is a production build, where the AI settings dialog is withheld. */
bool isAISettingsAvailable();
} // namespace kavrodaw::ui
