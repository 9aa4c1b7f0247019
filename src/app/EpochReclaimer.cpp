#include "app/EpochReclaimer.h"

#include <algorithm>

namespace kavrodaw
{
EpochReclaimer::EpochReclaimer()
{
    for (auto& e : readerEpochs)
        e.store (idle);
    for (auto& s : slotInUse)
        s.store (false);
}

EpochReclaimer::~EpochReclaimer()
{
    std::lock_guard<std::mutex> lock (retiredLock);
    retired.clear();
}

EpochReclaimer& EpochReclaimer::getShared()
{
    static EpochReclaimer instance;
    return instance;
}

//==============================================================================
EpochReclaimer::Reader::Reader (Reader&& other) noexcept
    : owner (std::exchange (other.owner, nullptr)), slot (std::exchange (other.slot, -1))
{
}

EpochReclaimer::Reader& EpochReclaimer::Reader::operator= (Reader&& other) noexcept
{
    if (this != &other)
    {
        release();
        owner = std::exchange (other.owner, nullptr);
        slot = std::exchange (other.slot, -1);
    }
    return *this;
}

EpochReclaimer::Reader::~Reader()
{
    release();
}

void EpochReclaimer::Reader::release() noexcept
{
    if (owner != nullptr)
    {
        owner->readerEpochs[(size_t) slot].store (idle);
        owner->slotInUse[(size_t) slot].store (false);
        owner = nullptr;
        slot = -1;
    }
}

void EpochReclaimer::Reader::beginRead() noexcept
{
    jassert (owner != nullptr);
    // Announce the epoch before any published pointer is loaded. Every access here
    // is sequentially consistent: a collector that misses this store has retired
    // its objects before the pointer loads that follow, so they cannot be seen.
    const auto epoch = owner->globalEpoch.load();
    owner->readerEpochs[(size_t) slot].store (epoch);
}

void EpochReclaimer::Reader::endRead() noexcept
{
    jassert (owner != nullptr);
    owner->readerEpochs[(size_t) slot].store (idle);
}

EpochReclaimer::Reader EpochReclaimer::registerReader()
{
    for (int i = 0; i < maxReaders; ++i)
    {
        bool expected = false;
        if (slotInUse[(size_t) i].compare_exchange_strong (expected, true))
        {
            readerEpochs[(size_t) i].store (idle);
            return Reader (*this, i);
        }
    }
    jassertfalse; // more real-time readers than slots
    return {};
}

//==============================================================================
void EpochReclaimer::retire (std::shared_ptr<const void> object)
{
    if (object == nullptr)
        return;

    // The caller unpublished the object before this call; the bump makes every
    // reader that starts from now on provably unable to load it.
    const auto tag = globalEpoch.fetch_add (1) + 1;
    std::lock_guard<std::mutex> lock (retiredLock);
    retired.push_back ({ tag, std::move (object) });
}

std::uint64_t EpochReclaimer::oldestActiveEpoch() const noexcept
{
    auto oldest = idle;
    for (const auto& e : readerEpochs)
        oldest = std::min (oldest, e.load());
    return oldest;
}

int EpochReclaimer::collect()
{
    std::vector<std::shared_ptr<const void>> toFree;
    {
        std::lock_guard<std::mutex> lock (retiredLock);
        if (retired.empty())
            return 0;

        const auto oldest = oldestActiveEpoch();
        auto keep = retired.begin();
        for (auto& r : retired)
        {
            // A reader inside a block that began at epoch e loaded its pointers
            // after every retirement tagged e or lower.
            if (r.epoch <= oldest)
                toFree.push_back (std::move (r.object));
            else
                *keep++ = std::move (r);
        }
        retired.erase (keep, retired.end());
    }

    // Released outside the lock: a destructor may itself retire or collect.
    const auto freed = (int) toFree.size();
    toFree.clear();
    return freed;
}

int EpochReclaimer::getNumRetired() const
{
    std::lock_guard<std::mutex> lock (retiredLock);
    return (int) retired.size();
}
} // namespace kavrodaw
