#pragma once

#include "spatial/BroadcastRingBuffer.h"
#include "spatial/SocketSnapshot.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace kavrodaw::spatial
{
/** "VizWS-Writer": drains the event server's two rings (video first, then events, at
    most 64 records of each per pass) and writes every record to every live socket
    of the current snapshot under the server's send mutex.

    A socket whose write fails, or that is slow (over 50 ms) five writes in a row,
    is marked dead and skipped until the next snapshot commit; while one is dead,
    onDeadSockets is called about once a second so the owner can rebuild. The
    server refills the inactive snapshot and commits it under its own table lock.
*/
class BroadcastWriterThread final : private juce::Thread
{
public:
    static constexpr int maxRecordBytes = 524288;
    static constexpr int recordsPerPass = 64;
    static constexpr double slowWriteMs = 50.0;
    static constexpr int slowWritesBeforeDead = 5;
    /** The longest sleep with nothing to send while clients are connected; a ring write ends it at once. */
    static constexpr int idleWaitMs = 1000;

    BroadcastWriterThread (BroadcastRingBuffer& eventRing, BroadcastRingBuffer& videoRing, std::mutex& sendMutex);
    ~BroadcastWriterThread() override;

    void start();
    /** Waits up to 2000 ms for the thread. */
    void stop();
    bool isRunning() const noexcept { return running.load(); }

    /** The snapshot not in use, for refilling; the caller holds its table lock. */
    SocketSnapshot& getInactiveSnapshot() noexcept;
    /** Makes the refilled snapshot active and every slot live again. */
    void commitSnapshot();
    /** Empties the inactive snapshot and commits it: the writer sends to nobody from its next pass. */
    void clearSnapshot();

    /** Called on the writer thread while a slot is dead, at most once a second. Set before start. */
    std::function<void()> onDeadSockets;

    /** Whether a slot of the active snapshot is dead (for tests and diagnostics). */
    bool isSlotDead (int slot) const noexcept;

private:
    void run() override;
    void drainRing (BroadcastRingBuffer& ring, const SocketSnapshot& snapshot, bool& didWork);

    BroadcastRingBuffer& eventRing;
    BroadcastRingBuffer& videoRing;
    std::mutex& sendMutex;
    std::array<SocketSnapshot, 2> snapshots;
    int activeIndex = 0;
    std::mutex snapshotMutex;
    std::atomic<bool> running { false };
    std::array<std::atomic<bool>, SocketSnapshot::kMaxSockets> deadFlags {};
    std::array<std::atomic<int>, SocketSnapshot::kMaxSockets> slowCounts {};
    std::vector<juce::uint8> writeBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BroadcastWriterThread)
};
} // namespace kavrodaw::spatial
