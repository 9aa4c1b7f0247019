#include "engine/midi/MidiDeviceManager.h"
#include "engine/processors/ExternalInstrumentProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "engine/support/FakeMidiPorts.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kavrodaw::test
{
namespace
{
    /** One output port that records what it was sent. */
    struct RecordingOutputBackend final : public MidiPortBackend
    {
        struct Sent
        {
            std::mutex mutex;
            std::vector<std::vector<juce::uint8>> messages;
        };

        struct Out final : OutputPort
        {
            explicit Out (std::shared_ptr<Sent> s) : sent (std::move (s)) {}
            juce::String getName() const override { return "Hardware synth"; }
            void send (const juce::MidiMessage& m) override
            {
                const std::lock_guard<std::mutex> g (sent->mutex);
                sent->messages.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
            }
            std::shared_ptr<Sent> sent;
        };

        std::vector<Port> listInputs() override { return {}; }
        std::vector<Port> listOutputs() override { return { { "Hardware synth", "40:0" } }; }
        std::unique_ptr<InputPort> openInput (const juce::String&, MidiInputSink&) override { return nullptr; }
        std::unique_ptr<OutputPort> openOutput (const juce::String& id) override
        {
            return id == "40:0" ? std::make_unique<Out> (sent) : nullptr;
        }

        std::shared_ptr<Sent> sent = std::make_shared<Sent>();
    };

    /** A four-input device block: each input channel holds its own constant. */
    juce::AudioBuffer<float> fourInputs (int numSamples)
    {
        juce::AudioBuffer<float> in (4, numSamples);
        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (in.getWritePointer (c), 0.1f * (float) (c + 1), numSamples);
        return in;
    }
} // namespace

TEST (ExternalInstrument, MillisecondsBecomeSamplesRoundedHalfAwayFromZero)
{
    struct Case
    {
        float ms;
        double rate;
        int samples;
    };
    const Case cases[] = { { 10.0f, 48000.0, 480 }, { 0.5f, 44100.0, 22 }, { 0.0f, 48000.0, 0 }, { -5.0f, 48000.0, 0 },
                           { std::numeric_limits<float>::quiet_NaN(), 48000.0, 0 }, { 1500.0f, 48000.0, 72000 } };
    for (const auto& c : cases)
        EXPECT_EQ (ExternalInstrumentProcessor::msToSamples (c.ms, c.rate), c.samples) << c.ms << " ms at " << c.rate;
}

TEST (ExternalInstrument, ReturnsMapThroughTheInputTableAndMonoFillsBothSides)
{
    ExternalInstrumentProcessor external (nullptr);
    external.prepare (48000.0, 256);
    const auto in = fourInputs (256);
    juce::AudioBuffer<float> out (2, 256);
    juce::MidiBuffer none;

    struct Case
    {
        const char* what;
        int left, right;
        float expectedLeft, expectedRight;
    };
    const Case cases[] = {
        { "left 2, no right: input 2 on both sides", 2, -1, 0.3f, 0.3f },
        { "stereo 0 and 3", 0, 3, 0.1f, 0.4f },
        { "right beyond the device: mono", 1, 9, 0.2f, 0.2f },
        { "no return: silence", -1, 1, 0.0f, 0.0f },
        { "left beyond the device: silence", 4, 1, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        external.setConfig ({ {}, 1, c.left, c.right, 0 });
        out.clear();
        out.setSample (0, 0, 9.0f);
        external.process (none, &in, out, 256);
        EXPECT_EQ (out.getSample (0, 0), c.expectedLeft);
        EXPECT_EQ (out.getSample (1, 255), c.expectedRight);
    }

    // A sparse device: absolute inputs 0, 5 and 7 are delivered as callback inputs 0, 1, 2.
    std::array<int, 64> map {};
    map.fill (-1);
    map[0] = 0;
    map[5] = 1;
    map[7] = 2;
    external.setInputMap (map);
    external.setConfig ({ {}, 1, 5, 7, 0 });
    external.process (none, &in, out, 256);
    EXPECT_EQ (out.getSample (0, 10), 0.2f);
    EXPECT_EQ (out.getSample (1, 10), 0.3f);
    external.setConfig ({ {}, 1, 3, -1, 0 }); // not delivered by the device
    external.process (none, &in, out, 256);
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);
}

TEST (ExternalInstrument, TheReturnIsDelayedByItsLatencyUpToOneSecond)
{
    for (const auto& [ms, delay] : { std::pair { 0.0f, 0 }, std::pair { 10.0f, 480 }, std::pair { 1500.0f, 47999 } })
    {
        SCOPED_TRACE (ms);
        ExternalInstrumentProcessor external (nullptr);
        external.prepare (48000.0, 512);
        external.setConfig ({ {}, 1, 0, -1, ExternalInstrumentProcessor::msToSamples (ms, 48000.0) });

        juce::AudioBuffer<float> in (1, 512), out (2, 512);
        juce::MidiBuffer none;
        int found = -1;
        for (int block = 0; block < 100 && found < 0; ++block)
        {
            in.clear();
            if (block == 0)
                in.setSample (0, 7, 1.0f);
            external.process (none, &in, out, 512);
            for (int i = 0; i < 512; ++i)
                if (out.getSample (0, i) == 1.0f && out.getSample (1, i) == 1.0f)
                    found = block * 512 + i;
        }
        EXPECT_EQ (found, 7 + delay);
    }
}

TEST (ExternalInstrument, MidiGoesOutOnTheConfiguredChannelThroughTheOutputQueue)
{
    auto backend = std::make_unique<RecordingOutputBackend>();
    auto sent = backend->sent;
    MidiDeviceManager devices (std::move (backend));
    ASSERT_TRUE (devices.enableOutput ("40:0"));

    ExternalInstrumentProcessor external (&devices);
    external.prepare (48000.0, 256);
    external.setConfig ({ "40:0", 3, -1, -1, 0 });

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (10, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::midiClock(), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 20), 20);
    juce::AudioBuffer<float> out (2, 256);
    external.process (midi, nullptr, out, 256);

    // Keeping each message's own channel.
    external.setConfig ({ "40:0", 0, -1, -1, 0 });
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (10, 60), 0);
    external.process (midi, nullptr, out, 256);

    // A closed output sends nothing and the block still completes.
    external.setConfig ({ "41:0", 3, -1, -1, 0 });
    external.process (midi, nullptr, out, 256);

    ASSERT_TRUE (devices.waitUntilOutputSent());
    const std::lock_guard<std::mutex> g (sent->mutex);
    EXPECT_EQ (sent->messages, (std::vector<std::vector<juce::uint8>> { { 0x92, 60, 100 }, { 0xf8 }, { 0xb2, 74, 20 }, { 0x89, 60, 0 } }));
}

TEST (ExternalInstrument, ATrackTurnedHardwarePlaysItsReturnAndABounceRendersItSilent)
{
    EngineFixture f (48000.0, 512, 4);
    f.device.inputSignal = [] (int channel, juce::int64) { return channel == 3 ? 0.5f : 0.0f; };
    f.device.startWith (f.engine);
    auto& track = f.addTrack (model::TrackType::instrument, "Hardware");
    track.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
    auto& clip = f.addMidiClip (track, 0.0, 8.0);
    clip.getOrCreateMidiData().addNote ({ 60, 0.8f, 0.0, 8.0, 1 });
    f.rebuild();
    EXPECT_FALSE (f.engine.hasProcessorTopologyChanged());

    // Flipping the track to a hardware instrument changes the graph's shape.
    track.setExternalInstrument (true);
    track.setExternalAudioReturnLeft (3);
    track.setExternalAudioReturnRight (-1);
    EXPECT_TRUE (f.engine.hasProcessorTopologyChanged());
    f.rebuild();
    EXPECT_FALSE (f.engine.hasProcessorTopologyChanged());
    auto processor = f.engine.getProcessors().front();
    ASSERT_NE (processor->getExternalInstrument(), nullptr);
    EXPECT_EQ (f.engine.getCurrentGraph()->externalProcessors.size(), 1u);

    play (f);
    const auto out = f.render (4096);
    // The return (input 3 at 0.5) on both sides, at the centre pan; not the plug-in's 0.25.
    EXPECT_NEAR (out[0][2000], 0.5f * 0.70711f, 1e-5f);
    EXPECT_NEAR (out[1][2000], 0.5f * 0.70711f, 1e-5f);
    f.engine.getTransportController()->stop();

    // The bounce cannot play hardware: the track is silent, live and with own processors.
    const auto file = f.appData.getRoot().getChildFile ("hardware.wav");
    ASSERT_TRUE (f.engine.bounceToFile (file, model::TimeRange { 0.0, 0, 1.0, 0 }, 48000.0, 16, "WAV"));
    const auto loudest = [&file]
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return -1.0f;
        juce::AudioBuffer<float> b (2, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b.getMagnitude (0, b.getNumSamples());
    };
    EXPECT_EQ (loudest(), 0.0f);

    f.engine.audioDeviceStopped();
    ASSERT_TRUE (f.engine.bounceToFile (file, model::TimeRange { 0.0, 0, 1.0, 0 }, 48000.0, 16, "WAV"));
    EXPECT_EQ (loudest(), 0.0f);

    // And back: the plug-in instrument plays again.
    f.device.startWith (f.engine);
    track.setExternalInstrument (false);
    EXPECT_TRUE (f.engine.hasProcessorTopologyChanged());
    f.rebuild();
    EXPECT_EQ (f.engine.getProcessors().front()->getExternalInstrument(), nullptr);
}

// A hardware track with no output stored plays to the only enabled output, the one its
// header shows, and the song keeps storing none; with more enabled it plays to none.
TEST (ExternalInstrument, ATrackWithNoOutputStoredPlaysToTheOnlyEnabledOne)
{
    struct Case
    {
        std::vector<juce::String> enabled;
        juce::String stored, played;
    };
    const Case cases[] = {
        { { "40:0" }, "", "40:0" },
        { { "40:0", "41:0" }, "", "" },
        { { "40:0" }, "41:0", "41:0" },
        { {}, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("stored '" + c.stored + "', " + juce::String ((int) c.enabled.size()) + " enabled");
        auto ports = std::make_shared<FakePorts>();
        ports->outputs = { { "Synth A", "40:0" }, { "Synth B", "41:0" } };
        EngineFixture f (48000.0, 512, 2, std::make_unique<FakeMidiBackend> (ports));
        for (const auto& id : c.enabled)
            ASSERT_TRUE (f.engine.getMidiDeviceManager().enableOutput (id));
        auto& track = f.addTrack (model::TrackType::midi, "Hardware");
        track.setExternalInstrument (true);
        track.setMidiOutputDevice (c.stored);
        f.rebuild();

        const auto graph = f.engine.getCurrentGraph();
        ASSERT_EQ (graph->externalProcessors.size(), 1u);
        ASSERT_NE (graph->externalProcessors.front(), nullptr);
        EXPECT_EQ (graph->externalProcessors.front()->getConfig().outputDevice, c.played);
        EXPECT_EQ (track.getMidiOutputDevice(), c.stored);
    }
}
} // namespace kavrodaw::test
