#include "ai/ToolHarness.h"
#include "app/AppSettings.h"
#include "app/FeatureFlags.h"

namespace kavrodaw::test
{
namespace
{
/** The feature flags read afresh from this harness's settings, and left without overrides. */
struct FlagScope
{
    FlagScope() { FeatureFlags::instance().loadOverrides(); FeatureFlags::instance().clearAllOverrides(); }
    ~FlagScope() { FeatureFlags::instance().clearAllOverrides(); }
};

juce::String lineOf (const juce::String& text, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith ("  " + key + " "))
            return line;
    return {};
}
} // namespace

TEST (FlagTools, SetAFlagReportAndUndoToTheDefault)
{
    ToolHarness h;
    FlagScope scope;
    auto& flags = FeatureFlags::instance();

    EXPECT_EQ (h.create ("get_feature_flags", "[]"), nullptr); // arguments are an object, also when none are read
    ASSERT_TRUE (h.execute ("get_feature_flags", "{}"));
    EXPECT_EQ (lineOf (h.lastResultText, "sample_library"),
               "  sample_library = ON (default) [experimental] -- SQLite sample browser, scanner, embedding index, and preview player");
    EXPECT_TRUE (h.lastResultText.startsWith ("Feature flags:\n"));
    EXPECT_FALSE (h.undoManager.canUndo()) << "a listing is an answer, not an undo step";

    ASSERT_TRUE (h.execute ("set_feature_flag", R"({"flag_id":" voice_assistant ","enabled":false})"));
    EXPECT_EQ (h.lastResultText, "Feature flag 'voice_assistant' set to OFF");
    EXPECT_FALSE (flags.isEnabled ("voice_assistant"));
    EXPECT_TRUE (flags.hasOverride ("voice_assistant"));

    EXPECT_TRUE (h.executor.undo());
    EXPECT_FALSE (flags.hasOverride ("voice_assistant"));
    ASSERT_TRUE (h.execute ("get_feature_flags", "{}"));
    EXPECT_TRUE (lineOf (h.lastResultText, "voice_assistant").startsWith ("  voice_assistant = ON (default) [experimental]"));

    flags.setOverride ("ai_suggestions", false);
    ASSERT_TRUE (h.execute ("set_feature_flag", R"({"flag_id":"ai_suggestions","enabled":true})"));
    EXPECT_TRUE (h.executor.undo());
    EXPECT_TRUE (flags.hasOverride ("ai_suggestions"));
    EXPECT_FALSE (flags.isEnabled ("ai_suggestions"));

    EXPECT_EQ (h.create ("set_feature_flag", R"({"flag_id":"no_such_flag","enabled":true})"), nullptr);
    EXPECT_FALSE (flags.hasOverride ("no_such_flag"));
}

TEST (SpatialTools, SwitchesAreStoredReportedAndUndone)
{
    ToolHarness h;
    FlagScope scope;

    const bool captureBefore = AppSettings::getSpatialWindowCaptureEnabled();
    ASSERT_TRUE (h.execute ("set_spatial_window_capture", R"({"enabled":false})"));
    EXPECT_EQ (h.lastResultText, "Spatial window capture setting saved: disabled");
    EXPECT_FALSE (AppSettings::getSpatialWindowCaptureEnabled());
    EXPECT_TRUE (h.executor.undo());
    EXPECT_EQ (AppSettings::getSpatialWindowCaptureEnabled(), captureBefore);

    ASSERT_TRUE (h.execute ("set_spatial_visualization", R"({"enabled":true})"));
    EXPECT_EQ (h.lastResultText, "Spatial visualization setting saved: enabled");
    EXPECT_TRUE (AppSettings::getSpatialVisualizationEnabled());
    EXPECT_TRUE (h.executor.undo());
    EXPECT_FALSE (AppSettings::getSpatialVisualizationEnabled());

    // True written as text reads as true; a text that is neither is refused.
    ASSERT_TRUE (h.execute ("set_spatial_visualization", R"({"enabled":" TRUE "})"));
    EXPECT_TRUE (AppSettings::getSpatialVisualizationEnabled());
    EXPECT_TRUE (h.executor.undo());
    EXPECT_EQ (h.create ("set_spatial_visualization", R"({"enabled":"yes please"})"), nullptr);
    EXPECT_FALSE (AppSettings::getSpatialVisualizationEnabled());
    EXPECT_EQ (h.create ("set_spatial_visualization", "[true]"), nullptr);
}
} // namespace kavrodaw::test
