#include "app/LogFile.h"
#include "app/Logger.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace kavrodaw::test
{
namespace
{
    struct Folder
    {
        Folder() { (void) root.createDirectory(); }
        ~Folder() { (void) root.deleteRecursively(); }
        juce::File root = juce::File::createTempFile ("logfile");
    };

    /** The warnings logged while it lives. */
    struct Warnings
    {
        Warnings()
        {
            Logger::setSink ([this] (const juce::String& line)
            {
                const std::lock_guard<std::mutex> guard (lock);
                lines.add (line);
            });
        }
        ~Warnings() { Logger::setSink ({}); }
        juce::StringArray get()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return lines;
        }
        std::mutex lock;
        juce::StringArray lines;
    };

    std::unique_ptr<LogFile> openLog (const juce::File& file, juce::int64 maxBytes = 131072)
    {
        juce::String whyNot;
        auto log = LogFile::open (file, "---- Test 1.0 ----", maxBytes, whyNot);
        EXPECT_NE (log, nullptr) << whyNot;
        return log;
    }
} // namespace

TEST (LogFile, HoldsEveryLineInOrderFromEveryThreadAndTheNextSessionAppends)
{
    Folder folder;
    const auto file = folder.root.getChildFile ("logs/Test.log"); // its folder is made
    {
        auto log = openLog (file);
        ASSERT_NE (log, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back ([&log, t]
            {
                for (int i = 0; i < 500; ++i)
                    log->append ("[INFO] thread " + juce::String (t) + " line " + juce::String (i));
            });
        for (auto& thread : threads)
            thread.join();
        log->append ("[WARN] last of the first session");
    }
    {
        auto log = openLog (file);
        ASSERT_NE (log, nullptr);
        log->append ("[INFO] second session");
        log->flush();
        const auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
        EXPECT_EQ (lines[lines.size() - 1], "[INFO] second session");
    }

    const auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    EXPECT_EQ (lines.indexOf ("---- Test 1.0 ----"), 1);
    EXPECT_GT (lines.indexOf ("---- Test 1.0 ----", false, 2), lines.indexOf ("[WARN] last of the first session"));
    for (int t = 0; t < 4; ++t)
    {
        int expected = 0;
        for (const auto& line : lines)
        {
            if (line.startsWith ("[INFO] thread " + juce::String (t) + " "))
            {
                EXPECT_EQ (line, "[INFO] thread " + juce::String (t) + " line " + juce::String (expected++));
            }
        }
        EXPECT_EQ (expected, 500) << "thread " << t;
    }
}

TEST (LogFile, StaysBoundedAtOpeningAndThroughALongSessionKeepingItsStartAndMarkingTheCuts)
{
    Folder folder;
    const auto file = folder.root.getChildFile ("Test.log");
    juce::String old;
    for (int i = 0; i < 4000; ++i)
        old << "[INFO] an old line number " << i << "\n";
    ASSERT_TRUE (file.replaceWithText (old));
    ASSERT_GT (file.getSize(), 8192);

    // At opening, an older file keeps its last lines under a line that says the rest went.
    auto log = openLog (file, 4096);
    ASSERT_NE (log, nullptr);
    log->flush();
    auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    EXPECT_LE (file.getSize(), 4096 + 200);
    EXPECT_EQ (lines[0], "[WARN] Log file: earlier lines were dropped here to keep the file within 4096 bytes");
    EXPECT_TRUE (lines[1].startsWith ("[INFO] an old line number ")) << "cut at a line's start: " << lines[1];
    EXPECT_TRUE (lines.contains ("[INFO] an old line number 3999"));
    int oldLinesKept = 0;
    for (const auto& line : lines)
        oldLinesKept += line.startsWith ("[INFO] an old line number ") ? 1 : 0;

    // A long session is cut back again and again: its start stays, a mark says how many lines
    // went and where, and the latest lines follow it.
    const int sessionLines = 6000;
    for (int i = 0; i < sessionLines; ++i)
    {
        log->append ("[INFO] a session line number " + juce::String (i));
        if (i % 250 == 0)
            log->flush();
    }
    log->flush();
    EXPECT_TRUE (log->isWriting());
    EXPECT_LE (file.getSize(), 8 * 4096 + 4096) << "cut back while the session runs";
    lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    ASSERT_GE (lines.size(), 4);
    EXPECT_EQ (lines[0], "**********************************************************");
    EXPECT_EQ (lines[1], "---- Test 1.0 ----");
    EXPECT_TRUE (lines[2].startsWith ("Log started: ")) << lines[2];
    EXPECT_EQ (lines[3], "[INFO] a session line number 0");
    EXPECT_EQ (lines[lines.size() - 1], "[INFO] a session line number " + juce::String (sessionLines - 1));

    // The session's lines that are there: its first ones, the mark, then its latest, each run unbroken.
    int marks = 0, markAt = -1;
    std::vector<int> numbers;
    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].startsWith ("[WARN] Log file: "))
        {
            ++marks;
            markAt = (int) numbers.size();
        }
        else if (lines[i].startsWith ("[INFO] a session line number "))
        {
            numbers.push_back (lines[i].getTrailingIntValue());
        }
    }
    ASSERT_EQ (marks, 1) << "one mark, of the last cut";
    ASSERT_GT (markAt, 0);
    ASSERT_LT (markAt, (int) numbers.size());
    for (size_t i = 1; i < numbers.size(); ++i)
    {
        if ((int) i != markAt)
        {
            EXPECT_EQ (numbers[i], numbers[i - 1] + 1) << "a line missing without a mark after " << numbers[i - 1];
        }
    }
    const auto mark = lines[3 + markAt];
    const int missing = oldLinesKept + sessionLines - (int) numbers.size();
    EXPECT_EQ (mark, "[WARN] Log file: " + juce::String (missing) + " lines were dropped here to keep the file within 4096 bytes "
                     "(the session's start above, its latest lines below)");
    int startBytes = 0;
    for (int i = 0; i < 3 + markAt; ++i)
        startBytes += lines[i].getNumBytesAsUTF8() + 1;
    EXPECT_LE (startBytes, 4096 / 4) << "the start kept is at most a quarter of the bound";
    EXPECT_GT (startBytes, 4096 / 4 - 64) << "and as much of it as fits";
}

TEST (LogFile, AFileThatCannotBeWrittenIsSaidOnceAndTheCallerRunsOn)
{
    Folder folder;
    {
        SCOPED_TRACE ("a folder at its name");
        const auto file = folder.root.getChildFile ("Folder.log");
        ASSERT_TRUE (file.createDirectory().wasOk());
        juce::String whyNot;
        EXPECT_EQ (LogFile::open (file, "header", 131072, whyNot), nullptr);
        EXPECT_TRUE (whyNot.contains ("folder")) << whyNot;
    }
    {
        SCOPED_TRACE ("a pipe at its name: refused, not waited on");
        const auto file = folder.root.getChildFile ("Pipe.log");
        ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        juce::String whyNot;
        EXPECT_EQ (LogFile::open (file, "header", 131072, whyNot), nullptr);
        EXPECT_TRUE (whyNot.isNotEmpty());
    }
    {
        SCOPED_TRACE ("the disk fills during the session");
        Warnings warnings;
        const auto file = folder.root.getChildFile ("Full.log");
        auto log = openLog (file);
        ASSERT_NE (log, nullptr);
        log->append ("[INFO] fits");
        log->flush();
        LogFile::setByteLimitForTesting (file.getSize() + 10);
        for (int i = 0; i < 100; ++i)
            log->append ("[INFO] a line the full disk does not take " + juce::String (i));
        log->flush();
        LogFile::setByteLimitForTesting (-1);
        EXPECT_FALSE (log->isWriting());
        log->append ("[INFO] after the failure");
        log->flush();
        EXPECT_TRUE (pumpUntil ([&] { return ! warnings.get().isEmpty(); }));
        pumpFor (50);
        const auto said = warnings.get();
        ASSERT_EQ (said.size(), 1) << said.joinIntoString ("\n");
        EXPECT_TRUE (said[0].startsWith ("[WARN] Log file ")) << said[0];
        EXPECT_TRUE (said[0].contains ("space")) << said[0];
        EXPECT_TRUE (file.loadFileAsString().contains ("[INFO] fits"));
        EXPECT_FALSE (file.loadFileAsString().contains ("after the failure"));
    }
}
} // namespace kavrodaw::test
