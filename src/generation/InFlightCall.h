#pragma once

#include "app/JobControl.h"
#include "cloud/BackendJob.h"
#include "cloud/HttpStream.h"

#include <memory>
#include <mutex>

namespace kavrodaw::generation
{
/** The call a generation client has in flight (a probe, a request, a backend job, a
    download), held as one job handle: each call gets its own `JobControl`, published
    while it runs, so that cancel, from any thread, cuts the running call's request or
    event stream at once and never reaches a later call. With no call running, cancel
    does nothing.
*/
class InFlightCall final
{
public:
    InFlightCall() = default;

    /** One call: its handle is published from construction to destruction. Its HTTP
        streams take `canceller()`, which the handle's cancel reaches. A call not
        finished by its owner ends as failed (cancelled when the token was raised). */
    class Scope final
    {
    public:
        explicit Scope (InFlightCall& owner);
        ~Scope();

        JobControl& job() noexcept { return *control; }
        bool isCancelled() const noexcept { return control->isCancelled(); }
        cloud::RequestCanceller* canceller() noexcept { return requestCanceller.get(); }

    private:
        InFlightCall& owner;
        std::shared_ptr<JobControl> control;
        std::shared_ptr<cloud::RequestCanceller> requestCanceller;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    /** Blocking: a backend job run as one call (cancelled when cancel came while it ran). */
    cloud::BackendJobOutcome run (const cloud::BackendJobSpec& spec, cloud::SseJobEvents& events);

    /** Cancels the call in flight, if any. */
    void cancel();

private:
    std::mutex lock;
    std::shared_ptr<JobControl> inFlight;
    std::uint64_t lastId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InFlightCall)
};
} // namespace kavrodaw::generation
