#include "generation/InFlightCall.h"

namespace kavrodaw::generation
{
InFlightCall::Scope::Scope (InFlightCall& callOwner)
    : owner (callOwner), requestCanceller (std::make_shared<cloud::RequestCanceller>())
{
    {
        std::lock_guard<std::mutex> guard (owner.lock);
        control = std::make_shared<JobControl> (++owner.lastId);
        owner.inFlight = control;
    }
    control->start();
    // The cancel may run on another thread after this scope ended: it holds what it cuts.
    control->attach ([cut = requestCanceller] { cut->cancel(); });
}

InFlightCall::Scope::~Scope()
{
    {
        std::lock_guard<std::mutex> guard (owner.lock);
        if (owner.inFlight == control)
            owner.inFlight.reset();
    }
    control->finish (JobStatus::Failed);
}

cloud::BackendJobOutcome InFlightCall::run (const cloud::BackendJobSpec& spec, cloud::SseJobEvents& events)
{
    Scope call (*this);
    auto backendControl = std::make_shared<cloud::BackendJobControl>();
    call.job().attach ([backendControl] { backendControl->cancel(); });
    auto outcome = cloud::runBackendJob (spec, events, backendControl.get());
    if (outcome.succeeded())
        call.job().finish (JobStatus::Completed);
    else
        call.job().finish (outcome.status == cloud::BackendJobOutcome::Status::cancelled ? JobStatus::Cancelled : JobStatus::Failed,
                           outcome.userMessage);
    return outcome;
}

void InFlightCall::cancel()
{
    std::shared_ptr<JobControl> call;
    {
        std::lock_guard<std::mutex> guard (lock);
        call = inFlight;
    }
    if (call != nullptr)
        call->cancel();
}
} // namespace kavrodaw::generation
