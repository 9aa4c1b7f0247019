#include "ui/editor/EditorNeighbours.h"

namespace kavrodaw::ui
{
bool isAISettingsAvailable()
{
#if KAVRO_PRODUCTION_BUILD
    return false;
#else
    return true;
#endif
}
} // namespace kavrodaw::ui
