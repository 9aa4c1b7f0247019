#pragma once

#include "model/Clip.h"
#include "model/Project.h"
#include "model/Track.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
/** One row of the table every road that sets the tempo (the transport bar, the chat's
    parser, the model's set_tempo call, an agent) is held to: the value as typed or sent,
    whether the road performs it, and the tempo it leaves behind (starting from 120). */
struct TempoRoadCase
{
    const char* value;
    bool accepted;
    double tempo;
};

inline constexpr TempoRoadCase tempoRoadCases[] {
    { "40", true, 40.0 }, { "300", true, 300.0 }, { "400", true, 400.0 }, { "1000", false, 120.0 }, { "NaN", false, 120.0 },
};

/** An audio clip beat matched at 100 BPM on a new track of its own; its stretch ratio. */
inline double* addBeatMatchedClip (model::Project& project)
{
    auto* track = project.addTrack ("Loop", model::TrackType::audio);
    auto clip = std::make_unique<model::Clip> ("c", model::ClipType::audio, model::TimeRange { 0, 0, 4, 0 });
    auto& audio = clip->getOrCreateAudioData();
    audio.beatMatchApplied = true;
    audio.detectedBpm = 100.0f;
    return &track->addClip (std::move (clip))->getAudioData()->timeStretchRatio;
}

/** Before a road runs a case: tempo 120, the clip unstretched, no undo history. */
inline void resetTempoRoad (model::Project& project, double& ratio, juce::UndoManager& undo)
{
    project.setTempo (120.0);
    ratio = 1.0;
    undo.clearUndoHistory();
}

/** After: the case's tempo and stretch and one undo step ("Set tempo") that restores
    both, or, for a refused value, nothing changed and no step. */
inline void expectTempoRoadOutcome (const TempoRoadCase& c, model::Project& project, const double& ratio, juce::UndoManager& undo)
{
    EXPECT_DOUBLE_EQ (project.getTempo(), c.tempo);
    EXPECT_DOUBLE_EQ (ratio, c.accepted ? c.tempo / 100.0 : 1.0);
    EXPECT_EQ (undo.canUndo(), c.accepted);
    if (! c.accepted)
        return;
    EXPECT_EQ (undo.getUndoDescription(), "Set tempo");
    ASSERT_TRUE (undo.undo());
    EXPECT_DOUBLE_EQ (project.getTempo(), 120.0);
    EXPECT_DOUBLE_EQ (ratio, 1.0);
    EXPECT_FALSE (undo.canUndo());
}
} // namespace kavrodaw::test
