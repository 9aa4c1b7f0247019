#pragma once

#include "cloud/HttpStream.h"

#include <atomic>
#include <map>

namespace kavrodaw::cloud
{
/** The outcome of one serverless inference call. */
struct InferenceResult
{
    bool success = false;
    juce::String error;     // empty on success
    juce::var output;       // the job's "output"; void on failure
    int elapsedMs = 0;      // 0 when no request was made
};

/** Runs jobs on the RunPod serverless API with the user's own key: one
    endpoint per service name, a synchronous call, then status polls while the
    job is queued. Configure on any thread; invoke on a worker; cancel from any
    thread (it wakes a poll pause and cuts a status poll in flight).
*/
class InferenceGatewayClient final
{
public:
    static constexpr const char* defaultBaseUrl = "https://api.runpod.ai";
    static constexpr int pollPauseMs = 2000;
    static constexpr int pollRequestTimeoutMs = 30000;
    static constexpr int maxJobIdLength = 128;

    InferenceGatewayClient() = default;

    /** Stores the key (logged only by its length). */
    void configure (const juce::String& apiKey);

    void setEndpointId (const juce::String& service, const juce::String& endpointId);
    juce::String getEndpointId (const juce::String& service) const;
    bool isConfigured() const;

    /** The API's base address (before "/v2/"): https, or http on a loopback
        host; anything else is refused with a warning and the default is kept.
    */
    void setBaseUrl (const juce::String& baseUrl);
    juce::String getBaseUrl() const;

    /** Blocking; a worker thread. */
    InferenceResult invoke (const juce::String& service, const juce::var& input, int timeoutMs);

    /** Any thread. Ends the running invoke, or, when none runs, the next one
        before it sends anything; an invoke uses the cancel up when it returns. */
    void cancel();

    /** How many status polls a time-out allows: timeoutMs / 2000, within 1 to 300. */
    static int maxPollsFor (int timeoutMs);

    /** Letters, digits, '-' and '_', 1 to 128 of them: the only job ids put into a path. */
    static bool isValidJobId (const juce::String& jobId);

    static juce::String buildExtraHeaders (const juce::String& apiKey);

private:
    InferenceResult postRunPod (const juce::String& endpointUrl, const juce::String& body,
                                const juce::String& apiKey, int timeoutMs);
    InferenceResult pollForCompletion (const juce::String& endpointUrl, const juce::String& jobId,
                                       const juce::String& headers, int timeoutMs);

    juce::ReadWriteLock lock;
    juce::String apiKey;
    std::map<juce::String, juce::String> endpointIds;
    juce::String baseUrl { defaultBaseUrl };
    std::atomic<bool> cancelRequested { false };
    juce::WaitableEvent cancelWake;
    RequestCanceller pollCanceller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InferenceGatewayClient)
};
} // namespace kavrodaw::cloud
