#include "cloud/CancelWatcher.h"

namespace kavrodaw::cloud
{
CancelWatcher::CancelWatcher (const std::atomic<bool>* flag, std::function<void()> onCancel)
{
    if (flag == nullptr)
        return;

    thread = std::thread ([this, flag, onCancel = std::move (onCancel)]
    {
        std::unique_lock<std::mutex> guard (lock);
        while (! finished)
        {
            if (flag->load())
            {
                guard.unlock();
                if (onCancel)
                    onCancel();
                return;
            }
            wake.wait_for (guard, std::chrono::milliseconds (checkIntervalMs), [this] { return finished; });
        }
    });
}

CancelWatcher::~CancelWatcher()
{
    finish();
}

void CancelWatcher::finish()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        finished = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}
} // namespace kavrodaw::cloud
