#include "ui/editor/features/MediaCommands.h"

namespace kavrodaw::ui
{
MediaCommands::MediaCommands (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
