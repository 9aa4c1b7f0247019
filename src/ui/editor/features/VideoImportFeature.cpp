#include "ui/editor/features/VideoImportFeature.h"

namespace kavrodaw::ui
{
VideoImportFeature::VideoImportFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
