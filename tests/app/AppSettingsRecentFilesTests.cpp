#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "support/TempAppData.h"

using namespace kavrodaw;

namespace
{
juce::File fileNamed (const juce::String& name) { return juce::File ("/projects").getChildFile (name); }
}

TEST (AppSettingsRecentFiles, AddingMovesToFrontAndCapsTheList)
{
    test::TempAppData appData;

    for (auto name : { "a.kdaw", "b.kdaw", "c.kdaw" })
        AppSettings::addRecentProjectPath (fileNamed (name));
    AppSettings::addRecentProjectPath (fileNamed ("a.kdaw")); // third -> front, the others keep their order
    EXPECT_EQ (AppSettings::loadRecentProjectPaths(),
               juce::StringArray ({ "/projects/a.kdaw", "/projects/c.kdaw", "/projects/b.kdaw" }));

    AppSettings::addRecentProjectPath (fileNamed ("A.kdaw")); // another case is another entry
    EXPECT_EQ (AppSettings::loadRecentProjectPaths().size(), 4);

    for (int i = 0; i < 30; ++i)
    {
        AppSettings::addRecentProjectPath (fileNamed ("p" + juce::String (i) + ".kdaw"));
        AppSettings::addRecentMidiPath (fileNamed ("m" + juce::String (i) + ".mid"));
    }
    const auto projects = AppSettings::loadRecentProjectPaths();
    const auto midi = AppSettings::loadRecentMidiPaths();
    ASSERT_EQ (projects.size(), 10);
    ASSERT_EQ (midi.size(), 20);
    EXPECT_EQ (projects[0], "/projects/p29.kdaw");
    EXPECT_EQ (projects[9], "/projects/p20.kdaw");
    EXPECT_EQ (midi[19], "/projects/m10.mid");
}

TEST (AppSettingsRecentFiles, StoredListsAreReadInFullAndCappedOnTheNextWrite)
{
    test::TempAppData appData;
    juce::String json ("{\"recentProjects\":[\"/x\",\"/x\",7,{\"a\":1}");
    for (int i = 0; i < 15; ++i)
        json << ",\"/p" << i << "\"";
    json << "]}";
    test::writeSettingsText (json);

    auto read = AppSettings::loadRecentProjectPaths();
    EXPECT_EQ (read.size(), 16); // "/x" once, the number and object skipped
    EXPECT_EQ (read[0], "/x");

    AppSettings::addRecentProjectPath (juce::File());
    EXPECT_EQ (AppSettings::loadRecentProjectPaths().size(), 16); // a file without a path changes nothing

    AppSettings::addRecentProjectPath (juce::File ("/new"));
    read = AppSettings::loadRecentProjectPaths();
    EXPECT_EQ (read.size(), 10);
    EXPECT_EQ (read[0], "/new");
    EXPECT_EQ (read[1], "/x");
}

TEST (AppSettingsRecentFiles, MidiBrowserFoldersDropBlankEntriesButKeepPadding)
{
    test::TempAppData appData;
    AppSettings::saveMidiBrowserFolders ({ "/a", "", "   ", " /b ", "/a" });
    EXPECT_EQ (test::storedJson ("midiBrowserFolders"), test::normalisedJson (R"(["/a"," /b ","/a"])"));
    EXPECT_EQ (AppSettings::loadMidiBrowserFolders(), juce::StringArray ({ "/a", " /b " }));
}

TEST (AppSettingsRecentFiles, MidiBrowserFoldersReadOnlyDistinctStrings)
{
    test::TempAppData appData;
    test::writeSettingsText (R"({"midiBrowserFolders":["/a",3,null,{"x":"/c"},["/d"],"/a","/b","/A",true,"/b"]})");
    EXPECT_EQ (AppSettings::loadMidiBrowserFolders(), juce::StringArray ({ "/a", "/b", "/A" }));

    test::writeSettingsText (R"({"midiBrowserFolders":"/not/a/list"})");
    EXPECT_TRUE (AppSettings::loadMidiBrowserFolders().isEmpty());
}
