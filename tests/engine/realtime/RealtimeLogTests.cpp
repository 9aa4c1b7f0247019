#include "engine/realtime/RealtimeLog.h"

#include "engine/support/LogLines.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kavrodaw::test
{
TEST (RealtimeLog, AFullRingDropsAndCountsAndADrainMakesRoomInTheSameOrder)
{
    // Three rings' worth, so the positions wrap round the slots twice.
    RealtimeLog log;
    int next = 0, drainedUpTo = 0;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        for (int i = 0; i < RealtimeLog::capacity; ++i)
            EXPECT_TRUE (log.post (RealtimeLog::Level::info, "record ", juce::String (next++)));

        const auto droppedBefore = log.getNumDropped();
        EXPECT_FALSE (log.post (RealtimeLog::Level::error, "one too many"));
        EXPECT_FALSE (log.post (RealtimeLog::Level::error, "two too many"));
        EXPECT_EQ (log.getNumDropped(), droppedBefore + 2);

        // The records, then one warning of the two dropped.
        std::vector<std::pair<RealtimeLog::Level, juce::String>> lines;
        EXPECT_EQ (log.drain ([&] (RealtimeLog::Level level, const juce::String& line) { lines.emplace_back (level, line); }),
                   RealtimeLog::capacity + 1);
        ASSERT_EQ ((int) lines.size(), RealtimeLog::capacity + 1);
        for (int i = 0; i < RealtimeLog::capacity; ++i)
            EXPECT_EQ (lines[(size_t) i].second, "record " + juce::String (drainedUpTo++));
        EXPECT_EQ (lines.back().first, RealtimeLog::Level::warning);
        EXPECT_EQ (lines.back().second, "Real-time log: 2 records were dropped, the log's ring being full");

        EXPECT_EQ (log.drain ([] (RealtimeLog::Level, const juce::String&) { ADD_FAILURE() << "nothing waits"; }), 0);
    }
    EXPECT_EQ (log.getNumDropped(), 6);
}

TEST (RealtimeLog, ARecordKeepsItsLevelAndAtMostItsLengthOfText)
{
    const auto longText = juce::String::repeatedString ("x", 400);
    struct Case
    {
        const char* label;
        RealtimeLog::Level level;
        const char* prefix;
        juce::String text;
        const char* suffix;
        juce::String expected;
    };
    const Case cases[] = {
        { "all three parts", RealtimeLog::Level::warning, "a \"", "b", "\" c", "a \"b\" c" },
        { "prefix alone", RealtimeLog::Level::error, "only this", {}, "", "only this" },
        { "the text cut", RealtimeLog::Level::info, "p:", longText, "!", "p:" + longText.substring (0, RealtimeLog::maxTextBytes - 2) },
        { "the suffix cut", RealtimeLog::Level::info, "p:", longText.substring (0, 250), "12345678", "p:" + longText.substring (0, 250) + "123" },
    };

    RealtimeLog log;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (log.post (c.level, c.prefix, c.text, c.suffix));
        int seen = 0;
        (void) log.drain ([&] (RealtimeLog::Level level, const juce::String& line)
        {
            ++seen;
            EXPECT_EQ (level, c.level);
            EXPECT_EQ (line, c.expected);
            EXPECT_LE ((int) line.getNumBytesAsUTF8(), RealtimeLog::maxTextBytes);
        });
        EXPECT_EQ (seen, 1);
    }
}

TEST (RealtimeLog, PostingAllocatesNothingWithRoomOrWithout)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    RealtimeLog log;
    const juce::String path ("/some/where/a file.wav");
    int accepted = 0;
    {
        const ScopedAllocationCount allocations;
        for (int i = 0; i < RealtimeLog::capacity + 8; ++i)
            accepted += log.post (RealtimeLog::Level::warning, "cache miss for \"", path, "\"") ? 1 : 0;
        EXPECT_EQ (allocations.get(), 0u);
    }
    EXPECT_EQ (accepted, RealtimeLog::capacity);
    EXPECT_EQ (log.getNumDropped(), 8);
}

TEST (RealtimeLog, TheDrainLogsEachRecordAtItsLevel)
{
    RealtimeLog log;
    ASSERT_TRUE (log.post (RealtimeLog::Level::info, "first"));
    ASSERT_TRUE (log.post (RealtimeLog::Level::warning, "second"));
    ASSERT_TRUE (log.post (RealtimeLog::Level::error, "third"));

    LogLines lines;
    EXPECT_EQ (log.drain(), 3);
    EXPECT_EQ (*lines.lines, juce::StringArray ({ "[INFO] first", "[WARN] second", "[ERROR] third" }));

    // A record the full ring refused is told of in the log, once, after the records before it.
    for (int i = 0; i < RealtimeLog::capacity; ++i)
        ASSERT_TRUE (log.post (RealtimeLog::Level::info, "filler"));
    ASSERT_FALSE (log.post (RealtimeLog::Level::error, "lost"));
    LogLines afterDrop;
    EXPECT_EQ (log.drain(), RealtimeLog::capacity + 1);
    ASSERT_EQ (afterDrop.lines->size(), RealtimeLog::capacity + 1);
    EXPECT_EQ ((*afterDrop.lines)[afterDrop.lines->size() - 1], "[WARN] Real-time log: 1 record was dropped, the log's ring being full");
    EXPECT_EQ (log.drain(), 0);
}
} // namespace kavrodaw::test
