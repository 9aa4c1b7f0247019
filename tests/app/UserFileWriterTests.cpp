#include "app/AtomicFileWriter.h"
#include "app/UserFileWriter.h"

#include <gtest/gtest.h>

using namespace kavrodaw;

namespace
{
struct UserFolder
{
    juce::File folder = juce::File::createTempFile ("user-files");
    UserFolder() { folder.createDirectory(); }
    ~UserFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
};

/** A consent that records what it was asked and answers as told. */
struct Asked
{
    bool answer = false;
    std::vector<UserFileWriter::Question> questions;
    UserFileWriter::Consent consent()
    {
        return [this] (const UserFileWriter::Question& q)
        {
            questions.push_back (q);
            return answer;
        };
    }
};

juce::int64 freeBytes = -1;
juce::int64 fakeVolume (const juce::File&)
{
    return freeBytes;
}
} // namespace

// A name as typed gets the extension its kind of file needs after it: a dot of the name's
// own ("Mix 1.5") or another extension ("Song.txt") stays in the name; only the kind's
// other spellings give way to its own.
TEST (UserFileWriter, TheFinalPathIsTheNameAsTypedWithItsKindsExtension)
{
    const juce::File folder ("/music/out");
    const struct
    {
        const char* typed;
        UserFileWriter::FileKind kind;
        const char* written;
    } cases[] = {
        { "Song", UserFileWriter::projectFile(), "Song.kdaw" },
        { "Mix 1.5", UserFileWriter::projectFile(), "Mix 1.5.kdaw" },
        { "Song.txt", UserFileWriter::projectFile(), "Song.txt.kdaw" },
        { "Song.KDAW", UserFileWriter::projectFile(), "Song.KDAW" },
        { "Song.", UserFileWriter::projectFile(), "Song.kdaw" },
        { "Mix 1.5", UserFileWriter::midiFile(), "Mix 1.5.mid" },
        { "song.midi", UserFileWriter::midiFile(), "song.mid" },
        { "Take.aif", UserFileWriter::audioFile ("AIFF"), "Take.aiff" },
        { "Take.AIFF", UserFileWriter::audioFile ("aiff"), "Take.AIFF" },
        { "Take.aif", UserFileWriter::audioFile ("WAV"), "Take.aif.wav" },
        { "take.wave", UserFileWriter::audioFile ("WAV"), "take.wav" },
        { "v1.0", UserFileWriter::audioFile ("FLAC"), "v1.0.flac" },
        { "notes.log", UserFileWriter::asTyped(), "notes.log" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UserFileWriter::finalPath (folder.getChildFile (c.typed), c.kind), folder.getChildFile (c.written)) << c.typed;
    EXPECT_EQ (UserFileWriter::finalPath ({}, UserFileWriter::projectFile()), juce::File());
}

// What is there decides the write before its first byte: a file (or the file a link points
// to) is asked about by the name of the file replaced, once for all of them, and kept
// byte-identical without a yes; a folder, two names reaching one file, or a disk without
// room refuse the whole write, naming why.
TEST (UserFileWriter, FilesThereAreAskedAboutTogetherAndKeptWithoutAYes)
{
    UserFolder user;
    const auto mix = user.file ("mix.wav"), stem = user.file ("mix_Drums.wav"), fresh = user.file ("mix_Bass.wav");
    const auto theirs = user.file ("elsewhere/their mix.wav");
    ASSERT_TRUE (theirs.getParentDirectory().createDirectory());
    ASSERT_TRUE (stem.replaceWithText ("an earlier stem"));
    ASSERT_TRUE (theirs.replaceWithText ("their mix"));
    ASSERT_TRUE (theirs.createSymbolicLink (mix, true));

    for (const bool yes : { false, true })
    {
        SCOPED_TRACE (yes ? "replace" : "keep");
        Asked asked;
        asked.answer = yes;
        auto grant = UserFileWriter::open ({ { stem, fresh, mix } }, asked.consent());
        ASSERT_EQ (asked.questions.size(), 1u);
        EXPECT_EQ (asked.questions[0].files, juce::Array<juce::File> ({ stem, theirs })) << "the link's target, not the link";
        EXPECT_EQ (asked.questions[0].text, "2 of the files already exist:\n\n" + stem.getFullPathName() + "\n" + theirs.getFullPathName()
                                                + " (through the link \"mix.wav\")\n\nDo you want to replace them?");
        if (! yes)
        {
            EXPECT_TRUE (grant.wasDeclined());
            EXPECT_TRUE (grant.getFiles().isEmpty());
            EXPECT_TRUE (grant.write (stem, [] (juce::OutputStream& out) { return out.writeText ("x", false, false, nullptr); }).failed());
            EXPECT_EQ (stem.loadFileAsString(), "an earlier stem");
            EXPECT_EQ (theirs.loadFileAsString(), "their mix");
            EXPECT_FALSE (fresh.exists());
            continue;
        }
        ASSERT_TRUE (grant.isGranted());
        EXPECT_EQ (grant.getFiles(), juce::Array<juce::File> ({ stem, fresh, theirs }));
        for (const auto& f : { stem, fresh, mix })
            ASSERT_TRUE (grant.writeText (f, "new " + f.getFileName()).wasOk());
        EXPECT_EQ (grant.getWritten(), juce::Array<juce::File> ({ stem, fresh, theirs }));
        EXPECT_EQ (theirs.loadFileAsString(), "new mix.wav");
        EXPECT_TRUE (mix.isSymbolicLink()) << "the link stays a link";
        EXPECT_EQ (UserFileWriter::describe (grant.getWritten()),
                   "\"" + stem.getFullPathName() + "\", \"" + fresh.getFullPathName() + "\", \"" + theirs.getFullPathName() + "\"");
    }

    // One file and a link: the question names the file replaced and says whose name led to it.
    Asked one;
    (void) UserFileWriter::open ({ { mix } }, one.consent());
    ASSERT_EQ (one.questions.size(), 1u);
    EXPECT_EQ (one.questions[0].text, "A file named \"their mix.wav\" already exists in \"" + theirs.getParentDirectory().getFullPathName()
                                          + "\". \"" + mix.getFullPathName()
                                          + "\" is a link to it: the file it points to is the one replaced.\n\nDo you want to replace it?");
    // No consent at all: nothing is replaced; an agent's answer is its "overwrite".
    EXPECT_TRUE (UserFileWriter::open ({ { stem } }, nullptr).wasDeclined());
    EXPECT_TRUE (UserFileWriter::open ({ { stem } }, UserFileWriter::overwriteOnlyIf (false)).wasDeclined());
    EXPECT_TRUE (UserFileWriter::open ({ { stem } }, UserFileWriter::overwriteOnlyIf (true)).isGranted());
    EXPECT_EQ (UserFileWriter::overwriteRefusal (one.questions[0]),
               "A file already exists at " + theirs.getFullPathName() + "; pass \"overwrite\": true to replace it. Nothing was written.");

    // Refusals, before anything is asked or written.
    const auto folderInTheWay = user.file ("taken.wav");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    const auto otherLink = user.file ("also mine.wav");
    ASSERT_TRUE (theirs.createSymbolicLink (otherLink, true));
    UserFileWriter::setFreeSpaceQuery (&fakeVolume);
    const juce::ScopeGuard realVolume { [] { UserFileWriter::setFreeSpaceQuery (nullptr); } };
    const struct
    {
        const char* label;
        UserFileWriter::Request request;
        juce::int64 free;
        juce::String reason;
    } refusals[] = {
        { "a folder by the name", { { fresh, folderInTheWay } }, -1, folderInTheWay.getFullPathName() + " is a folder, not a file. Nothing was written." },
        { "two names, one file", { { mix, otherLink } }, -1,
          "\"" + mix.getFullPathName() + "\" and \"" + otherLink.getFullPathName() + "\" would both write \"" + theirs.getFullPathName()
              + "\". Nothing was written." },
        { "no room for all of it", { { fresh, user.file ("mix_Keys.wav") }, 3 * 1024 * 1024 }, 2 * 1024 * 1024,
          "Not enough free disk space to write mix_Bass.wav, mix_Keys.wav in \"" + user.folder.getFullPathName()
              + "\": it needs about 3.0 MB and the disk has 2.0 MB free. Nothing was written." },
        { "no name", { { juce::File() } }, -1, "A file to write has no name. Nothing was written." },
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE (r.label);
        freeBytes = r.free;
        Asked asked;
        asked.answer = true;
        const auto grant = UserFileWriter::open (r.request, asked.consent());
        EXPECT_EQ (grant.getOutcome(), UserFileWriter::Outcome::refused);
        EXPECT_EQ (grant.getReason(), r.reason);
        EXPECT_TRUE (asked.questions.empty());
    }
    freeBytes = 3 * 1024 * 1024;
    const auto another = user.file ("another.wav");
    EXPECT_TRUE (UserFileWriter::open ({ { another }, 3 * 1024 * 1024 }, nullptr).isGranted()) << "room for exactly that much";
    EXPECT_FALSE (another.exists()) << "open writes nothing";
}

// Names of their own never replace anything: a set of new files takes the names as wanted,
// or all of them the first number that frees every one; the names it did not write go with
// the grant, and a failed write of one of them leaves the other files as they were.
TEST (UserFileWriter, NewFilesTakeNamesOfTheirOwnAndReplaceNothing)
{
    UserFolder user;
    const juce::Array<juce::File> wanted { user.file ("Song_vocals.wav"), user.file ("Song_drums.wav") };
    {
        auto first = UserFileWriter::claimNew (wanted);
        ASSERT_TRUE (first.isGranted());
        EXPECT_EQ (first.getFiles(), wanted);
        for (const auto& f : wanted)
            ASSERT_TRUE (first.writeText (f, "first " + f.getFileName()).wasOk());
    }
    // Only one of the second run's names taken by someone else: all take the number 3.
    ASSERT_TRUE (user.file ("Song_drums (2).wav").replaceWithText ("someone's"));
    {
        auto second = UserFileWriter::claimNew (wanted);
        ASSERT_TRUE (second.isGranted());
        EXPECT_EQ (second.getFiles(), juce::Array<juce::File> ({ user.file ("Song_vocals (3).wav"), user.file ("Song_drums (3).wav") }));
        ASSERT_TRUE (second.writeText (second.getFiles()[0], "second").wasOk());
        EXPECT_TRUE (second.getFiles()[1].existsAsFile()) << "claimed while the grant lives";
    }
    EXPECT_FALSE (user.file ("Song_drums (3).wav").exists()) << "a claim not written goes with its grant";
    EXPECT_EQ (user.file ("Song_vocals (3).wav").loadFileAsString(), "second");
    EXPECT_EQ (user.file ("Song_vocals.wav").loadFileAsString(), "first Song_vocals.wav");
    EXPECT_EQ (user.file ("Song_drums (2).wav").loadFileAsString(), "someone's");

    // A link at a wanted name is taken, never followed.
    const auto target = user.file ("target.txt");
    ASSERT_TRUE (target.replaceWithText ("keep"));
    ASSERT_TRUE (target.createSymbolicLink (user.file ("link.wav"), true));
    auto linked = UserFileWriter::claimNew ({ user.file ("link.wav") });
    ASSERT_TRUE (linked.isGranted());
    EXPECT_EQ (linked.getFiles().getFirst(), user.file ("link (2).wav"));
    EXPECT_EQ (target.loadFileAsString(), "keep");

    // A folder that cannot be written: refused, naming it.
    const auto closed = user.file ("closed");
    ASSERT_TRUE (closed.createDirectory());
    ASSERT_TRUE (closed.setReadOnly (true));
    if (! closed.getChildFile ("probe").create().wasOk())
    {
        const auto refused = UserFileWriter::claimNew ({ closed.getChildFile ("x.wav") });
        EXPECT_FALSE (refused.isGranted());
        EXPECT_TRUE (refused.getReason().startsWith ("Could not make a file in \"" + closed.getFullPathName() + "\"")) << refused.getReason();
    }
    (void) closed.setReadOnly (false);
}

// A file written a piece at a time: the header may be rewritten, nothing takes the target's
// name before commit, and a short write or an abandon leaves the old file byte-identical.
TEST (AtomicFileWriterPending, APieceByPieceWriteReplacesTheFileOnlyAtCommit)
{
    UserFolder user;
    const auto target = user.file ("take.wav");
    ASSERT_TRUE (target.replaceWithText ("the old take"));
    const auto others = [&] { return user.folder.getNumberOfChildFiles (juce::File::findFiles, "*"); };

    {
        AtomicFileWriter::Pending pending;
        ASSERT_TRUE (pending.open (target).wasOk());
        auto stream = pending.createStream();
        ASSERT_NE (stream, nullptr);
        EXPECT_TRUE (stream->writeText ("HEAD", false, false, nullptr));
        EXPECT_TRUE (stream->writeText (juce::String::repeatedString ("body ", 100000), false, false, nullptr));
        EXPECT_TRUE (stream->setPosition (0));
        EXPECT_TRUE (stream->writeText ("head", false, false, nullptr));
        stream.reset();
        EXPECT_EQ (target.loadFileAsString(), "the old take") << "nothing before the commit";
        ASSERT_TRUE (pending.commit().wasOk());
    }
    EXPECT_EQ (target.loadFileAsString(), "head" + juce::String::repeatedString ("body ", 100000));
    EXPECT_EQ (others(), 1);

    const auto before = target.loadFileAsString();
    for (const bool shortWrite : { true, false })
    {
        SCOPED_TRACE (shortWrite ? "a full disk" : "abandoned");
        AtomicFileWriter::Pending pending;
        ASSERT_TRUE (pending.open (target).wasOk());
        auto stream = pending.createStream();
        if (shortWrite)
            AtomicFileWriter::setByteLimitForTesting (1000);
        (void) stream->writeText (juce::String::repeatedString ("n", 600000), false, false, nullptr);
        stream.reset();
        AtomicFileWriter::setByteLimitForTesting (-1);
        if (shortWrite)
        {
            EXPECT_TRUE (pending.hasFailed());
            EXPECT_TRUE (pending.commit().getErrorMessage().contains ("No space left on device"));
        }
        else
        {
            pending.abandon();
        }
        EXPECT_EQ (target.loadFileAsString(), before);
        EXPECT_EQ (others(), 1) << "no temporary file stays";
    }
}
