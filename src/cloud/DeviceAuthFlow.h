#pragma once

#include "cloud/BackendAuthClient.h"

#include <atomic>
#include <functional>

namespace kavrodaw::cloud
{
/** Signs the user in with a device code: asks the backend for a code, has the
    client show it, polls until the user has approved it on the activation
    page, then stores the tokens and the account's identity. Runs on a thread
    of its own and reports exactly one result, on the message thread.
*/
class DeviceAuthFlow final : public juce::Thread
{
public:
    using Result = BackendAuthClient::DeviceAuthFlowResult;

    enum class PollOutcome : int
    {
        Pending = 0,
        SlowDown = 1,
        TokenExpired = 2,
        GrantRejected = 3,
        TransientError = 4,
        Authorized = 5
    };

    static constexpr int defaultPollIntervalMs = 5000;
    static constexpr juce::int64 maxCodeLifetimeMs = 600000;

    DeviceAuthFlow (BackendAuthClient& client, std::function<void (const Result&)> onResult);
    ~DeviceAuthFlow() override;

    void start();

    /** Cuts the request in flight, ends the thread and waits for it, then
        reports Cancelled unless a result was reported. Any thread but the flow's.
    */
    void cancelAndJoin();

    void run() override;

    /** The verdict on one answer to a token poll (outputs emptied first). */
    static PollOutcome classifyTokenResponse (int status, const juce::String& body, juce::String& accessToken,
                                              juce::String& refreshToken, int& expiresInSeconds, juce::String& error);

    /** The pause before the next poll, as the protocol counts it (unscaled). */
    int getPollIntervalMs() const { return pollIntervalMs.load(); }

private:
    bool requestDeviceCode (juce::String& error);
    PollOutcome pollOnce (juce::String& error);
    void fireResult (Result::Status status, const juce::String& message);
    juce::String postJson (const juce::String& url, const juce::String& body, int& status);

    BackendAuthClient& client;
    std::function<void (const Result&)> onResult;
    std::atomic<bool> resultFired { false };
    juce::String deviceCode;
    juce::int64 codeExpiresAtMs = 0;
    std::atomic<int> pollIntervalMs { defaultPollIntervalMs };
    juce::String accessToken;
    juce::String refreshToken;
    juce::int64 tokenExpiresAtMs = 0;
    cloud::RequestCanceller canceller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceAuthFlow)
};
} // namespace kavrodaw::cloud
