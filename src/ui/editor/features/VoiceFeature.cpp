#include "ui/editor/features/VoiceFeature.h"

namespace kavrodaw::ui
{
VoiceFeature::VoiceFeature (EditorHost& host) : host_ (host) {}
} // namespace kavrodaw::ui
