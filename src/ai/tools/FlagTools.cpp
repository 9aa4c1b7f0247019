#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "app/FeatureFlags.h"

namespace kavrodaw::ai
{
namespace
{
/** Lists every feature flag with its state; changes nothing ("Get feature flags"). */
class GetFlagsAction final : public model::DAWAction
{
public:
    GetFlagsAction() : model::DAWAction ("Get feature flags") {}

    bool perform() override { return true; }
    bool undo() override { return true; }
    bool isResultOnly() const noexcept override { return true; }
    /** Nothing: it changes nothing. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts(); }

    juce::String getToolResultText() const override
    {
        auto& flags = FeatureFlags::instance();
        juce::String text ("Feature flags:\n");
        for (const auto& flag : flags.getFlags())
        {
            text << "  " << flag.key << " = " << (flags.isEnabled (flag.key) ? "ON" : "OFF") << " ("
                 << (flags.hasOverride (flag.key) ? "override" : "default") << ") ["
                 << FeatureFlags::getStageName (flag.stage) << "] -- " << flag.description << "\n";
        }
        return text;
    }
};

/** Overrides one flag ("Set feature flag"); undo puts back the former override,
    or clears it when there was none. */
class SetFlagAction final : public model::DAWAction
{
public:
    SetFlagAction (juce::String flagKey, bool on) : model::DAWAction ("Set feature flag"), key (std::move (flagKey)), requested (on) {}

    bool perform() override
    {
        auto& flags = FeatureFlags::instance();
        previous = flags.isEnabled (key);
        hadOverride = flags.hasOverride (key);
        flags.setOverride (key, requested);
        return true;
    }

    bool changedOutsideTheProject() const override { return ! hadOverride || previous != requested; }
    /** Nothing of the song: a flag is the settings'. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts(); }

    bool undo() override
    {
        auto& flags = FeatureFlags::instance();
        if (hadOverride)
            flags.setOverride (key, previous);
        else
            flags.clearOverride (key);
        return true;
    }

    juce::String getToolResultText() const override
    {
        return "Feature flag '" + key + "' set to " + (requested ? "ON" : "OFF");
    }

private:
    juce::String key;
    bool requested, previous = false, hadOverride = false;
};
} // namespace

void registerFlagActions (ActionRegistry& registry)
{
    tools::addTool (registry, "get_feature_flags", ToolLevel::read,
                    "Returns all feature flags with their current enabled/disabled state, override status, category, and "
                    "description.",
                    tools::emptySchema,
                    [] (model::Project&, plugins::PluginManager*, const juce::var&) -> std::unique_ptr<juce::UndoableAction>
                    { return std::make_unique<GetFlagsAction>(); });

    tools::addTool (registry, "set_feature_flag", ToolLevel::full,
                    "Enable or disable a feature flag by ID. Changes take effect immediately and persist across sessions.",
                    R"j({"type":"object","properties":{)j"
                    R"j("flag_id":{"type":"string","description":"The feature flag identifier (e.g. sample_library, voice_assistant)"},)j"
                    R"j("enabled":{"type":"boolean","description":"True to enable the feature, false to disable"}},)j"
                    R"j("required":["flag_id","enabled"]})j",
                    [] (model::Project&, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const auto key = tools::text (args, "flag_id").trim();
                        if (FeatureFlags::instance().findFlag (key) == nullptr)
                        {
                            juce::StringArray keys;
                            for (const auto& flag : FeatureFlags::instance().getFlags())
                                keys.add (flag.key);
                            return tools::refuse ("No feature flag \"" + key + "\" (flags: " + keys.joinIntoString (", ") + ")");
                        }
                        return std::make_unique<SetFlagAction> (key, tools::integer (args, "enabled").value_or (0) != 0);
                    });
}
} // namespace kavrodaw::ai
