#include "services/AssistantServices.h"

#include "ai/chat/AICommandProcessor.h"
#include "ai/registry/ActionRegistry.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "cloud/LLMClient.h"
#include "game/GameEngine.h"
#include "generation/GenerationEngine.h"
#include "generation/GenerationServiceSettings.h"
#include "library/catalogue/manager/SampleLibraryWiring.h"
#include "mcp/MCPServer.h"
#include "session/Session.h"
#include "stems/OrtRuntimeManager.h"
#include "stems/SeparationEngine.h"
#include "transcription/BackendTranscriptionProvider.h"
#include "transcription/TranscriptionController.h"
#include "voice/VoiceAssistant.h"
#include "ai/tools/ToolGroups.h"
#include "youtube/DependencyManager.h"
#include "youtube/ImportManager.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::services
{
AssistantServices::AssistantServices (Session& s, Options o) : session (s), options (std::move (o))
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& engine = session.getAudioEngine();

    registry = std::make_shared<ai::ActionRegistry> (ai::ToolServices { &engine, &session });
    ai::registerBuiltInTools (*registry);
    processor = std::make_unique<ai::AICommandProcessor> (session, registry);

    mcp::MCPServer::Options serverOptions;
    serverOptions.zeroPicksFreePort = true;
    serverOptions.messageThreadTimeoutMs = options.messageThreadTimeoutMs;
    mcpServer = std::make_unique<mcp::MCPServer> (session, *registry, serverOptions);
    // The chat's trace events go to the MCP event bus.
    processor->traceListener = &mcpServer->eventBus();
    mcpServer->start (options.mcpWebSocketPort, options.mcpHttpPort);

    // The separation engine is there from the start; its models load in the background.
    stems::OrtRuntimeManager::ensureLoadable();
    separationEngine = std::make_unique<stems::SeparationEngine> (2, 8, 4);
    reloadStemModelsAsync();
    engine.setStemPreviewPlayer (&separationEngine->getPreviewPlayer());

    if (options.sampleLibraryAllowed && AppSettings::getSampleLibraryEnabled())
    {
        sampleLibrary = std::make_unique<library::SampleLibraryWiring> ([&engine] (library::SamplePreviewPlayer* player)
                                                               { engine.setSamplePreviewPlayer (player); },
                                                               engine.getSampleRate());
        // The tools search the same catalogue and index as the browser.
        registry->setSampleLibrary (&sampleLibrary->getManager().getDatabase(), &sampleLibrary->getEmbeddingIndex());
    }

    transcription = backendTranscription();
    gameEngine = std::make_unique<game::GameEngine> (session.getProject(), session.getActionExecutor(),
                                                              &session.getPluginManager(), &engine);

    // The backends are chosen off the message thread: the window never waits on a probe.
    generationEngine = std::make_unique<generation::GenerationEngine> (
        options.generationDataFolder != juce::File() ? options.generationDataFolder : generation::defaultGenerationDataFolder());
    generationReconnector = std::make_unique<generation::GenerationReconnector> (*generationEngine, options.reconnectGeneration);
    generationReconnector->reconnectFromSettings();

    youtubeDependencyManager_ = std::make_unique<youtube::DependencyManager>();
    youtubeImportManager_ = std::make_unique<youtube::ImportManager> (*youtubeDependencyManager_);

    // The voice assistant, switched off, over the chat's processor; the engine feeds it the
    // microphone and mixes its answers from now on (a running device prepares it first).
    voiceAssistant_ = std::make_unique<voice::VoiceAssistant>();
    voiceAssistant_->setAICommandProcessor (processor.get());
    engine.setVoiceAssistant (voiceAssistant_.get());
}

AssistantServices::~AssistantServices()
{
    JUCE_ASSERT_MESSAGE_THREAD
    alive->store (false);
    onStemModelsLoaded = nullptr;

    // The voice thread stops first; the engine lets go of the assistant (waiting out the
    // block in flight) before it is deleted, and it goes before the chat it talks to.
    voiceAssistant_->setEnabled (false);
    session.getAudioEngine().setVoiceAssistant (nullptr);
    voiceAssistant_.reset();
    gameEngine.reset(); // its timer stops and its tutorial job is cancelled and waited for

    // Imports are cancelled and waited for (their tools killed) before the tool manager,
    // whose download is cut, goes.
    youtubeImportManager_.reset();
    youtubeDependencyManager_.reset();

    // The reconnection's probe is cut and its thread joined; the engine's queue stops its job.
    generationReconnector.reset();
    generationEngine.reset();

    if (transcription != nullptr)
        transcription->cancelAll();
    transcription.reset();

    registry->setSampleLibrary (nullptr, nullptr);
    if (sampleLibrary != nullptr)
        sampleLibrary->shutdown(); // no scan or analysis outlives the services
    sampleLibrary.reset();      // takes its preview player back from the engine

    waitForStemModels();
    // The audio engine lets go of the player (waiting out the block in flight) before it dies.
    session.getAudioEngine().setStemPreviewPlayer (nullptr);
    separationEngine.reset();

    // Agents first: pending message-thread steps are withdrawn, never run; then the chat,
    // whose request in flight is cancelled and whose workers are waited for.
    mcpServer->stop();
    processor->traceListener = nullptr;
    mcpServer.reset();
    processor.reset();
    registry.reset();
}

void AssistantServices::endAgentCalls()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (mcpServer != nullptr)
        mcpServer->stop();
    if (processor != nullptr)
        processor->endToolCalls();
}

juce::String buildSampleDescriptionPrompt (const library::SampleRecord& record)
{
    juce::String message = "Describe this audio sample in detail:\nName: " + record.name;
    message << "\nDuration: " << juce::String ((double) record.durationMs / 1000.0, 1) << "s\n";
    if (record.bpm.has_value())
        message << "BPM: " << juce::String (*record.bpm, 1) << "\n";
    if (record.key.has_value())
        message << "Key: " << *record.key << "\n";
    if (record.tags.has_value())
        message << "Tags: " << *record.tags << "\n";
    if (record.source.isNotEmpty())
        message << "Source: " << record.source << "\n";
    message << "\nReturn ONLY valid JSON with these fields:\n{ \"mood\": \"...\", \"genre\": \"...\", \"texture\": \"...\", "
               "\"recommended_use\": \"...\", \"compatible_keys\": [\"...\"] }";
    return message;
}

std::vector<library::SampleRecord> AssistantServices::findSimilarSamples (juce::int64 id, int count)
{
    std::vector<library::SampleRecord> records;
    if (sampleLibrary == nullptr)
        return records;
    auto& database = sampleLibrary->getManager().getDatabase();
    for (const auto& result : sampleLibrary->getEmbeddingIndex().findSimilarSounds (id, count))
        if (auto record = database.getById (result.sampleId))
            records.push_back (std::move (*record));
    return records;
}

bool AssistantServices::describeSample (juce::int64 id, std::function<void (bool ok, juce::String text)> done)
{
    if (sampleLibrary == nullptr)
        return false;
    const auto record = sampleLibrary->getManager().getDatabase().getById (id);
    if (! record.has_value())
        return false;

    Logger::info ("SampleDetailPane: describing sample " + record->name);
    processor->getLLMClient().sendCommand (
        buildSampleDescriptionPrompt (*record),
        "You are an expert audio engineer and music producer. Analyze the sample metadata and return a concise JSON description.",
        juce::var(), juce::var(),
        [this, alive = alive, id, done] (const cloud::LLMClient::Response& response)
        {
            juce::MessageManager::callAsync ([this, alive, id, done, ok = response.success, text = response.text]
            {
                if (! alive->load())
                    return;
                if (ok && sampleLibrary != nullptr)
                    sampleLibrary->getManager().getDatabase().updateExtendedMetadata (id, text);
                done (ok, text);
            });
        });
    return true;
}

std::function<std::unique_ptr<AssistantServices> (Session&)> AssistantServices::maker (Options options)
{
    return [options] (Session& s) { return std::make_unique<AssistantServices> (s, options); };
}

std::unique_ptr<transcription::TranscriptionController> AssistantServices::backendTranscription()
{
    auto controller = std::make_unique<transcription::TranscriptionController>();
    auto provider = std::make_unique<transcription::BackendTranscriptionProvider>();
    provider->configure ("", "", 300000);
    controller->addProvider (std::move (provider));
    return controller;
}

void AssistantServices::setTranscriptionController (std::unique_ptr<transcription::TranscriptionController> controller)
{
    if (transcription != nullptr)
        transcription->cancelAll();
    transcription = controller != nullptr ? std::move (controller) : backendTranscription();
}

void AssistantServices::waitForStemModels()
{
    if (stemModelLoader.joinable())
        stemModelLoader.join();
}

void AssistantServices::reloadStemModelsAsync()
{
    waitForStemModels(); // one load at a time
    const auto folder = options.stemModelsDirectory != juce::File() ? options.stemModelsDirectory
                                                                    : stems::getBundledModelsDirectory();
    // Joined before the engine goes; the notice it posts checks that the services still exist.
    stemModelLoader = std::thread ([this, engine = separationEngine.get(), folder, alive = alive]
    {
        engine->initialise (folder);
        engine->scanAdditionalModels (folder);
        juce::MessageManager::callAsync ([this, alive]
        {
            if (alive->load() && onStemModelsLoaded)
                onStemModelsLoaded();
        });
    });
}
} // namespace kavrodaw::services
