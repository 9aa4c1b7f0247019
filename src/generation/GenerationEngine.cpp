#include "generation/GenerationEngine.h"

#include "app/Logger.h"
#include "generation/InternalMockClient.h"
#include "generation/LocalACEStepClient.h"

namespace kavrodaw::generation
{
GenerationEngine::GenerationEngine (const juce::File& folder)
    : dataFolder (folder),
      samplesFolder (folder.getChildFile ("samples")),
      historyFile (folder.getChildFile ("history.json"))
{
    (void) dataFolder.createDirectory();    // failures show when a job writes
    (void) samplesFolder.createDirectory();
    history.loadFromDisk();
    setupCallbacks();
    queue.startProcessing();
}

GenerationEngine::~GenerationEngine()
{
    alive.reset();
    queue.stopProcessing();
    history.waitForPendingSave (10000);
    history.saveToDisk();
}

void GenerationEngine::setupCallbacks()
{
    std::weak_ptr<GenerationEngine*> weak = alive;
    queue.onJobStarted = [weak] (const juce::String& jobId)
    {
        if (const auto engine = weak.lock())
            (*engine)->jobStarted (jobId);
    };
    queue.onJobComplete = [weak] (const GenerationResult& result)
    {
        if (const auto engine = weak.lock())
            (*engine)->jobComplete (result);
    };
}

void GenerationEngine::jobStarted (const juce::String& jobId)
{
    if (onGenerationStarted)
        onGenerationStarted (jobId);
}

void GenerationEngine::jobComplete (const GenerationResult& result)
{
    Logger::info ("GenerationEngine: onJobComplete success=" + juce::String (result.success ? "true" : "false")
                  + " file=" + result.audioFile.getFullPathName());
    if (result.success)
    {
        history.addEntry (result);
        history.saveSoon(); // the disk's sync never holds the message thread
    }

    if (auto callback = onGenerationComplete)
    {
        Logger::info ("GenerationEngine: calling onGenerationComplete");
        callback (result);
    }
    else
    {
        Logger::warning ("GenerationEngine: onGenerationComplete is null!");
    }
}

juce::String GenerationEngine::generateSample (const juce::String& prompt, double durationSeconds, double bpm)
{
    GenerationRequest request;
    request.prompt = prompt.trim();
    request.durationSeconds = durationSeconds;
    request.bpm = bpm;
    request.outputDirectory = samplesFolder;
    return queue.submitJob (request);
}

bool GenerationEngine::cancelJob (const juce::String& jobId)
{
    return queue.cancelJob (jobId);
}

bool GenerationEngine::isGenerating() const
{
    return queue.isJobRunning();
}

int GenerationEngine::getQueueSize() const
{
    return queue.getQueueSize();
}

bool GenerationEngine::connectAndStore (const juce::String& name, std::unique_ptr<ACEStepClient> backend)
{
    {
        std::lock_guard<std::mutex> guard (connectingLock);
        connecting = backend.get();
    }
    const bool ok = backend->connect();
    {
        std::lock_guard<std::mutex> guard (connectingLock);
        connecting = nullptr;
    }
    if (! ok)
        return false;
    router.addBackend (name, std::move (backend));
    return true;
}

void GenerationEngine::cancelPendingConnects()
{
    std::lock_guard<std::mutex> guard (connectingLock);
    if (connecting != nullptr)
        connecting->cancelInFlightRequest();
}

bool GenerationEngine::connectToLocalServer (const juce::String& url)
{
    return connectAndStore ("local", std::make_unique<LocalACEStepClient> (url, juce::String(), false));
}

bool GenerationEngine::connectToHostedServer (const juce::String& url, const juce::String& apiKey)
{
    return connectAndStore ("hosted", std::make_unique<LocalACEStepClient> (url, apiKey, true));
}

bool GenerationEngine::connectToGeminiApi (const juce::String& apiKey, GeminiApiMode mode, LyriaOutputFormat format)
{
    return connectAndStore (mode == GeminiApiMode::LyriaPro ? "lyria-pro" : "lyria-clip",
                            std::make_unique<GeminiApiClient> (apiKey, mode, format));
}

void GenerationEngine::enableMockBackend()
{
    auto mock = std::make_unique<InternalMockClient> (samplesFolder);
    mock->connect();
    router.addBackend ("mock", std::move (mock));
}

void GenerationEngine::removeAllSampleBackends()
{
    for (const auto* name : { "lyria-pro", "lyria-clip", "local", "hosted", "mock" })
        router.removeBackend (name);
}

juce::StringArray GenerationEngine::getAvailableBackends() const
{
    return router.getBackendNames();
}
} // namespace kavrodaw::generation
