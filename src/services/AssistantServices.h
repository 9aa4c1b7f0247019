#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kavrodaw::ai
{
class ActionRegistry;
class AICommandProcessor;
} // namespace kavrodaw::ai

namespace kavrodaw::game
{
class GameEngine;
} // namespace kavrodaw::game

namespace kavrodaw::library
{
class SampleLibraryWiring;
struct SampleRecord;
} // namespace kavrodaw::library

namespace kavrodaw
{
class Session;

namespace mcp
{
    class MCPServer;
}

namespace stems
{
    class SeparationEngine;
}

namespace generation
{
    class GenerationEngine;
    class GenerationReconnector;
} // namespace generation

namespace transcription
{
    class TranscriptionController;
}

namespace youtube
{
    class DependencyManager;
    class ImportManager;
} // namespace youtube

namespace voice
{
    class VoiceAssistant;
}
} // namespace kavrodaw

namespace kavrodaw::services
{
/** The user message asking a language model to describe a catalogued sample. */
juce::String buildSampleDescriptionPrompt (const library::SampleRecord& record);

/** The assistant around one project session, with or without a window: the tool
    registry, the chat's command processor, the MCP server, the stem separation
    engine, the sample library, the audio-to-MIDI controller, the music
    generation engine with its reconnection thread, the video import (its
    tool manager and import manager) and the voice assistant, each made once
    from the session.

    Members are built in that order and destroyed in the reverse; each stops its
    threads (chat workers, MCP workers and transports, model loader, scans,
    transcription jobs) before it goes, and all of them go before the session.
    Questions and notices are the caller's: the window sets the processor's
    hooks and the MCP server's interface listener, and hears of finished model
    loads through onStemModelsLoaded. Message thread only.
*/
class AssistantServices final
{
public:
    struct Options
    {
        /** The MCP server's ports on 127.0.0.1; 0 picks a free one, less than 0 leaves that transport off. */
        int mcpWebSocketPort = 9847;
        int mcpHttpPort = 9848;
        /** How long a tool call waits for the message thread before it is withdrawn. */
        int messageThreadTimeoutMs = 30000;
        /** The folder the separation engine loads its models from; empty: the application's own. */
        juce::File stemModelsDirectory;
        /** The sample library opens only when its feature is on; false keeps it closed regardless. */
        bool sampleLibraryAllowed = true;
        /** The music generation engine's data folder; empty: "KavroDAW/generation" in the user's folder. */
        juce::File generationDataFolder;
        /** How the generation engine's backends are chosen; empty: from the settings. */
        std::function<void (generation::GenerationEngine&)> reconnectGeneration;
    };

    AssistantServices (Session& session, Options options);
    ~AssistantServices();

    /** A maker of these services with the options, for whoever builds the window. */
    static std::function<std::unique_ptr<AssistantServices> (Session&)> maker (Options options);

    Session& getSession() noexcept { return session; }
    /** The program ends, its song kept as it stands (saved, discarded or copied for the next
        start): agents' and the chat's calls change nothing from now on, each answered that
        Kavro is closing. Message thread. */
    void endAgentCalls();
    ai::ActionRegistry& getRegistry() noexcept { return *registry; }
    ai::AICommandProcessor& getCommandProcessor() noexcept { return *processor; }
    mcp::MCPServer& getMcpServer() noexcept { return *mcpServer; }
    stems::SeparationEngine& getSeparationEngine() noexcept { return *separationEngine; }
    /** Null while the sample library's feature is off. */
    library::SampleLibraryWiring* getSampleLibrary() noexcept { return sampleLibrary.get(); }
    transcription::TranscriptionController& getTranscriptionController() noexcept { return *transcription; }
    /** The game mode's engine over the session's project and AI executor; its panel installs the callbacks. */
    game::GameEngine& getGameEngine() noexcept { return *gameEngine; }
    /** Queued music generation over the generation data folder. */
    generation::GenerationEngine& getGenerationEngine() noexcept { return *generationEngine; }
    /** Reconnects the generation engine's backends on a thread of its own; asked once at construction. */
    generation::GenerationReconnector& getGenerationReconnector() noexcept { return *generationReconnector; }

    /** The video import's tool manager (yt-dlp and ffmpeg). */
    youtube::DependencyManager& getYouTubeDependencyManager() noexcept { return *youtubeDependencyManager_; }
    /** The video import's jobs and WAV cache, over the tool manager; the panel, the chat and the game share it. */
    youtube::ImportManager& getYouTubeImportManager() noexcept { return *youtubeImportManager_; }

    /** The hands-free voice assistant over the chat's processor, switched off until the
        window's settings switch it on; the session's audio engine feeds it. */
    voice::VoiceAssistant& getVoiceAssistant() noexcept { return *voiceAssistant_; }

    /** Replaces the audio-to-MIDI controller (tests); null brings back the backend one. */
    void setTranscriptionController (std::unique_ptr<transcription::TranscriptionController> controller);

    /** Loads the separation models again on a thread of its own (one load at a time);
        onStemModelsLoaded runs on the message thread afterwards. */
    void reloadStemModelsAsync();
    /** Waits for a model load still running. */
    void waitForStemModels();
    /** Runs on the message thread after each model load; the caller's. */
    std::function<void()> onStemModelsLoaded;

    const Options& getOptions() const noexcept { return options; }

    //==============================================================================
    // The sample library's questions for its views.

    /** The catalogued samples nearest to the one given, nearest first; none without the library. */
    std::vector<library::SampleRecord> findSimilarSamples (juce::int64 id, int count);

    /** Asks the language model to describe the catalogued sample; a description is
        stored with the sample, and done runs once on the message thread with (ok, the
        description or the reason). False, with nothing asked and done never called,
        for a sample not in the catalogue or without the library.
    */
    bool describeSample (juce::int64 id, std::function<void (bool ok, juce::String text)> done);

private:
    static std::unique_ptr<transcription::TranscriptionController> backendTranscription();

    Session& session;
    const Options options;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    std::shared_ptr<ai::ActionRegistry> registry;
    std::unique_ptr<ai::AICommandProcessor> processor;
    std::unique_ptr<mcp::MCPServer> mcpServer;
    std::unique_ptr<stems::SeparationEngine> separationEngine;
    std::thread stemModelLoader;
    std::unique_ptr<library::SampleLibraryWiring> sampleLibrary;
    std::unique_ptr<transcription::TranscriptionController> transcription;
    std::unique_ptr<game::GameEngine> gameEngine;
    std::unique_ptr<generation::GenerationEngine> generationEngine;
    std::unique_ptr<generation::GenerationReconnector> generationReconnector;
    // The import manager goes first (its jobs are cancelled and waited for), then the tools.
    std::unique_ptr<youtube::DependencyManager> youtubeDependencyManager_;
    std::unique_ptr<youtube::ImportManager> youtubeImportManager_;
    std::unique_ptr<voice::VoiceAssistant> voiceAssistant_;

    JUCE_DECLARE_NON_COPYABLE (AssistantServices)
};
} // namespace kavrodaw::services
