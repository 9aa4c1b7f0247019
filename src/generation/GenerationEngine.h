#pragma once

#include "generation/GeminiApiClient.h"
#include "generation/GenerationHistoryManager.h"
#include "generation/GenerationQueueManager.h"
#include "generation/GenerationRouter.h"

#include <functional>
#include <memory>
#include <mutex>

namespace kavrodaw::generation
{
/** Queued music generation: a router of named backends, a queue with its own
    thread and the history, over one data folder ("samples" for the audio,
    "history.json" for the history).

    Jobs and their callbacks belong to the message thread. The connect and
    remove functions may also run on a worker thread (the reconnection runs
    its probes there); cancelPendingConnects, from any thread, cuts a probe in
    progress. Queue notifications that arrive after the engine is gone change
    nothing.
*/
class GenerationEngine final
{
public:
    explicit GenerationEngine (const juce::File& dataFolder);
    ~GenerationEngine();

    std::function<void (const juce::String& jobId)> onGenerationStarted;
    std::function<void (const GenerationResult& result)> onGenerationComplete;

    /** Queues a default request with the trimmed prompt, the length, the tempo and the samples folder; the job id. */
    juce::String generateSample (const juce::String& prompt, double durationSeconds, double bpm);

    bool cancelJob (const juce::String& jobId);
    bool isGenerating() const;
    int getQueueSize() const;

    GenerationRouter& getRouter() noexcept { return router; }
    GenerationQueueManager& getQueueManager() noexcept { return queue; }
    GenerationHistoryManager& getHistoryManager() noexcept { return history; }

    juce::File getDataFolder() const { return dataFolder; }
    juce::File getSamplesFolder() const { return samplesFolder; }

    /** Probes the server's "/health" and stores the backend as "local" when it answers;
        false (the router unchanged) when it does not. */
    bool connectToLocalServer (const juce::String& url);
    bool connectToHostedServer (const juce::String& url, const juce::String& apiKey);

    /** Probes Lyria with the key; stored as "lyria-pro" (Pro mode) or "lyria-clip". */
    bool connectToGeminiApi (const juce::String& apiKey, GeminiApiMode mode, LyriaOutputFormat format);

    /** Stores a connected mock backend as "mock". */
    void enableMockBackend();

    /** Removes "lyria-pro", "lyria-clip", "local", "hosted" and "mock". */
    void removeAllSampleBackends();

    /** Every backend name, connected or not. */
    juce::StringArray getAvailableBackends() const;

    /** Cuts the connect probe in progress, if any; any thread. */
    void cancelPendingConnects();

    /** Installs the engine's own start and completion handlers on the queue. */
    void setupCallbacks();

private:
    bool connectAndStore (const juce::String& name, std::unique_ptr<ACEStepClient> backend);
    void jobStarted (const juce::String& jobId);
    void jobComplete (const GenerationResult& result);

    const juce::File dataFolder, samplesFolder, historyFile;
    GenerationRouter router;
    GenerationQueueManager queue { router };
    GenerationHistoryManager history { historyFile };

    std::mutex connectingLock;
    ACEStepClient* connecting = nullptr;

    /** Held weakly by the queue handlers: gone with the engine. */
    std::shared_ptr<GenerationEngine*> alive = std::make_shared<GenerationEngine*> (this);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerationEngine)
};
} // namespace kavrodaw::generation
