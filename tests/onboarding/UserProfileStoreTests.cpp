#include "onboarding/UserProfileStore.h"

#include "app/Logger.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrodaw::onboarding
{
namespace
{
class UserProfileStoreTest : public ::testing::Test
{
protected:
    juce::File profile() const { return UserProfileStore::getProfileFile(); }

    void writeProfile (const juce::String& text) const
    {
        profile().getParentDirectory().createDirectory();
        ASSERT_TRUE (profile().replaceWithText (text, false, false, nullptr));
    }

    juce::var readBack() const { return juce::JSON::parse (profile().loadFileAsString()); }

    /** The files beside the profile that a damaged one was kept aside as. */
    juce::Array<juce::File> keptAside() const
    {
        return profile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "user_profile.corrupt-*");
    }

    test::TempAppData appData;
};

TEST_F (UserProfileStoreTest, AMissingProfileReadsAsDefaultsAndCreatesNothing)
{
    EXPECT_EQ (profile(), appData.getKavroFolder().getChildFile ("user_profile.json"));
    EXPECT_FALSE (UserProfileStore::isOnboardingCompleted());
    EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), -1);
    EXPECT_EQ (UserProfileStore::getExperienceLevel(), ExperienceLevel::Unknown);
    EXPECT_EQ (UserProfileStore::getPreferredFirstPath(), PreferredFirstPath::Unknown);
    EXPECT_TRUE (UserProfileStore::getMusicGenres().isEmpty());
    EXPECT_FALSE (UserProfileStore::isStarterProjectLoaded());
    EXPECT_FALSE (profile().exists());

    UserProfileStore::resetForTesting();
    EXPECT_FALSE (profile().exists());
}

TEST_F (UserProfileStoreTest, ASetterOnAMissingFileWritesOneLineWithVersionAndKey)
{
    UserProfileStore::setOnboardingStepIndex (3);

    const auto text = profile().loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_EQ (text, R"({"schemaVersion": 1, "onboardingStepIndex": 3})");
    EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), 3);

    UserProfileStore::resetForTesting();
    EXPECT_FALSE (profile().exists());
    EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), -1);
}

TEST_F (UserProfileStoreTest, OtherVersionsAndUnknownKeysSurviveAWrite)
{
    writeProfile (R"({"theme": "night", "schemaVersion": 2})");
    UserProfileStore::setOnboardingCompleted (true);
    EXPECT_EQ (profile().loadFileAsString(), R"({"theme": "night", "schemaVersion": 1, "onboardingCompleted": true})");

    writeProfile (R"({"theme": "day"})");
    EXPECT_FALSE (UserProfileStore::isOnboardingCompleted());
    UserProfileStore::setStarterProjectLoaded (true);
    EXPECT_EQ (profile().loadFileAsString(), R"({"theme": "day", "schemaVersion": 1, "starterProjectLoaded": true})");
    EXPECT_TRUE (keptAside().isEmpty());
}

TEST_F (UserProfileStoreTest, ValuesOfTheWrongShapeReadAsDefaultsOrClamped)
{
    struct Case
    {
        const char* json;
        int stepIndex;
        ExperienceLevel level;
        PreferredFirstPath path;
        juce::StringArray genres;
    };
    const Case cases[] = {
        { R"({"experienceLevel": "ADVANCED", "preferredFirstPath": "Gamification_Mode"})", -1,
          ExperienceLevel::Advanced, PreferredFirstPath::GamificationMode, {} },
        { R"({"experienceLevel": "expert", "preferredFirstPath": ""})", -1, ExperienceLevel::Unknown,
          PreferredFirstPath::Unknown, {} },
        { R"({"experienceLevel": 3, "musicGenres": "Trap"})", -1, ExperienceLevel::Unknown, PreferredFirstPath::Unknown, {} },
        { R"({"musicGenres": ["Trap", 7, {"x": 1}], "onboardingStepIndex": 1e300})", -1,
          ExperienceLevel::Unknown, PreferredFirstPath::Unknown, { "Trap", "7" } },
        { R"({"onboardingStepIndex": 12})", -1, ExperienceLevel::Unknown, PreferredFirstPath::Unknown, {} },
        { R"({"onboardingStepIndex": 7})", 7, ExperienceLevel::Unknown, PreferredFirstPath::Unknown, {} },
        { R"({"onboardingStepIndex": -40})", -1, ExperienceLevel::Unknown, PreferredFirstPath::Unknown, {} },
        { R"({"onboardingStepIndex": -1e300})", -1, ExperienceLevel::Unknown, PreferredFirstPath::Unknown, {} },
        { R"({"onboardingStepIndex": 5.9})", 5, ExperienceLevel::Unknown, PreferredFirstPath::Unknown, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        writeProfile (c.json);
        EXPECT_EQ (UserProfileStore::getOnboardingStepIndex(), c.stepIndex);
        EXPECT_EQ (UserProfileStore::getExperienceLevel(), c.level);
        EXPECT_EQ (UserProfileStore::getPreferredFirstPath(), c.path);
        EXPECT_EQ (UserProfileStore::getMusicGenres(), c.genres);
    }
}

TEST_F (UserProfileStoreTest, ConversionsWriteLowerCaseAndUnknownOutsideTheTable)
{
    EXPECT_EQ (UserProfileStore::experienceLevelToString (ExperienceLevel::Professional), "professional");
    EXPECT_EQ (UserProfileStore::experienceLevelToString ((ExperienceLevel) 0), "unknown");
    EXPECT_EQ (UserProfileStore::experienceLevelToString ((ExperienceLevel) 7), "unknown");
    EXPECT_EQ (UserProfileStore::preferredFirstPathToString (PreferredFirstPath::FreeformTellTheAgent), "freeform_tell_the_agent");
    EXPECT_EQ (UserProfileStore::preferredFirstPathToString ((PreferredFirstPath) -2), "unknown");
    EXPECT_EQ (UserProfileStore::experienceLevelFromString ("unknown"), ExperienceLevel::Unknown);

    UserProfileStore::setExperienceLevel ((ExperienceLevel) 7);
    EXPECT_EQ (readBack()["experienceLevel"].toString(), "unknown");
}

/** Whatever is not a profile reads as the defaults; a damaged file is kept aside,
    time-stamped, by the next write, and never opened when it is no regular file. */
TEST_F (UserProfileStoreTest, DamagedProfilesAreKeptAsideAndDefaultsUsed)
{
    const juce::String deep = juce::String::repeatedString ("[", 10000) + juce::String::repeatedString ("]", 10000);
    const juce::String huge = "{\"musicGenres\": [\"" + juce::String::repeatedString ("x", 10 * 1024 * 1024) + "\"]}";
    const juce::String cases[] = { "[1, 2]", "{\"a\": " + deep + "}", R"({"schemaVersion": "x", "onboardingCompleted": true})",
                                   "not json {", huge, "\"text\"" };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substring (0, 60));
        for (const auto& old : keptAside())
            old.deleteFile();
        writeProfile (text);

        EXPECT_FALSE (UserProfileStore::isOnboardingCompleted());
        EXPECT_TRUE (UserProfileStore::getMusicGenres().isEmpty());
        EXPECT_EQ (profile().getSize(), (juce::int64) text.getNumBytesAsUTF8()) << "reading changes nothing";

        UserProfileStore::setMusicGenres ({ "Trap" });
        EXPECT_EQ (UserProfileStore::getMusicGenres(), juce::StringArray ("Trap"));
        EXPECT_EQ (profile().loadFileAsString(), R"({"schemaVersion": 1, "musicGenres": ["Trap"]})");

        const auto aside = keptAside();
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (aside[0].getSize(), (juce::int64) text.getNumBytesAsUTF8());
    }
}

TEST_F (UserProfileStoreTest, AFolderOrFifoInThePlaceOfTheProfileIsNeverOpenedOrReplaced)
{
    juce::StringArray log;
    Logger::setSink ([&log] (const juce::String& line) { log.add (line); });

    ASSERT_TRUE (profile().createDirectory());
    UserProfileStore::setOnboardingCompleted (true);
    EXPECT_FALSE (UserProfileStore::isOnboardingCompleted());
    EXPECT_TRUE (profile().isDirectory());
    ASSERT_TRUE (profile().deleteRecursively());

    ASSERT_EQ (::mkfifo (profile().getFullPathName().toRawUTF8(), 0600), 0);
    // A blocking open of a FIFO without a writer would hang here.
    EXPECT_FALSE (UserProfileStore::isOnboardingCompleted());
    UserProfileStore::setOnboardingCompleted (true);
    EXPECT_FALSE (UserProfileStore::isOnboardingCompleted());
    struct stat info {};
    ASSERT_EQ (::stat (profile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "left in place";
    EXPECT_TRUE (keptAside().isEmpty());
    Logger::setSink (nullptr);

    EXPECT_TRUE (log.joinIntoString ("\n").contains ("the profile is not saved"));
}

TEST_F (UserProfileStoreTest, UpdateProfileWritesOnceAndAnEmptyChangeTouchesNothing)
{
    UserProfileStore::updateProfile (nullptr);
    EXPECT_FALSE (profile().exists());

    UserProfileStore::updateProfile ([] (UserProfileStore::Updater& updater)
    {
        updater.setMusicGenres ({ "Trap", "Drill" });
        updater.setExperienceLevel (ExperienceLevel::Beginner);
        updater.setPreferredFirstPath (PreferredFirstPath::RemixFromYouTube);
    });
    EXPECT_EQ (profile().loadFileAsString(),
               R"({"schemaVersion": 1, "musicGenres": ["Trap", "Drill"], "experienceLevel": "beginner", )"
               R"("preferredFirstPath": "remix_from_youtube"})");

    const auto before = profile().getLastModificationTime();
    UserProfileStore::updateProfile (nullptr);
    EXPECT_EQ (profile().getLastModificationTime(), before);
}
} // namespace
} // namespace kavrodaw::onboarding
