#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/SessionTools.h"
#include "ai/tools/ToolGroups.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
namespace
{
/** Empties the track list ("New project"). The removed tracks are retired, not
    destroyed: undo puts the very same tracks back in their order, with their
    ids, content and folder links; a redo empties the list again. Buses, tempo,
    markers and the rest of the project stay as they are. A take that was still
    recording was ended into its tracks before (takeKept): it goes and comes back
    with them.
*/
class ProjectNewAction final : public model::DAWAction
{
public:
    ProjectNewAction (model::Project& p, bool takeKept) : model::DAWAction ("New project"), project (p), tookTake (takeKept) {}

    juce::String getToolResultText() const override
    {
        if (! tookTake)
            return {};
        return "A recording was running: it was stopped and its take kept in its track before the tracks were removed. "
               "Undo brings the tracks back with the take.";
    }

    bool perform() override
    {
        removedIds.clear();
        for (const auto& track : project.getTracks())
            removedIds.push_back (track->getId());

        project.clearTracks();
        tools::touch (project);
        return true;
    }

    bool undo() override
    {
        project.beginStructureBatch();
        for (const auto& id : removedIds)
            if (auto retired = project.takeRetiredTrack (id))
                project.insertTrack (std::move (retired), -1);
        project.endStructureBatch();

        tools::touch (project);
        return true;
    }

private:
    model::Project& project;
    const bool tookTake;
    std::vector<juce::Uuid> removedIds;
};
} // namespace

void registerProjectActions (ActionRegistry& registry)
{
    tools::addTool (registry, "project_new", ToolLevel::edit,
                    "Creates a new empty project by removing all tracks. Undo restores the previous tracks.",
                    tools::emptySchema,
                    [&registry] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        // A take still recording ends first, into the track it was recorded on:
                        // removed with the track, it is not left behind as a file of its own.
                        const bool takeKept = sessiontools::endRecording (registry);
                        return std::make_unique<ProjectNewAction> (project, takeKept);
                    });

    tools::addTool (registry, "project_save", ToolLevel::full,
                    "Saves the current project to its own file (a project never saved is saved first with File > Save As...).",
                    tools::emptySchema, sessiontools::projectSave (registry));

    tools::addTool (registry, "project_load", ToolLevel::full,
                    "Opens a project file (.kdaw, absolute path) in place of the open project, which must have no unsaved "
                    "changes. The undo history starts again.",
                    R"j({"type":"object","properties":{"path":{"type":"string"}},"required":["path"]})j",
                    sessiontools::projectLoad (registry));

    tools::addTool (registry, "project_export_audio", ToolLevel::full,
                    "Renders the project's audio to a file (optional absolute path ending in .wav or .aiff, default beside the "
                    "project file; format wav or aiff, mp3 is refused). An existing file is replaced only with overwrite true; "
                    "an export that would not fit on the disk is refused.",
                    R"j({"type":"object","properties":{"path":{"type":"string"},"format":{"type":"string","enum":["wav","aiff","mp3"]},"overwrite":{"type":"boolean","default":false}},"required":[]})j",
                    sessiontools::projectExportAudio (registry));
}
} // namespace kavrodaw::ai
