#pragma once

#include "app/SerialWorker.h"

#include "app/UserFileWriter.h"
#include "model/Project.h"

#include <juce_data_structures/juce_data_structures.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw
{
class AudioEngine;
class AudioFileManager;
class ReleaseQueue;

/** The document half of the editor's commands, without a window: new, open (from the
    file or its auto-save copy), save, save as, the timed auto-save, the recent-files
    list and the project lock file. Every replacement of the document runs one
    sequence: the engine's processors are cleared, the project loads, the undo
    history goes, and the engine is rebuilt and the audio files preloaded. It returns
    results; questions, choosers and notices are the caller's.

    Views that show the tracks hear of a replacement through the hooks, before the
    tracks go and after the new ones are in (also after a failed open, which keeps
    the old project and brings its views and graph back). Message thread only.
*/
class DocumentService : private model::Project::Listener
{
public:
    struct Hooks
    {
        /** Before the project's tracks are replaced: drop every view of them. */
        std::function<void()> beforeTracksReplaced;
        /** After: rebuild the views of the new tracks (replaced is true: an open that fails
            drops no view, so none is told to come back). */
        std::function<void (bool replaced)> afterTracksReplaced;
        /** After each engine rebuild that follows a change of the document. */
        std::function<void()> afterEngineRebuilt;
    };

    /** What open did. */
    enum class OpenResult
    {
        opened,
        notAFile, // nothing happened
        failed    // the old project stays, with its views and graph rebuilt
    };

    /** Milliseconds between auto-saves of a project with unsaved changes. */
    static constexpr juce::uint32 autosaveIntervalMs = 120000;

    DocumentService (model::Project& project, AudioEngine& engine, AudioFileManager& files,
                     plugins::PluginManager& plugins, juce::UndoManager& undo);
    /** Waits for the file a save is writing. */
    ~DocumentService();

    void setHooks (Hooks hooks) { hooks_ = std::move (hooks); }

    /** Where a replacement puts the song it replaces (its processors here, its tracks through
        the project's own queue): it is let go of a few objects at a time on later turns of the
        message loop, once the new song is in place. Null: it is destroyed during the replacement. */
    void setReleaseQueue (ReleaseQueue* queue) noexcept { releaseQueue_ = queue; }

    /** The millisecond counter the auto-save reads (juce::Time::getMillisecondCounter unless replaced). */
    void setMillisecondClock (juce::uint32 (*clock)());
    juce::uint32 getLastAutosaveMark() const noexcept { return lastAutosaveTime_; }
    /** Starts the auto-save interval again from now. */
    void markAutosaveNow();

    /** Ends a take still recording (or counting in) as a stop does, so that its clips go
        into the project they were recorded in, as one undo step, and the project then
        has unsaved changes. Every road that replaces the document calls this before it
        asks about unsaved changes, so that the question covers the take. True when a
        take (or a count-in) was running.
    */
    bool endRecording();

    /** Replaces the document with an empty one: its lock file goes, the history is
        cleared, the transport stands stopped at the start. False (getLastError says
        why, nothing is replaced) while a take is still recording: it is ended and kept
        in the open project, which must be asked about first.
    */
    [[nodiscard]] bool newProject (const juce::String& name = "Untitled");

    /** True when an auto-save copy newer than the file exists (the caller may offer it). */
    static bool offersRecovery (const juce::File& file);

    /** Opens the file, or its auto-save copy when fromAutosave. On success the history
        is cleared, the file heads the recent list, its lock file is written, the
        audio files are preloaded and the transport stands stopped at the playhead the
        file holds. On failure getLastError holds the reader's reason. A take still
        recording is ended and kept in the open project, and the open fails: that
        project's unsaved changes must be asked about first.

        Given whenLoaded, a song of many tracks has its plug-ins made and prepared over the
        next turns of the message loop: the window answers meanwhile, and the song is heard
        once they are all made (playing it, or anything else that needs its plug-ins, has the
        rest made at once). whenLoaded is called on the message thread once they are,
        getUnloadedPlugins then saying which did not load. It is called within open when the
        song was built at once, and never when another open or New Project comes first.
    */
    OpenResult open (const juce::File& requested, bool fromAutosave = false, std::function<void()> whenLoaded = {});

    /** Told on the message thread when an open started in the background has ended. */
    using OpenDone = std::function<void (OpenResult)>;

    /** Opens as open does, but the file is read and made into a song on the document's reader
        thread, the message loop turning meanwhile; the song then takes the old one's place on
        the message thread, as open puts it there, and done is told. A save under way ends
        first, and again before the song is replaced; a file that cannot be read leaves
        everything as it was (getLastError says why). While the file is read isOpening is true
        and the song that stands is not to be changed (agents' changes are refused). Done is
        told within the call when nothing was started (not a file, a take still recording),
        and failed when another replacement (an open, New Project) came first.

        Given stillRefused, it is asked once the file is read, before the song is replaced: words
        it returns fail the open with them (getLastError), the song that stands staying, as for a
        caller whose reasons for asking may have changed while the file was read. */
    void openInBackground (const juce::File& requested, bool fromAutosave, std::function<void()> whenLoaded, OpenDone done,
                           std::function<juce::String()> stillRefused = {});

    /** True while a file opened in the background is being read. Any thread. */
    bool isOpening() const noexcept { return opening_.load(); }
    /** The name of the file being read then. Any thread. */
    juce::String getOpeningName() const;

    /** True when the project has a file of its own (save writes there). */
    bool hasFile() const;

    /** Writes the project to its own file (false without one, or when the write fails;
        getLastError says why). The plug-ins' states are taken first; the file joins the
        recent list and gets a lock file.
    */
    bool save();

    /** Told on the message thread when a save started in the background has written its file
        (true) or failed (false, getLastError says why), after the project took it in. */
    using SaveDone = std::function<void (bool saved)>;

    /** A save under way, as its starter may wait for it on another thread. */
    class PendingSave
    {
    public:
        /** Any thread: true once the file is written or the write failed (the message thread
            then takes the outcome in); false when the time ran out first. */
        bool waitUntilWritten (int timeoutMs = -1) const { return written.wait (timeoutMs); }

    private:
        friend class DocumentService;
        juce::WaitableEvent written { true };
    };

    /** Save without holding the message thread for the write: the song and each plug-in's
        state are read here, once, and the file is written on the document's writer thread,
        after any save started before it (two saves never write at once, and each writes
        what the song held when it was asked for). When it is written the project takes it in
        as save does: the project is marked saved only when nothing changed since it was read,
        so an edit made meanwhile keeps it changed; a failed write changes nothing and leaves
        the file as it was. Then done runs. Null (done is not called; getLastError says why)
        when no save started: the project has no file. */
    std::shared_ptr<const PendingSave> saveInBackground (SaveDone done = {});

    /** Save As the same way: the grant's file becomes the project's file once written. */
    std::shared_ptr<const PendingSave> saveAsInBackground (UserFileWriter::Grant grant, SaveDone done = {});

    /** True while a save started in the background has not been taken in yet. */
    bool isSaving() const noexcept { return ! saves_.empty(); }

    /** Message thread: waits for every save under way and takes each in (its done runs). */
    void waitForSaves();

    /** Writes the project to the grant's file (UserFileWriter, which asked about a file
        there) and makes it the project's file; the project takes the file's name
        (unsaved-changes questions name it so). A failed write keeps name and path, and
        getLastError names the file and says why.
    */
    bool saveAs (UserFileWriter::Grant& grant);

    /** The same for the file named as typed (its final path, UserFileWriter::finalPath): a
        file there is replaced only when mayReplace says so; without it, it stays and the
        save fails. */
    bool saveAs (const juce::File& file, const UserFileWriter::Consent& mayReplace = {});

    juce::String getLastError() const { return lastError_; }

    /** Moves on with every replacement of the document (new, open, recovery; an open that
        fails replaces nothing): work prepared against one generation must not be performed on another. */
    juce::uint32 getGeneration() const noexcept { return generation_.load(); }

    /** Set while the user is asked whether to save before Kavro quits: the song stays as the
        question shows it, so agents' changes are refused meanwhile (their reads still answer).
        Set on the message thread; read on any. */
    void setAskingBeforeQuit (bool asking) noexcept { askingBeforeQuit_ = asking; }
    bool isAskingBeforeQuit() const noexcept { return askingBeforeQuit_.load(); }

    /** Set while the quit's "Save" runs (its chooser included), within the question's time:
        agents' changes are still refused, told that the song is being saved. */
    void setSavingBeforeQuit (bool saving) noexcept { savingBeforeQuit_ = saving; }
    bool isSavingBeforeQuit() const noexcept { return savingBeforeQuit_.load(); }

    /** The audio files the last open found missing (their clips keep their references). */
    const juce::StringArray& getMissingMedia() const noexcept { return missingMedia_; }

    /** The sampler pads' sample files the last open found missing, as "<file> (sampler on "<track>")"
        (the pads keep naming them and stay silent). */
    const juce::StringArray& getMissingSamplerSamples() const noexcept { return missingSamples_; }

    /** The plug-ins of the project that the last open could not load, each as
        "<name>" on <track, bus or master> (<why>). Their slots keep the plug-ins' states,
        so a save loses nothing and a rescan that finds one again loads it. */
    const juce::StringArray& getUnloadedPlugins() const noexcept { return unloadedPlugins_; }

    /** What the last open renamed to keep the one name rule (two tracks, buses, VCA groups or
        markers of one name, a plain bus that read as the master bus, a blank name), one line
        each; the file keeps the old names until it is saved. */
    const juce::StringArray& getRenamedNames() const noexcept { return renamedNames_; }

    /** The timer's part: writes the auto-save copy once the interval has passed since
        the last save or auto-save while there are unsaved changes. True when its write
        started: the writer writes it as it writes a save (waitForSaves waits for it too).
    */
    bool autosaveIfDue();

    /** Rebuilds the engine's processors after a change of the document, tells the
        project's listeners, then runs afterEngineRebuilt.
    */
    void rebuildEngine();

    /** Removes the project's lock file (the session ends), and its autosave copy when
        everything is saved. */
    void releaseLockFile();

    /** The user chose not to keep the unsaved changes ("Don't Save"): the auto-save copy
        that holds them goes, so no recovery brings them back, and the auto-save interval
        starts again (while the changes stay open, a later auto-save keeps them anew). */
    void discardUnsavedChanges();

    //==============================================================================
    // Work kept when the program must end at once (a lost display, a termination
    // signal): the next start finds it and offers it.

    /** Where the copy of a never-saved project goes, and the note of what to offer. */
    static juce::File crashRecoveryFolder();

    /** Writes unsaved work where the next start finds it: a project with a file gets
        its auto-save copy beside that file (which opening the file offers), a
        never-saved one a copy in the recovery folder; a note in that folder names
        which. Nothing without unsaved changes. When fromAnyThread, the plug-ins'
        states are not asked for (their last saved states go in). True when written.
    */
    bool writeCrashRecovery (bool fromAnyThread);

    struct CrashRecovery
    {
        juce::File projectFile; // the project's own file; none for a never-saved project
        juce::File copy;        // what was written
    };

    /** The work a previous run left to recover, if any. */
    static std::optional<CrashRecovery> findCrashRecovery();

    /** Forgets it (opened: the copy beside the project file is the work now open, and stays). */
    static void discardCrashRecovery();

    /** Forgets it, declined: the copy beside a project file goes too, as after "Don't Save", so
        that the next open of the file does not offer the discarded work again. */
    static void declineCrashRecovery (const CrashRecovery& declined);

    /** What a recording cut short by a hard end (a kill, a crash, a power cut) left: the
        takes' files, which no song holds, as the recording's note named them. */
    struct TakesLeftBehind
    {
        juce::File projectFile;   // the song recorded into; none for a never-saved one
        juce::String projectName;
        juce::Array<juce::File> files;
        juce::StringArray trackNames; // one for each file
        juce::String note;            // the note's text, so that only this note is forgotten
    };

    /** The note of the takes a running recording makes: written when it starts, removed when
        its takes end into their tracks or are cancelled. */
    static juce::File takesNoteFile();

    /** The takes a previous run left in no song (those whose files are still there), if any. */
    static std::optional<TakesLeftBehind> findTakesLeftBehind();

    /** Forgets them (once told), unless a newer recording has written its own note since. */
    static void discardTakesLeftBehind (const TakesLeftBehind& takes);

    /** Opens the recovered work: the project file's auto-save copy, bound to the file,
        or the never-saved copy with no file. Either way it has unsaved changes.
    */
    OpenResult openCrashRecovery (const CrashRecovery& recovery);

private:
    struct SaveJob : public PendingSave
    {
        std::unique_ptr<model::Project::SaveCopy> copy;
        juce::String previousPath, oldName;
        bool saveAs = false, wasDirty = false;
        juce::uint32 generation = 0;
        double started = 0.0; // when it was asked for (milliseconds)
        SaveDone done;
        std::atomic<bool> isWritten { false };
    };

    std::shared_ptr<const PendingSave> startSave (std::unique_ptr<model::Project::SaveCopy> copy, SaveDone done,
                                                  bool saveAs, const juce::String& previousPath, const juce::String& oldName,
                                                  bool wasDirty);
    /** Takes in, in order, the saves whose files are written. */
    void takeInWrittenSaves();
    void takeIn (SaveJob& job);
    /** The copy of a Save As (the project named after its file while it is read). */
    std::unique_ptr<model::Project::SaveCopy> takeSaveAsCopy (UserFileWriter::Grant grant, juce::String& previousPath,
                                                              juce::String& oldName, bool& wasDirty);

    /** Removes the autosave copy beside a project file that has just been saved, or whose changes were discarded. */
    static void dropAutosaveCopy (const juce::File& projectFile);
    /** Removes the lock of the file the project was bound to before, unless it is bound to it still. */
    void dropLockOfFileLeft (const juce::String& previousPath) const;
    void replaced (bool tracksReplaced);
    /** The samples the song's samplers miss, read from their records once they are made. */
    void samplersMade();
    /** The plug-ins of a song opened in steps are all made: which did not load, and which
        samples the samplers miss, are known now. */
    void plugInsMade (const std::function<void()>& whenLoaded);
    /** Before a replacement: the engine's graph goes; with a release queue, its processors (and
        the inserts they run) go to the queue, and the windows on those inserts close now. */
    void withdrawGraph();
    /** After one: the engine's graph is built again, unless the engine built it for the new
        content already (graphBefore: its generation before) and nothing it plays came since. */
    void rebuildEngineAfterReplacement (int graphBefore, bool audioLoadedSince);
    /** The tracks are about to go: the windows on their instruments close with them. */
    void projectContentAboutToBeReplaced (model::Project&) override;
    void projectContentReplaced (model::Project&) override {}
    /** Before a replacement: false (lastError_ says why) when a take had to be ended
        here; else the transport is stopped. */
    bool readyToReplace();
    /** An open whose plug-ins are all made, its telling still on its way through the message
        loop, tells now, while its song is still the one in place. */
    void tellOpenMadeBeforeReplacing();
    /** After one: the transport takes up the new document's state. */
    void transportAdoptsDocument();
    /** Open's part once the file is read: the song read takes the old one's place. */
    OpenResult putInPlace (model::Project::ReadFile read, const juce::File& requested, const juce::File& fileToRead,
                           const juce::String& failure, std::function<void()> whenLoaded);
    struct OpenJob;
    void readDone (const std::shared_ptr<OpenJob>& job);
    /** An open still reading its file in the background is not put in place: another came first. */
    void dropOpenUnderWay();

    model::Project& project_;
    AudioEngine& engine_;
    AudioFileManager& files_;
    plugins::PluginManager& plugins_;
    juce::UndoManager& undo_;
    Hooks hooks_;
    ReleaseQueue* releaseQueue_ = nullptr;
    juce::uint32 lastAutosaveTime_ = 0;
    std::atomic<juce::uint32> generation_ { 0 };
    juce::uint32 (*millisecondClock_)() = &juce::Time::getMillisecondCounter;
    juce::String lastError_;
    juce::StringArray missingMedia_, missingSamples_, unloadedPlugins_, renamedNames_;

    // The saves under way, oldest first (message thread), written one at a time by the writer.
    std::deque<std::shared_ptr<SaveJob>> saves_;
    double startedAt_ = 0.0;
    SerialWorker writer_ { "Project writer" }; // sleeps while it has nothing to write
    // What a finished write's message finds: gone with this service.
    std::shared_ptr<DocumentService*> alive_ = std::make_shared<DocumentService*> (this);
    // The open whose plug-ins are being made in steps: false once another song replaced it.
    std::shared_ptr<bool> openInSteps_;
    // What that open tells once its plug-ins are all made.
    std::function<void()> openWhenMade_;
    // Set by an open while it loads: what the song that stands lets go once the file is read.
    std::function<void()> beforeContentReplaced_;
    // The open reading its file in the background (message thread), and its reader.
    std::shared_ptr<OpenJob> openUnderWay_;
    std::atomic<bool> opening_ { false };
    juce::String openingName_;
    juce::CriticalSection openingNameLock_;
    SerialWorker reader_ { "Project reader" }; // sleeps while it has nothing to read
    std::atomic<bool> askingBeforeQuit_ { false };
    std::atomic<bool> savingBeforeQuit_ { false };
};
} // namespace kavrodaw
