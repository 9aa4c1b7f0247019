// The device callback renders a block's tracks on worker threads beside the device thread:
// the song must sound bit for bit as it does in series, and the workers must come and go
// with the device.

#include "engine/graph/TrackRenderPool.h"
#include "engine/support/EngineFixture.h"
#include "engine/transport/TransportController.h"
#include "model/Bus.h"
#include "model/Clip.h"
#include "model/MidiClipData.h"
#include "model/RoutingConfig.h"
#include "model/Track.h"
#include "support/ThreadWakeups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace kavrodaw::test
{
namespace
{
    model::Track& withInstrument (EngineFixture& f, model::TrackType type, const juce::String& name, double noteStart, double noteLength)
    {
        auto& track = f.addTrack (type, name);
        track.setInstrumentPlugin (EngineFixture::pluginStateFor ("thru-synth"));
        auto& clip = f.addMidiClip (track, 0.0, 8.0);
        clip.getMidiData()->addNote ({ 60, 0.8f, noteStart, noteLength, 1 });
        return track;
    }

    model::Track& withSine (EngineFixture& f, const juce::String& name, double frequency, int channels = 1)
    {
        auto& track = f.addTrack (model::TrackType::audio, name);
        f.addAudioClip (track, f.writeSine (name, frequency, 3.0, 0.2f, channels), 0.0, 6.0);
        return track;
    }

    /** A dozen tracks: audio in one pass and through processSpan (an insert, filters), an
        instrument and a MIDI track, sends before and after the fader, a bus into a bus, a muted
        track and, with latency, a track whose insert delays it (the others are compensated).
        The loop's end falls inside a block. Returns the two tracks soloed later. */
    std::pair<model::Track*, model::Track*> makeSong (EngineFixture& f, bool withLatency)
    {
        auto& busA = f.addBus ("A");
        auto& busB = f.addBus ("B");
        busA.getRouting().setOutputBusId (busB.getId());
        f.addBusInsert (busA, "gain:0.5");

        auto& plain = withSine (f, "plain", 220.0);
        plain.setVolumeDb (-3.0f);
        plain.setPan (-0.3f);

        withSine (f, "toBus", 330.0).getRouting().setOutputBusId (busA.getId());

        auto& inserted = withSine (f, "inserted", 440.0);
        f.addInsert (inserted, "gain:0.5");

        auto& sends = withSine (f, "sends", 550.0);
        sends.setVolumeDb (-6.0f);
        model::SendConfig post;
        post.destinationBusId = busA.getId();
        post.setGainDb (-6.0f);
        sends.getRouting().addSend (post);
        model::SendConfig pre;
        pre.destinationBusId = busB.getId();
        pre.preFader = true;
        sends.getRouting().addSend (pre);

        auto& latent = withSine (f, "latent", 660.0);
        if (withLatency)
            f.addInsert (latent, "delay:64");

        withInstrument (f, model::TrackType::instrument, "keys", 0.5, 2.0).getRouting().setOutputBusId (busB.getId());
        withInstrument (f, model::TrackType::midi, "midi", 1.0, 2.5).setPan (0.4f);

        auto& muted = withSine (f, "muted", 770.0);
        muted.setMuted (true);

        auto& filtered = withSine (f, "filtered", 990.0);
        filtered.setFilterHPCutoff (400.0f);

        withSine (f, "stereo", 1100.0, 2).getRouting().setOutputBusId (busB.getId());

        auto& soloA = withSine (f, "soloA", 880.0);
        auto& soloB = withInstrument (f, model::TrackType::instrument, "soloB", 2.0, 1.0);
        f.addInsert (soloB, "gain:0.5");

        auto& state = f.project.getTransportState();
        state.setLooping (true);
        state.setLoopStartBeat (0.0);
        state.setLoopEndBeat (4.0 + 100.0 / 24000.0); // 96 100 samples at 120 bpm: inside a block

        f.rebuild();
        return { &soloA, &soloB };
    }

    /** Both output channels of the song over many blocks, rendered with the given workers;
        halfway, two tracks are soloed. */
    std::vector<std::vector<float>> renderSong (int workers, bool withLatency)
    {
        EngineFixture f (48000.0, 512);
        f.engine.setRenderWorkers (workers);
        f.device.startWith (f.engine);
        EXPECT_EQ (f.engine.getRenderWorkerCount(), workers);

        auto [soloA, soloB] = makeSong (f, withLatency);
        play (f);

        auto out = f.render (512 * 300);
        soloA->setSoloed (true);
        soloB->setSoloed (true);
        const auto soloed = f.render (512 * 150);
        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert (out[c].end(), soloed[c].begin(), soloed[c].end());
        return out;
    }

    int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                return (int) i;
        return a.size() == b.size() ? -1 : (int) juce::jmin (a.size(), b.size());
    }

    /** The threads of this process that render tracks (by their name). */
    int renderThreadsRunning()
    {
        int count = 0;
        if (auto* dir = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (dir))
            {
                if (entry->d_name[0] == '.')
                    continue;
                std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
                std::string name;
                std::getline (comm, name);
                count += name == TrackRenderPool::threadName ? 1 : 0;
            }
            closedir (dir);
        }
        return count;
    }
} // namespace

TEST (ParallelRender, TheSongSoundsBitForBitAsInSeries)
{
    for (const bool withLatency : { false, true })
    {
        SCOPED_TRACE (withLatency ? "with a latent insert" : "without latency");
        const auto serial = renderSong (0, withLatency);
        const auto shared = renderSong (3, withLatency);

        ASSERT_EQ (serial.size(), 2u);
        ASSERT_EQ (shared.size(), 2u);
        EXPECT_GT (peakOf (serial[0], 0, serial[0].size()), 0.1f) << "the song sounds";
        EXPECT_GT (peakOf (serial[1], 512 * 300, serial[1].size()), 0.05f) << "the soloed tracks sound";
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (firstDifference (serial[(size_t) c], shared[(size_t) c]), -1) << "channel " << c;
    }
}

TEST (ParallelRender, WorkersComeAndGoWithTheDevice)
{
    const int before = renderThreadsRunning();
    {
        EngineFixture f (48000.0, 256);
        f.engine.setRenderWorkers (2);
        f.device.startWith (f.engine);
        EXPECT_EQ (f.engine.getRenderWorkerCount(), 2);
        EXPECT_EQ (renderThreadsRunning(), before + 2);

        f.addTrack (model::TrackType::audio, "one");
        f.addTrack (model::TrackType::audio, "two");
        f.rebuild();
        play (f);
        (void) f.render (256 * 8);

        // Between blocks (none comes while no device runs) the workers sleep.
        EXPECT_EQ (threadsThatKeepWaking ({ TrackRenderPool::threadName }, 300), juce::String());

        // A start without a stop replaces the workers; a stop ends them.
        f.device.startWith (f.engine);
        EXPECT_EQ (renderThreadsRunning(), before + 2);
        f.engine.audioDeviceStopped();
        EXPECT_EQ (f.engine.getRenderWorkerCount(), 0);
        EXPECT_EQ (renderThreadsRunning(), before);

        f.device.startWith (f.engine);
        (void) f.render (256 * 8);
        EXPECT_EQ (renderThreadsRunning(), before + 2);

        // None asked for: the tracks render in series on the device thread.
        f.engine.setRenderWorkers (0);
        f.device.startWith (f.engine);
        EXPECT_EQ (f.engine.getRenderWorkerCount(), 0);
        EXPECT_EQ (renderThreadsRunning(), before);

        f.engine.setRenderWorkers (1);
        f.device.startWith (f.engine);
        play (f);
        (void) f.render (256 * 8);
    } // the engine goes with its device started and the transport playing
    EXPECT_EQ (renderThreadsRunning(), before);
}

TEST (ParallelRender, UnaskedTheDeviceThreadAndItsWorkersLeaveACoreToTheRestOfTheProgramFromSixCoresUp)
{
    // The workers run real-time, as the device thread does: a song heavier than the device's
    // period keeps them all busy, and the message thread runs only on a core none of them
    // takes. Below six cores every core renders: a thread fewer would make songs drop out
    // there that play cleanly. The count follows the cores the starting thread may run on.
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    ASSERT_EQ (sched_getaffinity (0, sizeof (allowed), &allowed), 0);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET (c, &allowed))
            cores.push_back (c);
    const juce::ScopeGuard restore { [&allowed] { (void) sched_setaffinity (0, sizeof (allowed), &allowed); } };

    const int before = renderThreadsRunning();
    for (const int available : { 1, 2, 3, 4, 5, 6, 8 })
    {
        if (available > (int) cores.size())
            break;
        SCOPED_TRACE (juce::String (available) + " cores");
        cpu_set_t some;
        CPU_ZERO (&some);
        for (int i = 0; i < available; ++i)
            CPU_SET (cores[(size_t) i], &some);
        ASSERT_EQ (sched_setaffinity (0, sizeof (some), &some), 0);

        EngineFixture f (48000.0, 256);
        f.device.startWith (f.engine);
        const int workers = f.engine.getRenderWorkerCount();
        if (available >= 6)
        {
            EXPECT_LE (workers + 1, available - 1) << "the device thread and the workers take every core";
            // The rest renders beside the device thread.
            EXPECT_GE (workers, std::min (available - 2, TrackRenderPool::maxWorkers));
        }
        else
        {
            EXPECT_EQ (workers, available - 1) << "a core of the few is left to the rest of the program";
        }
        EXPECT_EQ (renderThreadsRunning(), before + workers);

        f.addTrack (model::TrackType::audio, "one");
        f.addTrack (model::TrackType::audio, "two");
        f.rebuild();
        play (f);
        (void) f.render (256 * 8);
    }
}

TEST (ParallelRender, HardwareInstrumentTracksRenderOnTheDeviceThreadInTrackOrder)
{
    // Their MIDI goes out to the devices and their returns come in through one queue each way:
    // those tracks stay on the device thread (here the test's), in track order, whatever the workers.
    EngineFixture f (48000.0, 256, 4);
    f.engine.setRenderWorkers (3);
    f.device.startWith (f.engine);

    std::vector<model::Track*> tracks;
    for (int t = 0; t < 8; ++t)
    {
        auto& track = withInstrument (f, model::TrackType::instrument, "T" + juce::String (t), 0.0, 8.0);
        track.setExternalInstrument (t == 2 || t == 5);
        tracks.push_back (&track);
    }
    f.rebuild();

    const auto deviceThread = std::this_thread::get_id();
    std::vector<int> hardwareOrder;
    std::atomic<int> hardwareElsewhere { 0 }, otherBlocks { 0 };
    const auto processors = f.engine.getProcessors();
    ASSERT_EQ (processors.size(), tracks.size());
    for (int t = 0; t < (int) processors.size(); ++t)
    {
        const bool hardware = processors[(size_t) t]->getExternalInstrument() != nullptr;
        ASSERT_EQ (hardware, t == 2 || t == 5);
        processors[(size_t) t]->onBlockMidiForTesting = [&, t, hardware] (const juce::MidiBuffer&, int)
        {
            if (! hardware)
                otherBlocks.fetch_add (1);
            else if (std::this_thread::get_id() != deviceThread)
                hardwareElsewhere.fetch_add (1);
            else
                hardwareOrder.push_back (t);
        };
    }

    play (f);
    constexpr int blocks = 200;
    (void) f.render (256 * blocks);
    for (auto& p : processors)
        p->onBlockMidiForTesting = nullptr;

    EXPECT_EQ (hardwareElsewhere.load(), 0);
    EXPECT_EQ (otherBlocks.load(), 6 * blocks);
    ASSERT_EQ (hardwareOrder.size(), (size_t) (2 * blocks));
    for (size_t i = 0; i < hardwareOrder.size(); ++i)
        ASSERT_EQ (hardwareOrder[i], i % 2 == 0 ? 2 : 5) << "call " << i;
}

TEST (TrackRenderPool, RunsEveryJobOnceAndWaitsForTheJobsWorkersTook)
{
    constexpr int jobs = 64;
    struct Context
    {
        std::atomic<int> runs[jobs] {};
        std::atomic<int> onWorkers { 0 };
        std::atomic<int> beforeRuns { 0 };
        std::atomic<bool> beforeOnCaller { true };
        bool waitForAWorker = false;
    } context;

    const TrackRenderPool::JobFunction job = [] (void* c, int index, int slot) noexcept
    {
        auto& ctx = *static_cast<Context*> (c);
        if (slot != 0)
            ctx.onWorkers.fetch_add (1);
        // The caller's first job holds it until a worker has run one: the block must then
        // wait for what that worker took, however long it takes.
        if (ctx.waitForAWorker && slot == 0)
            while (ctx.onWorkers.load() == 0)
                std::this_thread::yield();
        ctx.runs[index].fetch_add (1);
    };
    const TrackRenderPool::JobFunction before = [] (void* c, int, int slot) noexcept
    {
        auto& ctx = *static_cast<Context*> (c);
        ctx.beforeRuns.fetch_add (1);
        if (slot != 0)
            ctx.beforeOnCaller = false;
    };

    for (const int workers : { 0, 1, 3 })
    {
        SCOPED_TRACE (workers);
        TrackRenderPool pool (workers);
        EXPECT_EQ (pool.getNumWorkers(), workers);
        context.onWorkers = 0;
        context.beforeRuns = 0;
        context.waitForAWorker = workers > 0;

        constexpr int blocks = 200;
        for (int b = 0; b < blocks; ++b)
        {
            pool.run (jobs, job, &context, b % 2 == 0 ? before : nullptr);
            context.waitForAWorker = false;
            for (auto& r : context.runs)
                ASSERT_EQ (r.exchange (0), 1) << "block " << b;
        }

        pool.run (0, job, &context); // an empty block returns
        EXPECT_EQ (context.beforeRuns.load(), blocks / 2);
        EXPECT_TRUE (context.beforeOnCaller.load());
        if (workers == 0)
            EXPECT_EQ (context.onWorkers.load(), 0);
        else
            EXPECT_GT (context.onWorkers.load(), 0);
    }
}
} // namespace kavrodaw::test
