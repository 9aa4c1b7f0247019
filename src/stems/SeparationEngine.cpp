#include "stems/SeparationEngine.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/UserFileWriter.h"
#include "app/Logger.h"
#include "cloud/BackendJob.h"
#include "cloud/InferenceGatewayClient.h"
#include "stems/SeparationJob.h"

#include <map>
#include <set>

namespace kavrodaw::stems
{
namespace detail
{
    /** One cloud call in flight: what cancels it. */
    struct CloudCall
    {
        std::shared_ptr<cloud::InferenceGatewayClient> gateway;
        std::shared_ptr<CloudStemClient> client;
        cloud::BackendJobControl control;
        /** Set by cancel: the job ends as cancelled, whatever the service answered. */
        std::atomic<bool> cancelled { false };

        void cancel()
        {
            cancelled.store (true);
            control.cancel();
            if (client != nullptr)
                client->cancel();
        }
    };
} // namespace detail

using detail::CloudCall;

struct SeparationEngine::Shared
{
    mutable std::mutex jobsMutex;
    std::unordered_map<std::uint64_t, JobEntry> jobs;
    std::unordered_map<std::uint64_t, std::shared_ptr<CloudCall>> cloudCalls;
    /** False once the engine is being destroyed: nothing is delivered after that. */
    std::atomic<bool> alive { true };
};

//==============================================================================
SeparationEngine::SeparationEngine (int poolThreads, int minSlots, int sessionCacheCapacity, SessionCache::BackendMaker maker)
    : sessionCache (sessionCacheCapacity, std::move (maker)),
      threadPool (std::make_unique<OnDemandThreadPool> (juce::jmax (1, poolThreads))),
      catalogue (std::make_shared<Catalogue>()),
      minPoolSlots (minSlots),
      shared (std::make_shared<Shared>())
{
}

SeparationEngine::~SeparationEngine()
{
    shared->alive.store (false);

    std::vector<std::shared_ptr<JobControl>> controls;
    {
        std::lock_guard<std::mutex> guard (shared->jobsMutex);
        for (auto& [id, entry] : shared->jobs)
            controls.push_back (entry.control);
    }
    for (auto& control : controls)
        control->cancel();
    cancelCloudCalls();

    // Never let the pool's own destructor meet a running job (it would kill
    // the thread on its time-out). A cancel that reached a gateway client just
    // before its call began is lost, so cloud calls are cancelled again while
    // waiting.
    while (! threadPool->removeAllJobs (true, 100))
        cancelCloudCalls();
    threadPool.reset();

    sessionCache.clear();
    previewPlayer.clear();
}

void SeparationEngine::cancelCloudCalls()
{
    std::vector<std::shared_ptr<CloudCall>> calls;
    {
        std::lock_guard<std::mutex> guard (shared->jobsMutex);
        for (auto& [id, call] : shared->cloudCalls)
            calls.push_back (call);
    }
    for (auto& call : calls)
        call->cancel();
}

//==============================================================================
void SeparationEngine::initialise (const juce::File& modelsDirectory)
{
    Logger::info ("SeparationEngine: scanning models directory: " + modelsDirectory.getFullPathName()
                  + (modelsDirectory.isDirectory() ? " (exists)" : " (NOT FOUND)"));

    // Built aside and swapped in: readers never see a half-scanned registry.
    auto next = std::make_shared<Catalogue>();
    next->devices.enumerateDevices();
    next->modelsDirectory = modelsDirectory;
    next->registry.scanDirectory (modelsDirectory);

    std::shared_ptr<InferenceBufferPool> pool;
    if (const auto model = next->registry.getDefaultModel())
    {
        const auto need = std::max (elementCount (model->inputShape), elementCount (model->outputShape));
        if (need > 0)
            pool = std::make_shared<InferenceBufferPool> (minPoolSlots, (long long) need);
    }

    {
        std::lock_guard<std::mutex> guard (stateLock);
        catalogue = std::move (next);
        if (pool != nullptr)
            bufferPool = std::move (pool);
    }
    initialised.store (true);
}

void SeparationEngine::scanAdditionalModels (const juce::File& directory)
{
    std::shared_ptr<const Catalogue> current;
    {
        std::lock_guard<std::mutex> guard (stateLock);
        current = catalogue;
    }
    auto next = std::make_shared<Catalogue> (*current);

    if (directory.isDirectory())
    {
        Logger::info ("SeparationEngine: additional model scan: " + directory.getFullPathName());
        next->registry.scanDirectory (directory);
    }
    else
    {
        Logger::warning ("SeparationEngine: bundled models directory not found: " + directory.getFullPathName());
    }

    int onDisk = 0;
    for (const auto& m : next->registry.getModels())
        onDisk += m.modelFile.existsAsFile() ? 1 : 0;
    Logger::info ("SeparationEngine initialised: " + juce::String ((int) next->registry.getModels().size()) + " model config(s), "
                  + juce::String (onDisk) + " with .onnx files on disk, " + juce::String ((int) next->devices.getDevices().size())
                  + " device(s)");

    std::lock_guard<std::mutex> guard (stateLock);
    catalogue = std::move (next);
}

std::shared_ptr<const ModelRegistry> SeparationEngine::getRegistry() const
{
    std::lock_guard<std::mutex> guard (stateLock);
    return { catalogue, &catalogue->registry };
}

std::shared_ptr<const ComputeDeviceManager> SeparationEngine::getDeviceManager() const
{
    std::lock_guard<std::mutex> guard (stateLock);
    return { catalogue, &catalogue->devices };
}

void SeparationEngine::setSelectedDevice (const ComputeDevice& device)
{
    std::lock_guard<std::mutex> guard (stateLock);
    auto next = std::make_shared<Catalogue> (*catalogue);
    next->devices.setSelectedDevice (device);
    catalogue = std::move (next);
}

void SeparationEngine::registerModel (const ModelConfig& config)
{
    std::lock_guard<std::mutex> guard (stateLock);
    auto next = std::make_shared<Catalogue> (*catalogue);
    next->registry.registerModel (config);
    catalogue = std::move (next);
}

std::shared_ptr<InferenceBufferPool> SeparationEngine::getBufferPool() const
{
    std::lock_guard<std::mutex> guard (stateLock);
    return bufferPool;
}

void SeparationEngine::setMode (SeparationMode newMode)
{
    mode.store (newMode);
    Logger::info (juce::String ("SeparationEngine: mode set to ") + (newMode == SeparationMode::Cloud ? "Cloud" : "Local"));
}

void SeparationEngine::setCloudClient (std::unique_ptr<CloudStemClient> client)
{
    std::lock_guard<std::mutex> guard (stateLock);
    cloudClient = std::move (client);
}

void SeparationEngine::configureCloud (const juce::String& apiKey, const juce::String& endpointId)
{
    if (apiKey.isEmpty() || endpointId.isEmpty())
    {
        Logger::warning ("SeparationEngine::configureCloud: missing apiKey or endpointId");
        return;
    }

    auto gateway = std::make_shared<cloud::InferenceGatewayClient>();
    gateway->configure (apiKey);
    gateway->setEndpointId ("stemsplit", endpointId);
    if (const auto base = AppSettings::getGatewayBaseUrl(); base.isNotEmpty())
        gateway->setBaseUrl (base);
    auto client = std::make_shared<CloudStemClient> (*gateway);

    {
        // Jobs hold their own shares of the clients they started with.
        std::lock_guard<std::mutex> guard (stateLock);
        cloudClient = std::move (client);
        gatewayClient = std::move (gateway);
    }
    Logger::info ("SeparationEngine: cloud client configured (endpoint " + endpointId + ")");
}

//==============================================================================
std::uint64_t SeparationEngine::generateHandle()
{
    return nextHandle.fetch_add (1);
}

JobHandle SeparationEngine::refuse (const CompletionCallback& onComplete, const juce::String& text)
{
    if (onComplete)
    {
        SeparationResult result;
        result.status = JobStatus::Failed;
        result.errorMessage = text;
        onComplete (result);
    }
    return {};
}

SeparationEngine::ProgressCallback SeparationEngine::wrapProgress (ProgressCallback onProgress, std::shared_ptr<Shared> state)
{
    if (! onProgress)
        return {};
    return [onProgress = std::move (onProgress), state = std::move (state)] (JobHandle handle, float fraction)
    {
        juce::MessageManager::callAsync ([onProgress, state, handle, fraction]
        {
            if (state->alive.load())
                onProgress (handle, fraction);
        });
    };
}

SeparationEngine::CompletionCallback SeparationEngine::wrapCompletion (CompletionCallback onComplete, JobHandle handle,
                                                                       std::shared_ptr<Shared> state)
{
    return [onComplete = std::move (onComplete), handle, state = std::move (state)] (SeparationResult result)
    {
        {
            std::lock_guard<std::mutex> guard (state->jobsMutex);
            state->jobs.erase (handle.id);
            state->cloudCalls.erase (handle.id);
        }
        if (onComplete && state->alive.load())
            juce::MessageManager::callAsync ([onComplete, state, result = std::move (result)]
            {
                if (state->alive.load())
                    onComplete (result);
            });
    };
}

std::vector<ComputeDevice> SeparationEngine::resolveDevices (const SeparationRequest& request, const ComputeDeviceManager& devices) const
{
    if (! request.devices.empty())
        return request.devices;
    if (request.device.isUnchosen())
        return { devices.getSelectedDevice() };
    return { request.device };
}

JobHandle SeparationEngine::requestSeparation (const SeparationRequest& request, ProgressCallback onProgress,
                                               CompletionCallback onComplete)
{
    if (mode.load() == SeparationMode::Cloud)
    {
        if (AppSettings::isProductionBuild() || AppSettings::hasValidBackendSession() || AppSettings::getApiKeySource() == "gateway")
            return dispatchBackendCloudJob (request, std::move (onProgress), std::move (onComplete));

        bool haveClient = false;
        {
            std::lock_guard<std::mutex> guard (stateLock);
            haveClient = cloudClient != nullptr;
        }
        if (! haveClient)
            configureCloud (AppSettings::getRunPodApiKey(), AppSettings::getRunPodEndpointId ("stemsplit"));
        {
            std::lock_guard<std::mutex> guard (stateLock);
            haveClient = cloudClient != nullptr;
        }
        if (haveClient)
            return dispatchCloudJob (request, std::move (onProgress), std::move (onComplete));

        Logger::error ("SeparationEngine: cloud mode requested but no backend session and no RunPod credentials configured");
        return refuse (onComplete, "Sign in to use cloud stem separation.");
    }

    if (! initialised.load())
    {
        Logger::error ("SeparationEngine: not initialised");
        return refuse (onComplete, "SeparationEngine not initialised");
    }

    std::shared_ptr<const Catalogue> cat;
    {
        std::lock_guard<std::mutex> guard (stateLock);
        cat = catalogue;
    }

    auto config = cat->registry.getModel (request.modelId);
    if (! config)
        config = cat->registry.getDefaultModel();
    if (! config)
    {
        Logger::error ("SeparationEngine: no model found for id=" + request.modelId);
        return refuse (onComplete, "No model available");
    }
    if (! config->modelFile.existsAsFile())
    {
        // A built-in configuration names no file: say which one it needs and where it goes.
        const auto text = config->modelFile != juce::File()
                              ? "Model file not found: " + config->modelFile.getFullPathName()
                              : "Model file not found: \"" + config->displayName + "\" needs \"" + config->modelId
                                    + ".onnx\" with its sidecar \"" + config->modelId + ".json\" in "
                                    + cat->modelsDirectory.getFullPathName() + " (Kavro ships no separation model).";
        Logger::error ("SeparationEngine: " + text);
        return refuse (onComplete, text);
    }

    const auto devices = resolveDevices (request, cat->devices);
    SeparationJob::Leases leases;
    for (const auto& device : devices)
    {
        auto lease = sessionCache.acquire (*config, device);
        if (lease == nullptr)
        {
            Logger::error ("SeparationEngine: failed to acquire session for " + deviceTypeDisplayName (device.type) + " device "
                           + juce::String (device.index));
            leases.clear();
            return refuse (onComplete, "Cannot create backend for " + device.name);
        }
        leases.push_back (std::move (lease));
    }

    std::shared_ptr<InferenceBufferPool> pool;
    {
        const auto need = std::max (elementCount (config->inputShape), elementCount (config->outputShape));
        const int slotsNeeded = 2 * (int) devices.size() + 2;
        std::lock_guard<std::mutex> guard (stateLock);
        if (bufferPool == nullptr || bufferPool->getFloatsPerBuffer() < need || bufferPool->getSlotCount() < slotsNeeded)
            bufferPool = std::make_shared<InferenceBufferPool> (std::max (slotsNeeded, minPoolSlots), (long long) need);
        pool = bufferPool;
    }

    const JobHandle handle { generateHandle() };
    auto job = std::make_unique<SeparationJob> (handle, request, *config, std::move (leases), std::move (pool),
                                                wrapProgress (std::move (onProgress), shared),
                                                wrapCompletion (std::move (onComplete), handle, shared));
    {
        std::lock_guard<std::mutex> guard (shared->jobsMutex);
        shared->jobs[handle.id] = { job->getControl() };
    }
    threadPool->get().addJob (job.release(), true);
    return handle;
}

void SeparationEngine::cancelJob (const JobHandle& handle)
{
    std::shared_ptr<JobControl> control;
    {
        std::lock_guard<std::mutex> guard (shared->jobsMutex);
        if (const auto found = shared->jobs.find (handle.id); found != shared->jobs.end())
            control = found->second.control;
    }
    // A cloud job's request is given up at once (its call is attached); its worker then reports the job cancelled.
    if (control != nullptr)
        control->cancel();
}

float SeparationEngine::getProgress (const JobHandle& handle) const
{
    std::lock_guard<std::mutex> guard (shared->jobsMutex);
    const auto found = shared->jobs.find (handle.id);
    if (found == shared->jobs.end())
        return -1.0f;
    return found->second.control->getProgress();
}

JobStatus SeparationEngine::getJobStatus (const JobHandle& handle) const
{
    std::lock_guard<std::mutex> guard (shared->jobsMutex);
    const auto found = shared->jobs.find (handle.id);
    if (found == shared->jobs.end())
        return JobStatus::Failed;
    return found->second.control->getStatus();
}

void SeparationEngine::onJobCompleted (const JobHandle& handle)
{
    std::lock_guard<std::mutex> guard (shared->jobsMutex);
    shared->jobs.erase (handle.id);
}

//==============================================================================
std::vector<std::pair<juce::String, StemType>> SeparationEngine::mapStemNames (const std::vector<juce::String>& names)
{
    static const std::map<juce::String, StemType> words { { "vocals", StemType::Vocals }, { "drums", StemType::Drums },
                                                           { "bass", StemType::Bass },     { "guitar", StemType::Guitar },
                                                           { "piano", StemType::Piano },   { "other", StemType::Other },
                                                           { "instrumental", StemType::Other } };
    std::vector<std::pair<juce::String, StemType>> mapped;
    std::set<juce::String> taken;
    for (size_t i = 0; i < names.size(); ++i)
    {
        const auto lower = names[i].trim().toLowerCase();
        juce::String fileStem;
        StemType type = StemType::Other;
        if (const auto word = words.find (lower); word != words.end())
        {
            fileStem = word->first;
            type = word->second;
        }
        else
        {
            for (auto c : lower)
                if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
                    fileStem << juce::String::charToString (c);
            fileStem = fileStem.substring (0, 32);
        }

        if (fileStem.isEmpty() || taken.count (fileStem) > 0)
        {
            int n = (int) i + 1;
            do
                fileStem = "stem_" + juce::String (n++);
            while (taken.count (fileStem) > 0);
        }
        taken.insert (fileStem);
        mapped.emplace_back (fileStem, type);
    }
    return mapped;
}

bool SeparationEngine::writeStemToFile (const juce::String& fileStem, StemType type, const juce::MemoryBlock& data,
                                        const juce::File& directory, StemFile& written, juce::String& error)
{
    const auto file = directory.getChildFile (fileStem + ".wav");
    if (! file.isAChildOf (directory))
    {
        error = "Cannot write stem file: " + file.getFullPathName();
        return false;
    }
    // A name of its own: a stem of an earlier separation there stays as it is.
    auto grant = UserFileWriter::claimNew ({ file });
    const auto result = grant.isGranted() ? grant.write (grant.getFiles().getFirst(), [&data] (juce::OutputStream& out)
                                                         { return out.write (data.getData(), data.getSize()); })
                                          : juce::Result::fail (grant.getReason());
    if (result.failed())
    {
        Logger::warning ("SeparationEngine: " + result.getErrorMessage());
        error = "Cannot write stem file: " + file.getFullPathName();
        return false;
    }
    written = { type, grant.getFiles().getFirst() };
    return true;
}

bool SeparationEngine::writeStemsToFiles (const std::map<juce::String, juce::MemoryBlock>& reply, const juce::File& directory,
                                          std::vector<StemFile>& written, juce::String& error)
{
    std::vector<const juce::MemoryBlock*> stems;
    std::vector<juce::String> names;
    for (const auto& [name, bytes] : reply)
    {
        names.push_back (name);
        stems.push_back (&bytes);
    }
    const auto mapped = mapStemNames (names);

    // Every stem gets a name of its own, all with the same number when one is taken: a
    // second separation never replaces the first one's files, which a project may play.
    juce::Array<juce::File> wanted;
    std::vector<size_t> kept;
    for (size_t i = 0; i < stems.size(); ++i)
    {
        if (stems[i]->isEmpty())
            continue;
        const auto file = directory.getChildFile (mapped[i].first + ".wav");
        if (! file.isAChildOf (directory))
        {
            error = "Cannot write stem file: " + file.getFullPathName();
            return false;
        }
        wanted.add (file);
        kept.push_back (i);
    }
    if (wanted.isEmpty())
        return true;

    auto grant = UserFileWriter::claimNew (wanted);
    if (! grant.isGranted())
    {
        Logger::warning ("SeparationEngine: " + grant.getReason());
        error = "Cannot write stem file: " + wanted.getFirst().getFullPathName();
        return false;
    }
    for (int n = 0; n < (int) kept.size(); ++n)
    {
        const auto& data = *stems[kept[(size_t) n]];
        const auto file = grant.getFiles()[n];
        if (const auto result = grant.write (file, [&data] (juce::OutputStream& out) { return out.write (data.getData(), data.getSize()); });
            result.failed())
        {
            Logger::warning ("SeparationEngine: " + result.getErrorMessage());
            error = "Cannot write stem file: " + file.getFullPathName();
            // A separation either delivers all its stems or none: the ones written here go.
            for (const auto& f : grant.getWritten())
                (void) f.deleteFile();
            return false;
        }
        written.push_back ({ mapped[kept[(size_t) n]].second, file });
    }
    return true;
}

JobHandle SeparationEngine::dispatchBackendCloudJob (const SeparationRequest& request, ProgressCallback onProgress,
                                                     CompletionCallback onComplete)
{
    return dispatchCloud (request, std::move (onProgress), std::move (onComplete), true);
}

JobHandle SeparationEngine::dispatchCloudJob (const SeparationRequest& request, ProgressCallback onProgress,
                                              CompletionCallback onComplete)
{
    return dispatchCloud (request, std::move (onProgress), std::move (onComplete), false);
}

JobHandle SeparationEngine::dispatchCloud (const SeparationRequest& request, ProgressCallback onProgress,
                                           CompletionCallback onComplete, bool backendPath)
{
    const JobHandle handle { generateHandle() };
    auto progress = wrapProgress (std::move (onProgress), shared);
    auto completion = wrapCompletion (std::move (onComplete), handle, shared);

    auto call = std::make_shared<CloudCall>();
    if (! backendPath)
    {
        std::lock_guard<std::mutex> guard (stateLock);
        call->client = cloudClient;
        call->gateway = gatewayClient;
    }

    auto control = std::make_shared<JobControl> (handle.id);
    control->start();
    control->attach ([call] { call->cancel(); });
    {
        std::lock_guard<std::mutex> guard (shared->jobsMutex);
        shared->jobs[handle.id] = { control };
        shared->cloudCalls[handle.id] = call;
    }

    threadPool->get().addJob ([handle, request, progress, completion, call, control, backendPath, state = shared]
    {
        const auto report = [&] (float fraction)
        {
            control->setProgress (fraction);
            if (progress)
                progress (handle, fraction);
        };
        report (0.0f);
        CloudStemRequest cloudRequest;
        cloudRequest.audioFile = request.sourceFile;
        cloudRequest.model = request.modelId;
        report (0.5f);

        const auto answer = backendPath ? BackendStemClient::separate (cloudRequest, &call->control)
                                        : call->client->separate (cloudRequest);

        SeparationResult result;
        result.handle = handle;
        result.status = JobStatus::Failed;
        result.elapsedSeconds = answer.latencyMs / 1000.0;
        result.modelId = answer.modelUsed;

        if (call->cancelled.load())
        {
            result.status = JobStatus::Cancelled;
            result.errorMessage = "Cancelled";
        }
        else if (! answer.success)
        {
            result.errorMessage = answer.errorMessage;
        }
        else if (! state->alive.load())
        {
            result.errorMessage = "Cancelled";
        }
        else
        {
            const auto& folder = request.outputDirectory;
            if (! folder.isDirectory() && ! folder.createDirectory())
            {
                result.errorMessage = "Cannot create output folder: " + folder.getFullPathName();
            }
            else
            {
                juce::String error;
                if (! writeStemsToFiles (answer.stems, folder, result.stems, error))
                {
                    result.stems.clear();
                    result.errorMessage = error;
                }
                else
                {
                    result.status = JobStatus::Completed;
                    report (1.0f);
                }
            }
        }
        // One outcome: a failure while the cancel came (the cut request) is the cancel.
        control->finish (result.status, result.errorMessage);
        if (control->getStatus() != result.status)
        {
            result.status = control->getStatus();
            result.errorMessage = "Cancelled";
        }
        completion (std::move (result));
    });
    return handle;
}
} // namespace kavrodaw::stems
