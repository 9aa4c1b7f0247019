#include "app/AtomicFileWriter.h"
#include "app/Logger.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavrodaw;

namespace
{
struct WriterTestFolder
{
    juce::File folder = juce::File::createTempFile ("atomic-writer");
    WriterTestFolder() { folder.createDirectory(); }
    ~WriterTestFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
};

juce::MemoryBlock bytesOfFile (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}

int permissionsOf (const juce::File& f)
{
    struct stat info {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 07777);
}
} // namespace

TEST (AtomicFileWriter, AShortWriteLeavesTheOldFileByteIdenticalAndSaysWhy)
{
    WriterTestFolder temp;
    const auto target = temp.file ("data.json");
    const auto old = juce::String::repeatedString ("old content ", 2000);
    ASSERT_TRUE (AtomicFileWriter::writeText (target, old).wasOk());

    // Fails part-way through a large write, in the middle of the buffered one and at the very end.
    for (const juce::int64 limit : { (juce::int64) 0, (juce::int64) 100, (juce::int64) 1 << 18, (juce::int64) 299999 })
    {
        SCOPED_TRACE (limit);
        AtomicFileWriter::setByteLimitForTesting (limit);
        const auto result = AtomicFileWriter::writeText (target, juce::String::repeatedString ("n", 300000));
        AtomicFileWriter::setByteLimitForTesting (-1);

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("No space left on device")) << result.getErrorMessage();
        EXPECT_EQ (target.loadFileAsString(), old);
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*tmp*"), 0);
    }

    // A content writer that gives up fails the write the same way.
    const auto refused = AtomicFileWriter::write (target, [] (juce::OutputStream& out) { out << "half"; return false; });
    EXPECT_TRUE (refused.failed());
    EXPECT_EQ (target.loadFileAsString(), old);

    EXPECT_TRUE (AtomicFileWriter::writeText (temp.file ("missing/x.json"), "x").getErrorMessage().startsWith ("folder does not exist"));
}

TEST (AtomicFileWriter, AFileSizeLimitInAChildProcessFailsTheWriteAndKeepsTheOldFile)
{
    WriterTestFolder temp;
    const auto target = temp.file ("project.kdaw");
    ASSERT_TRUE (AtomicFileWriter::writeText (target, juce::String::repeatedString ("a", 5000)).wasOk());
    const auto before = bytesOfFile (target);

    // The kernel cuts the write short at the limit, as a full disk or a quota would.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit { 4096, 4096 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        const auto result = AtomicFileWriter::writeText (target, juce::String::repeatedString ("b", 1 << 20));
        ::_exit (result.failed() && result.getErrorMessage().contains ("File too large") ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the write did not fail with the kernel's reason";
    EXPECT_EQ (bytesOfFile (target), before);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*tmp*"), 0);
}

TEST (AtomicFileWriter, WritingThroughASymbolicLinkKeepsTheLinkAndUpdatesItsTarget)
{
    WriterTestFolder temp;
    temp.file ("real").createDirectory();
    const auto real = temp.file ("real/settings.json");
    ASSERT_TRUE (real.replaceWithText ("old"));

    // A relative link, then a link to that link.
    const auto link = temp.file ("settings.json");
    ASSERT_EQ (::symlink ("real/settings.json", link.getFullPathName().toRawUTF8()), 0);
    const auto linkToLink = temp.file ("again.json");
    ASSERT_TRUE (link.createSymbolicLink (linkToLink, true));

    ASSERT_TRUE (AtomicFileWriter::writeText (link, "new").wasOk());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "new");

    ASSERT_TRUE (AtomicFileWriter::writeText (linkToLink, "newer").wasOk());
    EXPECT_TRUE (linkToLink.isSymbolicLink());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "newer");
    EXPECT_EQ (AtomicFileWriter::resolveTarget (linkToLink), real);

    // A link to a device or a FIFO is never followed into a rename.
    const auto toDevice = temp.file ("device.json");
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (toDevice, true));
    EXPECT_TRUE (AtomicFileWriter::writeText (toDevice, "x").getErrorMessage().endsWith ("/dev/null is not a regular file"));
    EXPECT_TRUE (toDevice.isSymbolicLink());
    EXPECT_TRUE (juce::File ("/dev/null").exists());

    // A link to a file not there yet creates that file.
    const auto dangling = temp.file ("dangling.json");
    ASSERT_EQ (::symlink ("real/later.json", dangling.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (AtomicFileWriter::writeText (dangling, "later").wasOk());
    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_EQ (temp.file ("real/later.json").loadFileAsString(), "later");
}

TEST (AtomicFileWriter, PermissionsAreKeptOrSetAsAsked)
{
    WriterTestFolder temp;
    const auto shared = temp.file ("shared.txt");
    ASSERT_TRUE (AtomicFileWriter::writeText (shared, "a").wasOk());
    ::chmod (shared.getFullPathName().toRawUTF8(), 0640);
    ASSERT_TRUE (AtomicFileWriter::writeText (shared, "b").wasOk());
    EXPECT_EQ (permissionsOf (shared), 0640);

    AtomicFileWriter::Options privateFile;
    privateFile.newFileMode = 0600;
    privateFile.forceMode = true;
    ASSERT_TRUE (AtomicFileWriter::writeText (shared, "c", privateFile).wasOk());
    EXPECT_EQ (permissionsOf (shared), 0600);
}

TEST (AtomicFileWriter, DamagedFilesAreKeptAsideUnderATimeStampedName)
{
    WriterTestFolder temp;
    const auto damaged = temp.file ("plugin_blacklist.xml");
    ASSERT_TRUE (damaged.replaceWithText ("<x><?\?>"));

    juce::StringArray lines;
    Logger::setSink ([&] (const juce::String& line) { lines.add (line); });
    const auto first = AtomicFileWriter::keepAside (damaged, "plugin_blacklist.xml could not be read");
    ASSERT_TRUE (damaged.replaceWithText ("again"));
    const auto second = AtomicFileWriter::keepAside (damaged, "plugin_blacklist.xml could not be read");
    Logger::setSink ({});

    EXPECT_TRUE (first.getFileName().startsWith ("plugin_blacklist.corrupt-"));
    EXPECT_TRUE (first.getFileName().endsWith (".xml"));
    EXPECT_EQ (first.loadFileAsString(), "<x><?\?>");
    EXPECT_NE (first, second); // the same second: a counter keeps them apart
    EXPECT_EQ (second.loadFileAsString(), "again");
    EXPECT_FALSE (damaged.exists());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].contains ("plugin_blacklist.xml could not be read; kept as " + first.getFileName())) << lines[0];
}
