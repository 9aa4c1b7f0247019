#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "support/TempAppData.h"

using namespace kavrodaw;

TEST (AppSettingsAccount, SessionIsValidOnlyWithBothTokensAndALaterExpiry)
{
    struct Case { const char* label; const char* access; const char* refresh; juce::int64 offsetMs; bool valid; };
    const Case cases[] = {
        { "both, a minute ahead", "acc", "ref", 60000, true },
        { "both, expired", "acc", "ref", -1000, false },
        { "no refresh token", "acc", "", 60000, false },
        { "no access token", "", "ref", 60000, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::TempAppData appData;
        test::ScopedFileSecretStore secrets;
        AppSettings::setBackendAuth (c.access, c.refresh, juce::Time::currentTimeMillis() + c.offsetMs);
        EXPECT_EQ (AppSettings::hasValidBackendSession(), c.valid);
    }

    test::TempAppData appData;
    test::ScopedFileSecretStore secrets;
    AppSettings::setBackendAuth ("acc", "ref", juce::Time::currentTimeMillis());
    EXPECT_FALSE (AppSettings::hasValidBackendSession()); // the comparison is strict
}

TEST (AppSettingsAccount, ExpiryIsReadOnlyFromNumbers)
{
    struct Case { const char* stored; juce::int64 expected; };
    const Case cases[] = {
        { "1700000000000", 1700000000000 },
        { "1700000000000.9", 1700000000000 },
        { "\"1700000000000\"", 0 },
        { "true", 0 },
        { "12", 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        test::TempAppData appData;
        test::writeSettingsText (juce::String ("{\"backendAccessTokenExpiresAt\":") + c.stored + "}");
        EXPECT_EQ (AppSettings::getBackendAccessTokenExpiresAt(), c.expected);
    }
}

TEST (AppSettingsAccount, ClearingRemovesTheSessionAndKeepsEverythingElse)
{
    test::TempAppData appData;
    test::ScopedFileSecretStore secrets;
    AppSettings::setThemeName ("light");
    AppSettings::setBackendUserId ("user-1");
    AppSettings::setBackendUserEmail ("u@example.com");
    AppSettings::setBackendAuth ("access-token-abcdef", "refresh-token-abcdef", 4102444800000);

    EXPECT_EQ (AppSettings::getBackendUserId(), "user-1"); // setBackendAuth leaves the identity alone
    EXPECT_EQ (AppSettings::getBackendAccessToken(), "access-token-abcdef");
    EXPECT_EQ (AppSettings::getBackendRefreshToken(), "refresh-token-abcdef");
    EXPECT_EQ (AppSettings::getBackendAccessTokenExpiresAt(), 4102444800000);

    AppSettings::clearBackendAuth();
    EXPECT_EQ (test::rootKeys(), juce::StringArray ({ "themeName" }));
    EXPECT_EQ (AppSettings::getBackendAccessToken(), "");
    EXPECT_EQ (AppSettings::getBackendRefreshToken(), "");
    EXPECT_EQ (AppSettings::getBackendUserEmail(), "");
    EXPECT_FALSE (AppSettings::hasValidBackendSession());
}
