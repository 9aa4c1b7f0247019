#pragma once

#include "ui/editor/features/EditorHost.h"

#include <memory>

namespace kavrodaw::ui
{
class GameFeature;
class GenerationFeature;
class StemsFeature;
class RemixFeature;
class ChatFeature;
class VideoImportFeature;
class VoiceFeature;
class DiagnosticsFeature;
class DocumentCommands;
class MediaCommands;
class PluginWindowsFeature;
class SampleLibraryFeature;
class HelpFeature;
class OnboardingFeature;

/** The main editor's features in the order they are made: each owns its panels,
    windows, callbacks and threads. Adding a feature is its own files and a line
    here (a member and its accessor) and in EditorFeatures.cpp (where it is made
    and where it shuts down).

    Message thread only.
*/
class EditorFeatures final
{
public:
    /** Makes every feature in the order of the members below. */
    explicit EditorFeatures (EditorHost& host);
    /** What is left of each feature goes, in the reverse order. */
    ~EditorFeatures();

    /** The editor is whole: each feature begins, in the order they were made. */
    void start();
    /** Each feature's part of the editor's teardown, in the teardown order of
        EditorFeatures.cpp, while the session and the assistant are whole. */
    void shutdown();

    GameFeature& game() noexcept { return *game_; }
    GenerationFeature& generation() noexcept { return *generation_; }
    StemsFeature& stems() noexcept { return *stems_; }
    RemixFeature& remix() noexcept { return *remix_; }
    ChatFeature& chat() noexcept { return *chat_; }
    VideoImportFeature& videoImport() noexcept { return *videoImport_; }
    VoiceFeature& voice() noexcept { return *voice_; }
    DiagnosticsFeature& diagnostics() noexcept { return *diagnostics_; }
    DocumentCommands& documents() noexcept { return *documents_; }
    MediaCommands& media() noexcept { return *media_; }
    PluginWindowsFeature& pluginWindows() noexcept { return *pluginWindows_; }
    SampleLibraryFeature& sampleLibrary() noexcept { return *sampleLibrary_; }
    HelpFeature& help() noexcept { return *help_; }
    OnboardingFeature& onboarding() noexcept { return *onboarding_; }

private:
    std::unique_ptr<GameFeature> game_;
    std::unique_ptr<GenerationFeature> generation_;
    std::unique_ptr<StemsFeature> stems_;
    std::unique_ptr<RemixFeature> remix_;
    std::unique_ptr<ChatFeature> chat_;
    std::unique_ptr<VideoImportFeature> videoImport_;
    std::unique_ptr<VoiceFeature> voice_;
    std::unique_ptr<DiagnosticsFeature> diagnostics_;
    std::unique_ptr<DocumentCommands> documents_;
    std::unique_ptr<MediaCommands> media_;
    std::unique_ptr<PluginWindowsFeature> pluginWindows_;
    std::unique_ptr<SampleLibraryFeature> sampleLibrary_;
    std::unique_ptr<HelpFeature> help_;
    std::unique_ptr<OnboardingFeature> onboarding_;

    JUCE_DECLARE_NON_COPYABLE (EditorFeatures)
};
} // namespace kavrodaw::ui
