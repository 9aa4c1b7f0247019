#include "app/AppSettings.h"
#include "model/Project.h"
#include "ai/ToolHarness.h"

namespace kavrodaw::test
{
namespace mappingtest
{
juce::String globalPresets() { return juce::JSON::toString (juce::var (AppSettings::getGlobalPresetMappings()), true); }
juce::String globalSamples() { return juce::JSON::toString (juce::var (AppSettings::getGlobalSampleMappings()), true); }

juce::StringArray ids (const juce::Array<juce::var>& pool)
{
    juce::StringArray result;
    for (const auto& m : pool)
        result.add (m["id"].toString());
    return result;
}
} // namespace mappingtest

using namespace mappingtest;

TEST (MappingTools, SavesAndRemovesUndoAndRedoOnBothPaths)
{
    ToolHarness h;
    // Project pools are part of the project's tree.
    expectUndoRedoRoundTrip (h, { { "save_preset_mapping", R"({"scope":" PROJECT ","id":"pad-1","plugin_name":"Kavro Synth","roles":["pad"],"extra":7})" } });
    const auto stored = h.project->getProjectPresetMappings();
    ASSERT_EQ (stored.size(), 1);
    EXPECT_EQ (stored[0]["scope"].toString(), " PROJECT ") << "kept as sent";
    EXPECT_EQ ((int) stored[0]["extra"], 7);
    EXPECT_TRUE (AppSettings::getGlobalPresetMappings().isEmpty());

    expectUndoRedoRoundTrip (h, { { "remove_preset_mapping", R"({"scope":"project","id":" pad-1 "})" } });
    EXPECT_TRUE (h.project->getProjectPresetMappings().isEmpty());

    expectUndoRedoRoundTrip (h, { { "save_sample_mapping", R"({"scope":"project","id":"k","sample_path":"/s/kick.wav"})" },
                                  { "remove_sample_mapping", R"({"scope":"project","id":"k"})" },
                                  { "save_sample_mapping", R"({"scope":"project","id":"s","sample_path":"/s/snare.wav"})" } });
    EXPECT_EQ (ids (h.project->getProjectSampleMappings()), juce::StringArray ("s"));

    // Global pools live in the settings file.
    for (const auto& [save, remove, read] : { std::tuple { "save_preset_mapping", "remove_preset_mapping", &globalPresets },
                                              std::tuple { "save_sample_mapping", "remove_sample_mapping", &globalSamples } })
    {
        const auto before = read();
        const auto projectBefore = h.tree();
        ASSERT_TRUE (h.execute (save, R"({"scope":"global","id":"g","plugin_name":"X","sample_path":"/x.wav"})"));
        const auto after = read();
        EXPECT_NE (after, before);
        EXPECT_EQ (h.tree(), projectBefore) << "a global save leaves the project alone";
        ASSERT_TRUE (h.executor.undo());
        EXPECT_EQ (read(), before);
        ASSERT_TRUE (h.executor.redo());
        EXPECT_EQ (read(), after);
        ASSERT_TRUE (h.execute (remove, R"({"scope":"global","id":"g"})"));
        EXPECT_EQ (read(), before);
        ASSERT_TRUE (h.executor.undo());
        EXPECT_EQ (read(), after);
    }
}

TEST (MappingTools, IdentityAndReplacement)
{
    ToolHarness h;
    ASSERT_TRUE (h.execute ("save_preset_mapping", R"({"scope":"project","id":"a","plugin_name":"One","roles":["bass"]})"));
    ASSERT_TRUE (h.execute ("save_preset_mapping", R"({"scope":"project","id":"b","plugin_name":"Two"})"));
    ASSERT_TRUE (h.execute ("save_preset_mapping", R"({"scope":"project","id":" a ","plugin_name":"Three"})"));
    auto pool = h.project->getProjectPresetMappings();
    EXPECT_EQ (ids (pool), juce::StringArray ("a", "b")) << "replaced in its place, stored id trimmed";
    EXPECT_EQ (pool[0]["plugin_name"].toString(), "Three");
    EXPECT_FALSE (pool[0].hasProperty ("roles")) << "keys the new call does not send are gone";

    // Without an id: a fresh 32-hex-digit id, and a different one at every perform.
    ASSERT_TRUE (h.execute ("save_preset_mapping", R"({"scope":"project","plugin_name":"Four"})"));
    const auto fresh = h.project->getProjectPresetMappings()[2]["id"].toString();
    EXPECT_EQ (fresh.length(), 32);
    EXPECT_TRUE (fresh.containsOnly ("0123456789abcdef"));
    ASSERT_TRUE (h.executor.undo());
    EXPECT_EQ (h.project->getProjectPresetMappings().size(), 2);
    ASSERT_TRUE (h.executor.redo());
    EXPECT_NE (h.project->getProjectPresetMappings()[2]["id"].toString(), fresh);

    // Two mappings of one id both go; an id in no mapping fails and changes nothing.
    juce::Array<juce::var> twins;
    for (const auto* name : { "x", "y", "x" })
    {
        auto* m = new juce::DynamicObject(); // owned by the var added below
        m->setProperty ("id", name);
        twins.add (juce::var (m));
    }
    h.project->setProjectSampleMappings (twins);
    ASSERT_TRUE (h.execute ("remove_sample_mapping", R"({"scope":"project","id":"x"})"));
    EXPECT_EQ (ids (h.project->getProjectSampleMappings()), juce::StringArray ("y"));
    const auto before = h.tree();
    EXPECT_FALSE (h.execute ("remove_sample_mapping", R"({"scope":"project","id":"x"})"));
    EXPECT_FALSE (h.execute ("remove_sample_mapping", R"({"scope":"project","id":"X"})")) << "ids compare with case";
    EXPECT_EQ (h.tree(), before);
}

TEST (MappingTools, UndoRestoresOnlyThePoolItChanged)
{
    ToolHarness h;
    ASSERT_TRUE (h.execute ("save_preset_mapping", R"({"scope":"project","id":"p","plugin_name":"P"})"));
    // Meanwhile the preset pool window edits the global pool.
    AppSettings::upsertGlobalPresetMapping (juce::JSON::parse (R"({"id":"g","plugin_name":"G"})"));
    ASSERT_TRUE (h.executor.undo());
    EXPECT_TRUE (h.project->getProjectPresetMappings().isEmpty());
    EXPECT_EQ (ids (AppSettings::getGlobalPresetMappings()), juce::StringArray ("g"));
}

TEST (MappingTools, RefusedCallsAndListTools)
{
    ToolHarness h;
    const std::pair<const char*, const char*> refused[] = {
        { "save_preset_mapping", R"(["project"])" },   { "save_sample_mapping", "5" },
        { "remove_preset_mapping", R"({"scope":"project"})" }, { "remove_sample_mapping", R"({"scope":"global","id":"  "})" },
        { "remove_preset_mapping", R"({"id":["a"]})" },
    };
    for (const auto& [tool, args] : refused)
        EXPECT_EQ (h.create (tool, args), nullptr) << tool << " " << args;

    // The listings answer with no undo step.
    auto* answer = dynamic_cast<model::DAWAction*> (h.create ("list_sample_mappings", "{}").release());
    ASSERT_NE (answer, nullptr);
    const std::unique_ptr<model::DAWAction> owned (answer);
    EXPECT_TRUE (answer->isResultOnly());
    EXPECT_EQ (answer->getToolResultText(), "Sample mappings (effective):\n- none");

    // A save is held to its schema: the plug-in name is needed, the weight within its range.
    EXPECT_EQ (h.create ("save_preset_mapping", R"({"scope":"global","weight":1})"), nullptr);
    EXPECT_EQ (h.lastRefusal, "save_preset_mapping needs plugin_name");
    EXPECT_EQ (h.create ("save_preset_mapping", R"({"scope":"global","plugin_name":"P","weight":1e300})"), nullptr);
    EXPECT_EQ (h.lastRefusal, "weight is from 0 to 100 (got 1e300)");
    EXPECT_EQ (h.create ("save_preset_mapping", R"({"scope":"effective","plugin_name":"P"})"), nullptr);
    EXPECT_TRUE (AppSettings::getGlobalPresetMappings().isEmpty());
}
} // namespace kavrodaw::test
