// States written into playing LV2 plug-ins that may not take one beside their processing (a
// gain of -20 dB on the master, or one that reaches its gain only as it hears signal, as a
// compressor's gain reduction does; a latent effect on a track, one that empties its delay
// line on restore), each restore taking 6 to 30 ms, on the roads that write one (the engine's
// sync after a stored state changed, as an undo, a redo or an agent's tool leaves it; a
// chain's restore of its saved states), while a fake device plays a ramp from a thread of its
// own. Every block the device puts out is measured: its level and its offset from the ramp
// must be those of the plug-ins' own processing, at one of the states written, never those of
// a block that passed a plug-in by nor of a fresh instance that has not yet heard enough of
// the real input to play as the one it replaces. Meant to be run under ThreadSanitizer (scripts/tsan-stress.sh)
// as well as in the ordinary build.

#include "engine/processors/TrackProcessor.h"
#include "engine/support/EngineFixture.h"
#include "model/Bus.h"
#include "model/Clip.h"
#include "model/MidiClipData.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSlotChain.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <dlfcn.h>
#include <functional>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

namespace kavrodaw::test
{
namespace swap
{
    constexpr const char* gainUri = "urn:kavro:test:lv2-restore#gain";
    constexpr int rampPeriod = 8192;

    /** The test effects' library, opened beside the LV2 host's own load of it, to make its
        restores slow and read its counts. */
    class RestoreLibrary
    {
    public:
        struct Counts
        {
            long runs = 0, restores = 0, overlaps = 0;
        };

        RestoreLibrary() : handle (dlopen (KAVRO_TEST_LV2_RESTORE_LIBRARY, RTLD_NOW | RTLD_LOCAL))
        {
            if (handle != nullptr)
            {
                configure = reinterpret_cast<ConfigureFunction> (dlsym (handle, "kavro_test_lv2_restore_configure"));
                readCounts = reinterpret_cast<CountsFunction> (dlsym (handle, "kavro_test_lv2_restore_counts"));
            }
        }

        ~RestoreLibrary()
        {
            if (configure != nullptr)
                configure (0, 0, 0);
            if (handle != nullptr)
                dlclose (handle);
        }

        bool isOpen() const noexcept { return configure != nullptr && readCounts != nullptr; }

        void makeRestoresTake (int minMicros, int maxMicros) const { configure (minMicros, maxMicros, 0); }

        Counts counts() const
        {
            Counts c;
            readCounts (&c.runs, &c.restores, &c.overlaps);
            return c;
        }

    private:
        using ConfigureFunction = void (*) (int, int, int);
        using CountsFunction = void (*) (long*, long*, long*);
        void* handle = nullptr;
        ConfigureFunction configure = nullptr;
        CountsFunction readCounts = nullptr;
    };

    std::optional<juce::PluginDescription> find (plugins::PluginManager& manager, const juce::String& uri)
    {
        auto* lv2 = manager.findFormat ("LV2");
        if (lv2 == nullptr)
            return std::nullopt;
        const auto bundles = juce::File (KAVRO_TEST_LV2_RESTORE_LIBRARY).getParentDirectory().getParentDirectory();
        (void) lv2->searchPathsForPlugins (juce::FileSearchPath (bundles.getFullPathName()), true, false);
        juce::OwnedArray<juce::PluginDescription> found;
        lv2->findAllTypesForFile (found, uri);
        return found.isEmpty() ? std::nullopt : std::optional<juce::PluginDescription> (*found[0]);
    }

    std::unique_ptr<model::PluginState> stateFor (const juce::PluginDescription& d, int slot)
    {
        auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (d), d.name,
                                                           d.pluginFormatName);
        state->setSlotIndex (slot);
        return state;
    }

    /** The effect's state at each gain, read from an instance of its own that plays nowhere
        (one block runs before each read: the framework's LV2 host hands a parameter to its
        port in the next block). */
    std::vector<juce::MemoryBlock> statesAt (plugins::PluginManager& manager, const juce::PluginDescription& d,
                                             std::initializer_list<float> gains)
    {
        std::vector<juce::MemoryBlock> states;
        plugins::PluginHost spare;
        if (! spare.loadPlugin (manager, d, 48000.0, 256) || spare.getParameter ("Gain") == nullptr)
            return states;
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (const auto gain : gains)
        {
            spare.getParameter ("Gain")->setValueNotifyingHost (gain); // the range is 0 to 1
            buffer.clear();
            (void) spare.processBlock (buffer, midi);
            states.push_back (spare.getState());
        }
        return states;
    }

    /** Runs the device's blocks from a thread of its own at the block rate, keeping the first
        output channel of every block. */
    class RecordingDevice final : private juce::Thread
    {
    public:
        RecordingDevice (FakeAudioIODevice& d, int maxBlocks)
            : juce::Thread ("Recording fake device"), device (d), recording ((size_t) (maxBlocks * d.blockSize), 0.0f), capacity (maxBlocks)
        {
        }

        ~RecordingDevice() override { stopThread (5000); }

        void start() { startThread (juce::Thread::Priority::highest); }
        void stop() { stopThread (5000); }
        int getBlocks() const noexcept { return blocks.load(); }
        const std::vector<float>& getRecording() const noexcept { return recording; }

    private:
        void run() override
        {
            const double blockMs = 1000.0 * device.blockSize / device.rate;
            double next = juce::Time::getMillisecondCounterHiRes();
            for (int b = 0; b < capacity && ! threadShouldExit(); ++b)
            {
                device.runBlock();
                std::copy (device.getOutput (0), device.getOutput (0) + device.blockSize, recording.begin() + (std::ptrdiff_t) b * device.blockSize);
                blocks.store (b + 1);
                next = std::max (next + blockMs, juce::Time::getMillisecondCounterHiRes() - blockMs);
                if (const double wait = next - juce::Time::getMillisecondCounterHiRes(); wait > 0.0)
                    juce::Thread::sleep ((int) std::ceil (wait));
            }
        }

        FakeAudioIODevice& device;
        std::vector<float> recording;
        const int capacity;
        std::atomic<int> blocks { 0 };
    };

    float rampAt (juce::int64 n)
    {
        return n < 0 ? 0.0f : (float) ((n % rampPeriod) + 1) / (float) rampPeriod;
    }

    /** How one block of the output relates to the ramp: the offset that fits it best and its
        level there (the gain it was heard at). */
    struct BlockFit
    {
        int offset = -1;
        float level = 0.0f;
        float error = 1.0f;
    };

    BlockFit fitBlock (const std::vector<float>& out, size_t start, int length, int fromOffset, int toOffset)
    {
        BlockFit best;
        for (int d = fromOffset; d <= toOffset; ++d)
        {
            double xy = 0.0, xx = 0.0;
            for (int i = 0; i < length; ++i)
            {
                const double x = rampAt ((juce::int64) (start + (size_t) i) - d);
                xy += x * out[start + (size_t) i];
                xx += x * x;
            }
            if (xx <= 0.0)
                continue;
            const double g = xy / xx;
            double e = 0.0;
            for (int i = 0; i < length; ++i)
                e = std::max (e, std::abs (out[start + (size_t) i] - g * rampAt ((juce::int64) (start + (size_t) i) - d)));
            if (e < best.error)
                best = { d, (float) g, (float) e };
        }
        return best;
    }
} // namespace swap

TEST (EngineStress, StatesWrittenIntoPlayingLv2EffectsNeverLetAnUnprocessedOrMistimedBlockOut)
{
    swap::RestoreLibrary library;
    ASSERT_TRUE (library.isOpen()) << "the test's LV2 effects were not built: " << KAVRO_TEST_LV2_RESTORE_LIBRARY;

    struct Case
    {
        const char* label;
        const char* masterEffect;
        const char* trackEffect;
        // Blocks after the ramp first sounds before the master plays at its setting: one that
        // follows the signal starts at unity, as a compressor starts without gain reduction.
        int settlingBlocks;
    };
    const Case cases[] {
        { "a latent effect", swap::gainUri, "urn:kavro:test:lv2-restore#latent", 1 },
        { "a latent effect that empties its delay line on restore", swap::gainUri, "urn:kavro:test:lv2-restore#clearing", 1 },
        { "a master gain that follows the signal, and a latent effect", "urn:kavro:test:lv2-restore#following",
          "urn:kavro:test:lv2-restore#latent", 30 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EngineFixture f (48000.0, 256);
        const auto gain = swap::find (*f.plugins, c.masterEffect);
        const auto latent = swap::find (*f.plugins, c.trackEffect);
        ASSERT_TRUE (gain.has_value() && latent.has_value()) << "the LV2 format does not find the test's effects";
        f.plugins->addPluginToKnownList (*gain);
        f.plugins->addPluginToKnownList (*latent);

        // The master at -20 dB and -14 dB; the track's effect at unity and half.
        const auto masterStates = swap::statesAt (*f.plugins, *gain, { 0.1f, 0.2f });
        const auto trackStates = swap::statesAt (*f.plugins, *latent, { 1.0f, 0.5f });
        ASSERT_EQ (masterStates.size(), 2u);
        ASSERT_EQ (trackStates.size(), 2u);
        ASSERT_NE (masterStates[0], masterStates[1]);
        ASSERT_NE (trackStates[0], trackStates[1]);

        // A ramp on one track, through the latent effect, into the master's gain.
        constexpr int maxBlocks = 6000; // 32 seconds
        std::vector<float> ramp ((size_t) (maxBlocks + 64) * 256);
        for (size_t n = 0; n < ramp.size(); ++n)
            ramp[n] = swap::rampAt ((juce::int64) n);
        auto& track = f.addTrack (model::TrackType::audio, "Ramp");
        f.addAudioClip (track, f.writeSamples ("ramp", ramp), 0.0, (double) ramp.size() / 24000.0);
        track.addPlugin (swap::stateFor (*latent, 0));
        track.getInsertChain().atSlot (0)->setState (trackStates[0]);
        f.project.getMasterBus()->addPlugin (swap::stateFor (*gain, 0));
        f.project.getMasterBus()->getPlugins().front()->setState (masterStates[0]);
        f.rebuild();

        auto* masterChain = f.engine.getMasterPluginChain();
        ASSERT_NE (masterChain, nullptr);
        auto* masterHost = masterChain->getPluginHost (0);
        std::shared_ptr<TrackProcessor> processor;
        for (const auto& p : f.engine.getProcessors())
            if (&p->getTrack() == &track)
                processor = p;
        ASSERT_NE (processor, nullptr);
        auto* trackHost = processor->getPluginChain().getPluginHost (0);
        ASSERT_TRUE (masterHost != nullptr && trackHost != nullptr);
        ASSERT_FALSE (masterHost->takesStateBesideProcessing());
        ASSERT_FALSE (trackHost->takesStateBesideProcessing());

        play (f);
        library.makeRestoresTake (6000, 30000);
        const auto before = library.counts();
        swap::RecordingDevice device (f.device, maxBlocks);
        device.start();
        ASSERT_TRUE (pumpUntil ([&] { return device.getBlocks() >= 40; }));
        // The framework's LV2 host reports a plug-in's latency once it has run.
        ASSERT_EQ (trackHost->getLatencySamples(), 480);
        const int pathLatency = processor->getPluginChain().getTotalLatencySamples();

        constexpr int rounds = 24;
        for (int round = 1; round <= rounds; ++round)
        {
            const auto& nextMaster = masterStates[(size_t) (round % 2)];
            const auto& nextTrack = trackStates[(size_t) ((round / 2) % 2)];
            if (round % 3 == 0)
            {
                // A chain's saved states written back, as the whole chain's restore does.
                masterChain->saveChainState();
                masterChain->restoreChainState();
            }
            else
            {
                // The engine's sync after the stored states changed (an undo, a redo, a tool's step).
                f.project.getMasterBus()->getPlugins().front()->setState (nextMaster);
                track.getInsertChain().atSlot (0)->setState (nextTrack);
                f.rebuild();
            }
            // The next write comes within a few blocks, in the middle of the handover this one
            // started (it is then never heard), or, every third round, once it is over.
            const int seen = device.getBlocks();
            ASSERT_TRUE (pumpUntil ([&] { return device.getBlocks() >= seen + 3 + round % 4 || device.getBlocks() >= maxBlocks; }));
            if (round % 3 == 1)
            {
                ASSERT_TRUE (pumpUntil ([&] { return (! masterHost->isHandingOver() && ! trackHost->isHandingOver()) || device.getBlocks() >= maxBlocks; }));
            }
        }
        ASSERT_TRUE (pumpUntil ([&] { return ! masterHost->isHandingOver() && ! trackHost->isHandingOver(); }));
        const int end = device.getBlocks() + 8;
        ASSERT_TRUE (pumpUntil ([&] { return device.getBlocks() >= end || device.getBlocks() >= maxBlocks; }));
        device.stop();
        library.makeRestoresTake (0, 0);
        const auto after = library.counts();
        const int blocks = device.getBlocks();
        ASSERT_LT (blocks, maxBlocks) << "the recording ran out before the writes were done";

        // Where the ramp first sounds gives the offset every block must keep: the effect's
        // latency (compensated nowhere else with one track) and the engine's own.
        const auto& out = device.getRecording();
        int first = 0;
        while (first < blocks && std::abs (out[(size_t) first * 256 + 255]) < 1.0e-6f)
            ++first;
        first += c.settlingBlocks - 1;
        ASSERT_LT (first + 1, blocks) << "the ramp never sounded";
        const auto start = swap::fitBlock (out, (size_t) (first + 1) * 256, 256, 0, 4096);
        ASSERT_LT (start.error, 1.0e-5f);
        const int offset = start.offset;
        EXPECT_GE (offset, pathLatency);

        // The levels a processed block may have: the master's gain times the track's, with
        // whatever the track's pan law gives (fixed by the first block at 0.1 and unity).
        const float law = start.level / 0.1f;
        const std::array<float, 3> levels { 0.05f * law, 0.1f * law, 0.2f * law };
        const auto isLevel = [&] (float g)
        {
            return std::any_of (levels.begin(), levels.end(), [g] (float l) { return std::abs (g - l) < 1.0e-3f * l; });
        };

        int badBlocks = 0;
        std::set<int> levelsHeard;
        for (int b = first + 1; b < blocks; ++b)
        {
            const auto at = (size_t) b * 256;
            // Per sample: the ramp of exactly the offset before, at a level a processed block has.
            bool fine = true;
            for (int i = 0; i < 256 && fine; ++i)
            {
                const float x = swap::rampAt ((juce::int64) (at + (size_t) i) - offset);
                fine = x > 0.0f && isLevel (out[at + (size_t) i] / x);
                if (fine)
                    levelsHeard.insert ((int) std::lround (out[at + (size_t) i] / x / law * 100.0f));
            }
            if (fine)
                continue;
            if (++badBlocks <= 5)
            {
                const auto fit = swap::fitBlock (out, at, 256, offset - 2048, offset + 2048);
                ADD_FAILURE() << "block " << b << " holds the ramp " << fit.offset << " samples late (not " << offset << ") at "
                              << juce::Decibels::gainToDecibels (fit.level / law) << " dB (fit within " << fit.error << ")";
            }
        }
        std::cout << c.label << ": blocks " << blocks << ", restores " << after.restores - before.restores << ", levels heard (%):";
        for (const auto l : levelsHeard)
            std::cout << " " << l;
        std::cout << std::endl;

        EXPECT_EQ (badBlocks, 0) << "blocks passed a plug-in by or lost its timing";
        EXPECT_EQ (levelsHeard, (std::set<int> { 5, 10, 20 })) << "every state written was heard";
        EXPECT_GE (after.restores - before.restores, (long) rounds) << "the writes reached the plug-ins' restore()";
        EXPECT_EQ (after.overlaps - before.overlaps, 0) << "a restore() met a run() of the same instance";
        EXPECT_EQ (masterHost->getBlocksPassedByBusy(), 0);
        EXPECT_EQ (trackHost->getBlocksPassedByBusy(), 0);
        EXPECT_EQ (processor->getPluginChain().getTotalLatencySamples(), pathLatency) << "the slot's latency is kept";
    }
}

namespace swap
{
    /** The largest magnitude of the first output channel in one block the device puts out. */
    float blockLevel (FakeAudioIODevice& device)
    {
        float level = 0.0f;
        for (int i = 0; i < device.blockSize; ++i)
            level = std::max (level, std::abs (device.getOutput (0)[i]));
        return level;
    }
} // namespace swap

TEST (EngineStress, AFreshInstrumentInstancePlaysWhatTheMidiLeftItsChannelHolding)
{
    // The test instrument's level follows its channel's volume, mod wheel, pitch bend, pressure
    // and program; a clip sets each at beat 0 and holds a note. A state written into it while
    // it plays (as a tool's step or its undo leave the record, or a preset chosen) goes into a
    // fresh instance: each block must keep the level the clip set, before, during and after.
    EngineFixture f (48000.0, 256);
    const auto synth = swap::find (*f.plugins, "urn:kavro:test:lv2-restore#controlled");
    ASSERT_TRUE (synth.has_value()) << "the LV2 format does not find the test's instrument";
    f.plugins->addPluginToKnownList (*synth);

    std::vector<juce::MemoryBlock> tones;
    {
        plugins::PluginHost spare;
        ASSERT_TRUE (spare.loadPlugin (*f.plugins, *synth, 48000.0, 256));
        auto* tone = spare.getParameter ("Tone");
        ASSERT_NE (tone, nullptr);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (const auto value : { 0.9f, 0.2f })
        {
            tone->setValueNotifyingHost (value);
            (void) spare.processBlock (buffer, midi);
            tones.push_back (spare.getState());
        }
        ASSERT_NE (tones[0], tones[1]);
    }

    auto& track = f.addTrack (model::TrackType::instrument, "Keys");
    track.setInstrumentPlugin (swap::stateFor (*synth, 0));
    track.getInstrumentPlugin()->setState (tones[1]);
    auto& clip = f.addMidiClip (track, 0.0, 400.0);
    auto& data = *clip.getMidiData();
    data.addNote ({ 60, 0.8f, 0.0, 400.0, 1 });
    data.controlChanges.push_back ({ 0.0, 7, 30.0f / 127.0f, 1 });
    data.controlChanges.push_back ({ 0.0, 1, 64.0f / 127.0f, 1 });
    data.pitchBends.push_back ({ 0.0, 0.5f });
    data.channelPressure.push_back ({ 0.0, 1, 64 });
    data.programChanges.push_back ({ 0.0, 1, 4 });
    data.bumpChangeCounter();
    f.rebuild();
    auto* host = track.getInstrumentHost();
    ASSERT_NE (host, nullptr);
    ASSERT_FALSE (host->takesStateBesideProcessing());
    ASSERT_EQ (host->getProgramCount(), 1) << "the instrument's preset is a program";

    play (f);
    const auto runBlocks = [&] (int count, std::vector<float>& levels)
    {
        for (int b = 0; b < count; ++b)
        {
            f.device.runBlock();
            levels.push_back (swap::blockLevel (f.device));
            pumpFor (1); // the host's look at its handover comes on the message thread's timer
        }
    };
    std::vector<float> levels;
    runBlocks (8, levels);
    const float held = levels.back();
    // 0.5 x 30/127 x (1 - 32/127) x 0.75 x (1 - 32/127) / (1 + 4/16) at the track's gain: each
    // of the five lost would make it louder.
    ASSERT_GT (held, 1.0e-4f) << "the note does not sound";

    struct Write
    {
        const char* label;
        std::function<void()> write;
    };
    const Write writes[] {
        { "a state in the record (a tool's step)", [&] { track.getInstrumentPlugin()->setState (tones[0]); f.rebuild(); } },
        { "the record as it was (its undo)", [&] { track.getInstrumentPlugin()->setState (tones[1]); f.rebuild(); } },
        { "a preset chosen", [&] { host->selectProgram (0); } },
    };
    for (const auto& w : writes)
    {
        SCOPED_TRACE (w.label);
        levels.clear();
        w.write();
        ASSERT_TRUE (host->isHandingOver()) << "the write went into a fresh instance";
        for (int guard = 0; host->isHandingOver() && guard < 2000; ++guard)
            runBlocks (1, levels);
        ASSERT_FALSE (host->isHandingOver());
        runBlocks (100, levels);
        int off = 0;
        for (size_t b = 0; b < levels.size(); ++b)
            if (std::abs (levels[b] - held) > 1.0e-4f * held && ++off <= 3)
                ADD_FAILURE() << "block " << b << " after the write plays at " << juce::Decibels::gainToDecibels (levels[b] / held)
                              << " dB against the level the clip set";
        EXPECT_EQ (off, 0);
    }
}

TEST (EngineStress, EveryStateWrittenIntoAPlayingLv2EffectIsHeardWithinTwoHandovers)
{
    // A master gain takes writes closer together than its handover (a quarter of a second):
    // every one is answered, and each must be heard (it, or a later one) within two handovers
    // and a block of the samples played after its answer, for writes at any rate. The device
    // runs on the message thread, a block at a time as fast as it goes, with what is posted to
    // the message thread delivered between: the bound is the audio thread's own.
    swap::RestoreLibrary library;
    ASSERT_TRUE (library.isOpen()) << "the test's LV2 effects were not built: " << KAVRO_TEST_LV2_RESTORE_LIBRARY;

    struct Case
    {
        const char* label;
        int writes;
        int blocksApart; // 0: a write between every two blocks
    };
    const Case cases[] {
        { "30 writes 0.12 s apart", 30, 22 },
        { "a stream of 500 writes", 500, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EngineFixture f (48000.0, 256);
        const auto gain = swap::find (*f.plugins, swap::gainUri);
        ASSERT_TRUE (gain.has_value());
        f.plugins->addPluginToKnownList (*gain);

        // Write k sets a gain of its own, so that every block tells which write it plays.
        std::vector<float> gains;
        for (int k = 0; k <= c.writes; ++k)
            gains.push_back (0.05f + 0.0004f * (float) k);
        std::vector<juce::MemoryBlock> states;
        {
            plugins::PluginHost spare;
            ASSERT_TRUE (spare.loadPlugin (*f.plugins, *gain, 48000.0, 256));
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (const auto g : gains)
            {
                spare.getParameter ("Gain")->setValueNotifyingHost (g);
                buffer.clear();
                (void) spare.processBlock (buffer, midi);
                states.push_back (spare.getState());
            }
        }

        auto& track = f.addTrack (model::TrackType::audio, "Level");
        f.addAudioClip (track, f.writeSamples ("level", std::vector<float> (48000 * 60, 0.5f)), 0.0, 120.0);
        f.project.getMasterBus()->addPlugin (swap::stateFor (*gain, 0));
        auto* record = f.project.getMasterBus()->getPlugins().front().get();
        record->setState (states[0]);
        f.rebuild();
        auto* host = f.engine.getMasterPluginChain()->getPluginHost (0);
        ASSERT_NE (host, nullptr);

        play (f);
        std::vector<float> levels;
        const auto runBlock = [&]
        {
            f.device.runBlock();
            levels.push_back (swap::blockLevel (f.device));
            pumpPostedMessages();
        };
        for (int b = 0; b < 20; ++b)
            runBlock();
        const float scale = levels.back() / gains[0]; // the source through the track, per unit of gain
        ASSERT_GT (scale, 0.0f);

        std::vector<size_t> answeredAt; // the block count when each write was answered
        for (int k = 1; k <= c.writes; ++k)
        {
            record->setState (states[(size_t) k]);
            f.rebuild(); // the engine's sync, as a tool's step or an undo leave it
            answeredAt.push_back (levels.size());
            for (int b = 0; b < std::max (1, c.blocksApart); ++b)
                runBlock();
        }
        for (int guard = 0; host->isHandingOver() && guard < 4000; ++guard)
            runBlock();
        for (int b = 0; b < 20; ++b)
            runBlock();

        // Which write each block plays; none may play anything but a write's level.
        std::vector<int> heard (20, 0); // the first blocks play the first state, or nothing yet
        for (size_t b = 20; b < levels.size(); ++b)
        {
            const float g = levels[b] / scale;
            const auto k = (int) std::lround ((g - 0.05f) / 0.0004f);
            const bool exact = k >= 0 && k <= c.writes && std::abs (g - gains[(size_t) k]) < 0.05f * 0.0004f;
            heard.push_back (exact ? k : -1);
        }
        ASSERT_EQ (std::count (heard.begin(), heard.end(), -1), 0) << "a block played no state written";
        ASSERT_TRUE (std::is_sorted (heard.begin(), heard.end())) << "a block played a state older than one heard before it";
        EXPECT_EQ (heard.back(), c.writes) << "the last write is heard";

        // The bound: two handovers (a quarter of a second each for this plug-in) and a block.
        const size_t bound = (size_t) std::ceil (2 * 0.25 * 48000.0 / 256.0) + 1;
        int late = 0, changes = 0;
        for (int k = 1; k <= c.writes; ++k)
        {
            const size_t due = answeredAt[(size_t) k - 1] + bound;
            if (due < heard.size() && heard[due] < k && ++late <= 3)
                ADD_FAILURE() << "write " << k << " is not heard " << bound << " blocks after its answer (block " << due << " plays write "
                              << heard[due] << ")";
        }
        for (size_t b = 1; b < heard.size(); ++b)
            changes += heard[b] != heard[b - 1] ? 1 : 0;
        std::cout << c.label << ": " << levels.size() << " blocks, " << changes << " level changes heard" << std::endl;
        EXPECT_EQ (late, 0);
    }
}
} // namespace kavrodaw::test
