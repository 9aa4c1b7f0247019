#include "ai/registry/ActionRegistry.h"
#include "ai/registry/MessageThread.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "support/TempAppData.h"
#include "ai/tools/ToolGroups.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::ai
{
namespace
{
/** Pumps the message loop until every worker has finished. */
void pumpUntilDone (const std::atomic<int>& remaining)
{
    while (remaining.load() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}
} // namespace

TEST (RunOnMessageThread, RunsAtOnceOnTheMessageThread)
{
    bool ran = false;
    EXPECT_TRUE (runOnMessageThread ([&] { ran = true; }));
    EXPECT_TRUE (ran);
}

TEST (RunOnMessageThread, FromWorkersReturnsOnlyAfterTheWorkRanThere)
{
    constexpr int workers = 8;
    std::atomic<int> remaining { workers };
    std::vector<std::thread> threads;
    std::vector<int> seen (workers, 0);
    std::vector<char> onMessageThread (workers, 0), returned (workers, 0);

    for (int w = 0; w < workers; ++w)
        threads.emplace_back ([&, w]
        {
            int value = 0; // a local of the caller, written by the work
            returned[(size_t) w] = runOnMessageThread ([&]
            {
                onMessageThread[(size_t) w] = juce::MessageManager::getInstance()->isThisTheMessageThread();
                value = w + 100;
            });
            seen[(size_t) w] = value;
            --remaining;
        });

    pumpUntilDone (remaining);
    for (auto& t : threads)
        t.join();

    for (int w = 0; w < workers; ++w)
    {
        EXPECT_TRUE (returned[(size_t) w]);
        EXPECT_TRUE (onMessageThread[(size_t) w]);
        EXPECT_EQ (seen[(size_t) w], w + 100);
    }
}

TEST (RunOnMessageThread, WorkThatThrowsReleasesTheCaller)
{
    EXPECT_FALSE (runOnMessageThread ([] { throw std::runtime_error ("inline"); }));

    std::atomic<int> remaining { 1 };
    std::atomic<bool> result { true };
    std::thread worker ([&]
    {
        result = runOnMessageThread ([] { throw std::runtime_error ("posted"); });
        --remaining;
    });
    pumpUntilDone (remaining);
    worker.join();
    EXPECT_FALSE (result);
}

namespace
{
/** Stops the message loop, then asks a worker to run work on it: 0 when the worker is told no at once. */
[[noreturn]] void runAfterStoppingTheLoop()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
    bool ran = false;
    bool result = true;
    std::thread worker ([&] { result = runOnMessageThread ([&] { ran = true; }); });
    worker.join();
    std::_Exit (! result && ! ran ? 0 : 1);
}
} // namespace

TEST (RunOnMessageThread, AStoppedLoopGivesFalseWithoutWaiting)
{
    // In a child process: a stopped message loop cannot be started again.
    EXPECT_EXIT (runAfterStoppingTheLoop(), ::testing::ExitedWithCode (0), "");
}

TEST (ActionRegistryThreads, ToolsCalledFromWorkersChangeTheProjectOnlyOnTheMessageThread)
{
    test::TempAppData appData;
    model::Project project;
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager };
    ActionRegistry registry;
    registerBuiltInTools (registry);

    constexpr int workers = 4;
    constexpr int callsEach = 10;
    std::atomic<int> remaining { workers }, executed { 0 };
    std::vector<std::thread> threads;

    for (int w = 0; w < workers; ++w)
        threads.emplace_back ([&, w]
        {
            for (int i = 0; i < callsEach; ++i)
            {
                auto action = registry.createFromJson ("create_tracks", project, nullptr,
                                                       R"({"count":1,"track_type":"midi","names":["W)" + juce::String (w) + "\"]}");
                auto tempo = registry.createFromJson ("set_tempo", project, nullptr, R"({"bpm":)" + juce::String (60 + w) + "}");
                runOnMessageThread ([&]
                {
                    executed += executor.perform (std::move (action)) ? 1 : 0;
                    executed += executor.perform (std::move (tempo)) ? 1 : 0;
                });
            }
            --remaining;
        });

    pumpUntilDone (remaining);
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (executed.load(), 2 * workers * callsEach);
    EXPECT_EQ (project.getNumTracks(), workers * callsEach);

    while (executor.undo()) {}
    EXPECT_EQ (project.getNumTracks(), 0);
    EXPECT_DOUBLE_EQ (project.getTempo(), 120.0);
}

TEST (ActionRegistryThreads, MidiToolsCalledFromWorkersMakeTracksOnlyWhenPerformed)
{
    test::TempAppData appData;
    model::Project project;
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager };
    ActionRegistry registry;
    registerBuiltInTools (registry);

    constexpr int workers = 4;
    std::atomic<int> remaining { workers }, executed { 0 };
    std::vector<std::thread> threads;

    for (int w = 0; w < workers; ++w)
        threads.emplace_back ([&, w]
        {
            const auto name = "Worker " + juce::String (w);
            for (int i = 0; i < 5; ++i)
            {
                auto pattern = registry.createFromJson ("generate_midi_pattern", project, nullptr,
                                                        R"({"track_names":[")" + name + R"("],"style":"bass","seed":)" + juce::String (i) + "}");
                runOnMessageThread ([&] { executed += executor.perform (std::move (pattern)) ? 1 : 0; });
                // Created after the track exists: the factory reads the project on the message thread.
                auto transpose = registry.createFromJson ("transpose_midi", project, nullptr,
                                                          R"({"track_names":[")" + name + R"("],"semitones":1})");
                runOnMessageThread ([&] { executed += executor.perform (std::move (transpose)) ? 1 : 0; });
            }
            --remaining;
        });

    pumpUntilDone (remaining);
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (executed.load(), workers * 10);
    ASSERT_EQ (project.getNumTracks(), workers);
    for (const auto& track : project.getTracks())
        EXPECT_EQ (track->getNumClips(), 5);

    while (executor.undo()) {}
    EXPECT_EQ (project.getNumTracks(), 0);
}
} // namespace kavrodaw::ai
