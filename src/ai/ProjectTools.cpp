#include "ai/ActionRegistry.h"
#include "ai/ToolGroups.h"
#include "ai/ToolSupport.h"
#include "model/Project.h"

namespace kavrodaw::engine::ai
{
namespace
{
/** Empties the track list ("New project"). The removed tracks are retired, not
    destroyed: undo puts the very same tracks back in their order, with their
    ids, content and folder links; a redo empties the list again. Buses, tempo,
    markers and the rest of the project stay as they are.
*/
class ProjectNewAction final : public DAWAction
{
public:
    explicit ProjectNewAction (model::Project& p) : DAWAction ("New project"), project (p) {}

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
    std::vector<juce::Uuid> removedIds;
};
} // namespace

void registerProjectActions (ActionRegistry& registry)
{
    tools::addTool (registry, "project_new",
                    "Creates a new empty project by removing all tracks. Undo restores the previous tracks.",
                    tools::emptySchema,
                    [] (model::Project& project, model::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        return std::make_unique<ProjectNewAction> (project);
                    });

    tools::addTool (registry, "project_save",
                    "Saves the current project. The actual save is performed by the AI command processor when this tool is "
                    "invoked; this registration only exposes the tool to the model (no undoable model action is created here).",
                    tools::emptySchema, tools::definitionOnly());

    tools::addTool (registry, "project_load",
                    "Loads a project from a file path. The actual load and graph rebuild are performed by the AI command "
                    "processor when this tool is invoked; this registration only exposes the tool and schema to the model "
                    "(no undoable model action is created here).",
                    R"j({"type":"object","properties":{"path":{"type":"string"}},"required":["path"]})j",
                    tools::definitionOnly());

    tools::addTool (registry, "project_export_audio",
                    "Renders or bounces project audio to a file (optional path and format: wav, aiff, or mp3). The actual "
                    "bounce is performed by the AI command processor / audio engine when this tool is invoked; this "
                    "registration only exposes the tool to the model (no undoable model action is created here).",
                    R"j({"type":"object","properties":{"path":{"type":"string"},"format":{"type":"string","enum":["wav","aiff","mp3"]}},"required":[]})j",
                    tools::definitionOnly());
}
} // namespace kavrodaw::engine::ai
