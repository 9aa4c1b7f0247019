#include "app/AppSettings.h"

#include "app/SecretStore.h"

namespace kavrodaw
{
namespace
{
    const juce::Identifier backendAccessTokenKey ("backendAccessToken");
    const juce::Identifier backendRefreshTokenKey ("backendRefreshToken");
    const juce::Identifier backendAccessTokenExpiresAtKey ("backendAccessTokenExpiresAt");
    const juce::Identifier backendUserIdKey ("backendUserId");
    const juce::Identifier backendUserEmailKey ("backendUserEmail");

    juce::int64 expiryFrom (const juce::var& stored)
    {
        if (stored.isInt() || stored.isInt64() || stored.isDouble())
            return (juce::int64) stored;
        return 0;
    }
} // namespace

juce::String AppSettings::getBackendAccessToken()                  { return getSecret (backendAccessTokenKey); }
void AppSettings::setBackendAccessToken (const juce::String& token) { setSecret (backendAccessTokenKey, token); }
juce::String AppSettings::getBackendRefreshToken()                 { return getSecret (backendRefreshTokenKey); }
void AppSettings::setBackendRefreshToken (const juce::String& token) { setSecret (backendRefreshTokenKey, token); }

juce::int64 AppSettings::getBackendAccessTokenExpiresAt()
{
    return expiryFrom (getValue (backendAccessTokenExpiresAtKey));
}

void AppSettings::setBackendAccessTokenExpiresAt (juce::int64 expiresAtMs)
{
    setValue (backendAccessTokenExpiresAtKey, expiresAtMs);
}

juce::String AppSettings::getBackendUserId()                 { return getText (backendUserIdKey); }
void AppSettings::setBackendUserId (const juce::String& userId) { setValue (backendUserIdKey, userId); }
juce::String AppSettings::getBackendUserEmail()              { return getText (backendUserEmailKey); }
void AppSettings::setBackendUserEmail (const juce::String& email) { setValue (backendUserEmailKey, email); }

void AppSettings::setBackendAuth (const juce::String& accessToken, const juce::String& refreshToken, juce::int64 expiresAtMs)
{
    // One lock for the three values, so a reader on another thread never sees a mixed session.
    std::lock_guard<std::recursive_mutex> lock (getLock());
    (void) SecretStore::set (backendAccessTokenKey.toString(), accessToken);
    (void) SecretStore::set (backendRefreshTokenKey.toString(), refreshToken);

    modifyRoot ([&] (juce::DynamicObject& root)
    {
        root.removeProperty (backendAccessTokenKey);
        root.removeProperty (backendRefreshTokenKey);
        root.setProperty (backendAccessTokenExpiresAtKey, expiresAtMs);
        return true;
    });
}

void AppSettings::clearBackendAuth()
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    SecretStore::remove (backendAccessTokenKey.toString());
    SecretStore::remove (backendRefreshTokenKey.toString());

    modifyRoot ([] (juce::DynamicObject& root)
    {
        for (const auto* key : { &backendAccessTokenKey, &backendRefreshTokenKey, &backendAccessTokenExpiresAtKey,
                                 &backendUserIdKey, &backendUserEmailKey })
            root.removeProperty (*key);
        return true;
    });
}

bool AppSettings::hasValidBackendSession()
{
    std::lock_guard<std::recursive_mutex> lock (getLock());
    if (getBackendAccessToken().isEmpty() || getBackendRefreshToken().isEmpty())
        return false;
    return getBackendAccessTokenExpiresAt() > juce::Time::currentTimeMillis();
}
} // namespace kavrodaw
