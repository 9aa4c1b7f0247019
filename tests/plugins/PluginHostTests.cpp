#include "PluginTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include "plugins/PluginHost.h"

#include <gtest/gtest.h>
#include <thread>

namespace kavrodaw::test
{
using plugins::PluginHost;

namespace
{
void processOnAudioThread (PluginHost& host, juce::AudioBuffer<float>& buffer)
{
    std::thread ([&] { juce::MidiBuffer midi; host.processBlock (buffer, midi); }).join();
}
} // namespace

TEST (PluginHost, RefusedLoadsLeaveTheHostEmptyWithTheirMessage)
{
    PluginTestContext ctx;
    FakePluginFormat::setBehaviour ("ok", {});
    FakePluginFormat::setBehaviour ("throws-create", { .throwOnCreate = true });
    FakePluginFormat::setBehaviour ("throws-prepare", { .throwOnPrepare = true });
    FakePluginFormat::setBehaviour ("refuses", { .refuseToLoad = true });

    struct Case
    {
        const char* label;
        juce::PluginDescription description;
        double rate;
        int block;
        const char* expectedLog;
        bool threw;
    };

    auto noName = FakePluginFormat::describe ("ok");
    noName.name.clear();
    auto noId = FakePluginFormat::describe ("ok");
    noId.fileOrIdentifier.clear();

    const Case cases[] = {
        { "empty name", noName, 44100.0, 512, "Invalid plugin description - empty name or identifier", false },
        { "empty identifier", noId, 44100.0, 512, "Invalid plugin description - empty name or identifier", false },
        { "rate 0", FakePluginFormat::describe ("ok"), 0.0, 512, "Invalid audio parameters for plugin loading", false },
        { "block 0", FakePluginFormat::describe ("ok"), 44100.0, 0, "Invalid audio parameters for plugin loading", false },
        { "factory throws", FakePluginFormat::describe ("throws-create"), 44100.0, 512,
          "Exception during plugin instantiation: throws-create - factory failed", true },
        { "prepare throws", FakePluginFormat::describe ("throws-prepare"), 44100.0, 512,
          "Exception during plugin prepareToPlay: throws-prepare - prepare failed", true },
        { "format refuses", FakePluginFormat::describe ("refuses"), 44100.0, 512,
          "Failed to create plugin instance: refuses - fake refused", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginHost host;
        ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("ok"), 44100.0, 512));
        ctx.log.lines.clear();

        EXPECT_FALSE (host.loadPlugin (*ctx.manager, c.description, c.rate, c.block));
        EXPECT_FALSE (host.isLoaded());
        EXPECT_FALSE (host.hasCrashed());
        EXPECT_EQ (host.didLastLoadThrow(), c.threw);
        EXPECT_TRUE (ctx.log.contains (c.expectedLog)) << ctx.log.lines.joinIntoString ("\n");
    }
}

TEST (PluginHost, LoadFromAWorkerThreadIsRefused)
{
    PluginTestContext ctx;
    PluginHost host;
    bool result = true;
    std::thread ([&] { result = host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("ok"), 44100.0, 512); }).join();

    EXPECT_FALSE (result);
    EXPECT_FALSE (host.isLoaded());
    EXPECT_FALSE (ctx.log.contains ("Attempting to load plugin"));
}

TEST (PluginHost, AProcessingExceptionMarksTheHostCrashedAndLaterBlocksPassUntouched)
{
    PluginTestContext ctx;
    FakePluginFormat::setBehaviour ("bad", { .gain = 2.0f, .throwOnProcess = true });
    PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("bad"), 44100.0, 64));

    auto buffer = makeRamp (2, 64);
    processOnAudioThread (host, buffer);

    EXPECT_TRUE (host.hasCrashed());
    EXPECT_TRUE (host.isLoaded()) << "a crash seen on the audio thread leaves the instance for the message thread";
    EXPECT_EQ (host.getLatencySamples(), 0);
    EXPECT_TRUE (host.getState().isEmpty());

    const auto before = makeRamp (2, 64);
    auto next = makeRamp (2, 64);
    processOnAudioThread (host, next);
    EXPECT_EQ (FakePluginFormat::behaviourFor ("bad").processCalls->load(), 1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (next.getSample (ch, i), before.getSample (ch, i));
}

TEST (PluginHost, AMonoBlockIsWidenedForAStereoPluginAndOnlyChannelZeroComesBack)
{
    PluginTestContext ctx;
    FakePluginFormat::setBehaviour ("stereo", { .gain = 2.0f });
    PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("stereo"), 44100.0, 32));

    auto mono = makeRamp (1, 32);
    processOnAudioThread (host, mono);

    ASSERT_EQ (mono.getNumChannels(), 1);
    EXPECT_FLOAT_EQ (mono.getSample (0, 9), 10 * 0.01f * 2.0f);
}

TEST (PluginHost, ABlockArrivingDuringAStateSaveOnAnotherThreadIsProcessed)
{
    PluginTestContext ctx;
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FakeBehaviour slowState { .gain = 2.0f };
    slowState.stallGetState = release;
    FakePluginFormat::setBehaviour ("slow-state", slowState);
    PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("slow-state"), 44100.0, 16));

    std::thread saver ([&] { (void) host.getState(); });
    ASSERT_TRUE (pumpUntil ([&] { return slowState.insideCall->load(); }));

    auto buffer = makeRamp (2, 16);
    juce::MidiBuffer midi;
    host.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.01f * 2.0f) << "reading the state does not hold the plug-in off the audio thread";

    release->signal();
    saver.join();
}

TEST (PluginHost, WatchdogTimesOnlyCallsInProgress)
{
    PluginTestContext ctx;
    ManualClock clock;
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FakeBehaviour stalling;
    stalling.stallProcess = release;
    FakePluginFormat::setBehaviour ("idle", {});
    FakePluginFormat::setBehaviour ("stalls", stalling);

    {
        SCOPED_TRACE ("a host that gets no blocks for a long time is not hung");
        PluginHost host;
        ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("idle"), 44100.0, 16));
        ManualClock::advanceMs (60 * 1000);
        EXPECT_TRUE (host.checkPluginStillValid());

        host.setBypass (true);
        ManualClock::advanceMs (60 * 1000);
        host.setBypass (false);

        auto buffer = makeRamp (2, 16);
        processOnAudioThread (host, buffer);
        EXPECT_FALSE (host.hasCrashed());
        EXPECT_EQ (FakePluginFormat::behaviourFor ("idle").processCalls->load(), 1);
    }

    {
        SCOPED_TRACE ("a processing call that has not returned after 5 s is hung");
        PluginHost host;
        ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("stalls"), 44100.0, 16));
        auto buffer = makeRamp (2, 16);
        std::thread audio ([&] { juce::MidiBuffer midi; host.processBlock (buffer, midi); });
        ASSERT_TRUE (pumpUntil ([&] { return stalling.insideCall->load(); }));

        ManualClock::advanceMs (4000);
        EXPECT_TRUE (host.checkPluginStillValid());
        ManualClock::advanceMs (2000);
        EXPECT_FALSE (host.checkPluginStillValid());
        EXPECT_TRUE (host.hasCrashed());

        release->signal();
        audio.join();
    }
}

TEST (PluginHost, StateRoundTripsAndNotifiesListenersLater)
{
    PluginTestContext ctx;
    FakePluginFormat::setBehaviour ("stateful", { .gain = 1.0f });

    struct Listener final : PluginHost::StateRestoredListener
    {
        int restored = 0;
        void pluginHostFullStateRestored (PluginHost&) override { ++restored; }
    } listener;

    PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("stateful"), 44100.0, 16));
    host.addStateRestoredListener (&listener);
    host.setParameter ("gain", 0.75f);
    const auto saved = host.getState();
    host.setParameter ("gain", 0.1f);

    host.setState ({});
    host.setState (saved);
    EXPECT_EQ (listener.restored, 0) << "delivered later, on the message thread";
    EXPECT_TRUE (pumpUntil ([&] { return listener.restored == 1; }));
    EXPECT_FLOAT_EQ (host.getParameterValue ("GAIN"), 0.75f);
    host.removeStateRestoredListener (&listener);

    {
        SCOPED_TRACE ("a host destroyed before the notification runs gets none");
        auto doomed = std::make_unique<PluginHost>();
        ASSERT_TRUE (doomed->loadPlugin (*ctx.manager, FakePluginFormat::describe ("stateful"), 44100.0, 16));
        doomed->setState (saved);
        doomed.reset();
        pumpFor (50);
    }
}

TEST (PluginHost, StateExceptionsAreContainedAsTheirOperationsRequire)
{
    PluginTestContext ctx;
    FakePluginFormat::setBehaviour ("bad-save", { .throwOnGetState = true });
    FakePluginFormat::setBehaviour ("bad-restore", { .throwOnSetState = true });

    PluginHost saver;
    ASSERT_TRUE (saver.loadPlugin (*ctx.manager, FakePluginFormat::describe ("bad-save"), 44100.0, 16));
    EXPECT_TRUE (saver.getState().isEmpty());
    EXPECT_FALSE (saver.hasCrashed());
    EXPECT_TRUE (ctx.log.contains ("Exception getting plugin state: state failed"));

    PluginHost restorer;
    ASSERT_TRUE (restorer.loadPlugin (*ctx.manager, FakePluginFormat::describe ("bad-restore"), 44100.0, 16));
    juce::MemoryBlock block ("abcd", 4);
    restorer.setState (block);
    EXPECT_TRUE (restorer.hasCrashed());
    EXPECT_FALSE (restorer.isLoaded()) << "a crash seen on the message thread unloads at once";
    EXPECT_TRUE (ctx.log.contains ("Exception restoring plugin state (a state): restore failed"));
}

TEST (PluginHost, PlayHeadReportsWhatTheOwnerSet)
{
    PluginTestContext ctx;
    PluginHost host;

    const auto initial = host.getPosition();
    ASSERT_TRUE (initial.hasValue());
    EXPECT_EQ (*initial->getTimeInSamples(), 0);
    EXPECT_FALSE (initial->getBpm().hasValue());
    EXPECT_FALSE (initial->getIsPlaying());

    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("ok"), 48000.0, 16));
    host.setTransportInfo (90.0, 3.0, 1.5, true, false, 3, 4);
    const auto pos = host.getPosition();
    EXPECT_EQ (*pos->getTimeInSamples(), 72000);
    EXPECT_DOUBLE_EQ (*pos->getBpm(), 90.0);
    EXPECT_EQ (pos->getTimeSignature()->numerator, 3);
    EXPECT_TRUE (pos->getIsPlaying());
    EXPECT_FALSE (pos->getIsLooping());
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
TEST (PluginHost, ABlockLongerThanPreparedIsProcessedInPreparedPiecesWithItsMidi)
{
    PluginTestContext ctx;
    FakeBehaviour gain { .gain = 0.5f };
    gain.seenMidi = std::make_shared<std::vector<int>>();
    gain.seenMidi->reserve (16);
    FakePluginFormat::setBehaviour ("pieces", gain);
    PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("pieces"), 48000.0, 256));

    // Four times the prepared size, with notes in the first and the last piece.
    auto buffer = makeRamp (2, 1024, 0.001f);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 900);
    std::uint64_t allocations = 0;

    std::thread ([&]
    {
        ScopedAllocationCount count;
        host.processBlock (buffer, midi);
        allocations = count.get();
    }).join();

    EXPECT_EQ (gain.largestBlock->load(), 256);
    EXPECT_EQ (gain.processCalls->load(), 4);
    for (const int i : { 0, 255, 256, 700, 1023 })
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), 0.001f * (float) (i + 1) * 0.5f) << "sample " << i;

    // Each note reaches the piece it falls in, at its time within that piece, and
    // comes back at its place in the block.
    EXPECT_EQ (*gain.seenMidi, (std::vector<int> { 10 * 1000000 + 0x90 * 1000 + 60, (900 - 768) * 1000000 + 0x90 * 1000 + 64 }));
    std::vector<int> positions;
    for (const auto m : midi)
        positions.push_back (m.samplePosition);
    EXPECT_EQ (positions, (std::vector<int> { 10, 900 }));

    if (AllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
    }
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
namespace
{
    /** A ramp that never repeats within a test: a sample's value tells the time it was made. */
    float rampAt (juce::int64 n)
    {
        return (float) ((n % 8192) + 1) / 8192.0f;
    }

    /** Plays the host from a thread of its own, as many blocks as it is allowed, recording
        what it puts out. */
    class RecordingPlayer
    {
    public:
        RecordingPlayer (PluginHost& h, int block, int maxBlocks) : host (h), blockSize (block), output ((size_t) (block * maxBlocks), 0.0f)
        {
            thread = std::thread ([this, maxBlocks]
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;
                for (int b = 0; b < maxBlocks && ! stopping.load(); ++b)
                {
                    while (b >= allowed.load() && ! stopping.load())
                        std::this_thread::yield();
                    if (stopping.load())
                        break;
                    const auto start = (juce::int64) b * blockSize;
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            buffer.setSample (c, i, rampAt (start + i));
                    midi.clear();
                    const auto allocated = AllocationCounter::getThreadCount();
                    const auto freed = AllocationCounter::getThreadFreeCount();
                    (void) host.processBlock (buffer, midi);
                    heapCalls.fetch_add ((int) (AllocationCounter::getThreadCount() - allocated + AllocationCounter::getThreadFreeCount() - freed));
                    for (int i = 0; i < blockSize; ++i)
                        output[(size_t) (start + i)] = buffer.getSample (1, i);
                    blocks.store (b + 1);
                }
            });
        }

        /** Lets the player run more blocks. */
        void allow (int more) { allowed.fetch_add (more); }

        ~RecordingPlayer() { stop(); }

        void stop()
        {
            stopping.store (true);
            if (thread.joinable())
                thread.join();
        }

        PluginHost& host;
        const int blockSize;
        std::vector<float> output;
        std::atomic<int> blocks { 0 };
        /** Allocations and frees made inside processBlock. */
        std::atomic<int> heapCalls { 0 };

    private:
        std::atomic<int> allowed { 0 };
        std::atomic<bool> stopping { false };
        std::thread thread;
    };
} // namespace

// A plug-in whose format does not let a state be written beside its processing takes a
// state, once it plays, in a fresh instance swapped in between two blocks: no block is
// passed by unprocessed, and the one it replaced is heard until the new one has had the real
// input for its latency and a quarter of a second to settle on it, so every sample out is
// the input of exactly the latency before, at one of the two states' gains.
TEST (PluginHost, AStateWrittenIntoAPlayingPluginIsHeardWithoutAnUnprocessedOrMistimedSample)
{
    PluginTestContext ctx;
    constexpr int latency = 100, block = 64;
    struct Case
    {
        const char* label;
        int latency;
    };
    for (const auto& c : { Case { "latent", latency }, Case { "without latency", 0 } })
    {
        SCOPED_TRACE (c.label);
        const auto id = juce::String ("late-") + juce::String (c.latency);
        FakePluginFormat::setBehaviour (id, { .gain = 1.0f, .latencySamples = c.latency, .delaysAudio = true });
        PluginHost host;
        ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe (id), 48000.0, block));
        ASSERT_FALSE (host.takesStateBesideProcessing());

        // The gain's parameter is a quarter of its range at unity: two states, unity and half.
        std::array<juce::MemoryBlock, 2> states;
        for (size_t i = 0; i < states.size(); ++i)
        {
            host.getParameter ("Gain")->setValue (i == 0 ? 0.125f : 0.25f);
            states[i] = host.getState();
        }
        ASSERT_NE (states[0], states[1]);
        host.setState (states[1]);
        host.markAsPlaying();

        constexpr int maxBlocks = 8000, rounds = 40;
        RecordingPlayer player (host, block, maxBlocks);
        player.allow (4);
        // The gains heard in turn: a write that comes during a handover waits for it to end
        // and is heard a handover later, unless a later write takes its place first.
        std::vector<float> heard { 1.0f };
        const auto waitsOutItsHandover = [] (int round) { return round % 3 == 2; };
        for (int round = 0; round < rounds; ++round)
        {
            const float gain = round % 2 == 0 ? 0.5f : 1.0f;
            if ((round == rounds - 1 || waitsOutItsHandover (round)) && heard.back() != gain)
                heard.push_back (gain);

            // Blocks run while the write is made; the next write comes after one block or two
            // (in the middle of a handover), or once the handover is over.
            int until = player.blocks.load() + (round % 3 == 0 ? 1 : 2);
            player.allow (until - player.blocks.load());
            host.setState (states[(size_t) (round % 2)]);
            ASSERT_TRUE (pumpUntil ([&] { return player.blocks.load() >= until; }));
            if (waitsOutItsHandover (round))
            {
                ASSERT_TRUE (pumpUntil ([&]
                {
                    if (! host.isHandingOver())
                        return true;
                    if (player.blocks.load() >= until)
                    {
                        player.allow (16);
                        until += 16;
                    }
                    return false;
                })) << "round " << round << "'s handover ends";
                ASSERT_GE (player.blocks.load() * block, 12000) << "the one replaced is heard for a quarter of a second at least";
            }
        }
        player.allow (4);
        int last = player.blocks.load() + 4;
        ASSERT_TRUE (pumpUntil ([&]
        {
            if (player.blocks.load() >= last && host.isHandingOver())
            {
                player.allow (16);
                last += 16;
            }
            return player.blocks.load() >= last && ! host.isHandingOver();
        })) << "the last handover ends";
        player.stop();

        const auto played = (size_t) player.blocks.load() * (size_t) block;
        ASSERT_LT (played, player.output.size()) << "the test ran out of room before its writes were done";
        int gainChanges = 0;
        float lastGain = 1.0f;
        for (size_t n = 0; n < played; ++n)
        {
            const float y = player.output[n];
            if (n < (size_t) c.latency)
            {
                ASSERT_EQ (y, 0.0f) << "sample " << n;
                continue;
            }
            const float x = rampAt ((juce::int64) n - c.latency);
            const bool half = std::abs (y - 0.5f * x) < 1.0e-6f, whole = std::abs (y - x) < 1.0e-6f;
            ASSERT_TRUE (half || whole) << "sample " << n << " is " << y << ", the input " << c.latency << " samples before it " << x;
            const float gain = half ? 0.5f : 1.0f;
            gainChanges += gain != lastGain ? 1 : 0;
            lastGain = gain;
        }
        EXPECT_EQ (gainChanges, (int) heard.size() - 1) << "every write was heard that no later one took the place of while it waited";
        EXPECT_EQ (lastGain, heard.back()) << "the last write plays";
        EXPECT_EQ (host.getBlocksPassedByBusy(), 0);
        EXPECT_EQ (player.heapCalls.load(), 0) << "a swap and a handover neither allocate nor free on the audio thread";
    }
}

// A restore that takes long is made in the fresh instance on the message thread, while the
// one that plays goes on processing every block at its old settings.
TEST (PluginHost, WhileAFreshInstanceTakesItsStateTheRunningOnePlaysOn)
{
    PluginTestContext ctx;
    auto release = std::make_shared<juce::WaitableEvent> (true);
    FakeBehaviour slow { .gain = 2.0f };
    FakePluginFormat::setBehaviour ("slow", slow);
    PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("slow"), 48000.0, 64));
    host.getParameter ("Gain")->setValue (0.25f); // unity
    const auto unity = host.getState();
    host.getParameter ("Gain")->setValue (0.5f); // 2
    host.markAsPlaying();

    // Only the fresh instance is made with the stall: the one that plays has none.
    FakePluginFormat::behaviourFor ("slow").stallSetState = release;
    const auto& behaviour = FakePluginFormat::behaviourFor ("slow");
    std::atomic<int> passedAtTwo { 0 };
    std::thread audio ([&]
    {
        while (! behaviour.insideCall->load())
            std::this_thread::yield();
        for (int i = 0; i < 3; ++i)
        {
            auto buffer = makeRamp (2, 64);
            juce::MidiBuffer midi;
            (void) host.processBlock (buffer, midi);
            passedAtTwo.fetch_add (std::abs (buffer.getSample (1, 3) - 2.0f * 0.08f) < 1.0e-6f ? 1 : 0);
        }
        release->signal();
    });
    host.setState (unity);
    audio.join();
    FakePluginFormat::behaviourFor ("slow").stallSetState = nullptr;

    EXPECT_EQ (passedAtTwo.load(), 3) << "the running instance processed every block at its own gain while the restore ran";
    EXPECT_EQ (host.getBlocksPassedByBusy(), 0);
    auto buffer = makeRamp (2, 64);
    processOnAudioThread (host, buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), 2.0f * 0.08f) << "the running one is heard while the fresh one settles on the real input";
    int blocksHandedOver = 1;
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto next = makeRamp (2, 64);
        processOnAudioThread (host, next);
        ++blocksHandedOver;
        return ! host.isHandingOver();
    }));
    EXPECT_GE (blocksHandedOver * 64, 12000) << "a quarter of a second of the real input";
    buffer = makeRamp (2, 64);
    processOnAudioThread (host, buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), 0.08f) << "the fresh instance plays the state once it is in";
}

// A render that starts again while the one replaced is still heard (a bounce at the device's
// block size, a device that starts again) plays the state written from its first sample.
TEST (PluginHost, APrepareEndsAHandoverSoThatTheNextRenderPlaysTheStateWritten)
{
    PluginTestContext ctx;
    FakePluginFormat::setBehaviour ("prepared", { .gain = 1.0f });
    PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("prepared"), 48000.0, 64));
    host.getParameter ("Gain")->setValue (0.25f); // unity
    const auto unity = host.getState();
    host.getParameter ("Gain")->setValue (0.5f); // 2
    host.markAsPlaying();
    auto buffer = makeRamp (2, 64);
    processOnAudioThread (host, buffer);

    host.setState (unity);
    ASSERT_TRUE (host.isHandingOver());
    host.prepareToPlay (48000.0, 64);
    EXPECT_FALSE (host.isHandingOver());
    buffer = makeRamp (2, 64);
    processOnAudioThread (host, buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), 0.08f) << "the state written, at once";
    EXPECT_EQ (host.getBlocksPassedByBusy(), 0);
}

// While the one replaced is heard, it follows what the audio thread changes as the new one
// does: an automated parameter is heard at once, not only when the handover ends.
TEST (PluginHost, AParameterAutomatedDuringAHandoverIsHeardAtOnce)
{
    PluginTestContext ctx;
    FakePluginFormat::setBehaviour ("automated", { .gain = 1.0f });
    PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("automated"), 48000.0, 64));
    host.getParameter ("Gain")->setValue (0.25f); // unity
    host.markAsPlaying();
    auto buffer = makeRamp (2, 64);
    processOnAudioThread (host, buffer);

    host.setState (host.getState());
    ASSERT_TRUE (host.isHandingOver());
    std::thread ([&]
    {
        host.setParameterByIndexRealtime (0, 0.5f); // 2
        buffer = makeRamp (2, 64);
        juce::MidiBuffer midi;
        (void) host.processBlock (buffer, midi);
    }).join();
    ASSERT_TRUE (host.isHandingOver());
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), 2.0f * 0.08f) << "the automated gain is heard on the one still heard";

    ASSERT_TRUE (pumpUntil ([&]
    {
        auto next = makeRamp (2, 64);
        processOnAudioThread (host, next);
        return ! host.isHandingOver();
    }));
    buffer = makeRamp (2, 64);
    processOnAudioThread (host, buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), 2.0f * 0.08f) << "and on the new one once it is heard";
}
} // namespace kavrodaw::test

namespace kavrodaw::test
{
// A fresh instance of an instrument has heard none of the notes held when it comes in: they
// start again on it in its first block (with the pedal), instead of falling silent until
// played anew; a note let go before the write is not started again.
TEST (PluginHost, NotesHeldWhenAnInstrumentTakesAStateInAFreshInstanceSoundOnIt)
{
    PluginTestContext ctx;
    FakeBehaviour synth { .instrument = true };
    synth.seenMidi = std::make_shared<std::vector<int>>();
    synth.seenMidi->reserve (64);
    FakePluginFormat::setBehaviour ("held-synth", synth);
    PluginHost host;
    ASSERT_TRUE (host.loadPlugin (*ctx.manager, FakePluginFormat::describe ("held-synth"), 48000.0, 64));
    host.markAsPlaying();

    const auto play = [&] (std::initializer_list<juce::MidiMessage> events)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        for (const auto& e : events)
            midi.addEvent (e, 8);
        std::thread ([&] { (void) host.processBlock (buffer, midi); }).join();
        return buffer.getSample (0, 63);
    };
    const auto sustain = juce::MidiMessage::controllerEvent (2, 64, 127);
    EXPECT_FLOAT_EQ (play ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), sustain, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90),
                             juce::MidiMessage::noteOn (1, 67, (juce::uint8) 80) }), 0.25f);
    EXPECT_FLOAT_EQ (play ({ juce::MidiMessage::noteOff (1, 67) }), 0.25f);
    synth.seenMidi->clear();

    const auto* before = host.getInstanceForOwner();
    host.setState (host.getState());
    ASSERT_NE (host.getInstanceForOwner(), before) << "the state went into a fresh instance";
    EXPECT_FLOAT_EQ (play ({}), 0.25f) << "the held notes sound on the fresh instance";
    const std::vector<int> restarted { 0x90 * 1000 + 60, 0xb0 * 1000 + 64, 0x90 * 1000 + 64 };
    EXPECT_EQ (*synth.seenMidi, restarted) << "the two held notes and the second channel's pedal, at the block's start";

    synth.seenMidi->clear();
    EXPECT_FLOAT_EQ (play ({}), 0.25f);
    EXPECT_TRUE (synth.seenMidi->empty()) << "started again once only";
    // The one replaced is still heard: it hears the notes let go and played meanwhile.
    ASSERT_TRUE (host.isHandingOver());
    EXPECT_FLOAT_EQ (play ({ juce::MidiMessage::noteOff (1, 60), juce::MidiMessage::noteOff (2, 64) }), 0.0f);
    EXPECT_FLOAT_EQ (play ({ juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100) }), 0.25f) << "a note played during the handover is heard";
    EXPECT_FLOAT_EQ (play ({ juce::MidiMessage::noteOff (1, 72) }), 0.0f);
    ASSERT_TRUE (host.isHandingOver());
    host.setState (host.getState());
    EXPECT_FLOAT_EQ (play ({}), 0.0f) << "no note was held: none starts";
}
} // namespace kavrodaw::test
