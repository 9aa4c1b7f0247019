#include <gtest/gtest.h>

#include "app/CrashReporter.h"
#include "app/Logger.h"
#include "support/MessagePump.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace kavrodaw;

namespace
{
std::atomic<juce::int64> fakeNowMs { 0 };
juce::int64 fakeClock() { return fakeNowMs.load(); }

/** Collects lines delivered to a sink; safe to keep alive past the fixture through shared ownership. */
struct LineCollector
{
    std::mutex mutex;
    std::vector<juce::String> lines;

    void add (const juce::String& line)
    {
        std::lock_guard<std::mutex> lock (mutex);
        lines.push_back (line);
    }

    std::vector<juce::String> get()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return lines;
    }
};

class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        collector = std::make_shared<LineCollector>();
        Logger::setSink ([c = collector] (const juce::String& line) { c->add (line); });
        Logger::setSentryBreadcrumbsEnabled (true);
        Logger::setClockForTesting (&fakeClock);
        CrashReporter::clearBreadcrumbs();
    }

    void TearDown() override
    {
        test::pumpFor (20);
        Logger::setSink ({});
        Logger::setClockForTesting (nullptr);
        Logger::setSentryBreadcrumbsEnabled (true);
    }

    std::shared_ptr<LineCollector> collector;
};
} // namespace

TEST_F (LoggerTest, PrefixesEachLevelAndRecordsABreadcrumb)
{
    Logger::info ("A: one");
    Logger::warning ("B: two");
    Logger::error ("C: three");
    Logger::info ("");

    const std::vector<juce::String> expected { "[INFO] A: one", "[WARN] B: two", "[ERROR] C: three", "[INFO] " };
    EXPECT_EQ (collector->get(), expected);

    const auto crumbs = CrashReporter::getBreadcrumbs();
    ASSERT_EQ (crumbs.size(), 4u);
    EXPECT_EQ (crumbs[0].type, "default");
    EXPECT_EQ (crumbs[0].message, "A: one");
    EXPECT_EQ (crumbs[0].get ("category"), "logger");
    EXPECT_EQ (crumbs[0].get ("level"), "info");
    EXPECT_EQ (crumbs[1].get ("level"), "warning");
    EXPECT_EQ (crumbs[2].get ("level"), "error");
    EXPECT_EQ (crumbs[3].message, "");

    // A whole body logged in one line: the sink gets it whole, the breadcrumb its start and size.
    CrashReporter::clearBreadcrumbs();
    const auto query = juce::String::repeatedString ("q", 100000);
    Logger::info ("search: " + query);
    EXPECT_EQ (collector->get().back(), "[INFO] search: " + query);
    const auto cut = CrashReporter::getBreadcrumbs();
    ASSERT_EQ (cut.size(), 1u);
    EXPECT_LT (cut[0].message.length(), 1200);
    EXPECT_TRUE (cut[0].message.startsWith ("search: qqq"));
    EXPECT_TRUE (cut[0].message.endsWith (" ... (100008 chars)")) << cut[0].message.getLastCharacters (40);
}

TEST_F (LoggerTest, ThrottleEmitsOnlyAfterTheIntervalSinceTheLastEmittedLine)
{
    struct Step { juce::int64 nowMs; const char* key; int intervalMs; bool emits; };
    const Step steps[] = {
        { 10'000, "k", 1000, true },   // a new key emits at once
        { 10'500, "k", 1000, false },  // within the interval
        { 10'999, "k", 1000, false },  // one before the boundary
        { 11'000, "k", 1000, true },   // at the boundary: emits and restarts
        { 11'500, "K", 1000, true },   // keys differ by case
        { 11'600, "k", 1000, false },
        { 12'000, "k", 1000, true },   // measured from the last emitted line, not the last call
        {  5'000, "k", 1000, false },  // clock set back: dropped ...
        { 12'999, "k", 1000, false },
        { 13'000, "k", 1000, true },   // ... until now - last reaches the interval
        { 13'000, "z", 0, true },      // interval 0 emits every time
        { 13'000, "z", 0, true },
        { 13'000, "n", -5, true },
        { 13'000, "n", -5, true },
    };

    size_t expectedLines = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.key) + " @" + juce::String (step.nowMs));
        fakeNowMs = step.nowMs;
        Logger::throttled (step.key, step.intervalMs, "tick");
        if (step.emits)
            ++expectedLines;
        EXPECT_EQ (collector->get().size(), expectedLines);
    }
    EXPECT_EQ (collector->get().front(), "[INFO] tick");
}

TEST_F (LoggerTest, LinesFromOtherThreadsReachTheSinkThatWasCurrentWhenLogged)
{
    auto second = std::make_shared<LineCollector>();

    std::thread worker ([] { Logger::info ("before"); });
    worker.join();

    // Replace the sink while "before" is still queued for the message thread.
    Logger::setSink ([c = second] (const juce::String& line) { c->add (line); });

    std::thread worker2 ([] { Logger::info ("after"); });
    worker2.join();

    ASSERT_TRUE (test::pumpUntil ([&] { return ! collector->get().empty() && ! second->get().empty(); }));
    EXPECT_EQ (collector->get(), std::vector<juce::String> { "[INFO] before" });
    EXPECT_EQ (second->get(), std::vector<juce::String> { "[INFO] after" });
}

TEST_F (LoggerTest, RemovingTheSinkStopsDeliveryButPostedLinesStillArrive)
{
    std::thread worker ([] { Logger::info ("queued"); });
    worker.join();

    Logger::setSink ({});
    Logger::info ("dropped");

    ASSERT_TRUE (test::pumpUntil ([&] { return ! collector->get().empty(); }));
    test::pumpFor (20);
    EXPECT_EQ (collector->get(), std::vector<juce::String> { "[INFO] queued" });
}

TEST_F (LoggerTest, BreadcrumbSwitchAndSinkAreIndependent)
{
    Logger::setSentryBreadcrumbsEnabled (false);
    Logger::info ("no crumb");
    EXPECT_EQ (collector->get().size(), 1u);
    EXPECT_TRUE (CrashReporter::getBreadcrumbs().empty());

    Logger::setSentryBreadcrumbsEnabled (true);
    Logger::setSink ({});
    Logger::warning ("crumb only");
    const auto crumbs = CrashReporter::getBreadcrumbs();
    ASSERT_EQ (crumbs.size(), 1u);
    EXPECT_EQ (crumbs[0].message, "crumb only");
}

TEST_F (LoggerTest, LinesPostedFromOneThreadArriveInOrder)
{
    std::thread worker ([]
    {
        for (int i = 0; i < 200; ++i)
            Logger::info (juce::String (i));
    });
    worker.join();

    ASSERT_TRUE (test::pumpUntil ([&] { return collector->get().size() == 200; }));
    const auto lines = collector->get();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ (lines[(size_t) i], "[INFO] " + juce::String (i));
}
