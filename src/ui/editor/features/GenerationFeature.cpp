#include "ui/editor/features/GenerationFeature.h"

namespace kavrodaw::ui
{
GenerationFeature::GenerationFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
