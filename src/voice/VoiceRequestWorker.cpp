#include "voice/VoiceRequestWorker.h"

#include "app/Logger.h"

#include <chrono>

namespace kavrodaw::voice
{
VoiceRequestWorker::~VoiceRequestWorker()
{
    std::lock_guard<std::mutex> guard (lock);
    endRunning();
}

void VoiceRequestWorker::cancel()
{
    std::lock_guard<std::mutex> guard (lock);
    if (running != nullptr)
        running->control.cancel();
}

void VoiceRequestWorker::endRunning()
{
    if (running == nullptr)
        return;
    running->control.cancel();
    bool ended = false;
    {
        std::unique_lock<std::mutex> wait (running->lock);
        ended = running->ended.wait_for (wait, std::chrono::milliseconds (maxWaitMs), [this] { return running->finished; });
    }
    if (worker.joinable())
    {
        if (ended)
            worker.join();
        else
        {
            Logger::warning ("Voice request worker still running after " + juce::String (maxWaitMs) + " ms; it ends on its own");
            worker.detach();
        }
    }
    running.reset();
}

void VoiceRequestWorker::start (Work work)
{
    std::lock_guard<std::mutex> guard (lock);
    endRunning();
    running = std::make_shared<Running>();
    worker = std::thread ([state = running, work = std::move (work)]
    {
        work (state->control);
        std::lock_guard<std::mutex> done (state->lock);
        state->finished = true;
        state->ended.notify_all();
    });
}
} // namespace kavrodaw::voice
