#include "ui/editor/features/ChatFeature.h"

namespace kavrodaw::ui
{
ChatFeature::ChatFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
