#include "ChatTestSupport.h"

#include "ai/actions/CoreActions.h"
#include "model/TempoActions.h"

#include <chrono>

namespace kavrodaw::test
{
namespace
{
using LifetimeTest = ChatTest;

TEST_F (LifetimeTest, DestroyingTheProcessorMidRoundNeitherHangsNorTouchesTheProject)
{
    // A tool whose factory runs on the worker and holds it there for a moment; the
    // worker then waits for the message thread to perform the batch.
    auto reached = std::make_shared<std::atomic<bool>> (false);
    processor->getRegistry().registerAction (
        "slow_tempo", ai::ToolLevel::edit, ai::makeToolDef ("slow_tempo", "test", {}),
        [reached] (model::Project& p, plugins::PluginManager*, const juce::var&) -> std::unique_ptr<juce::UndoableAction>
        {
            reached->store (true);
            juce::Thread::sleep (100);
            return std::make_unique<model::SetTempoAction> (p, 177.0);
        },
        ai::ActionRegistry::FactoryThread::caller);

    script ({ modelReply ({ { "slow_tempo", "{}", "a" } }), modelReply ({}, "never") });
    int answers = 0;
    processor->processCommand ("slow things down", [&answers] (bool, juce::String) { ++answers; });
    ASSERT_TRUE (pumpUntil ([reached] { return reached->load(); }));

    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (took).count(), 30000) << "a hang, not a slow machine";

    pumpFor (300); // whatever the worker posted finds the processor gone
    EXPECT_EQ (answers, 0);
    EXPECT_DOUBLE_EQ (project->getTempo(), 120.0);
    EXPECT_FALSE (executor.getUndoManager().canUndo());
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST_F (LifetimeTest, DestroyingTheProcessorWhileTheModelIsAskedDropsTheAnswer)
{
    auto slow = modelReply ({ { "set_tempo", R"({"bpm":150})" } });
    slow.delayBeforeHeadersMs = 300;
    script ({ slow });
    int answers = 0;
    processor->processCommand ("hurry", [&answers] (bool, juce::String) { ++answers; });
    processor.reset();
    ASSERT_TRUE (server.waitForRequests (1));
    pumpFor (700);
    EXPECT_EQ (answers, 0);
    EXPECT_DOUBLE_EQ (project->getTempo(), 120.0);
}
} // namespace
} // namespace kavrodaw::test
