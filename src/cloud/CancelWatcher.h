#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kavrodaw::cloud
{
/** Watches a caller's cancel flag beside a blocking job: every 50 ms it looks at
    the flag and, once it is set, calls onCancel (from the watcher's thread) and
    ends. Without a flag nothing is started. The destructor marks the job
    finished and joins the watcher, so it never outlives its job.
*/
class CancelWatcher final
{
public:
    static constexpr int checkIntervalMs = 50;

    CancelWatcher (const std::atomic<bool>* flag, std::function<void()> onCancel);
    ~CancelWatcher();

    /** Marks the job finished and waits for the watcher. */
    void finish();

private:
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    std::thread thread;
};
} // namespace kavrodaw::cloud
