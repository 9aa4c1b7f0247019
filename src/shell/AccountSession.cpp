#include "shell/AccountSession.h"

#include "app/AppSettings.h"
#include "cloud/BackendAuthClient.h"

namespace kavrodaw
{
static_assert ((int) AccountSession::RestoreResult::noStoredSession == (int) cloud::BackendAuthClient::RestoreResult::NoStoredSession
               && (int) AccountSession::RestoreResult::sessionValid == (int) cloud::BackendAuthClient::RestoreResult::SessionValid
               && (int) AccountSession::RestoreResult::refreshed == (int) cloud::BackendAuthClient::RestoreResult::Refreshed
               && (int) AccountSession::RestoreResult::refreshTokenRejected == (int) cloud::BackendAuthClient::RestoreResult::RefreshRejected
               && (int) AccountSession::RestoreResult::backendUnreachable == (int) cloud::BackendAuthClient::RestoreResult::BackendUnreachable,
               "start-up reads the account client's restore results by number");

juce::String BackendAccountSession::getAccessToken()
{
    return cloud::BackendAuthClient::getInstance().getAccessToken();
}

juce::String BackendAccountSession::getStoredRefreshToken()
{
    return AppSettings::getBackendRefreshToken();
}

void BackendAccountSession::restoreSessionAsync (std::function<void (int)> onResult)
{
    cloud::BackendAuthClient::getInstance().restoreSessionAsync ([onResult = std::move (onResult)] (cloud::BackendAuthClient::RestoreResult result)
    {
        if (onResult != nullptr)
            onResult ((int) result);
    });
}
} // namespace kavrodaw
