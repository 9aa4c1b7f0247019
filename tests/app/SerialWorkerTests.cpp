#include "app/SerialWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kavrodaw::test
{
namespace
{
/** Waits (generously) for a state another thread brings about. */
template <typename Predicate>
bool waitFor (Predicate predicate)
{
    for (int i = 0; i < 30000 && ! predicate(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return predicate();
}

TEST (SerialWorker, RunsJobsInOrderOnOneThreadAndSleepsBetweenThemWithoutLooking)
{
    SerialWorker worker ("Test worker");
    EXPECT_EQ (worker.getLoopTurns(), 0);

    std::mutex seenLock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 3; ++i)
            worker.addJob ([&, i]
            {
                const std::lock_guard<std::mutex> guard (seenLock);
                order.push_back (i);
                threads.push_back (std::this_thread::get_id());
            });
        worker.addJob ({});
        ASSERT_TRUE (waitFor ([&] { return worker.getNumJobs() == 0; }));
        // A pool's idle thread looks for work every half second; this one takes a turn
        // only for a job, however long it waits.
        std::this_thread::sleep_for (std::chrono::milliseconds (700));
        EXPECT_EQ (worker.getLoopTurns(), 3 * (round + 1));
    }
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 0, 1, 2 }));
    for (const auto& id : threads)
        EXPECT_EQ (id, threads.front());
    EXPECT_NE (threads.front(), std::this_thread::get_id());
}

TEST (SerialWorker, RemovingJobsDropsTheQueuedOnesAndWaitsForTheRunningOne)
{
    std::atomic<bool> release { false }, firstEnded { false };
    std::atomic<int> laterRan { 0 };
    auto worker = std::make_unique<SerialWorker> ("Test worker");
    const auto blocker = [&]
    {
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        firstEnded = true;
    };
    worker->addJob (blocker);
    worker->addJob ([&] { ++laterRan; });
    worker->addJob ([&] { ++laterRan; });
    ASSERT_TRUE (waitFor ([&] { return worker->getLoopTurns() == 1; }));
    EXPECT_EQ (worker->getNumJobs(), 3);

    std::atomic<bool> removed { false };
    std::thread remover ([&]
    {
        worker->removeAllJobs();
        EXPECT_TRUE (firstEnded.load()) << "returned while a job still ran";
        removed = true;
    });
    ASSERT_TRUE (waitFor ([&] { return worker->getNumJobs() == 1; })) << "the queued jobs go at once";
    EXPECT_FALSE (removed.load());
    release = true;
    remover.join();
    EXPECT_TRUE (removed.load());

    EXPECT_EQ (laterRan.load(), 0);

    // Still usable afterwards; going away waits for the job that runs.
    release = false;
    firstEnded = false;
    worker->addJob (blocker);
    ASSERT_TRUE (waitFor ([&] { return worker->getLoopTurns() == 2; }));
    std::thread releaser ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        release = true;
    });
    worker.reset();
    EXPECT_TRUE (firstEnded.load());
    releaser.join();
}
} // namespace
} // namespace kavrodaw::test
