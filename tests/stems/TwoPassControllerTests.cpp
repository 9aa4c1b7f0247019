#include "stems/TwoPassController.h"

#include "StemEngineSupport.h"
#include "app/AppSettings.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::stems
{
namespace
{
    struct Seen
    {
        std::vector<SeparationResult> drafts, refined;
        std::vector<float> progress;
        std::vector<bool> runningInside;
    };

    class ControllerTest : public ::testing::Test
    {
    protected:
        kavrodaw::test::TempAppData appData;
        juce::TemporaryFile tempDir;
        juce::File dir, source;
        std::unique_ptr<SeparationEngine> engine;
        std::unique_ptr<StemResultCache> cache;

        void SetUp() override
        {
            cloud::BackendAuthClient::getInstance().resetForTesting();
            dir = tempDir.getFile();
            ASSERT_TRUE (dir.createDirectory());
            source = dir.getChildFile ("song.wav");
            ASSERT_TRUE (test::writeWav (source, test::testSignal (2, 44100 * 2), 44100.0));
            makeEngine (0);
            cache = std::make_unique<StemResultCache> (dir.getChildFile ("cache"));
        }
        void TearDown() override
        {
            engine.reset();
            kavrodaw::test::pumpFor (20);
            dir.deleteRecursively();
        }

        void makeEngine (int delayMs)
        {
            engine.reset();
            engine = std::make_unique<SeparationEngine> (2, 8, 4, test::fakeMaker ({ 0.5f, 0.5f }, delayMs));
            engine->setMode (SeparationMode::Local);
            engine->initialise (dir.getChildFile ("none"));
            auto c = test::waveformConfig (2, 2, 0.1, 0.25, 44100);
            c.modelId = "test-wave";
            c.version = "9.0.0";
            c.stemOrder[0] = StemType::Vocals;
            c.stemOrder[1] = StemType::Other;
            c.modelFile = dir.getChildFile ("m.onnx");
            c.modelFile.replaceWithText ("fake");
            engine->registerModel (c);
        }

        SeparationRequest request() const
        {
            SeparationRequest r;
            r.sourceFile = source;
            r.modelId = "test-wave";
            r.outputDirectory = dir.getChildFile ("song_stems");
            return r;
        }

        TwoPassController::Callbacks callbacks (Seen& seen, TwoPassController& controller)
        {
            TwoPassController::Callbacks c;
            c.onDraftComplete = [&seen, &controller] (SeparationResult r)
            {
                seen.runningInside.push_back (controller.running);
                seen.drafts.push_back (std::move (r));
            };
            c.onRefinedComplete = [&seen, &controller] (SeparationResult r)
            {
                seen.runningInside.push_back (controller.running);
                seen.refined.push_back (std::move (r));
            };
            c.onProgress = [&seen] (JobHandle, float f) { seen.progress.push_back (f); };
            return c;
        }
    };

    TEST_F (ControllerTest, AMissSeparatesOnceAndStoresThenAHitAnswersAtOnce)
    {
        TwoPassController controller (*engine, *cache);
        Seen first;
        controller.start (request(), SeparationQuality::High, callbacks (first, controller));
        EXPECT_TRUE (controller.running);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! first.refined.empty(); }));
        EXPECT_TRUE (first.drafts.empty());
        ASSERT_EQ (first.refined.size(), 1u);
        EXPECT_EQ (first.refined[0].status, JobStatus::Completed) << first.refined[0].errorMessage;
        EXPECT_FALSE (controller.running);
        // Progress as the engine reports it: from 0 up to 1, once.
        ASSERT_FALSE (first.progress.empty());
        EXPECT_TRUE (std::is_sorted (first.progress.begin(), first.progress.end()));
        EXPECT_EQ (first.progress.back(), 1.0f);
        EXPECT_EQ (cache->size(), 1);

        Seen second;
        controller.start (request(), SeparationQuality::High, callbacks (second, controller));
        ASSERT_EQ (second.drafts.size(), 1u);
        ASSERT_EQ (second.refined.size(), 1u);
        EXPECT_EQ (second.runningInside, (std::vector<bool> { false, false }));
        EXPECT_EQ (second.refined[0].status, JobStatus::Completed);
        EXPECT_EQ (second.refined[0].elapsedSeconds, 0.0);
        EXPECT_EQ (second.refined[0].handle.id, 0u);
        EXPECT_EQ (second.refined[0].modelId, "test-wave");
        ASSERT_EQ (second.refined[0].stems.size(), 2u);
        EXPECT_TRUE (second.refined[0].stems[0].file.isAChildOf (dir.getChildFile ("cache")));
        EXPECT_EQ (second.drafts[0].stems[1].file, second.refined[0].stems[1].file);
        EXPECT_FALSE (controller.running);

        // Another quality is a miss; without callbacks its result is still stored.
        controller.start (request(), SeparationQuality::Draft, {});
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return cache->size() == 2; }));
    }

    TEST_F (ControllerTest, RestartsAndCancelsDropTheAbandonedRun)
    {
        makeEngine (15);
        TwoPassController controller (*engine, *cache);
        Seen abandoned, current;
        controller.start (request(), SeparationQuality::Standard, callbacks (abandoned, controller));
        const auto firstHandle = controller.getRefinedHandle();
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! abandoned.progress.empty(); }));
        controller.start (request(), SeparationQuality::Standard, callbacks (current, controller));
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return engine->getJobStatus (firstHandle) == JobStatus::Failed; }));
        const auto abandonedProgress = abandoned.progress.size();
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! current.refined.empty(); }, 20000));
        kavrodaw::test::pumpFor (50);
        EXPECT_EQ (abandoned.progress.size(), abandonedProgress);
        EXPECT_TRUE (abandoned.refined.empty());
        EXPECT_EQ (current.refined.size(), 1u);
        EXPECT_EQ (current.refined[0].status, JobStatus::Completed);

        // cancel, then the job's late completion: nothing reported, nothing stored.
        cache->clear();
        Seen cancelled;
        controller.start (request(), SeparationQuality::Standard, callbacks (cancelled, controller));
        const auto h = controller.getRefinedHandle();
        controller.cancel();
        EXPECT_FALSE (controller.running);
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return engine->getJobStatus (h) == JobStatus::Failed; }));
        kavrodaw::test::pumpFor (50);
        EXPECT_TRUE (cancelled.refined.empty());
        EXPECT_TRUE (cancelled.drafts.empty());
        EXPECT_EQ (cache->size(), 0);
    }

    TEST_F (ControllerTest, FailuresAreReportedOnceAndNeverCached)
    {
        TwoPassController controller (*engine, *cache);

        // A refusal arrives inside start.
        engine->setMode (SeparationMode::Cloud);
        Seen refused;
        controller.start (request(), SeparationQuality::Standard, callbacks (refused, controller));
        ASSERT_EQ (refused.refined.size(), 1u);
        EXPECT_EQ (refused.refined[0].errorMessage, "Sign in to use cloud stem separation.");
        EXPECT_FALSE (controller.running);
        EXPECT_EQ (controller.getRefinedHandle().id, 0u);

        // A job that fails on the pool.
        engine->setMode (SeparationMode::Local);
        auto bad = request();
        bad.sourceFile = dir.getChildFile ("noise.wav");
        bad.sourceFile.replaceWithText ("not audio");
        Seen failed;
        controller.start (bad, SeparationQuality::Standard, callbacks (failed, controller));
        ASSERT_TRUE (kavrodaw::test::pumpUntil ([&] { return ! failed.refined.empty(); }));
        kavrodaw::test::pumpFor (50);
        EXPECT_EQ (failed.refined.size(), 1u);
        EXPECT_EQ (failed.refined[0].status, JobStatus::Failed);
        EXPECT_EQ (cache->size(), 0);
        EXPECT_FALSE (cache->getDirectory().getChildFile (StemResultCache::indexFileName).exists());
    }

    TEST_F (ControllerTest, ADestroyedControllerHearsNothing)
    {
        Seen seen;
        {
            TwoPassController controller (*engine, *cache);
            controller.start (request(), SeparationQuality::Standard, callbacks (seen, controller));
            // Let the job finish so its completion sits in the message queue, then destroy.
            // (Waiting without the message loop: nothing posted is delivered yet.)
            const auto handle = controller.getRefinedHandle();
            for (int i = 0; i < 3000 && engine->getJobStatus (handle) != JobStatus::Failed; ++i)
                juce::Thread::sleep (10);
            ASSERT_EQ (engine->getJobStatus (handle), JobStatus::Failed);
        }
        kavrodaw::test::pumpFor (100);
        EXPECT_TRUE (seen.refined.empty());
        EXPECT_EQ (cache->size(), 0);
    }
} // namespace
} // namespace kavrodaw::stems
