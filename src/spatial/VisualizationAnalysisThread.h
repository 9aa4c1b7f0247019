#pragma once

#include "spatial/LevelSource.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace kavrodaw::spatial
{
class VisualizationEventServer;

/** "VisualizationAnalysis": sends the master levels as "audio.frame" messages about
    62 times a second (every 16 ms, the turn's own work time subtracted) while the
    server has at least one client; otherwise it sleeps until the server accepts one.

    Each frame is formatted and framed in fixed buffers on the thread's stack and
    queued on the server's event ring: no allocation per frame. The frame counter
    restarts at 0 with every start. setServer, start and stop belong to the message
    thread; the owner clears the server (which stops the thread) before it stops the server.
*/
class VisualizationAnalysisThread final : private juce::Thread
{
public:
    static constexpr int framePeriodMs = 16;

    explicit VisualizationAnalysisThread (const LevelSource& levels);
    ~VisualizationAnalysisThread() override;

    /** Null stops the thread; a server starts it when it is not running. */
    void setServer (VisualizationEventServer* server);
    void start();
    /** Waits up to 500 ms; a thread that is not running logs nothing. */
    void stop();
    bool isRunning() const noexcept { return isThreadRunning(); }
    juce::uint64 getFrameCount() const noexcept { return frameCount.load(); }

private:
    void run() override;

    const LevelSource& levels;
    std::atomic<VisualizationEventServer*> server { nullptr };
    std::atomic<juce::uint64> frameCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualizationAnalysisThread)
};
} // namespace kavrodaw::spatial
