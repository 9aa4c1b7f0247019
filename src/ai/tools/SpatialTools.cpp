#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"

namespace kavrodaw::ai
{
namespace
{
/** Stores one of the spatial switches through the settings; undo stores the
    state found at perform. The running spatial subsystem is not switched. */
class SetSpatialSwitchAction final : public model::DAWAction
{
public:
    using Getter = bool (*)();
    using Setter = void (*) (bool);

    SetSpatialSwitchAction (const juce::String& description, juce::String resultPrefix, Getter g, Setter s, bool on)
        : model::DAWAction (description), prefix (std::move (resultPrefix)), getter (g), setter (s), requested (on)
    {
    }

    bool perform() override
    {
        previous = getter();
        setter (requested);
        return true;
    }

    bool undo() override
    {
        setter (previous);
        return true;
    }

    bool changedOutsideTheProject() const override { return previous != requested; }
    /** Nothing of the project: the switch is a setting of the program. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts(); }

    juce::String getToolResultText() const override { return prefix + (requested ? "enabled" : "disabled"); }

private:
    juce::String prefix;
    Getter getter;
    Setter setter;
    bool requested, previous = false;
};

ActionRegistry::Factory switchFactory (const char* description, const char* prefix, SetSpatialSwitchAction::Getter getter,
                                       SetSpatialSwitchAction::Setter setter)
{
    return [=] (model::Project&, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
    {
        if (! tools::isObject (args))
            return nullptr;
        const auto enabled = tools::integer (args, "enabled");
        return std::make_unique<SetSpatialSwitchAction> (description, prefix, getter, setter, enabled.value_or (0) != 0);
    };
}
} // namespace

void registerSpatialActions (ActionRegistry& registry)
{
    static constexpr const char* enabledSchema =
        R"j({"type":"object","properties":{"enabled":{"type":"boolean"}},"required":["enabled"]})j";

    tools::addTool (registry, "set_spatial_visualization", ToolLevel::full,
                    "Enable or disable the VR spatial visualization subsystem. Takes effect at next startup or via MCP "
                    "daw/setSpatialEnabled.",
                    enabledSchema,
                    switchFactory ("Set spatial visualization", "Spatial visualization setting saved: ",
                                   &AppSettings::getSpatialVisualizationEnabled,
                                   &AppSettings::setSpatialVisualizationEnabled));

    tools::addTool (registry, "set_spatial_window_capture", ToolLevel::full,
                    "Enable or disable window capture and video streaming within the spatial subsystem. The JSON data feed "
                    "(RMS levels, transport position) remains active.",
                    enabledSchema,
                    switchFactory ("Set spatial window capture", "Spatial window capture setting saved: ",
                                   &AppSettings::getSpatialWindowCaptureEnabled,
                                   &AppSettings::setSpatialWindowCaptureEnabled));
}
} // namespace kavrodaw::ai
