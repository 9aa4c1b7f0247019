// A save reads the song on the message thread and writes it on the document's writer: what
// happens to the song meanwhile, to saves asked for one after another, and to a write that fails.

#include "engine/support/FakeAudioIODevice.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/TrackActions.h"
#include "session/Session.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace
{
    struct SavingSession
    {
        SavingSession() : device (48000.0, 512, 0, 2)
        {
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
            song = appData.getRoot().getChildFile ("song.kdaw");
            EXPECT_TRUE (juce::File (KAVRO_SESSION_FIXTURES).getChildFile ("song.kdaw").copyFileTo (song));
            EXPECT_EQ (session.getDocuments().open (song), DocumentService::OpenResult::opened);
        }

        ~SavingSession() { session.getAudioEngine().audioDeviceStopped(); }

        /** The first track's level through the executor, as a fader's edit. */
        void setLevel (double db)
        {
            auto& project = session.getProject();
            ASSERT_TRUE (session.getActionExecutor().perform (std::make_unique<model::SetTrackPropertyAction> (
                project, *project.getTrackByIndex (0), model::SetTrackPropertyAction::volume, db)));
        }

        /** The first track's level as the file on the disk holds it. */
        float levelOnDisk() const
        {
            model::Project read;
            EXPECT_TRUE (read.load (song));
            return read.getNumTracks() > 0 ? read.getTrackByIndex (0)->getVolumeDb() : 1000.0f;
        }

        TempAppData appData;
        Session session;
        FakeAudioIODevice device;
        juce::File song;
    };
} // namespace

// An edit made while the file is written is not in it: the song keeps its mark, and the next
// save, asked for before the first is written, holds it. Saves write one after another, each
// what the song held when it was asked for.
TEST (BackgroundSave, AnEditMadeWhileTheFileIsWrittenKeepsTheMarkAndGoesInTheNextSave)
{
    SavingSession s;
    auto& documents = s.session.getDocuments();
    auto& project = s.session.getProject();

    s.setLevel (-7.0);
    std::vector<bool> told;
    ASSERT_NE (documents.saveInBackground ([&] (bool saved) { told.push_back (saved); }), nullptr);
    EXPECT_TRUE (documents.isSaving());
    // The message thread answers at once: the edit comes before the write is taken in.
    s.setLevel (-9.0);
    documents.waitForSaves();
    EXPECT_EQ (told, std::vector<bool> { true });
    EXPECT_FLOAT_EQ (s.levelOnDisk(), -7.0f);
    EXPECT_TRUE (project.hasUnsavedChanges()) << "the file does not hold the edit made while it was written";

    // Two saves asked for in a row, an edit between them.
    ASSERT_NE (documents.saveInBackground ([&] (bool saved) { told.push_back (saved); }), nullptr);
    s.setLevel (-11.0);
    ASSERT_NE (documents.saveInBackground ([&] (bool saved) { told.push_back (saved); }), nullptr);
    documents.waitForSaves();
    EXPECT_EQ (told, (std::vector<bool> { true, true, true }));
    EXPECT_FLOAT_EQ (s.levelOnDisk(), -11.0f) << "the later save is written last";
    EXPECT_FALSE (project.hasUnsavedChanges());
    EXPECT_FALSE (documents.isSaving());
}

// A save still writing when the document is replaced ends first; the song opened after it is
// not marked saved by it, and its file is whole.
TEST (BackgroundSave, OpeningWhileTheFileIsWrittenWaitsForIt)
{
    SavingSession s;
    auto& documents = s.session.getDocuments();
    s.setLevel (-5.0);
    bool saved = false;
    ASSERT_NE (documents.saveInBackground ([&] (bool ok) { saved = ok; }), nullptr);
    ASSERT_EQ (documents.open (s.song), DocumentService::OpenResult::opened);
    EXPECT_TRUE (saved);
    EXPECT_FLOAT_EQ (s.session.getProject().getTrackByIndex (0)->getVolumeDb(), -5.0f);
    EXPECT_FALSE (s.session.getProject().hasUnsavedChanges());
}

// A write that fails leaves the file as it was and the song changed, and says why; the project
// is bound to no other file. The three steps of a save, the write's failure made between them.
TEST (BackgroundSave, AFailedWriteLeavesTheFileAndTheMark)
{
    TempAppData appData;
    const auto folder = appData.getRoot().getChildFile ("songs");
    ASSERT_TRUE (folder.createDirectory());
    const auto song = folder.getChildFile ("Song.kdaw");
    model::Project project ("Song");
    project.addTrack ("Keys", model::TrackType::midi);
    ASSERT_TRUE (project.save (song));
    const auto before = song.loadFileAsString();

    project.getTrackByIndex (0)->setVolumeDb (-4.0f);
    project.markDirty();
    auto copy = project.takeSaveCopy (UserFileWriter::open ({ { song } }, UserFileWriter::documentsOwnFile()));
    ASSERT_NE (copy, nullptr);
    // The temporary file cannot be made beside it while a file stands where its folder was.
    const auto blocker = folder.getSiblingFile ("songs moved");
    ASSERT_TRUE (folder.moveFileTo (blocker));
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    EXPECT_FALSE (model::Project::writeSaveCopy (*copy));
    ASSERT_TRUE (folder.deleteFile());
    ASSERT_TRUE (blocker.moveFileTo (folder));

    EXPECT_FALSE (project.adoptSaveCopy (*copy));
    EXPECT_TRUE (project.getLastSaveError().contains (song.getFullPathName())) << project.getLastSaveError();
    EXPECT_TRUE (project.hasUnsavedChanges());
    EXPECT_EQ (song.loadFileAsString(), before);

    // Written, it is adopted: the song is saved.
    auto again = project.takeSaveCopy (UserFileWriter::open ({ { song } }, UserFileWriter::documentsOwnFile()));
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (model::Project::writeSaveCopy (*again));
    EXPECT_TRUE (project.adoptSaveCopy (*again));
    EXPECT_FALSE (project.hasUnsavedChanges());
    EXPECT_NE (song.loadFileAsString(), before);
}
} // namespace kavrodaw::test
