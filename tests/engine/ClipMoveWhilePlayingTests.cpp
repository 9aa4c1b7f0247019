#include "engine/support/EngineFixture.h"

#include "model/ClipActions.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
TEST (EngineClipMove, AClipMovedToAnotherTrackWhilePlayingKeepsPlayingTheSameObject)
{
    EngineFixture f (48000.0, 512);
    auto& from = f.addTrack (model::TrackType::audio, "From");
    auto& to = f.addTrack (model::TrackType::audio, "To");
    const auto path = f.writeSine ("sine", 1000.0, 4.0, 0.5f);
    auto& clip = f.addAudioClip (from, path, 0.0, 8.0);
    auto* held = &clip;
    f.rebuild();
    play (f);

    const auto before = f.render (24000);
    ASSERT_GT (peakOf (before[0], 1000, 24000), 0.3f);

    // The move keeps the object: the render data published before it still
    // points at a live clip (AddressSanitizer would report a freed one), and
    // after the rebuild the clip sounds from its new track.
    model::MoveClipAction move (f.project, held->getId(), to.getId(), 0.0);
    ASSERT_TRUE (move.perform());
    ASSERT_EQ (to.getClip (held->getId()), held);

    const auto during = f.render (4096);
    f.rebuild();
    const auto after = f.render (24000);
    EXPECT_GT (peakOf (after[0], 0, 24000), 0.3f);

    ASSERT_TRUE (move.undo());
    ASSERT_EQ (from.getClip (held->getId()), held);
    f.rebuild();
    const auto back = f.render (24000);
    EXPECT_GT (peakOf (back[0], 0, 24000), 0.3f);
    (void) during;
}
} // namespace kavrodaw::test
