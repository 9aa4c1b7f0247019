#include "onboarding/OnboardingTelemetry.h"

#include "app/Logger.h"
#include "support/MessagePump.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kavrodaw::onboarding
{
namespace
{
class OnboardingTelemetryTest : public ::testing::Test
{
protected:
    OnboardingTelemetryTest()
    {
        OnboardingTelemetry::setLogFileForTesting (logFile);
        OnboardingTelemetry::clearLogForTesting();
        Logger::setSink ([this] (const juce::String& line) { log.add (line); });
    }

    ~OnboardingTelemetryTest() override
    {
        Logger::setSink (nullptr);
        OnboardingTelemetry::clearLogForTesting();
        OnboardingTelemetry::setLogFileForTesting ({});
    }

    juce::StringArray lines (const juce::File& file) const
    {
        juce::StringArray result;
        result.addLines (file.loadFileAsString());
        result.removeEmptyStrings();
        return result;
    }

    test::TempAppData appData;
    juce::File logFile = appData.getRoot().getChildFile ("events/onboarding_events.log");
    juce::StringArray log;
};

TEST_F (OnboardingTelemetryTest, ARecordIsOneLineOfTimeEventAndPayload)
{
    const auto when = juce::Time (2026, 2, 9, 7, 5, 3, 42, false);
    juce::DynamicObject::Ptr payload = new juce::DynamicObject();
    payload->setProperty ("text", "two\nlines");
    payload->setProperty ("ratio", 0.5);

    EXPECT_EQ (OnboardingTelemetry::formatLine ("onboarding.step.entered", juce::var (payload.get()), when),
               R"({"ts": "2026-03-09T07:05:03.042Z", "event": "onboarding.step.entered", "payload": {"text": "two\nlines", "ratio": 0.5}})"
               "\n");
    EXPECT_TRUE (OnboardingTelemetry::formatLine ("onboarding.x", {}, when).contains (R"("payload": null})"));
    EXPECT_EQ (OnboardingTelemetry::getDefaultLogFile(), appData.getKavroFolder().getChildFile ("onboarding_events.log"));
}

TEST_F (OnboardingTelemetryTest, RecordingQueuesAndTheTimerWritesInOrder)
{
    OnboardingTelemetry::recordEvent ("onboarding.coordinator.start", "a");
    OnboardingTelemetry::recordEvent ("onboarding.coordinator.complete", 2);
    EXPECT_EQ (logFile.getSize(), 0) << "recording touches no disk";

    ASSERT_TRUE (test::pumpUntil ([this] { return lines (logFile).size() == 2; }));
    const auto written = lines (logFile);
    EXPECT_TRUE (written[0].contains (R"("event": "onboarding.coordinator.start", "payload": "a")"));
    EXPECT_TRUE (written[1].contains (R"("event": "onboarding.coordinator.complete", "payload": 2)"));
}

TEST_F (OnboardingTelemetryTest, TheTimerRunsFromTheFirstQueuedEventUntilAWriteEmptiesTheQueue)
{
    // A queue left empty by the fixture's clearing stops its timer at the next turn.
    ASSERT_TRUE (test::pumpUntil ([] { return ! OnboardingTelemetry::isFlushTimerRunning(); }));

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE (round);
        OnboardingTelemetry::recordEvent ("onboarding.round", round);
        EXPECT_TRUE (OnboardingTelemetry::isFlushTimerRunning());
        ASSERT_TRUE (test::pumpUntil ([&] { return lines (logFile).size() == round && ! OnboardingTelemetry::isFlushTimerRunning(); }));
    }
    // Events from another thread wake it as well, and a write by hand that empties the
    // queue lets it sleep again without writing anything twice.
    std::thread ([] { OnboardingTelemetry::recordEvent ("onboarding.elsewhere"); }).join();
    EXPECT_TRUE (OnboardingTelemetry::isFlushTimerRunning());
    OnboardingTelemetry::flushPending();
    ASSERT_TRUE (test::pumpUntil ([] { return ! OnboardingTelemetry::isFlushTimerRunning(); }));
    const auto written = lines (logFile);
    ASSERT_EQ (written.size(), 3);
    EXPECT_TRUE (written[0].contains (R"("payload": 1)"));
    EXPECT_TRUE (written[1].contains (R"("payload": 2)"));
    EXPECT_TRUE (written[2].contains ("onboarding.elsewhere"));
}

TEST_F (OnboardingTelemetryTest, RedirectingFlushesToTheOldFileFirst)
{
    const auto other = appData.getRoot().getChildFile ("other.log");
    OnboardingTelemetry::recordEvent ("onboarding.first");
    OnboardingTelemetry::setLogFileForTesting (other);
    OnboardingTelemetry::recordEvent ("onboarding.second");
    OnboardingTelemetry::flushPending();

    EXPECT_EQ (lines (logFile).size(), 1);
    EXPECT_TRUE (lines (logFile)[0].contains ("onboarding.first"));
    EXPECT_EQ (lines (other).size(), 1);
    EXPECT_TRUE (lines (other)[0].contains ("onboarding.second"));

    OnboardingTelemetry::setLogFileForTesting ({});
    EXPECT_EQ (OnboardingTelemetry::getActiveLogFile(), OnboardingTelemetry::getDefaultLogFile());
}

TEST_F (OnboardingTelemetryTest, FourThreadsAtOnceGiveWholeLinesInOrderPerThread)
{
    constexpr int perThread = 500;
    std::atomic<int> recording { 4 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &recording]
        {
            for (int i = 0; i < perThread; ++i)
                OnboardingTelemetry::recordEvent ("onboarding.thread." + juce::String (t), i);
            --recording;
        });
    // Two writers at once as well: batches still land in the order they were taken.
    for (int f = 0; f < 2; ++f)
        threads.emplace_back ([&recording]
        {
            while (recording > 0)
                OnboardingTelemetry::flushPending();
        });
    for (auto& thread : threads)
        thread.join();
    OnboardingTelemetry::flushPending();

    const auto written = lines (logFile);
    ASSERT_EQ (written.size(), 4 * perThread);
    int next[4] = {};
    for (const auto& line : written)
    {
        const auto record = juce::JSON::parse (line);
        ASSERT_TRUE (record.isObject()) << line;
        const int thread = record["event"].toString().getLastCharacters (1).getIntValue();
        EXPECT_EQ ((int) record["payload"], next[thread]++) << line;
    }
}

TEST_F (OnboardingTelemetryTest, AnUnwritableFolderDropsTheBatchWithOneWarningAndRecovers)
{
    const auto blocker = appData.getRoot().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    const auto blocked = blocker.getChildFile ("onboarding_events.log");
    OnboardingTelemetry::setLogFileForTesting (blocked);

    for (int batch = 0; batch < 3; ++batch)
    {
        OnboardingTelemetry::recordEvent ("onboarding.lost");
        OnboardingTelemetry::flushPending();
    }
    EXPECT_EQ (log.joinIntoString ("\n").removeCharacters ("\r").indexOf ("cannot create parent dir for " + blocked.getFullPathName()),
               log.joinIntoString ("\n").removeCharacters ("\r").lastIndexOf ("cannot create parent dir for "))
        << "one warning, not one per batch";
    EXPECT_TRUE (log.joinIntoString ("\n").contains ("OnboardingTelemetry: cannot create parent dir for " + blocked.getFullPathName()));

    OnboardingTelemetry::setLogFileForTesting (logFile);
    OnboardingTelemetry::recordEvent ("onboarding.kept");
    OnboardingTelemetry::flushPending();
    ASSERT_EQ (lines (logFile).size(), 1);
    EXPECT_TRUE (lines (logFile)[0].contains ("onboarding.kept"));
}

TEST_F (OnboardingTelemetryTest, ClearingLeavesAnEmptyFileAndAnEmptyQueue)
{
    logFile.deleteFile();
    OnboardingTelemetry::recordEvent ("onboarding.dropped");
    OnboardingTelemetry::clearLogForTesting();
    OnboardingTelemetry::flushPending();
    EXPECT_TRUE (logFile.existsAsFile());
    EXPECT_EQ (logFile.getSize(), 0);
}
} // namespace
} // namespace kavrodaw::onboarding
