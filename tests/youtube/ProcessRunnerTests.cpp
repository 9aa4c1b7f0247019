#include "youtube/ProcessRunner.h"

#include "youtube/YouTubeTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::youtube
{
namespace
{
    using Ending = ProcessRunner::Ending;

    struct Lines
    {
        juce::StringArray all;
        ProcessRunner::Options options()
        {
            ProcessRunner::Options o;
            o.onLine = [this] (const juce::String& line) { all.add (line); };
            return o;
        }
    };

    ProcessRunner::Result runScript (const juce::String& body, ProcessRunner::Options options)
    {
        test::ScratchFolder scratch;
        const auto script = test::writeScript (scratch.folder, "child.sh", body);
        return ProcessRunner::run ({ script.getFullPathName() }, options);
    }
} // namespace

TEST (ProcessRunner, HandsOnEachLineAndKeepsAPartialLineForTheNextRead)
{
    Lines lines;
    const auto result = runScript ("printf 'abc'; sleep 0.3; printf 'def\\nsecond\\r\\n\\nlast'; exit 3", lines.options());

    EXPECT_EQ (result.ending, Ending::exited) << result.startError;
    EXPECT_EQ (result.exitCode, 3);
    EXPECT_EQ (lines.all, juce::StringArray ({ "abcdef", "second", "last" }));
    EXPECT_EQ (result.output, "abcdef\nsecond\r\n\nlast");
}

TEST (ProcessRunner, PassesArgumentsAsTheyAreWithNoShell)
{
    test::ScratchFolder scratch;
    const auto script = test::writeScript (scratch.folder, "args.sh", "for a; do echo \"<$a>\"; done");
    const auto marker = scratch.folder.getChildFile ("touched");
    const auto result = ProcessRunner::run ({ script.getFullPathName(), "a b", "$(touch " + marker.getFullPathName() + ")", ";", "-o" }, {});

    EXPECT_TRUE (result.exitedCleanly());
    EXPECT_EQ (result.output, "<a b>\n<$(touch " + marker.getFullPathName() + ")>\n<;>\n<-o>\n");
    EXPECT_FALSE (marker.exists());
}

TEST (ProcessRunner, TenMegabytesOnBothStreamsAreReadWithBoundedMemory)
{
    juce::int64 outLines = 0, errLines = 0;
    ProcessRunner::Options options;
    options.maxOutputBytes = 4096;
    options.onLine = [&] (const juce::String& line)
    {
        if (line == "out")
            ++outLines;
        else if (line == "err")
            ++errLines;
    };
    const auto result = runScript ("(yes out | head -c 10000000) & (yes err | head -c 10000000 >&2); wait", options);

    EXPECT_TRUE (result.exitedCleanly());
    EXPECT_EQ (outLines, 2500000);
    EXPECT_EQ (errLines, 2500000);
    EXPECT_EQ (result.output.getNumBytesAsUTF8(), 4096u);
    EXPECT_TRUE (result.outputCut);
}

TEST (ProcessRunner, ALineWithoutEndIsCutAtTheLineLimit)
{
    Lines lines;
    const auto result = runScript ("head -c 10000000 /dev/zero | tr '\\0' x; echo; echo end", lines.options());

    EXPECT_TRUE (result.exitedCleanly());
    ASSERT_EQ (lines.all.size(), 2);
    EXPECT_EQ (lines.all[0].length(), 64 * 1024);
    EXPECT_EQ (lines.all[1], "end");
}

TEST (ProcessRunner, AProgramThatIgnoresTerminationIsKilledAtTheTimeOut)
{
    ProcessRunner::Options options;
    options.timeoutMs = 300;
    const auto started = juce::Time::getMillisecondCounter();
    const auto result = runScript ("trap '' TERM; echo waiting; sleep 600; echo never", options);

    EXPECT_EQ (result.ending, Ending::timedOut);
    EXPECT_EQ (result.output, "waiting\n");
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);
    EXPECT_EQ (test::zombieChildren(), 0);
}

TEST (ProcessRunner, SilenceLongerThanTheIdleLimitEndsTheRun)
{
    ProcessRunner::Options options;
    options.idleTimeoutMs = 300;
    const auto result = runScript ("echo one; sleep 0.1; echo two; sleep 600", options);

    EXPECT_EQ (result.ending, Ending::timedOut);
    EXPECT_EQ (result.output, "one\ntwo\n");
}

TEST (ProcessRunner, ADescendantHoldingThePipeIsKilledWithTheGroup)
{
    const auto result = runScript ("sleep 600 & echo $!; exit 0", {});

    EXPECT_TRUE (result.exitedCleanly());
    const int descendant = result.output.trim().getIntValue();
    ASSERT_GT (descendant, 0);
    EXPECT_TRUE (test::processGoes (descendant));
    EXPECT_EQ (test::zombieChildren(), 0);
}

TEST (ProcessRunner, ADescendantThatLeftTheGroupDoesNotHoldTheRunOpen)
{
    const auto result = runScript ("setsid sleep 600 & echo $!; exit 0", {});

    EXPECT_TRUE (result.exitedCleanly());
    const int escaped = result.output.trim().getIntValue();
    ASSERT_GT (escaped, 0);
    ::kill (escaped, SIGKILL);
}

TEST (ProcessRunner, CancelEndsTheWholeGroupPromptly)
{
    std::atomic<bool> cancel { false };
    ProcessRunner::Options options;
    options.cancel = &cancel;
    juce::String descendant;
    options.onLine = [&] (const juce::String& line)
    {
        descendant = line;
        cancel = true;
    };
    const auto result = runScript ("sleep 600 & echo $!; wait", options);

    EXPECT_EQ (result.ending, Ending::cancelled);
    EXPECT_TRUE (test::processGoes (descendant.getIntValue()));
    EXPECT_EQ (test::zombieChildren(), 0);
}

TEST (ProcessRunner, AProgramThatCannotStartSaysWhy)
{
    const auto missing = ProcessRunner::run ({ "/nonexistent/tool", "--version" }, {});
    EXPECT_EQ (missing.ending, Ending::notStarted);
    EXPECT_TRUE (missing.startError.isNotEmpty());

    const auto relative = ProcessRunner::run ({ "sh", "-c", "true" }, {});
    EXPECT_EQ (relative.ending, Ending::notStarted);
}

TEST (ProcessRunner, FindsOnlyExecutableFilesOnThePath)
{
    test::ScratchFolder scratch;
    const auto first = scratch.folder.getChildFile ("a");
    const auto second = scratch.folder.getChildFile ("b");
    (void) first.createDirectory();
    (void) second.createDirectory();
    (void) first.getChildFile ("tool").replaceWithText ("not executable", false, false, "\n");
    const auto tool = test::writeScript (second, "tool", "true");
    const auto path = "relative:" + first.getFullPathName() + ":" + second.getFullPathName();

    EXPECT_EQ (ProcessRunner::findOnPath ("tool", path), tool);
    EXPECT_EQ (ProcessRunner::findOnPath ("b/tool", scratch.folder.getFullPathName()), juce::File());
    EXPECT_EQ (ProcessRunner::findOnPath ("missing", path), juce::File());
}
} // namespace kavrodaw::youtube
