#pragma once

#include "cloud/HttpStream.h"
#include "cloud/SseConsumer.h"

#include <mutex>

namespace kavrodaw::cloud
{
/** What a cancel from a job's watcher cuts: the request being made (through canceller), then
    the reader of its events once it has one. Any thread.
*/
struct JobCut
{
    void cancel()
    {
        std::lock_guard<std::mutex> guard (lock);
        cancelled = true;
        canceller.cancel();
        if (consumer != nullptr)
            consumer->cancel();
    }

    /** The reader of the job's events (null once it is done); cut at once when a cancel came before. */
    void setConsumer (SseConsumer* newConsumer)
    {
        std::lock_guard<std::mutex> guard (lock);
        consumer = newConsumer;
        if (cancelled && consumer != nullptr)
            consumer->cancel();
    }

    RequestCanceller canceller;

private:
    std::mutex lock;
    SseConsumer* consumer = nullptr;
    bool cancelled = false;
};
} // namespace kavrodaw::cloud
