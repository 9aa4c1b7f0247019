// A bus strip's fader, pan and mute are its bus's: each gesture one undo step that puts back only
// the control it moved, from the value the bus held when it began, and heard through the bus.
// They used to move a stand-in track that the mixer's tick copied into the bus with no undo step.
// An input strip is its device input's meter under the input's name: its fader, pan, mute, solo,
// record, monitor and filter controls moved a stand-in track that nothing played, and its menu
// edited that stand-in (or made a project track of it).

#include "MixerTestSupport.h"

#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/TrackActions.h"
#include "ui/mixer/MixerPanel.h"

#include <cmath>
#include <initializer_list>

namespace kavrodaw::ui::test::busstrips
{
namespace
{
    using kavrodaw::test::EngineFixture;

    juce::uint32 fakeNowMs = 0;
    juce::uint32 fakeClock() { return fakeNowMs; }

    /** The RMS of one output channel over a quarter second from the song's start. */
    float levelOf (EngineFixture& f, int channel)
    {
        f.engine.getTransportController()->setPosition (0.0);
        const auto out = f.render (12000);
        double sum = 0.0;
        for (const auto x : out[(size_t) channel])
            sum += (double) x * x;
        return (float) std::sqrt (sum / (double) out[(size_t) channel].size());
    }

    float gainOf (float db) { return std::pow (10.0f, db / 20.0f); }

    /** A constant 0.5 on one track that plays through the bus "Drums"; a mixer over it with the
        project's history, shown in a window so that it ticks. */
    struct BusFixture
    {
        BusFixture()
        {
            auto& track = f.addTrack (model::TrackType::audio, "Tone");
            const std::vector<float> dc (48000 * 8, 0.5f);
            f.addAudioClip (track, f.writeChannels ("dc", { dc, dc }), 0.0, 16.0);
            track.getRouting().setOutputBusId (bus.getId());
            f.rebuild();
            kavrodaw::test::play (f, 0.0);
            dry = levelOf (f, 0);
            panel.setPluginManager (f.plugins.get());
            panel.setActionExecutor (&executor);
            panel.setSize (1000, 600);
            window.setUsingNativeTitleBar (true);
            window.setContentNonOwned (&panel, true);
            window.setVisible (true);
            model::FaderMoveAction::setClockForTesting (&fakeClock);
        }

        ~BusFixture()
        {
            model::FaderMoveAction::setClockForTesting (nullptr);
            window.clearContentComponent();
        }

        ChannelStripComponent& strip()
        {
            for (auto& s : panel.busStrips)
                if (s->bus == &bus)
                    return *s;
            ADD_FAILURE() << "no strip for the bus";
            return *panel.busStrips.front();
        }

        ScopedLook look;
        EngineFixture f;
        model::Bus& bus { f.addBus ("Drums") };
        float dry = 0.0f;
        juce::UndoManager undoManager;
        model::ActionExecutor executor { undoManager, f.project };
        MixerPanel panel { f.project, f.engine };
        juce::DocumentWindow window { "Mixer", juce::Colours::black, 0 };
    };

    /** The bus's three mix controls as the strip shows them after a tick. */
    struct Shown
    {
        double volumeDb, pan;
        bool muted;
    };

    Shown shownBy (BusFixture& b)
    {
        b.panel.uiTick (2);
        auto& s = b.strip();
        return { s.volumeFader.getValue(), s.panKnob.getValue(), s.muteButton.getToggleState() };
    }

    /** A device type of one fake device with two inputs, "In 1" and "In 2". */
    class TwoInputDeviceType final : public juce::AudioIODeviceType
    {
    public:
        TwoInputDeviceType() : juce::AudioIODeviceType ("Fake") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "Fake Device" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            return new kavrodaw::test::FakeAudioIODevice (48000.0, 512, 2, 2);
        }
    };
} // namespace

TEST (BusStripControls, TheFaderPanAndMuteAreEachOneUndoStepOfTheBusThatPutsBackOnlyWhatItMoved)
{
    BusFixture b;
    auto& bus = b.bus;
    ASSERT_GT (b.dry, 0.1f);
    ASSERT_EQ (b.panel.busStrips.size(), 1u);

    // Another road set the bus to -6 dB: that is where the drag starts from.
    bus.setVolumeDb (-6.0f);
    EXPECT_DOUBLE_EQ (shownBy (b).volumeDb, -6.0);

    // A fader drag to -12 dB: one step, the project changed, heard at once.
    b.f.project.markClean();
    fakeNowMs = 1000;
    for (const auto db : { -8.0, -10.5, -12.0 })
    {
        b.strip().volumeFader.setValue (db, juce::sendNotificationSync);
        fakeNowMs += 100;
    }
    EXPECT_FLOAT_EQ (bus.getVolumeDb(), -12.0f);
    EXPECT_TRUE (b.f.project.isDirty());
    EXPECT_EQ (b.undoManager.getUndoDescription(), "Move fader");
    EXPECT_NEAR (levelOf (b.f, 0), b.dry * gainOf (-12.0f), 0.01f * b.dry);

    // M, clicked: silent, as a step of its own.
    fakeNowMs += 100;
    b.strip().muteButton.triggerClick();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&b] { return b.bus.isMuted() && ! b.strip().muteButton.isDown(); }))
        << "the click's flash is over";
    EXPECT_EQ (b.undoManager.getUndoDescription(), "Mute bus");
    EXPECT_NEAR (levelOf (b.f, 0), 0.0f, 0.01f * b.dry);

    // The pan, full right: the left side silent; a step of its own.
    fakeNowMs += 100;
    b.strip().panKnob.setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (bus.getPan(), 1.0f);

    // Each undo puts back the one control its gesture moved, shown in the strip and heard; the
    // strip's tick writes nothing back over it.
    struct Undone
    {
        const char* what;
        float volumeDb, pan;
        bool muted;
    };
    const Undone undos[] = {
        { "the pan's undo", -12.0f, 0.0f, true },
        { "the mute's undo", -12.0f, 0.0f, false },
        { "the fader's undo", -6.0f, 0.0f, false },
    };
    for (const auto& u : undos)
    {
        SCOPED_TRACE (u.what);
        ASSERT_TRUE (b.executor.undo());
        const auto shown = shownBy (b);
        EXPECT_FLOAT_EQ (bus.getVolumeDb(), u.volumeDb);
        EXPECT_FLOAT_EQ (bus.getPan(), u.pan);
        EXPECT_EQ (bus.isMuted(), u.muted);
        EXPECT_NEAR (shown.volumeDb, u.volumeDb, 0.001);
        EXPECT_NEAR (shown.pan, u.pan, 0.001);
        EXPECT_EQ (shown.muted, u.muted);
    }
    EXPECT_FALSE (b.undoManager.canUndo()) << "the drag was one step, and the other road's level none";
    EXPECT_NEAR (levelOf (b.f, 0), b.dry * gainOf (-6.0f), 0.01f * b.dry);

    // Redo brings each back in turn.
    ASSERT_TRUE (b.executor.redo());
    EXPECT_FLOAT_EQ (bus.getVolumeDb(), -12.0f);
    EXPECT_FALSE (bus.isMuted());
    ASSERT_TRUE (b.executor.redo());
    EXPECT_TRUE (bus.isMuted());
    EXPECT_FLOAT_EQ (bus.getPan(), 0.0f);
    ASSERT_TRUE (b.executor.redo());
    EXPECT_FLOAT_EQ (bus.getPan(), 1.0f);
    const auto shown = shownBy (b);
    EXPECT_NEAR (shown.volumeDb, -12.0, 0.001);
    EXPECT_NEAR (shown.pan, 1.0, 0.001);
    EXPECT_TRUE (shown.muted);
    EXPECT_FALSE (b.undoManager.canRedo());

    // Unmuted by the strip again: full right, the left side silent and the right one louder by
    // the pan law's centre (both sides at cos 45 degrees there).
    b.strip().muteButton.triggerClick();
    ASSERT_TRUE (kavrodaw::test::pumpUntil ([&b] { return ! b.bus.isMuted() && ! b.strip().muteButton.isDown(); }));
    EXPECT_NEAR (levelOf (b.f, 0), 0.0f, 0.01f * b.dry);
    EXPECT_NEAR (levelOf (b.f, 1), b.dry * gainOf (-12.0f) * std::sqrt (2.0f), 0.01f * b.dry);
}

// A bus fader moved away and back to where it began recorded a step whose undo did nothing.
TEST (BusStripControls, AFaderGestureThatEndsWhereItBeganRecordsNothing)
{
    BusFixture b;
    b.bus.setVolumeDb (-6.0f);
    (void) shownBy (b);
    b.f.project.markClean();
    fakeNowMs = 1000;
    for (const auto db : { -8.0, -10.5, -8.0, -6.0 })
    {
        b.strip().volumeFader.setValue (db, juce::sendNotificationSync);
        fakeNowMs += 100;
    }
    EXPECT_FLOAT_EQ (b.bus.getVolumeDb(), -6.0f);
    EXPECT_FALSE (b.undoManager.canUndo());
    EXPECT_FALSE (b.f.project.isDirty());

    // Moved on within the same gesture, it is a step again, from -6 dB.
    b.strip().volumeFader.setValue (-9.0, juce::sendNotificationSync);
    EXPECT_EQ (b.undoManager.getUndoDescription(), "Move fader");
    EXPECT_TRUE (b.f.project.isDirty());
    ASSERT_TRUE (b.executor.undo());
    EXPECT_FLOAT_EQ (b.bus.getVolumeDb(), -6.0f);
}

TEST (InputStrip, ShowsTheInputsMeterUnderItsNameAndNoControlThatWouldMoveNothing)
{
    ScopedLook look;
    EngineFixture f;
    f.engine.getDeviceManager().addAudioDeviceType (std::make_unique<TwoInputDeviceType>());
    f.engine.getDeviceManager().setCurrentAudioDeviceType ("Fake", true);
    ASSERT_NE (f.engine.getDeviceManager().getCurrentAudioDevice(), nullptr);
    f.addTrack (model::TrackType::audio, "Vox");
    f.rebuild();

    juce::UndoManager undoManager;
    model::ActionExecutor executor { undoManager, f.project };
    MixerPanel panel { f.project, f.engine };
    panel.setActionExecutor (&executor);
    panel.setSize (1000, 600);
    juce::DocumentWindow window { "Mixer", juce::Colours::black, 0 };
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&panel, true);
    window.setVisible (true);
    ASSERT_EQ (panel.inputStrips.size(), 2u);
    ASSERT_EQ (panel.trackStrips.size(), 1u);

    for (size_t i = 0; i < panel.inputStrips.size(); ++i)
    {
        auto& s = *panel.inputStrips[i];
        SCOPED_TRACE (s.track->getName());
        EXPECT_EQ (s.nameLabel.getText(), "IN " + juce::String ((int) i + 1) + " In " + juce::String ((int) i + 1));
        EXPECT_TRUE (s.nameLabel.isVisible());
        EXPECT_FALSE (s.nameLabel.isEditable()) << "the device names its input";
        EXPECT_TRUE (s.levelMeter.isVisible());
        EXPECT_GT (s.levelMeter.getHeight(), s.getHeight() / 2);
        for (auto* c : std::initializer_list<juce::Component*> { &s.volumeFader, &s.panKnob, &s.muteButton, &s.soloButton, &s.armButton,
                                                                 &s.monitorButton, &s.auditionButton, &s.midiArmButton, &s.highPassKnob,
                                                                 &s.lowPassKnob })
            EXPECT_FALSE (c->isVisible()) << c->getName() << " " << c->getBounds().toString();
        EXPECT_EQ (s.visiblePluginSlots, 0);
        for (int y = 0; y < s.getHeight(); y += 2)
            ASSERT_EQ (s.getSendRowAtPosition ({ s.getWidth() / 2, y }), -1) << "no send row at y " << y;
        EXPECT_TRUE (menuEntries (s.buildContextMenu()).empty()) << "a track's menu would edit the stand-in, or copy it into the project";
    }

    // The one thing an input strip does, it still does: its meter reads its own input.
    f.device.inputSignal = [] (int channel, juce::int64) { return channel == 1 ? 0.5f : 0.0f; };
    (void) f.render (4096);
    panel.uiTick (2);
    EXPECT_GT (panel.inputStrips[1]->levelMeter.getPeakL(), 0.1f);
    EXPECT_FLOAT_EQ (panel.inputStrips[0]->levelMeter.getPeakL(), 0.0f);

    // A track strip beside them keeps every control of an audio track.
    auto& track = *panel.trackStrips.front();
    for (auto* c : std::initializer_list<juce::Component*> { &track.volumeFader, &track.panKnob, &track.muteButton, &track.soloButton,
                                                             &track.armButton, &track.monitorButton, &track.highPassKnob })
        EXPECT_TRUE (c->isVisible()) << c->getName();
    EXPECT_TRUE (track.nameLabel.isEditable());
    EXPECT_FALSE (menuEntries (track.buildContextMenu()).empty());
    EXPECT_FALSE (undoManager.canUndo());
    window.clearContentComponent();
}
} // namespace kavrodaw::ui::test::busstrips
