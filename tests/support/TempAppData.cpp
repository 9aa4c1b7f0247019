#include "support/TempAppData.h"

#include "app/UserFolders.h"

#include <cstdlib>

namespace kavrodaw::test
{
namespace
{
    bool readEnv (const char* name, juce::String& value)
    {
        if (const char* v = std::getenv (name))
        {
            value = juce::String::fromUTF8 (v);
            return true;
        }
        return false;
    }

    void restoreEnv (const char* name, bool had, const juce::String& value)
    {
        if (had)
            ::setenv (name, value.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
} // namespace

TempAppData::TempAppData()
{
    root = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("kavro-test-" + juce::Uuid().toString());
    root.createDirectory();
    root.getChildFile (".config").createDirectory();

    hadHome = readEnv ("HOME", oldHome);
    hadXdgConfig = readEnv ("XDG_CONFIG_HOME", oldXdgConfig);
    hadSecretStore = readEnv ("KAVRO_SECRET_STORE", oldSecretStore);

    ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    // Secrets written by tests go to the private folder, never to a developer's keyring.
    ::setenv ("KAVRO_SECRET_STORE", "file", 1);
}

TempAppData::~TempAppData()
{
    restoreEnv ("HOME", hadHome, oldHome);
    restoreEnv ("XDG_CONFIG_HOME", hadXdgConfig, oldXdgConfig);
    restoreEnv ("KAVRO_SECRET_STORE", hadSecretStore, oldSecretStore);
    root.deleteRecursively();
}

juce::File TempAppData::getKavroFolder() const
{
    return kavroConfigFolder();
}
} // namespace kavrodaw::test
