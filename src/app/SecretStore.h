#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw
{
/** Keeps the user's service keys and account tokens out of "settings.json".

    A secret lives in the desktop keyring (the freedesktop Secret Service, through
    libsecret) when a Secret Service runs on the session bus; otherwise, or when
    the keyring refuses a write, in "secrets.json" beside the settings file, a file
    that only the user may read or write (mode 0600, written through a private
    temporary file and renamed into place). Setting KAVRO_SECRET_STORE=file in the
    environment forces the file.

    Secrets are named by the settings key they replace. Values never reach the
    log; use mask() wherever a secret is shown. Every call is serialised by one
    process-wide lock; callable from any thread except the audio thread.
*/
class SecretStore final
{
public:
    enum class Backend
    {
        keyring,
        file
    };

    /** The stored secret, or "" when there is none. */
    static juce::String get (const juce::String& name);

    /** Stores a secret; an empty value removes it. Returns false when neither backend could keep it. */
    static bool set (const juce::String& name, const juce::String& value);

    /** Removes a secret from every backend. */
    static void remove (const juce::String& name);

    /** True when a secret of this name is stored. */
    static bool contains (const juce::String& name);

    /** The backend that new secrets go to now. The keyring probe runs once per process and is bounded. */
    static Backend getBackend();

    /** Asks the session bus now, with a short time-out and without starting anything,
        whether a Secret Service runs or can be started. getBackend asks once per process.
    */
    static bool isSecretServiceReachable();

    /** "secrets.json" in the application-data folder. */
    static juce::File getSecretsFile();

    /** A secret as it may be shown: "" for an empty value, "****" for one of 8 characters
        or fewer, otherwise "****" followed by its last 4 characters.
    */
    static juce::String mask (const juce::String& secret);

private:
    SecretStore() = delete;
};
} // namespace kavrodaw
