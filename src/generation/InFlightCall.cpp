#include "generation/CancellableBackendJob.h"

namespace kavrodaw::generation
{
cloud::BackendJobOutcome CancellableBackendJob::run (const cloud::BackendJobSpec& spec, cloud::SseJobEvents& events)
{
    auto control = std::make_shared<cloud::BackendJobControl>();
    {
        std::lock_guard<std::mutex> guard (lock);
        inFlight = control;
    }
    auto outcome = cloud::runBackendJob (spec, events, control.get());
    {
        std::lock_guard<std::mutex> guard (lock);
        inFlight.reset();
    }
    return outcome;
}

void CancellableBackendJob::cancel()
{
    std::shared_ptr<cloud::BackendJobControl> control;
    {
        std::lock_guard<std::mutex> guard (lock);
        control = inFlight;
    }
    if (control != nullptr)
        control->cancel();
}
} // namespace kavrodaw::generation
