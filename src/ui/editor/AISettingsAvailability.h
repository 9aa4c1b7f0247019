#pragma once

namespace kavrodaw::ui
{
/** True unless this is a production build, where the AI settings dialog is withheld. */
bool isAISettingsAvailable();
} // namespace kavrodaw::ui
