#include "cloud/DeviceAuthFlow.h"

#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/BackendRequests.h"
#include "cloud/CloudTiming.h"

namespace kavrodaw::cloud
{
namespace
{
    constexpr int requestTimeoutMs = 10000;
    constexpr size_t maxReplyBytes = 1024 * 1024;

    bool isSuccessfulPoll (int status) { return status >= 200 && status <= 299; }

    juce::var parseFlowReply (const juce::String& body)
    {
        juce::var parsed;
        if (OutsideText::parseJson (body, OutsideText::JsonType::object, parsed, (juce::int64) maxReplyBytes).failed())
            return {};
        return parsed;
    }

    int readInt (const juce::var& object, const char* name)
    {
        const auto& value = object[name];
        if (value.isVoid() || value.isUndefined())
            return 0;
        const auto number = (double) value;
        return (int) juce::jlimit (-1.0e9, 1.0e9, number);
    }

    /** A verification address as the user's browser needs it: absolute, on the backend's origin when relative. */
    juce::String absoluteAddress (const juce::String& address, const juce::String& base)
    {
        if (address.startsWithChar ('/'))
            return base + address;
        return address;
    }
} // namespace

DeviceAuthFlow::DeviceAuthFlow (BackendAuthClient& clientToUse, std::function<void (const Result&)> handler)
    : juce::Thread ("kavrodaw-device-auth"), client (clientToUse), onResult (std::move (handler))
{
}

DeviceAuthFlow::~DeviceAuthFlow()
{
    cancelAndJoin();
}

void DeviceAuthFlow::start()
{
    startThread();
}

void DeviceAuthFlow::cancelAndJoin()
{
    signalThreadShouldExit();
    canceller.cancel();
    notify();
    // The request in flight was cut, so the thread ends promptly; wait for it
    // fully, so nothing can be stored after the cancellation is reported.
    waitForThreadToExit (-1);
    fireResult (Result::Status::Cancelled, {});
}

void DeviceAuthFlow::run()
{
    juce::String error;
    if (! requestDeviceCode (error))
    {
        if (threadShouldExit())
            fireResult (Result::Status::Cancelled, {});
        else
            fireResult (Result::Status::RequestFailed, error);
        return;
    }

    while (! threadShouldExit())
    {
        if (cloud::timing::nowMs() >= codeExpiresAtMs)
        {
            fireResult (Result::Status::Expired, "Device code expired before activation.");
            return;
        }

        wait (cloud::timing::scaledMs (pollIntervalMs.load()));
        if (threadShouldExit())
            break;

        const auto outcome = pollOnce (error);
        if (threadShouldExit())
            break; // nothing is stored once the owner has cancelled

        switch (outcome)
        {
            case PollOutcome::Pending:
                break;

            case PollOutcome::SlowDown:
                pollIntervalMs += 5000;
                Logger::info ("DeviceAuthFlow: slow_down received, polling at " + juce::String (pollIntervalMs.load()) + " ms");
                break;

            case PollOutcome::TokenExpired:
                fireResult (Result::Status::Expired, "Device code expired before activation.");
                return;

            case PollOutcome::GrantRejected:
                fireResult (Result::Status::InvalidGrant, "Backend rejected device code (invalid grant).");
                return;

            case PollOutcome::TransientError:
                Logger::warning ("DeviceAuthFlow: transient poll error -- " + error);
                break;

            case PollOutcome::Authorized:
                AppSettings::setBackendAuth (accessToken, refreshToken, tokenExpiresAtMs);
                // The identity is fetched here, not on the message thread, which would block on it.
                (void) client.fetchAndCacheUserIdentity();
                fireResult (Result::Status::Success, {});
                return;
        }
    }

    if (threadShouldExit())
        fireResult (Result::Status::Cancelled, {});
}

juce::String DeviceAuthFlow::postJson (const juce::String& url, const juce::String& body, int& status)
{
    status = 0;
    cloud::HttpStream::Options options;
    options.method = "POST";
    options.headers = cloud::makeBackendHeaders (url, {}, cloud::makeRequestId(), {});
    options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    options.connectTimeoutMs = requestTimeoutMs;
    options.idleTimeoutMs = requestTimeoutMs;
    options.canceller = &canceller;

    const auto result = cloud::fetch (url, std::move (options), maxReplyBytes);
    if (! result.connected)
        return {};
    status = result.status;
    return result.getBodyText();
}

bool DeviceAuthFlow::requestDeviceCode (juce::String& error)
{
    const auto base = BackendAuthClient::getBaseUrl();
    int status = 0;
    const auto body = postJson (base + "/auth/device/code", "{}", status);

    if (status == 0)
    {
        error = "Could not reach the Kavro backend. Check your connection.";
        return false;
    }
    if (! isSuccessfulPoll (status))
    {
        error = "Backend returned HTTP " + juce::String (status) + " from /auth/device/code.";
        return false;
    }

    const auto reply = parseFlowReply (body);
    if (! reply.isObject())
    {
        error = "Backend returned a malformed device-code response.";
        return false;
    }

    deviceCode = reply["device_code"].toString();
    if (deviceCode.isEmpty())
    {
        error = "Backend response missing device_code.";
        return false;
    }

    BackendAuthClient::DeviceCodePresentation presentation;
    presentation.userCode = reply["user_code"].toString();
    presentation.verificationUrl = absoluteAddress (reply["verification_url"].toString(), base);
    presentation.verificationUrlComplete = absoluteAddress (reply["verification_url_complete"].toString(), base);

    const auto intervalSeconds = readInt (reply, "interval");
    const auto expiresInSeconds = readInt (reply, "expires_in");

    pollIntervalMs = intervalSeconds > 0 ? (int) juce::jmin ((juce::int64) intervalSeconds * 1000, (juce::int64) 3600000)
                                         : defaultPollIntervalMs;
    const auto lifetimeMs = expiresInSeconds > 0 ? juce::jmin ((juce::int64) expiresInSeconds * 1000, maxCodeLifetimeMs)
                                                 : maxCodeLifetimeMs;
    codeExpiresAtMs = cloud::timing::nowMs() + lifetimeMs;
    presentation.expiresAtMs = codeExpiresAtMs;

    client.setState (BackendAuthClient::State::WaitingForActivation);
    client.notifyCodeAvailable (presentation);
    return true;
}

DeviceAuthFlow::PollOutcome DeviceAuthFlow::pollOnce (juce::String& error)
{
    auto* request = new juce::DynamicObject(); // owned by the var
    request->setProperty ("device_code", deviceCode);

    int status = 0;
    const auto body = postJson (BackendAuthClient::getBaseUrl() + "/auth/device/token",
                                JsonWriter::toString (juce::var (request), true), status);

    int expiresInSeconds = 0;
    const auto outcome = classifyTokenResponse (status, body, accessToken, refreshToken, expiresInSeconds, error);
    if (outcome == PollOutcome::Authorized)
        tokenExpiresAtMs = cloud::timing::nowMs() + (juce::int64) expiresInSeconds * 1000;
    return outcome;
}

DeviceAuthFlow::PollOutcome DeviceAuthFlow::classifyTokenResponse (int status, const juce::String& body,
                                                                   juce::String& access, juce::String& refresh,
                                                                   int& expiresInSeconds, juce::String& error)
{
    access = {};
    refresh = {};
    expiresInSeconds = 0;
    error = {};

    if (status == 0)
    {
        error = "Network unreachable.";
        return PollOutcome::TransientError;
    }

    const auto reply = parseFlowReply (body);

    if (! isSuccessfulPoll (status))
    {
        const auto code = reply["error"].toString();
        if (code == "authorization_pending") return PollOutcome::Pending;
        if (code == "slow_down")             return PollOutcome::SlowDown;
        if (code == "expired_token")         return PollOutcome::TokenExpired;
        if (code == "invalid_grant")         return PollOutcome::GrantRejected;

        error = "Backend returned HTTP " + juce::String (status);
        if (code.isNotEmpty())
            error << " (" << code << ")";
        return PollOutcome::TransientError;
    }

    if (! reply.isObject())
    {
        error = "Malformed token response.";
        return PollOutcome::TransientError;
    }

    access = reply["access_token"].toString();
    refresh = reply["refresh_token"].toString();
    expiresInSeconds = readInt (reply, "expires_in");

    if (access.isNotEmpty() && refresh.isNotEmpty() && expiresInSeconds > 0)
        return PollOutcome::Authorized;

    access = {};
    refresh = {};
    expiresInSeconds = 0;
    error = "Token response missing required fields.";
    return PollOutcome::TransientError;
}

void DeviceAuthFlow::fireResult (Result::Status status, const juce::String& message)
{
    bool expected = false;
    if (! resultFired.compare_exchange_strong (expected, true))
        return;

    if (onResult)
        juce::MessageManager::callAsync ([handler = std::move (onResult), result = Result { status, message }]
        {
            handler (result);
        });
}
} // namespace kavrodaw::cloud
