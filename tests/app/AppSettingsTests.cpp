#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <thread>
#include <vector>

using namespace kavrodaw;

namespace
{
class AppSettingsTest : public ::testing::Test
{
protected:
    test::TempAppData appData;

    juce::File settingsFile() const { return AppSettings::getSettingsFile(); }

    void writeSettings (const juce::String& text)
    {
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (text, false, false, nullptr));
    }

    juce::var readBack() const
    {
        return juce::JSON::parse (settingsFile().loadFileAsString());
    }
};
} // namespace

TEST_F (AppSettingsTest, FilesLiveInTheKavroApplicationDataFolder)
{
    EXPECT_EQ (AppSettings::getSettingsFile(), appData.getKavroFolder().getChildFile ("settings.json"));
    EXPECT_EQ (AppSettings::getAudioDeviceStateFile(), appData.getKavroFolder().getChildFile ("audioDeviceState.xml"));
    EXPECT_EQ (AppSettings::getSampleLibraryDatabaseFile(), appData.getKavroFolder().getChildFile ("sample_library.db"));
    EXPECT_TRUE (AppSettings::getSettingsFile().isAChildOf (appData.getRoot()));
}

TEST_F (AppSettingsTest, MissingFolderGivesDefaultsAndTheFirstSetterCreatesOnlyItsKey)
{
    EXPECT_FALSE (appData.getKavroFolder().exists());
    EXPECT_EQ (AppSettings::getLastSeenReleaseNotesVersion(), "");
    EXPECT_TRUE (AppSettings::getHotkeyOverrides().getDynamicObject() != nullptr);
    EXPECT_FALSE (settingsFile().exists()); // getters never write

    AppSettings::setLastSeenReleaseNotesVersion ("0.3.0");
    EXPECT_EQ (settingsFile().loadFileAsString(), "{\"lastSeenReleaseNotesVersion\": \"0.3.0\"}");
}

TEST_F (AppSettingsTest, KeysKeepTheirOrderAndUnknownKeysSurvive)
{
    writeSettings ("{\n  \"zeta\": 1,\n  \"lastSeenReleaseNotesVersion\": \"0.1\",\n  \"custom\": {\"a\": [1, 2]}\n}");

    AppSettings::setLastSeenReleaseNotesVersion ("0.2");
    AppSettings::setHotkeyOverrides (juce::JSON::parse ("{\"Play\": \"space\"}"));

    // Rewritten key stays in place, new key is appended, and the indented file becomes one line.
    EXPECT_EQ (settingsFile().loadFileAsString(),
               "{\"zeta\": 1, \"lastSeenReleaseNotesVersion\": \"0.2\", \"custom\": {\"a\": [1, 2]}, "
               "\"hotkeyOverrides\": {\"Play\": \"space\"}}");
}

TEST_F (AppSettingsTest, BrokenFilesReadAsEmptyAndAreKeptAsideBeforeTheNextWrite)
{
    struct Case { const char* label; const char* content; bool keptAside; };
    const Case cases[] = {
        { "array",       "[]",             true },
        { "null",        "null",           true },
        { "number",      "42",             true },
        { "broken json", "{\"a\": 1,,",    true },
        { "empty",       "",               false },
        { "blank",       "  \n ",          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        appData.getKavroFolder().deleteRecursively();
        writeSettings (c.content);

        std::vector<juce::String> lines;
        Logger::setSink ([&] (const juce::String& line) { lines.push_back (line); });

        EXPECT_EQ (AppSettings::getLastSeenReleaseNotesVersion(), "");
        EXPECT_EQ (settingsFile().loadFileAsString(), juce::String (c.content)); // a getter changes nothing

        AppSettings::setLastSeenReleaseNotesVersion ("1.0");
        Logger::setSink ({});

        EXPECT_EQ (settingsFile().loadFileAsString(), "{\"lastSeenReleaseNotesVersion\": \"1.0\"}");

        const auto aside = appData.getKavroFolder().findChildFiles (juce::File::findFiles, false, "settings.corrupt-*.json");
        if (c.keptAside)
        {
            ASSERT_EQ (aside.size(), 1);
            EXPECT_EQ (aside[0].loadFileAsString(), juce::String (c.content));
            ASSERT_EQ (lines.size(), 1u);
            EXPECT_TRUE (lines[0].startsWith ("[WARN] AppSettings: settings.json did not hold a JSON object; kept as settings.corrupt-"));
        }
        else
        {
            EXPECT_TRUE (aside.isEmpty());
            EXPECT_TRUE (lines.empty());
        }
    }
}

TEST_F (AppSettingsTest, ListConversionsFollowTheSharedConventions)
{
    const auto list = juce::JSON::parse ("[\"a\", \"b\", \"a\", \"A\", 3, true, \"\"]");

    EXPECT_EQ (AppSettings::toUniqueStrings (list), juce::StringArray ({ "a", "b", "A", "" }));
    EXPECT_EQ (AppSettings::toStrings (list), juce::StringArray ({ "a", "b", "a", "A", "" }));
    EXPECT_EQ (AppSettings::toAllAsText (list), juce::StringArray ({ "a", "b", "a", "A", "3", "1", "" }));

    for (const auto* notAList : { "\"a\"", "{}", "12" })
    {
        SCOPED_TRACE (notAList);
        EXPECT_TRUE (AppSettings::toUniqueStrings (juce::JSON::parse (notAList)).isEmpty());
        EXPECT_TRUE (AppSettings::toAllAsText (juce::JSON::parse (notAList)).isEmpty());
    }

    const auto nonBlank = AppSettings::fromNonBlankStrings ({ " x ", "", "   ", "y" });
    EXPECT_EQ (juce::JSON::toString (nonBlank, true), "[\" x \", \"y\"]");
}

TEST_F (AppSettingsTest, TextAndBooleanConversions)
{
    writeSettings ("{\"n\": 12, \"s\": \"hi\", \"t\": true, \"f\": false, \"one\": 1}");

    EXPECT_EQ (AppSettings::getText ("n"), "12");
    EXPECT_EQ (AppSettings::getText ("s"), "hi");
    EXPECT_EQ (AppSettings::getText ("missing"), "");
    EXPECT_TRUE (AppSettings::getBool ("t"));
    EXPECT_FALSE (AppSettings::getBool ("f", true));
    EXPECT_TRUE (AppSettings::getBool ("one"));
    EXPECT_FALSE (AppSettings::getBool ("missing"));
    EXPECT_TRUE (AppSettings::getBool ("missing", true));
}

TEST_F (AppSettingsTest, HotkeyOverridesAreReturnedAsStored)
{
    writeSettings ("{\"hotkeyOverrides\": [1, 2]}");
    EXPECT_TRUE (AppSettings::getHotkeyOverrides().isArray());

    writeSettings ("{\"hotkeyOverrides\": \"text\"}");
    EXPECT_EQ (AppSettings::getHotkeyOverrides().toString(), "text");
}

TEST_F (AppSettingsTest, AudioDeviceStateRoundTripsAndRejectsBadXml)
{
    EXPECT_EQ (AppSettings::loadAudioDeviceState(), nullptr);

    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("audioOutputDeviceName", "Dummy");
    state.setAttribute ("audioDeviceRate", 48000);
    AppSettings::saveAudioDeviceState (state);

    auto loaded = AppSettings::loadAudioDeviceState();
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->isEquivalentTo (&state, false));
    EXPECT_TRUE (AppSettings::getAudioDeviceStateFile().loadFileAsString().contains ("\r\n"));
    EXPECT_FALSE (settingsFile().exists());

    for (const auto* bad : { "not xml", "<DEVICESETUP><A></DEVICESETUP>", "" })
    {
        SCOPED_TRACE (bad);
        ASSERT_TRUE (AppSettings::getAudioDeviceStateFile().replaceWithText (bad));
        EXPECT_EQ (AppSettings::loadAudioDeviceState(), nullptr);
    }
}

TEST_F (AppSettingsTest, ConcurrentWritersLoseNoKey)
{
    constexpr int threads = 4, keysPerThread = 500;

    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([t]
        {
            for (int i = 0; i < keysPerThread; ++i)
                AppSettings::setValue (juce::Identifier ("k" + juce::String (t) + "_" + juce::String (i)), i);
        });

    // A reader running alongside never sees a half-written file.
    std::atomic<bool> done { false };
    std::atomic<int> brokenReads { 0 };
    std::thread reader ([&]
    {
        while (! done)
        {
            const auto text = AppSettings::getSettingsFile().loadFileAsString();
            if (text.isNotEmpty() && juce::JSON::parse (text).getDynamicObject() == nullptr)
                ++brokenReads;
        }
    });

    for (auto& w : writers)
        w.join();
    done = true;
    reader.join();

    EXPECT_EQ (brokenReads.load(), 0);

    const auto root = readBack();
    auto* obj = root.getDynamicObject();
    ASSERT_NE (obj, nullptr);
    EXPECT_EQ (obj->getProperties().size(), threads * keysPerThread);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < keysPerThread; ++i)
            ASSERT_EQ ((int) obj->getProperty ("k" + juce::String (t) + "_" + juce::String (i)), i);
}

TEST_F (AppSettingsTest, AValueWrittenByAnotherProcessIsReadBackAtOnce)
{
    // Each change by another process comes right after two reads of a settled file,
    // so a kept parsed copy exists when it happens.
    struct Case { const char* label; const char* script; const char* expected; };
    const Case cases[] = {
        { "renamed over",        "printf '{\"lastSeenReleaseNotesVersion\": \"2.0\"}' > \"$F.tmp\" && mv \"$F.tmp\" \"$F\"", "2.0" },
        { "same size, in place", "printf '{\"lastSeenReleaseNotesVersion\": \"3.0\"}' > \"$F\"", "3.0" },
        { "grown, in place",     "printf '{\"lastSeenReleaseNotesVersion\": \"3.0.1\"}' > \"$F\"", "3.0.1" },
        { "broken",              "printf '{\"lastSeenReleaseNotesVersion\": ' > \"$F\"", "" },
        { "removed",             "rm \"$F\"", "" },
    };

    AppSettings::setLastSeenReleaseNotesVersion ("1.0");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::Thread::sleep (150); // past the coarse steps of the file clock
        (void) AppSettings::getLastSeenReleaseNotesVersion();
        (void) AppSettings::getLastSeenReleaseNotesVersion();

        juce::ChildProcess other;
        const auto command = "F=\"" + settingsFile().getFullPathName() + "\"; " + c.script;
        ASSERT_TRUE (other.start (juce::StringArray { "/bin/sh", "-c", command }));
        ASSERT_TRUE (other.waitForProcessToFinish (10000));
        ASSERT_EQ (other.getExitCode(), 0u);

        EXPECT_EQ (AppSettings::getLastSeenReleaseNotesVersion(), c.expected);
    }

    // A setter after all that writes over what the other process left, and is read back.
    AppSettings::setLastSeenReleaseNotesVersion ("4.0");
    EXPECT_EQ (readBack()["lastSeenReleaseNotesVersion"].toString(), "4.0");
    EXPECT_EQ (AppSettings::getLastSeenReleaseNotesVersion(), "4.0");
}

TEST_F (AppSettingsTest, ValuesHandedOutAreCopiesOfTheFile)
{
    writeSettings ("{\"custom\": {\"a\": [1, 2]}, \"hotkeyOverrides\": {\"Play\": \"space\"}}");
    juce::Thread::sleep (150);

    // Changing what a getter returned, twice so a kept copy would be the one handed out,
    // changes neither the file nor what the next getter returns.
    for (int round = 0; round < 2; ++round)
    {
        auto custom = AppSettings::getValue ("custom");
        ASSERT_NE (custom.getDynamicObject(), nullptr);
        custom.getDynamicObject()->setProperty ("a", 99);

        auto root = AppSettings::loadRoot();
        root.getDynamicObject()->setProperty ("hotkeyOverrides", "changed");
    }

    EXPECT_EQ (juce::JSON::toString (AppSettings::getValue ("custom"), true), "{\"a\": [1, 2]}");
    EXPECT_EQ (AppSettings::getHotkeyOverrides()["Play"].toString(), "space");
    EXPECT_EQ (settingsFile().loadFileAsString(), "{\"custom\": {\"a\": [1, 2]}, \"hotkeyOverrides\": {\"Play\": \"space\"}}");
}
