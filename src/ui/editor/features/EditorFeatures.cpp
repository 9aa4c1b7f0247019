#include "ui/editor/features/EditorFeatures.h"

#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/GenerationFeature.h"
#include "ui/editor/features/HelpFeature.h"
#include "ui/editor/features/MediaCommands.h"
#include "ui/editor/features/OnboardingFeature.h"
#include "ui/editor/features/PluginWindowsFeature.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/editor/features/SampleLibraryFeature.h"
#include "ui/editor/features/StemsFeature.h"
#include "ui/editor/features/VideoImportFeature.h"
#include "ui/editor/features/VoiceFeature.h"

namespace kavrodaw::ui
{
EditorFeatures::EditorFeatures (EditorHost& host)
    : game_ (std::make_unique<GameFeature> (host)),
      generation_ (std::make_unique<GenerationFeature> (host)),
      stems_ (std::make_unique<StemsFeature> (host)),
      remix_ (std::make_unique<RemixFeature> (host)),
      chat_ (std::make_unique<ChatFeature> (host)),
      videoImport_ (std::make_unique<VideoImportFeature> (host)),
      voice_ (std::make_unique<VoiceFeature> (host)),
      diagnostics_ (std::make_unique<DiagnosticsFeature> (host)),
      documents_ (std::make_unique<DocumentCommands> (host)),
      media_ (std::make_unique<MediaCommands> (host)),
      pluginWindows_ (std::make_unique<PluginWindowsFeature> (host)),
      sampleLibrary_ (std::make_unique<SampleLibraryFeature> (host)),
      help_ (std::make_unique<HelpFeature> (host)),
      onboarding_ (std::make_unique<OnboardingFeature> (host))
{
}

EditorFeatures::~EditorFeatures() = default;

void EditorFeatures::start()
{
    game_->start();
    generation_->start();
    stems_->start();
    remix_->start();
    chat_->start();
    videoImport_->start();
    voice_->start();
    diagnostics_->start();
    documents_->start();
    media_->start();
    pluginWindows_->start();
    sampleLibrary_->start();
    help_->start();
    onboarding_->start();
}

void EditorFeatures::shutdown()
{
    // Onboarding reaches the chat, the spotlight and the editor; the video import tab listens
    // to the assistant's import manager; the help windows' speaker listens to the voice
    // assistant and goes before it is switched off; the voice pill and bridge go before the chat.
    onboarding_->shutdown();
    videoImport_->shutdown();
    help_->shutdown();
    voice_->shutdown();
    chat_->shutdown();
    media_->shutdown();
    pluginWindows_->shutdown();
    sampleLibrary_->shutdown();
    diagnostics_->shutdown();
    stems_->shutdown();
    remix_->shutdown();
    generation_->shutdown();
    game_->shutdown();
    documents_->shutdown();
}
} // namespace kavrodaw::ui
