#pragma once

#include "app/AppSettings.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace kavrodaw::test
{
/** Forces the secret store's private-file backend while it lives, so tests never touch a real keyring. */
class ScopedFileSecretStore final
{
public:
    ScopedFileSecretStore()
    {
        if (const char* old = std::getenv ("KAVRO_SECRET_STORE"))
        {
            hadOld = true;
            oldValue = old;
        }
        ::setenv ("KAVRO_SECRET_STORE", "file", 1);
    }

    ~ScopedFileSecretStore()
    {
        if (hadOld)
            ::setenv ("KAVRO_SECRET_STORE", oldValue.toRawUTF8(), 1);
        else
            ::unsetenv ("KAVRO_SECRET_STORE");
    }

private:
    bool hadOld = false;
    juce::String oldValue;
};

/** Writes the settings file with the given text (JSON or not), creating the folder. */
inline void writeSettingsText (const juce::String& text)
{
    const auto file = AppSettings::getSettingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}

/** The settings file's text, "" when it does not exist. */
inline juce::String readSettingsText()
{
    return AppSettings::getSettingsFile().loadFileAsString();
}

/** A JSON text in the one-line form the store writes, for comparing stored values. */
inline juce::String normalisedJson (const juce::String& json)
{
    return juce::JSON::toString (juce::JSON::parse (json), true);
}

/** The stored value of one key in the same one-line form ("" when absent). */
inline juce::String storedJson (const juce::Identifier& key)
{
    const auto value = AppSettings::getValue (key);
    return value.isVoid() ? juce::String() : juce::JSON::toString (value, true);
}

/** The names of the root's keys in file order. */
inline juce::StringArray rootKeys()
{
    juce::StringArray keys;
    const auto root = AppSettings::loadRoot();
    for (auto& property : root.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    return keys;
}
} // namespace kavrodaw::test
