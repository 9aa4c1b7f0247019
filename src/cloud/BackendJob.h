#pragma once

#include "cloud/BackendFeature.h"
#include "cloud/SseJobAggregator.h"

#include <mutex>

namespace kavrodaw::cloud
{
/** What one backend job client sends, and its own texts. */
struct BackendJobSpec
{
    juce::String clientName;          // names the client in log lines, e.g. "Backend Stem"
    juce::String path;                // appended to the backend's base address
    juce::String jsonBody;
    BackendFeature feature = BackendFeature::StemSeparation;
    int timeoutMs = 300000;
    bool sendWithoutSignIn = false;   // send with whatever header there is (the tutorial analyser)
    juce::String signInText;          // "": the feature's sign-in text
    juce::String unreachableText;     // "": the feature's failure worded with "backend_unavailable"
    juce::String streamEndedText;     // "": "Stream ended unexpectedly"
};

/** How a job ended. */
struct BackendJobOutcome
{
    enum class Status
    {
        succeeded,
        notSignedIn,   // code "auth_missing"; nothing was sent
        unreachable,   // code "backend_unavailable"
        httpError,     // status 400 or above; code from the body
        jobError,      // an "error" event; code from it
        cancelled,     // code "cancelled"
        streamEnded    // code "stream_incomplete"
    };

    Status status = Status::streamEnded;
    juce::String errorCode;
    juce::String userMessage;   // empty on success
    int httpStatus = 0;
    juce::String requestId;

    bool succeeded() const { return status == Status::succeeded; }
};

/** Lets another thread cancel a running job: its request, or its event stream. */
class BackendJobControl final
{
public:
    BackendJobControl() = default;

    /** Any thread. A job not yet started ends as cancelled when it starts. */
    void cancel();
    bool isCancelled() const;

private:
    friend BackendJobOutcome runBackendJob (const BackendJobSpec&, SseJobEvents&, BackendJobControl*);
    void setConsumer (SseConsumer* consumer);

    mutable std::mutex lock;
    SseConsumer* consumer = nullptr;
    RequestCanceller canceller;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackendJobControl)
};

/** The one calling sequence of every backend job, on the caller's worker
    thread: the bearer header (no request without one, unless the job sets
    `sendWithoutSignIn`), a fresh request id, the POST, the error document of a status of 400 or
    more, then the event stream through `events`, whose request id, log prefix
    (the client name when empty) and consumer are set here. A job succeeds only
    when both "result" and "done" came; an "error" event is never a cancel.
*/
BackendJobOutcome runBackendJob (const BackendJobSpec& spec, SseJobEvents& events, BackendJobControl* control = nullptr);
} // namespace kavrodaw::cloud
