#pragma once

#include "app/OnDemandThreadPool.h"
#include "stems/CloudStemClient.h"
#include "stems/ComputeDeviceManager.h"
#include "stems/InferenceBufferPool.h"
#include "stems/ModelRegistry.h"
#include "stems/SessionCache.h"
#include "stems/player/StemPreviewPlayer.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kavrodaw::cloud
{
class InferenceGatewayClient;
}

namespace kavrodaw::stems
{
class SeparationJob;

/** The single entry point of stem separation.

    requestSeparation hands a request to the engine's pool and returns a
    handle at once; progress and the result arrive on the message thread. In
    Local mode a SeparationJob runs with backends leased from the session
    cache; in Cloud mode (the mode it starts in) the request goes to Kavro's
    backend service when the user is signed in (or the key source is the
    gateway), else to the serverless gateway with the user's own key, and the
    returned stems are written into the request's output folder.

    The job table lives in state the callback wrappers share, so a wrapper
    never refers to the engine. The destructor cancels every cloud call and
    local job, waits for all of them and delivers nothing afterwards.
*/
class SeparationEngine final
{
public:
    using ProgressCallback = std::function<void (JobHandle, float)>;
    using CompletionCallback = std::function<void (SeparationResult)>;

    /** A job in flight: local or cloud, its handle is the one job control. */
    struct JobEntry
    {
        std::shared_ptr<JobControl> control;
    };

    SeparationEngine (int poolThreads = 2, int minPoolSlots = 8, int sessionCacheCapacity = 4,
                      SessionCache::BackendMaker backendMaker = {});
    ~SeparationEngine();

    void initialise (const juce::File& modelsDirectory);
    void scanAdditionalModels (const juce::File& directory);
    bool isInitialised() const noexcept { return initialised.load(); }

    void setMode (SeparationMode mode);
    SeparationMode getMode() const noexcept { return mode.load(); }

    void setCloudClient (std::unique_ptr<CloudStemClient> client);
    void configureCloud (const juce::String& apiKey, const juce::String& endpointId);

    JobHandle requestSeparation (const SeparationRequest& request, ProgressCallback onProgress, CompletionCallback onComplete);
    void cancelJob (const JobHandle& handle);
    float getProgress (const JobHandle& handle) const;
    JobStatus getJobStatus (const JobHandle& handle) const;
    void onJobCompleted (const JobHandle& handle);

    /** The registry and device list as they stand; a re-scan replaces them as a whole. */
    std::shared_ptr<const ModelRegistry> getRegistry() const;
    std::shared_ptr<const ComputeDeviceManager> getDeviceManager() const;
    void setSelectedDevice (const ComputeDevice& device);
    /** Adds or replaces one model configuration (as a scan would). */
    void registerModel (const ModelConfig& config);

    StemPreviewPlayer& getPreviewPlayer() noexcept { return previewPlayer; }

    /** The buffer pool jobs currently share (null until a model or request needed one). */
    std::shared_ptr<InferenceBufferPool> getBufferPool() const;

    /** Writes one returned stem into the folder: its name mapped to a stem word
        or sanitised, the write checked, under a name of its own when that one is
        taken ("vocals (2).wav"). On failure the file is absent and `error` says why.
    */
    static bool writeStemToFile (const juce::String& fileStem, StemType type, const juce::MemoryBlock& data,
                                 const juce::File& directory, StemFile& written, juce::String& error);

    /** Writes a reply's stems (name to WAV bytes; empty ones skipped) into the folder, each
        under its mapped name (mapStemNames), or all numbered when one of those names is
        taken (UserFileWriter::claimNew): nothing there is replaced. All or none: on failure
        the stems written here go again and error says which failed. */
    static bool writeStemsToFiles (const std::map<juce::String, juce::MemoryBlock>& stems, const juce::File& directory,
                                   std::vector<StemFile>& written, juce::String& error);

    /** The file name (without ".wav") and type for each stem name of a reply,
        in the order given: the six stem words and "instrumental" kept,
        anything else reduced to [a-z0-9_-]{1,32}, or "stem_N" when nothing is
        left or the name is taken.
    */
    static std::vector<std::pair<juce::String, StemType>> mapStemNames (const std::vector<juce::String>& names);

    struct Shared;

private:
    struct Catalogue
    {
        ModelRegistry registry;
        ComputeDeviceManager devices;
        /** Where a user puts model files; named when a model's file is missing. */
        juce::File modelsDirectory;
    };

    JobHandle refuse (const CompletionCallback& onComplete, const juce::String& text);
    std::vector<ComputeDevice> resolveDevices (const SeparationRequest& request, const ComputeDeviceManager& devices) const;
    std::uint64_t generateHandle();
    static ProgressCallback wrapProgress (ProgressCallback onProgress, std::shared_ptr<Shared> shared);
    static CompletionCallback wrapCompletion (CompletionCallback onComplete, JobHandle handle, std::shared_ptr<Shared> shared);
    JobHandle dispatchBackendCloudJob (const SeparationRequest&, ProgressCallback, CompletionCallback);
    JobHandle dispatchCloudJob (const SeparationRequest&, ProgressCallback, CompletionCallback);
    JobHandle dispatchCloud (const SeparationRequest&, ProgressCallback, CompletionCallback, bool backendPath);
    void cancelCloudCalls();

    SessionCache sessionCache;
    std::unique_ptr<OnDemandThreadPool> threadPool; // its threads start with the first separation

    mutable std::mutex stateLock;
    std::shared_ptr<const Catalogue> catalogue;
    std::shared_ptr<InferenceBufferPool> bufferPool;
    const int minPoolSlots;
    std::shared_ptr<cloud::InferenceGatewayClient> gatewayClient;
    std::shared_ptr<CloudStemClient> cloudClient;

    std::atomic<SeparationMode> mode { SeparationMode::Cloud };
    std::shared_ptr<Shared> shared;
    std::atomic<std::uint64_t> nextHandle { 1 };
    StemPreviewPlayer previewPlayer;
    std::atomic<bool> initialised { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeparationEngine)
};
} // namespace kavrodaw::stems
