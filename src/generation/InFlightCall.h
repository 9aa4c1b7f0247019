#pragma once

#include "cloud/BackendJob.h"

#include <memory>
#include <mutex>

namespace kavrodaw::generation
{
/** Runs a client's backend jobs so that another thread can cancel the one in
    flight: its control is held while it runs. cancel, from any thread, ends the
    running job's request or event stream; with none running it does nothing.
*/
class CancellableBackendJob final
{
public:
    CancellableBackendJob() = default;

    /** Blocking: the job's outcome (cancelled when cancel came while it ran). */
    cloud::BackendJobOutcome run (const cloud::BackendJobSpec& spec, cloud::SseJobEvents& events);

    void cancel();

private:
    std::mutex lock;
    std::shared_ptr<cloud::BackendJobControl> inFlight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CancellableBackendJob)
};
} // namespace kavrodaw::generation
