#include "ScriptedDialogs.h"

#include "ai/registry/ActionRegistry.h"
#include "engine/support/FakeAudioIODevice.h"
#include "model/ActionExecutor.h"
#include "model/DAWAction.h"
#include "model/Project.h"
#include "model/Track.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/MediaCommands.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/debug/DebugFormatting.h"
#include "ui/remix/VeriZudozPanel.h"

#include <atomic>
#include <functional>
#include <thread>

namespace kavrodaw::test
{
namespace
{
    /** The demo song open from its file, on a running device, with a folder that holds the user's files. */
    struct WritesEditor : DocEditor
    {
        WritesEditor()
        {
            loadDemo();
            editor->rebuildEngineAfterProjectChange();
            device.startWith (editor->getAudioEngine());
            EXPECT_TRUE (folder.createDirectory());
        }
        ~WritesEditor() { editor->getAudioEngine().audioDeviceStopped(); }

        /** A tool called as the agents' server and the chat call it: its answer, or why it was refused. */
        juce::String callTool (const juce::String& name, const juce::String& json, const std::function<void()>& beforePerform = {})
        {
            juce::String refusal;
            auto action = editor->getAssistant().getRegistry().createFromJson (name, project(), editor->getPluginManager(), json, &refusal);
            if (action == nullptr)
                return "refused: " + refusal;
            auto* tool = dynamic_cast<model::DAWAction*> (action.get());
            if (tool == nullptr)
                return "not a tool's action";
            // As the server runs a call: its work off the message thread, which goes on turning, then performed.
            std::atomic<bool> prepared { false };
            std::thread worker ([tool, &prepared]
            {
                tool->prepareOffMessageThread (nullptr);
                prepared = true;
            });
            EXPECT_TRUE (pumpUntil ([&prepared] { return prepared.load(); }, 120000));
            worker.join();
            if (beforePerform)
                beforePerform();
            if (! editor->getActionExecutor().perform (std::move (action)))
                return "failed";
            return tool->getToolResultText();
        }

        juce::String path (const juce::String& name) const { return juce::JSON::toString (folder.getChildFile (name).getFullPathName()); }

        bool waitForJob() { return pumpUntil ([this] { return ! editor->getFeatures().media().isMidiRenderInProgress(); }, 60000); }

        juce::String lastNotice() const { return script->lastNotice() != nullptr ? script->lastNotice()->message : juce::String(); }

        ui::VeriZudozPanel& remixPanelWithChords()
        {
            editor->getFeatures().remix().ensureRevarevPanelCreated();
            auto& panel = *editor->getFeatures().remix().getVeriZudozPanel();
            if (panel.getEngine().getChordProgression().empty())
            {
                panel.regenerateChords();
                panel.regenerateBass();
            }
            return panel;
        }

        juce::String clickRemixExport (const char* button)
        {
            auto& panel = remixPanelWithChords();
            panel.getStatusLabel().setText ({}, juce::dontSendNotification);
            const auto choosersBefore = script->chooserTitles.size();
            if (auto* b = dynamic_cast<juce::Button*> (panel.findChild (button)))
                b->triggerClick();
            EXPECT_TRUE (pumpUntil ([&] { return script->chooserTitles.size() > choosersBefore && ! panel.isExportDialogOpen(); }, 20000));
            return panel.getStatusLabel().getText();
        }

        FakeAudioIODevice device { 48000.0, 512 };
        juce::File folder = file ("Music");
    };
} // namespace

// Every road that writes a file the user or an agent names goes through UserFileWriter. With
// that file already there holding someone's work, or with a link at the name to another
// file that does: the file written (the link's target) is asked about by its name (or the
// tool refuses without "overwrite"), never replaced unasked, also when the name was given
// without the extension the road adds or with a dot of its own in it; "no" leaves every
// file byte-identical and the link a link. Let replace it, the road writes that very file,
// the link stays a link, and its answer names the file written.
TEST (MainEditorFileWrites, EveryRoadAsksAboutOrRefusesTheFileItWritesAndNamesIt)
{
    WritesEditor d;
    auto& e = *d.editor;
    const auto songFile = d.file ("Demo Song.kdaw");

    struct Road
    {
        const char* road;
        juce::File written;        // the file the road writes for the name it is given
        const char* questionTitle; // the question's title; null: an agent's tool, which refuses
        /** Takes the road once, the question answered (or the tool called) to replace or not; the answer given after. */
        std::function<juce::String (bool replace)> take;
    };
    /** The bounce dialog filled in once; when it comes back after Cancel at the question, cancelled. */
    const auto bounceOnce = [&d] (int format)
    {
        d.script->onAlert = [format, shown = 0] (juce::AlertWindow& w) mutable
        {
            if (shown++ > 0)
                return 0;
            w.getComboBoxComponent ("range")->setSelectedItemIndex (3);
            w.getTextEditor ("start")->setText ("1:1:000");
            w.getTextEditor ("end")->setText ("2:1:000");
            w.getComboBoxComponent ("format")->setSelectedItemIndex (format);
            w.getTextEditor ("output")->setText ({});
            dynamic_cast<juce::ToggleButton*> (w.findChildWithID ("stems"))->setToggleState (false, juce::dontSendNotification);
            return 1;
        };
    };
    const Road roads[] = {
        { "an agent's project_export_audio to .aif, written as .aiff", d.folder.getChildFile ("take2.aiff"), nullptr, [&] (bool replace)
          {
              return d.callTool ("project_export_audio", "{\"path\":" + d.path ("take2.aif") + ",\"format\":\"aiff\",\"overwrite\":"
                                                           + (replace ? "true" : "false") + "}");
          } },
        { "an agent's project_export_audio beside the project", d.file ("Demo Song.wav"), nullptr, [&] (bool replace)
          {
              return d.callTool ("project_export_audio", juce::String ("{\"overwrite\":") + (replace ? "true" : "false") + "}");
          } },
        { "Save As, the name typed without its extension", d.folder.getChildFile ("Song.kdaw"), "Save project as...", [&] (bool)
          {
              d.script->saveAnswers = { d.folder.getChildFile ("Song") };
              (void) e.getFeatures().documents().performSaveAs (true);
              return d.project().getMetadata().filePath;
          } },
        { "Save As, the whole name", d.folder.getChildFile ("Other.kdaw"), "Save project as...", [&] (bool)
          {
              d.script->saveAnswers = { d.folder.getChildFile ("Other.kdaw") };
              (void) e.getFeatures().documents().performSaveAs (true);
              return d.project().getMetadata().filePath;
          } },
        { "Save As, a name with a dot of its own", d.folder.getChildFile ("Mix 1.5.kdaw"), "Save project as...", [&] (bool)
          {
              d.script->saveAnswers = { d.folder.getChildFile ("Mix 1.5") };
              (void) e.getFeatures().documents().performSaveAs (true);
              return d.project().getMetadata().filePath;
          } },
        { "File > Export > MIDI File, the name typed without its extension", d.folder.getChildFile ("song.mid"), "Export MIDI file", [&] (bool)
          {
              d.script->onAlert = [] (juce::AlertWindow&) { return 1; }; // "Export" with the dialog's choices
              d.script->saveAnswers = { d.folder.getChildFile ("song") };
              e.getFeatures().media().performExportMidiFile();
              return d.lastNotice();
          } },
        { "File > Export > MIDI File, a name with a dot of its own", d.folder.getChildFile ("Mix 1.5.mid"), "Export MIDI file", [&] (bool)
          {
              d.script->onAlert = [] (juce::AlertWindow&) { return 1; };
              d.script->saveAnswers = { d.folder.getChildFile ("Mix 1.5") };
              e.getFeatures().media().performExportMidiFile();
              return d.lastNotice();
          } },
        { "Bounce, chosen as .aif and written as .aiff", d.folder.getChildFile ("take.aiff"), "Bounce", [&] (bool)
          {
              bounceOnce (1); // AIFF
              d.script->saveAnswers = { d.folder.getChildFile ("take.aif") };
              e.getFeatures().media().performBounceExport();
              return d.lastNotice();
          } },
        { "Export Stem to File, the name typed without its extension", d.folder.getChildFile ("drums.wav"), "Export Stem to File", [&] (bool)
          {
              d.script->saveAnswers = { d.folder.getChildFile ("drums") };
              e.getFeatures().media().exportTrackStemToFile (*d.project().getTrack (d.demoInfo.drumsTrack));
              (void) d.waitForJob();
              return d.lastNotice();
          } },
        { "Export Clip to File, chosen as .aif and written as .aiff", d.folder.getChildFile ("clip.aiff"), "Export Clip to File", [&] (bool)
          {
              auto& drums = *d.project().getTrack (d.demoInfo.drumsTrack);
              d.script->saveAnswers = { d.folder.getChildFile ("clip.aif") };
              e.getFeatures().media().exportClipStemToFile (drums, *drums.getClips().front());
              (void) d.waitForJob();
              return d.lastNotice();
          } },
        { "the remix panel's Export MIDI, the name typed without its extension", d.folder.getChildFile ("chords.mid"), "Export MIDI", [&] (bool)
          {
              d.script->saveAnswers = { d.folder.getChildFile ("chords") };
              return d.clickRemixExport ("exportMidiButton");
          } },
        { "the remix panel's Export WAV, the name typed without its extension", d.folder.getChildFile ("chords.wav"), "Export WAV", [&] (bool)
          {
              d.script->saveAnswers = { d.folder.getChildFile ("chords") };
              return d.clickRemixExport ("exportWavButton");
          } },
        { "a debug export, the name as typed", d.folder.getChildFile ("trace.txt"), "Export Trace", [&] (bool)
          {
              // The diagnostics' seam as the editor's dialogs answer it: its chooser, then the export.
              ui::DebugFormatting::Seams seams;
              seams.chooseExportFile = [&] (const juce::String& title, const juce::File& suggested,
                                            std::function<void (UserFileWriter::Grant*)> chosen)
              {
                  UserFileWriter::Grant grant;
                  chosen (e.getDialogs().chooseFileToWrite (title, suggested, "*.txt", nullptr, grant, nullptr) ? &grant : nullptr);
              };
              d.script->saveAnswers = { d.folder.getChildFile ("trace.txt") };
              juce::String told;
              ui::DebugFormatting::exportText (seams, "Export Trace", {}, "the trace",
                                               [&told] (juce::Result r) { told = r.wasOk() ? "written" : r.getErrorMessage(); });
              return told;
          } },
    };

    for (const bool throughALink : { false, true })
    {
        // Each pass starts from the song's own file (a Save As above made another the project's).
        auto metadata = d.project().getMetadata();
        metadata.filePath = songFile.getFullPathName();
        d.project().setMetadata (metadata);
        for (const auto& road : roads)
        {
            SCOPED_TRACE (juce::String (road.road) + (throughALink ? ", the name a link to another file" : ""));
            // What is there: the user's file at the name, or a link at the name to another file of theirs.
            const auto theirFile = throughALink ? d.folder.getChildFile ("theirs").getChildFile ("linked " + road.written.getFileName())
                                                : road.written;
            ASSERT_TRUE (theirFile.getParentDirectory().createDirectory());
            (void) road.written.deleteFile();
            const juce::String theirs ("someone's work at " + theirFile.getFileName());
            ASSERT_TRUE (theirFile.replaceWithText (theirs));
            if (throughALink)
            {
                ASSERT_TRUE (theirFile.createSymbolicLink (road.written, true));
            }
            const auto stillALink = [&] { return ! throughALink || road.written.getLinkedTarget() == theirFile; };
            d.script->questions.clear();
            d.script->notices.clear();
            d.script->answersByTitle.clear();
            if (road.questionTitle != nullptr)
                d.script->answersByTitle[road.questionTitle] = { 1 }; // Cancel

            // Not let replace it: asked about the file written, and everything is left as it was.
            const auto declined = road.take (false);
            UserFileWriter::Question question;
            question.files = { theirFile };
            if (road.questionTitle != nullptr)
            {
                EXPECT_EQ (d.script->count (road.questionTitle), 1) << "asked once, about the file written";
                if (! d.script->questions.empty())
                {
                    const auto& asked = d.script->questions.back();
                    if (throughALink)
                    {
                        EXPECT_EQ (asked.message, "A file named \"" + theirFile.getFileName() + "\" already exists in \""
                                                      + theirFile.getParentDirectory().getFullPathName() + "\". \""
                                                      + road.written.getFullPathName()
                                                      + "\" is a link to it: the file it points to is the one replaced.\n\nDo you want to replace it?");
                    }
                    else
                    {
                        EXPECT_EQ (asked.message, ui::replaceQuestion (road.written));
                    }
                    EXPECT_EQ (asked.buttons, juce::StringArray ({ "Replace", "Cancel" }));
                }
                EXPECT_TRUE (d.script->notices.empty()) << "declining is a cancel: " << d.lastNotice();
            }
            else
            {
                EXPECT_EQ (declined, "refused: " + UserFileWriter::overwriteRefusal (question));
                EXPECT_TRUE (declined.contains ("A file already exists at " + theirFile.getFullPathName() + ";")) << declined;
            }
            EXPECT_EQ (theirFile.loadFileAsString(), theirs);
            EXPECT_TRUE (stillALink());
            EXPECT_NE (d.project().getMetadata().filePath, theirFile.getFullPathName());

            // Let replace it: that file is written, and the answer names it.
            d.script->questions.clear();
            if (road.questionTitle != nullptr)
                d.script->answersByTitle[road.questionTitle] = { 0 }; // Replace
            const auto answer = road.take (true);
            EXPECT_NE (theirFile.loadFileAsString(), theirs) << "the road wrote the file it asked about";
            EXPECT_TRUE (stillALink()) << "the link stays a link";
            if (juce::String (road.road).startsWith ("a debug export"))
            {
                EXPECT_EQ (answer, "written");
            }
            else
            {
                EXPECT_TRUE (answer.contains (theirFile.getFileName())) << answer;
            }
            if (juce::String (road.road).startsWith ("Save As"))
            {
                EXPECT_EQ (d.project().getMetadata().filePath, theirFile.getFullPathName()) << "the project is the file written";
            }
            for (const auto& other : { road.written.withFileExtension ({}), road.written.withFileExtension ("aif") })
            {
                if (other != road.written)
                {
                    EXPECT_FALSE (other.exists()) << other.getFileName() << " written beside it";
                }
            }
            (void) road.written.deleteFile();
        }
    }
    EXPECT_TRUE (songFile.existsAsFile());
}

// An agent's project_save whose song changed while it was written (a call performed after the
// song was read, the window) saved again on the message thread, holding the window for a whole
// save each time. The second save goes to the writer; the answer says so, and once written the
// file holds the change and the title is clean.
TEST (MainEditorFileWrites, AnAgentsSaveOfASongThatChangedWhileItWasWrittenSavesTheChangeWithoutHoldingTheWindow)
{
    WritesEditor d;
    auto& e = *d.editor;
    const auto song = d.file ("Demo Song.kdaw");
    ASSERT_EQ (e.getSession().getDocuments().open (song), DocumentService::OpenResult::opened);
    const double tempo = d.project().getTempo() + 7.0;

    const auto told = d.callTool ("project_save", "{}", [&] { d.project().setTempo (tempo); d.project().markDirty(); });
    EXPECT_EQ (told, "Project saved to Demo Song.kdaw. The song changed while it was written; those changes are being saved now.");
    e.getSession().getDocuments().waitForSaves();
    model::Project reread;
    ASSERT_TRUE (reread.load (song));
    EXPECT_DOUBLE_EQ (reread.getTempo(), tempo);
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Demo Song");

    // With nothing changed meanwhile, one save and the plain answer.
    EXPECT_EQ (d.callTool ("project_save", "{}"), "Project saved to Demo Song.kdaw.");
}

// An agent's project_new kept the song's file: the title still named the song, and the next
// project_save wrote the empty project over it. The new project is untitled and has no
// file: project_save refuses, the song stays as it was, and the first save asks where (and
// asks again before replacing the song). Undo brings the song's tracks and its file back.
TEST (MainEditorFileWrites, AnAgentsNewProjectNeverSavesOverTheSongItReplaced)
{
    WritesEditor d;
    auto& e = *d.editor;
    const auto song = d.file ("Demo Song.kdaw");
    ASSERT_EQ (e.getSession().getDocuments().open (song), DocumentService::OpenResult::opened);
    ASSERT_TRUE (model::Project::getLockFileForProjectFile (song).exists());
    const auto songBytes = song.loadFileAsString();
    const auto tracks = d.project().getNumTracks();
    ASSERT_GT (tracks, 0);

    const auto told = d.callTool ("project_new", "{}");
    EXPECT_TRUE (told.contains ("untitled and has no file")) << told;
    EXPECT_TRUE (told.contains ("\"Demo Song.kdaw\" stays on the disk as it was")) << told;
    // It says what the new project keeps of the song, unlike Ctrl+N's empty one.
    EXPECT_TRUE (told.contains ("the buses, the master bus with its inserts, the tempo, the key and the markers are kept")) << told;
    EXPECT_EQ (d.project().getNumTracks(), 0);
    EXPECT_EQ (d.project().getMetadata().filePath, "");
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Untitled *");
    EXPECT_FALSE (model::Project::getLockFileForProjectFile (song).exists()) << "the song is not open any more";

    EXPECT_EQ (d.callTool ("project_save", "{}"),
               "refused: Project has not been saved before -- use File > Save As... in the UI to choose a location first.");
    EXPECT_EQ (song.loadFileAsString(), songBytes);

    // Ctrl+S on the new project is Save As; the song's name asks before replacing it.
    d.script->saveAnswers = { d.file ("Demo Song") };
    d.script->answersByTitle["Save project as..."] = { 1 };
    EXPECT_FALSE (e.getFeatures().documents().performSave (true));
    EXPECT_EQ (d.script->count ("Save project as..."), 1);
    EXPECT_EQ (song.loadFileAsString(), songBytes);

    // Undo: the song's tracks, name and file are back, and a save writes the song there again.
    ASSERT_TRUE (e.getUndoManager().undo());
    EXPECT_EQ (d.project().getNumTracks(), tracks);
    EXPECT_EQ (d.project().getMetadata().filePath, song.getFullPathName());
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Demo Song *");
    EXPECT_TRUE (model::Project::getLockFileForProjectFile (song).exists());
    ASSERT_TRUE (e.getFeatures().documents().performSave (true));
    model::Project reread;
    ASSERT_TRUE (reread.load (song));
    EXPECT_EQ (reread.getNumTracks(), tracks);

    // A new project with no file before it says nothing of a file (made, as project_new asks,
    // over nothing unsaved: over the emptied project's own changes it is refused).
    ASSERT_TRUE (e.getUndoManager().redo());
    EXPECT_TRUE (d.callTool ("project_new", "{}").contains ("has unsaved changes: save it first"));
    d.project().markClean();
    const auto again = d.callTool ("project_new", "{}");
    EXPECT_FALSE (again.startsWith ("refused")) << again;
    EXPECT_FALSE (again.contains ("no file")) << again;
}
// A song opened through a link left its lock file beside the link, and its title changed from
// the link's name to the target's at the first save, which writes the target. Opened through a
// link, the song is its target's from the start: its title, its lock, and its saves.
TEST (MainEditorFileWrites, ASongOpenedThroughALinkIsItsTargetsFromTheStart)
{
    WritesEditor d;
    auto& e = *d.editor;
    const auto real = d.file ("songs").getChildFile ("Real Song.kdaw");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    ASSERT_TRUE (d.project().save (real));
    const auto link = d.file ("Current.kdaw");
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    ASSERT_EQ (e.getSession().getDocuments().open (link), DocumentService::OpenResult::opened);
    EXPECT_EQ (d.project().getMetadata().filePath, real.getFullPathName());
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Real Song");
    EXPECT_TRUE (model::Project::getLockFileForProjectFile (real).existsAsFile());
    EXPECT_FALSE (model::Project::getLockFileForProjectFile (link).exists()) << "no lock beside the link";

    d.project().markDirty();
    EXPECT_TRUE (e.getFeatures().documents().performSave (true));
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Real Song");
    EXPECT_TRUE (link.isSymbolicLink()) << "the save wrote the target, not over the link";
    EXPECT_EQ (link.getLinkedTarget(), real);
}
} // namespace kavrodaw::test
