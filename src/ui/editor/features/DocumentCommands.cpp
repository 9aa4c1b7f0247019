#include "ui/editor/features/DocumentCommands.h"

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "session/Session.h"
#include "ui/StartupQuestions.h"
#include "ui/Theme.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/editor/EditorDialogs.h"
#include "ui/editor/MainEditorDocumentController.h"
#include "ui/editor/MainEditorMediaOps.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/MediaCommands.h"

#include <cmath>
#include <memory>

namespace kavrodaw::ui
{
namespace
{
    /** A failed save's notice: the reason names the file that was not written. */
    juce::String saveFailure (const juce::String& reason)
    {
        // A refusal already ends by saying that nothing was written: the notice says it once.
        auto text = (reason.isNotEmpty() ? reason : juce::String ("The project file could not be written.")).trimEnd();
        if (text.endsWith ("Nothing was written."))
            text = text.dropLastCharacters (juce::String ("Nothing was written.").length()).trimEnd();
        return text + "\n\nNothing was written: the file on the disk is as it was.";
    }

    /** One box after an open that names every audio file the project could not find:
        its clips' files, then the samples its sampler pads name. With clip files it asks
        "Locate..." or "Leave missing"; true when the user chose to locate them. */
    bool tellMissingMedia (ui::EditorDialogs& dialogs, juce::Component* parent, const juce::StringArray& clipFiles,
                           const juce::StringArray& padSamples)
    {
        juce::StringArray missing (clipFiles);
        missing.addArray (padSamples);
        if (missing.isEmpty())
            return false;

        constexpr int listed = 15; // a longer list would push the box off the screen
        juce::String message (missing.size() == 1 ? "This project uses an audio file that was not found:\n\n"
                                                  : "This project uses " + juce::String (missing.size())
                                                        + " audio files that were not found:\n\n");
        for (int i = 0; i < juce::jmin (listed, missing.size()); ++i)
            message << missing[i] << "\n";
        if (missing.size() > listed)
            message << "... and " << (missing.size() - listed) << " more\n";
        message << "\n";
        if (! clipFiles.isEmpty())
            message << "Their clips are shown as missing and stay silent. ";
        if (! padSamples.isEmpty())
            message << "Sampler pads without their sample stay silent. ";
        message << "Saving keeps them pointing at these files, so nothing is lost when the files come back.";
        if (clipFiles.isEmpty())
        {
            dialogs.notify (juce::MessageBoxIconType::WarningIcon, "Missing audio files", message, "OK");
            return false;
        }
        message << "\n\nLocate... asks where each moved file is now.";
        return dialogs.ask (juce::MessageBoxIconType::WarningIcon, "Missing audio files", message, { "Locate...", "Leave missing" }, parent)
               == 0;
    }
    /** The text of the one notice after an open that names the project's plug-ins that
        could not be loaded; empty when every one runs. */
    juce::String unloadedPluginsMessage (const juce::StringArray& unloaded)
    {
        if (unloaded.isEmpty())
            return {};

        constexpr int listed = 15; // a longer list would push the box off the screen
        juce::String message (unloaded.size() == 1 ? "A plugin of this project could not be loaded:\n\n"
                                                   : juce::String (unloaded.size()) + " plugins of this project could not be loaded:\n\n");
        for (int i = 0; i < juce::jmin (listed, unloaded.size()); ++i)
            message << unloaded[i] << "\n";
        if (unloaded.size() > listed)
            message << "... and " << (unloaded.size() - listed) << " more\n";
        message << "\nTheir slots are marked as missing and pass the sound through. Their settings stay in the project, "
                   "so saving loses nothing. A plugin installed again is loaded after Settings > Rescan VST plugins; "
                   "a blacklisted one once it is taken off the blacklist in Settings > Manage plugin blacklist / scan skip list.";
        return message;
    }

    juce::String renamedNamesMessage (const juce::StringArray& renamed)
    {
        if (renamed.isEmpty())
            return {};

        constexpr int listed = 15;
        juce::String message (renamed.size() == 1 ? "A name in this project was changed as it opened:\n\n"
                                                  : juce::String (renamed.size()) + " names in this project were changed as it opened:\n\n");
        for (int i = 0; i < juce::jmin (listed, renamed.size()); ++i)
            message << renamed[i] << "\n";
        if (renamed.size() > listed)
            message << "... and " << (renamed.size() - listed) << " more\n";
        message << "\nNo two tracks, buses, VCA groups or markers share a name (any case, width or invisible characters), "
                   "and no bus reads as the master bus. The file keeps the old names until the project is saved.";
        return message;
    }
} // namespace

DocumentCommands::DocumentCommands (EditorHost& host) : host_ (host) {}

DocumentCommands::~DocumentCommands() = default;

void DocumentCommands::setMillisecondClock (juce::uint32 (*clock)())
{
    host_.getSession().getDocuments().setMillisecondClock (clock);
}

juce::uint32 DocumentCommands::getLastAutosaveMark() const noexcept
{
    return host_.getSession().getDocuments().getLastAutosaveMark();
}

//==============================================================================
// Unsaved changes, save and save as
bool DocumentCommands::maybeDiscardUnsavedChanges()
{
    // Every road that asks this replaces the document or quits: a take still recording
    // ends first, into the project it was recorded in, so the question covers it.
    (void) host_.getSession().getDocuments().endRecording(); // true only tells that one ran
    auto& project = host_.getSession().getProject();
    // So does what the plug-ins changed in their windows, open ones included: a program chosen
    // there, which a plug-in may never tell of, is asked about before the window closes.
    if (! project.hasUnsavedChanges (model::Project::Untaken::reportedAndOpenWindows))
        return true;

    const int answer = host_.getDialogs().ask (juce::MessageBoxIconType::WarningIcon, "Unsaved changes",
                                               "Save changes to \"" + detail::documentName (&project) + "\"?",
                                               { "Save", "Don't Save", "Cancel" }, &host_.getEditorComponent());
    if (answer == 0)
    {
        // What follows replaces the document or quits: the file first. Asked before a quit,
        // agents are told the song is being saved while it is, no longer that the user is asked.
        auto& documents = host_.getSession().getDocuments();
        const bool quitting = documents.isAskingBeforeQuit();
        documents.setSavingBeforeQuit (quitting);
        const bool saved = performSave (true);
        documents.setSavingBeforeQuit (false);
        return saved;
    }
    if (answer != 1)
        return false;
    host_.getSession().getDocuments().discardUnsavedChanges();
    return true;
}

bool DocumentCommands::requestQuitWithSave()
{
    // While the question is up (and its save runs), agents' changes are refused: the user is
    // asked about the song as it stands, not one they have not seen. Cancelled, they are
    // taken again.
    auto& documents = host_.getSession().getDocuments();
    documents.setAskingBeforeQuit (true);
    // A take still recording ends first (the question does that), so the save asked about holds its clips.
    const bool mayQuit = maybeDiscardUnsavedChanges();
    documents.setAskingBeforeQuit (false);
    if (! mayQuit)
        return false;
    // A render still running ends before the quit tears anything down; should the quit
    // not follow after all, the editor takes jobs again. An export an agent started ends
    // too, leaving no part of its file.
    host_.getFeatures().media().stopRenderJobForQuit();
    host_.getSession().getAudioEngine().cancelBounce();
    return true;
}

bool DocumentCommands::writeCrashRecovery()
{
    // Told to end at once: an export still writing ends too, leaving no part of its file.
    host_.getSession().getAudioEngine().cancelBounce();
    const bool messageThread = juce::MessageManager::getInstanceWithoutCreating() != nullptr
                            && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread();
    auto& session = host_.getSession();
    // A take still recording ends first, into its project, so that the copy holds it (and a
    // song saved before it has unsaved changes now). Only the message thread may commit it.
    if (messageThread && session.getDocuments().endRecording())
        Logger::info ("The take that was recording is kept in the copy of unsaved work");
    const bool written = session.getDocuments().writeCrashRecovery (! messageThread);
    if (written)
        Logger::warning ("Unsaved work kept for the next start (" + detail::documentName (&session.getProject()) + ")");
    return written;
}

void DocumentCommands::openProjectFile (const juce::File& file)
{
    if (refusedWhileOpening())
        return;
    if (maybeDiscardUnsavedChanges())
        performOpenFile (file, true);
}

void DocumentCommands::tellTakesLeftBehind()
{
    if (! DocumentService::findTakesLeftBehind().has_value())
        return;

    juce::WeakReference<DocumentCommands> safeThis (this);
    ui::StartupQuestions::instance().post ("Takes kept from a recording", [safeThis] (ui::StartupQuestions::Done done)
    {
        const auto found = DocumentService::findTakesLeftBehind();
        if (safeThis == nullptr || ! found.has_value())
        {
            done();
            return;
        }

        const auto song = found->projectFile != juce::File() ? "\"" + found->projectFile.getFileNameWithoutExtension() + "\""
                        : found->projectName.isNotEmpty()   ? "\"" + found->projectName + "\" (never saved)"
                                                             : juce::String ("a song that was never saved");
        juce::String files;
        for (int i = 0; i < found->files.size(); ++i)
            files << "\n" << (found->trackNames[i].isNotEmpty() ? found->trackNames[i] + ": " : juce::String())
                  << found->files[i].getFullPathName();
        Logger::warning ("Startup: a recording into " + song + " ended with the program; its takes are kept in no song:" + files);
        (void) safeThis->host_.getDialogs().ask (
            juce::MessageBoxIconType::WarningIcon, "Takes kept from a recording",
            "Kavro ended while it was recording into " + song + ", before the takes could go into the song (it was killed, "
                "it crashed, or the power went). What was recorded is kept, in no song:\n" + files
                + "\n\nTo use a take, import its file onto its track (File > Import > Audio File...).",
            { "OK" }, &safeThis->host_.getEditorComponent());
        // Told once: unless the program was told to end while the box showed.
        if (auto* messages = juce::MessageManager::getInstanceWithoutCreating(); messages == nullptr || ! messages->hasStopMessageBeenSent())
            DocumentService::discardTakesLeftBehind (*found);
        done();
    });
}

void DocumentCommands::offerCrashRecovery()
{
    tellTakesLeftBehind();
    if (! DocumentService::findCrashRecovery().has_value())
        return;

    juce::WeakReference<DocumentCommands> safeThis (this);
    ui::StartupQuestions::instance().post ("Recover unsaved work", [safeThis] (ui::StartupQuestions::Done done)
    {
        const auto found = DocumentService::findCrashRecovery();
        if (safeThis == nullptr || ! found.has_value())
        {
            done();
            return;
        }

        auto& self = *safeThis;
        const auto name = found->projectFile != juce::File() ? "\"" + found->projectFile.getFileNameWithoutExtension() + "\""
                                                             : juce::String ("a project that was never saved");
        const int answer = self.host_.getDialogs().ask (juce::MessageBoxIconType::WarningIcon, "Recover unsaved work?",
                                                        "Kavro ended before the changes to " + name + " were saved. A copy was kept ("
                                                            + found->copy.getLastModificationTime().toString (true, true, false)
                                                            + ").\n\nOpen the recovered copy?",
                                                        { "Recover", "Discard" }, &self.host_.getEditorComponent());
        if (answer == 0)
        {
            auto& documents = self.host_.getSession().getDocuments();
            if (documents.openCrashRecovery (*found) == DocumentService::OpenResult::failed)
                self.host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Open failed",
                                                "Could not load the recovered copy.\n\n" + documents.getLastError(), "OK");
            else
            {
                DocumentService::discardCrashRecovery();
                self.tellUnloadedPlugins();
                self.tellRenamedNames();
            }
            self.host_.updateWindowTitle();
        }
        else if (answer == 1)
        {
            DocumentService::declineCrashRecovery (*found);
        }
        done();
    });
}

bool DocumentCommands::performSave (bool untilWritten)
{
    auto& documents = host_.getSession().getDocuments();
    if (! documents.hasFile())
        return performSaveAs (untilWritten);

    const auto saved = std::make_shared<bool> (false);
    const auto started = documents.saveInBackground (savedThen (saved));
    if (started == nullptr)
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Save failed", saveFailure (documents.getLastError()), "OK");
        return false;
    }
    if (! untilWritten)
        return true;
    documents.waitForSaves();
    return *saved;
}

bool DocumentCommands::performSaveAs (bool untilWritten)
{
    // The chooser starts at the song's own file, its folder and name ready to be changed.
    auto& documents = host_.getSession().getDocuments();
    const auto ownFile = documents.hasFile() ? juce::File (host_.getSession().getProject().getMetadata().filePath) : juce::File();
    UserFileWriter::Grant grant;
    if (! detail::browseSaveKdaw (host_.getDialogs(), grant, &host_.getEditorComponent(), ownFile))
        return false;

    const auto saved = std::make_shared<bool> (false);
    const auto started = documents.saveAsInBackground (std::move (grant), savedThen (saved));
    if (started == nullptr)
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Save failed", saveFailure (documents.getLastError()), "OK");
        return false;
    }
    host_.updateWindowTitle(); // the new name shows at once, its mark until the file is written
    if (! untilWritten)
        return true;
    documents.waitForSaves();
    return *saved;
}

DocumentService::SaveDone DocumentCommands::savedThen (std::shared_ptr<bool> saved)
{
    // Told on the message thread once the file is written or the write failed.
    return [safeThis = juce::WeakReference<DocumentCommands> (this), saved] (bool ok)
    {
        *saved = ok;
        if (safeThis == nullptr)
            return;
        auto& self = *safeThis;
        if (! ok)
            self.host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Save failed",
                                            saveFailure (self.host_.getSession().getDocuments().getLastError()), "OK");
        self.host_.updateWindowTitle();
    };
}

//==============================================================================
// New and open
void DocumentCommands::performNewProject()
{
    if (refusedWhileOpening())
        return;
    if (! maybeDiscardUnsavedChanges())
        return;

    host_.closePianoRoll();
    host_.closeAudioInspector();
    auto& documents = host_.getSession().getDocuments();
    if (! documents.newProject ("Untitled"))
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "New project", documents.getLastError(), "OK");
        return;
    }
    if (auto* arrangement = host_.getArrangementView())
        arrangement->resetViewToStart();
    host_.updateWindowTitle();
}

void DocumentCommands::performOpenProject()
{
    if (refusedWhileOpening())
        return;
    if (! maybeDiscardUnsavedChanges())
        return;
    auto& project = host_.getSession().getProject();
    const auto changesAsked = project.getChangeCount();

    juce::File chosen;
    if (! host_.getDialogs().browseForFileToOpen ("Open Kavro project", "*.kdaw", chosen))
        return;
    // The song kept playing and answering while the chooser was up (an agent's calls, a
    // plug-in's window): what changed meanwhile is asked about before the song is replaced.
    // What the question before the chooser was answered for is not asked about again.
    if (project.getChangeCount() == changesAsked || maybeDiscardUnsavedChanges())
        performOpenFile (chosen, true);
}

void DocumentCommands::tellUnloadedPlugins (std::function<void()> then)
{
    const auto message = unloadedPluginsMessage (host_.getSession().getDocuments().getUnloadedPlugins());
    if (message.isNotEmpty())
        host_.getDialogs().notifyThen (juce::MessageBoxIconType::WarningIcon, "Missing plugins", message, "OK", std::move (then));
    else if (then != nullptr)
        then();
}

void DocumentCommands::tellWhatTheSongMissesInTurn()
{
    // Shown together, the box posted last took the keyboard and the clicks while the first
    // covered it: Return closed a notice the user never saw. Each now waits for the one before.
    const auto stillThisSong = [safeThis = juce::WeakReference<DocumentCommands> (this),
                                song = host_.getSession().getDocuments().getGeneration()]() -> DocumentCommands*
    {
        if (safeThis == nullptr || safeThis->host_.getSession().getDocuments().getGeneration() != song)
            return nullptr;
        return safeThis.get();
    };
    tellUnloadedPlugins ([stillThisSong]
    {
        if (auto* self = stillThisSong())
            self->tellRenamedNames ([stillThisSong]
            {
                if (auto* again = stillThisSong())
                    again->offerToLocateMissingMedia();
            });
    });
}

void DocumentCommands::tellWhatTheSongMisses (juce::uint32 song, bool settled)
{
    // Another song in its place since: what this one missed is no longer the user's concern.
    if (host_.getSession().getDocuments().getGeneration() != song)
    {
        Logger::info ("Project open: what the song before missed is not told, another song took its place");
        return;
    }
    const auto later = [safeThis = juce::WeakReference<DocumentCommands> (this), song] (bool settledThen)
    {
        return [safeThis, song, settledThen]
        {
            if (safeThis != nullptr)
                safeThis->tellWhatTheSongMisses (song, settledThen);
        };
    };

    // A dialog the user opened while the song was being made keeps the front, and so does an
    // export it started (its progress, then its result): what the song misses is told once they
    // are over, not under them, and what a closed dialog went on to do is given a moment to
    // show first.
    auto* modal = juce::ModalComponentManager::getInstance();
    if (auto* front = modal->getModalComponent (0))
    {
        modal->attachCallback (front, juce::ModalCallbackFunction::create ([again = later (false)] (int) { again(); }));
        return;
    }
    if (host_.getSession().getAudioEngine().isBounceActive())
    {
        juce::Timer::callAfterDelay (250, later (false));
        return;
    }
    if (! settled)
    {
        juce::Timer::callAfterDelay (250, later (true));
        return;
    }
    tellWhatTheSongMissesInTurn();
}

void DocumentCommands::tellRenamedNames (std::function<void()> then)
{
    const auto message = renamedNamesMessage (host_.getSession().getDocuments().getRenamedNames());
    if (message.isNotEmpty())
        host_.getDialogs().notifyThen (juce::MessageBoxIconType::InfoIcon, "Names changed", message, "OK", std::move (then));
    else if (then != nullptr)
        then();
}

void DocumentCommands::offerToLocateMissingMedia()
{
    auto& documents = host_.getSession().getDocuments();
    const auto clipFiles = documents.getMissingMedia();
    if (! tellMissingMedia (host_.getDialogs(), &host_.getEditorComponent(), clipFiles, documents.getMissingSamplerSamples()))
        return;
    for (const auto& path : clipFiles)
        (void) locateMissingAudioFile (path);
}

namespace
{
    /** In front of the window while a song's file is read: it says which, and takes the clicks
        and keys meant for the song being replaced, saying why they do nothing. It holds them from
        the start but covers the window only once the read has lasted a while, or as one comes: a
        song read at once is not first painted over, dimmed, for a moment. */
    class OpeningNotice final : public juce::Component,
                                private juce::Timer
    {
    public:
        explicit OpeningNotice (const juce::String& songName)
            : name (songName), text ("Opening " + songName + juce::String::fromUTF8 ("\u2026"))
        {
            setName ("Opening notice");
            setTitle (text);
        }

        /** Covers the window after `delayMs`, unless it is gone or shown by then. */
        void showAfter (int delayMs)
        {
            dueAt = juce::Time::getMillisecondCounterHiRes() + delayMs;
            startTimer (delayMs);
        }

        /** Covers its parent and paints there from now on. */
        void showNow()
        {
            stopTimer();
            auto* parent = getParentComponent();
            if (parent == nullptr || ! getBounds().isEmpty())
                return;
            setBounds (parent->getLocalBounds());
            Logger::info ("Open: \"" + text + "\" shown");
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (getTheme().windowBackground.withAlpha (0.72f));
            g.setColour (getTheme().textPrimary);
            g.setFont (juce::Font (18.0f * getTheme().uiScale));
            g.drawFittedText (getText(), getLocalBounds().reduced (20), juce::Justification::centred, 4);
        }

        /** A key or click meant for the window, or another song asked for: told why nothing happens. */
        void sayWhyNotNow()
        {
            if (reason.isNotEmpty())
                return;
            showNow();
            reason = "Until \"" + name + "\" is in place, keys and clicks are not taken and no other song can be opened.";
            Logger::info ("Open: \"" + reason + "\" shown");
            setTitle (getText());
            repaint();
        }

        /** Another start handed a project over: it is not opened, and the user hears to start it again. */
        void sayHandedOverSongWasNotOpened()
        {
            sayWhyNotNow();
            if (handedOver.isNotEmpty())
                return;
            handedOver = "A song handed over by another start was not opened: start it again once \"" + name + "\" is in place.";
            Logger::info ("Open: \"" + handedOver + "\" shown");
            setTitle (getText());
            repaint();
        }

        bool keyPressed (const juce::KeyPress&) override
        {
            sayWhyNotNow();
            return true;
        }

        void inputAttemptWhenModal() override
        {
            sayWhyNotNow();
            toFront (false);
        }

        juce::String getText() const
        {
            auto shown = reason.isEmpty() ? text : text + "\n\n" + reason;
            return handedOver.isEmpty() ? shown : shown + "\n" + handedOver;
        }

    private:
        void timerCallback() override
        {
            // A timer started while the timers' thread slept may come early by the time it slept.
            if (const auto left = dueAt - juce::Time::getMillisecondCounterHiRes(); left > 0.0)
                startTimer (juce::jmax (1, juce::roundToInt (std::ceil (left))));
            else
                showNow();
        }

        juce::String name, text, reason, handedOver;
        double dueAt = 0.0;
    };
} // namespace

bool DocumentCommands::refusedWhileOpening()
{
    auto& documents = host_.getSession().getDocuments();
    if (! documents.isOpening())
        return false;
    if (auto* notice = dynamic_cast<OpeningNotice*> (openingNotice_.getComponent()))
        notice->sayWhyNotNow();
    else
        host_.getDialogs().notify (juce::MessageBoxIconType::InfoIcon, "Opening a song",
                                   "\"" + documents.getOpeningName() + "\" is being opened: another song can be opened once it is in place.", "OK");
    return true;
}

juce::String DocumentCommands::whyAHandedOverSongWaits()
{
    auto& documents = host_.getSession().getDocuments();
    if (! documents.isOpening())
        return {};
    if (auto* notice = dynamic_cast<OpeningNotice*> (openingNotice_.getComponent()))
        notice->sayHandedOverSongWasNotOpened();
    return "Kavro is opening \"" + documents.getOpeningName() + "\"; start again with the project once it is in place";
}

std::optional<DocumentService::OpenResult> DocumentCommands::openWhileAnswering (const juce::File& requested, bool fromAutosave,
                                                                                 std::function<void()> whenLoaded)
{
    // The file is read off the message thread: the window goes on painting and answering
    // (agents' reads, timers, meters) until the song takes the old one's place; what the user
    // would change meanwhile is held off by the notice in front from now on. It says what is
    // opened once the read has lasted a while: a quick read goes without a whole-window paint of
    // the old song dimmed under it (as long as the new song's), and the song comes that much
    // sooner.
    auto& editor = host_.getEditorComponent();
    auto notice = std::make_unique<OpeningNotice> (requested.getFileNameWithoutExtension());
    const auto noticeBefore = openingNotice_;
    openingNotice_ = notice.get();
    editor.addAndMakeVisible (*notice);
    notice->enterModalState (false);
    notice->showAfter (openingNoticeDelayMs);
    // A start-up question that comes meanwhile shows once the song is in place, as it did when
    // nothing ran until then: its answer may be about what the song plays.
    StartupQuestions::instance().hold();

    const juce::WeakReference<DocumentCommands> safeThis (this);
    auto outcome = std::make_shared<std::optional<DocumentService::OpenResult>>();
    // The notice goes as the song is put in place (or the read fails), in the same turn: the
    // next frame the window paints is the song, not the notice over it once more.
    const auto goes = [shown = juce::Component::SafePointer<juce::Component> (notice.get())]
    {
        if (shown == nullptr)
            return;
        shown->exitModalState (0);
        if (auto* parent = shown->getParentComponent())
            parent->removeChildComponent (shown);
    };
    host_.getSession().getDocuments().openInBackground (requested, fromAutosave, std::move (whenLoaded),
                                                        [outcome, goes] (DocumentService::OpenResult r)
                                                        {
                                                            goes();
                                                            *outcome = r;
                                                        });
    auto* messages = juce::MessageManager::getInstance();
    while (! outcome->has_value() && safeThis != nullptr && messages->runDispatchLoopUntil (2))
    {
    }
    // Released at the next turn: what the open goes on to tell comes first, as it did.
    juce::MessageManager::callAsync ([] { StartupQuestions::instance().release(); });
    if (safeThis == nullptr)
        return std::nullopt;
    openingNotice_ = noticeBefore;
    goes();
    return *outcome;
}

void DocumentCommands::performOpenFile (const juce::File& requested, bool offerRecovery)
{
    if (refusedWhileOpening())
        return;
    if (! requested.existsAsFile())
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Open failed",
                                   "The project \"" + requested.getFileName() + "\" is not there any more ("
                                       + requested.getFullPathName() + "). Nothing was opened.", "OK");
        return;
    }

    host_.closePianoRoll();
    host_.closeAudioInspector();

    bool fromAutosave = false;
    if (offerRecovery && DocumentService::offersRecovery (requested))
    {
        const int answer = host_.getDialogs().ask (juce::MessageBoxIconType::InfoIcon, "Recover auto-save?",
                                                   "An auto-save was found that is newer than \"" + requested.getFileName()
                                                       + "\".\n\nWhich version do you want to open?",
                                                   { "Recover (auto-save)", "Open saved file", "Cancel" }, &host_.getEditorComponent());
        if (answer != 0 && answer != 1)
            return;
        fromAutosave = answer == 0;
    }

    // The views go once the file is read, as the new song takes the old one's place: a file
    // that cannot be read leaves them, and the song, as they were. A large song's
    // plug-ins are made over the next turns, the window answering meanwhile: which of them did
    // not load is told once they are all made, and then what else the song misses. A song built
    // at once is told of once the open has returned.
    auto& documents = host_.getSession().getDocuments();
    const auto madeLater = std::make_shared<bool> (false);
    const auto tellOnceMade = [safeThis = juce::WeakReference<DocumentCommands> (this), madeLater]
    {
        if (safeThis == nullptr || ! *madeLater)
            return;
        // Not told in this turn: a dialog closed just before (its modal loop not yet returned)
        // may still go on to start an export or to put another song in place.
        safeThis->tellWhatTheSongMisses (safeThis->host_.getSession().getDocuments().getGeneration(), false);
    };
    const auto opened = openWhileAnswering (requested, fromAutosave, tellOnceMade);
    if (! opened.has_value())
        return; // the program is ending, or the window went
    if (*opened == DocumentService::OpenResult::failed)
    {
        auto message = "Could not load \"" + (fromAutosave ? model::Project::getAutosaveFileForProjectFile (requested) : requested).getFileName() + "\".";
        if (documents.getLastError().isNotEmpty())
            message << "\n\n" << documents.getLastError();

        // A copy that auto-save wrote beside the file may still open: say so, and offer it.
        const auto copy = model::Project::getAutosaveFileForProjectFile (requested);
        if (! fromAutosave && copy.existsAsFile())
        {
            message << "\n\nAn auto-save copy of this project exists beside it (\"" << copy.getFileName() << "\", saved "
                    << copy.getLastModificationTime().toString (true, true, false) << ").";
            if (host_.getDialogs().ask (juce::MessageBoxIconType::WarningIcon, "Open failed", message,
                                        { "Open Auto-Save Copy", "Cancel" }, &host_.getEditorComponent()) != 0)
                return;
            const auto copyOpened = openWhileAnswering (requested, true, {});
            if (! copyOpened.has_value())
                return;
            if (*copyOpened == DocumentService::OpenResult::failed)
            {
                host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Open failed",
                                           "Could not load \"" + copy.getFileName() + "\".\n\n" + documents.getLastError(), "OK");
                return;
            }
            host_.updateWindowTitle();
            tellWhatTheSongMissesInTurn();
            return;
        }

        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Open failed", message, "OK");
        return;
    }

    host_.updateWindowTitle();
    if (host_.getSession().getAudioEngine().isBuildingInSteps())
    {
        *madeLater = true;
        return;
    }
    tellWhatTheSongMissesInTurn();
}

//==============================================================================
// Missing audio files
bool DocumentCommands::locateMissingAudioFile (const juce::String& missingPath)
{
    if (missingPath.isEmpty())
        return false;

    auto& session = host_.getSession();
    auto& project = session.getProject();
    auto& fileManager = session.getFileManager();
    auto& audioEngine = session.getAudioEngine();

    const juce::File missing (missingPath);
    juce::File chosen;
    if (! host_.getDialogs().browseForFileToOpen ("Locate " + missing.getFileName(), detail::importableAudioPatterns(), chosen)
        || chosen == juce::File())
        return false;

    // Opened through the guarded readers like any outside file: what they refuse is not used.
    if (! fileManager.loadFile (chosen) || fileManager.getFileInfo (chosen.getFullPathName()) == nullptr)
    {
        const auto reason = fileManager.getLastError().isNotEmpty() ? fileManager.getLastError() : juce::String ("not readable audio");
        Logger::warning ("Locate: refused " + chosen.getFullPathName() + ": " + reason);
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Locate audio file",
                                   "\"" + chosen.getFileName() + "\" was not used: " + reason + "\n\n" + missing.getFileName() + " stays missing.", "OK");
        return false;
    }
    const auto* info = fileManager.getFileInfo (chosen.getFullPathName());

    // The clips keep their lengths; a file of another length or rate only earns a note.
    double longestSeconds = 0.0;
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            for (const auto& clip : track->getClips())
                if (const auto* audio = clip != nullptr ? clip->getAudioData() : nullptr; audio != nullptr && audio->sourceFilePath == missingPath)
                    longestSeconds = juce::jmax (longestSeconds, project.getTempoMap().beatsToSeconds (clip->getRange().endBeat)
                                                                     - project.getTempoMap().beatsToSeconds (clip->getRange().startBeat));

    auto& executor = session.getActionExecutor();
    model::ActionExecutor::ScopedTransaction step (executor, "Locate audio file");
    auto owned = std::make_unique<model::RelinkAudioFileAction> (project, missingPath, chosen.getFullPathName());
    auto* relink = owned.get();
    if (! executor.perform (std::move (owned))) // the undo manager owns the action either way
        return false;

    juce::String note = "Locate: " + missingPath + " -> " + chosen.getFullPathName() + " (" + juce::String (relink->getNumRelinked())
                        + " clip(s)); the file is " + juce::String (info->durationSeconds, 3) + " s at " + juce::String ((int) info->sampleRate) + " Hz";
    if (std::abs (info->durationSeconds - longestSeconds) > 0.001 && info->durationSeconds < longestSeconds)
        note << ", shorter than the " << juce::String (longestSeconds, 3) << " s its clips span: they keep their lengths";
    if (std::abs (info->sampleRate - audioEngine.getSampleRate()) > 0.5 && audioEngine.getSampleRate() > 0.0)
        note << ", another rate than the engine's " << juce::String ((int) audioEngine.getSampleRate()) << " Hz: it is converted as it plays";
    Logger::info (note);

    host_.rebuildEngineAfterProjectChange();
    if (auto* arrangement = host_.getArrangementView())
        arrangement->repaint();
    return true;
}
} // namespace kavrodaw::ui
