// A session without any window: open, edit through undoable actions, undo, bounce,
// save and open again, all over a fake audio device.

#include "engine/support/FakeAudioIODevice.h"
#include "model/Project.h"
#include "model/TrackActions.h"
#include "session/Session.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    juce::File fixture (const char* name)
    {
        return juce::File (KAVRO_SESSION_FIXTURES).getChildFile (name);
    }

    /** A session driven by a fake device, as the engine tests drive theirs. */
    struct HeadlessSession
    {
        HeadlessSession() : device (48000.0, 512, 0, 2)
        {
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
        }

        ~HeadlessSession() { session.getAudioEngine().audioDeviceStopped(); }

        Session session;
        FakeAudioIODevice device;
    };

    juce::ValueTree withoutTimes (juce::ValueTree tree)
    {
        auto copy = tree.createCopy();
        if (auto metadata = copy.getChildWithName ("Metadata"); metadata.isValid())
            metadata.removeProperty ("modifiedAtMs", nullptr);
        return copy;
    }
} // namespace

TEST (Session, OpensEditsUndoesBouncesSavesAndOpensAgainWithoutAWindow)
{
    TempAppData appData;
    const auto folder = appData.getRoot();

    // Opened from a copy: opening writes a lock file beside the document.
    const auto song = folder.getChildFile ("song.kdaw");
    ASSERT_TRUE (fixture ("song.kdaw").copyFileTo (song));

    HeadlessSession first;
    auto& documents = first.session.getDocuments();
    ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
    auto& project = first.session.getProject();
    ASSERT_EQ (project.getNumTracks(), 2);
    EXPECT_EQ (project.getName(), "Session Song");

    // Two edits through the executor, one of them undone.
    auto& executor = first.session.getActionExecutor();
    ASSERT_TRUE (executor.perform (std::make_unique<model::AddTrackAction> (project, "Pad", model::TrackType::instrument)));
    auto* keys = project.getTrackByIndex (0);
    ASSERT_NE (keys, nullptr);
    const auto volumeBefore = keys->getVolumeDb();
    ASSERT_TRUE (executor.perform (std::make_unique<model::SetTrackPropertyAction> (project, *keys,
                                                                                    model::SetTrackPropertyAction::volume, -12.0)));
    EXPECT_FLOAT_EQ (keys->getVolumeDb(), -12.0f);
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (keys->getVolumeDb(), volumeBefore);
    ASSERT_EQ (project.getNumTracks(), 3);
    EXPECT_EQ (project.getTrackByIndex (2)->getName(), "Pad");
    EXPECT_TRUE (first.session.getUndoManager().canUndo());

    // Two beats at 120 BPM: one second of stereo at the bounce rate.
    const auto bounced = folder.getChildFile ("two beats.wav");
    ASSERT_TRUE (first.session.getAudioEngine().bounceToFile (bounced, model::TimeRange { 0.0, 0, 2.0, 0 }, 44100.0, 24, "WAV"));
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (bounced.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_NEAR ((double) reader->lengthInSamples, 44100.0, 1024.0);
    }

    // Saved under a new name, then opened in a second session: the same document.
    const auto saved = folder.getChildFile ("Session Song copy.kdaw");
    ASSERT_TRUE (documents.saveAs (saved)) << documents.getLastError();
    EXPECT_FALSE (project.hasUnsavedChanges());
    EXPECT_TRUE (documents.hasFile());

    HeadlessSession second;
    ASSERT_EQ (second.session.getDocuments().open (saved), DocumentService::OpenResult::opened);
    EXPECT_TRUE (withoutTimes (second.session.getProject().toValueTree()).isEquivalentTo (withoutTimes (project.toValueTree())))
        << second.session.getProject().toValueTree().toXmlString() << "\n---\n" << project.toValueTree().toXmlString();
    EXPECT_FALSE (second.session.getUndoManager().canUndo()) << "an opened document starts without history";

    // A file that does not load keeps the first project, its history and its engine.
    const auto broken = folder.getChildFile ("broken.kdaw");
    ASSERT_TRUE (broken.replaceWithText ("<Project formatVersion=\"1\"><Tracks><Track"));
    const auto before = project.toValueTree().createCopy();
    std::vector<bool> replacements;
    int viewsDropped = 0;
    documents.setHooks ({ .beforeTracksReplaced = [&] { ++viewsDropped; },
                          .afterTracksReplaced = [&] (bool replaced) { replacements.push_back (replaced); } });
    const auto generation = documents.getGeneration();
    const auto processorsBefore = first.session.getAudioEngine().getProcessors();

    EXPECT_EQ (documents.open (broken), DocumentService::OpenResult::failed);
    EXPECT_TRUE (project.toValueTree().isEquivalentTo (before));
    EXPECT_EQ (project.getMetadata().filePath, saved.getFullPathName());
    EXPECT_EQ (first.session.getAudioEngine().getProcessors(), processorsBefore) << "its graph stayed as it was";
    EXPECT_TRUE (first.session.getUndoManager().canUndo());
    // The file was read before anything went: the views were never dropped, nor the song replaced.
    EXPECT_EQ (viewsDropped, 0);
    EXPECT_TRUE (replacements.empty());
    EXPECT_EQ (documents.getGeneration(), generation);
    EXPECT_EQ (documents.open (folder.getChildFile ("missing.kdaw")), DocumentService::OpenResult::notAFile);
}

// An autosave copy stayed beside the project after a clean save and exit.
TEST (Session, ACleanSaveAndEndLeaveNoAutosaveCopy)
{
    TempAppData appData;
    const auto song = appData.getRoot().getChildFile ("song.kdaw");
    ASSERT_TRUE (fixture ("song.kdaw").copyFileTo (song));
    const auto copy = model::Project::getAutosaveFileForProjectFile (song);

    static juce::uint32 nowMs = 0;
    const auto edit = [] (Session& session)
    {
        auto& project = session.getProject();
        ASSERT_TRUE (session.getActionExecutor().perform (
            std::make_unique<model::AddTrackAction> (project, "Edit " + juce::String (project.getNumTracks()), model::TrackType::audio)));
        nowMs += DocumentService::autosaveIntervalMs + 1;
        ASSERT_TRUE (session.getDocuments().autosaveIfDue());
        session.getDocuments().waitForSaves(); // the writer writes the copy
    };

    {
        HeadlessSession s;
        auto& documents = s.session.getDocuments();
        documents.setMillisecondClock ([] { return nowMs; });
        ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
        edit (s.session);
        EXPECT_TRUE (copy.existsAsFile());
        ASSERT_TRUE (documents.save());
        EXPECT_FALSE (copy.existsAsFile()) << "the save holds what the copy did";

        edit (s.session);
        EXPECT_TRUE (copy.existsAsFile());
    }
    EXPECT_TRUE (copy.existsAsFile()) << "ended with unsaved changes: the copy is the last state kept";

    {
        HeadlessSession s;
        auto& documents = s.session.getDocuments();
        documents.setMillisecondClock ([] { return nowMs; });
        ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
        ASSERT_TRUE (documents.saveAs (song)) << documents.getLastError();
    }
    EXPECT_FALSE (copy.existsAsFile());
    EXPECT_FALSE (model::Project::getLockFileForProjectFile (song).existsAsFile());
}

TEST (Session, RecoveredWorkDeclinedIsNotOfferedAgainAndWorkRecoveredKeepsItsCopy)
{
    // The program ended with unsaved changes to a saved song, leaving its lock: the next start
    // asks about the copy kept. Discarded, the copy goes as after "Don't Save", so that opening
    // the song does not offer it again; recovered, it is the work now open and stays.
    for (const bool declined : { true, false })
    {
        SCOPED_TRACE (declined ? "declined" : "recovered");
        TempAppData appData;
        const auto song = appData.getRoot().getChildFile ("song.kdaw");
        ASSERT_TRUE (fixture ("song.kdaw").copyFileTo (song));
        const auto saved = song.loadFileAsString();
        const auto copy = model::Project::getAutosaveFileForProjectFile (song);
        {
            HeadlessSession s;
            auto& documents = s.session.getDocuments();
            ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
            ASSERT_TRUE (s.session.getActionExecutor().perform (
                std::make_unique<model::AddTrackAction> (s.session.getProject(), "Unsaved", model::TrackType::audio)));
            ASSERT_TRUE (documents.writeCrashRecovery (false));
        }
        // What a hard end leaves: the lock, and the copy newer than the file.
        ASSERT_TRUE (model::Project::getLockFileForProjectFile (song).create());
        ASSERT_TRUE (copy.setLastModificationTime (song.getLastModificationTime() + juce::RelativeTime::seconds (10)));
        ASSERT_TRUE (DocumentService::offersRecovery (song));

        const auto found = DocumentService::findCrashRecovery();
        ASSERT_TRUE (found.has_value());
        EXPECT_EQ (found->projectFile, song);
        EXPECT_EQ (found->copy, copy);

        HeadlessSession s;
        auto& documents = s.session.getDocuments();
        if (declined)
        {
            DocumentService::declineCrashRecovery (*found);
            EXPECT_FALSE (copy.existsAsFile());
            EXPECT_FALSE (DocumentService::offersRecovery (song)) << "the work discarded is offered again";
            ASSERT_EQ (documents.open (song), DocumentService::OpenResult::opened);
            EXPECT_EQ (s.session.getProject().getTrackByName ("Unsaved"), nullptr);
        }
        else
        {
            ASSERT_NE (documents.openCrashRecovery (*found), DocumentService::OpenResult::failed) << documents.getLastError();
            DocumentService::discardCrashRecovery();
            EXPECT_TRUE (copy.existsAsFile()) << "the copy holds the only written form of the work now open";
            EXPECT_NE (s.session.getProject().getTrackByName ("Unsaved"), nullptr);
            EXPECT_TRUE (s.session.getProject().hasUnsavedChanges());
        }
        EXPECT_FALSE (DocumentService::findCrashRecovery().has_value());
        EXPECT_EQ (song.loadFileAsString(), saved) << "the song's own file is never written by either answer";
    }
}
} // namespace kavrodaw::test
