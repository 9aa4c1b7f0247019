#include "cloud/BackendAuthClient.h"

#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/NetworkAddress.h"
#include "app/OutsideText.h"
#include "cloud/BackendRequests.h"
#include "cloud/BackgroundWorkers.h"
#include "cloud/CloudTiming.h"
#include "cloud/DeviceAuthFlow.h"

#include <cstdlib>

namespace kavrodaw::cloud
{
namespace
{
    const juce::Identifier backendBaseUrlKey ("backendBaseUrl");

    /** Largest account reply read (tokens, identity). */
    constexpr size_t maxAccountReplyBytes = 1024 * 1024;
    constexpr int accountRequestTimeoutMs = 10000;
    constexpr int refreshRetryPauseMs = 2000;

    bool isSuccess (int status) { return status >= 200 && status <= 299; }

    juce::var parseObject (const juce::String& body)
    {
        juce::var parsed;
        if (OutsideText::parseJson (body, OutsideText::JsonType::object, parsed, (juce::int64) maxAccountReplyBytes).failed())
            return {};
        return parsed;
    }

    /** POSTs {"refresh_token": token} to the base's path, as the account calls that take the refresh token do. */
    cloud::HttpResult postRefreshToken (const juce::String& base, const char* path, const juce::String& refreshToken,
                                        cloud::RequestCanceller* canceller)
    {
        auto* body = new juce::DynamicObject(); // owned by the var
        body->setProperty ("refresh_token", refreshToken);
        const auto json = JsonWriter::toString (juce::var (body), true);

        cloud::HttpStream::Options options;
        options.method = "POST";
        options.headers = cloud::makeBackendHeaders (base, {}, cloud::makeRequestId(), {});
        options.body.append (json.toRawUTF8(), json.getNumBytesAsUTF8());
        options.connectTimeoutMs = accountRequestTimeoutMs;
        options.idleTimeoutMs = accountRequestTimeoutMs;
        options.canceller = canceller;
        return cloud::fetch (base + path, std::move (options), maxAccountReplyBytes);
    }
} // namespace

struct BackendAuthClient::RestoreThread
{
    std::thread thread;
    cloud::RequestCanceller canceller;
};

BackendAuthClient& BackendAuthClient::getInstance()
{
    static BackendAuthClient instance;
    return instance;
}

BackendAuthClient::BackendAuthClient()
{
    state.store (AppSettings::getBackendAccessToken().isNotEmpty() ? State::SignedIn : State::SignedOut);
}

BackendAuthClient::~BackendAuthClient()
{
    std::unique_ptr<DeviceAuthFlow> running;
    {
        std::lock_guard<std::mutex> guard (flowLock);
        running = std::move (flow);
    }
    running.reset(); // cancels and joins
    stopRestoreThread();
}

juce::String BackendAuthClient::getBaseUrl()
{
    juce::String fromEnvironment;
    if (const char* value = std::getenv (baseUrlEnvironmentVariable))
        fromEnvironment = juce::String::fromUTF8 (value).trimEnd();

    return kavrodaw::chooseBaseUrl ("BackendAuthClient",
                               { fromEnvironment, AppSettings::getValue (backendBaseUrlKey).toString().trimEnd() },
                               defaultBaseUrl);
}

juce::String BackendAuthClient::getAccessToken() const { return AppSettings::getBackendAccessToken(); }
juce::String BackendAuthClient::getUserEmail() const   { return AppSettings::getBackendUserEmail(); }
juce::String BackendAuthClient::getUserId() const      { return AppSettings::getBackendUserId(); }

bool BackendAuthClient::isSignedIn() const
{
    std::lock_guard<std::recursive_mutex> guard (AppSettings::getLock());
    return AppSettings::getBackendAccessToken().isNotEmpty() && AppSettings::getBackendRefreshToken().isNotEmpty()
        && cloud::timing::nowMs() < AppSettings::getBackendAccessTokenExpiresAt();
}

//==============================================================================
juce::String BackendAuthClient::getAuthHeader()
{
    if (! refreshAccessTokenIfNeeded())
    {
        // A refresh that failed other than by a rejection leaves the stored
        // token; it still works until it expires.
        std::lock_guard<std::recursive_mutex> guard (AppSettings::getLock());
        const auto token = AppSettings::getBackendAccessToken();
        if (token.isEmpty() || cloud::timing::nowMs() >= AppSettings::getBackendAccessTokenExpiresAt())
            return {};
        return "Authorization: Bearer " + token;
    }

    const auto token = AppSettings::getBackendAccessToken();
    return token.isNotEmpty() ? "Authorization: Bearer " + token : juce::String();
}

bool BackendAuthClient::refreshAccessTokenIfNeeded()
{
    if (AppSettings::getBackendRefreshToken().isEmpty())
        return false;

    const auto remainingMs = [] { return AppSettings::getBackendAccessTokenExpiresAt() - cloud::timing::nowMs(); };
    if (remainingMs() > refreshMarginMs)
        return AppSettings::getBackendAccessToken().isNotEmpty();

    std::lock_guard<std::mutex> refreshGuard (refreshLock);

    // Another caller may have refreshed, or been refused, while this one waited.
    if (remainingMs() > refreshMarginMs)
        return AppSettings::getBackendAccessToken().isNotEmpty();
    const auto refreshToken = AppSettings::getBackendRefreshToken();
    if (refreshToken.isEmpty())
        return false;

    state.store (State::Refreshing);

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (cloud::timing::scaledMs (refreshRetryPauseMs));

        const auto reply = postRefresh (refreshToken, nullptr);
        if (isSuccess (reply.status) && applyRefreshSuccess (refreshToken, reply.body))
        {
            moveRefreshingBackToSignedIn();
            return true;
        }

        if (reply.status == 401)
        {
            AppSettings::clearBackendAuth();
            state.store (State::SignedOut);
            Logger::warning (attempt == 0 ? "BackendAuthClient: refresh token rejected (401); cleared."
                                          : "BackendAuthClient: refresh token rejected (401, retry); cleared.");
            return false;
        }

        if (attempt == 1)
        {
            Logger::warning ("BackendAuthClient: refresh failed (status=" + juce::String (reply.status)
                             + "); leaving tokens on disk.");
            moveRefreshingBackToSignedIn();
        }
    }
    return false;
}

void BackendAuthClient::moveRefreshingBackToSignedIn()
{
    auto expected = State::Refreshing;
    state.compare_exchange_strong (expected, State::SignedIn);
}

BackendAuthClient::RefreshReply BackendAuthClient::postRefresh (const juce::String& refreshToken, cloud::RequestCanceller* canceller)
{
    const auto result = postRefreshToken (getBaseUrl(), "/auth/refresh", refreshToken, canceller);
    return { result.status, result.connected ? result.getBodyText() : juce::String() };
}

bool BackendAuthClient::applyRefreshSuccess (const juce::String& refreshToken, const juce::String& body)
{
    const auto reply = parseObject (body);
    const auto accessToken = reply["access_token"].toString();
    const auto expiresInSeconds = reply.hasProperty ("expires_in") ? (juce::int64) reply["expires_in"] : 0;

    if (accessToken.isEmpty() || expiresInSeconds <= 0)
        return false;

    // A refresh token in the answer is not taken: the one sent stays.
    AppSettings::setBackendAuth (accessToken, refreshToken, cloud::timing::nowMs() + expiresInSeconds * 1000);
    return true;
}

bool BackendAuthClient::fetchAndCacheUserIdentity()
{
    const auto accessToken = AppSettings::getBackendAccessToken();
    if (accessToken.isEmpty())
        return false;

    const auto base = getBaseUrl();
    cloud::HttpStream::Options options;
    options.headers.add ("Authorization: Bearer " + accessToken);
    options.headers.add ("X-Request-Id: " + cloud::makeRequestId());
    options.connectTimeoutMs = accountRequestTimeoutMs;
    options.idleTimeoutMs = accountRequestTimeoutMs;

    const auto result = cloud::fetch (base + "/me", std::move (options), maxAccountReplyBytes);
    if (! result.connected || ! isSuccess (result.status))
    {
        Logger::warning ("BackendAuthClient: GET /me failed (status=" + juce::String (result.status) + ")");
        return false;
    }

    juce::String text;
    if (const auto readable = result.readBodyText (text); readable.failed())
    {
        Logger::warning ("BackendAuthClient: GET /me refused, " + readable.getErrorMessage());
        return false;
    }
    const auto identity = parseObject (text);
    if (! identity.isObject())
        return false;

    if (const auto userId = identity["user_id"].toString(); userId.isNotEmpty())
        AppSettings::setBackendUserId (userId);
    if (const auto email = identity["email"].toString(); email.isNotEmpty())
        AppSettings::setBackendUserEmail (email);
    return true;
}

//==============================================================================
void BackendAuthClient::addStateListener (StateListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> guard (listenerLock);
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void BackendAuthClient::removeStateListener (StateListener* listener)
{
    std::lock_guard<std::mutex> guard (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void BackendAuthClient::setState (State newState)
{
    state.store (newState);
    juce::MessageManager::callAsync ([this, newState]
    {
        std::lock_guard<std::mutex> guard (listenerLock);
        for (auto* listener : listeners)
            listener->backendAuthStateChanged (newState);
    });
}

void BackendAuthClient::notifyCodeAvailable (const DeviceCodePresentation& presentation)
{
    juce::MessageManager::callAsync ([this, presentation]
    {
        std::lock_guard<std::mutex> guard (listenerLock);
        for (auto* listener : listeners)
            listener->backendAuthCodeAvailable (presentation);
    });
}

//==============================================================================
void BackendAuthClient::startDeviceAuthFlow (std::function<void (const DeviceAuthFlowResult&)> onResult)
{
    {
        std::lock_guard<std::mutex> guard (flowLock);
        // The replaced flow's late result carries an old generation and is ignored.
        ++flowGeneration;
        flow.reset();
    }

    setState (State::RequestingCode);

    const auto generation = flowGeneration.load();
    auto newFlow = std::make_unique<DeviceAuthFlow> (*this,
        [this, generation, onResult = std::move (onResult)] (const DeviceAuthFlowResult& result)
        {
            handleFlowResult (generation, result, onResult);
        });

    std::unique_ptr<DeviceAuthFlow> stale;
    {
        std::lock_guard<std::mutex> guard (flowLock);
        stale = std::move (flow);
        flow = std::move (newFlow);
        flow->start();
    }
}

void BackendAuthClient::handleFlowResult (juce::uint64 generation, const DeviceAuthFlowResult& result,
                                          const std::function<void (const DeviceAuthFlowResult&)>& onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (generation != flowGeneration.load())
        return;

    // On success the flow has stored the tokens and fetched the identity on its own thread.
    setState (result.status == DeviceAuthFlowResult::Status::Success ? State::SignedIn : State::SignedOut);

    std::unique_ptr<DeviceAuthFlow> finished;
    {
        std::lock_guard<std::mutex> guard (flowLock);
        if (generation == flowGeneration.load())
            finished = std::move (flow);
    }
    finished.reset();

    if (onResult)
        onResult (result);
}

std::unique_ptr<DeviceAuthFlow> BackendAuthClient::detachFlow()
{
    std::lock_guard<std::mutex> guard (flowLock);
    return std::move (flow);
}

void BackendAuthClient::cancelDeviceAuthFlow()
{
    detachFlow().reset(); // cancels and joins outside the lock; the flow reports Cancelled
}

void BackendAuthClient::signOut()
{
    detachFlow().reset();
    // The backend forgets the device too, so that the refresh token left on disk or in a
    // backup refreshes nothing; the app is signed out at once whatever the backend says.
    if (const auto refreshToken = AppSettings::getBackendRefreshToken(); refreshToken.isNotEmpty())
    {
        const auto started = cloud::BackgroundWorkers::getInstance().start ("kavrodaw.BackendRevoke",
            [base = getBaseUrl(), refreshToken] (cloud::RequestCanceller& canceller)
            {
                const auto result = postRefreshToken (base, "/auth/revoke", refreshToken, &canceller);
                if (isSuccess (result.status))
                    Logger::info ("BackendAuthClient: the backend revoked this device's tokens");
                else
                    Logger::warning ("BackendAuthClient: could not revoke the tokens at sign-out (status="
                                     + juce::String (result.status) + ")");
            });
        if (! started)
            Logger::warning ("BackendAuthClient: quitting; the tokens were not revoked at sign-out");
    }
    AppSettings::clearBackendAuth();
    setState (State::SignedOut);
}

//==============================================================================
BackendAuthClient::RestoreResult BackendAuthClient::restoreSession()
{
    return restoreSessionUsing (nullptr);
}

BackendAuthClient::RestoreResult BackendAuthClient::restoreSessionUsing (cloud::RequestCanceller* canceller)
{
    const auto refreshToken = AppSettings::getBackendRefreshToken();
    if (refreshToken.isEmpty())
        return RestoreResult::NoStoredSession;

    if (isSignedIn())
    {
        state.store (State::SignedIn);
        return RestoreResult::SessionValid;
    }

    setState (State::Refreshing);

    const auto reply = postRefresh (refreshToken, canceller);
    if (isSuccess (reply.status) && applyRefreshSuccess (refreshToken, reply.body))
    {
        setState (State::SignedIn);
        return RestoreResult::Refreshed;
    }

    if (reply.status == 401 || isSuccess (reply.status))
    {
        AppSettings::clearBackendAuth();
        setState (State::SignedOut);
        return RestoreResult::RefreshRejected;
    }

    setState (State::SignedOut);
    return RestoreResult::BackendUnreachable;
}

void BackendAuthClient::restoreSessionAsync (std::function<void (RestoreResult)> onDone)
{
    if (AppSettings::getBackendRefreshToken().isEmpty())
    {
        if (onDone)
            juce::MessageManager::callAsync ([onDone = std::move (onDone)] { onDone (RestoreResult::NoStoredSession); });
        return;
    }

    stopRestoreThread();

    auto next = std::make_unique<RestoreThread>();
    auto* raw = next.get();
    {
        std::lock_guard<std::mutex> guard (flowLock);
        restoreThread = std::move (next);
        // The thread's object outlives it: stopRestoreThread joins before deleting.
        raw->thread = std::thread ([this, canceller = &raw->canceller, onDone = std::move (onDone)]
        {
            juce::Thread::setCurrentThreadName ("kavrodaw.BackendAuthRestore");
            const auto result = restoreSessionUsing (canceller);
            if (result == RestoreResult::SessionValid || result == RestoreResult::Refreshed)
                (void) fetchAndCacheUserIdentity();
            if (onDone)
                juce::MessageManager::callAsync ([onDone, result] { onDone (result); });
        });
    }
}

void BackendAuthClient::stopRestoreThread()
{
    std::unique_ptr<RestoreThread> old;
    {
        std::lock_guard<std::mutex> guard (flowLock);
        old = std::move (restoreThread);
    }
    if (old == nullptr)
        return;

    // Its one request is cut at once, so the join is short.
    old->canceller.cancel();
    if (old->thread.joinable())
        old->thread.join();
}

void BackendAuthClient::resetForTesting()
{
    detachFlow().reset();
    stopRestoreThread();
    ++flowGeneration;
    state.store (AppSettings::getBackendAccessToken().isNotEmpty() ? State::SignedIn : State::SignedOut);
}
} // namespace kavrodaw::cloud
