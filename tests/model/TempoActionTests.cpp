#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/ModelRanges.h"
#include "model/Project.h"
#include "model/TempoActions.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <limits>

namespace kavrodaw::model
{
namespace
{
struct TempoActionTest : ::testing::Test
{
    TempoActionTest()
    {
        auto* track = project.addTrack ("Loop", TrackType::audio);
        matched = addClip (*track, true, false);
        off = addClip (*track, true, true);
        unmatched = addClip (*track, false, false);
    }

    static double* addClip (Track& track, bool beatMatched, bool detectionOff)
    {
        auto clip = std::make_unique<Clip> ("c", ClipType::audio, TimeRange { 0, 0, 4, 0 });
        auto& audio = clip->getOrCreateAudioData();
        audio.beatMatchApplied = beatMatched;
        audio.beatDetectionDisabled = detectionOff;
        audio.detectedBpm = 100.0f;
        audio.timeStretchRatio = 0.5;
        return &track.addClip (std::move (clip))->getAudioData()->timeStretchRatio;
    }

    Project project;
    juce::UndoManager undoManager { 30000, 30 };
    ActionExecutor executor { undoManager };
    double* matched = nullptr;
    double* off = nullptr;
    double* unmatched = nullptr;
};
} // namespace

TEST_F (TempoActionTest, ClampsToTheOneRangeAndUndoesTempoAndStretchTogether)
{
    struct Case { double bpm, tempo; };
    for (const auto& c : { Case { 0.0, ranges::minEditBpm }, Case { -40.0, ranges::minEditBpm }, Case { 1.0e308, ranges::maxBpm },
                           Case { 400.0, 400.0 }, Case { std::numeric_limits<double>::quiet_NaN(), 120.0 } })
    {
        SCOPED_TRACE (c.bpm);
        ASSERT_TRUE (executor.perform (std::make_unique<SetTempoAction> (project, c.bpm)));
        EXPECT_DOUBLE_EQ (project.getTempo(), c.tempo);
        EXPECT_DOUBLE_EQ (*matched, c.tempo / 100.0);
        EXPECT_DOUBLE_EQ (*off, 0.5);
        EXPECT_DOUBLE_EQ (*unmatched, 0.5);
        ASSERT_TRUE (executor.undo());
        EXPECT_DOUBLE_EQ (project.getTempo(), 120.0);
        EXPECT_DOUBLE_EQ (*matched, 0.5);
    }
    EXPECT_FALSE (SetTempoAction::accepts (19.99));
    EXPECT_FALSE (SetTempoAction::accepts (std::numeric_limits<double>::infinity()));
    EXPECT_TRUE (SetTempoAction::accepts (ranges::maxBpm));
}

TEST_F (TempoActionTest, StepsOfOneGestureUndoAsOneAndOtherEditsBreakTheRun)
{
    const int gesture = SetTempoAction::newGesture();
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (executor.perform (std::make_unique<SetTempoAction> (project, 60.0 + i, gesture)));
    EXPECT_DOUBLE_EQ (project.getTempo(), 259.0);
    EXPECT_DOUBLE_EQ (*matched, 2.59);

    // Another gesture, and a step without one, each open their own step.
    ASSERT_TRUE (executor.perform (std::make_unique<SetTempoAction> (project, 90.0, SetTempoAction::newGesture())));
    ASSERT_TRUE (executor.perform (std::make_unique<SetTempoAction> (project, 95.0)));
    ASSERT_TRUE (executor.perform (std::make_unique<SetTempoAction> (project, 96.0)));

    for (const double expected : { 95.0, 90.0, 259.0, 120.0 })
    {
        ASSERT_TRUE (executor.undo());
        EXPECT_DOUBLE_EQ (project.getTempo(), expected);
    }
    EXPECT_DOUBLE_EQ (*matched, 0.5);
    EXPECT_FALSE (undoManager.canUndo());

    ASSERT_TRUE (executor.redo());
    EXPECT_DOUBLE_EQ (project.getTempo(), 259.0);
    EXPECT_DOUBLE_EQ (*matched, 2.59);
}
} // namespace kavrodaw::model
