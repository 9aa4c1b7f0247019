#pragma once

#include "generation/GenerationRouter.h"

#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::generation
{
/** Runs generation requests one at a time, in submission order, on its own
    thread ("GenerationQueue", asleep while nothing is queued), and reports each job's start and end and
    the moment the queue runs dry on the message thread.

    The callback members are set and read on the message thread only: a
    notification is posted without them and looks its callback up when it is
    delivered, so a callback replaced meanwhile is the one called, and nothing
    is called once the queue is gone. Finished jobs stay in the list.
*/
class GenerationQueueManager final : public juce::Thread
{
public:
    /** The longest a stop waits for a running backend call (which it cancels first). */
    static constexpr int stopWaitMs = 10000;

    explicit GenerationQueueManager (GenerationRouter& router);
    ~GenerationQueueManager() override;

    std::function<void (const juce::String& jobId)> onJobStarted;
    std::function<void (const GenerationResult& result)> onJobComplete;
    std::function<void()> onQueueEmpty;

    bool startProcessing();

    /** Asks the thread to exit, cancels the running backend call through the router
        and waits at most stopWaitMs for the thread; a job cut short is not reported.
        Never ends the thread by force. */
    void stopProcessing();

    /** Queues a copy of the request; an empty requestId becomes a fresh one. Returns the job id. */
    juce::String submitJob (const GenerationRequest& request);

    /** A queued job with that id becomes Cancelled (never run, never reported); false otherwise. */
    bool cancelJob (const juce::String& jobId);

    /** Asks the running backend call to give up; the job ends with what its backend returns. */
    void cancelRunningJob();

    int getQueueSize() const;
    bool isJobRunning() const;

    /** The first queued job becomes Running and is copied out; false when none is queued. */
    bool getNextJob (GenerationJob& out);

    /** The job with that id takes the result: Completed on success, Failed otherwise. */
    void completeJob (const juce::String& jobId, const GenerationResult& result);

    void notifyJobStarted (const juce::String& jobId);
    void notifyJobComplete (const GenerationResult& result);
    void notifyQueueEmpty();

private:
    void run() override;

    /** Posts a call to the message thread that runs only while this queue lives. */
    void post (std::function<void (GenerationQueueManager&)> call);

    GenerationRouter& router;
    mutable juce::CriticalSection jobsLock;
    std::vector<GenerationJob> jobs;
    juce::WaitableEvent wake;
    std::shared_ptr<GenerationQueueManager*> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerationQueueManager)
};
} // namespace kavrodaw::generation
