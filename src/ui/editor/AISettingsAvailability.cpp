#include "ui/editor/AISettingsAvailability.h"

#include "app/AppSettings.h"

namespace kavrodaw::ui
{
bool isAISettingsAvailable()
{
    return ! AppSettings::isProductionBuild();
}
} // namespace kavrodaw::ui
