#pragma once

#include "cloud/BackendJob.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kavrodaw::voice
{
/** Runs a speech client's backend requests one at a time, each on a worker
    thread of its own. A new request first cancels the running one (its
    connect, or its event stream, ends at once) and waits for its worker;
    destruction does the same. Every wait is bounded: a worker that has not
    ended by then is left to end on its own, which is safe because the work
    holds only its own copies and the shared cancel control, never the client.
*/
class VoiceRequestWorker final
{
public:
    using Work = std::function<void (cloud::BackendJobControl& control)>;

    /** How long a new request or the destructor waits for the previous worker. */
    static constexpr int maxWaitMs = 5000;

    VoiceRequestWorker() = default;
    ~VoiceRequestWorker();

    /** Ends the running request (it then reports "Cancelled."); returns at once. Any thread. */
    void cancel();

    /** Cancels and waits for the running request, then starts the work on a new worker. */
    void start (Work work);

    /** Posts a client's result to the message thread, where it reaches onComplete
        only while the client's liveness token still exists. */
    template <typename Result>
    static void post (std::weak_ptr<int> alive, std::function<void (const Result&)> onComplete, Result result)
    {
        juce::MessageManager::callAsync ([alive = std::move (alive), onComplete = std::move (onComplete), result = std::move (result)]
        {
            if (! alive.expired() && onComplete)
                onComplete (result);
        });
    }

private:
    struct Running
    {
        cloud::BackendJobControl control;
        std::mutex lock;
        std::condition_variable ended;
        bool finished = false;
    };

    void endRunning();

    std::mutex lock;
    std::shared_ptr<Running> running;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceRequestWorker)
};
} // namespace kavrodaw::voice
