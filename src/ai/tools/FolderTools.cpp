#include "ai/actions/CoreActions.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/AgentNames.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "model/FolderActions.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
namespace
{
using Action = std::unique_ptr<juce::UndoableAction>;

/** The folder track a name argument finds (exact name first, then a name containing it), or
    null with the reason given to the caller: the folder tracks there are named. */
model::Track* folderNamed (model::Project& project, const juce::var& args, const char* name)
{
    const auto query = tools::text (args, name).trim();
    if (query.isEmpty())
        return tools::refuse (juce::String (name) + " is blank; name a folder track");
    auto* track = project.findTrackByFuzzyName (query);
    if (track != nullptr && track->isFolderTrack())
        return track;

    juce::StringArray folders;
    for (const auto* folder : project.getFolderTracks())
        if (folder != nullptr)
            folders.add ("\"" + folder->getName() + "\"");
    const auto quoted = "\"" + query.substring (0, 64) + "\"";
    return tools::refuse ((track != nullptr ? "The track " + quoted + " is no folder track"
                                            : "No folder track is named " + quoted)
                          + (folders.isEmpty() ? juce::String (" (the project has none)")
                                               : " (the folder tracks are " + folders.joinIntoString (", ") + ")"));
}

/** The folder track "folder_name" finds; null when the arguments are not an object or it finds none. */
model::Track* folderArgument (model::Project& project, const juce::var& args)
{
    return tools::isObject (args) ? folderNamed (project, args, "folder_name") : nullptr;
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
                        if (tools::cappedName (wanted).name.isEmpty())
                            wanted = "Folder " + juce::String ((int) project.getFolderTracks().size() + 1);
                        const auto stored = tools::uniqueTrackName (project, wanted);
                        std::vector<std::pair<juce::String, model::TrackType>> pairs { { stored.name, model::TrackType::folder } };
                        auto action = std::make_unique<CreateTracksAction> (project, std::move (pairs));
                        if (stored.note.isNotEmpty())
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
                        auto* track = trackName.isEmpty() ? nullptr : project.findTrackByFuzzyName (trackName);
                        if (track == nullptr)
                            return tools::refuse (trackName.isEmpty() ? juce::String ("track_name is blank; name the track to move")
                                                                      : "No track named \"" + trackName.substring (0, 64) + "\"");

                        juce::Uuid folderId = juce::Uuid::null();
                        if (tools::text (args, "folder_name").trim().isNotEmpty())
                        {
                            auto* folder = folderNamed (project, args, "folder_name");
                            if (folder == nullptr)
                                return nullptr;
                            folderId = folder->getId();
                        }
                        return std::make_unique<model::MoveTrackToFolderAction> (project, track->getId(), folderId);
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
                        if (tools::text (args, "mode").trim().toLowerCase() == "cascade")
                            return std::make_unique<model::RemoveFolderAndChildrenAction> (project, folder->getId());
                        return std::make_unique<model::RemoveFolderPromoteAction> (project, folder->getId());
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
                        return std::make_unique<model::SetFolderCollapsedAction> (project, folder->getId(),
                                                                                  tools::boolean (args, "collapsed"));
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
                        return std::make_unique<model::SetFolderSummingAction> (project, *folder, mode);
                    });
}
} // namespace kavrodaw::ai
