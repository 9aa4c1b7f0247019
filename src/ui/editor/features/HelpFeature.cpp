#include "ui/editor/features/HelpFeature.h"

namespace kavrodaw::ui
{
HelpFeature::HelpFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
