#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kavrodaw
{
/** Where a job stands: waiting, running, then how it ended. */
enum class JobStatus : std::int32_t
{
    Queued = 0,
    Running = 1,
    Completed = 2,
    Cancelled = 3,
    Failed = 4
};

/** True once the job has ended (completed, cancelled or failed). */
inline bool isFinished (JobStatus status) noexcept
{
    return status == JobStatus::Completed || status == JobStatus::Cancelled || status == JobStatus::Failed;
}

/** The one handle of a long job (a separation, a transcription, a generation, a library
    analysis): its id, its progress, a cancel token that also reaches the network call the
    job is waiting on, and its status with the outcome's text.

    Every member is safe from any thread. The job reads the token (isCancelled, or the flag
    for code that takes a `const std::atomic<bool>*`) between its steps, and attaches the
    cancel of each blocking call it makes, so that a cancel cuts the call at once instead of
    waiting for it to end. The first finish wins: a cancel racing the last chunk ends the
    job one way, reported once.
*/
class JobControl final
{
public:
    explicit JobControl (std::uint64_t jobId = 0) noexcept : id (jobId) {}

    std::uint64_t getId() const noexcept { return id; }

    /** Raises the token and cancels the attached call, once; no effect on a finished job. */
    void cancel();
    bool isCancelled() const noexcept { return cancelled.load(); }
    /** The token as a flag, for code that polls one. */
    const std::atomic<bool>* cancelFlag() const noexcept { return &cancelled; }

    /** The cancel of the blocking call the job is now waiting on; run at once when the job was
        already cancelled. Detach (or attach the next) when the call has returned. */
    void attach (std::function<void()> cancelCall);
    void detach();

    /** Progress from 0 to 1 (clamped; NaN is ignored). */
    void setProgress (float value) noexcept;
    float getProgress() const noexcept { return progress.load(); }

    /** Queued to running; no effect once running or finished. */
    void start() noexcept;

    /** Ends the job with a finished status (anything else is taken as failed) and its text; true
        for the first finish, false (nothing changed) when the job had already ended. A job whose
        token was raised ends as cancelled whatever the caller says, unless it completed. */
    bool finish (JobStatus outcome, const juce::String& text = {});

    JobStatus getStatus() const noexcept { return status.load(); }
    bool isFinished() const noexcept { return kavrodaw::isFinished (getStatus()); }
    /** The outcome's text ("" before the end, and for most completions). */
    juce::String getOutcomeText() const;

private:
    const std::uint64_t id;
    std::atomic<bool> cancelled { false };
    std::atomic<float> progress { 0.0f };
    std::atomic<JobStatus> status { JobStatus::Queued };

    mutable std::mutex lock;
    std::function<void()> cancelCall;
    juce::String outcomeText;

    JUCE_DECLARE_NON_COPYABLE (JobControl)
};
} // namespace kavrodaw
