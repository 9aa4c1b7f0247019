#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "app/FeatureFlags.h"
#include "support/TempAppData.h"

#include <vector>

using namespace kavrodaw;
using kavrodaw::test::readSettingsText;
using kavrodaw::test::writeSettingsText;

namespace
{
struct RecordingListener final : FeatureFlags::Listener
{
    std::vector<juce::String> keys;
    std::function<void()> onChange;

    void featureFlagChanged (const juce::String& key) override
    {
        keys.push_back (key);
        if (onChange)
            onChange();
    }
};
} // namespace

TEST (FeatureFlags, DefaultsApplyWithoutASettingsFile)
{
    test::TempAppData appData;
    FeatureFlags flags;

    const std::pair<const char*, bool> expected[] = {
        { "sample_library", true }, { "spatial_visualization", false }, { "spatial_window_capture", true },
        { "voice_assistant", true }, { "ai_suggestions", true }, { "onboarding", false }, { "no_such_flag", false },
    };
    for (auto [key, on] : expected)
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (flags.isEnabled (key), on);
        EXPECT_FALSE (flags.hasOverride (key));
    }

    auto all = flags.getFlags();
    ASSERT_EQ (all.size(), 6u);
    EXPECT_EQ (all.front().key, "sample_library");
    EXPECT_EQ (all.back().key, "onboarding");
    EXPECT_EQ (FeatureFlags::getStageName (0), "experimental");
    EXPECT_EQ (FeatureFlags::getStageName (2), "internal");
    EXPECT_EQ (FeatureFlags::getStageName (9), "unknown");
    EXPECT_FALSE (AppSettings::getSettingsFile().exists());
}

TEST (FeatureFlags, SetOverrideSavesOnlyItsKeyThenNotifies)
{
    test::TempAppData appData;
    writeSettingsText (R"({"themeName":"light","other":[1,2]})");

    FeatureFlags flags;
    RecordingListener listener;
    listener.onChange = [&]
    {
        // The file already holds the change when listeners hear of it.
        EXPECT_EQ (test::storedJson ("featureFlags"), test::normalisedJson (R"({"voice_assistant":false})"));
    };
    flags.addListener (&listener);
    flags.addListener (&listener);

    flags.setOverride ("voice_assistant", false);
    EXPECT_FALSE (flags.isEnabled ("voice_assistant"));
    EXPECT_TRUE (flags.hasOverride ("voice_assistant"));
    EXPECT_EQ (listener.keys, std::vector<juce::String> ({ "voice_assistant" }));
    EXPECT_EQ (test::rootKeys(), juce::StringArray ({ "themeName", "other", "featureFlags" }));

    // The same value again still saves and notifies.
    flags.setOverride ("voice_assistant", false);
    EXPECT_EQ (listener.keys.size(), 2u);
    flags.removeListener (&listener);
}

TEST (FeatureFlags, ClearingNotifiesOnlyForRemovedKeysInKeyOrder)
{
    test::TempAppData appData;
    FeatureFlags flags;
    RecordingListener listener;
    flags.addListener (&listener);

    flags.clearOverride ("onboarding");
    flags.clearAllOverrides();
    EXPECT_TRUE (listener.keys.empty());
    EXPECT_FALSE (AppSettings::getSettingsFile().exists());

    flags.setOverride ("onboarding", true);
    flags.setOverride ("ai_suggestions", false);
    listener.keys.clear();

    flags.clearAllOverrides();
    EXPECT_EQ (listener.keys, std::vector<juce::String> ({ "ai_suggestions", "onboarding" }));
    EXPECT_EQ (test::storedJson ("featureFlags"), test::normalisedJson ("{}"));
    EXPECT_TRUE (flags.isEnabled ("ai_suggestions"));
    flags.removeListener (&listener);
}

TEST (FeatureFlags, StoredOverridesAreConvertedAndUnknownKeysKept)
{
    struct Case { const char* label; const char* json; bool onboarding; bool overridden; };
    const Case cases[] = {
        { "number one", R"({"featureFlags":{"onboarding":1,"custom":true}})", true, true },
        { "number zero", R"({"featureFlags":{"onboarding":0,"custom":true}})", false, true },
        { "not an object", R"({"featureFlags":[true]})", false, false },
        { "broken file", "{nope", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::TempAppData appData;
        writeSettingsText (c.json);
        FeatureFlags flags;
        EXPECT_EQ (flags.isEnabled ("onboarding"), c.onboarding);
        EXPECT_EQ (flags.hasOverride ("onboarding"), c.overridden);
        EXPECT_EQ (flags.isEnabled ("custom"), c.overridden);
    }

    test::TempAppData appData;
    writeSettingsText (R"({"featureFlags":{"custom":true}})");
    FeatureFlags flags;
    flags.setOverride ("sample_library", false);
    EXPECT_EQ (test::storedJson ("featureFlags"), test::normalisedJson (R"({"custom":true,"sample_library":false})"));
}

TEST (FeatureFlags, RegisterFlagReplacesInPlaceOrAppends)
{
    test::TempAppData appData;
    FeatureFlags flags;
    flags.registerFlag ({ "voice_assistant", "Voice", "changed", FlagStage::stable, false });
    flags.registerFlag ({ "new_flag", "New", "added", FlagStage::internal, true });

    auto all = flags.getFlags();
    ASSERT_EQ (all.size(), 7u);
    EXPECT_EQ (all[3].key, "voice_assistant");
    EXPECT_EQ (all[3].description, "changed");
    EXPECT_FALSE (flags.isEnabled ("voice_assistant"));
    EXPECT_TRUE (flags.isEnabled ("new_flag"));
    ASSERT_NE (flags.findFlag ("new_flag"), nullptr);
    EXPECT_EQ (flags.findFlag ("new_flag")->stage, FlagStage::internal);
}

TEST (FeatureFlags, AListenerRemovingItselfDoesNotDisturbTheOthers)
{
    test::TempAppData appData;
    FeatureFlags flags;
    RecordingListener first, second;
    first.onChange = [&] { flags.removeListener (&first); };
    flags.addListener (&first);
    flags.addListener (&second);

    flags.setOverride ("onboarding", true);
    flags.setOverride ("onboarding", false);
    EXPECT_EQ (first.keys.size(), 1u);
    EXPECT_EQ (second.keys.size(), 2u);
    flags.removeListener (&second);
}

TEST (FeatureFlags, SettingsSwitchesAndFlagsAreOneValue)
{
    test::TempAppData appData;
    auto& flags = FeatureFlags::instance();
    flags.loadOverrides();

    struct Switch { const char* key; bool (*get)(); void (*set) (bool); };
    const Switch switches[] = {
        { "ai_suggestions", AppSettings::getShowAiSuggestions, AppSettings::setShowAiSuggestions },
        { "voice_assistant", AppSettings::getVoiceAssistantEnabled, AppSettings::setVoiceAssistantEnabled },
        { "sample_library", AppSettings::getSampleLibraryEnabled, AppSettings::setSampleLibraryEnabled },
        { "spatial_visualization", AppSettings::getSpatialVisualizationEnabled, AppSettings::setSpatialVisualizationEnabled },
        { "spatial_window_capture", AppSettings::getSpatialWindowCaptureEnabled, AppSettings::setSpatialWindowCaptureEnabled },
    };

    for (const auto& s : switches)
    {
        SCOPED_TRACE (s.key);
        EXPECT_EQ (s.get(), flags.getDefault (s.key));

        s.set (s.get()); // the current value still becomes an override
        EXPECT_TRUE (flags.hasOverride (s.key));

        flags.setOverride (s.key, ! s.get());
        EXPECT_EQ (s.get(), flags.isEnabled (s.key));
        s.set (false);
        EXPECT_FALSE (flags.isEnabled (s.key));
    }

    flags.clearAllOverrides();
}
