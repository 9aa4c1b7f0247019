#include "ai/actions/CoreActions.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/AgentNames.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "model/FolderActions.h"
#include "model/NameRule.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
namespace
{
using Action = std::unique_ptr<juce::UndoableAction>;

/** The folder track a name argument names (key-equal), or null with the reason given to the
    caller: the folder tracks nearest to the name named. */
model::Track* folderNamed (model::Project& project, const juce::var& args, const char* name)
{
    const auto query = tools::text (args, name).trim();
    if (query.isEmpty())
        return tools::refuse (juce::String (name) + " is blank; name a folder track");
    auto* track = findTrackNamed (project, query);
    if (track != nullptr && track->isFolderTrack())
        return track;

    juce::StringArray folders;
    for (const auto* folder : project.getFolderTracks())
        if (folder != nullptr)
            folders.add (folder->getName());
    if (track != nullptr)
        return tools::refuse ("The track " + model::NameRule::quoted (track->getName()) + " is no folder track"
                              + (folders.isEmpty() ? juce::String (" (the project has none)") : " (the folder tracks are " + quotedNames (folders) + ")")
                              + "; nothing was changed");
    return tools::refuse (noneNamed ("folder track", "folder tracks", query, folders) + "; nothing was changed");
}

/** The folder track "folder_name" finds; null when the arguments are not an object or it finds none. */
model::Track* folderArgument (model::Project& project, const juce::var& args)
{
    return tools::isObject (args) ? folderNamed (project, args, "folder_name") : nullptr;
}

/** "the folder track "Synths"" */
juce::String folderWords (const model::Track& folder)
{
    return "the folder track " + model::NameRule::quoted (folder.getName());
}

/** A folder action with an answer that names the folder and what it did. */
Action answered (std::unique_ptr<juce::UndoableAction> action, model::Project& project, const juce::String& description, juce::String answer)
{
    return std::make_unique<tools::ModelBackedAction> (description, project, std::move (action), std::move (answer));
}
} // namespace

void registerFolderActions (ActionRegistry& registry)
{
    tools::addTool (registry, "create_folder_track", ToolLevel::edit, "Creates a new folder track that can contain child tracks.",
                    R"j({"type":"object","properties":{"name":{"type":"string","description":"Name for the folder track."}},"required":["name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        // A folder is a track: it takes a name no other track has, numbered when taken.
                        auto wanted = tools::text (args, "name");
                        const bool blank = tools::cappedName (wanted).name.isEmpty();
                        if (blank)
                            wanted = "Folder " + juce::String ((int) project.getFolderTracks().size() + 1);
                        const auto stored = tools::uniqueTrackName (project, wanted);
                        std::vector<std::pair<juce::String, model::TrackType>> pairs { { stored.name, model::TrackType::folder } };
                        auto action = std::make_unique<CreateTracksAction> (project, std::move (pairs));
                        // A blank name is not the name asked for: the answer says what it is instead.
                        if (blank)
                            action->setNameNotes ({ "Folder track: the name given is blank, so it is named \"" + stored.name + "\"." });
                        else if (stored.note.isNotEmpty())
                            action->setNameNotes ({ "Folder track: " + stored.note + "." });
                        return action;
                    });

    tools::addTool (registry, "move_track_to_folder", ToolLevel::edit, "Moves a track into a folder track, or removes it from its current folder.",
                    R"j({"type":"object","properties":{"track_name":{"type":"string","description":"Name of the track to move."},)j"
                    R"j("folder_name":{"type":"string","description":"Name of the target folder track. Empty string or omitted to remove from folder."}},)j"
                    R"j("required":["track_name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const auto trackName = tools::text (args, "track_name").trim();
                        auto* track = trackName.isEmpty() ? nullptr : findTrackNamed (project, trackName);
                        if (track == nullptr)
                            return tools::refuse (trackName.isEmpty() ? juce::String ("track_name is blank; name the track to move")
                                                                      : noneNamed ("track", "tracks", trackName, trackNamesOf (project)));
                        const auto trackWords = "The track " + model::NameRule::quoted (track->getName());
                        const auto* parent = track->hasParent() ? project.getTrack (track->getParentTrackId()) : nullptr;

                        // No folder named: out of the folder it is in, and one in none is told so.
                        if (tools::text (args, "folder_name").trim().isEmpty())
                        {
                            if (parent == nullptr)
                                return tools::refuse (trackWords + " is in no folder, so there is nothing to take it out of; give folder_name "
                                                      "to move it into one. Nothing was changed");
                            return answered (std::make_unique<model::MoveTrackToFolderAction> (project, track->getId(), juce::Uuid::null()),
                                             project, "Move track to folder",
                                             "Took " + model::NameRule::quoted (track->getName()) + " out of " + folderWords (*parent) + ".");
                        }

                        auto* folder = folderNamed (project, args, "folder_name");
                        if (folder == nullptr)
                            return nullptr;
                        if (folder == track)
                            return tools::refuse (trackWords + " cannot go into itself; nothing was changed");
                        if (folder == parent)
                            return tools::refuse (trackWords + " is in " + folderWords (*folder) + " already; nothing was changed");
                        if (project.isDescendantOf (folder->getId(), track->getId()))
                            return tools::refuse (folderWords (*folder) + " is inside " + model::NameRule::quoted (track->getName())
                                                  + ", which cannot go into its own folder; nothing was changed");
                        if (! project.canNestInFolder (track->getId(), folder->getId()))
                            return tools::refuse (trackWords + " cannot go into " + folderWords (*folder)
                                                  + ": folders nest only so deep; nothing was changed");
                        return answered (std::make_unique<model::MoveTrackToFolderAction> (project, track->getId(), folder->getId()), project,
                                         "Move track to folder", "Moved " + model::NameRule::quoted (track->getName()) + " into " + folderWords (*folder) + ".");
                    });

    tools::addTool (registry, "delete_folder", ToolLevel::edit,
                    "Deletes a folder track. 'promote' moves children to top level; 'cascade' deletes folder and all children.",
                    R"j({"type":"object","properties":{"folder_name":{"type":"string","description":"Name of the folder track to delete."},)j"
                    R"j("mode":{"type":"string","enum":["promote","cascade"],"description":"promote: children become top-level. cascade: delete folder and all children."}},)j"
                    R"j("required":["folder_name","mode"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        auto* folder = folderArgument (project, args);
                        if (folder == nullptr)
                            return nullptr;
                        const auto children = (int) folder->getChildTrackIds().size();
                        const auto held = juce::String (children) + (children == 1 ? " track" : " tracks");
                        if (tools::text (args, "mode").trim().toLowerCase() == "cascade")
                            return answered (std::make_unique<model::RemoveFolderAndChildrenAction> (project, folder->getId()), project,
                                             "Remove folder and children", "Deleted " + folderWords (*folder) + " and the " + held + " in it.");
                        return answered (std::make_unique<model::RemoveFolderPromoteAction> (project, folder->getId()), project,
                                         "Remove folder (promote children)",
                                         "Deleted " + folderWords (*folder) + "; the " + held + " in it moved up a level.");
                    });

    tools::addTool (registry, "set_folder_collapsed", ToolLevel::edit, "Collapses or expands a folder track.",
                    R"j({"type":"object","properties":{"folder_name":{"type":"string","description":"Name of the folder track."},)j"
                    R"j("collapsed":{"type":"boolean","description":"true to collapse, false to expand."}},)j"
                    R"j("required":["folder_name","collapsed"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        auto* folder = folderArgument (project, args);
                        if (folder == nullptr)
                            return nullptr;
                        const bool collapse = tools::boolean (args, "collapsed");
                        return answered (std::make_unique<model::SetFolderCollapsedAction> (project, folder->getId(), collapse), project,
                                         "Toggle folder collapse",
                                         (collapse ? "Collapsed " : "Expanded ") + folderWords (*folder) + ".");
                    });

    tools::addTool (registry, "set_folder_summing", ToolLevel::edit, "Sets the audio summing mode on a folder track.",
                    R"j({"type":"object","properties":{"folder_name":{"type":"string","description":"Name of the folder track."},)j"
                    R"j("summing":{"type":"string","enum":["none","sum"],"description":"none: no audio summing. sum: sum children audio."}},)j"
                    R"j("required":["folder_name","summing"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        auto* folder = folderArgument (project, args);
                        if (folder == nullptr)
                            return nullptr;
                        const auto mode = tools::text (args, "summing").trim().toLowerCase() == "sum" ? model::FolderSummingMode::sum
                                                                                                     : model::FolderSummingMode::none;
                        return answered (std::make_unique<model::SetFolderSummingAction> (project, *folder, mode), project, "Set folder summing mode",
                                         (mode == model::FolderSummingMode::sum ? "Set " + folderWords (*folder) + " to sum its tracks' audio."
                                                                                : "Set " + folderWords (*folder) + " to sum no audio."));
                    });
}
} // namespace kavrodaw::ai
