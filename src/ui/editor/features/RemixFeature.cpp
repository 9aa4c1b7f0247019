#include "ui/editor/features/RemixFeature.h"

namespace kavrodaw::ui
{
RemixFeature::RemixFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
