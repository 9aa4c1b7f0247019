#pragma once

#include "cloud/HttpStream.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrodaw::cloud
{
class DeviceAuthFlow;

/** The process-wide client of the user's account with the backend service.

    It knows the backend's base address, keeps the sign-in state (listeners hear
    of it on the message thread), hands every backend client a bearer header,
    refreshing the access token shortly before it expires, restores the stored
    session on a thread of its own, fetches the account's identity and owns the
    device-code sign-in. The tokens live in the settings store (secrets in the
    secret store); the client keeps no copy of them.
*/
class BackendAuthClient final
{
public:
    enum class State : int
    {
        SignedOut = 0,
        RequestingCode = 1,
        WaitingForActivation = 2,
        SignedIn = 3,
        Refreshing = 4
    };

    struct DeviceCodePresentation
    {
        juce::String userCode;
        juce::String verificationUrl;
        juce::String verificationUrlComplete;
        juce::int64 expiresAtMs = 0;
    };

    struct DeviceAuthFlowResult
    {
        enum class Status : int
        {
            Success = 0,
            Cancelled = 1,
            Expired = 2,
            RequestFailed = 3,
            InvalidGrant = 4
        };

        Status status = Status::Cancelled;
        juce::String message;
    };

    enum class RestoreResult : int
    {
        NoStoredSession = 0,
        SessionValid = 1,
        Refreshed = 2,
        RefreshRejected = 3,
        BackendUnreachable = 4
    };

    class StateListener
    {
    public:
        virtual ~StateListener() = default;
        virtual void backendAuthStateChanged (State newState) = 0;
        virtual void backendAuthCodeAvailable (const DeviceCodePresentation& presentation) { juce::ignoreUnused (presentation); }
    };

    /** The address used when neither the environment nor the settings give one:
        the local backend service that runs beside Kavro.
    */
    static constexpr const char* defaultBaseUrl = "http://127.0.0.1:47615";
    static constexpr const char* baseUrlEnvironmentVariable = "KAVRODAW_BACKEND_URL";

    static BackendAuthClient& getInstance();

    /** "KAVRODAW_BACKEND_URL" (trailing white space removed) when set and not
        blank, else the "backendBaseUrl" setting when not blank, else
        defaultBaseUrl. An address that may not carry the account's tokens
        (neither https nor http on a loopback host) is refused with one warning
        and the default is used. Read anew on every call.
    */
    static juce::String getBaseUrl();

    State getState() const { return state.load(); }
    juce::String getAccessToken() const;
    bool isSignedIn() const;
    juce::String getUserEmail() const;
    juce::String getUserId() const;

    /** "Authorization: Bearer <token>", or "" when no usable token exists. May
        block while the token is refreshed; for worker threads.
    */
    juce::String getAuthHeader();

    /** Refreshes an access token that expires within five minutes; true when a
        usable access token is stored afterwards. Any thread; blocking.
    */
    bool refreshAccessTokenIfNeeded();

    /** Reads "/me" and stores the account's id and e-mail; true when the answer was a JSON object. */
    bool fetchAndCacheUserIdentity();

    void addStateListener (StateListener* listener);
    void removeStateListener (StateListener* listener);

    /** Message thread. */
    void startDeviceAuthFlow (std::function<void (const DeviceAuthFlowResult&)> onResult);
    void cancelDeviceAuthFlow();
    void signOut();

    /** Message thread; onDone hears the result on the message thread. */
    void restoreSessionAsync (std::function<void (RestoreResult)> onDone);

    /** Blocking; run on the restore thread (or a test's). */
    RestoreResult restoreSession();

    /** Used by the device-code flow from its own thread. */
    void setState (State newState);
    void notifyCodeAvailable (const DeviceCodePresentation& presentation);

    /** Milliseconds before expiry at which the access token is refreshed. */
    static constexpr juce::int64 refreshMarginMs = 300000;

    /** Ends any flow and restore, and takes the state from the stored session again. For tests. */
    void resetForTesting();

    ~BackendAuthClient();

private:
    BackendAuthClient();

    struct RefreshReply
    {
        int status = 0;
        juce::String body;
    };

    RestoreResult restoreSessionUsing (cloud::RequestCanceller* canceller);
    RefreshReply postRefresh (const juce::String& refreshToken, cloud::RequestCanceller* canceller);
    bool applyRefreshSuccess (const juce::String& refreshToken, const juce::String& body);
    void moveRefreshingBackToSignedIn();
    void handleFlowResult (juce::uint64 generation, const DeviceAuthFlowResult& result,
                           const std::function<void (const DeviceAuthFlowResult&)>& onResult);
    std::unique_ptr<DeviceAuthFlow> detachFlow();
    void stopRestoreThread();

    std::atomic<State> state { State::SignedOut };

    std::mutex listenerLock;
    std::vector<StateListener*> listeners;

    std::mutex flowLock;
    std::unique_ptr<DeviceAuthFlow> flow;
    std::atomic<juce::uint64> flowGeneration { 0 };

    std::mutex refreshLock;

    struct RestoreThread;
    std::unique_ptr<RestoreThread> restoreThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackendAuthClient)
};
} // namespace kavrodaw::cloud
