#include "ui/editor/features/HelpFeature.h"

#include "services/AssistantServices.h"
#include "ui/editor/VoiceHelpSpeaker.h"
#include "ui/help/HelpWindow.h"

namespace kavrodaw::ui
{
HelpFeature::HelpFeature (EditorHost& host) : host_ (host)
{
    helpSpeaker_ = std::make_unique<ui::VoiceHelpSpeaker> (host_.getAssistant().getVoiceAssistant());
}

HelpFeature::~HelpFeature() = default;

void HelpFeature::shutdown()
{
    helpSpeaker_.reset(); // help windows still open lose their speak buttons
}

void HelpFeature::openHelpWindow()
{
    ui::HelpWindow::open (helpSpeaker_.get());
}
} // namespace kavrodaw::ui
