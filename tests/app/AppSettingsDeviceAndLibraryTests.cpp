#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "support/TempAppData.h"

using namespace kavrodaw;

TEST (AppSettingsSampleLibrary, RootsAreKeptAsGiven)
{
    test::TempAppData appData;
    test::writeSettingsText (R"({"sampleLibraryRoots":["/a",42,"/a"]})");
    EXPECT_EQ (AppSettings::getSampleLibraryRoots(), juce::StringArray ({ "/a", "42", "/a" }));

    AppSettings::addSampleLibraryRoot ("/a"); // present: unchanged, but written (the number becomes text)
    EXPECT_EQ (test::storedJson ("sampleLibraryRoots"), test::normalisedJson (R"(["/a","42","/a"])"));
    AppSettings::addSampleLibraryRoot ("/A");
    AppSettings::addSampleLibraryRoot (" ");

    EXPECT_TRUE (AppSettings::removeSampleLibraryRoot ("/a")); // only the first occurrence
    EXPECT_EQ (AppSettings::getSampleLibraryRoots(), juce::StringArray ({ "42", "/a", "/A", " " }));

    const auto before = test::readSettingsText();
    EXPECT_FALSE (AppSettings::removeSampleLibraryRoot ("/missing"));
    EXPECT_EQ (test::readSettingsText(), before);

    EXPECT_FALSE (AppSettings::hasDismissedSpliceAutoDetect());
    AppSettings::setDismissedSpliceAutoDetect (true);
    EXPECT_TRUE (AppSettings::hasDismissedSpliceAutoDetect());
}

TEST (AppSettingsMidiDevices, ListsDropBlanksKeepDuplicatesAndSkipNonStrings)
{
    struct Case { const char* label; void (*set) (const juce::StringArray&); juce::StringArray (*get)(); const char* key; };
    const Case cases[] = {
        { "inputs", AppSettings::setEnabledMidiInputs, AppSettings::getEnabledMidiInputs, "enabledMidiInputs" },
        { "outputs", AppSettings::setEnabledMidiOutputs, AppSettings::getEnabledMidiOutputs, "enabledMidiOutputs" },
        { "clock", AppSettings::setClockEnabledMidiOutputs, AppSettings::getClockEnabledMidiOutputs, "clockEnabledMidiOutputs" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::TempAppData appData;
        c.set ({ "dev-1", "", "  ", "dev-1", " dev-2" });
        EXPECT_EQ (c.get(), juce::StringArray ({ "dev-1", "dev-1", " dev-2" }));

        c.set ({});
        EXPECT_EQ (test::storedJson (c.key), "[]");

        test::writeSettingsText (juce::String ("{\"") + c.key + "\":[\"x\",3,\"y\"]}");
        EXPECT_EQ (c.get(), juce::StringArray ({ "x", "y" }));
    }
}
