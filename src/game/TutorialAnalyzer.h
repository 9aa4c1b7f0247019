#pragma once

#include "game/JobThreads.h"
#include "game/TutorialAnalysis.h"

#include <functional>
#include <map>

namespace kavrodaw::game
{
/** Sends a video tutorial's link to the backend's tutorial analysis job and hands
    the analysed tutorial, and thumbnail batches as they come, to the message thread.

    Each call is one job on a worker of this analyzer. cancelAll raises the flag of
    every job started so far and cuts its request: a cancelled job posts nothing
    more, and what it had posted but not yet delivered is dropped. The destructor
    cancels and waits for the workers.
*/
class TutorialAnalyzer final
{
public:
    using Completion = std::function<void (bool success, TutorialAnalysis analysis, juce::String message)>;
    using Frames = std::map<juce::String, juce::String>;
    using FramesCallback = std::function<void (Frames frames)>;

    static constexpr const char* path = "/inference/tutorial/analyze";
    static constexpr int connectionTimeoutMs = 240000;
    /** Largest error document read from a refused request. */
    static constexpr size_t maxErrorBodyBytes = 1024 * 1024;

    TutorialAnalyzer() = default;

    /** Message thread. onComplete must be set; onFrames may be empty (batches are then dropped). */
    void analyze (const juce::String& videoUrl, Completion onComplete, FramesCallback onFrames);

    /** Drops every job started so far; any thread. */
    void cancelAll();

    /** Jobs still running (for tests). */
    int getNumRunning() const { return jobs.getNumRunning(); }

    /** The request body: {"youtube_url": the link}. */
    static juce::String buildBody (const juce::String& videoUrl);

private:
    CancellableJobs jobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TutorialAnalyzer)
};
} // namespace kavrodaw::game
