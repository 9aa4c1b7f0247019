#include "ui/editor/features/GameFeature.h"

namespace kavrodaw::ui
{
GameFeature::GameFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
