#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace kavrodaw
{
/** A few threads that render a block's tracks beside the device thread.

    The device thread hands out a block's jobs through one atomic word (the block's
    generation, the job count and the next job's index) and takes jobs from it itself,
    so a block never waits for a worker that has not started: it only waits, spinning,
    for jobs a worker already took. Workers sleep on a semaphore and are posted once
    per block that has work for them; with no block (no device running) nothing wakes.

    On the hot path (run) nothing locks, allocates, logs or does I/O. Every worker marks
    itself real-time while it runs jobs and takes the device thread's scheduling
    (policy and priority) where the system allows it, quietly keeping its own otherwise.

    Made and destroyed on a thread that runs no block (the device's start and stop, the
    engine's destruction); the destructor wakes and joins every worker.
*/
class TrackRenderPool final
{
public:
    /** One job: called with the job's index and the calling thread's slot (0 for the thread
        that called run, 1..workers for the workers), each index once, on any of them. */
    using JobFunction = void (*) (void* context, int index, int slot) noexcept;

    explicit TrackRenderPool (int numWorkers);
    ~TrackRenderPool();

    TrackRenderPool (const TrackRenderPool&) = delete;
    TrackRenderPool& operator= (const TrackRenderPool&) = delete;

    int getNumWorkers() const noexcept { return (int) threads.size(); }

    /** Worker threads for this process, at most maxWorkers: from six cores up, the cores it
        may run on less two, one for the device thread and one left to the rest of the
        program; below six, the cores less one (0 on one core). Workers and the device thread
        run real-time: a song heavier than the device's period keeps them busy for good, and
        on as many threads as cores they leave the message thread only what the system keeps
        back from real-time threads (a twentieth of a core), so the window answers late. Below
        six cores that is left so, since a thread fewer there makes songs drop out that play
        cleanly or nearly so with it. */
    static int defaultWorkerCount() noexcept;
    static constexpr int maxWorkers = 7;
    static constexpr int maxJobs = 0xffff;
    /** The name every worker thread carries (at most 15 characters). */
    static constexpr const char* threadName = "kavro-render";

    /** Runs jobs 0..count-1 (at most maxJobs) and returns when every one has ended. The
        calling thread takes jobs too, after first running beforeJoining (it may be null)
        while the workers start on theirs. One caller at a time. */
    void run (int count, JobFunction job, void* context, JobFunction beforeJoining = nullptr) noexcept;

    /** How many times a worker woke and ran at least one job (tests, diagnostics). */
    std::uint64_t getWorkerJobRuns() const noexcept { return workerJobRuns.load (std::memory_order_relaxed); }

private:
    // The word: generation (32 bits) | count (16) | next index (16).
    static constexpr std::uint64_t indexMask = 0xffff;
    static std::uint64_t countOf (std::uint64_t word) noexcept { return (word >> 16) & 0xffff; }
    static std::uint64_t indexOf (std::uint64_t word) noexcept { return word & indexMask; }

    /** Takes and runs the open block's jobs until none is left; true when it ran one. */
    bool takeJobs (int slot) noexcept;
    void workerLoop (int slot) noexcept;
    void applyDeviceScheduling() noexcept;

    std::atomic<std::uint64_t> word { 0 };
    std::atomic<JobFunction> currentJob { nullptr };
    std::atomic<void*> currentContext { nullptr };
    std::atomic<int> finished { 0 };
    std::uint32_t generation = 0; // the caller of run only

    sem_t wake {};
    bool semaphoreMade = false;
    std::atomic<bool> stopping { false };

    // The device thread's scheduling, taken on its first block; workers follow it once.
    std::atomic<int> schedulingVersion { 0 };
    std::atomic<int> devicePolicy { 0 }, devicePriority { 0 };
    bool schedulingTaken = false; // the caller of run only

    std::atomic<std::uint64_t> workerJobRuns { 0 };
    std::vector<std::thread> threads;
};
} // namespace kavrodaw
