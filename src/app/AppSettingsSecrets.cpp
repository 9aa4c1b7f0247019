#include "app/AppSettings.h"

#include "app/SecretStore.h"

namespace kavrodaw
{
juce::StringArray AppSettings::getSecretKeyNames()
{
    return { "anthropicApiKey",     "openaiApiKey",     "googleGeminiApiKey",
             "sampleGenerationApiKey", "transcriptionServerApiKey", "customTranscriptionApiKey",
             "runpodApiKey",        "freesoundApiKey",  "backendAccessToken",
             "backendRefreshToken", "youtubeApiKey" };
}

juce::String AppSettings::getSecret (const juce::Identifier& key)
{
    std::lock_guard<std::recursive_mutex> lock (getLock());

    const auto legacy = getValue (key);
    if (legacy.isVoid())
        return SecretStore::get (key.toString());

    const auto removeClearCopy = [&key]
    {
        modifyRoot ([&key] (juce::DynamicObject& root)
        {
            root.removeProperty (key);
            return true;
        });
    };

    // An empty clear value holds nothing to move and must not hide a stored secret.
    const auto text = legacy.toString();
    if (text.isEmpty())
    {
        removeClearCopy();
        return SecretStore::get (key.toString());
    }

    // Leave the clear copy in place only when the secret store cannot take it: losing the key is worse.
    if (SecretStore::set (key.toString(), text))
        removeClearCopy();
    return text;
}

void AppSettings::setSecret (const juce::Identifier& key, const juce::String& value)
{
    std::lock_guard<std::recursive_mutex> lock (getLock());

    (void) SecretStore::set (key.toString(), value); // a failure is logged there, without the value

    modifyRoot ([&] (juce::DynamicObject& root)
    {
        if (! root.hasProperty (key))
            return false;
        root.removeProperty (key);
        return true;
    });
}

void AppSettings::moveSecretsOutOfSettingsFile()
{
    std::lock_guard<std::recursive_mutex> lock (getLock());

    // Start-up passes here first: a settings file that cannot be read is kept
    // aside now, with the reason in the log, and the program starts on defaults.
    (void) keepDamagedSettingsFileAside();
    for (const auto& name : getSecretKeyNames())
        (void) getSecret (juce::Identifier (name));
}
} // namespace kavrodaw
