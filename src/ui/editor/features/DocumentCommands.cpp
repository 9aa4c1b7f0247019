#include "ui/editor/features/DocumentCommands.h"

namespace kavrodaw::ui
{
DocumentCommands::DocumentCommands (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
