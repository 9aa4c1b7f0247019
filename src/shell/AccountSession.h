#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kavrodaw
{
/** What start-up asks of the user's backend account: whether a session is
    stored, and restoring it. The account client is reached through this.
*/
class AccountSession
{
public:
    /** The outcome of a session restore. */
    enum class RestoreResult : int
    {
        noStoredSession = 0,
        sessionValid = 1,
        refreshed = 2,
        refreshTokenRejected = 3,
        backendUnreachable = 4
    };

    virtual ~AccountSession() = default;

    /** The access token held now; empty when none. */
    virtual juce::String getAccessToken() = 0;

    /** The stored refresh token; empty when none. */
    virtual juce::String getStoredRefreshToken() = 0;

    /** Restores the session off the message thread and delivers the result
        (a RestoreResult value, or any other number) on the message thread.
    */
    virtual void restoreSessionAsync (std::function<void (int result)> onResult) = 0;
};

/** The account session of the process-wide account client: its tokens, and
    its restore on a thread of its own.
*/
class BackendAccountSession final : public AccountSession
{
public:
    juce::String getAccessToken() override;
    juce::String getStoredRefreshToken() override;
    void restoreSessionAsync (std::function<void (int)> onResult) override;
};
} // namespace kavrodaw
