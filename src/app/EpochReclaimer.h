#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw
{
/** Epoch-based reclamation of objects that real-time readers may still hold.

    Writers (any non-real-time thread, normally the message thread) publish an
    immutable object by swapping an atomic pointer, then call retire() with the
    object they replaced. retire() bumps the global epoch and tags the object
    with the new value. Readers (the audio thread, an offline render thread)
    call beginRead() at the start of a block, before they load any published
    pointer, and endRead() when the block is done. collect() frees every
    retired object whose tag is at or below the oldest epoch a reader is inside;
    objects are freed at once when no reader is inside a block.

    A reader keeps a loaded pointer valid for as long as it stays between
    beginRead() and endRead(). Readers never lock, allocate or free: beginRead
    and endRead are a few atomic operations on a pre-registered slot.

    One shared instance (getShared()) serves every snapshot that the audio
    thread reads (tempo, processing graph, automation, clip render data), so
    one beginRead per audio block covers them all.
*/
class EpochReclaimer final
{
public:
    /** The most readers that can be registered at once. */
    static constexpr int maxReaders = 8;

    EpochReclaimer();

    /** Frees every retired object; no reader may be inside a block. */
    ~EpochReclaimer();

    /** The process-wide instance. */
    static EpochReclaimer& getShared();

    //==============================================================================
    /** A registered reader: one per real-time thread. Register it off the audio
        thread (e.g. in prepareToPlay) and release it when the thread stops. */
    class Reader final
    {
    public:
        Reader() = default;
        Reader (Reader&& other) noexcept;
        Reader& operator= (Reader&& other) noexcept;
        ~Reader();

        [[nodiscard]] bool isValid() const noexcept { return owner != nullptr; }

        /** Marks the start of a block; call before loading any published pointer. Real-time safe. */
        void beginRead() noexcept;

        /** Marks the end of a block; pointers loaded since beginRead must no longer be used. Real-time safe. */
        void endRead() noexcept;

    private:
        friend class EpochReclaimer;
        Reader (EpochReclaimer& o, int s) noexcept : owner (&o), slot (s) {}
        void release() noexcept;

        EpochReclaimer* owner = nullptr;
        int slot = -1;
    };

    /** RAII block scope for a Reader. */
    class ScopedRead final
    {
    public:
        explicit ScopedRead (Reader& r) noexcept : reader (r) { reader.beginRead(); }
        ~ScopedRead() { reader.endRead(); }
        ScopedRead (const ScopedRead&) = delete;
        ScopedRead& operator= (const ScopedRead&) = delete;

    private:
        Reader& reader;
    };

    /** Claims a reader slot; the result is invalid when all slots are taken. Not real-time safe. */
    [[nodiscard]] Reader registerReader();

    //==============================================================================
    /** Files an object that a reader may still hold. The caller must already have
        unpublished it (swapped the atomic pointer away from it). Bumps the epoch.
        The object is freed by dropping this reference in a later collect(). */
    void retire (std::shared_ptr<const void> object);

    /** For an object its caller has unpublished and frees itself, later (a ReleaseQueue):
        bumps the epoch as retire() does and returns the tag that isReleasable() takes. */
    [[nodiscard]] std::uint64_t markRetired() noexcept { return globalEpoch.fetch_add (1) + 1; }

    /** True once no reader can still hold an object that markRetired() tagged so. Tags grow,
        so every object tagged before a releasable one is releasable too. */
    [[nodiscard]] bool isReleasable (std::uint64_t tag) const noexcept { return tag <= oldestActiveEpoch(); }

    /** Frees the retired objects that no reader can still hold; returns how many were released. */
    int collect();

    /** Number of retired objects not yet freed. */
    [[nodiscard]] int getNumRetired() const;

    [[nodiscard]] std::uint64_t getCurrentEpoch() const noexcept { return globalEpoch.load(); }

private:
    static constexpr std::uint64_t idle = ~std::uint64_t (0);

    struct Retired
    {
        std::uint64_t epoch;
        std::shared_ptr<const void> object;
    };

    std::uint64_t oldestActiveEpoch() const noexcept;

    std::atomic<std::uint64_t> globalEpoch { 1 };
    std::array<std::atomic<std::uint64_t>, maxReaders> readerEpochs;
    std::array<std::atomic<bool>, maxReaders> slotInUse;

    mutable std::mutex retiredLock;
    std::vector<Retired> retired;

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EpochReclaimer)
};

//==============================================================================
/** One published immutable object of type T, handed from writers to readers.

    The writer calls publish() with a complete object; readers load get() (or
    the raw atomic) inside an EpochReclaimer read scope. The replaced object is
    retired into the reclaimer and freed once no reader can hold it.
*/
template <typename T>
class PublishedPointer final
{
public:
    explicit PublishedPointer (EpochReclaimer& r = EpochReclaimer::getShared()) : reclaimer (&r) {}

    ~PublishedPointer() { clear(); }

    /** Makes next the current object (null allowed) and retires the previous one. Not real-time safe. */
    void publish (std::shared_ptr<const T> next)
    {
        raw.store (next.get(), std::memory_order_seq_cst);
        auto previous = std::exchange (current, std::move (next));
        if (previous != nullptr)
            reclaimer->retire (std::move (previous));
        reclaimer->collect();
    }

    /** Unpublishes and retires the current object. */
    void clear() { publish (nullptr); }

    /** The current object, for readers inside a read scope; may be null. Real-time safe. */
    [[nodiscard]] const T* get() const noexcept { return raw.load (std::memory_order_seq_cst); }

    /** The shared owner of the current object (writer side only). */
    [[nodiscard]] const std::shared_ptr<const T>& getShared() const noexcept { return current; }

    [[nodiscard]] EpochReclaimer& getReclaimer() const noexcept { return *reclaimer; }

private:
    EpochReclaimer* reclaimer;
    std::shared_ptr<const T> current;
    std::atomic<const T*> raw { nullptr };

    JUCE_DECLARE_NON_COPYABLE (PublishedPointer)
};
} // namespace kavrodaw
