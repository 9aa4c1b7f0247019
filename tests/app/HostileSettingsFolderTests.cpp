#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/SecretStore.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavrodaw;

namespace
{
/** How a hostile file is made in the settings folder. */
struct HostileFile
{
    const char* label;
    std::function<void (const juce::File&)> make;
};

const std::vector<HostileFile>& hostileFiles()
{
    static const std::vector<HostileFile> files {
        { "array for an object", [] (const juce::File& f) { f.replaceWithText ("[]"); } },
        { "deep nest",           [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("[", 300000)); } },
        { "deep objects",        [] (const juce::File& f) { f.replaceWithText (juce::String::repeatedString ("{\"a\":", 100000)); } },
        { "truncated",           [] (const juce::File& f) { f.replaceWithText ("{\"anthropicApiKey\": \"sk-tru"); } },
        { "binary",              [] (const juce::File& f) { const char bytes[] = { '\xff', '\xfe', 0, 1, '{', '\x80' }; f.replaceWithData (bytes, sizeof (bytes)); } },
        { "FIFO",                [] (const juce::File& f) { ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); } },
        { "link to /dev/zero",   [] (const juce::File& f) { juce::File ("/dev/zero").createSymbolicLink (f, true); } },
    };
    return files;
}

juce::Array<juce::File> keptAside (const juce::File& folder, const juce::String& baseName)
{
    return folder.findChildFiles (juce::File::findFiles | juce::File::findDirectories, false, baseName + ".corrupt-*");
}

/** Runs the call on another thread and says whether it finished in time (a
    blocked read would not); the message loop runs meanwhile, so that lines
    logged off the message thread arrive.
*/
template <typename Call>
bool finishesInTime (Call&& call)
{
    auto done = std::async (std::launch::async, std::forward<Call> (call));
    const auto finished = test::pumpUntil ([&] { return done.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 30000);
    test::pumpFor (50);
    return finished;
}
} // namespace

TEST (HostileSettingsFolder, StartUpEndsOnDefaultsWithTheReasonLoggedAndTheFileKeptAside)
{
    for (const auto* name : { "settings.json", "secrets.json" })
    {
        for (const auto& hostile : hostileFiles())
        {
            SCOPED_TRACE (juce::String (name) + ": " + hostile.label);
            test::TempAppData appData;
            const auto folder = appData.getKavroFolder();
            ASSERT_TRUE (folder.createDirectory().wasOk());
            const auto file = folder.getChildFile (name);
            hostile.make (file);

            juce::StringArray lines;
            std::mutex linesLock;
            Logger::setSink ([&] (const juce::String& line) { std::lock_guard<std::mutex> l (linesLock); lines.add (line); });

            // The services start-up calls, in order, then the first changes a user makes.
            juce::String releaseNotes, apiKey;
            float scale = 0.0f;
            bool settingsSaved = false, secretSaved = false;
            ASSERT_TRUE (finishesInTime ([&]
            {
                AppSettings::moveSecretsOutOfSettingsFile();
                releaseNotes = AppSettings::getLastSeenReleaseNotesVersion();
                scale = AppSettings::getUiScale();
                apiKey = AppSettings::getAnthropicApiKey();
                settingsSaved = AppSettings::setValue ("lastSeenReleaseNotesVersion", "1.0");
                secretSaved = SecretStore::set ("anthropicApiKey", "sk-new-key-1234");
            })) << "start-up blocked";
            Logger::setSink ({});

            EXPECT_EQ (releaseNotes, "");
            EXPECT_EQ (scale, 1.0f);
            EXPECT_EQ (apiKey, "");
            EXPECT_TRUE (settingsSaved);
            EXPECT_TRUE (secretSaved);

            // The damaged file is kept aside, whatever it was, and the reason is logged.
            const auto base = juce::String (name).upToLastOccurrenceOf (".", false, false);
            const auto aside = keptAside (folder, base);
            ASSERT_EQ (aside.size(), 1) << lines.joinIntoString ("\n");
            EXPECT_TRUE (lines.joinIntoString ("\n").contains ("kept as " + aside[0].getFileName())) << lines.joinIntoString ("\n");
            EXPECT_TRUE (lines.joinIntoString ("\n").contains (name)) << lines.joinIntoString ("\n");

            // The new file holds what was just set, as a proper object.
            EXPECT_TRUE (OutsideText::isRegularFile (file));
            EXPECT_EQ (AppSettings::getLastSeenReleaseNotesVersion(), "1.0");
            EXPECT_EQ (SecretStore::get ("anthropicApiKey"), "sk-new-key-1234");
        }
    }
}

TEST (HostileSettingsFolder, AFullDiskKeepsSettingsAndSecretsAndReportsTheFailure)
{
    test::TempAppData appData;
    ASSERT_TRUE (AppSettings::setValue ("lastSeenReleaseNotesVersion", "0.9"));
    ASSERT_TRUE (SecretStore::set ("openaiApiKey", "sk-kept-5678"));
    const auto settingsBefore = AppSettings::getSettingsFile().loadFileAsString();
    const auto secretsBefore = SecretStore::getSecretsFile().loadFileAsString();

    juce::StringArray lines;
    Logger::setSink ([&] (const juce::String& line) { lines.add (line); });
    AtomicFileWriter::setByteLimitForTesting (10);
    AppSettings::setLastSeenReleaseNotesVersion ("1.0"); // a setter that returns nothing
    const auto lastWrite = AppSettings::getLastWriteResult();
    const bool direct = AppSettings::setValue ("uiScale", 1.5);
    const bool secret = SecretStore::set ("openaiApiKey", "sk-lost-0000");
    AtomicFileWriter::setByteLimitForTesting (-1);
    Logger::setSink ({});

    EXPECT_TRUE (lastWrite.failed());
    EXPECT_TRUE (lastWrite.getErrorMessage().contains ("No space left on device")) << lastWrite.getErrorMessage();
    EXPECT_FALSE (direct);
    EXPECT_FALSE (secret);
    EXPECT_EQ (AppSettings::getSettingsFile().loadFileAsString(), settingsBefore);
    EXPECT_EQ (SecretStore::getSecretsFile().loadFileAsString(), secretsBefore);
    EXPECT_EQ (SecretStore::get ("openaiApiKey"), "sk-kept-5678");
    EXPECT_EQ (appData.getKavroFolder().getNumberOfChildFiles (juce::File::findFiles, "*tmp*"), 0);

    // Each failure is logged with its reason; the secret itself never is.
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("[WARN] AppSettings: could not save settings.json, the previous file is unchanged: "));
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("SecretStore: could not save secrets.json"));
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("sk-lost")) << lines.joinIntoString ("\n");

    // Once there is room again the same setter works.
    AppSettings::setLastSeenReleaseNotesVersion ("1.0");
    EXPECT_TRUE (AppSettings::getLastWriteResult().wasOk());
    EXPECT_EQ (AppSettings::getLastSeenReleaseNotesVersion(), "1.0");
}
