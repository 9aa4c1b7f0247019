#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/SessionTools.h"
#include "ai/tools/ToolGroups.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
namespace
{
/** Empties the track list ("New project") and makes the project a new, untitled
    document: it leaves the file it was opened from or saved to, so that no later save
    writes the empty project over that file (the first save asks where, through Save As).
    The removed tracks are retired, not destroyed: undo puts the very same tracks back in
    their order, with their ids, content and folder links, and the project its name and
    file again; a redo empties the list again. Buses, tempo, markers and the rest of the
    project stay as they are. It is made only over a project without unsaved changes and
    without a running recording.
*/
class ProjectNewAction final : public model::DAWAction
{
public:
    explicit ProjectNewAction (model::Project& p) : model::DAWAction ("New project"), project (p) {}

    juce::String getToolResultText() const override
    {
        juce::String text ("Removed every track; the buses, the master bus with its inserts, the tempo, the key and the markers "
                           "are kept. ");
        if (firstFileLeft.isNotEmpty())
            text << "The new project is untitled and has no file: \"" << juce::File (firstFileLeft).getFileName()
                 << "\" stays on the disk as it was, and project_save saves nothing until the project is saved with "
                    "File > Save As... in Kavro. Undo brings the tracks back and the project to that file again.";
        return text;
    }

    bool perform() override
    {
        removedIds.clear();
        for (const auto& track : project.getTracks())
            removedIds.push_back (track->getId());
        leftBehind = project.getMetadata();
        if (! performedOnce)
            firstFileLeft = leftBehind.filePath;
        performedOnce = true;

        project.clearTracks();
        // The file is no longer this project's: its lock goes (the file is not open any more).
        project.removeProjectLockFile();
        auto untitled = project.getMetadata();
        untitled.filePath.clear();
        untitled.name = "Untitled";
        project.setMetadata (untitled);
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

        // The project is the document it was again, at its file: a file chosen since (Save As
        // of the new project) keeps what was saved there, and is no longer this project's.
        if (project.getMetadata().filePath != leftBehind.filePath)
            project.removeProjectLockFile();
        auto restored = project.getMetadata();
        restored.filePath = leftBehind.filePath;
        restored.name = leftBehind.name;
        project.setMetadata (restored);
        project.createProjectLockFile();
        tools::touch (project);
        return true;
    }

    /** The track list and the project's own settings (its name and file): it changes nothing
        else of the song, so no plug-in is read to judge it. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().trackList().projectSettings(); }

private:
    model::Project& project;
    std::vector<juce::Uuid> removedIds;
    model::ProjectMetadata leftBehind;
    juce::String firstFileLeft;
    bool performedOnce = false;
};
} // namespace

void registerProjectActions (ActionRegistry& registry)
{
    tools::addTool (registry, "project_new", ToolLevel::edit,
                    "Creates a new project by removing all tracks, in place of the open project, which must have no unsaved "
                    "changes. It keeps the rest of the song: the buses, the master bus with its inserts and their settings, "
                    "the tempo, the key and the markers (Kavro's File > New Project starts from an empty song instead). The new project "
                    "is untitled and has no file, so project_save saves nothing until it is saved with File > Save As... in "
                    "Kavro. Undo restores the previous tracks and file.",
                    tools::emptySchema,
                    [&registry] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        // The open song's changes are refused as project_load refuses them: moved
                        // into the new project's undo history, they would be asked about as
                        // "Untitled"'s, and a Don't Save there would lose them. A take still
                        // recording ends first, into the song it was recorded in.
                        if (sessiontools::endRecording (registry))
                            return tools::refuse ("A recording was running: it was stopped and its take kept in \"" + project.getName()
                                                  + "\", which now has unsaved changes: save it first (project_save) or discard "
                                                    "them in Kavro. No new project was made.");
                        if (project.hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows))
                            return tools::refuse ("The open project \"" + project.getName()
                                                  + "\" has unsaved changes: save it first (project_save) or discard them in Kavro. "
                                                    "No new project was made.");
                        return std::make_unique<ProjectNewAction> (project);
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
                    "project file; format wav or aiff). An existing file (or the file a link there points to) is replaced only "
                    "with overwrite true; "
                    "an export that would not fit on the disk is refused.",
                    R"j({"type":"object","properties":{"path":{"type":"string"},"format":{"type":"string","enum":["wav","aiff"]},"overwrite":{"type":"boolean","default":false}},"required":[]})j",
                    sessiontools::projectExportAudio (registry));
    registry.setPreparesOnWorker ("project_export_audio"); // the bounce runs on the caller's worker
    registry.setPreparesOnWorker ("project_save");         // and the save's write waits there
}
} // namespace kavrodaw::ai
