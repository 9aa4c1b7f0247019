#include "ui/editor/features/StemsFeature.h"

namespace kavrodaw::ui
{
StemsFeature::StemsFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
