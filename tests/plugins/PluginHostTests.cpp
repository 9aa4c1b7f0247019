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
