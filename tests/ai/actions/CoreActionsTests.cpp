#include "ai/actions/CoreActions.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace kavrodaw::ai
{
namespace
{
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

struct CoreActionsTest : ::testing::Test
{
    model::Project project;
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager };
};
} // namespace

TEST_F (CoreActionsTest, TimeSignatureIsClampedAndUndoneToTheValueAtConstruction)
{
    struct Signature { int n, d, expectedN, expectedD; };
    // The tempo map keeps denominators powers of two: 3 is stored as 4.
    for (const auto& s : { Signature { 7, 0, 7, 1 }, Signature { 40, 3, 32, 4 }, Signature { 7, 8, 7, 8 } })
    {
        EXPECT_TRUE (executor.perform (std::make_unique<SetTimeSignatureAction> (project, s.n, s.d)));
        EXPECT_EQ (project.getTempoMap().getTimeSignature(), std::make_pair (s.expectedN, s.expectedD));
        EXPECT_TRUE (executor.undo());
        EXPECT_EQ (project.getTempoMap().getTimeSignature(), std::make_pair (4, 4));
    }
}

TEST_F (CoreActionsTest, CreateTracksNotifiesOnceAndRedoBringsBackTheSameTracks)
{
    project.addTrack ("Existing", model::TrackType::audio);
    kavrodaw::test::pumpPostedMessages(); // the add's own change message goes before the counting starts

    ChangeCounter counter;
    project.addChangeListener (&counter);

    auto action = std::make_unique<CreateTracksAction> (
        project, std::vector<std::pair<juce::String, model::TrackType>> { { "A", model::TrackType::audio },
                                                                          { "B", model::TrackType::midi },
                                                                          { "C", model::TrackType::folder } });
    auto* raw = action.get();
    EXPECT_TRUE (executor.perform (std::move (action)));
    EXPECT_EQ (counter.changes, 1);
    ASSERT_EQ (project.getNumTracks(), 4);
    const auto ids = raw->getCreatedTrackIds();
    project.getTrack (ids[1])->setVolumeDb (-7.0f);

    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (project.getNumTracks(), 1);

    EXPECT_TRUE (executor.redo());
    ASSERT_EQ (project.getNumTracks(), 4);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ (project.getTrackByIndex ((int) i + 1)->getId(), ids[i]);
    EXPECT_FLOAT_EQ (project.getTrack (ids[1])->getVolumeDb(), -7.0f);

    project.removeChangeListener (&counter);

    EXPECT_FALSE (executor.perform (std::make_unique<CreateTracksAction> (
        project, std::vector<std::pair<juce::String, model::TrackType>> {})));
}

TEST_F (CoreActionsTest, ExclusiveMuteChangesEveryOtherTrackAndUndoRestoresEachState)
{
    auto* a = project.addTrack ("A", model::TrackType::audio);
    auto* b = project.addTrack ("B", model::TrackType::audio);
    auto* c = project.addTrack ("C", model::TrackType::audio);
    auto* d = project.addTrack ("D", model::TrackType::audio);
    b->setMuted (true);

    EXPECT_TRUE (executor.perform (std::make_unique<BatchMuteAction> (project, std::vector<juce::Uuid> { a->getId(), b->getId() }, true, true)));
    EXPECT_EQ (executor.getUndoDescription(), "Mute tracks");
    EXPECT_FALSE (a->isMuted());
    EXPECT_TRUE (b->isMuted());
    EXPECT_TRUE (c->isMuted());
    EXPECT_TRUE (d->isMuted());

    EXPECT_TRUE (executor.undo());
    EXPECT_FALSE (a->isMuted());
    EXPECT_TRUE (b->isMuted());
    EXPECT_FALSE (c->isMuted());
    EXPECT_FALSE (d->isMuted());
}

TEST_F (CoreActionsTest, RecordQuantizeSetsOnlyWhatIsAskedAndClampsTheGrid)
{
    project.recordQuantizeEnabled = true;
    EXPECT_TRUE (executor.perform (std::make_unique<SetRecordQuantizeAction> (project, false, false, true, 0.001)));
    EXPECT_TRUE (project.recordQuantizeEnabled);
    EXPECT_DOUBLE_EQ (project.recordQuantizeGridBeats, 0.015625);
    EXPECT_TRUE (executor.undo());
    EXPECT_DOUBLE_EQ (project.recordQuantizeGridBeats, 0.25);
}

TEST_F (CoreActionsTest, CreateBusUndoRemovesItsBusAndRedoBringsTheSameBusBack)
{
    auto* other = project.addBus ("Other", model::BusType::submix);
    auto action = std::make_unique<CreateBusAction> (project, "FX", model::BusType::auxSend);
    auto* raw = action.get();
    EXPECT_TRUE (executor.perform (std::move (action)));
    const auto id = raw->getCreatedBusId();
    ASSERT_NE (project.getBus (id), nullptr);
    EXPECT_EQ (project.getBus (id)->getType(), model::BusType::auxSend);

    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (project.getBus (id), nullptr);
    EXPECT_EQ (project.getBus (other->getId()), other);

    EXPECT_TRUE (executor.redo());
    EXPECT_NE (project.getBus (id), nullptr);
    EXPECT_EQ (project.getNumBuses(), 2);
}

TEST_F (CoreActionsTest, RouteActions)
{
    auto* track = project.addTrack ("A", model::TrackType::audio);
    auto* bus = project.addBus ("Bus", model::BusType::submix);

    EXPECT_TRUE (executor.perform (std::make_unique<RouteTrackToBusAction> (project, track->getId(), bus->getId())));
    EXPECT_EQ (track->getRouting().getOutputBusId(), bus->getId());
    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (track->getRouting().getOutputBusId().isNull());
    EXPECT_FALSE (executor.perform (std::make_unique<RouteTrackToBusAction> (project, juce::Uuid(), bus->getId())));
}
} // namespace kavrodaw::ai
