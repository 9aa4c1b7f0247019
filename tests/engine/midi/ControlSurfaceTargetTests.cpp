#include "engine/midi/ControlSurfaceTarget.h"

#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/MarkerTrack.h"
#include "model/Project.h"
#include "model/Track.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace kavrodaw;
using namespace kavrodaw::control;
using A = ControlSurfaceAction;
using namespace std::chrono_literals;

namespace
{
/** A project of three tracks, its transport and a target on a clock the test moves. */
struct TargetFixture : public ::testing::Test
{
    TargetFixture()
    {
        for (auto* name : { "One", "Two", "Three" })
            project.addTrack (name, model::TrackType::midi);
        target.setClock ([this] { return now; });
        target.setTransport (&transport);
        target.setProject (&project);
        target.setActionExecutor (&executor);
        project.markClean();
    }

    void press (A action, int trackIndex = -1)
    {
        ControlEvent e;
        e.action = action;
        e.trackIndex = trackIndex;
        e.isButton = true;
        e.pressed = true;
        target.handleEvent (e);
    }

    void tapAfter (std::chrono::milliseconds gap)
    {
        now += gap;
        press (A::tempoTap);
    }

    model::Track& track (int i) { return *project.getTrackByIndex (i); }

    test::TempAppData appData;
    model::Project project;
    TransportController transport { project.getTransportState(), project.getTempoMap() };
    juce::UndoManager undo;
    model::ActionExecutor executor { undo };
    ControlSurfaceTarget target;
    ControlSurfaceTarget::TimePoint now = ControlSurfaceTarget::TimePoint (100s);
};
} // namespace

TEST_F (TargetFixture, ReleasesDoNothingAndPressesMarkTheProjectDirty)
{
    ControlEvent release;
    release.action = A::trackMute;
    release.trackIndex = 0;
    release.isButton = true;
    target.handleEvent (release);
    EXPECT_FALSE (track (0).isMuted());
    EXPECT_FALSE (project.isDirty());

    ControlEvent none;
    none.isAbsolute = true;
    target.handleEvent (none);
    EXPECT_FALSE (project.isDirty());

    // No transport, but a project: play still marks the project dirty.
    target.setTransport (nullptr);
    press (A::transportPlay);
    EXPECT_TRUE (project.isDirty());
    EXPECT_FALSE (transport.isPlaying());

    target.setTransport (&transport);
    press (A::transportPlay);
    EXPECT_TRUE (transport.isPlaying());
    press (A::transportStop);
    EXPECT_FALSE (transport.isPlaying());
}

TEST_F (TargetFixture, LocatesByBarsAndMarkers)
{
    transport.setPosition (2.0);
    press (A::transportRewind);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 0.0);
    transport.setPosition (2.0);
    press (A::transportFastForward);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 6.0);
    press (A::transportReturnToZero);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 0.0);

    project.getMarkerTrack()->addMarker ("A", 4.0, juce::Colours::red);
    project.getMarkerTrack()->addMarker ("B", 8.0, juce::Colours::red);
    transport.setPosition (8.0);
    press (A::markerPrevious);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 4.0);
    transport.setPosition (8.0);
    press (A::markerNext);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 8.0);
    transport.setPosition (7.9999995);
    press (A::markerNext);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 7.9999995);
    transport.setPosition (3.0);
    press (A::markerPrevious);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 0.0);
}

TEST_F (TargetFixture, TapTempoAveragesRecentTapsAndRestartsAfterAPause)
{
    const double initial = project.getTempoMap().getTempo();
    press (A::tempoTap);
    EXPECT_DOUBLE_EQ (project.getTempoMap().getTempo(), initial);
    tapAfter (500ms);
    EXPECT_NEAR (project.getTempoMap().getTempo(), 120.0, 1e-9);
    tapAfter (500ms);
    EXPECT_NEAR (project.getTempoMap().getTempo(), 120.0, 1e-9);

    // 2.5 s later a new series starts: one tap sets nothing, the next pair does.
    tapAfter (2500ms);
    EXPECT_NEAR (project.getTempoMap().getTempo(), 120.0, 1e-9);
    tapAfter (1000ms);
    EXPECT_NEAR (project.getTempoMap().getTempo(), 60.0, 1e-9);

    // Taps 0.01 s or 0.05 s apart (6000, 1200 BPM) are past the model's range and change
    // nothing; 0.1 s apart give 600, which the one tempo action takes as it is.
    tapAfter (2500ms);
    tapAfter (10ms);
    tapAfter (10ms);
    EXPECT_NEAR (project.getTempoMap().getTempo(), 60.0, 1e-9);
    tapAfter (2500ms);
    tapAfter (50ms);
    EXPECT_NEAR (project.getTempoMap().getTempo(), 60.0, 1e-9);
    tapAfter (2500ms);
    tapAfter (100ms);
    EXPECT_NEAR (project.getTempoMap().getTempo(), 600.0, 1e-9);

    // Only the last six taps count: five intervals of 0.5 s after a slow one.
    tapAfter (2500ms);
    tapAfter (1500ms);
    for (int i = 0; i < 5; ++i)
        tapAfter (500ms);
    EXPECT_NEAR (project.getTempoMap().getTempo(), 120.0, 1e-9);

    // Each run of taps is one undo step: undo leaves the tempo the run found.
    ASSERT_TRUE (undo.undo());
    EXPECT_NEAR (project.getTempoMap().getTempo(), 600.0, 1e-9);
    ASSERT_TRUE (undo.undo());
    EXPECT_NEAR (project.getTempoMap().getTempo(), 60.0, 1e-9);
}

TEST_F (TargetFixture, ScrubAccelerationDoublesToSixtyFourAndResetsAfterAPause)
{
    const auto scrub = [&] (std::chrono::milliseconds gap, int delta)
    {
        now += gap;
        ControlEvent e;
        e.action = A::playheadScrub;
        e.isRelative = true;
        e.delta = delta;
        target.handleEvent (e);
        return target.getScrubAcceleration();
    };

    transport.setPosition (10000.0);
    EXPECT_EQ (scrub (1000ms, 1), 1);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 10001.0);
    std::vector<int> accelerations;
    for (int i = 0; i < 8; ++i)
        accelerations.push_back (scrub (10ms, 1));
    EXPECT_EQ (accelerations, (std::vector<int> { 2, 4, 8, 16, 32, 64, 64, 64 }));
    EXPECT_EQ (scrub (130ms, -1), 1);
    EXPECT_EQ (scrub (30ms, -1), 2);
    EXPECT_EQ (scrub (59ms, -1), 3);
    EXPECT_EQ (scrub (60ms, -1), 3);
    EXPECT_EQ (scrub (120ms, -1), 3);
    EXPECT_EQ (scrub (121ms, -1), 1);

    // The playhead never goes below 0; a delta of 0 does nothing at all.
    scrub (1000ms, -100000);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 0.0);
    project.markClean();
    scrub (10ms, 0);
    EXPECT_FALSE (project.isDirty());
}

TEST_F (TargetFixture, SelectionStaysWithinTheTracks)
{
    EXPECT_EQ (target.getSelectedTrackIndex(), 0);
    press (A::trackSelect, 2);
    EXPECT_EQ (target.getSelectedTrackIndex(), 2);
    press (A::trackSelectNext);
    EXPECT_EQ (target.getSelectedTrackIndex(), 2);
    press (A::trackSelect, 3);
    EXPECT_EQ (target.getSelectedTrackIndex(), 2);

    press (A::trackSelect, 0);
    press (A::trackSelectPrevious);
    EXPECT_EQ (target.getSelectedTrackIndex(), 0);

    ControlEvent e;
    e.action = A::trackSelectPrevious;
    e.isRelative = true;
    e.delta = 1;
    target.handleEvent (e);
    EXPECT_EQ (target.getSelectedTrackIndex(), 1);
    e.delta = 50;
    target.handleEvent (e);
    EXPECT_EQ (target.getSelectedTrackIndex(), 2);

    model::Project empty;
    target.setProject (&empty);
    EXPECT_EQ (target.getSelectedTrackIndex(), -1);
    press (A::selectedMute);
    press (A::trackSelectNext);
    EXPECT_EQ (target.getSelectedTrackIndex(), -1);
    target.setProject (&project);
}

TEST_F (TargetFixture, TogglesLevelsAndPansReachTheModelAndTellItsListeners)
{
    struct Counter final : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    project.addChangeListener (&counter);

    press (A::trackArm, 1);
    EXPECT_TRUE (track (1).isArmed());
    EXPECT_EQ (counter.count, 1);
    press (A::trackSelect, 2);
    press (A::selectedSolo);
    EXPECT_TRUE (track (2).isSoloed());
    press (A::selectedMute);
    press (A::selectedMute);
    EXPECT_FALSE (track (2).isMuted());
    EXPECT_EQ (counter.count, 4);
    press (A::trackMute, 7); // no such track
    EXPECT_EQ (counter.count, 4);

    press (A::transportLoop);
    EXPECT_TRUE (project.getTransportState().isLooping());
    press (A::metronome);
    EXPECT_TRUE (project.getTransportState().isMetronomeEnabled());
    EXPECT_EQ (counter.count, 6);
    project.removeChangeListener (&counter);

    const auto absolute = [&] (A action, int trackIndex, float value)
    {
        ControlEvent e;
        e.action = action;
        e.trackIndex = trackIndex;
        e.isAbsolute = true;
        e.value = value;
        target.handleEvent (e);
    };
    absolute (A::trackVolume, 0, 0.5f);
    EXPECT_FLOAT_EQ (track (0).getVolumeDb(), -27.0f);
    absolute (A::trackVolume, 0, 1.0f);
    EXPECT_FLOAT_EQ (track (0).getVolumeDb(), 6.0f);
    absolute (A::trackVolume, 0, 7.0f);
    EXPECT_FLOAT_EQ (track (0).getVolumeDb(), 6.0f);
    absolute (A::trackPan, 1, 0.25f);
    EXPECT_FLOAT_EQ (track (1).getPan(), -0.5f);
    absolute (A::selectedVolume, -1, 0.0f);
    EXPECT_FLOAT_EQ (track (2).getVolumeDb(), -60.0f);
    absolute (A::masterVolume, -1, 1.0f);
    EXPECT_FLOAT_EQ (project.getMasterBus()->getVolumeDb(), 6.0f);
    absolute (A::trackVolume, 9, 0.0f); // out of range: nothing

    // With clips up to beat 16, an absolute scrub of 0.5 goes to beat 8.
    project.getMarkerTrack()->addMarker ("End", 16.0, juce::Colours::red);
    absolute (A::playheadScrub, -1, 0.5f);
    EXPECT_DOUBLE_EQ (transport.getPositionBeats(), 8.0);

    const auto relative = [&] (A action, int trackIndex, int delta)
    {
        ControlEvent e;
        e.action = action;
        e.trackIndex = trackIndex;
        e.isRelative = true;
        e.delta = delta;
        target.handleEvent (e);
    };
    relative (A::masterVolume, -1, -4);
    EXPECT_FLOAT_EQ (project.getMasterBus()->getVolumeDb(), 4.0f);
    relative (A::masterVolume, -1, 100);
    EXPECT_FLOAT_EQ (project.getMasterBus()->getVolumeDb(), 6.0f);
    relative (A::trackPan, 1, -63);
    EXPECT_FLOAT_EQ (track (1).getPan(), -1.0f);
    relative (A::trackPan, 1, 5);
    EXPECT_NEAR (track (1).getPan(), -0.9f, 1e-6);
    relative (A::selectedVolume, -1, 3);
    EXPECT_FLOAT_EQ (track (2).getVolumeDb(), -58.5f);
}
