#include "ui/editor/features/PluginWindowsFeature.h"

namespace kavrodaw::ui
{
PluginWindowsFeature::PluginWindowsFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
