#include "app/JobControl.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::test
{
namespace
{
// A cancel reaches the call the job waits on at once, and a call attached after the
// cancel is cut as it is attached; a second cancel, or one after the end, does nothing.
TEST (JobControl, ACancelCutsTheAttachedCallOnceAndLateCallsAtOnce)
{
    JobControl job (7);
    EXPECT_EQ (job.getId(), 7u);
    EXPECT_EQ (job.getStatus(), JobStatus::Queued);
    job.start();
    EXPECT_EQ (job.getStatus(), JobStatus::Running);

    int cuts = 0;
    job.attach ([&cuts] { ++cuts; });
    job.cancel();
    job.cancel();
    EXPECT_EQ (cuts, 1);
    EXPECT_TRUE (job.isCancelled());
    EXPECT_TRUE (job.cancelFlag()->load());

    int lateCuts = 0;
    job.attach ([&lateCuts] { ++lateCuts; });
    EXPECT_EQ (lateCuts, 1);

    // The job's own failure after the cancel is reported as the cancel.
    EXPECT_TRUE (job.finish (JobStatus::Failed, "the stream ended"));
    EXPECT_EQ (job.getStatus(), JobStatus::Cancelled);
    EXPECT_EQ (job.getOutcomeText(), "the stream ended");

    JobControl done;
    int doneCuts = 0;
    done.attach ([&doneCuts] { ++doneCuts; });
    EXPECT_TRUE (done.finish (JobStatus::Completed));
    done.cancel();
    EXPECT_EQ (doneCuts, 0);
    EXPECT_FALSE (done.isCancelled());
    EXPECT_EQ (done.getStatus(), JobStatus::Completed);
}

TEST (JobControl, TheFirstFinishWinsAndProgressStaysInRange)
{
    const struct
    {
        JobStatus first, second;
        JobStatus expected;
    } cases[] = {
        { JobStatus::Completed, JobStatus::Failed, JobStatus::Completed },
        { JobStatus::Failed, JobStatus::Completed, JobStatus::Failed },
        { JobStatus::Running, JobStatus::Completed, JobStatus::Failed }, // not an end: taken as a failure
    };
    for (const auto& c : cases)
    {
        JobControl job;
        EXPECT_TRUE (job.finish (c.first, "first"));
        EXPECT_FALSE (job.finish (c.second, "second"));
        EXPECT_EQ (job.getStatus(), c.expected);
        EXPECT_EQ (job.getOutcomeText(), "first");
        job.start();
        EXPECT_EQ (job.getStatus(), c.expected);
    }

    JobControl job;
    for (const auto& [given, kept] : { std::pair { 0.5f, 0.5f }, { -1.0f, 0.0f }, { 7.0f, 1.0f }, { std::nanf (""), 1.0f } })
    {
        job.setProgress (given);
        EXPECT_FLOAT_EQ (job.getProgress(), kept);
    }
}

// A cancel racing the job's last step: one outcome, whichever came first, reported once.
TEST (JobControl, ACancelRacingTheLastStepGivesOneOutcome)
{
    for (int round = 0; round < 200; ++round)
    {
        JobControl job;
        job.start();
        std::atomic<int> reported { 0 };
        std::thread canceller ([&] { job.cancel(); });
        std::thread worker ([&]
        {
            if (job.finish (JobStatus::Completed))
                ++reported;
        });
        canceller.join();
        worker.join();
        EXPECT_EQ (reported.load(), 1);
        EXPECT_TRUE (job.getStatus() == JobStatus::Completed || job.getStatus() == JobStatus::Cancelled);
        EXPECT_FALSE (job.finish (JobStatus::Failed));
    }
}
} // namespace
} // namespace kavrodaw::test
