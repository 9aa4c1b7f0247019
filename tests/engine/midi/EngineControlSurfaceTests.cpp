#include "app/AppSettings.h"
#include "app/Logger.h"
#include "engine/support/EngineFixture.h"
#include "engine/support/FakeMidiPorts.h"
#include "engine/transport/TransportController.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

using namespace kavrodaw;
using namespace kavrodaw::test;

namespace
{
struct LogLines
{
    LogLines() { Logger::setSink ([l = lines] (const juce::String& line) { l->add (line); }); }
    ~LogLines() { Logger::setSink ({}); }

    /** The lines that contain the text, after pumping what was posted. */
    juce::StringArray matching (const juce::String& text) const
    {
        pumpFor (20);
        juce::StringArray found;
        for (const auto& line : *lines)
            if (line.contains (text))
                found.add (line.fromFirstOccurrenceOf ("AudioEngine:", true, false));
        return found;
    }

    std::shared_ptr<juce::StringArray> lines = std::make_shared<juce::StringArray>();
};

/** The engine over fake MIDI ports: a first input that will not open, an
    "X-Touch" and a synth output. */
struct EngineSurfaceFixture : public ::testing::Test
{
    static std::shared_ptr<FakePorts> makePorts()
    {
        auto p = std::make_shared<FakePorts>();
        p->inputs = { { "Broken", "19:0" }, { "X-Touch", "20:0" } };
        p->outputs = { { "Synth", "30:0" } };
        p->failing.add ("19:0");
        return p;
    }

    void send (const juce::MidiMessage& m)
    {
        auto* sink = ports->sinkOf ("20:0");
        ASSERT_NE (sink, nullptr);
        sink->deliverIncomingMidi ("20:0", m);
    }

    std::shared_ptr<FakePorts> ports = makePorts();
    EngineFixture f { 48000.0, 512, 2, std::make_unique<FakeMidiBackend> (ports) };
};
} // namespace

TEST_F (EngineSurfaceFixture, AutoOpenAppliesTheMackieProfileAndTheSurfaceDrivesTheProject)
{
    ASSERT_TRUE (AppSettings::setValue ("clockEnabledMidiOutputs", juce::Array<juce::var> { "30:0" }));
    LogLines log;
    f.engine.openMidiDevicesFromSettings(); // no audio device needed

    EXPECT_EQ (log.matching ("MIDI"), juce::StringArray ({ "AudioEngine: Auto-opened MIDI input: X-Touch" }));
    EXPECT_EQ (log.matching ("control surface"),
               juce::StringArray ({ "AudioEngine: Auto-applied control surface profile 'mcu' for X-Touch" }));
    EXPECT_FALSE (f.engine.getMidiDeviceManager().isClockEnabled ("30:0"));
    EXPECT_EQ (f.engine.getMidiMappingStore().getProfileId ("20:0"), "mcu");

    for (int i = 0; i < 3; ++i)
    {
        auto& t = f.addTrack (model::TrackType::instrument, "Synth " + juce::String (i));
        t.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
    }
    f.rebuild();
    f.engine.getControlSurfaceTarget().setProject (&f.project);
    auto& track2 = *f.project.getTrackByIndex (2);
    auto* transport = f.engine.getTransportController();
    ASSERT_NE (transport, nullptr);

    send (juce::MidiMessage::noteOn (1, 94, (juce::uint8) 127));
    EXPECT_TRUE (pumpUntil ([&] { return transport->isPlaying(); }));

    send (juce::MidiMessage::pitchWheel (3, 16383));
    EXPECT_TRUE (pumpUntil ([&] { return track2.getVolumeDb() == 6.0f; }));

    send (juce::MidiMessage::noteOn (1, 26, (juce::uint8) 127));
    EXPECT_TRUE (pumpUntil ([&] { return f.engine.getControlSurfaceTarget().getSelectedTrackIndex() == 2; }));

    // Surface messages never reach the tracks.
    EXPECT_EQ (f.engine.getMidiDeviceManager().getNumWaitingMessages(), 0);

    // Arm from the surface (strip 3's record button): the track joins the armed-track
    // mask, and the keyboard's next note sounds its instrument.
    EXPECT_EQ (f.engine.getArmedTrackMask(), 0u);
    send (juce::MidiMessage::noteOn (1, 2, (juce::uint8) 127));
    ASSERT_TRUE (pumpUntil ([&] { return f.engine.getArmedTrackMask() == (1u << 2); }));
    EXPECT_TRUE (track2.isArmed());

    const auto silent = f.render (1024);
    EXPECT_EQ (peakOf (silent[0], 0, silent[0].size()), 0.0f);
    send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_EQ (f.engine.getMidiDeviceManager().getNumWaitingMessages(), 1);
    const auto played = f.render (1024);
    EXPECT_GT (peakOf (played[0], 0, played[0].size()), 0.1f);
}

TEST_F (EngineSurfaceFixture, RestorePathReopensSavedDevicesSkipsAbsentOnesAndKeepsMappings)
{
    // A device with its own mapping keeps it: no profile is applied over it.
    control::Assignment own;
    own.action = control::ControlSurfaceAction::transportPlay;
    own.binding.number = 5;
    f.engine.getMidiMappingStore().setAssignments ("20:0", { own });

    ASSERT_TRUE (AppSettings::setValue ("enabledMidiInputs", juce::Array<juce::var> { "gone:1", "20:0" }));
    ASSERT_TRUE (AppSettings::setValue ("enabledMidiOutputs", juce::Array<juce::var> { "30:0" }));
    ASSERT_TRUE (AppSettings::setValue ("clockEnabledMidiOutputs", juce::Array<juce::var> { "30:0" }));

    LogLines log;
    f.engine.openMidiDevicesFromSettings();
    EXPECT_EQ (log.matching ("AudioEngine:"),
               juce::StringArray ({ "AudioEngine: Restored MIDI input: 20:0", "AudioEngine: Restored MIDI output: 30:0",
                                    "AudioEngine: Restored MIDI clock on: 30:0" }));
    EXPECT_TRUE (f.engine.getMidiDeviceManager().isClockEnabled ("30:0"));
    EXPECT_EQ (f.engine.getMidiMappingStore().getAssignments ("20:0").size(), 1u);

    // The engine's clock tick reaches the output through the callback.
    f.render (48000);
    ASSERT_TRUE (f.engine.getMidiDeviceManager().waitUntilOutputSent());
    EXPECT_GE (ports->sentTo ("30:0").size(), 40u);
}

TEST_F (EngineSurfaceFixture, ANewProjectPointsTheTargetAtItAndPendingEventsDieWithTheEngine)
{
    auto& target = f.engine.getControlSurfaceTarget();
    EXPECT_EQ (target.getProject(), &f.project);
    EXPECT_EQ (target.getTransport(), f.engine.getTransportController());

    f.engine.setProject (nullptr);
    EXPECT_EQ (target.getProject(), nullptr);
    EXPECT_EQ (target.getTransport(), nullptr);
    EXPECT_EQ (target.getSelectedTrackIndex(), -1);
    f.engine.setProject (&f.project);
    EXPECT_EQ (target.getProject(), &f.project);

    // An event posted by an engine that is gone before it runs does nothing.
    auto ports2 = makePorts();
    auto engine = std::make_unique<AudioEngine> (std::make_unique<FakeMidiBackend> (ports2));
    engine->getMidiMappingStore().applyProfile ("20:0", control::makeMcuProfile());
    engine->getMidiDeviceManager().injectMidiMessage ("20:0", juce::MidiMessage::noteOn (1, 94, (juce::uint8) 127));
    engine.reset();
    pumpFor (50);
}
