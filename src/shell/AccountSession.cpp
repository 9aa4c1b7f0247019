#include "shell/AccountSession.h"

#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"

namespace kavrodaw
{
static_assert ((int) AccountSession::RestoreResult::noStoredSession == (int) BackendAuthClient::RestoreResult::NoStoredSession
               && (int) AccountSession::RestoreResult::sessionValid == (int) BackendAuthClient::RestoreResult::SessionValid
               && (int) AccountSession::RestoreResult::refreshed == (int) BackendAuthClient::RestoreResult::Refreshed
               && (int) AccountSession::RestoreResult::refreshTokenRejected == (int) BackendAuthClient::RestoreResult::RefreshRejected
               && (int) AccountSession::RestoreResult::backendUnreachable == (int) BackendAuthClient::RestoreResult::BackendUnreachable,
               "start-up reads the account client's restore results by number");

juce::String BackendAccountSession::getAccessToken()
{
    return BackendAuthClient::getInstance().getAccessToken();
}

juce::String BackendAccountSession::getStoredRefreshToken()
{
    return AppSettings::getBackendRefreshToken();
}

void BackendAccountSession::restoreSessionAsync (std::function<void (int)> onResult)
{
    BackendAuthClient::getInstance().restoreSessionAsync ([onResult = std::move (onResult)] (BackendAuthClient::RestoreResult result)
    {
        if (onResult != nullptr)
            onResult ((int) result);
    });
}
} // namespace kavrodaw
