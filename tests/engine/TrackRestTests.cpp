#include "engine/processors/BusProcessor.h"
#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "model/Bus.h"
#include "plugins/PluginSlotChain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrodaw::test
{
namespace
{
    constexpr int blockSize = 512;
    constexpr int restSamples = 48000 + 8 * blockSize; // a second of silence, and some blocks

    /** Fake plug-ins whose calls are counted: an effect and an instrument, and a drone that puts
        out a constant (offset) whatever it hears. */
    struct CountedPlugins
    {
        explicit CountedPlugins (EngineFixture& f)
        {
            FakePluginFormat::setBehaviour ("counted-fx", { .processCalls = fxCalls });
            FakePluginFormat::setBehaviour ("counted-synth", { .processCalls = synthCalls, .instrument = true });
            FakePluginFormat::setBehaviour ("drone", { .gain = 0.0f, .offset = 0.1f });
            FakePluginFormat::setBehaviour ("faint-drone", { .gain = 0.0f, .offset = 3.0e-5f }); // about -90 dBFS
            for (auto* id : { "counted-fx", "counted-synth", "drone", "faint-drone" })
                f.plugins->addPluginToKnownList (FakePluginFormat::describe (id));
        }

        int calls() const { return fxCalls->load() + synthCalls->load(); }

        std::shared_ptr<std::atomic<int>> fxCalls = std::make_shared<std::atomic<int>> (0);
        std::shared_ptr<std::atomic<int>> synthCalls = std::make_shared<std::atomic<int>> (0);
    };

    model::Track& addSynthTrack (EngineFixture& f, const juce::String& name)
    {
        auto& track = f.addTrack (model::TrackType::instrument, name);
        track.setInstrumentPlugin (EngineFixture::pluginStateFor ("counted-synth"));
        f.addInsert (track, "counted-fx");
        return track;
    }

    float blockPeak (const EngineFixture& f)
    {
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < f.device.blockSize; ++i)
                peak = juce::jmax (peak, std::abs (f.device.getOutput (c)[i]));
        return peak;
    }

    std::shared_ptr<TrackProcessor> processorOf (const EngineFixture& f, const model::Track& track)
    {
        for (const auto& p : f.engine.getProcessors())
            if (p != nullptr && &p->getTrack() == &track)
                return p;
        return nullptr;
    }
} // namespace

TEST (TrackRest, AStoppedSilentSongLeavesItsTracksAndBusesOutAndTheirMetersFall)
{
    EngineFixture f (48000.0, blockSize);
    CountedPlugins counted (f);
    auto& bus = f.addBus ("Bus");
    f.addBusInsert (bus, "counted-fx");
    std::vector<model::Track*> tracks;
    for (int t = 0; t < 3; ++t)
        tracks.push_back (&addSynthTrack (f, "T" + juce::String (t)));
    tracks[0]->getRouting().setOutputBusId (bus.getId());
    auto& clip = f.addMidiClip (*tracks[0], 0.0, 4.0);
    clip.getMidiData()->addNote ({ 60, 0.8f, 0.0, 0.5, 1 });
    f.rebuild();

    // Played, it sounds and meters; stopped, it goes on until a second of silence has passed.
    play (f, 0.0);
    (void) f.render (blockSize * 8);
    const auto track0 = processorOf (f, *tracks[0]);
    const auto busProcessor = f.engine.getBusProcessor (bus.getId());
    ASSERT_TRUE (track0 != nullptr && busProcessor != nullptr);
    EXPECT_GT (track0->getPeakLevel (0), 0.1f);
    EXPECT_GT (busProcessor->getPeakLevel (0), 0.1f);
    f.engine.getTransportController()->stop();
    const int callsAtStop = counted.calls();
    (void) f.render (blockSize * 4);
    EXPECT_GT (counted.calls(), callsAtStop) << "the first stopped blocks still render";
    EXPECT_FALSE (track0->isResting());

    (void) f.render (restSamples);
    const int callsResting = counted.calls();
    (void) f.render (blockSize * 50);
    EXPECT_EQ (counted.calls(), callsResting) << "no plug-in of a resting song is called";
    for (auto* t : tracks)
    {
        const auto p = processorOf (f, *t);
        ASSERT_TRUE (p != nullptr);
        EXPECT_TRUE (p->isResting()) << t->getName();
        EXPECT_EQ (p->getPeakLevel (0), 0.0f) << t->getName();
        EXPECT_EQ (p->getPrePeakLevel (1), 0.0f) << t->getName();
    }
    EXPECT_TRUE (busProcessor->isResting());
    EXPECT_EQ (busProcessor->getPeakLevel (0), 0.0f);
    EXPECT_EQ (blockPeak (f), 0.0f);
}

TEST (TrackRest, WhatReachesARestingTrackIsHeardInTheBlockItArrives)
{
    struct Case
    {
        const char* label;
        std::function<void (EngineFixture&, model::Track&)> setUp;   // before the song comes to rest
        std::function<void (EngineFixture&, model::Track&)> arrives; // on the message thread, before the block
    };
    const auto noteOn = juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100);
    const Case cases[] = {
        { "a note played into the armed track",
          [] (EngineFixture&, model::Track& t) { t.setArmed (true); },
          [noteOn] (EngineFixture& f, model::Track&) { f.engine.sendMidiToTrack (0, noteOn); } },
        { "a note from the device's MIDI into an auditioned track",
          [] (EngineFixture& f, model::Track& t)
          {
              t.setAuditioned (true);
              f.engine.updateArmedTrackBitmask();
          },
          [noteOn] (EngineFixture& f, model::Track&)
          { static_cast<juce::MidiInputCallback&> (f.engine).handleIncomingMidiMessage (nullptr, noteOn); } },
        { "a note through a resting bus",
          [] (EngineFixture& f, model::Track& t)
          {
              auto& bus = f.addBus ("Bus");
              f.addBusInsert (bus, "counted-fx");
              t.getRouting().setOutputBusId (bus.getId());
          },
          [noteOn] (EngineFixture& f, model::Track&) { f.engine.sendMidiToTrack (0, noteOn); } },
        { "play starting over a note",
          [] (EngineFixture& f, model::Track& t)
          {
              auto& clip = f.addMidiClip (t, 8.0, 12.0);
              clip.getMidiData()->addNote ({ 60, 0.8f, 0.0, 2.0, 1 });
          },
          [] (EngineFixture& f, model::Track&) { play (f, 8.0); } },
        { "the device's input monitored by a track armed",
          [] (EngineFixture& f, model::Track&) { f.device.inputSignal = [] (int, juce::int64) { return 0.4f; }; },
          [] (EngineFixture& f, model::Track&)
          {
              auto& vox = *f.project.getTracks()[1];
              vox.setMonitorMode (model::Track::MonitorMode::on);
              vox.setArmed (true);
          } },
        { "a drone insert unmuted",
          [] (EngineFixture& f, model::Track& t)
          {
              f.addInsert (t, "drone");
              t.setMuted (true);
          },
          [] (EngineFixture&, model::Track& t) { t.setMuted (false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EngineFixture f (48000.0, blockSize);
        CountedPlugins counted (f);
        auto& synth = addSynthTrack (f, "Synth");
        auto& vox = f.addTrack (model::TrackType::audio, "Vox");
        vox.setAudioInputMode (model::Track::AudioInputMode::stereo);
        vox.setAudioInputChannelLeft (0);
        vox.setAudioInputChannelRight (1);
        c.setUp (f, synth);
        f.rebuild();

        (void) f.render (restSamples);
        const int callsResting = counted.calls();
        (void) f.render (blockSize * 4);
        ASSERT_EQ (counted.calls(), callsResting) << "the song rests first";
        ASSERT_EQ (blockPeak (f), 0.0f);

        c.arrives (f, synth);
        f.device.runBlock();
        EXPECT_GT (blockPeak (f), 0.05f) << "heard in the very block";
    }
}

TEST (TrackRest, ASoundThatGoesOnKeepsItsTrackAwake)
{
    struct Case
    {
        const char* label;
        const char* insert;
        float level; // what the output holds on each side, through the centre pan of nothing
    };
    const Case cases[] = { { "a drone", "drone", 0.1f }, { "a drone at -90 dBFS", "faint-drone", 3.0e-5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EngineFixture f (48000.0, blockSize);
        CountedPlugins counted (f);
        auto& track = f.addTrack (model::TrackType::audio, "Drone");
        f.addInsert (track, c.insert);
        f.rebuild();

        (void) f.render (restSamples * 2);
        const auto out = f.render (blockSize * 2);
        EXPECT_NEAR (out[0].back(), c.level, c.level * 1.0e-3f);
        EXPECT_NEAR (out[1].front(), c.level, c.level * 1.0e-3f);
        EXPECT_FALSE (processorOf (f, track)->isResting());
    }
}

TEST (TrackRest, ATailRingingOutAfterStopIsNotCut)
{
    // A note still held as the transport stops, then one played into the resting track and let
    // go, each through a delay longer than a block: their echoes sound on after them.
    EngineFixture f (48000.0, 128);
    CountedPlugins counted (f);
    auto& track = f.addTrack (model::TrackType::instrument, "Synth");
    track.setInstrumentPlugin (EngineFixture::pluginStateFor ("counted-synth"));
    f.addInsert (track, "delay:512");
    auto& clip = f.addMidiClip (track, 0.0, 4.0);
    clip.getMidiData()->addNote ({ 60, 0.8f, 0.0, 4.0, 1 });
    f.rebuild();

    const float heard = 0.25f * 0.70711f; // the synth through the centre pan
    play (f, 0.0);
    (void) f.render (128 * 24);
    f.engine.getTransportController()->stop();
    auto tail = f.render (128 * 8);
    EXPECT_NEAR (tail[0][0], heard, 1.0e-4f);
    EXPECT_NEAR (tail[1][500], heard, 1.0e-4f);
    EXPECT_EQ (peakOf (tail[0], 520, tail[0].size()), 0.0f);

    (void) f.render (restSamples);
    ASSERT_TRUE (processorOf (f, track)->isResting());
    track.setArmed (true);
    f.engine.sendMidiToTrack (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    f.device.runBlock();
    f.engine.sendMidiToTrack (0, juce::MidiMessage::noteOff (1, 60));
    tail = f.render (128 * 5);
    EXPECT_NEAR (tail[0][128 * 3], heard, 1.0e-4f) << "the echo of the note, blocks after its release";
    EXPECT_EQ (peakOf (tail[0], 128 * 4 + 8, tail[0].size()), 0.0f);
}

TEST (TrackRest, AParameterMovedOnARestingTrackWakesItForThatBlock)
{
    EngineFixture f (48000.0, blockSize);
    CountedPlugins counted (f);
    auto& track = addSynthTrack (f, "Synth");
    f.rebuild();

    (void) f.render (restSamples);
    const auto p = processorOf (f, track);
    ASSERT_TRUE (p != nullptr && p->isResting());
    auto* insert = p->getPluginChain().getPluginHost (0);
    ASSERT_NE (insert, nullptr);

    const int before = counted.fxCalls->load();
    insert->setParameter ("Gain", 0.5f);
    f.device.runBlock();
    EXPECT_EQ (counted.fxCalls->load(), before + 1) << "the moved insert hears the very next block";
    EXPECT_FALSE (p->isResting());

    // A volume move wakes it too; untouched, it rests again after its second of silence.
    (void) f.render (restSamples);
    ASSERT_TRUE (p->isResting());
    track.setVolumeDb (-3.0f);
    f.device.runBlock();
    EXPECT_FALSE (p->isResting());
}
} // namespace kavrodaw::test
