#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/SecretStore.h"
#include "support/TempAppData.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <csignal>
#include <sys/stat.h>
#include <vector>

using namespace kavrodaw;

namespace
{
mode_t permissionBits (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 07777;
    return info.st_mode & 0777;
}

struct LogCapture
{
    std::shared_ptr<std::vector<juce::String>> lines = std::make_shared<std::vector<juce::String>>();
    LogCapture() { Logger::setSink ([l = lines] (const juce::String& line) { l->push_back (line); }); }
    ~LogCapture() { Logger::setSink ({}); }
};
} // namespace

TEST (SecretStore, FileBackendKeepsSecretsInAUserOnlyFile)
{
    test::TempAppData appData;
    test::ScopedFileSecretStore forceFile;
    ASSERT_EQ (SecretStore::getBackend(), SecretStore::Backend::file);

    EXPECT_EQ (SecretStore::get ("openaiApiKey"), "");
    ASSERT_TRUE (SecretStore::set ("openaiApiKey", "sk-test-0123456789"));
    ASSERT_TRUE (SecretStore::set ("runpodApiKey", "rp-abcdef"));

    const auto file = SecretStore::getSecretsFile();
    EXPECT_EQ (file.getParentDirectory(), appData.getKavroFolder());
    EXPECT_EQ (permissionBits (file), (mode_t) 0600);
    EXPECT_EQ (SecretStore::get ("openaiApiKey"), "sk-test-0123456789");
    EXPECT_TRUE (SecretStore::contains ("runpodApiKey"));

    SecretStore::set ("openaiApiKey", ""); // empty removes
    EXPECT_FALSE (SecretStore::contains ("openaiApiKey"));
    SecretStore::remove ("runpodApiKey");
    EXPECT_EQ (SecretStore::get ("runpodApiKey"), "");
    EXPECT_EQ (permissionBits (file), (mode_t) 0600);

    // No temporary files are left beside it.
    EXPECT_EQ (appData.getKavroFolder().getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
}

TEST (SecretStore, AWidenedFileIsNarrowedAndABrokenOneReadsAsEmpty)
{
    test::TempAppData appData;
    test::ScopedFileSecretStore forceFile;
    SecretStore::set ("freesoundApiKey", "fs-0123456789");
    const auto file = SecretStore::getSecretsFile();

    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    EXPECT_EQ (SecretStore::get ("freesoundApiKey"), "fs-0123456789");
    EXPECT_EQ (permissionBits (file), (mode_t) 0600);

    file.replaceWithText ("not json");
    EXPECT_EQ (SecretStore::get ("freesoundApiKey"), "");
    EXPECT_TRUE (SecretStore::set ("freesoundApiKey", "fs-new-value-99"));
    EXPECT_EQ (SecretStore::get ("freesoundApiKey"), "fs-new-value-99");
}

TEST (SecretStore, WithoutASessionBusTheFileIsChosen)
{
    // Without a session bus the keyring is never tried: the private file is the answer, at once.
    const char* old = std::getenv ("KAVRO_SECRET_STORE");
    ::unsetenv ("KAVRO_SECRET_STORE");
    const char* bus = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    if (bus != nullptr && *bus != 0)
    {
        if (old != nullptr)
            ::setenv ("KAVRO_SECRET_STORE", old, 1);
        GTEST_SKIP() << "a session bus is present";
    }

    EXPECT_EQ (SecretStore::getBackend(), SecretStore::Backend::file);
    if (old != nullptr)
        ::setenv ("KAVRO_SECRET_STORE", old, 1);
}

TEST (SecretStore, MaskShowsAtMostTheLastFourCharacters)
{
    struct Case { const char* secret; const char* masked; };
    const Case cases[] = {
        { "", "" },
        { "abc", "****" },
        { "12345678", "****" },
        { "sk-ant-0123456789wxyz", "****wxyz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.secret);
        EXPECT_EQ (SecretStore::mask (c.secret), c.masked);
    }
}

TEST (SecretStore, ClearValuesInAnOlderSettingsFileMoveOutOnFirstRead)
{
    test::TempAppData appData;
    test::ScopedFileSecretStore forceFile;
    test::writeSettingsText (R"({"themeName":"light","anthropicApiKey":" sk-ant-legacy-key ","freesoundApiKey":"fs-legacy",)"
                             R"("backendRefreshToken":"rt-legacy-token","aiProvider":"openai"})");

    EXPECT_EQ (AppSettings::getAnthropicApiKey(), " sk-ant-legacy-key "); // read as stored, blanks included
    EXPECT_EQ (test::rootKeys(), juce::StringArray ({ "themeName", "freesoundApiKey", "backendRefreshToken", "aiProvider" }));
    EXPECT_EQ (AppSettings::getAnthropicApiKey(), " sk-ant-legacy-key ");

    AppSettings::moveSecretsOutOfSettingsFile();
    EXPECT_EQ (test::rootKeys(), juce::StringArray ({ "themeName", "aiProvider" }));
    EXPECT_EQ (AppSettings::getFreesoundApiKey(), "fs-legacy");
    EXPECT_EQ (AppSettings::getBackendRefreshToken(), "rt-legacy-token");

    // An empty clear value (an older whole-file writer's copy) does not hide the stored key.
    AppSettings::setValue ("freesoundApiKey", "");
    EXPECT_EQ (AppSettings::getFreesoundApiKey(), "fs-legacy");
    EXPECT_EQ (test::rootKeys(), juce::StringArray ({ "themeName", "aiProvider" }));
}

TEST (SecretStore, NoSecretReachesTheSettingsFileOrTheLog)
{
    test::TempAppData appData;
    test::ScopedFileSecretStore forceFile;
    LogCapture log;

    struct Secret { void (*set) (const juce::String&); juce::String (*get)(); const char* value; };
    const Secret secrets[] = {
        { AppSettings::setAnthropicApiKey, AppSettings::getAnthropicApiKey, "sk-ant-SECRET-anthropic-1" },
        { AppSettings::setOpenAIApiKey, AppSettings::getOpenAIApiKey, "sk-SECRET-openai-2" },
        { AppSettings::setGoogleGeminiApiKey, AppSettings::getGoogleGeminiApiKey, "AIza-SECRET-gemini-3" },
        { AppSettings::setSampleGenerationApiKey, AppSettings::getSampleGenerationApiKey, "SECRET-samplegen-4" },
        { AppSettings::setTranscriptionServerApiKey, AppSettings::getTranscriptionServerApiKey, "SECRET-transcribe-5" },
        { AppSettings::setCustomTranscriptionApiKey, AppSettings::getCustomTranscriptionApiKey, "SECRET-custom-6" },
        { AppSettings::setRunPodApiKey, AppSettings::getRunPodApiKey, "SECRET-runpod-7" },
        { AppSettings::setFreesoundApiKey, AppSettings::getFreesoundApiKey, "SECRET-freesound-8" },
        { AppSettings::setBackendAccessToken, AppSettings::getBackendAccessToken, "SECRET-access-9" },
        { AppSettings::setBackendRefreshToken, AppSettings::getBackendRefreshToken, "SECRET-refresh-10" },
    };

    AppSettings::setThemeName ("dark");
    for (const auto& s : secrets)
        s.set (s.value);
    for (const auto& s : secrets)
        EXPECT_EQ (s.get(), s.value);

    AppSettings::setBackendAuth ("SECRET-access-11", "SECRET-refresh-12", 4102444800000);
    AppSettings::setBackendUserEmail ("user@example.com");
    EXPECT_EQ (AppSettings::getBackendAccessToken(), "SECRET-access-11");
    EXPECT_TRUE (AppSettings::hasValidBackendSession());

    // A line that shows a key through the mask carries none of it.
    Logger::info ("Test: key " + SecretStore::mask (AppSettings::getOpenAIApiKey()));

    const auto settingsText = test::readSettingsText();
    EXPECT_FALSE (settingsText.contains ("SECRET"));
    for (const auto& name : AppSettings::getSecretKeyNames())
        EXPECT_FALSE (settingsText.contains ("\"" + name + "\"")) << name;

    for (const auto& line : *log.lines)
        EXPECT_FALSE (line.contains ("SECRET")) << line;
    EXPECT_FALSE (log.lines->empty());
}

TEST (SecretStore, ABusWithoutASecretServiceMeansNoKeyring)
{
    // A private session bus on which nothing offers the Secret Service.
    juce::ChildProcess daemon;
    if (! daemon.start ("dbus-daemon --session --fork --print-address=1 --print-pid=1"))
        GTEST_SKIP() << "dbus-daemon is not available";
    const auto lines = juce::StringArray::fromLines (daemon.readAllProcessOutput().trim());
    if (lines.size() < 2 || ! lines[0].startsWith ("unix:"))
        GTEST_SKIP() << "dbus-daemon did not start";

    const auto pid = lines[1].trim().getIntValue();
    const char* oldBus = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    const juce::String previous = oldBus != nullptr ? juce::String (oldBus) : juce::String();
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", lines[0].trim().toRawUTF8(), 1);

    EXPECT_FALSE (SecretStore::isSecretServiceReachable());

    if (oldBus != nullptr)
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    if (pid > 0)
        ::kill (pid, SIGTERM);
}
