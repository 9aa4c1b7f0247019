#include "ui/editor/features/DiagnosticsFeature.h"

namespace kavrodaw::ui
{
DiagnosticsFeature::DiagnosticsFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
