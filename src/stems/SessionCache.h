#pragma once

#include "stems/InferenceBackend.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::stems
{
struct CacheState;
struct CacheEntry;

/** A small least-recently-used cache of loaded backends, one per (model file,
    device), lent out through leases. Backend creation and model loading run
    outside the lock.
*/
class SessionCache final
{
public:
    /** Makes an unloaded backend for a device (the factory by default). */
    using BackendMaker = std::function<std::unique_ptr<IInferenceBackend> (const ComputeDevice&, juce::String*)>;

    /** Exclusive use of one backend while it lives; returns it to its cache when it ends. */
    class Lease final
    {
    public:
        Lease() = default;
        /** An uncached lease: the backend is destroyed with it. */
        explicit Lease (std::unique_ptr<IInferenceBackend> ownedBackend) : backend (std::move (ownedBackend)) {}
        ~Lease();
        Lease (Lease&& other) noexcept;
        Lease& operator= (Lease&& other) noexcept;
        Lease (const Lease&) = delete;
        Lease& operator= (const Lease&) = delete;

        IInferenceBackend* get() const noexcept { return backend.get(); }
        IInferenceBackend* operator->() const noexcept { return backend.get(); }
        bool isCached() const noexcept { return entry != nullptr; }

    private:
        friend class SessionCache;
        void release();

        std::shared_ptr<CacheState> cache;
        std::shared_ptr<CacheEntry> entry;
        std::unique_ptr<IInferenceBackend> backend;
    };

    explicit SessionCache (int capacity, BackendMaker maker = {});
    ~SessionCache();

    std::unique_ptr<Lease> acquire (const ModelConfig& config, const ComputeDevice& device);
    void clear();
    void evict (const juce::String& key);
    int size() const;
    int getCapacity() const noexcept { return capacity; }

    /** The clock of lastUsed stamps (milliseconds); null restores the real one. Tests only. */
    void setClockForTesting (std::function<juce::int64()> clock);

private:
    std::unique_ptr<IInferenceBackend> createAndLoad (const ModelConfig& config, const ComputeDevice& device);

    const int capacity;
    BackendMaker maker;
    std::shared_ptr<CacheState> state;
};
} // namespace kavrodaw::stems
