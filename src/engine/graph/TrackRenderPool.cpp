#include "engine/graph/TrackRenderPool.h"

#include "app/RealtimeThread.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cerrno>

#include <pthread.h>
#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace kavrodaw
{
namespace
{
    inline void pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#elif defined(__aarch64__)
        asm volatile ("yield");
#endif
    }
} // namespace

int TrackRenderPool::defaultWorkerCount() noexcept
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) != 0)
        return 0;
    // Below six cores a thread fewer costs a fifth to a half of what a song can play (a song
    // that played with a dropout a second on four cores dropped out fifteen times a second);
    // from six up one core is left to the rest of the program.
    const int cores = CPU_COUNT (&set);
    return std::clamp (cores < 6 ? cores - 1 : cores - 2, 0, maxWorkers);
}

TrackRenderPool::TrackRenderPool (int numWorkers)
{
    numWorkers = std::clamp (numWorkers, 0, maxWorkers);
    semaphoreMade = numWorkers > 0 && sem_init (&wake, 0, 0) == 0;
    if (! semaphoreMade)
        return;

    threads.reserve ((size_t) numWorkers);
    for (int slot = 1; slot <= numWorkers; ++slot)
    {
        try
        {
            threads.emplace_back ([this, slot] { workerLoop (slot); });
            (void) pthread_setname_np (threads.back().native_handle(), threadName); // named before it is seen
        }
        catch (const std::system_error&)
        {
            break; // fewer workers: the caller's thread takes what they would have
        }
    }
}

TrackRenderPool::~TrackRenderPool()
{
    stopping.store (true, std::memory_order_release);
    for (size_t i = 0; i < threads.size(); ++i)
        (void) sem_post (&wake);
    for (auto& t : threads)
        t.join();
    if (semaphoreMade)
        (void) sem_destroy (&wake);
}

void TrackRenderPool::run (int count, JobFunction job, void* context, JobFunction beforeJoining) noexcept
{
    count = std::clamp (count, 0, maxJobs);

    if (! schedulingTaken)
    {
        schedulingTaken = true;
        int policy = 0;
        sched_param param {};
        if (pthread_getschedparam (pthread_self(), &policy, &param) == 0)
        {
            devicePolicy.store (policy, std::memory_order_relaxed);
            devicePriority.store (param.sched_priority, std::memory_order_relaxed);
            schedulingVersion.store (1, std::memory_order_release);
        }
    }

    currentJob.store (job, std::memory_order_relaxed);
    currentContext.store (context, std::memory_order_relaxed);
    finished.store (0, std::memory_order_relaxed);
    ++generation;
    word.store (((std::uint64_t) generation << 32) | ((std::uint64_t) count << 16), std::memory_order_release);

    // The caller takes one job itself at once, unless it has its own to run first.
    const int posts = std::min ((int) threads.size(), beforeJoining != nullptr ? count : count - 1);
    for (int i = 0; i < posts; ++i)
        (void) sem_post (&wake);

    if (beforeJoining != nullptr)
        beforeJoining (context, -1, 0);

    (void) takeJobs (0);

    // What is left was taken by a worker that is running it.
    while (finished.load (std::memory_order_acquire) < count)
        pause();
}

bool TrackRenderPool::takeJobs (int slot) noexcept
{
    bool ran = false;
    auto w = word.load (std::memory_order_acquire);

    while (indexOf (w) < countOf (w))
    {
        // Read before the claim and used only when the claim finds the word unchanged: then
        // they belong to this block, which cannot end before this job has.
        auto* const job = currentJob.load (std::memory_order_relaxed);
        auto* const context = currentContext.load (std::memory_order_relaxed);

        if (! word.compare_exchange_weak (w, w + 1, std::memory_order_acquire, std::memory_order_acquire))
            continue;

        job (context, (int) indexOf (w), slot);
        finished.fetch_add (1, std::memory_order_release);
        ran = true;
        w = word.load (std::memory_order_acquire);
    }

    return ran;
}

void TrackRenderPool::applyDeviceScheduling() noexcept
{
    const int policy = devicePolicy.load (std::memory_order_relaxed);
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return;

    sched_param param {};
    param.sched_priority = devicePriority.load (std::memory_order_relaxed);
    (void) pthread_setschedparam (pthread_self(), policy, &param); // refused without the right: stays as it is
}

void TrackRenderPool::workerLoop (int slot) noexcept
{
    int appliedScheduling = 0;

    for (;;)
    {
        if (sem_wait (&wake) != 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }

        if (stopping.load (std::memory_order_acquire))
            return;

        if (const int version = schedulingVersion.load (std::memory_order_acquire); version != appliedScheduling)
        {
            appliedScheduling = version;
            applyDeviceScheduling();
        }

        const ScopedRealtimeThread realtime;
        const juce::ScopedNoDenormals noDenormals;
        if (takeJobs (slot))
            workerJobRuns.fetch_add (1, std::memory_order_relaxed);
    }
}
} // namespace kavrodaw
