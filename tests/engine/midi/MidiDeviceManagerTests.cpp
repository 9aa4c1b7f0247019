#include "app/RealtimeThread.h"
#include "engine/midi/MidiDeviceManager.h"
#include "engine/midi/MidiDeviceRestore.h"
#include "engine/support/FakeMidiPorts.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace kavrodaw;

namespace
{
struct RecordingListener final : public MidiDeviceListener
{
    RecordingListener (std::vector<int>& log, int id) : calls (log), identity (id) {}
    void midiMessageReceived (const juce::MidiMessage&, const juce::String&) override { calls.push_back (identity); }

    std::vector<int>& calls;
    int identity;
};
} // namespace

TEST (MidiDeviceManager, ListenersAreCalledOnceEachInTheOrderAdded)
{
    MidiDeviceManager manager;
    std::vector<int> calls;
    RecordingListener first (calls, 1), second (calls, 2);

    manager.addListener (&first);
    manager.addListener (&second);
    manager.addListener (&first);
    manager.addListener (nullptr);
    EXPECT_EQ (manager.getNumListeners(), 2);

    manager.dispatchToListeners (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), "Keys");
    EXPECT_EQ (calls, std::vector<int> ({ 1, 2 }));

    manager.removeListener (&first);
    EXPECT_FALSE (manager.hasListener (&first));
    manager.dispatchToListeners (juce::MidiMessage::noteOff (1, 60), "Keys");
    EXPECT_EQ (calls, std::vector<int> ({ 1, 2, 2 }));
}

//==============================================================================
namespace
{
using test::FakePorts;
using FakeBackend = test::FakeMidiBackend;

struct DeviceLog final : public MidiDeviceListener
{
    void midiMessageReceived (const juce::MidiMessage& m, const juce::String& id) override
    {
        std::lock_guard<std::mutex> g (mutex);
        received.push_back (id + ":" + juce::String (m.getRawDataSize()));
    }
    void midiDeviceConnected (const juce::String& id) override { events.add ("+" + id); }
    void midiDeviceDisconnected (const juce::String& id) override { events.add ("-" + id); }

    std::mutex mutex;
    std::vector<juce::String> received;
    juce::StringArray events;
};

struct CountingRouter final : public MidiDispatchTarget
{
    bool dispatchMidi (const juce::String&, const juce::MidiMessage& m) override
    {
        ++seen;
        return m.isController() && m.getControllerNumber() == 99;
    }
    std::atomic<int> seen { 0 };
};

struct ManagerFixture : public ::testing::Test
{
    ManagerFixture()
    {
        ports->inputs = { { "Keys", "20:0" }, { "Pads", "24:0" } };
        ports->outputs = { { "Synth", "30:0" } };
        manager = std::make_unique<MidiDeviceManager> (std::make_unique<FakeBackend> (ports));
    }

    std::vector<RoutedMidiMessage> drain (int max = 4096)
    {
        std::vector<RoutedMidiMessage> out ((size_t) max);
        out.resize ((size_t) manager->drainMidiBuffer (out.data(), max));
        return out;
    }

    std::shared_ptr<FakePorts> ports = std::make_shared<FakePorts>();
    std::unique_ptr<MidiDeviceManager> manager;
};

const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
} // namespace

TEST_F (ManagerFixture, EnablingTwiceOpensOnceAndRoutingSurvivesDisableAndEnable)
{
    EXPECT_TRUE (manager->enableInput ("20:0"));
    EXPECT_TRUE (manager->enableInput ("20:0"));
    EXPECT_EQ (ports->inputOpens["20:0"], 1);
    EXPECT_TRUE (manager->isRoutedToArmedTrack ("20:0"));

    EXPECT_TRUE (manager->getInputRouting ("24:0").isNull());
    EXPECT_FALSE (manager->isRoutedToArmedTrack ("24:0"));

    const juce::Uuid track;
    manager->routeInputToTrack ("20:0", track);
    manager->disableInput ("20:0");
    EXPECT_TRUE (manager->getActiveInputs().empty());
    EXPECT_TRUE (manager->enableInput ("20:0"));
    EXPECT_EQ (manager->getInputRouting ("20:0"), track);

    // Routing set before the input opens applies once it does.
    manager->routeInputToTrack ("24:0", track);
    ASSERT_TRUE (manager->enableInput ("24:0"));
    EXPECT_EQ (manager->getInputRouting ("24:0"), track);

    ports->failing.add ("99:0");
    EXPECT_FALSE (manager->enableInput ("99:0"));
    EXPECT_FALSE (manager->enableOutput ("99:0"));
    EXPECT_TRUE (manager->getInputRouting ("99:0").isNull());

    const auto available = manager->getAvailableInputDevices();
    ASSERT_EQ (available.size(), 2u);
    EXPECT_TRUE (available[0].isEnabled && available[0].isInput && ! available[0].isOutput);
    const auto active = manager->getActiveInputs();
    ASSERT_EQ (active.size(), 2u);
    EXPECT_EQ (active[0].name, "In 20:0");
}

TEST_F (ManagerFixture, UnplugAndReplugAreEachSeenInOnePollAndTheDeviceStaysClosed)
{
    DeviceLog log;
    manager->addListener (&log);
    ASSERT_TRUE (manager->enableInput ("20:0"));
    ASSERT_TRUE (manager->enableOutput ("30:0"));

    ports->inputs.erase (ports->inputs.begin());
    ports->outputs.clear();
    manager->refreshDeviceList();
    EXPECT_EQ (log.events, juce::StringArray ({ "-20:0", "-30:0" }));
    EXPECT_TRUE (manager->getActiveInputs().empty());
    EXPECT_TRUE (manager->getActiveOutputs().empty());
    EXPECT_EQ (ports->startedInputs.count ("20:0"), 0u);
    EXPECT_FALSE (manager->sendMidiMessage ("30:0", noteOn));

    ports->inputs.push_back ({ "Keys", "20:0" });
    manager->refreshDeviceList();
    manager->refreshDeviceList();
    EXPECT_EQ (log.events, juce::StringArray ({ "-20:0", "-30:0", "+20:0" }));
    EXPECT_TRUE (manager->getActiveInputs().empty());
    EXPECT_TRUE (manager->isRoutedToArmedTrack ("20:0"));
    manager->removeListener (&log);
}

TEST_F (ManagerFixture, FullQueueDropsTheNextMessageButListenersStillSeeIt)
{
    DeviceLog log;
    manager->addListener (&log);
    ASSERT_TRUE (manager->enableInput ("20:0"));
    auto* sink = ports->startedInputs["20:0"];
    ASSERT_NE (sink, nullptr);

    for (int i = 0; i < MidiDeviceManager::queueCapacity - 1; ++i)
        sink->deliverIncomingMidi ("20:0", noteOn);
    EXPECT_EQ (manager->getNumWaitingMessages(), 2047);
    sink->deliverIncomingMidi ("20:0", juce::MidiMessage::noteOff (1, 61));
    EXPECT_EQ (manager->getNumWaitingMessages(), 2047);
    EXPECT_EQ (log.received.size(), 2048u);

    std::vector<RoutedMidiMessage> none;
    EXPECT_EQ (manager->drainMidiBuffer (none.data(), 0), 0);
    EXPECT_EQ (manager->getNumWaitingMessages(), 2047);

    const auto drained = drain (128);
    ASSERT_EQ (drained.size(), 128u);
    EXPECT_EQ (drained[0].trackId, DeviceMidiSource::armedTrackSentinel());
    EXPECT_TRUE (drained[0].message.isNoteOn());
    EXPECT_GT (drained[0].timestampSeconds, 0.0);
    EXPECT_EQ (manager->getDeviceIdentifierForIndex (drained[0].deviceIndex), "20:0");
    EXPECT_EQ (manager->getDeviceIdentifierForIndex (-1), "");
    EXPECT_EQ (manager->getNumWaitingMessages(), 2047 - 128);
    manager->removeListener (&log);
}

TEST_F (ManagerFixture, LongSysExReachesListenersOnly)
{
    DeviceLog log;
    manager->addListener (&log);
    const juce::uint8 data[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    manager->injectMidiMessage ("20:0", juce::MidiMessage::createSysExMessage (data, (int) sizeof (data)));
    EXPECT_EQ (manager->getNumWaitingMessages(), 0);
    EXPECT_EQ (log.received.size(), 1u);
    manager->removeListener (&log);
}

TEST_F (ManagerFixture, LearnYieldsOneResultAndConsumedMessagesGoNowhere)
{
    DeviceLog log;
    CountingRouter router;
    manager->addListener (&log);
    manager->setControlSurfaceRouter (&router);

    std::vector<MidiLearnResult> results;
    manager->startMidiLearn ([&] (const MidiLearnResult& r) { results.push_back (r); });
    EXPECT_TRUE (manager->hasRecentInput() == false);

    manager->injectMidiMessage ("20:0", juce::MidiMessage::noteOn (3, 40, (juce::uint8) 0));
    EXPECT_TRUE (manager->isLearning());
    EXPECT_EQ (manager->getNumWaitingMessages(), 1);

    manager->injectMidiMessage ("20:0", juce::MidiMessage::controllerEvent (5, 7, 64));
    manager->injectMidiMessage ("20:0", juce::MidiMessage::controllerEvent (5, 8, 64));
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].deviceId, "20:0");
    EXPECT_EQ (results[0].channel, 5);
    EXPECT_EQ (results[0].number, 7);
    EXPECT_TRUE (results[0].isController);
    EXPECT_FALSE (manager->isLearning());
    EXPECT_EQ (router.seen.load(), 2); // the velocity-0 note and the second controller
    EXPECT_EQ (manager->getNumWaitingMessages(), 2);
    EXPECT_EQ (log.received.size(), 2u);

    // The router consumes controller 99: neither queue nor listeners see it.
    manager->injectMidiMessage ("20:0", juce::MidiMessage::controllerEvent (1, 99, 1));
    EXPECT_EQ (manager->getNumWaitingMessages(), 2);
    EXPECT_EQ (log.received.size(), 2u);

    // Learn without a callback still ends at the next learnable message.
    manager->startMidiLearn (nullptr);
    manager->injectMidiMessage ("20:0", noteOn);
    EXPECT_FALSE (manager->isLearning());
    EXPECT_EQ (manager->getNumWaitingMessages(), 2);

    EXPECT_TRUE (manager->hasRecentInput());
    EXPECT_FALSE (manager->hasRecentInput());
    manager->setControlSurfaceRouter (nullptr);
    manager->removeListener (&log);
}

TEST_F (ManagerFixture, TwoProducersDeliverEveryMessageInOrderPerProducer)
{
    constexpr int perThread = 1000;
    std::atomic<bool> go { false };
    auto produce = [&] (int channel)
    {
        while (! go.load()) {}
        for (int i = 0; i < perThread; ++i)
            manager->injectMidiMessage ("20:0", juce::MidiMessage::noteOn (channel, i % 128, (juce::uint8) 1));
    };

    std::vector<RoutedMidiMessage> got;
    std::thread a (produce, 1), b (produce, 2);
    go = true;
    std::vector<RoutedMidiMessage> block (64);
    while (got.size() < (size_t) perThread * 2)
    {
        const int n = manager->drainMidiBuffer (block.data(), 64);
        got.insert (got.end(), block.begin(), block.begin() + n);
    }
    a.join();
    b.join();

    int next[3] = { 0, 0, 0 };
    for (const auto& r : got)
    {
        const int ch = r.message.getChannel();
        EXPECT_EQ (r.message.getNoteNumber(), next[ch]++ % 128);
    }
    EXPECT_EQ (next[1], perThread);
    EXPECT_EQ (next[2], perThread);
}

TEST_F (ManagerFixture, SendsGoOnlyToOpenOutputsAndRaiseActivity)
{
    EXPECT_FALSE (manager->sendMidiMessage ("30:0", noteOn));
    EXPECT_FALSE (manager->hasRecentOutput());

    ASSERT_TRUE (manager->enableOutput ("30:0"));
    EXPECT_TRUE (manager->sendMidiMessage ("30:0", noteOn));
    ASSERT_TRUE (manager->waitUntilOutputSent());
    EXPECT_EQ (ports->sentTo ("30:0"), (std::vector<std::vector<juce::uint8>> { { 0x90, 60, 100 } }));
    EXPECT_TRUE (manager->hasRecentOutput());
    EXPECT_FALSE (manager->hasRecentOutput());
}

TEST_F (ManagerFixture, ExternalSendWhileTheLockIsHeldReturnsAtOnceAndStillGoesOut)
{
    ASSERT_TRUE (manager->enableOutput ("30:0"));
    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&]
    {
        struct Holder final : MidiDeviceListener
        {
            std::atomic<bool>& held;
            std::atomic<bool>& release;
            Holder (std::atomic<bool>& h, std::atomic<bool>& r) : held (h), release (r) {}
            void midiMessageReceived (const juce::MidiMessage&, const juce::String&) override
            {
                held = true;
                while (! release.load())
                    std::this_thread::yield();
            }
        } holdingListener (held, release);
        manager->addListener (&holdingListener);
        manager->injectMidiMessage ("20:0", noteOn);
        manager->removeListener (&holdingListener);
    });

    while (! held.load())
        std::this_thread::yield();
    EXPECT_TRUE (manager->sendMidiMessage ("30:0", juce::MidiMessage::controllerEvent (1, 7, 1)));
    release = true;
    holder.join();
    ASSERT_TRUE (manager->waitUntilOutputSent());
    EXPECT_EQ (ports->sentTo ("30:0").size(), 1u);
}

TEST_F (ManagerFixture, SendsFromTheAudioThreadAndOtherThreadsAtOnceAllGoOutInOrderPerThread)
{
    // The audio thread queues its sends apart from the other threads' (it never waits for
    // them); the output thread sends both, each thread's in the order it sent them. More
    // than a queue holds, so producers also meet a full queue and send again.
    ASSERT_TRUE (manager->enableOutput ("30:0"));
    constexpr int perThread = 1500;
    std::atomic<bool> go { false };
    auto produce = [&] (int channel, bool realtime)
    {
        std::optional<ScopedRealtimeThread> marked;
        if (realtime)
            marked.emplace();
        while (! go.load()) {}
        for (int i = 0; i < perThread; ++i)
            while (! manager->sendMidiMessage ("30:0", juce::MidiMessage::controllerEvent (channel, i / 128, i % 128)))
                std::this_thread::yield();
    };
    std::thread audio (produce, 1, true), first (produce, 2, false), second (produce, 3, false);
    go = true;
    audio.join();
    first.join();
    second.join();
    ASSERT_TRUE (manager->waitUntilOutputSent (30000));

    int next[4] = { 0, 0, 0, 0 };
    for (const auto& bytes : ports->sentTo ("30:0"))
    {
        const auto message = juce::MidiMessage (bytes.data(), (int) bytes.size());
        ASSERT_TRUE (message.isController());
        const int channel = message.getChannel();
        ASSERT_GE (channel, 1);
        ASSERT_LE (channel, 3);
        EXPECT_EQ (message.getControllerNumber() * 128 + message.getControllerValue(), next[channel]++);
    }
    EXPECT_EQ (next[1], perThread);
    EXPECT_EQ (next[2], perThread);
    EXPECT_EQ (next[3], perThread);
}

//==============================================================================
struct ClockFixture : public ManagerFixture
{
    int pulsesTo (const juce::String& id)
    {
        manager->waitUntilOutputSent();
        int n = 0;
        for (const auto& m : ports->sentTo (id))
            n += (m == std::vector<juce::uint8> { 0xf8 }) ? 1 : 0;
        return n;
    }
};

TEST_F (ClockFixture, PulsesFollowTheTempoAndCarryTheFraction)
{
    manager->sendMidiClock ("30:0", true);
    manager->processClockTick (120.0, 48000.0, 512); // no open output yet: nothing advances
    ASSERT_TRUE (manager->enableOutput ("30:0"));
    EXPECT_TRUE (manager->isClockEnabled ("30:0"));

    manager->processClockTick (120.0, 48000.0, 512);
    EXPECT_EQ (pulsesTo ("30:0"), 0);
    manager->processClockTick (120.0, 48000.0, 512);
    EXPECT_EQ (pulsesTo ("30:0"), 1);
    manager->processClockTick (0.0, 48000.0, 512);
    manager->processClockTick (120.0, 0.0, 512);
    manager->processClockTick (120.0, 48000.0, 0);
    for (int i = 2; i < 1000; ++i)
        manager->processClockTick (120.0, 48000.0, 512);
    EXPECT_EQ (pulsesTo ("30:0"), 512);

    // 44.1 kHz: 918.75 samples a pulse; 100 blocks of 512 → floor (51200 / 918.75) = 55.
    manager->sendTransportStart();
    for (int i = 0; i < 100; ++i)
        manager->processClockTick (120.0, 44100.0, 512);
    EXPECT_EQ (pulsesTo ("30:0"), 512 + 55);
}

TEST_F (ClockFixture, StartComesFirstAndTheNextPulseOneIntervalLater)
{
    ASSERT_TRUE (manager->enableOutput ("30:0"));
    manager->sendMidiClock ("30:0", true);
    manager->processClockTick (120.0, 48000.0, 900); // a phase that Start must discard
    manager->sendTransportStart();
    EXPECT_TRUE (manager->hasRecentOutput());
    manager->processClockTick (120.0, 48000.0, 999);
    manager->waitUntilOutputSent();
    EXPECT_EQ (ports->sentTo ("30:0"), (std::vector<std::vector<juce::uint8>> { { 0xfa } }));
    manager->processClockTick (120.0, 48000.0, 1);
    manager->sendTransportStop();
    manager->waitUntilOutputSent();
    EXPECT_EQ (ports->sentTo ("30:0"), (std::vector<std::vector<juce::uint8>> { { 0xfa }, { 0xf8 }, { 0xfc } }));

    // Start and Stop with no clock output still light the output lamp.
    manager->sendMidiClock ("30:0", false);
    manager->hasRecentOutput();
    manager->sendTransportStop();
    EXPECT_TRUE (manager->hasRecentOutput());
}

TEST_F (ClockFixture, SeventeenClockedOutputsClockTheFirstSixteenByIdentifier)
{
    ports->outputs.clear();
    for (int i = 0; i < 17; ++i)
    {
        const auto id = "40:" + juce::String (i).paddedLeft ('0', 2);
        ports->outputs.push_back ({ "Out", id });
        ASSERT_TRUE (manager->enableOutput (id));
        manager->sendMidiClock (id, true);
    }
    manager->processClockTick (120.0, 48000.0, 1000);
    EXPECT_EQ (pulsesTo ("40:00"), 1);
    EXPECT_EQ (pulsesTo ("40:15"), 1);
    EXPECT_EQ (pulsesTo ("40:16"), 0);
}

TEST_F (ClockFixture, AnOutputClosedWhileClockedIsSkipped)
{
    ASSERT_TRUE (manager->enableOutput ("30:0"));
    manager->sendMidiClock ("30:0", true);
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        while (! stop.load())
            manager->processClockTick (120.0, 48000.0, 2000);
    });
    for (int i = 0; i < 50; ++i)
    {
        manager->disableOutput ("30:0");
        ASSERT_TRUE (manager->enableOutput ("30:0"));
    }
    ports->outputs.clear();
    manager->refreshDeviceList();
    stop = true;
    audio.join();
    EXPECT_TRUE (manager->getActiveOutputs().empty());
    EXPECT_TRUE (manager->isClockEnabled ("30:0"));
    const auto before = ports->sentTo ("30:0").size();
    manager->processClockTick (120.0, 48000.0, 5000);
    manager->waitUntilOutputSent();
    EXPECT_EQ (ports->sentTo ("30:0").size(), before);
}

TEST (MidiDeviceManager, TheArmedTrackSentinelIsTheFixedId)
{
    EXPECT_EQ (DeviceMidiSource::armedTrackSentinel(), juce::Uuid ("00000000-0000-0000-0000-000000000001"));
}

TEST_F (ManagerFixture, StartUpRestoresSavedDevicesOrAutoOpensTheFirstInputThatOpens)
{
    juce::StringArray lines;
    const auto log = [&] (const juce::String& line) { lines.add (line); };

    ports->failing.add ("20:0");
    restoreMidiDevices (*manager, {}, {}, { "30:0" }, log);
    EXPECT_EQ (lines, juce::StringArray ({ "AudioEngine: Auto-opened MIDI input: Pads" }));
    EXPECT_FALSE (manager->isClockEnabled ("30:0"));

    lines.clear();
    ports->failing.clear();
    juce::StringArray detected;
    restoreMidiDevices (*manager, { "gone:1", "20:0" }, { "30:0" }, { "30:0" }, log,
                        [&] (const juce::String& id, const juce::String& name) { detected.add (id + "=" + name); });
    EXPECT_EQ (lines, juce::StringArray ({ "AudioEngine: Restored MIDI input: 20:0", "AudioEngine: Restored MIDI output: 30:0",
                                           "AudioEngine: Restored MIDI clock on: 30:0" }));
    EXPECT_EQ (detected, juce::StringArray ({ "20:0=Keys" }));
    EXPECT_TRUE (manager->isClockEnabled ("30:0"));
    EXPECT_EQ (manager->getActiveInputs().size(), 2u);
}

TEST (MidiDeviceManagerSystemPorts, AVirtualOutputLoopsIntoAnEnabledInput)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";

    auto virtualOut = juce::MidiOutput::createNewDevice ("Kavro loop test");
    ASSERT_NE (virtualOut, nullptr);

    MidiDeviceManager manager;
    juce::String loopId;
    for (const auto& info : manager.getAvailableInputDevices())
        if (info.name.contains ("Kavro loop test"))
            loopId = info.identifier;
    ASSERT_TRUE (loopId.isNotEmpty());
    ASSERT_TRUE (manager.enableInput (loopId));

    virtualOut->sendMessageNow (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80));
    for (int i = 0; i < 6000 && manager.getNumWaitingMessages() == 0; ++i)
        juce::Thread::sleep (5);

    std::vector<RoutedMidiMessage> out (4);
    ASSERT_EQ (manager.drainMidiBuffer (out.data(), 4), 1);
    EXPECT_EQ (out[0].message.getNoteNumber(), 64);
}
