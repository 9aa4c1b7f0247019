#include "spatial/VisualizationAnalysisThread.h"

#include "spatial/CompanionClient.h"
#include "spatial/VisualizationEventServer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace kavrodaw::spatial
{
namespace
{
    struct FixedLevels final : LevelSource
    {
        float getPeakLevel (int channel) const noexcept override { return channel == 0 ? 0.5f : 0.25f; }
        float getRmsLevel (int channel) const noexcept override { return channel == 0 ? 0.125f : 0.0625f; }
    };
} // namespace

TEST (VisualizationAnalysisThread, SendsNothingWithoutClients)
{
    FixedLevels levels;
    VisualizationEventServer server;
    server.start (0);
    ASSERT_TRUE (server.isRunning());
    VisualizationAnalysisThread thread (levels);
    thread.setServer (&server);
    EXPECT_TRUE (thread.isRunning());
    test::pumpFor (300);
    EXPECT_EQ (thread.getFrameCount(), 0u);
    thread.setServer (nullptr);
    EXPECT_FALSE (thread.isRunning());
}

TEST (VisualizationAnalysisThread, AClientReceivesLevelFramesEvery16MsCountedFromZero)
{
    FixedLevels levels;
    VisualizationEventServer server;
    server.start (0);
    VisualizationAnalysisThread thread (levels);
    thread.setServer (&server);

    test::CompanionClient client;
    ASSERT_TRUE (client.upgrade (server.getPort()));

    std::vector<juce::var> frames;
    while (frames.size() < 64)
    {
        const auto text = client.readText();
        ASSERT_TRUE (text.has_value());
        ASSERT_FALSE (text->containsChar (' ')) << *text;
        ASSERT_TRUE (text->contains ("\"peakL\":0.500000,\"peakR\":0.250000,\"rmsL\":0.125000,\"rmsR\":0.062500,")) << *text;
        frames.push_back (juce::JSON::parse (*text));
    }

    // Counted by one from where the client joined; the thread's clock steps 16 ms a frame
    // (the median, so that a stall of a loaded machine does not decide it).
    std::vector<double> steps;
    for (size_t i = 1; i < frames.size(); ++i)
    {
        EXPECT_EQ ((juce::int64) frames[i]["frame"], (juce::int64) frames[i - 1]["frame"] + 1);
        steps.push_back ((double) frames[i]["timestampMs"] - (double) frames[i - 1]["timestampMs"]);
    }
    std::nth_element (steps.begin(), steps.begin() + (long) steps.size() / 2, steps.end());
    EXPECT_NEAR (steps[steps.size() / 2], 16.0, 2.0);

    // A new start counts from 0 again.
    thread.setServer (nullptr);
    thread.setServer (&server);
    for (;;)
    {
        const auto text = client.readText();
        ASSERT_TRUE (text.has_value());
        const auto frame = juce::JSON::parse (*text);
        if ((juce::int64) frame["frame"] == 0)
        {
            EXPECT_LT ((double) frame["timestampMs"], 1000.0);
            break;
        }
    }
    thread.setServer (nullptr);
    server.stop();
}
} // namespace kavrodaw::spatial
