// The master strip's fader, pan and mute are the project's master bus's: undo steps, heard
// through the engine's master gain, saved and opened with the project, and back at 0 dB in a
// new project. They used to move a stand-in track that the file and the sound never saw (the
// fader only while the mixer showed), and the strip showed record and monitor buttons that lit
// and did nothing.

#include "MixerTestSupport.h"

#include "engine/processors/BusProcessor.h"
#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/TrackActions.h"
#include "ui/mixer/MixerPanel.h"

#include <cmath>

namespace kavrodaw::ui::test::mastercontrols
{
namespace
{
    using kavrodaw::test::EngineFixture;

    juce::uint32 fakeNowMs = 0;
    juce::uint32 fakeClock() { return fakeNowMs; }

    /** The RMS of one output channel over a quarter second from the song's start. */
    float levelOf (EngineFixture& f, int channel = 0)
    {
        f.engine.getTransportController()->setPosition (0.0);
        const auto out = f.render (12000);
        double sum = 0.0;
        for (const auto x : out[(size_t) channel])
            sum += (double) x * x;
        return (float) std::sqrt (sum / (double) out[(size_t) channel].size());
    }

    /** Runs the message loop (where the engine hears the project's changes) until the channel's
        level is within a hundredth of the dry level of the one asked for; the last level heard. */
    float waitForLevel (EngineFixture& f, float wanted, float dry, int channel = 0)
    {
        float level = 0.0f;
        (void) kavrodaw::test::pumpUntil ([&]
        {
            level = levelOf (f, channel);
            return std::abs (level - wanted) <= 0.01f * dry;
        });
        return level;
    }

    float gainOf (float db) { return std::pow (10.0f, db / 20.0f); }

    /** A constant 0.5 on one track, playing, a mixer over it with the project's history. */
    struct MasterFixture
    {
        MasterFixture()
        {
            auto& track = f.addTrack (model::TrackType::audio, "Tone");
            const std::vector<float> dc (48000 * 8, 0.5f);
            f.addAudioClip (track, f.writeChannels ("dc", { dc, dc }), 0.0, 16.0);
            f.rebuild();
            kavrodaw::test::play (f, 0.0);
            dry = levelOf (f);
            panel.setPluginManager (f.plugins.get());
            panel.setActionExecutor (&executor);
            panel.setSize (1000, 600);
            model::FaderMoveAction::setClockForTesting (&fakeClock);
        }

        ~MasterFixture() { model::FaderMoveAction::setClockForTesting (nullptr); }

        ScopedLook look;
        EngineFixture f;
        float dry = 0.0f;
        juce::UndoManager undoManager;
        model::ActionExecutor executor { undoManager, f.project };
        MixerPanel panel { f.project, f.engine };
        ChannelStripComponent& strip = *panel.masterStrip;
    };

    /** A choice of a strip's meter menu and the level its meter should then show. */
    struct MeterChoice
    {
        int menuItem;
        const char* shown;
        float peak;
    };

    /** Picks each choice from the strip's meter menu, starts its held peak again, and checks
        that the meter (both sides) and the held peak show the choice's level. */
    void expectMeterChoicesShow (MasterFixture& m, ChannelStripComponent& strip, std::initializer_list<MeterChoice> choices)
    {
        for (const auto& c : choices)
        {
            SCOPED_TRACE (c.shown);
            strip.handleMeterMenuResult (c.menuItem);
            strip.handleMeterMenuResult (3); // the held peak starts again at this point
            EXPECT_TRUE (kavrodaw::test::pumpUntil ([&]
            {
                (void) levelOf (m.f);
                m.panel.uiTick (2);
                return std::abs (strip.levelMeter.getPeakL() - c.peak) < 0.01f && std::abs (strip.levelMeter.getPeakR() - c.peak) < 0.01f;
            })) << strip.levelMeter.getPeakL() << " shown for " << c.peak;
            EXPECT_NEAR (strip.levelMeter.getHoldL(), c.peak, 0.01f) << "the peak held where the meter shows";
        }
    }
} // namespace

TEST (MasterStripControls, TheFaderPanAndMuteAreTheMasterBussHeardAsUndoStepsAndShownWhenChangedElsewhere)
{
    MasterFixture m;
    auto& f = m.f;
    auto& strip = m.strip;
    auto* master = f.project.getMasterBus();
    ASSERT_GT (m.dry, 0.1f);

    // A fader drag to -12 dB: one step, the project changed, heard at once.
    f.project.markClean();
    fakeNowMs = 1000;
    for (const auto db : { -3.0, -7.5, -12.0 })
    {
        strip.volumeFader.setValue (db, juce::sendNotificationSync);
        fakeNowMs += 100;
    }
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -12.0f);
    EXPECT_TRUE (f.project.isDirty());
    EXPECT_EQ (m.undoManager.getUndoDescription(), "Move fader");
    EXPECT_NEAR (waitForLevel (f, m.dry * gainOf (-12.0f), m.dry), m.dry * gainOf (-12.0f), 0.01f * m.dry);

    // M: silent, as a step of its own; the strip's own mute lights with the bus.
    fakeNowMs += 100;
    strip.muteButton.setToggleState (true, juce::dontSendNotification);
    strip.muteButton.onClick();
    EXPECT_TRUE (master->isMuted());
    EXPECT_NEAR (waitForLevel (f, 0.0f, m.dry), 0.0f, 0.01f * m.dry);

    // The pan is a balance: full right leaves the right side at the fader's level.
    ASSERT_TRUE (m.executor.undo());
    EXPECT_FALSE (master->isMuted());
    fakeNowMs += 10000;
    strip.panKnob.setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (master->getPan(), 1.0f);
    EXPECT_NEAR (waitForLevel (f, m.dry * gainOf (-12.0f), m.dry, 1), m.dry * gainOf (-12.0f), 0.01f * m.dry);
    EXPECT_NEAR (levelOf (f, 0), 0.0f, 0.01f * m.dry);

    // Each undo puts back the one control its gesture moved, heard and shown in the strip.
    ASSERT_TRUE (m.executor.undo());
    EXPECT_FLOAT_EQ (master->getPan(), 0.0f);
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -12.0f);
    ASSERT_TRUE (m.executor.undo());
    EXPECT_FLOAT_EQ (master->getVolumeDb(), 0.0f);
    EXPECT_NEAR (waitForLevel (f, m.dry, m.dry), m.dry, 0.01f * m.dry);
    strip.refreshFromTimer();
    EXPECT_DOUBLE_EQ (strip.volumeFader.getValue(), 0.0);
    EXPECT_DOUBLE_EQ (strip.panKnob.getValue(), 0.0);
    EXPECT_FALSE (m.undoManager.canUndo()) << "the drag was one step";

    ASSERT_TRUE (m.executor.redo());
    EXPECT_NEAR (waitForLevel (f, m.dry * gainOf (-12.0f), m.dry), m.dry * gainOf (-12.0f), 0.01f * m.dry);
    strip.refreshFromTimer();
    EXPECT_DOUBLE_EQ (strip.volumeFader.getValue(), -12.0);

    // The master bus muted by another road: the strip's M lights on the next refresh.
    master->setMuted (true);
    strip.refreshFromTimer();
    EXPECT_TRUE (strip.muteButton.getToggleState());
}

TEST (MasterStripControls, TheLevelIsSavedAndOpenedWithTheProjectAndANewProjectStartsAtZeroDecibels)
{
    MasterFixture m;
    auto& f = m.f;
    auto& strip = m.strip;

    strip.volumeFader.setValue (-12.0, juce::sendNotificationSync);
    const auto saved = f.appData.getRoot().getChildFile ("Quiet.kdaw");
    ASSERT_TRUE (f.project.save (saved)) << f.project.getLastSaveError();
    {
        model::Project reopened;
        ASSERT_TRUE (reopened.load (saved));
        EXPECT_FLOAT_EQ (reopened.getMasterBus()->getVolumeDb(), -12.0f) << "the file keeps the master's level";
    }

    // New: a new master bus at 0 dB, in the strip and in the sound.
    f.project.createNewEmpty ("Fresh");
    m.panel.rebuildStripsFromProject();
    strip.refreshFromTimer();
    EXPECT_EQ (strip.bus, f.project.getMasterBus());
    EXPECT_FLOAT_EQ (f.project.getMasterBus()->getVolumeDb(), 0.0f);
    EXPECT_DOUBLE_EQ (strip.volumeFader.getValue(), 0.0);
    auto& tone = f.addTrack (model::TrackType::audio, "Tone");
    const std::vector<float> dc (48000 * 8, 0.5f);
    f.addAudioClip (tone, f.writeChannels ("dc2", { dc, dc }), 0.0, 16.0);
    f.rebuild();
    kavrodaw::test::play (f, 0.0);
    EXPECT_NEAR (waitForLevel (f, m.dry, m.dry), m.dry, 0.01f * m.dry) << "a new project plays at 0 dB";

    // Open: the file's -12 dB, in the strip and in the sound.
    ASSERT_TRUE (f.project.load (saved));
    m.panel.rebuildStripsFromProject();
    strip.refreshFromTimer();
    EXPECT_DOUBLE_EQ (strip.volumeFader.getValue(), -12.0);
    f.rebuild();
    kavrodaw::test::play (f, 0.0);
    EXPECT_NEAR (waitForLevel (f, m.dry * gainOf (-12.0f), m.dry), m.dry * gainOf (-12.0f), 0.01f * m.dry);
}

// The control surface's "Master Volume", absolute and relative, is the master bus's level:
// heard, shown in the master strip, saved.
TEST (MasterStripControls, AControlSurfacesMasterVolumeIsTheMasterBussLevel)
{
    MasterFixture m;
    auto& f = m.f;
    auto& surface = f.engine.getControlSurfaceTarget();
    auto* master = f.project.getMasterBus();
    using A = control::ControlSurfaceAction;

    struct Step
    {
        bool absolute;
        float value;
        int delta;
        float db;
    };
    const Step steps[] = {
        { true, 48.0f / 66.0f, 0, -12.0f }, // -60 + 66 x value
        { false, 0.0f, 4, -10.0f },         // half a decibel a step
        { false, 0.0f, -100, -60.0f },      // within the fader's range
        { false, 0.0f, 200, 6.0f },
        { true, 0.0f, 0, -60.0f },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.db) + " dB");
        if (s.absolute)
            surface.doAbsolute (A::masterVolume, -1, s.value);
        else
            surface.doRelative (A::masterVolume, -1, s.delta);
        EXPECT_NEAR (master->getVolumeDb(), s.db, 0.001f);
        EXPECT_NEAR (waitForLevel (f, m.dry * gainOf (s.db), m.dry), m.dry * gainOf (s.db), 0.01f * m.dry);
        m.strip.refreshFromTimer();
        EXPECT_NEAR (m.strip.volumeFader.getValue(), s.db, 0.051);
    }
    EXPECT_TRUE (f.project.isDirty());
}

// With the session's executor, a turn of the surface's Master Volume is one undo step of the
// master's level alone, as a drag of the strip's fader is; a turn after a pause is another.
TEST (MasterStripControls, ATurnOfTheSurfacesMasterVolumeIsOneUndoStepOfTheLevelAlone)
{
    MasterFixture m;
    auto& f = m.f;
    auto& surface = f.engine.getControlSurfaceTarget();
    surface.setActionExecutor (&m.executor);
    auto* master = f.project.getMasterBus();
    master->setPan (0.5f); // by another road, before the turn
    using A = control::ControlSurfaceAction;

    fakeNowMs = 5000;
    for (int i = 0; i < 8; ++i)
    {
        surface.doRelative (A::masterVolume, -1, -3);
        fakeNowMs += 80;
    }
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -12.0f);
    EXPECT_EQ (m.undoManager.getUndoDescription(), "Move fader");
    EXPECT_NEAR (waitForLevel (f, m.dry * gainOf (-12.0f) * 0.5f, m.dry), m.dry * gainOf (-12.0f) * 0.5f, 0.01f * m.dry)
        << "the left side at half, by the balance";

    fakeNowMs += 2000;
    surface.doAbsolute (A::masterVolume, -1, 1.0f);
    EXPECT_FLOAT_EQ (master->getVolumeDb(), 6.0f);

    ASSERT_TRUE (m.executor.undo());
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -12.0f);
    ASSERT_TRUE (m.executor.undo());
    EXPECT_FLOAT_EQ (master->getVolumeDb(), 0.0f);
    EXPECT_FLOAT_EQ (master->getPan(), 0.5f) << "the step was the level's alone";
    EXPECT_FALSE (m.undoManager.canUndo()) << "the turn was one step";
    m.strip.refreshFromTimer();
    EXPECT_DOUBLE_EQ (m.strip.volumeFader.getValue(), 0.0);

    ASSERT_TRUE (m.executor.redo());
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -12.0f);
    EXPECT_NEAR (waitForLevel (f, m.dry * gainOf (-12.0f) * 0.5f, m.dry), m.dry * gainOf (-12.0f) * 0.5f, 0.01f * m.dry);
    surface.setActionExecutor (nullptr);
}

// Each strip shows the controls of what it stands for: a bus records nothing, monitors no input,
// filters nothing and plays on under any solo, so it has no solo (the master neither), and its
// mute takes the whole row.
TEST (MasterStripControls, EachStripShowsOnlyTheControlsOfWhatItStandsFor)
{
    MasterFixture m;
    m.f.addBus ("Drums");
    m.panel.rebuildStrips();
    ASSERT_EQ (m.panel.trackStrips.size(), 1u);
    ASSERT_EQ (m.panel.busStrips.size(), 1u);

    struct Case
    {
        const char* what;
        ChannelStripComponent* strip;
        bool arm, monitor, solo, filters;
    };
    const Case cases[] = {
        { "track", m.panel.trackStrips.front().get(), true, true, true, true },
        { "bus", m.panel.busStrips.front().get(), false, false, false, false },
        { "master", &m.strip, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& s = *c.strip;
        ASSERT_GT (s.getHeight(), 300);
        EXPECT_TRUE (s.muteButton.isVisible());
        EXPECT_TRUE (s.volumeFader.isVisible());
        EXPECT_TRUE (s.panKnob.isVisible());
        EXPECT_EQ (s.armButton.isVisible(), c.arm);
        EXPECT_EQ (s.monitorButton.isVisible(), c.monitor);
        EXPECT_FALSE (s.auditionButton.isVisible());
        EXPECT_EQ (s.soloButton.isVisible(), c.solo);
        EXPECT_EQ (s.highPassKnob.isVisible(), c.filters);
        EXPECT_EQ (s.lowPassKnob.isVisible(), c.filters);
        // What is shown does not overlap what is below it.
        EXPECT_LE (s.volumeFader.getBottom(), s.panKnob.getY());
        EXPECT_LE (s.panKnob.getBottom(), s.muteButton.getY());
        EXPECT_EQ (s.muteButton.getWidth(), c.solo ? (s.getWidth() - 10) / 2 : s.getWidth() - 8);
    }
}
// The master strip's meter shows the level its menu names: before the master fader ("Pre-fader
// meter") or after it ("Post-fader meter"), its held peak and clip taken at that point too.
// The pre-fader choice used to be ticked while the meter went on showing the level after the fader.
TEST (MasterStripControls, TheMetersPreAndPostFaderChoicesShowTheLevelBeforeAndAfterTheMasterFader)
{
    MasterFixture m;
    auto& f = m.f;
    auto& strip = m.strip;
    juce::DocumentWindow window ("mixer", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&m.panel, true);
    window.setVisible (true);

    strip.volumeFader.setValue (-12.0, juce::sendNotificationSync);
    const auto heard = waitForLevel (f, m.dry * gainOf (-12.0f), m.dry);
    ASSERT_NEAR (heard, m.dry * gainOf (-12.0f), 0.01f * m.dry);
    m.panel.uiTick (2);
    ASSERT_TRUE (window.isOnDesktop());

    // The level of the track's constant at the master, before the fader and after it.
    (void) levelOf (f);
    const float before = f.engine.getMasterPrePeakLevel (0), after = f.engine.getMasterPeakLevel (0);
    ASSERT_GT (before, 0.1f);
    ASSERT_NEAR (after, before * gainOf (-12.0f), 0.001f);

    expectMeterChoicesShow (m, strip, { { 2, "pre-fader", before }, { 1, "post-fader", after }, { 2, "pre-fader again", before } });
    window.clearContentComponent();
}

// A bus strip's meter choices do the same with the bus's own fader, and its Reset peak hold
// and Clear clip indicator reach the bus's meters. They used to be ticked and reset the strip's
// drawing only: the meter went on showing the level after the fader, and the next tick put
// the old peak and clip back.
TEST (MasterStripControls, ABusStripsMeterChoicesShowTheLevelBeforeAndAfterItsFader)
{
    MasterFixture m;
    auto& f = m.f;
    auto& bus = f.addBus ("Drums");
    f.project.getTrackByIndex (0)->getRouting().setOutputBusId (bus.getId());
    f.rebuild();
    kavrodaw::test::play (f, 0.0);
    m.panel.rebuildStrips();
    ASSERT_EQ (m.panel.busStrips.size(), 1u);
    auto& strip = *m.panel.busStrips.front();
    juce::DocumentWindow window ("mixer", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&m.panel, true);
    window.setVisible (true);

    strip.volumeFader.setValue (-12.0, juce::sendNotificationSync);
    ASSERT_FLOAT_EQ (bus.getVolumeDb(), -12.0f);
    const auto bp = f.engine.getBusProcessor (bus.getId());
    ASSERT_NE (bp, nullptr);
    float before = 0.0f, after = 0.0f;
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&]
    {
        (void) levelOf (f);
        before = bp->getPrePeakLevel (0);
        after = bp->getPeakLevel (0);
        // After the fader (and the bus's pan at the centre) the level is well below.
        return before > 0.1f && after > 0.01f && after < before * gainOf (-12.0f) + 0.001f;
    })) << before << " before the bus fader, " << after << " after it";

    expectMeterChoicesShow (m, strip, { { 2, "pre-fader", before }, { 1, "post-fader", after } });

    // A peak held from a louder passage goes with Reset peak hold, for good.
    strip.volumeFader.setValue (0.0, juce::sendNotificationSync);
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&]
    {
        (void) levelOf (f);
        return bp->getMaxPeakLevel (0, false) > after * 2.0f;
    }));
    strip.volumeFader.setValue (-12.0, juce::sendNotificationSync);
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&]
    {
        (void) levelOf (f);
        return std::abs (bp->getPeakLevel (0) - after) < 0.001f;
    }));
    strip.handleMeterMenuResult (3);
    (void) levelOf (f);
    m.panel.uiTick (2);
    EXPECT_NEAR (strip.levelMeter.getHoldL(), after, 0.01f) << "the louder peak came back after the reset";
    window.clearContentComponent();
}
} // namespace kavrodaw::ui::test::mastercontrols
