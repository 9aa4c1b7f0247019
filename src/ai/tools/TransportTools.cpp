#include "ai/actions/CoreActions.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/SessionTools.h"
#include "ai/tools/ToolGroups.h"
#include "model/ModelRanges.h"
#include "model/Project.h"
#include "model/ProjectNotify.h"
#include "model/TempoActions.h"

#include <cmath>

namespace kavrodaw::ai
{
namespace
{
/** Sets the project's stored loop switch ("Transport loop"); the old one is read at construction. */
class TransportLoopAction final : public model::DAWAction
{
public:
    TransportLoopAction (model::Project& p, bool shouldLoop)
        : model::DAWAction ("Transport loop"), project (p), oldLooping (p.getTransportState().isLooping()), newLooping (shouldLoop)
    {
    }

    bool perform() override { return apply (newLooping); }
    bool undo() override { return apply (oldLooping); }
    /** The project's own settings, where the transport's loop switch is. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().projectSettings(); }
    juce::String getToolResultText() const override
    {
        const auto& transport = project.getTransportState();
        if (! transport.isLooping())
            return "Looping is off.";
        return "Looping is on, from beat " + juce::String (transport.getLoopStartBeat(), 2) + " to beat " + juce::String (transport.getLoopEndBeat(), 2)
               + ".";
    }

private:
    bool apply (bool looping)
    {
        project.getTransportState().setLooping (looping);
        model::markDirtyAndNotifyTimeline (project);
        return true;
    }

    model::Project& project;
    bool oldLooping, newLooping;
};
} // namespace

void registerTransportActions (ActionRegistry& registry)
{
    tools::addTool (registry, "set_tempo", ToolLevel::edit, "Sets the project tempo (BPM).",
                    R"j({"type":"object","properties":{"bpm":{"type":"number","minimum":)j" + juce::String (model::ranges::minEditBpm, 0)
                        + R"j(,"maximum":)j" + juce::String (model::ranges::maxBpm, 0) + R"j(}},"required":["bpm"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const double bpm = tools::number (args, "bpm");
                        if (std::isnan (bpm))
                            return nullptr;
                        if (! model::SetTempoAction::accepts (bpm))
                            return tools::refuse (model::SetTempoAction::refusalText());
                        auto tempo = std::make_unique<model::SetTempoAction> (project, bpm);
                        const auto description = tempo->getDescription();
                        return std::make_unique<tools::ModelBackedAction> (description, project, std::move (tempo),
                                                                           "Set the tempo from " + juce::String (project.getTempo(), 1) + " to "
                                                                               + juce::String (bpm, 1) + " BPM.",
                                                                           true);
                    });

    tools::addTool (registry, "set_time_signature", ToolLevel::edit, "Sets the project time signature (e.g. 3/4, 6/8, 7/8).",
                    R"j({"type":"object","properties":{"numerator":{"type":"integer","minimum":1,"maximum":32},)j"
                    R"j("denominator":{"type":"integer","enum":[1,2,4,8,16,32]}},"required":["numerator","denominator"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const auto numerator = tools::integer (args, "numerator");
                        const auto denominator = tools::integer (args, "denominator");
                        if (! numerator || ! denominator || ! model::ranges::isEditTimeSignature (*numerator, *denominator))
                            return nullptr;
                        return std::make_unique<SetTimeSignatureAction> (project, *numerator, *denominator);
                    });
}

void registerTransportControlActions (ActionRegistry& registry)
{
    tools::addTool (registry, "transport_play", ToolLevel::edit, "Starts transport playback.", tools::emptySchema, sessiontools::transport (registry, "transport_play"));
    tools::addTool (registry, "transport_stop", ToolLevel::edit, "Stops playback and resets the playhead to beat 0.", tools::emptySchema,
                    sessiontools::transport (registry, "transport_stop"));
    tools::addTool (registry, "transport_pause", ToolLevel::edit,
                    "Pauses playback at the current position (playhead stays where it is). Use stop to reset to beat 0.",
                    tools::emptySchema, sessiontools::transport (registry, "transport_pause"));
    tools::addTool (registry, "transport_record", ToolLevel::edit,
                    "Starts or stops recording. Pass record=true to begin, record=false to stop.",
                    R"j({"type":"object","properties":{"record":{"type":"boolean"}},"required":["record"]})j",
                    sessiontools::transport (registry, "transport_record"));

    tools::addTool (registry, "transport_toggle_loop", ToolLevel::edit, "Sets whether transport loop mode is enabled.",
                    R"j({"type":"object","properties":{"looping":{"type":"boolean"}},"required":["looping"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        return std::make_unique<TransportLoopAction> (project, tools::boolean (args, "looping"));
                    });

    tools::addTool (registry, "set_playhead_position", ToolLevel::edit, "Moves the playhead to the given beat position.",
                    R"j({"type":"object","properties":{"beats":{"type":"number","minimum":0}},"required":["beats"]})j",
                    sessiontools::transport (registry, "set_playhead_position"));
    tools::addTool (registry, "transport_panic", ToolLevel::edit,
                    "Emergency stop: stops playback, sends all-notes-off, and briefly restarts the audio device to silence everything.",
                    tools::emptySchema, sessiontools::transport (registry, "transport_panic"));
    tools::addTool (registry, "get_transport_state", ToolLevel::read,
                    "Returns the current transport state: playing/stopped/paused/recording, playhead position, tempo, "
                    "time signature, loop on/off, loop range, and metronome on/off.",
                    tools::emptySchema, sessiontools::report (registry, "get_transport_state"));
    tools::addTool (registry, "get_project_info", ToolLevel::read,
                    "Returns a summary of the current project: track count, track names and types, tempo, time signature, "
                    "and key information. Useful for understanding the current session before making changes.",
                    tools::emptySchema, sessiontools::report (registry, "get_project_info"));
}

void registerAgentActions (ActionRegistry& registry)
{
    tools::addAgentTool (registry, "daw/getSessionContext", ToolLevel::read,
                         "Returns the session context (project, tracks, buses, plug-ins, presets, playhead) as JSON text.",
                         tools::emptySchema, sessiontools::sessionContext (registry, false), false);
    tools::addAgentTool (registry, "daw/getProjectState", ToolLevel::read, "Returns the session context as a JSON object.",
                         tools::emptySchema, sessiontools::sessionContext (registry, true), true);
    tools::addAgentTool (registry, "daw/setSpatialEnabled", ToolLevel::full, "Switches the spatial visualisation on or off.",
                         R"j({"type":"object","properties":{"enabled":{"type":"boolean"}},"required":["enabled"]})j",
                         sessiontools::spatialSwitch (registry), true);
    tools::addAgentTool (registry, "daw/transport", ToolLevel::edit, "Controls the transport: play, stop, pause, record, or seek to a beat.",
                         R"j({"type":"object","properties":{"action":{"type":"string","enum":["play","stop","pause","record","toggle","seek"]},"beats":{"type":"number","minimum":0}},"required":["action"]})j",
                         sessiontools::agentTransport (registry), true);
}
} // namespace kavrodaw::ai
