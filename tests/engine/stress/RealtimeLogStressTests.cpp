// Tracks render on worker threads beside the device thread, and any of them may post to the
// real-time log in the same block: every post that finds room must arrive once, whole.

#include "engine/realtime/RealtimeLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace kavrodaw::test
{
namespace
{
    constexpr int numPosters = 8;

    /** The text a poster sends as its index-th record: who and which, then a run of one
        letter of their own to the record's full length, so that a record mixed from two
        writes, or cut short, shows. */
    struct Record
    {
        char prefix[32] {};
        juce::String body;
        const char* suffix = "|";
        RealtimeLog::Level level = RealtimeLog::Level::info;
    };

    char letterOf (int poster, int index) { return (char) ('a' + (poster * 7 + index) % 26); }

    RealtimeLog::Level levelOf (int index) { return (RealtimeLog::Level) (index % 3); }

    Record makeRecord (int poster, int index)
    {
        Record r;
        const auto prefixLength = std::snprintf (r.prefix, sizeof (r.prefix), "%d %d ", poster, index);
        const auto bodyLength = RealtimeLog::maxTextBytes - prefixLength - 1;
        r.body = juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) letterOf (poster, index)), bodyLength);
        r.level = levelOf (index);
        return r;
    }

    /** What the drain handed on, checked as it comes: whole records, each once, each poster's in order. */
    struct Received
    {
        explicit Received (int postsEach) : seen ((size_t) numPosters, std::vector<int> ((size_t) postsEach, 0)),
                                            last ((size_t) numPosters, -1) {}

        void take (RealtimeLog::Level level, const juce::String& line)
        {
            // The drain's own warning of records the full ring dropped: how many it tells of.
            if (line.startsWith ("Real-time log: ") && line.endsWith (" dropped, the log's ring being full"))
            {
                EXPECT_EQ (level, RealtimeLog::Level::warning);
                toldDropped += line.fromFirstOccurrenceOf (": ", false, false).getIntValue();
                return;
            }
            ++total;
            const auto poster = line.upToFirstOccurrenceOf (" ", false, false).getIntValue();
            const auto index = line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false).getIntValue();
            if (poster < 0 || poster >= numPosters || index < 0 || index >= (int) seen[0].size())
            {
                ADD_FAILURE() << "a line no poster sent: " << line.substring (0, 40);
                return;
            }

            ++seen[(size_t) poster][(size_t) index];
            const auto expected = makeRecord (poster, index);
            if (line != juce::String (expected.prefix) + expected.body + expected.suffix || level != expected.level)
                ADD_FAILURE() << "torn record " << poster << "/" << index << ": " << line.substring (0, 60) << "... ("
                              << line.length() << " characters)";
            if (index <= last[(size_t) poster])
                ADD_FAILURE() << "poster " << poster << "'s record " << index << " came after its record " << last[(size_t) poster];
            last[(size_t) poster] = index;
        }

        std::vector<std::vector<int>> seen;
        std::vector<int> last;
        int total = 0, toldDropped = 0;
    };

    /** Starts the posters together, so that their posts overlap. */
    struct StartLine
    {
        void waitForTheOthers()
        {
            ready.fetch_add (1);
            while (ready.load() < numPosters)
                std::this_thread::yield();
        }

        std::atomic<int> ready { 0 };
    };
} // namespace

TEST (RealtimeLogStress, PostersAtOnceLoseNoRecordWhileTheRingHasRoom)
{
    // Each round the posters fill the ring exactly, all at once; the drain comes after.
    constexpr int postsEach = RealtimeLog::capacity / numPosters;
    constexpr int rounds = 200;
    std::vector<std::vector<Record>> records ((size_t) numPosters);
    for (int p = 0; p < numPosters; ++p)
        for (int i = 0; i < postsEach; ++i)
            records[(size_t) p].push_back (makeRecord (p, i));

    RealtimeLog log;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        StartLine start;
        std::atomic<int> refused { 0 };
        std::vector<std::thread> posters;
        for (int p = 0; p < numPosters; ++p)
            posters.emplace_back ([&, p]
            {
                start.waitForTheOthers();
                for (const auto& r : records[(size_t) p])
                    if (! log.post (r.level, r.prefix, r.body, r.suffix))
                        refused.fetch_add (1);
            });
        for (auto& t : posters)
            t.join();

        Received received (postsEach);
        EXPECT_EQ (log.drain ([&] (RealtimeLog::Level level, const juce::String& line) { received.take (level, line); }),
                   RealtimeLog::capacity);
        EXPECT_EQ (refused.load(), 0);
        EXPECT_EQ (log.getNumDropped(), 0);
        for (int p = 0; p < numPosters; ++p)
            for (int i = 0; i < postsEach; ++i)
                EXPECT_EQ (received.seen[(size_t) p][(size_t) i], 1) << "poster " << p << ", record " << i;
        if (HasFailure())
            break;
    }
}

TEST (RealtimeLogStress, PostsRacingTheDrainArriveOnceEachOrAreCountedDropped)
{
    // The posters outrun the drain now and then: a post the ring refused never arrives,
    // every other one arrives once, and the count of drops is the count of refusals.
    constexpr int postsEach = 4000;
    std::vector<std::vector<Record>> records ((size_t) numPosters);
    for (int p = 0; p < numPosters; ++p)
        for (int i = 0; i < postsEach; ++i)
            records[(size_t) p].push_back (makeRecord (p, i));

    RealtimeLog log;
    Received received (postsEach);
    // Bytes, not std::vector<bool>: each poster writes its own elements, and bits would share words.
    std::vector<std::vector<char>> accepted ((size_t) numPosters, std::vector<char> ((size_t) postsEach, 0));
    std::atomic<int> postersDone { 0 };
    StartLine start;

    std::thread drainer ([&]
    {
        const auto take = [&] (RealtimeLog::Level level, const juce::String& line) { received.take (level, line); };
        while (postersDone.load() < numPosters)
            if (log.drain (take) == 0)
                std::this_thread::yield();
        while (log.drain (take) > 0)
            ;
    });

    std::vector<std::thread> posters;
    for (int p = 0; p < numPosters; ++p)
        posters.emplace_back ([&, p]
        {
            start.waitForTheOthers();
            for (int i = 0; i < postsEach; ++i)
            {
                const auto& r = records[(size_t) p][(size_t) i];
                accepted[(size_t) p][(size_t) i] = log.post (r.level, r.prefix, r.body, r.suffix) ? 1 : 0;
            }
            postersDone.fetch_add (1);
        });
    for (auto& t : posters)
        t.join();
    drainer.join();

    int refused = 0;
    for (int p = 0; p < numPosters; ++p)
        for (int i = 0; i < postsEach; ++i)
        {
            refused += accepted[(size_t) p][(size_t) i] != 0 ? 0 : 1;
            if (received.seen[(size_t) p][(size_t) i] != accepted[(size_t) p][(size_t) i])
                ADD_FAILURE() << "poster " << p << ", record " << i << (accepted[(size_t) p][(size_t) i] != 0 ? " posted" : " refused")
                              << ", arrived " << received.seen[(size_t) p][(size_t) i] << " times";
        }
    EXPECT_EQ (log.getNumDropped(), refused);
    EXPECT_EQ (received.toldDropped, refused) << "the drain told of every record dropped, once";
    EXPECT_EQ (received.total, numPosters * postsEach - refused);
    EXPECT_GT (received.total, 0);
}
} // namespace kavrodaw::test
