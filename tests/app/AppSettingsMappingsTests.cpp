#include <gtest/gtest.h>

#include "SettingsTestHelpers.h"
#include "app/AppSettings.h"
#include "support/TempAppData.h"

using namespace kavrodaw;

namespace
{
juce::var mapping (const juce::String& json) { return juce::JSON::parse (json); }

juce::StringArray idsOf (const juce::Array<juce::var>& list)
{
    juce::StringArray ids;
    for (auto& m : list)
        ids.add (m["id"].toString());
    return ids;
}
} // namespace

TEST (AppSettingsMappings, ReadingDropsNonObjectsAndFillsIdAndWeight)
{
    test::TempAppData appData;
    test::writeSettingsText (R"({"globalPresetMappings":["junk",{"id":"a","weight":0.5,"x":[1]},{"id":"  ","name":"n"}]})");

    const auto list = AppSettings::getGlobalPresetMappings();
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0]["id"].toString(), "a");
    EXPECT_DOUBLE_EQ ((double) list[0]["weight"], 0.5);
    EXPECT_EQ (list[1]["name"].toString(), "n");
    EXPECT_EQ (list[1]["id"].toString().length(), 32);
    EXPECT_DOUBLE_EQ ((double) list[1]["weight"], 1.0);

    // The generated id was written back, so a second read sees the same one and removal by it works.
    EXPECT_EQ (AppSettings::getGlobalPresetMappings()[1]["id"].toString(), list[1]["id"].toString());
    EXPECT_TRUE (AppSettings::removeGlobalPresetMapping (list[1]["id"].toString()));
    EXPECT_EQ (idsOf (AppSettings::getGlobalPresetMappings()), juce::StringArray ({ "a" }));
    EXPECT_FALSE (test::readSettingsText().contains ("junk"));
}

TEST (AppSettingsMappings, UpsertReplacesInPlaceOrAppends)
{
    test::TempAppData appData;
    AppSettings::setGlobalPresetMappings ({ mapping (R"({"id":"a","v":1})"), mapping (R"({"id":"b","v":2})"), juce::var (3) });
    EXPECT_EQ (test::storedJson ("globalPresetMappings"), test::normalisedJson (R"([{"id":"a","v":1},{"id":"b","v":2}])"));

    EXPECT_EQ (AppSettings::upsertGlobalPresetMapping (mapping (R"({"id":"a","v":9})")), "a");
    // The inserted mapping is stored without a weight; the others keep the weight they were read with.
    auto stored = AppSettings::getValue ("globalPresetMappings");
    EXPECT_FALSE (stored[0].hasProperty ("weight"));
    EXPECT_DOUBLE_EQ ((double) stored[1]["weight"], 1.0);

    const auto freshId = AppSettings::upsertGlobalPresetMapping (mapping (R"({"v":4})"));
    EXPECT_EQ (freshId.length(), 32);
    EXPECT_EQ (AppSettings::upsertGlobalPresetMapping (juce::var (12)), "");

    const auto list = AppSettings::getGlobalPresetMappings();
    juce::StringArray expectedIds { "a", "b" };
    expectedIds.add (freshId);
    EXPECT_EQ (idsOf (list), expectedIds);
    EXPECT_EQ ((int) list[0]["v"], 9);
    EXPECT_FALSE (AppSettings::getValue ("globalPresetMappings")[2].hasProperty ("weight"));
}

TEST (AppSettingsMappings, RemovalTakesEveryCopyAndListsAreIndependent)
{
    test::TempAppData appData;
    test::writeSettingsText (R"({"globalSampleMappings":[{"id":"d"},{"id":"k"},{"id":"d"}]})");
    const auto before = test::readSettingsText();

    EXPECT_FALSE (AppSettings::removeGlobalPresetMapping ("d"));
    EXPECT_FALSE (AppSettings::removeGlobalSampleMapping ("missing"));
    EXPECT_EQ (test::readSettingsText(), before); // nothing written

    EXPECT_TRUE (AppSettings::removeGlobalSampleMapping ("d"));
    EXPECT_EQ (idsOf (AppSettings::getGlobalSampleMappings()), juce::StringArray ({ "k" }));

    AppSettings::setGlobalSampleMappings ({});
    EXPECT_EQ (test::storedJson ("globalSampleMappings"), "[]");
}
