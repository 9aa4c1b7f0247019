#include "ScriptedDialogs.h"

#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolCall.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/MessageThreadHop.h"
#include "engine/recording/RecordingManager.h"
#include "engine/support/FakeAudioIODevice.h"
#include "engine/transport/TransportController.h"
#include "model/TrackActions.h"
#include "session/DocumentService.h"
#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "mcp/MCPToolRegistry.h"
#include "ui/editor/MainEditorDocumentController.h"
#include "ui/editor/MainEditorMCPAdapter.h"
#include "ui/editor/features/DocumentCommands.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/tracks/AutomationLaneView.h"
#include "support/MessagePump.h"

#include <tuple>

namespace kavrodaw::test
{

TEST (MainEditorDocument, TheSaveChooserGivesEveryAnswerTheProjectExtension)
{
    const struct
    {
        const char* chosen;
        const char* written;
    } cases[] = { { "Song", "Song.kdaw" },           { "Song.txt", "Song.txt.kdaw" },         { "Mix 1.5", "Mix 1.5.kdaw" },
                  { "Song.KDAW", "Song.KDAW" },      { "My.Song.kdaw", "My.Song.kdaw" } };

    auto script = std::make_shared<ScriptedDialogs::Script>();
    ScriptedDialogs dialogs (script);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        script->saveAnswers.push_back (folder.getChildFile (c.chosen));
        UserFileWriter::Grant grant;
        ASSERT_TRUE (ui::detail::browseSaveKdaw (dialogs, grant));
        ASSERT_TRUE (grant.isGranted()) << grant.getReason();
        EXPECT_EQ (grant.getFiles(), juce::Array<juce::File> ({ folder.getChildFile (c.written) }));
    }
    EXPECT_EQ (script->chooserTitles[0], "Save project as...");
    EXPECT_EQ (script->chooserPatterns[0], "*.kdaw");

    UserFileWriter::Grant untouched;
    EXPECT_FALSE (ui::detail::browseSaveKdaw (dialogs, untouched)); // cancelled
    EXPECT_FALSE (untouched.isGranted());
}

TEST (MainEditorDocument, SaveOfANeverSavedProjectIsSaveAsAndTheQuitQuestionFollowsItsAnswer)
{
    DocEditor d;
    auto& e = *d.editor;
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - New Project");
    d.project().markDirty();
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - New Project *");

    // Cancelling the chooser: nothing written, and quitting through "Save" is refused.
    EXPECT_FALSE (e.getFeatures().documents().performSave (true));
    d.script->answersByTitle["Unsaved changes"] = { 0 };
    EXPECT_FALSE (e.requestQuitWithSave());
    ASSERT_EQ (d.script->questions.size(), 1u);
    const auto& q = d.script->questions[0];
    EXPECT_EQ (q.message, "Save changes to \"New Project\"?");
    EXPECT_EQ (q.buttons, juce::StringArray ({ "Save", "Don't Save", "Cancel" }));
    EXPECT_TRUE (q.hasParent);
    EXPECT_EQ (q.icon, juce::MessageBoxIconType::WarningIcon);

    // "Don't Save" quits, "Cancel" and a dismissed box do not.
    d.script->answersByTitle["Unsaved changes"] = { 1, 2 };
    EXPECT_TRUE (e.requestQuitWithSave());
    EXPECT_FALSE (e.requestQuitWithSave());
    EXPECT_FALSE (e.requestQuitWithSave());

    // "Save" with a chosen file writes it, binds the project, and lets the quit go on.
    fakeNow = 5000;
    d.script->answersByTitle["Unsaved changes"] = { 0 };
    d.script->saveAnswers.push_back (d.file ("Song"));
    EXPECT_TRUE (e.requestQuitWithSave());
    const auto song = d.file ("Song.kdaw");
    EXPECT_TRUE (song.existsAsFile());
    EXPECT_FALSE (d.project().hasUnsavedChanges());
    EXPECT_EQ (d.project().getMetadata().filePath, song.getFullPathName());
    EXPECT_TRUE (model::Project::getLockFileForProjectFile (song).existsAsFile());
    EXPECT_EQ (AppSettings::loadRecentProjectPaths()[0], song.getFullPathName());
    EXPECT_EQ (e.getFeatures().documents().getLastAutosaveMark(), 5000u);
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Song");
    EXPECT_TRUE (d.script->notices.empty());
    EXPECT_TRUE (d.project().hasUnsavedChanges() == false && e.requestQuitWithSave()); // clean: no question

    // A clean project is written all the same when Save is chosen, with its log lines.
    d.log.lines->clear();
    EXPECT_TRUE (e.getFeatures().documents().performSave (true));
    EXPECT_TRUE (d.log.contains ("[INFO] Project save: \"Song.kdaw\""));
    EXPECT_TRUE (d.log.containsStartingWith ("[INFO] Project save OK in "));
}

// Undoing back to what was saved kept the title's "*": the song read as changed though it was
// what the file holds. The mark now follows the history: gone at the save point, back one step
// either side of it, and for good once a new step is recorded after undoing past it (the saved
// song is then out of reach) or the song changed outside any step.
TEST (MainEditorDocument, TheTitlesMarkFollowsTheUndoHistoryToAndFromTheSavePoint)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& executor = e.getActionExecutor();
    const auto undoKey = juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0);
    const auto redoKey = juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    const auto addTrack = [&] (const juce::String& name)
    { ASSERT_TRUE (executor.perform (std::make_unique<model::AddTrackAction> (d.project(), name, model::TrackType::audio))); };
    const juce::String clean = "Kavro [BETA] - Song", changed = clean + " *";

    addTrack ("One");
    addTrack ("Two");
    d.script->saveAnswers.push_back (d.file ("Song"));
    ASSERT_TRUE (e.getFeatures().documents().performSave (true));
    ASSERT_EQ (e.getWindowTitle(), clean);
    addTrack ("Three");
    EXPECT_EQ (e.getWindowTitle(), changed);

    // Undo to the save point, past it, and redo back to it and away from it.
    for (const auto& [key, title, tracks] : { std::tuple { undoKey, clean, 2 }, std::tuple { undoKey, changed, 1 },
                                              std::tuple { redoKey, clean, 2 }, std::tuple { redoKey, changed, 3 },
                                              std::tuple { undoKey, clean, 2 } })
    {
        SCOPED_TRACE (juce::String (tracks) + " tracks, " + title);
        ASSERT_TRUE (e.keyPressed (key));
        EXPECT_EQ (d.project().getNumTracks(), tracks);
        EXPECT_EQ (e.getWindowTitle(), title);
    }

    // A change beside the history (no step of its own) keeps the mark wherever the history goes.
    d.project().markDirty(); // as a knob turned in a plug-in's window marks it
    ASSERT_TRUE (e.keyPressed (redoKey));
    ASSERT_TRUE (e.keyPressed (undoKey));
    EXPECT_EQ (e.getWindowTitle(), changed);

    // Saved again here; a new step recorded after undoing past the save point leaves it out of reach.
    ASSERT_TRUE (e.getFeatures().documents().performSave (true));
    ASSERT_EQ (e.getWindowTitle(), clean);
    ASSERT_TRUE (e.keyPressed (undoKey));
    addTrack ("Other");
    ASSERT_TRUE (e.keyPressed (undoKey));
    EXPECT_EQ (d.project().getNumTracks(), 1);
    EXPECT_EQ (e.getWindowTitle(), changed);
    ASSERT_TRUE (e.keyPressed (redoKey));
    EXPECT_EQ (e.getWindowTitle(), changed);
}

TEST (MainEditorDocument, AFailedSaveKeepsTheProjectDirtyAndBoundToItsFile)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto folder = d.file ("sub");
    const auto song = folder.getChildFile ("Song.kdaw");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (d.project().save (song));
    d.project().markDirty();

    // The project's folder becomes a file, so nothing can be written there.
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    EXPECT_FALSE (e.getFeatures().documents().performSave (true));
    EXPECT_TRUE (d.log.contains ("[ERROR] Project save FAILED: " + song.getFullPathName()));
    d.script->saveAnswers.push_back (folder.getChildFile ("Other"));
    EXPECT_FALSE (e.getFeatures().documents().performSaveAs (true));

    // Each notice names the file that was not written and why.
    ASSERT_EQ (d.script->notices.size(), 2u);
    for (const auto& [n, name] : { std::pair { d.script->notices[0], "Song.kdaw" }, std::pair { d.script->notices[1], "Other.kdaw" } })
    {
        EXPECT_EQ (n.title, "Save failed");
        EXPECT_EQ (n.message, "Could not write \"" + folder.getChildFile (name).getFullPathName() + "\": folder does not exist: "
                                  + folder.getFullPathName() + ".\n\nNothing was written: the file on the disk is as it was.");
        EXPECT_EQ (n.icon, juce::MessageBoxIconType::WarningIcon);
    }
    EXPECT_TRUE (d.project().hasUnsavedChanges());
    EXPECT_EQ (d.project().getMetadata().filePath, song.getFullPathName());
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Song *");
    EXPECT_EQ (d.project().getName(), "New Project"); // the failed Save As did not rename it
}

TEST (MainEditorDocument, ASaveRefusedBeforeItsFirstByteSaysOnceThatNothingWasWritten)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto inTheWay = d.file ("Taken.kdaw");
    ASSERT_TRUE (inTheWay.createDirectory());
    d.script->saveAnswers.push_back (inTheWay);
    EXPECT_FALSE (e.getFeatures().documents().performSaveAs (true));

    ASSERT_EQ (d.script->notices.size(), 1u);
    const auto& message = d.script->notices[0].message;
    EXPECT_EQ (message, inTheWay.getFullPathName() + " is a folder, not a file.\n\nNothing was written: the file on the disk is as it was.");
    EXPECT_EQ (message.indexOf ("Nothing was written"), message.lastIndexOf ("Nothing was written")) << message;
    EXPECT_TRUE (inTheWay.isDirectory());
}

TEST (MainEditorDocument, AfterSaveAsTheProjectAndItsQuestionsTakeTheFilesName)
{
    const struct
    {
        const char* chosen;
        const char* name;
    } cases[] = { { "song1", "song1" }, { "Mix v2.kdaw", "Mix v2" }, { "live.set.kdaw", "live.set" } };

    DocEditor d;
    auto& e = *d.editor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        d.script->saveAnswers.push_back (d.file (c.chosen));
        ASSERT_TRUE (e.getFeatures().documents().performSaveAs (true));
        EXPECT_EQ (d.project().getName(), c.name);
        EXPECT_FALSE (d.project().hasUnsavedChanges());

        // The name is in the file too: opened again, it is still the file's name.
        model::Project reread;
        ASSERT_TRUE (reread.load (juce::File (d.project().getMetadata().filePath)));
        EXPECT_EQ (reread.getName(), c.name);

        d.project().markDirty();
        d.script->questions.clear();
        d.script->answersByTitle["Unsaved changes"] = { 2 };
        EXPECT_FALSE (e.requestQuitWithSave());
        ASSERT_EQ (d.script->questions.size(), 1u);
        EXPECT_EQ (d.script->questions[0].message, juce::String ("Save changes to \"") + c.name + "\"?");
    }

    // A file renamed outside Kavro keeps its stored name inside, yet the question names the file.
    const auto renamed = d.file ("Renamed.kdaw");
    ASSERT_TRUE (juce::File (d.project().getMetadata().filePath).copyFileTo (renamed));
    e.getFeatures().documents().performOpenFile (renamed, false);
    d.project().markDirty();
    d.script->questions.clear();
    EXPECT_FALSE (e.requestQuitWithSave());
    ASSERT_EQ (d.script->questions.size(), 1u);
    EXPECT_EQ (d.script->questions[0].message, "Save changes to \"Renamed\"?");
}

TEST (MainEditorDocument, AFailedOpenSaysWhyAndOffersTheAutoSaveCopyBesideIt)
{
    const struct
    {
        const char* label;
        const char* text;
        const char* reason;
    } cases[] = {
        { "cut inside an attribute", "<Project formatVersion=\"1\" name=\"Half", "ends inside an attribute value" },
        { "cut inside a tag", "<Project formatVersion=\"1\"><Tracks><Track", "ends inside a tag" },
        { "another document", "<Song/>", "not a Kavro project" },
        { "empty", "", "" },
    };

    DocEditor d;
    auto& e = *d.editor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto bad = d.file ("Broken.kdaw");
        ASSERT_TRUE (bad.replaceWithText (c.text));
        d.script->notices.clear();
        e.getFeatures().documents().performOpenFile (bad, true);
        ASSERT_NE (d.script->lastNotice(), nullptr);
        const auto message = d.script->lastNotice()->message;
        EXPECT_TRUE (message.startsWith ("Could not load \"Broken.kdaw\".\n\n")) << message;
        EXPECT_TRUE (message.contains (c.reason)) << message;
        EXPECT_FALSE (message.contains ("auto-save"));
    }

    // With an auto-save copy beside the broken file the box says so and can open the copy.
    const auto bad = d.file ("Broken.kdaw");
    ASSERT_TRUE (bad.replaceWithText ("<Project formatVersion=\"1\" name=\"Half"));
    const auto copy = model::Project::getAutosaveFileForProjectFile (bad);
    {
        model::Project saved ("Broken");
        saved.addTrack ("Kept", model::TrackType::audio, -1);
        ASSERT_TRUE (saved.saveAutosaveCopy (copy));
    }

    d.script->answersByTitle["Open failed"] = { 1 }; // "Cancel"
    e.getFeatures().documents().performOpenFile (bad, true);
    ASSERT_EQ (d.script->count ("Open failed"), 1);
    const auto& asked = d.script->questions.back();
    EXPECT_TRUE (asked.message.contains ("ends inside an attribute value")) << asked.message;
    EXPECT_TRUE (asked.message.contains ("An auto-save copy of this project exists beside it (\"" + copy.getFileName() + "\""))
        << asked.message;
    EXPECT_EQ (asked.buttons, juce::StringArray ({ "Open Auto-Save Copy", "Cancel" }));
    EXPECT_EQ (d.project().getNumTracks(), 0);

    d.script->answersByTitle["Open failed"] = { 0 };
    e.getFeatures().documents().performOpenFile (bad, true);
    ASSERT_EQ (d.project().getNumTracks(), 1);
    EXPECT_EQ (d.project().getTrackByIndex (0)->getName(), "Kept");
    EXPECT_EQ (d.project().getMetadata().filePath, bad.getFullPathName()); // saving goes to the user's file
    EXPECT_TRUE (d.project().hasUnsavedChanges());
    EXPECT_EQ (bad.loadFileAsString(), "<Project formatVersion=\"1\" name=\"Half"); // nothing written over it
}

TEST (MainEditorDocument, AutosaveWritesADirtySavedProjectEveryTwoMinutesAcrossACounterWrap)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto song = d.file ("Song.kdaw");
    const auto copy = model::Project::getAutosaveFileForProjectFile (song);

    // Never saved: a dirty project is not autosaved, however long it waits.
    fakeNow = 1000;
    d.project().markDirty();
    e.timerCallback();
    fakeNow = 1000000;
    e.timerCallback();

    // Saved at a mark just before the counter wraps.
    const juce::uint32 mark = 0xffffffffu - 1000u;
    fakeNow = mark;
    d.script->saveAnswers.push_back (song);
    ASSERT_TRUE (e.getFeatures().documents().performSaveAs (true));
    ASSERT_EQ (e.getFeatures().documents().getLastAutosaveMark(), mark);

    // Clean: never autosaved.
    fakeNow = mark + 200000u;
    e.timerCallback();
    EXPECT_FALSE (copy.exists());

    const struct
    {
        juce::uint32 elapsed;
        bool written;
    } steps[] = { { 119999u, false }, { 120000u, true } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE ((int) step.elapsed);
        d.project().markDirty();
        fakeNow = mark + step.elapsed; // past the wrap for both steps
        ASSERT_LT (fakeNow, mark);
        e.timerCallback();
        e.getSession().getDocuments().waitForSaves(); // the writer writes the copy
        EXPECT_EQ (copy.existsAsFile(), step.written);
    }
    EXPECT_EQ (e.getFeatures().documents().getLastAutosaveMark(), mark + 120000u);
    EXPECT_TRUE (d.project().hasUnsavedChanges());
    EXPECT_EQ (d.project().getMetadata().filePath, song.getFullPathName());
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Song *");

    // The next one comes only another 120 000 ms later; a failed one logs why.
    ASSERT_TRUE (copy.deleteFile());
    ASSERT_TRUE (copy.createDirectory()); // the copy cannot replace a folder
    fakeNow = mark + 120000u + 119999u;
    e.timerCallback();
    EXPECT_FALSE (d.log.containsStartingWith ("[WARN] Project autosave: could not write"));
    fakeNow = mark + 240000u;
    e.timerCallback();
    e.getSession().getDocuments().waitForSaves();
    EXPECT_TRUE (d.log.containsStartingWith ("[WARN] Project autosave: could not write " + copy.getFullPathName() + ": "));
    EXPECT_EQ (e.getFeatures().documents().getLastAutosaveMark(), mark + 240000u);
}

TEST (MainEditorDocument, TheTitleGoesToTheEnclosingWindow)
{
    DocEditor d;
    auto& e = *d.editor;
    juce::ResizableWindow window ("w", false);
    window.setContentNonOwned (&e, false);
    d.project().setName ("Demo");
    d.project().markDirty();
    e.timerCallback();
    EXPECT_EQ (window.getName(), "Kavro [BETA] - Demo *");
    d.script->saveAnswers.push_back (d.file ("Saved Tune.kdaw"));
    ASSERT_TRUE (e.getFeatures().documents().performSave (true));
    EXPECT_EQ (window.getName(), "Kavro [BETA] - Saved Tune");
    window.clearContentComponent();
}

TEST (MainEditorDocument, TheTitlesMarkFollowsAnAgentsEditUndoAndSaveWithinATurnNotAtTheTimersTick)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& session = e.getSession();
    juce::ResizableWindow window ("w", false);
    window.setContentNonOwned (&e, false);
    e.stopTimer(); // what moves the title now is the mark itself
    (void) d.project().addTrack ("Lead", model::TrackType::audio);
    d.script->saveAnswers.push_back (d.file ("Song.kdaw"));
    ASSERT_TRUE (e.getFeatures().documents().performSave (true));
    const juce::String clean = "Kavro [BETA] - Song", changed = clean + " *";
    ASSERT_EQ (window.getName(), clean);

    ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
    ai::registerBuiltInTools (registry);
    MessageThreadHop hop { 30000 };
    const auto call = [&] (const juce::String& tool, const juce::String& json)
    {
        ai::ToolCall c (registry, tool, juce::JSON::parse (json));
        if (c.prepare (hop, session.getProject(), &session.getPluginManager(), nullptr))
            ai::ToolCall::performAll ({ &c }, session.getActionExecutor(), tool);
        EXPECT_TRUE (c.succeeded()) << tool << ": " << c.getText();
    };
    const auto titleBecomes = [&] (const juce::String& title) { return pumpUntil ([&] { return window.getName() == title; }, 3000); };

    call ("set_volume", R"({"track_names":["Lead"],"volume_db":-6})");
    EXPECT_TRUE (titleBecomes (changed)) << window.getName();
    ASSERT_TRUE (session.getActionExecutor().undo());
    EXPECT_TRUE (titleBecomes (clean)) << window.getName();
    ASSERT_TRUE (session.getActionExecutor().redo());
    EXPECT_TRUE (titleBecomes (changed)) << window.getName();
    call ("project_save", "{}");
    session.getDocuments().waitForSaves();
    EXPECT_TRUE (titleBecomes (clean)) << window.getName();
    window.clearContentComponent();
}

TEST (MainEditorDocument, OpeningOffersRecoveryOnlyWithALockAndANewerCopy)
{
    enum Setup { copyOnly, lockAndNewerCopy, lockAndOlderCopy };
    const struct
    {
        const char* label;
        Setup setup;
        int answer; // -1: no question expected
        int tracksAfter;
        bool dirtyAfter;
    } cases[] = {
        { "a newer copy without a lock", copyOnly, -1, 2, false },
        { "a lock and an older copy", lockAndOlderCopy, -1, 2, false },
        { "recover", lockAndNewerCopy, 0, 3, true },
        { "open saved file", lockAndNewerCopy, 1, 2, false },
        { "cancel", lockAndNewerCopy, 2, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        DocEditor d;
        auto& e = *d.editor;
        d.loadDemo(); // the project shown before: the demo song
        const int demoTracks = d.project().getNumTracks();
        const auto demoName = d.project().getName();
        auto* keys = d.project().getTrack (d.demoInfo.keysTrack);
        e.openPianoRoll (*keys, *keys->getClips().front());
        ASSERT_NE (e.getPianoRollView(), nullptr);

        const auto song = d.writeProject ("Song.kdaw", 2);
        const auto copy = model::Project::getAutosaveFileForProjectFile (song);
        {
            model::Project newer ("Song");
            for (int i = 0; i < 3; ++i)
                newer.addTrack ("Newer " + juce::String (i), model::TrackType::audio, -1);
            ASSERT_TRUE (newer.saveAutosaveCopy (copy));
        }
        const auto now = juce::Time::getCurrentTime();
        song.setLastModificationTime (now - juce::RelativeTime::minutes (c.setup == lockAndOlderCopy ? -5 : 5));
        copy.setLastModificationTime (now);
        if (c.setup != copyOnly)
        {
            ASSERT_TRUE (model::Project::getLockFileForProjectFile (song).replaceWithText ("1\n"));
        }

        if (c.answer >= 0)
            d.script->answersByTitle["Recover auto-save?"] = { c.answer };
        d.log.lines->clear();
        e.getFeatures().documents().performOpenFile (song, true);

        EXPECT_EQ (e.getPianoRollView(), nullptr);
        EXPECT_EQ (d.script->count ("Recover auto-save?"), c.answer >= 0 ? 1 : 0);
        if (c.answer >= 0)
        {
            const auto& q = d.script->questions.back();
            EXPECT_EQ (q.message, "An auto-save was found that is newer than \"Song.kdaw\".\n\nWhich version do you want to open?");
            EXPECT_EQ (q.buttons, juce::StringArray ({ "Recover (auto-save)", "Open saved file", "Cancel" }));
            EXPECT_EQ (q.icon, juce::MessageBoxIconType::InfoIcon);
        }

        if (c.answer == 2)
        {
            EXPECT_EQ (d.project().getNumTracks(), demoTracks);
            EXPECT_EQ (d.project().getName(), demoName);
            EXPECT_FALSE (d.log.containsStartingWith ("[INFO] Project open:"));
            continue;
        }

        EXPECT_EQ (d.project().getNumTracks(), c.tracksAfter);
        EXPECT_EQ (d.project().hasUnsavedChanges(), c.dirtyAfter);
        EXPECT_EQ (d.project().getMetadata().filePath, song.getFullPathName()); // a recovered copy saves to the chosen file
        EXPECT_EQ (AppSettings::loadRecentProjectPaths()[0], song.getFullPathName());
        EXPECT_TRUE (d.log.contains (c.answer == 0 ? "[INFO] Project open: \"" + copy.getFileName() + "\" [from autosave]"
                                                   : juce::String ("[INFO] Project open: \"Song.kdaw\"")));
        EXPECT_TRUE (d.log.containsStartingWith ("[INFO] Project open OK in "));
        // The engine built the graph of the opened song as the song was put in place, once.
        EXPECT_TRUE (d.log.contains ("[INFO] rebuildEngineAfterProjectChange: the engine built the new content's graph already"));
        EXPECT_EQ (e.getTrackListPanel()->getNumHeaders(), c.tracksAfter);
        EXPECT_NE (e.getAudioEngine().getCurrentGraph(), nullptr);
        EXPECT_EQ (e.getWindowTitle(), c.dirtyAfter ? "Kavro [BETA] - Song *" : "Kavro [BETA] - Song");
    }
}

TEST (MainEditorDocument, AFailedOpenKeepsTheProjectAndRebuildsItsViews)
{
    DocEditor d;
    auto& e = *d.editor;
    d.loadDemo();
    const int tracks = d.project().getNumTracks();
    const auto name = d.project().getName();
    const int headers = e.getTrackListPanel()->getNumHeaders();
    ASSERT_GT (headers, 0);
    const auto bad = d.file ("Broken.kdaw");
    ASSERT_TRUE (bad.replaceWithText ("<Project formatVersion=\"1\"><Tracks><Track"));

    e.getFeatures().documents().performOpenFile (bad, true);
    EXPECT_EQ (d.project().getNumTracks(), tracks);
    EXPECT_EQ (d.project().getName(), name);
    EXPECT_EQ (e.getTrackListPanel()->getNumHeaders(), headers);
    EXPECT_NE (e.getAudioEngine().getCurrentGraph(), nullptr);
    EXPECT_TRUE (d.log.contains ("[ERROR] Project open FAILED: " + bad.getFullPathName()));
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Open failed");
    EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("Could not load \"Broken.kdaw\".\n\n")) << d.script->lastNotice()->message;

    // A file that is gone when the open starts is said to be gone, and nothing opens.
    d.script->notices.clear();
    d.log.lines->clear();
    e.getFeatures().documents().performOpenFile (d.file ("Deleted.kdaw"), true);
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Open failed");
    EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("The project \"Deleted.kdaw\" is not there any more (")) << d.script->lastNotice()->message;
    EXPECT_FALSE (d.log.containsStartingWith ("[INFO] Project open"));
}

TEST (MainEditorDocument, ARecentProjectThatIsGoneIsSaidSoAndLeavesTheListBeforeAnythingIsAsked)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto song = d.writeProject ("Song.kdaw", 2);
    const auto gone = d.file ("Gone.kdaw");
    AppSettings::saveRecentProjectPaths ({ gone.getFullPathName(), song.getFullPathName() });
    d.project().markDirty();

    e.handleFileMenu (1000);
    EXPECT_EQ (d.script->count ("Unsaved changes"), 0) << "nothing can replace the song, so nothing is asked";
    ASSERT_NE (d.script->lastNotice(), nullptr);
    EXPECT_EQ (d.script->lastNotice()->title, "Project not found");
    EXPECT_TRUE (d.script->lastNotice()->message.contains ("\"Gone.kdaw\" is not there any more")) << d.script->lastNotice()->message;
    EXPECT_TRUE (d.script->lastNotice()->message.contains ("taken off Recent Projects"));
    EXPECT_EQ (AppSettings::loadRecentProjectPaths(), juce::StringArray ({ song.getFullPathName() }));
    EXPECT_TRUE (d.project().isDirty());
    EXPECT_EQ (d.project().getNumTracks(), 0);
}

// Songs of one name in different folders were listed alike ("song.kdaw" twice): each names the
// shortest end of its folder that tells it from the others, and opens its own file.
TEST (MainEditorDocument, RecentProjectsOfOneNameShowTheirFoldersAndEachOpensItsOwnFile)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto dash = juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
    const struct
    {
        juce::String path;
        juce::String text;
    } entries[] = {
        { "Projects/Live/song.kdaw", "song.kdaw" + dash + "Projects/Live" },
        { "Old/Live/song.kdaw", "song.kdaw" + dash + "Old/Live" },
        { "Projects/Demo/song.kdaw", "song.kdaw" + dash + "Demo" },
        { "Live/song.kdaw", "song.kdaw" + dash + d.file ("Live").getParentDirectory().getFileName() + "/Live" },
        { "Projects/Live/Other.kdaw", "Other.kdaw" },
        { "Projects/Demo/Song.kdaw", "Song.kdaw" },
    };
    juce::StringArray paths;
    for (size_t n = 0; n < std::size (entries); ++n)
    {
        ASSERT_TRUE (d.file (entries[n].path).getParentDirectory().createDirectory());
        paths.add (d.writeProject (entries[n].path, (int) n + 1).getFullPathName());
    }

    AppSettings::saveRecentProjectPaths (paths);
    const auto fileMenu = e.createFileMenu();
    const auto* recent = subMenu (fileMenu, "Recent Projects");
    ASSERT_NE (recent, nullptr);
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (*recent); it.next();)
        items.push_back (it.getItem());
    ASSERT_EQ (items.size(), std::size (entries));

    for (size_t n = 0; n < std::size (entries); ++n)
    {
        SCOPED_TRACE (entries[n].path);
        EXPECT_EQ (items[n].text, entries[n].text);
        // Opening moves the song to the front of the list: each item is chosen from the list it was built for.
        AppSettings::saveRecentProjectPaths (paths);
        e.handleFileMenu (items[n].itemID);
        EXPECT_EQ (d.project().getNumTracks(), (int) n + 1);
        EXPECT_EQ (AppSettings::loadRecentProjectPaths()[0], paths[(int) n]);
    }
}

TEST (MainEditorDocument, OpenAndRecentProjectsAskAboutUnsavedChangesFirst)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto song = d.writeProject ("Song.kdaw", 2);
    AppSettings::saveRecentProjectPaths ({ song.getFullPathName() });
    d.project().markDirty();

    // Cancel: no chooser, nothing opened.
    d.script->answersByTitle["Unsaved changes"] = { 2, 2 };
    e.getFeatures().documents().performOpenProject();
    e.handleFileMenu (1000);
    EXPECT_EQ (d.script->count ("Unsaved changes"), 2);
    EXPECT_TRUE (d.script->chooserTitles.isEmpty());
    EXPECT_EQ (d.project().getNumTracks(), 0);

    // "Don't Save" goes on: the recent entry opens, and Open shows its chooser.
    d.script->answersByTitle["Unsaved changes"] = { 1 };
    e.handleFileMenu (1000);
    EXPECT_EQ (d.project().getNumTracks(), 2);
    d.project().markDirty();
    d.script->answersByTitle["Unsaved changes"] = { 1 };
    e.getFeatures().documents().performOpenProject(); // the chooser is cancelled
    EXPECT_EQ (d.script->chooserTitles, juce::StringArray ({ "Open Kavro project" }));
    EXPECT_EQ (d.script->chooserPatterns, juce::StringArray ({ "*.kdaw" }));
}

// An edit made while the Open chooser was up (an agent's call) was thrown away unasked when
// the chosen song replaced it: it is asked about once the file is chosen.
TEST (MainEditorDocument, AnEditMadeWhileTheOpenChooserShowsIsAskedAboutBeforeTheSongIsReplaced)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& documents = e.getFeatures().documents();
    const auto other = d.writeProject ("Other.kdaw", 1);
    d.script->saveAnswers.push_back (d.file ("Song"));
    ASSERT_TRUE (documents.performSave (true));
    ASSERT_FALSE (d.project().hasUnsavedChanges());
    const auto editWhileChoosing = [&]
    {
        d.script->whileAChooserShows = [&]
        { ASSERT_TRUE (e.getActionExecutor().perform (std::make_unique<model::AddTrackAction> (d.project(), "Made meanwhile", model::TrackType::audio))); };
        d.script->openAnswers.push_back (other);
    };

    // Cancel keeps the song with its edit.
    editWhileChoosing();
    d.script->answersByTitle["Unsaved changes"] = { 2 };
    documents.performOpenProject();
    EXPECT_EQ (d.script->count ("Unsaved changes"), 1);
    ASSERT_EQ (d.project().getNumTracks(), 1);
    EXPECT_EQ (d.project().getTrackByIndex (0)->getName(), "Made meanwhile");

    // Save writes it before the other song opens.
    editWhileChoosing();
    d.script->answersByTitle["Unsaved changes"] = { 0, 0 };
    documents.performOpenProject();
    EXPECT_EQ (d.script->count ("Unsaved changes"), 3);
    EXPECT_EQ (d.project().getNumTracks(), 1);
    model::Project saved;
    ASSERT_TRUE (saved.load (d.file ("Song.kdaw")));
    EXPECT_EQ (saved.getNumTracks(), 2);

    // "Don't Save" before the chooser, nothing changed while it shows: asked once, not again.
    ASSERT_TRUE (e.getActionExecutor().perform (std::make_unique<model::AddTrackAction> (d.project(), "Left unsaved", model::TrackType::audio)));
    d.script->answersByTitle["Unsaved changes"] = { 1, 1 };
    d.script->openAnswers.push_back (d.file ("Song.kdaw"));
    documents.performOpenProject();
    EXPECT_EQ (d.script->count ("Unsaved changes"), 4);
    EXPECT_EQ (d.project().getNumTracks(), 2) << "the song opened as it was saved";
}

TEST (MainEditorDocument, DontSaveRemovesTheAutoSaveCopyOfTheChangesItDiscards)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& documents = e.getFeatures().documents();
    const auto song = d.writeProject ("Song.kdaw", 2);
    const auto other = d.writeProject ("Other.kdaw", 1);
    const auto copy = model::Project::getAutosaveFileForProjectFile (song);

    // Song opened, changed, and its changes auto-saved beside it.
    const auto changeAndAutosave = [&]
    {
        documents.performOpenFile (song, false);
        d.project().addTrack ("Changed", model::TrackType::audio);
        fakeNow += DocumentService::autosaveIntervalMs;
        e.timerCallback();
        e.getSession().getDocuments().waitForSaves(); // the writer writes the copy
        // Written later than the file, as two minutes of work make it.
        (void) copy.setLastModificationTime (song.getLastModificationTime() + juce::RelativeTime::minutes (2));
    };

    // Every road that asks about the unsaved changes before it drops them.
    const struct
    {
        const char* road;
        std::function<void()> take;
    } roads[] = {
        { "New Project", [&] { documents.performNewProject(); } },
        { "Open Project", [&] { d.script->openAnswers.push_back (other); documents.performOpenProject(); } },
        { "a recent project", [&] { AppSettings::saveRecentProjectPaths ({ other.getFullPathName() }); e.handleFileMenu (1000); } },
        { "Quit", [&] { EXPECT_TRUE (e.requestQuitWithSave()); } },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.road);
        changeAndAutosave();
        ASSERT_TRUE (copy.existsAsFile());
        ASSERT_TRUE (DocumentService::offersRecovery (song));

        d.script->answersByTitle["Unsaved changes"] = { 1 }; // "Don't Save"
        road.take();
        EXPECT_FALSE (copy.exists()) << "a later recovery would bring back what was discarded";
        EXPECT_FALSE (DocumentService::offersRecovery (song));
        model::Project saved;
        ASSERT_TRUE (saved.load (song));
        EXPECT_EQ (saved.getNumTracks(), 2) << "the saved file is as it was";
    }

    // "Cancel" keeps the changes open, and their copy with them; "Save" writes them and the copy goes as after any save.
    changeAndAutosave();
    d.script->answersByTitle["Unsaved changes"] = { 2 };
    documents.performNewProject();
    EXPECT_TRUE (copy.existsAsFile());
    EXPECT_EQ (d.project().getNumTracks(), 3);
    d.script->answersByTitle["Unsaved changes"] = { 0 };
    documents.performNewProject();
    EXPECT_FALSE (copy.exists());
    EXPECT_EQ (d.project().getNumTracks(), 0);
}

TEST (MainEditorDocument, ANewProjectIsEmptyUntitledAndHasNoLockOrHistory)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto song = d.writeProject ("Song.kdaw", 2);
    e.getFeatures().documents().performOpenFile (song, false);
    ASSERT_TRUE (model::Project::getLockFileForProjectFile (song).existsAsFile());
    e.getUndoManager().beginNewTransaction ("x");
    e.getUndoManager().perform (new model::AddTrackAction (d.project(), "Extra", model::TrackType::audio));
    ASSERT_TRUE (e.getUndoManager().canUndo());

    e.getAudioEngine().getTransportController()->setPosition (20.0); // 6:1:000 in 4/4

    d.script->answersByTitle["Unsaved changes"] = { 1 };
    fakeNow = 777;
    e.getFeatures().documents().performNewProject();
    EXPECT_DOUBLE_EQ (e.getAudioEngine().getTransportController()->getPositionBeats(), 0.0) << "the playhead starts at the start";
    EXPECT_EQ (d.project().getName(), "Untitled");
    EXPECT_EQ (d.project().getNumTracks(), 0);
    EXPECT_TRUE (d.project().getMetadata().filePath.isEmpty());
    EXPECT_FALSE (model::Project::getLockFileForProjectFile (song).exists());
    EXPECT_FALSE (e.getUndoManager().canUndo());
    EXPECT_EQ (e.getFeatures().documents().getLastAutosaveMark(), 777u);
    EXPECT_EQ (e.getTrackListPanel()->getNumHeaders(), 0);
    EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Untitled");
}

TEST (MainEditorDocument, AProjectOpenedWhileItsLanesClipsAndStripsAreShownLeavesNoViewOnTheOldContent)
{
    DocEditor d;
    auto& e = *d.editor;
    e.setSize (1440, 900);
    auto& documents = e.getFeatures().documents();

    const auto volumeOf = [] (const model::Track& track)
    {
        for (const auto& target : track.getAutomatableParameters())
            if (target.targetType == model::AutomationTargetType::volume)
                return target;
        return model::AutomationTarget {};
    };
    // A song of one track with a clip and a shown volume lane whose one point lies at the beat.
    const auto writeSong = [&] (const juce::String& name, double pointBeat)
    {
        model::Project song (name);
        auto* track = song.addTrack ("Keys", model::TrackType::instrument, -1);
        track->addClip (std::make_unique<model::Clip> ("Notes", model::ClipType::midi, model::TimeRange { 0.0, 0, 8.0, 0 }));
        track->getOrCreateLane (volumeOf (*track))->addPoint (pointBeat, 0.25f);
        const auto file = d.file (name + ".kdaw");
        EXPECT_TRUE (song.save (file));
        return file;
    };
    const struct
    {
        juce::File file;
        double pointBeat;
    } songs[] = { { writeSong ("First", 4.0), 4.0 }, { writeSong ("Second", 12.0), 12.0 } };

    // The lane, shown from the track header and given a point with a click, as a user does.
    auto* track = d.project().addTrack ("Audio", model::TrackType::audio, -1);
    e.getTrackListPanel()->toggleLane (*track, volumeOf (*track));
    auto& arrangement = *e.getArrangementView();
    arrangement.syncAutomationLaneViews();
    ASSERT_EQ (arrangement.getAutomationLaneViews().size(), 1u);
    auto* firstView = dynamic_cast<ui::AutomationLaneView*> (arrangement.getAutomationLaneViews().front().get());
    ASSERT_NE (firstView, nullptr);
    const juce::Point<int> at (firstView->xAtBeat (2.0), firstView->getHeight() / 2);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  firstView, firstView, now, at.toFloat(), now, 1, false);
    firstView->mouseDown (click);
    ASSERT_EQ (track->getLane (volumeOf (*track))->getPointCount(), 1);

    // Each song opened over the other with every content view shown, by the menu's road and by
    // the assistant's, which goes to the document service alone.
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("open " + juce::String (round + 1));
        const auto& song = songs[round % 2];
        const auto& other = songs[(round + 1) % 2];
        // The piano roll or the mixer beside the lane (the piano roll takes the mixer's place).
        if (round % 2 == 0)
            e.toggleMixerSlidePanel();
        else if (auto* keys = d.project().getTrackByIndex (0); keys != nullptr && ! keys->getClips().empty())
        {
            e.openPianoRoll (*keys, *keys->getClips().front());
            ASSERT_NE (e.getPianoRollView(), nullptr);
        }
        (void) e.createComponentSnapshot (e.getLocalBounds());

        d.script->answersByTitle["Unsaved changes"] = { 1 };
        if (round % 2 == 0)
            documents.performOpenFile (song.file, false);
        else
            ASSERT_EQ (e.getSession().getDocuments().open (song.file), DocumentService::OpenResult::opened);
        ASSERT_EQ (d.project().getName(), song.file.getFileNameWithoutExtension());
        EXPECT_EQ (e.getPianoRollView(), nullptr) << "the piano roll of a clip that is gone";

        // Painted and pumped at once and after the posted messages: the lane shown is the new song's.
        (void) e.createComponentSnapshot (e.getLocalBounds());
        pumpFor (50);
        (void) e.createComponentSnapshot (e.getLocalBounds());
        const auto& views = arrangement.getAutomationLaneViews();
        ASSERT_EQ (views.size(), 1u);
        auto* view = dynamic_cast<ui::AutomationLaneView*> (views.front().get());
        ASSERT_NE (view, nullptr);
        const auto y = view->normalizedToY (0.25f);
        EXPECT_GE (view->findPointNear (view->xAtBeat (song.pointBeat), y, 6), 0);
        EXPECT_LT (view->findPointNear (view->xAtBeat (other.pointBeat), y, 6), 0);
        EXPECT_EQ (view->getTrackId(), d.project().getTrackByIndex (0)->getId());
        if (round % 2 == 0)
            e.toggleMixerSlidePanel();
    }
}

// The file the program leaves, by opening another or saving under a new name, keeps no lock:
// only the file open now has one.
TEST (MainEditorDocument, OpeningAnotherFileOrSavingAsFreesTheLockOfTheFileLeft)
{
    DocEditor d;
    auto& documents = d.editor->getSession().getDocuments();
    const auto song = d.writeProject ("Song.kdaw", 1);
    const auto other = d.writeProject ("Other.kdaw", 2);
    const auto copy = d.file ("Copy.kdaw");
    const auto lockOf = [] (const juce::File& f) { return model::Project::getLockFileForProjectFile (f).existsAsFile(); };

    ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
    EXPECT_TRUE (lockOf (song));
    ASSERT_EQ (documents.open (other), DocumentService::OpenResult::opened);
    EXPECT_FALSE (lockOf (song));
    EXPECT_TRUE (lockOf (other));

    ASSERT_TRUE (documents.saveAs (copy));
    EXPECT_FALSE (lockOf (other));
    EXPECT_TRUE (lockOf (copy));

    // The same file opened again, or saved over, keeps its lock; a failed open keeps the one it had.
    ASSERT_EQ (documents.open (copy), DocumentService::OpenResult::opened);
    EXPECT_TRUE (lockOf (copy));
    ASSERT_TRUE (documents.saveAs (copy));
    EXPECT_TRUE (lockOf (copy));
    const auto broken = d.file ("Broken.kdaw");
    ASSERT_TRUE (broken.replaceWithText ("<Project formatVersion=\"1\"><Tracks><Track"));
    EXPECT_EQ (documents.open (broken), DocumentService::OpenResult::failed);
    EXPECT_TRUE (lockOf (copy));
    EXPECT_FALSE (lockOf (broken));
}

TEST (MainEditorDocument, SnapshotsOfTheTitleAndTheRecoveryQuestion)
{
    ui::registerEmbeddedFonts();
    ui::KavroLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        DocEditor d;
        d.loadDemo();
        auto& e = *d.editor;
        const auto song = d.file ("Demo Song.kdaw");
        d.script->saveAnswers.push_back (song);
        d.script->answersByTitle["Save project as..."] = { 0 }; // "Replace": the song's own file is there
        ASSERT_TRUE (e.getFeatures().documents().performSaveAs (true));
        d.project().markDirty();

        juce::DocumentWindow window ("", ui::getTheme().insetBackground, juce::DocumentWindow::allButtons, false);
        window.setUsingNativeTitleBar (false);
        window.setContentNonOwned (&e, true);
        e.timerCallback();
        EXPECT_EQ (window.getName(), "Kavro [BETA] - Demo Song *");
        auto writePng = [] (const juce::Image& image, const juce::String& name)
        { EXPECT_TRUE (kavrodaw::test::writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile (name))); };
        writePng (window.createComponentSnapshot (window.getLocalBounds().withHeight (200)), "editor-title.png");

        auto box = ui::NativeEditorDialogs::createQuestionWindow (
            juce::MessageBoxIconType::InfoIcon, "Recover auto-save?",
            "An auto-save was found that is newer than \"Demo Song.kdaw\".\n\nWhich version do you want to open?",
            { "Recover (auto-save)", "Open saved file", "Cancel" }, &e);
        writePng (box->createComponentSnapshot (box->getLocalBounds()), "editor-recovery.png");
        window.clearContentComponent();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (MainEditorDocument, TheRealNoticeSaysItClosedOnlyOnceItIsClosedSoTheNextOneShowsAloneInFront)
{
    ui::NativeEditorDialogs dialogs;
    juce::StringArray closed;
    juce::Component::SafePointer<juce::Component> first;
    bool firstGoneWhenToldClosed = false; // a question's modal loop run from here would have it shown over it
    dialogs.notifyThen (juce::MessageBoxIconType::WarningIcon, "First", "One.", "OK", [&]
    {
        closed.add ("First");
        firstGoneWhenToldClosed = first == nullptr;
        dialogs.notifyThen (juce::MessageBoxIconType::WarningIcon, "Second", "Two.", "OK", [&] { closed.add ("Second"); });
    });
    auto* modal = juce::ModalComponentManager::getInstance();
    const auto front = [modal]() -> juce::Component*
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return modal->getModalComponent (0);
    };
    for (const auto* title : { "First", "Second" })
    {
        SCOPED_TRACE (title);
        auto* box = dynamic_cast<juce::AlertWindow*> (front());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getName(), title);
        EXPECT_TRUE (box->isShowing());
        EXPECT_EQ (modal->getNumModalComponents(), 1);
        EXPECT_FALSE (closed.contains (title));
        if (first == nullptr)
            first = box;
        box->exitModalState (1);
    }
    EXPECT_EQ (front(), nullptr);
    EXPECT_EQ (closed, juce::StringArray ("First", "Second"));
    EXPECT_TRUE (firstGoneWhenToldClosed);
}

TEST (MainEditorDocument, TheRealQuestionBoxAnswersWithTheIndexOfTheButtonPressed)
{
    ui::NativeEditorDialogs dialogs;
    const struct
    {
        int returnCode; // what the box's modal loop ends with
        int answer;
    } cases[] = { { 1, 0 }, { 2, 1 }, { 3, 2 }, { 0, -1 } }; // 0: dismissed without a button
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.returnCode);
        bool shown = false;
        juce::MessageManager::callAsync ([&shown, code = c.returnCode]
        {
            if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
            {
                shown = box->isShowing();
                box->exitModalState (code);
            }
        });
        EXPECT_EQ (dialogs.ask (juce::MessageBoxIconType::QuestionIcon, "Question", "Which?", { "One", "Two", "Three" }, nullptr),
                   c.answer);
        EXPECT_TRUE (shown);
    }
}
TEST (MainEditorDocument, MissingAudioFilesAreNamedOnceAfterTheOpenAndKeptOnSave)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto gone = d.file ("moved/Drums Loop.wav").getFullPathName();
    const auto alsoGone = d.file ("moved/Bass.wav").getFullPathName();
    const auto songFile = d.file ("Song.kdaw");
    {
        model::Project song ("Song");
        auto* track = song.addTrack ("Audio 1", model::TrackType::audio, -1);
        ASSERT_NE (track, nullptr);
        int n = 0;
        for (const auto& path : { gone, alsoGone, gone }) // two clips share the first file
        {
            model::TimeRange range;
            range.startBeat = 4.0 * n++;
            range.endBeat = range.startBeat + 4.0;
            model::Clip clip ("Clip " + juce::String (n), model::ClipType::audio, range);
            model::AudioClipData audio;
            audio.sourceFilePath = path;
            clip.setAudioData (audio);
            track->addClip (std::make_unique<model::Clip> (clip));
        }
        ASSERT_TRUE (song.save (songFile));
    }

    e.getFeatures().documents().performOpenFile (songFile, false);
    ASSERT_EQ (d.project().getNumTracks(), 1);
    ASSERT_EQ (d.script->questions.size(), 1u); // dismissed: "Leave missing"
    const auto& notice = d.script->questions[0];
    EXPECT_EQ (notice.title, "Missing audio files");
    EXPECT_EQ (notice.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (notice.buttons, juce::StringArray ({ "Locate...", "Leave missing" }));
    EXPECT_TRUE (notice.message.startsWith ("This project uses 2 audio files that were not found:\n\n" + gone + "\n" + alsoGone + "\n"))
        << notice.message;
    EXPECT_TRUE (d.script->chooserTitles.isEmpty());
    for (const auto& clip : d.project().getTrackByIndex (0)->getClips())
        EXPECT_TRUE (clip->getAudioData()->sourceFileMissing);

    // Saved again, every clip still points at its file; once the files are back, nothing is said.
    ASSERT_TRUE (e.getFeatures().documents().performSave (true));
    model::Project reread;
    ASSERT_TRUE (reread.load (songFile));
    juce::StringArray paths;
    for (const auto& clip : reread.getTrackByIndex (0)->getClips())
        paths.add (clip->getAudioData()->sourceFilePath);
    juce::StringArray expected;
    for (const auto& path : { gone, alsoGone, gone })
        expected.add (path);
    EXPECT_EQ (paths, expected);

    for (const auto& path : { gone, alsoGone })
        ASSERT_TRUE (juce::File (path).create());
    d.script->notices.clear();
    d.script->questions.clear();
    e.getFeatures().documents().performOpenFile (songFile, false);
    EXPECT_TRUE (d.script->notices.empty());
    EXPECT_TRUE (d.script->questions.empty());
    EXPECT_FALSE (d.project().getTrackByIndex (0)->getClips().front()->getAudioData()->sourceFileMissing);
}

// File > Open says what it renamed so that every name reaches one thing (later ones of a
// name numbered, a plain bus named as the master bus numbered), and saving writes the names
// the project now has; the file is untouched until then.
TEST (MainEditorDocument, AnOpenThatRenamesNamesSaysSoAndTheFileKeepsTheOldNamesUntilSaved)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto songFile = d.file ("Clashes.kdaw");
    {
        model::Project song ("Clashes");
        song.addTrack ("Keys", model::TrackType::midi);
        song.addTrack ("keys", model::TrackType::midi);
        song.addBus ("Master", model::BusType::submix);
        ASSERT_TRUE (song.save (songFile));
    }
    const auto onDisk = songFile.loadFileAsString();

    e.getFeatures().documents().performOpenFile (songFile, false);
    ASSERT_EQ (d.project().getNumTracks(), 2);
    EXPECT_EQ (d.project().getTracks()[1]->getName(), "keys 2");
    EXPECT_EQ (d.project().getBuses().front()->getName(), "Master 2");
    const ScriptedDialogs::Shown* notice = nullptr;
    for (const auto& n : d.script->notices)
        if (n.title == "Names changed")
            notice = &n;
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->message.startsWith ("2 names in this project were changed as it opened:\n\n")) << notice->message;
    EXPECT_TRUE (notice->message.contains ("\"keys 2\"")) << notice->message;
    EXPECT_TRUE (notice->message.contains ("\"Master 2\"")) << notice->message;
    EXPECT_TRUE (notice->message.contains ("The file keeps the old names until the project is saved.")) << notice->message;
    EXPECT_EQ (songFile.loadFileAsString(), onDisk);

    ASSERT_TRUE (e.getFeatures().documents().performSave (true));
    d.script->notices.clear();
    e.getFeatures().documents().performOpenFile (songFile, false);
    EXPECT_EQ (d.project().getTracks()[1]->getName(), "keys 2");
    for (const auto& n : d.script->notices)
        EXPECT_NE (n.title, "Names changed") << "the saved names open as they are";
}

} // namespace kavrodaw::test

#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"
#include "support/SongParts.h"

namespace kavrodaw::test
{
TEST (MainEditorDocument, SamplerPadsWhoseSamplesAreMissingAreNamedWithTheAudioFilesAndKeptOnSave)
{
    DocEditor d;
    auto& e = *d.editor;
    const auto kick = d.file ("moved/Kick.wav").getFullPathName();
    const auto snare = d.file ("moved/Snare.wav").getFullPathName();
    const auto loop = d.file ("moved/Loop.wav").getFullPathName();
    const auto songFile = d.file ("Kit.kdaw");
    const auto samplesOf = [] (const model::Project& project)
    {
        const auto data = project.getTrackByIndex (1)->getInstrumentPlugin()->getState();
        return stock::KavroSamplerPlugin::samplePathsInState (data.getData(), (int) data.getSize());
    };
    {
        model::Project song ("Kit");
        addAudioClip (*song.addTrack ("Audio 1", model::TrackType::audio, -1), "Loop", loop);

        // A pad sampler whose kit names a layer, a round robin and a second pad on the same file.
        auto* drums = song.addTrack ("Drums", model::TrackType::instrument, -1);
        auto state = samplerStateNaming ({ { "layer", 0, kick }, { "rr", 0, snare }, { "layer", 1, kick } });
        ASSERT_NE (state, nullptr);
        drums->setInstrumentPlugin (std::move (state));
        ASSERT_TRUE (song.save (songFile));
    }

    e.getFeatures().documents().performOpenFile (songFile, false);
    ASSERT_EQ (d.script->questions.size(), 1u);
    const auto& message = d.script->questions[0].message;
    EXPECT_EQ (d.script->questions[0].title, "Missing audio files");
    EXPECT_TRUE (message.startsWith ("This project uses 3 audio files that were not found:\n\n" + loop + "\n" + kick
                                     + " (sampler on \"Drums\")\n" + snare + " (sampler on \"Drums\")\n"))
        << message;
    EXPECT_TRUE (message.contains ("Sampler pads without their sample stay silent")) << message;

    // The loaded sampler is saved with its live state: the pads still name their files.
    ASSERT_TRUE (e.getFeatures().documents().performSave (true));
    model::Project reread;
    ASSERT_TRUE (reread.load (songFile));
    EXPECT_EQ (samplesOf (reread), juce::StringArray (kick, snare)) << samplesOf (reread).joinIntoString (", ");

    // With the files back nothing is said.
    for (const auto& path : { kick, snare, loop })
        ASSERT_TRUE (juce::File (path).create());
    d.script->notices.clear();
    e.getFeatures().documents().performOpenFile (songFile, false);
    EXPECT_TRUE (d.script->notices.empty());
}
// A song missing a plug-in and a sample showed both notices at once: the one posted last
// took the keyboard and the clicks while "Missing plugins" covered it, so Return closed it unseen.
TEST (MainEditorDocument, WhatAnOpenedSongMissesIsToldOneNoticeAtATimeEachOnceTheOneBeforeIsClosed)
{
    struct Case
    {
        const char* name;
        bool clipFileMissing; // "Missing audio files" is then a question (Locate...), else a notice
        bool anotherSongOpensMeanwhile;
    };
    for (const auto& c : { Case { "pad sample only", false, false }, Case { "clip file too", true, false },
                           Case { "another song opened under the first notice", false, true } })
    {
        SCOPED_TRACE (c.name);
        DocEditor d;
        auto& documents = d.editor->getFeatures().documents();
        const auto songFile = d.file ("Misses.kdaw");
        {
            model::Project song ("Misses");
            auto* audio = song.addTrack ("Audio 1", model::TrackType::audio, -1);
            audio->addPlugin (std::make_unique<model::PluginState> ("VST3-Zorblax-1a2b3c4d-5e6f7a8b", "Zorblax", "VST3"));
            if (c.clipFileMissing)
                addAudioClip (*audio, "Loop", d.file ("moved/Loop.wav").getFullPathName());
            auto* drums = song.addTrack ("Drums", model::TrackType::instrument, -1);
            auto state = samplerStateNaming ({ { "layer", 0, d.file ("moved/Kick.wav").getFullPathName() } });
            ASSERT_NE (state, nullptr);
            drums->setInstrumentPlugin (std::move (state));
            ASSERT_TRUE (song.save (songFile));
        }

        d.script->holdNotices = true;
        documents.performOpenFile (songFile, false);
        ASSERT_EQ (d.script->shownTitles, juce::StringArray ("Missing plugins")) << d.script->shownTitles.joinIntoString (", ");
        ASSERT_EQ (d.script->openNotices.size(), 1u);
        EXPECT_TRUE (d.script->notices[0].message.contains ("Zorblax")) << d.script->notices[0].message;

        juce::StringArray expected ("Missing plugins");
        if (c.anotherSongOpensMeanwhile)
            documents.performOpenFile (d.writeProject ("Other.kdaw", 1), false); // misses nothing
        else
            expected.add ("Missing audio files");
        d.script->closeNotice();
        EXPECT_EQ (d.script->shownTitles, expected) << d.script->shownTitles.joinIntoString (", ");
        if (c.anotherSongOpensMeanwhile)
            continue;
        const auto& media = c.clipFileMissing ? d.script->questions.back() : d.script->notices.back();
        EXPECT_EQ (media.title, "Missing audio files");
        EXPECT_TRUE (media.message.contains ("Kick.wav")) << media.message;
        EXPECT_EQ (d.script->questions.size(), c.clipFileMissing ? 1u : 0u);
    }
}
// Opening another project, or a new one, while a take was recording lost the take: the
// question came first, the next project opened with the transport running and the record
// button lit, and the take was in neither project (in a copy of the same project when that
// was opened). Every road ends the take into the project it was recorded in before it asks,
// so "Save" keeps it, and the next document stands stopped.
TEST (MainEditorDocument, EveryRoadThatReplacesTheProjectWhileRecordingSavesTheTakeIntoItsOwnProject)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& documents = e.getFeatures().documents();
    const auto song = d.file ("Song.kdaw");
    {
        model::Project p ("Song");
        auto* vox = p.addTrack ("Vox", model::TrackType::audio);
        vox->setArmed (true);
        vox->setMonitorMode (model::Track::MonitorMode::off);
        vox->setAudioInputMode (model::Track::AudioInputMode::stereo);
        vox->setAudioInputChannelLeft (0);
        vox->setAudioInputChannelRight (1);
        p.getTransportState().setLooping (true);
        p.getTransportState().setLoopStartBeat (4.0);
        p.getTransportState().setLoopEndBeat (8.0);
        ASSERT_TRUE (p.save (song));
    }
    const auto copy = d.file ("Song copy.kdaw");
    ASSERT_TRUE (song.copyFileTo (copy));
    const auto other = d.writeProject ("Other.kdaw", 1);

    FakeAudioIODevice device (48000.0, 512, 2, 2);
    device.inputSignal = [] (int, juce::int64 sample) { return (float) ((sample % 480) / 480.0 - 0.5) * 0.5f; };
    device.startWith (e.getAudioEngine());
    const juce::ScopeGuard stopDevice { [&] { e.getAudioEngine().audioDeviceStopped(); } };

    const auto takesIn = [] (const juce::File& file)
    {
        model::Project saved;
        if (! saved.load (file) || saved.getTrackByName ("Vox") == nullptr)
            return -1;
        int takes = 0;
        for (const auto& clip : saved.getTrackByName ("Vox")->getClips())
            if (clip->getAudioData() != nullptr && juce::File (clip->getAudioData()->sourceFilePath).existsAsFile())
                ++takes;
        return takes;
    };

    const struct
    {
        const char* road;
        std::function<void()> take;
        juce::File opened; // none: a new project
    } roads[] = {
        { "Open Project", [&] { d.script->openAnswers.push_back (other); documents.performOpenProject(); }, other },
        { "a recent project", [&] { AppSettings::saveRecentProjectPaths ({ other.getFullPathName() }); e.handleFileMenu (1000); }, other },
        { "New Project", [&] { documents.performNewProject(); }, {} },
        { "a file the shell hands over", [&] { e.openProjectFile (other); }, other },
        { "a copy of the same project", [&] { e.openProjectFile (copy); }, copy },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.road);
        documents.performOpenFile (song, false);
        ASSERT_EQ (juce::File (d.project().getMetadata().filePath), song);
        const int before = takesIn (song);
        auto& transport = *e.getAudioEngine().getTransportController();
        transport.record();
        for (int i = 0; i < 300; ++i) // three seconds, over the loop's end
            device.runBlock();
        ASSERT_TRUE (transport.isRecording());

        const int asked = d.script->count ("Unsaved changes");
        d.script->answersByTitle["Unsaved changes"] = { 0 }; // "Save"
        road.take();

        EXPECT_EQ (d.script->count ("Unsaved changes"), asked + 1) << "the take is asked about";
        EXPECT_GT (takesIn (song), before) << "the take was saved into the project it was recorded in";
        EXPECT_EQ (takesIn (copy), 0) << "nothing of it went into the copy";
        EXPECT_EQ (juce::File (d.project().getMetadata().filePath), road.opened);
        EXPECT_FALSE (transport.isRecording());
        EXPECT_FALSE (transport.isPlaying());
        EXPECT_FALSE (e.getAudioEngine().getRecordingManager().isRecording());
        EXPECT_EQ (d.project().getTransportState().getMode(), model::TransportMode::stopped);
    }
}

TEST (MainEditorDocument, WhileTheQuitAsksAboutUnsavedChangesAgentsChangesAreRefusedAndReadsAnswer)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& session = e.getSession();
    auto* lead = d.project().addTrack ("Lead", model::TrackType::audio);
    ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
    ai::registerBuiltInTools (registry);
    MessageThreadHop hop { 30000 };
    mcp::MCPToolRegistry agentTools (registry);
    ui::MainEditorMCPAdapter editorUi (e, agentTools);
    // A step of the user's own, which an agent's Ctrl+Z would take back.
    ASSERT_TRUE (session.getActionExecutor().perform (
        std::make_unique<model::SetTrackPropertyAction> (d.project(), *lead, model::SetTrackPropertyAction::volume, -3.0)));
    const auto stepBefore = session.getUndoManager().getUndoDescription();

    const auto makeCall = [&] (const juce::String& tool, const juce::String& json)
    {
        return std::make_unique<ai::ToolCall> (registry, tool, juce::JSON::parse (json));
    };
    const auto prepare = [&] (ai::ToolCall& call) { return call.prepare (hop, session.getProject(), &session.getPluginManager(), nullptr); };
    const auto perform = [&] (ai::ToolCall& call) { ai::ToolCall::performAll ({ &call }, session.getActionExecutor(), call.getName()); };
    const juce::String setVolume = R"({"track_names":["Lead"],"volume_db":-6})";

    // One change made ready before the question, one that comes while it is up, and a read.
    auto readyBefore = makeCall ("set_volume", setVolume);
    ASSERT_TRUE (prepare (*readyBefore)) << readyBefore->getText();
    std::unique_ptr<ai::ToolCall> whileAsked, readWhileAsked;
    bool preparedWhileAsked = true;
    mcp::KeyPressAnswer undoKey { true, {} };
    d.script->whileAsked = [&] (const juce::String& title)
    {
        if (title != "Unsaved changes")
            return;
        perform (*readyBefore);
        whileAsked = makeCall ("set_volume", setVolume);
        preparedWhileAsked = prepare (*whileAsked);
        if (preparedWhileAsked)
            perform (*whileAsked);
        readWhileAsked = makeCall ("list_tracks", "{}");
        if (prepare (*readWhileAsked))
            perform (*readWhileAsked);
        undoKey = editorUi.simulateKeyPress ("ctrl+z");
    };
    d.project().markDirty();
    d.script->answersByTitle["Unsaved changes"] = { 2 }; // Cancel
    EXPECT_FALSE (e.requestQuitWithSave());
    ASSERT_EQ (d.script->count ("Unsaved changes"), 1);
    d.script->whileAsked = nullptr;

    ASSERT_NE (whileAsked, nullptr);
    EXPECT_FALSE (preparedWhileAsked) << "a change was prepared while the question was up";
    for (const auto* refused : { readyBefore.get(), whileAsked.get() })
    {
        EXPECT_FALSE (refused->wasPerformed());
        EXPECT_EQ (refused->getStatus(), ai::ToolCall::Status::notRun);
        EXPECT_TRUE (refused->getText().contains ("save") && refused->getText().contains ("quit")) << refused->getText();
        EXPECT_TRUE (refused->getText().endsWith ("nothing was changed")) << refused->getText();
    }
    EXPECT_FALSE (undoKey.done);
    EXPECT_TRUE (undoKey.text.contains ("quit") && undoKey.text.endsWith ("nothing was changed")) << undoKey.text;
    EXPECT_FLOAT_EQ (lead->getVolumeDb(), -3.0f);
    EXPECT_EQ (session.getUndoManager().getUndoDescription(), stepBefore);
    ASSERT_NE (readWhileAsked, nullptr);
    EXPECT_TRUE (readWhileAsked->succeeded()) << readWhileAsked->getText();
    EXPECT_TRUE (readWhileAsked->getText().contains ("Lead")) << readWhileAsked->getText();

    // The quit cancelled, changes are taken again.
    auto afterCancel = makeCall ("set_volume", setVolume);
    ASSERT_TRUE (prepare (*afterCancel)) << afterCancel->getText();
    perform (*afterCancel);
    EXPECT_TRUE (afterCancel->succeeded()) << afterCancel->getText();
    EXPECT_FLOAT_EQ (lead->getVolumeDb(), -6.0f);

    // "Save" answered, the save runs (here its chooser, for a song never saved): changes are
    // still refused, told that the song is being saved, no longer that the user is asked.
    std::unique_ptr<ai::ToolCall> whileSaving;
    bool preparedWhileSaving = true;
    mcp::KeyPressAnswer keyWhileSaving { true, {} };
    d.script->whileAChooserShows = [&]
    {
        whileSaving = makeCall ("set_volume", R"({"track_names":["Lead"],"volume_db":-9})");
        preparedWhileSaving = prepare (*whileSaving);
        keyWhileSaving = editorUi.simulateKeyPress ("ctrl+z");
    };
    d.script->answersByTitle["Unsaved changes"] = { 0 };
    d.script->saveAnswers.push_back ({}); // the chooser cancelled: no quit
    EXPECT_FALSE (e.requestQuitWithSave());
    d.script->whileAChooserShows = nullptr;
    ASSERT_NE (whileSaving, nullptr) << "no save chooser was shown";
    EXPECT_FALSE (preparedWhileSaving);
    EXPECT_EQ (whileSaving->getStatus(), ai::ToolCall::Status::notRun);
    EXPECT_TRUE (whileSaving->getText().startsWith ("Kavro is saving the song before it quits")) << whileSaving->getText();
    EXPECT_TRUE (whileSaving->getText().endsWith ("nothing was changed")) << whileSaving->getText();
    EXPECT_FALSE (keyWhileSaving.done);
    EXPECT_TRUE (keyWhileSaving.text.startsWith ("Kavro is saving the song before it quits")) << keyWhileSaving.text;
    EXPECT_FLOAT_EQ (lead->getVolumeDb(), -6.0f);
    EXPECT_FALSE (session.getDocuments().isSavingBeforeQuit());
}

// File > Open held the message thread from the chooser's Return until the song was in place: the
// file read and the song made before anything else ran, so the window neither drew nor answered
// meanwhile. The file is read now with the loop turning and the window saying what it opens:
// what was posted before the open runs before the song takes the old one's place, agents' changes
// and keys are refused while the file is read (reads answer), and a file that cannot be read
// leaves the song that stands as it was, saying why.
TEST (MainEditorDocument, WhileAnOpenReadsItsFileTheLoopTurnsAndAFailedReadKeepsTheSong)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& session = e.getSession();
    auto& documents = session.getDocuments();
    d.project().addTrack ("Lead", model::TrackType::audio);
    ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
    ai::registerBuiltInTools (registry);
    MessageThreadHop hop { 30000 };
    mcp::MCPToolRegistry agentTools (registry);
    ui::MainEditorMCPAdapter editorUi (e, agentTools);

    const auto big = d.writeProject ("Big.kdaw", 40);
    const auto broken = d.file ("Broken.kdaw");
    ASSERT_TRUE (broken.replaceWithText ("<Project formatVersion=\"1\"><Tracks><Track"));
    const struct
    {
        const char* label;
        juce::File file;
        bool opens;
    } cases[] = { { "a song of 40 tracks", big, true }, { "a file cut short", broken, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto nameBefore = d.project().getName();
        const auto tracksBefore = d.project().getNumTracks();
        const auto generationBefore = documents.getGeneration();
        const auto firstTrack = d.project().getTrackByIndex (0)->getName();
        const auto volumeBefore = d.project().getTrackByIndex (0)->getVolumeDb();
        d.script->notices.clear();

        struct
        {
            bool turned = false, opening = false, noticeShown = false, changePrepared = true;
            int tracks = -1;
            juce::String name;
            std::unique_ptr<ai::ToolCall> change, read;
            mcp::KeyPressAnswer key { true, {} };
        } meanwhile;
        bool returned = false;
        juce::MessageManager::callAsync ([&]
        {
            if (returned)
                return;
            meanwhile.turned = true;
            meanwhile.opening = documents.isOpening();
            meanwhile.tracks = d.project().getNumTracks();
            meanwhile.name = d.project().getName();
            for (auto* child : e.getChildren())
                meanwhile.noticeShown = meanwhile.noticeShown || (child->getName() == "Opening notice" && child->isVisible());
            meanwhile.change = std::make_unique<ai::ToolCall> (
                registry, "set_volume", juce::JSON::parse (R"({"track_names":[")" + firstTrack + R"("],"volume_db":-9})"));
            meanwhile.changePrepared = meanwhile.change->prepare (hop, session.getProject(), &session.getPluginManager(), nullptr);
            meanwhile.read = std::make_unique<ai::ToolCall> (registry, "list_tracks", juce::JSON::parse ("{}"));
            if (meanwhile.read->prepare (hop, session.getProject(), &session.getPluginManager(), nullptr))
                ai::ToolCall::performAll ({ meanwhile.read.get() }, session.getActionExecutor(), "list_tracks");
            meanwhile.key = editorUi.simulateKeyPress ("ctrl+t");
        });
        e.getFeatures().documents().performOpenFile (c.file, false);
        returned = true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        ASSERT_TRUE (meanwhile.turned) << "nothing else ran until the open had put its song in place";
        EXPECT_TRUE (meanwhile.opening);
        EXPECT_TRUE (meanwhile.noticeShown);
        EXPECT_EQ (meanwhile.name, nameBefore);
        EXPECT_EQ (meanwhile.tracks, tracksBefore);
        EXPECT_FALSE (meanwhile.changePrepared);
        EXPECT_EQ (meanwhile.change->getStatus(), ai::ToolCall::Status::notRun);
        EXPECT_TRUE (meanwhile.change->getText().contains ("opening the song \"" + c.file.getFileNameWithoutExtension() + "\""))
            << meanwhile.change->getText();
        EXPECT_TRUE (meanwhile.read->succeeded()) << meanwhile.read->getText();
        EXPECT_TRUE (meanwhile.read->getText().contains (firstTrack)) << meanwhile.read->getText();
        EXPECT_FALSE (meanwhile.key.done);
        EXPECT_TRUE (meanwhile.key.text.contains ("opening")) << meanwhile.key.text;
        EXPECT_FALSE (documents.isOpening());
        for (auto* child : e.getChildren())
            EXPECT_NE (child->getName(), "Opening notice");

        if (c.opens)
        {
            EXPECT_EQ (d.project().getName(), "Big");
            EXPECT_EQ (d.project().getNumTracks(), 40);
            EXPECT_NE (documents.getGeneration(), generationBefore);
            EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Big");
            continue;
        }
        EXPECT_EQ (d.project().getName(), nameBefore);
        EXPECT_EQ (d.project().getNumTracks(), tracksBefore);
        EXPECT_FLOAT_EQ (d.project().getTrackByIndex (0)->getVolumeDb(), volumeBefore);
        EXPECT_EQ (documents.getGeneration(), generationBefore);
        ASSERT_NE (d.script->lastNotice(), nullptr);
        EXPECT_TRUE (d.script->lastNotice()->message.startsWith ("Could not load \"Broken.kdaw\".\n\n")) << d.script->lastNotice()->message;
        EXPECT_TRUE (d.script->lastNotice()->message.contains ("ends inside a tag")) << d.script->lastNotice()->message;
    }
}

// The notice stayed in front for the rest of the turn that put the song in place: what else was
// waiting ran first (the window's repaint among it, which painted the notice over the new song
// once more), so the tracks showed one whole paint later. It now goes as the song is put in place,
// or as the read fails.
TEST (MainEditorDocument, NothingThatRunsOnceTheReadIsDoneSeesTheOpeningNotice)
{
    DocEditor d;
    auto& e = *d.editor;
    auto& documents = e.getSession().getDocuments();
    const auto big = d.writeProject ("Big.kdaw", 40);
    const auto broken = d.file ("Broken.kdaw");
    ASSERT_TRUE (broken.replaceWithText ("<Project formatVersion=\"1\"><Tracks><Track"));
    const struct
    {
        const char* label;
        juce::File file;
        bool opens;
    } cases[] = { { "a song of 40 tracks", big, true }, { "a file cut short", broken, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto nameBefore = d.project().getName();
        const auto noticeShown = [&e]
        {
            for (auto* child : e.getChildren())
                if (child->getName() == "Opening notice")
                    return true;
            return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
        };
        // Runs at every turn of the loop until the first one after the read: what it sees then.
        struct
        {
            bool sawOpening = false, sawReadDone = false, noticeThen = true;
            juce::String nameThen;
        } watched;
        bool returned = false;
        std::function<void()> watch = [&]
        {
            if (returned)
                return;
            if (documents.isOpening())
                watched.sawOpening = true;
            else if (watched.sawOpening)
            {
                watched.sawReadDone = true;
                watched.noticeThen = noticeShown();
                watched.nameThen = d.project().getName();
                return;
            }
            juce::MessageManager::callAsync (watch);
        };
        juce::MessageManager::callAsync (watch);
        e.getFeatures().documents().performOpenFile (c.file, false);
        returned = true;

        ASSERT_TRUE (watched.sawReadDone) << "no turn of the loop came between the read and the open's return";
        EXPECT_EQ (watched.nameThen, c.opens ? juce::String ("Big") : nameBefore);
        EXPECT_FALSE (watched.noticeThen);
        EXPECT_FALSE (noticeShown());
    }
}

// "Opening <name>…" covered the window from the moment the file began to be read, so even a song
// read at once cost a whole-window paint of the old song dimmed under it before the new one came.
// It now covers the window once the read has lasted a while, or at once when a key or click comes
// meanwhile; keys and clicks are held off from the start either way.
TEST (MainEditorDocument, TheOpeningNoticeCoversTheWindowOnlyOnceTheReadLastsOrAKeyComes)
{
    const struct
    {
        const char* label;
        bool keyPressed;
    } cases[] = { { "nothing pressed while it is read", false }, { "a key while it is read", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        DocEditor d;
        auto& e = *d.editor;
        auto& documents = e.getSession().getDocuments();
        e.setSize (1200, 800);
        e.addToDesktop (0);
        e.setVisible (true);
        auto* peer = e.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto big = d.writeProject ("Big.kdaw", 40);
        const auto coverage = [&e]() -> juce::Rectangle<int>
        {
            for (auto* child : e.getChildren())
                if (child->getName() == "Opening notice" && child->isVisible())
                    return child->getBounds();
            return {};
        };

        // Every turn of the loop while the file is read: how long after the open began, whether
        // the notice covered anything, and whether keys and clicks were held off.
        struct Turn
        {
            double ms;
            bool covered, heldOff;
        };
        std::vector<Turn> turns;
        struct
        {
            bool keyTaken = false;
            juce::Rectangle<int> coveredAfterKey;
            juce::String textAfterKey;
        } key;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        bool returned = false;
        std::function<void()> watch = [&]
        {
            if (returned || ! documents.isOpening())
                return;
            turns.push_back ({ juce::Time::getMillisecondCounterHiRes() - started, ! coverage().isEmpty(),
                               juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 });
            if (c.keyPressed && turns.size() == 1)
            {
                key.keyTaken = peer->handleKeyPress (juce::KeyPress ('t', juce::ModifierKeys::commandModifier, 0));
                key.coveredAfterKey = coverage();
                for (auto* child : e.getChildren())
                    if (child->getName() == "Opening notice")
                        key.textAfterKey = child->getTitle();
            }
            juce::MessageManager::callAsync (watch);
        };
        juce::MessageManager::callAsync (watch);
        e.getFeatures().documents().performOpenFile (big, false);
        returned = true;

        ASSERT_FALSE (turns.empty()) << "no turn of the loop came while the file was read";
        const auto delay = (double) ui::DocumentCommands::openingNoticeDelayMs;
        for (const auto& turn : turns)
        {
            SCOPED_TRACE (juce::String (turn.ms, 1) + " ms after the open began");
            EXPECT_TRUE (turn.heldOff);
            if (c.keyPressed)
                continue;
            // A timer may come a millisecond early, or any time later on a busy machine.
            if (turn.ms < delay - 2.0)
                EXPECT_FALSE (turn.covered);
            else if (turn.ms > delay + 250.0)
                EXPECT_TRUE (turn.covered);
        }
        if (c.keyPressed)
        {
            EXPECT_TRUE (key.keyTaken);
            EXPECT_EQ (key.coveredAfterKey, e.getLocalBounds());
            EXPECT_TRUE (key.textAfterKey.contains ("keys and clicks are not taken")) << key.textAfterKey;
        }
        EXPECT_TRUE (coverage().isEmpty());
        EXPECT_EQ (d.project().getName(), "Big");
        EXPECT_EQ (d.project().getNumTracks(), 40);
    }
}

// A second open asked for while "Opening …" showed did nothing and said nothing: Ctrl+O went to
// the notice, which took every key, and Open Recent or a file handed over by a second start began
// another open inside the first. Each now leaves the first open to put its song in place and says
// on the notice why nothing else is opened, before any question or chooser.
TEST (MainEditorDocument, AnotherOpenAskedForWhileASongIsReadSaysWhyAndTheFirstSongComes)
{
    enum class Road { openKey, recentProject, handedFile };
    const struct
    {
        const char* label;
        Road road;
    } cases[] = { { "Ctrl+O", Road::openKey }, { "File > Recent Projects", Road::recentProject }, { "a file handed over", Road::handedFile } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        DocEditor d;
        auto& e = *d.editor;
        auto& documents = e.getSession().getDocuments();
        e.setSize (1200, 800);
        e.addToDesktop (0);
        e.setVisible (true);
        auto* peer = e.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto big = d.writeProject ("Big.kdaw", 40);
        const auto other = d.writeProject ("Other.kdaw", 2);
        d.project().markDirty(); // a replacement not refused would ask about it first
        d.script->answersByTitle["Unsaved changes"] = { 1 };
        d.script->openAnswers.push_back (other);

        struct
        {
            bool turned = false, opening = false, keyTaken = false;
            juce::String noticeText;
        } meanwhile;
        bool returned = false;
        juce::MessageManager::callAsync ([&]
        {
            if (returned)
                return;
            meanwhile.turned = true;
            meanwhile.opening = documents.isOpening();
            if (c.road == Road::openKey)
                meanwhile.keyTaken = peer->handleKeyPress (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0));
            else if (c.road == Road::recentProject)
            {
                AppSettings::saveRecentProjectPaths (juce::StringArray (other.getFullPathName()));
                e.handleFileMenu (1000);
            }
            else
                e.openProjectFile (other);
            for (auto* child : e.getChildren())
                if (child->getName() == "Opening notice")
                    meanwhile.noticeText = child->getTitle();
        });
        e.getFeatures().documents().performOpenFile (big, false);
        returned = true;

        ASSERT_TRUE (meanwhile.turned);
        EXPECT_TRUE (meanwhile.opening);
        EXPECT_EQ (meanwhile.noticeText, juce::String::fromUTF8 ("Opening Big\u2026\n\nUntil \"Big\" is in place, keys and clicks are not taken "
                                                                 "and no other song can be opened."));
        EXPECT_EQ (meanwhile.keyTaken, c.road == Road::openKey);
        EXPECT_TRUE (d.script->questions.empty()) << d.script->questions[0].title;
        EXPECT_TRUE (d.script->chooserTitles.isEmpty()) << d.script->chooserTitles[0];
        EXPECT_TRUE (d.script->notices.empty()) << d.script->notices[0].message;
        EXPECT_EQ (d.project().getName(), "Big");
        EXPECT_EQ (d.project().getNumTracks(), 40);
        EXPECT_EQ (e.getWindowTitle(), "Kavro [BETA] - Big");
        EXPECT_TRUE (d.log.contains ("[INFO] Open: \"Until \"Big\" is in place, keys and clicks are not taken and no other song can be opened.\" shown"));

        // Once it is in place, the same request opens again.
        if (c.road == Road::handedFile)
        {
            e.openProjectFile (other);
            EXPECT_EQ (d.project().getName(), "Other");
        }
    }
}

TEST (MainEditorDocument, SaveAsStartsAtTheSongsOwnFileOnceItHasOne)
{
    DocEditor d;
    auto& e = *d.editor;
    const juce::TemporaryFile first (".kdaw"), second (".kdaw");
    auto& commands = e.getFeatures().documents();

    // Never saved: the chooser is given no file to start at.
    d.script->saveAnswers.push_back (first.getFile());
    ASSERT_TRUE (commands.performSaveAs (true));
    EXPECT_TRUE (d.script->chooserStarts.isEmpty());

    // Saved: Save As starts at the song's file, and then at the file it was saved as.
    d.script->saveAnswers.push_back (second.getFile());
    ASSERT_TRUE (commands.performSaveAs (true));
    d.script->saveAnswers.push_back ({});
    EXPECT_FALSE (commands.performSaveAs (true));
    ASSERT_EQ (d.script->chooserStarts.size(), 2);
    EXPECT_EQ (d.script->chooserStarts[0].getFullPathName(), first.getFile().getFullPathName());
    EXPECT_EQ (d.script->chooserStarts[1].getFullPathName(), second.getFile().getFullPathName());
}
} // namespace kavrodaw::test
