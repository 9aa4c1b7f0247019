#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/SecretStore.h"
#include "app/UserFolders.h"
#include "support/TempAppData.h"

#include <cstdlib>

using namespace kavrodaw;

TEST (UserFolders, ConfigFolderFollowsXdgConfigHomeOnlyWhenItIsAbsolute)
{
    const juce::File home ("/home/someone");
    struct Case
    {
        const char* name;
        const char* value; // nullptr: not set
        juce::String expected;
    };
    const Case cases[] = {
        { "set", "/srv/cfg", "/srv/cfg" },
        { "set with trailing slash", "/srv/cfg/", "/srv/cfg" },
        { "unset", nullptr, "/home/someone/.config" },
        { "relative", "cfg", "/home/someone/.config" },
        { "dot-relative", "./cfg", "/home/someone/.config" },
        { "tilde is not expanded by the rule", "~/cfg", "/home/someone/.config" },
        { "empty", "", "/home/someone/.config" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (userConfigFolderFor (c.value, home).getFullPathName(), c.expected) << c.name;
}

// The test fixture's usual XDG_CONFIG_HOME equals HOME/.config; here they differ, so a
// file placed by the home-folder default instead of the variable shows up.
TEST (UserFolders, SettingsAndSecretsGoWhereXdgConfigHomePoints)
{
    test::TempAppData appData;
    const auto elsewhere = appData.getRoot().getChildFile ("elsewhere/cfg");
    ::setenv ("XDG_CONFIG_HOME", elsewhere.getFullPathName().toRawUTF8(), 1);

    EXPECT_EQ (kavroConfigFolder(), elsewhere.getChildFile ("Kavro"));
    EXPECT_EQ (AppSettings::getSettingsFile(), elsewhere.getChildFile ("Kavro/settings.json"));
    EXPECT_EQ (SecretStore::getSecretsFile(), elsewhere.getChildFile ("Kavro/secrets.json"));

    AppSettings::setLastSeenReleaseNotesVersion ("9.9.9");
    EXPECT_TRUE (elsewhere.getChildFile ("Kavro/settings.json").existsAsFile());
    EXPECT_FALSE (appData.getRoot().getChildFile (".config/Kavro/settings.json").exists());

    ::setenv ("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ (AppSettings::getSettingsFile(), appData.getRoot().getChildFile (".config/Kavro/settings.json"));
    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (AppSettings::getSettingsFile(), appData.getRoot().getChildFile (".config/Kavro/settings.json"));
}
