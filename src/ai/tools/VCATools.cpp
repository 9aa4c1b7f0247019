#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "model/VCAActions.h"

#include <cmath>

namespace kavrodaw::ai
{
namespace
{
using Action = std::unique_ptr<juce::UndoableAction>;

model::VCAGroup* groupNamed (model::Project& project, const juce::var& args)
{
    const auto found = NameResolver::find (tools::get (args, "group_name"), NameResolver::vcaGroupsOf (project), { "VCA group", "VCA groups", {}, {} });
    return found.found() ? project.getVCAGroups()[(size_t) found.index()].get() : nullptr;
}

/** Why group_name names no VCA group, with the groups nearest to it. */
juce::String noGroup (const model::Project& project, const juce::var& args)
{
    juce::StringArray names;
    for (const auto& g : project.getVCAGroups())
        if (g != nullptr)
            names.add (g->getName());
    return noneNamed ("VCA group", "VCA groups", tools::text (args, "group_name"), names) + "; nothing was changed";
}

/** "the VCA group "Drums"" */
juce::String groupWords (const model::VCAGroup& group)
{
    return "the VCA group " + model::NameRule::quoted (group.getName());
}

constexpr const char* groupProperty = R"j("group_name":{"type":"string","description":"Name of VCA group"})j";

juce::String linkSchema (const char* tracksDescription)
{
    return juce::String (R"j({"type":"object","properties":{)j") + groupProperty
           + R"j(,"track_names":{"type":"array","items":{"type":"string"},"description":")j" + tracksDescription
           + R"j("}},"required":["group_name","track_names"]})j";
}

template <typename LinkAction>
ActionRegistry::Factory linkFactory (const char* description, const char* verb)
{
    return [description, verb] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
    {
        if (! tools::isObject (args))
            return nullptr;
        auto* group = groupNamed (project, args);
        if (group == nullptr)
            return tools::refuse (noGroup (project, args));
        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
        if (ids.empty())
            return nullptr; // the refusal names the tracks that match none
        const auto note = juce::String (verb) + " " + describeTracks (project, ids) + (juce::String (verb) == "Added" ? " to " : " from ")
                          + groupWords (*group) + ".";
        return std::make_unique<tools::ModelBackedAction> (description, project,
                                                           std::make_unique<LinkAction> (project, group->getId(), std::move (ids)), note);
    };
}
} // namespace

void registerVCAActions (ActionRegistry& registry)
{
    tools::addTool (registry, "create_vca_group", ToolLevel::edit, "Create a VCA group linking selected tracks for proportional volume control.",
                    R"j({"type":"object","properties":{"name":{"type":"string","description":"Name for the VCA group"},)j"
                    R"j("track_names":{"type":"array","items":{"type":"string"},"description":"Tracks to link"}},)j"
                    R"j("required":["name","track_names"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        // A group takes a name no other group has (any case), numbered when taken.
                        auto wanted = tools::text (args, "name");
                        const bool blank = model::NameRule::capped (wanted).name.isEmpty();
                        if (blank)
                            wanted = "VCA";
                        auto choice = model::NameRule::choose (project, model::NameRule::Kind::vcaGroup, wanted,
                                                               model::NameRule::WhenTaken::number);
                        if (choice.isRefused())
                            return tools::refuse (choice.refusal + "; no VCA group was created");
                        if (blank)
                            choice.note = "the name given shows nothing, so the group is named " + model::NameRule::quoted (choice.name);
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        const auto linked = ids.empty() ? juce::String (" with no track linked") : " linking " + describeTracks (project, ids);
                        return std::make_unique<tools::ModelBackedAction> (
                            "Create VCA Group: " + choice.name, project,
                            std::make_unique<model::CreateVCAGroupUndoAction> (project, choice.name, std::move (ids)),
                            "Created the VCA group " + model::NameRule::quoted (choice.name) + linked
                                + (choice.note.isNotEmpty() ? " (" + choice.note + ")" : juce::String()) + ".");
                    });

    tools::addTool (registry, "delete_vca_group", ToolLevel::edit, "Delete a VCA group, restoring linked tracks to independent control.",
                    R"j({"type":"object","properties":{"group_name":{"type":"string","description":"Name of VCA group to delete"}},"required":["group_name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        auto* group = groupNamed (project, args);
                        if (group == nullptr)
                            return tools::refuse (noGroup (project, args));
                        return std::make_unique<tools::ModelBackedAction> (
                            "Delete VCA Group", project, std::make_unique<model::DeleteVCAGroupUndoAction> (project, group->getId()),
                            "Deleted " + groupWords (*group) + "; its tracks are on their own faders again.");
                    });

    tools::addTool (registry, "add_tracks_to_vca", ToolLevel::edit, "Add tracks to an existing VCA group.", linkSchema ("Tracks to add"),
                    linkFactory<model::AddTracksToVCAUndoAction> ("Add Tracks to VCA", "Added"));

    tools::addTool (registry, "remove_tracks_from_vca", ToolLevel::edit, "Remove tracks from a VCA group.", linkSchema ("Tracks to remove"),
                    linkFactory<model::RemoveTracksFromVCAUndoAction> ("Remove Tracks from VCA", "Removed"));

    tools::addTool (registry, "set_vca_fader", ToolLevel::edit, "Set the fader level of a VCA group in dB.",
                    juce::String (R"j({"type":"object","properties":{)j") + groupProperty
                        + R"j(,"value_db":{"type":"number","minimum":-60,"maximum":12,"description":"Fader value in dB"}},"required":["group_name","value_db"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        auto* group = groupNamed (project, args);
                        if (group == nullptr)
                            return tools::refuse (noGroup (project, args));
                        const double db = tools::number (args, "value_db");
                        if (! std::isfinite (db))
                            return nullptr;
                        const auto level = model::ranges::decibels ((float) juce::jlimit (-1.0e6, 1.0e6, db));
                        return std::make_unique<tools::ModelBackedAction> (
                            "Set VCA Fader", project, std::make_unique<model::SetVCAFaderUndoAction> (project, group->getId(), level, group->getFaderDb()),
                            "Set the fader of " + groupWords (*group) + " to " + juce::String (level, 1) + " dB.");
                    });
    // A group's fader is the song's record alone: made at once while its plug-ins are made.
    registry.setChangesRecordsOnly ({ "set_vca_fader" });
}
} // namespace kavrodaw::ai
