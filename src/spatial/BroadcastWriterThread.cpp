#include "spatial/BroadcastWriterThread.h"

#include "app/Logger.h"
#include "app/SocketWrite.h"

namespace kavrodaw::spatial
{
BroadcastWriterThread::BroadcastWriterThread (BroadcastRingBuffer& events, BroadcastRingBuffer& video, std::mutex& sends)
    : juce::Thread ("VizWS-Writer"), eventRing (events), videoRing (video), sendMutex (sends),
      writeBuffer ((size_t) maxRecordBytes)
{
    for (auto& flag : deadFlags)
        flag.store (false);
    for (auto& count : slowCounts)
        count.store (0);
}

BroadcastWriterThread::~BroadcastWriterThread()
{
    stop();
}

void BroadcastWriterThread::start()
{
    if (running.exchange (true))
        return;
    eventRing.setWakeThread (this);
    videoRing.setWakeThread (this);
    startThread (juce::Thread::Priority::normal);
    Logger::info ("BroadcastWriterThread: started");
}

void BroadcastWriterThread::stop()
{
    if (! running.exchange (false))
        return;
    // Cleared under the rings' writer locks: no producer wakes this thread once it is gone.
    eventRing.setWakeThread (nullptr);
    videoRing.setWakeThread (nullptr);
    signalThreadShouldExit();
    notify();
    stopThread (2000);
    Logger::info ("BroadcastWriterThread: stopped");
}

SocketSnapshot& BroadcastWriterThread::getInactiveSnapshot() noexcept
{
    const std::lock_guard<std::mutex> lock (snapshotMutex);
    return snapshots[(size_t) (1 - activeIndex)];
}

void BroadcastWriterThread::commitSnapshot()
{
    const std::lock_guard<std::mutex> lock (snapshotMutex);
    activeIndex = 1 - activeIndex;
    for (auto& flag : deadFlags)
        flag.store (false);
    for (auto& count : slowCounts)
        count.store (0);
}

void BroadcastWriterThread::clearSnapshot()
{
    const std::lock_guard<std::mutex> lock (snapshotMutex);
    snapshots[(size_t) (1 - activeIndex)].clear();
    activeIndex = 1 - activeIndex;
    for (auto& flag : deadFlags)
        flag.store (false);
    for (auto& count : slowCounts)
        count.store (0);
}

bool BroadcastWriterThread::isSlotDead (int slot) const noexcept
{
    return slot >= 0 && slot < SocketSnapshot::kMaxSockets && deadFlags[(size_t) slot].load();
}

void BroadcastWriterThread::run()
{
    double lastDeadCheckMs = 0;
    SocketSnapshot copy;

    while (! threadShouldExit())
    {
        bool didWork = false;
        {
            const std::lock_guard<std::mutex> lock (snapshotMutex);
            copy = snapshots[(size_t) activeIndex];
        }

        drainRing (videoRing, copy, didWork);
        drainRing (eventRing, copy, didWork);

        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastDeadCheckMs > 1000.0)
        {
            lastDeadCheckMs = now;
            bool anyDead = false;
            for (auto& flag : deadFlags)
                anyDead = anyDead || flag.load();
            if (anyDead && onDeadSockets)
                onDeadSockets();
        }

        // Every ring write wakes this thread, so an idle one sleeps until there is
        // something to send; with clients it still looks for dead sockets once a second.
        if (! didWork)
            wait (copy.count > 0 ? idleWaitMs : -1);
    }
}

void BroadcastWriterThread::drainRing (BroadcastRingBuffer& ring, const SocketSnapshot& snapshot, bool& didWork)
{
    for (int record = 0; record < recordsPerPass; ++record)
    {
        const int size = ring.tryRead (writeBuffer.data(), (int) writeBuffer.size());
        if (size <= 0)
            return;
        didWork = true;

        for (int i = 0; i < snapshot.count; ++i)
        {
            auto& socket = snapshot.sockets[(size_t) i];
            if (socket == nullptr || deadFlags[(size_t) i].load())
                continue;

            // A client whose send queue has no room for the whole record does not get it: writing
            // would wait for that client while every other one waits for its frame. It counts as a
            // slow write, so a client that stays full is set aside as a slow one is.
            bool written = false, passedOver = false;
            double tookMs = 0;
            {
                const std::lock_guard<std::mutex> lock (sendMutex);
                const auto before = juce::Time::getMillisecondCounterHiRes();
                passedOver = ! kavrodaw::hasRoomToSend (*socket, (size_t) size);
                written = passedOver || kavrodaw::writeAll (*socket, writeBuffer.data(), (size_t) size);
                tookMs = juce::Time::getMillisecondCounterHiRes() - before;
            }

            if (! written)
            {
                Logger::throttled ("ws-write-fail", 2000, "BroadcastWriterThread: write failed on socket " + juce::String (i));
                deadFlags[(size_t) i].store (true);
                slowCounts[(size_t) i].store (0);
            }
            else if (passedOver || tookMs > slowWriteMs)
            {
                if (slowCounts[(size_t) i].fetch_add (1) >= slowWritesBeforeDead - 1)
                {
                    Logger::warning ("BroadcastWriterThread: socket " + juce::String (i) + " slow for "
                                     + juce::String (slowWritesBeforeDead) + " consecutive frames, marking dead");
                    deadFlags[(size_t) i].store (true);
                    slowCounts[(size_t) i].store (0);
                }
            }
            else
            {
                slowCounts[(size_t) i].store (0);
            }
        }
    }
}
} // namespace kavrodaw::spatial
