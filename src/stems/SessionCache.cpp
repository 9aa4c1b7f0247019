#include "stems/SessionCache.h"

#include "app/Logger.h"

namespace kavrodaw::stems
{
struct CacheEntry
{
    juce::String key;
    DeviceType deviceType = DeviceType::CPU;
    int deviceIndex = 0;
    bool inUse = false;
    juce::int64 lastUsedMs = 0;
    std::unique_ptr<IInferenceBackend> slot;
};

/** Shared by the cache and its leases, so that a lease outliving a clear() is safe. */
struct CacheState
{
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<CacheEntry>> entries;
    std::function<juce::int64()> clock;

    juce::int64 now() const { return clock ? clock() : juce::Time::currentTimeMillis(); }

    /** With the lock held: removes the least recently used free entry, handing its backend out. */
    std::unique_ptr<IInferenceBackend> evictLru()
    {
        int victim = -1;
        for (int i = 0; i < (int) entries.size(); ++i)
            if (! entries[(size_t) i]->inUse && (victim < 0 || entries[(size_t) i]->lastUsedMs < entries[(size_t) victim]->lastUsedMs))
                victim = i;
        if (victim < 0)
            return nullptr;
        auto backend = std::move (entries[(size_t) victim]->slot);
        entries.erase (entries.begin() + victim);
        return backend;
    }
};

//==============================================================================
SessionCache::Lease::~Lease()
{
    release();
}

SessionCache::Lease::Lease (Lease&& other) noexcept
    : cache (std::move (other.cache)), entry (std::move (other.entry)), backend (std::move (other.backend))
{
}

SessionCache::Lease& SessionCache::Lease::operator= (Lease&& other) noexcept
{
    if (this != &other)
    {
        release();
        cache = std::move (other.cache);
        entry = std::move (other.entry);
        backend = std::move (other.backend);
    }
    return *this;
}

void SessionCache::Lease::release()
{
    if (backend == nullptr)
    {
        cache.reset();
        entry.reset();
        return;
    }
    std::unique_ptr<IInferenceBackend> doomed;
    if (cache != nullptr && entry != nullptr)
    {
        std::lock_guard<std::mutex> lock (cache->mutex);
        bool present = false;
        for (const auto& e : cache->entries)
            present = present || e == entry;
        if (present)
        {
            doomed = std::move (entry->slot);
            entry->slot = std::move (backend);
            entry->inUse = false;
        }
        else
        {
            doomed = std::move (backend);
        }
    }
    else
    {
        doomed = std::move (backend);
    }
    cache.reset();
    entry.reset();
    doomed.reset();
}

//==============================================================================
SessionCache::SessionCache (int cap, BackendMaker backendMaker)
    : capacity (cap < 1 ? 1 : cap), maker (std::move (backendMaker)), state (std::make_shared<CacheState>())
{
    if (! maker)
        maker = [] (const ComputeDevice& d, juce::String* error) { return BackendFactory::create (d, error); };
}

SessionCache::~SessionCache()
{
    clear();
}

void SessionCache::setClockForTesting (std::function<juce::int64()> clock)
{
    std::lock_guard<std::mutex> lock (state->mutex);
    state->clock = std::move (clock);
}

std::unique_ptr<IInferenceBackend> SessionCache::createAndLoad (const ModelConfig& config, const ComputeDevice& device)
{
    juce::String error;
    auto backend = maker (device, &error);
    if (backend == nullptr)
    {
        Logger::error ("SessionCache: backend creation failed: " + error);
        return nullptr;
    }
    // The runtime backend checks the model's tensors against the configuration before it accepts it.
    if (auto* cpu = dynamic_cast<OnnxCpuBackend*> (backend.get()))
        cpu->setExpectedTensors (config);
    if (! backend->loadModel (config.modelFile))
    {
        Logger::error ("SessionCache: model load failed: " + backend->getLastError());
        return nullptr;
    }
    (void) backend->warmUp (TensorShape { config.inputShape });
    return backend;
}

std::unique_ptr<SessionCache::Lease> SessionCache::acquire (const ModelConfig& config, const ComputeDevice& device)
{
    const auto key = config.modelFile.getFullPathName();
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        for (auto& e : state->entries)
        {
            if (e->key == key && e->deviceType == device.type && e->deviceIndex == device.index && ! e->inUse && e->slot != nullptr)
            {
                e->inUse = true;
                e->lastUsedMs = state->now();
                auto lease = std::make_unique<Lease>();
                lease->cache = state;
                lease->entry = e;
                lease->backend = std::move (e->slot);
                return lease;
            }
        }
    }

    auto backend = createAndLoad (config, device);
    if (backend == nullptr)
        return nullptr;

    std::unique_ptr<IInferenceBackend> evicted;
    auto lease = std::make_unique<Lease>();
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        if ((int) state->entries.size() >= capacity)
            evicted = state->evictLru();
        if ((int) state->entries.size() < capacity)
        {
            auto e = std::make_shared<CacheEntry>();
            e->key = key;
            e->deviceType = device.type;
            e->deviceIndex = device.index;
            e->inUse = true;
            e->lastUsedMs = state->now();
            state->entries.push_back (e);
            lease->cache = state;
            lease->entry = e;
        }
    }
    lease->backend = std::move (backend);
    evicted.reset();
    return lease;
}

void SessionCache::clear()
{
    std::vector<std::shared_ptr<CacheEntry>> dropped;
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        dropped.swap (state->entries);
    }
    dropped.clear();
}

void SessionCache::evict (const juce::String& key)
{
    std::vector<std::shared_ptr<CacheEntry>> dropped;
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        for (auto it = state->entries.begin(); it != state->entries.end();)
        {
            if ((*it)->key == key && ! (*it)->inUse)
            {
                dropped.push_back (*it);
                it = state->entries.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    dropped.clear();
}

int SessionCache::size() const
{
    std::lock_guard<std::mutex> lock (state->mutex);
    return (int) state->entries.size();
}
} // namespace kavrodaw::stems
