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

TEST (LogFile, StaysBoundedAtOpeningAndThroughALongSessionKeepingWholeRecentLines)
{
    Folder folder;
    const auto file = folder.root.getChildFile ("Test.log");
    juce::String old;
    for (int i = 0; i < 4000; ++i)
        old << "[INFO] an old line number " << i << "\n";
    ASSERT_TRUE (file.replaceWithText (old));
    ASSERT_GT (file.getSize(), 8192);

    auto log = openLog (file, 4096);
    ASSERT_NE (log, nullptr);
    log->flush();
    auto lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    EXPECT_LE (file.getSize(), 4096 + 200);
    EXPECT_TRUE (lines[0].startsWith ("[INFO] an old line number ")) << "cut at a line's start: " << lines[0];
    EXPECT_TRUE (lines.contains ("[INFO] an old line number 3999"));

    for (int i = 0; i < 2500; ++i)
    {
        log->append ("[INFO] a session line number " + juce::String (i));
        if (i % 250 == 0)
            log->flush();
    }
    log->flush();
    EXPECT_TRUE (log->isWriting());
    EXPECT_LE (file.getSize(), 8 * 4096 + 4096) << "cut back while the session runs";
    lines = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    EXPECT_EQ (lines[lines.size() - 1], "[INFO] a session line number 2499");
    EXPECT_TRUE (lines[0].startsWith ("[INFO] ")) << lines[0];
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
