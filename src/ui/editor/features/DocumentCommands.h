#pragma once

#include "session/DocumentService.h"
#include "ui/editor/features/EditorHost.h"

#include <functional>
#include <memory>
#include <optional>

namespace kavrodaw::ui
{
/** The document commands: new, open, save, crash recovery and missing media.

    Message thread only, but for writeCrashRecovery (any thread).
*/
class DocumentCommands final : public EditorFeature
{
public:
    explicit DocumentCommands (EditorHost& host);
    ~DocumentCommands() override;

    void performNewProject();
    void performOpenProject();
    /** Ctrl+S and Save As: the song is read here and written by the document's writer, so
        the window goes on answering; the title's mark goes once the file is written (and only
        when nothing changed meanwhile), and a failed write says so. With untilWritten (the
        question before a replacement or a quit) it returns once the file is written, true when
        it was; else true when the save started. */
    bool performSave (bool untilWritten = false);
    bool performSaveAs (bool untilWritten = false);
    bool maybeDiscardUnsavedChanges();
    void performOpenFile (const juce::File& file, bool offerRecovery);
    /** How long a song's file is read before "Opening <name>…" covers the window; keys and
        clicks are held off from the start, and one that comes sooner shows it at once. */
    static constexpr int openingNoticeDelayMs = 60;
    /** While another song's file is read: says why nothing more is opened (on its notice) and
        is true; false when no song is being opened. */
    bool refusedWhileOpening();
    /** While a song's file is read: what a later start that handed over a project is told (its
        notice says it too); empty when no song is being opened. */
    juce::String whyAHandedOverSongWaits();

    /** Asks for the file that took the place of a missing audio file and points every
        clip of the old path at it, as one undo step ("Locate audio file"). A file no
        guarded reader takes is refused with its name; one of another length or rate is
        taken, the clips keeping their lengths, with a note in the log. False when
        nothing changed (cancelled or refused). */
    bool locateMissingAudioFile (const juce::String& missingPath);
    /** After an open: names the audio files it found missing and, when asked to, locates each in turn. */
    void offerToLocateMissingMedia();
    /** One notice after an open naming the project's plug-ins that could not be loaded, if any;
        then is called once it is closed, or at once when there is nothing to tell. */
    void tellUnloadedPlugins (std::function<void()> then = {});
    /** One notice after an open naming what the open renamed to keep the one name rule, if
        anything; then as above. */
    void tellRenamedNames (std::function<void()> then = {});
    /** The three above in their order, each shown only once the one before it is closed, so
        that the one in front is the one that takes the keys and clicks; nothing more once
        another song has taken this one's place. */
    void tellWhatTheSongMissesInTurn();
    /** Once the plug-ins of a song opened in steps are made: the three above, in their order,
        after the dialog in front (one the user opened meanwhile) has closed and an export has
        ended; nothing once another song (another document generation than song) is in its place.
        settled: nothing has just closed whose sequel may still come. */
    void tellWhatTheSongMisses (juce::uint32 song, bool settled);

    //==============================================================================
    // The shell's document requests (the editor hands them on)
    /** A take still recording ends, unsaved changes are asked about and a running render
        ends; false when the user cancelled the quit. */
    bool requestQuitWithSave();
    /** Keeps the unsaved work where the next start offers it; safe from any thread. */
    bool writeCrashRecovery();
    /** Opens a project file the shell was handed, once unsaved changes were asked about. */
    void openProjectFile (const juce::File& file);
    /** Puts the question about work a previous run left unsaved into the start-up questions,
        after the word about takes it left in no song. */
    void offerCrashRecovery();
    /** At a start: tells of the takes a recording cut short by a hard end (a kill, a crash, a
        power cut) left in no song, naming their files, once. */
    void tellTakesLeftBehind();

    /** The millisecond counter the autosave reads (juce::Time::getMillisecondCounter unless replaced). */
    void setMillisecondClock (juce::uint32 (*clock)());
    juce::uint32 getLastAutosaveMark() const noexcept;

private:
    /** Opens the file with the message loop turning while it is read, an "Opening" notice in
        front; nothing when the loop ended first (the program quits) or this went. */
    std::optional<DocumentService::OpenResult> openWhileAnswering (const juce::File& requested, bool fromAutosave,
                                                                   std::function<void()> whenLoaded);

    /** What follows a save started here: a failure's notice, the title. */
    DocumentService::SaveDone savedThen (std::shared_ptr<bool> saved);

    EditorHost& host_;
    juce::Component::SafePointer<juce::Component> openingNotice_;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DocumentCommands)
    JUCE_DECLARE_NON_COPYABLE (DocumentCommands)
};
} // namespace kavrodaw::ui
