#include "engine/processors/TrackProcessor.h"
#include "support/AllocationCounter.h"
#include "engine/support/EngineFixture.h"
#include "model/Bus.h"
#include "model/TempoMap.h"
#include "plugins/PluginSlotChain.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrodaw::test
{
namespace
{
    /** Every MIDI message a track's instrument received, at its absolute sample. */
    struct MidiLog
    {
        struct Entry
        {
            juce::int64 sample;
            juce::MidiMessage message;
        };

        std::vector<Entry> entries;
        std::vector<int> spans;
        juce::int64 consumed = 0;

        void attach (TrackProcessor& p)
        {
            p.onBlockMidiForTesting = [this] (const juce::MidiBuffer& midi, int numSamples)
            {
                for (const auto m : midi)
                    entries.push_back ({ consumed + m.samplePosition, m.getMessage() });
                spans.push_back (numSamples);
                consumed += numSamples;
            };
        }

        int count (const std::function<bool (const juce::MidiMessage&)>& pred) const
        {
            int n = 0;
            for (const auto& e : entries)
                n += pred (e.message) ? 1 : 0;
            return n;
        }
    };
} // namespace

TEST (EngineRender, SineClipPlaysAtItsGainAndCentrePanAcrossBlockSizes)
{
    for (int blockSize : { 128, 333, 512 })
    {
        SCOPED_TRACE (blockSize);
        EngineFixture f (48000.0, blockSize);
        auto& track = f.addTrack (model::TrackType::audio);
        const auto path = f.writeSine ("sine", 1000.0, 2.0, 0.5f);
        f.addAudioClip (track, path, 0.0, 4.0, -6.0f);
        f.rebuild();
        play (f);

        const auto out = f.render (48000);
        const float expected = 0.5f * std::pow (10.0f, -6.0f / 20.0f) * std::cos (juce::MathConstants<float>::pi / 4.0f);
        EXPECT_NEAR (peakOf (out[0], 1000, 47000), expected, 0.002f);
        EXPECT_NEAR (peakOf (out[1], 1000, 47000), expected, 0.002f);
        EXPECT_NEAR (f.engine.getMasterPeakLevel (0), peakOf (out[0], 48000 - (size_t) blockSize, 48000), 1.0e-4f);
    }
}

TEST (EngineRender, PanFollowsTheConstantPowerLaw)
{
    struct Case
    {
        float pan, left, right;
    };
    const Case cases[] = { { -1.0f, 1.0f, 0.0f }, { 0.0f, 0.70711f, 0.70711f }, { 1.0f, 0.0f, 1.0f }, { 0.5f, 0.38268f, 0.92388f } };

    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = f.writeSamples ("dc", std::vector<float> (48000, 0.5f));
    f.addAudioClip (track, path, 0.0, 2.0);
    f.rebuild();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        track.setPan (c.pan);
        play (f);
        const auto out = f.render (1024);
        EXPECT_NEAR (out[0][700], 0.5f * c.left, 1.0e-4f);
        EXPECT_NEAR (out[1][700], 0.5f * c.right, 1.0e-4f);
        f.engine.getTransportController()->stop();
    }
}

TEST (EngineRender, LoopWrapSplitsTheBlockAndSendsThePanicAtTheWrapSample)
{
    EngineFixture f (48000.0, 512);
    f.addTrack (model::TrackType::instrument);
    auto& state = f.project.getTransportState();
    state.setLooping (true);
    state.setLoopStartBeat (0.0);
    state.setLoopEndBeat (4.0);
    f.rebuild();

    MidiLog log;
    log.attach (*f.engine.getProcessors().front());
    play (f, 3.99);
    f.render (512);

    ASSERT_EQ (log.spans.size(), 2u);
    EXPECT_EQ (log.spans[0], 240);
    EXPECT_EQ (log.spans[1], 272);

    const auto isPanic = [] (const juce::MidiMessage& m) { return m.isAllNotesOff() || m.isAllSoundOff() || m.isSustainPedalOff(); };
    EXPECT_EQ (log.count (isPanic), 48); // one panic, no second one from the jump test
    for (const auto& e : log.entries)
    {
        if (isPanic (e.message))
        {
            EXPECT_EQ (e.sample, 240);
        }
    }

    EXPECT_NEAR (f.engine.getTransportController()->getPositionBeats(), 0.0113333, 1.0e-5);
}

TEST (EngineRender, MetronomeClicksStartOnTheBeatSamples)
{
    EngineFixture f (48000.0, 512);
    f.project.getTransportState().setMetronomeEnabled (true);
    f.project.getTempoMap().setTimeSignature (3, 4);
    f.rebuild();
    play (f);

    const auto out = f.render (48000 * 2 + 512);

    // 120 BPM at 48 kHz: a beat every 24000 samples; beats 0 and 3 are accented.
    for (int beat = 0; beat < 4; ++beat)
    {
        SCOPED_TRACE (beat);
        const size_t onset = (size_t) beat * 24000;
        if (onset > 0)
        {
            EXPECT_EQ (peakOf (out[0], onset - 100, onset - 1), 0.0f);
        }
        EXPECT_GT (peakOf (out[0], onset, onset + 40), 0.05f);
        EXPECT_EQ (peakOf (out[0], onset + 1440, onset + 2000), 0.0f);

        const float expectedPeak = beat % 3 == 0 ? 0.7f : 0.5f;
        EXPECT_NEAR (peakOf (out[0], onset, onset + 1440), expectedPeak, 0.05f);
    }
}

TEST (EngineRender, VolumeAutomationRampsTheTrackGain)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    const auto path = f.writeSamples ("dc", std::vector<float> (48000 * 3, 0.5f));
    f.addAudioClip (track, path, 0.0, 6.0);

    model::AutomationTarget target;
    target.targetType = model::AutomationTargetType::volume;
    target.minValue = -24.0f;
    target.maxValue = 0.0f;
    auto* lane = track.getOrCreateLane (target);
    lane->addPoint (0.0, 0.5f);
    lane->addPoint (4.0, 1.0f);
    f.rebuild();
    play (f);

    const auto out = f.render (48000 * 2 + 512);
    const auto expectedAt = [] (double beat)
    {
        const double db = -12.0 + 12.0 * juce::jlimit (0.0, 1.0, beat / 4.0);
        return 0.5 * std::pow (10.0, db / 20.0) * std::cos (juce::MathConstants<double>::pi / 4.0);
    };

    for (double beat : { 0.5, 1.0, 2.0, 3.0, 3.9 })
    {
        SCOPED_TRACE (beat);
        const auto sample = (size_t) (beat * 24000.0);
        EXPECT_NEAR (out[0][sample], expectedAt (beat), expectedAt (beat) * 0.01);
    }

    EXPECT_FLOAT_EQ (f.engine.getProcessors().front()->getAutomatedVolumeShown(), 0.0f);
}

TEST (EngineRender, APluginParameterLaneDrivesItsInsertWhereverItMovesAndNothingOnceItIsGone)
{
    // Two gain inserts; the lane sets the second one's gain to 3. Moving, removing and
    // replacing inserts must never hand the lane to the other insert in its old slot.
    enum class Edit { none, swapSlots, swapThenRemove, replace };
    struct Case
    {
        const char* label;
        Edit edit;
        float expectedGain;
    };
    const Case cases[] = { { "as made", Edit::none, 3.0f },
                           { "the two inserts swap slots", Edit::swapSlots, 3.0f },
                           { "moved, then removed", Edit::swapThenRemove, 1.0f },
                           { "replaced in its slot", Edit::replace, 0.25f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EngineFixture f;
        for (const auto& [id, gain] : { std::pair { "gain:1", 1.0f }, std::pair { "gain:0.25", 0.25f } })
        {
            FakePluginFormat::setBehaviour (id, { .gain = gain });
            f.plugins->addPluginToKnownList (FakePluginFormat::describe (id));
        }
        auto& track = f.addTrack (model::TrackType::audio);
        const auto path = f.writeSamples ("dc", std::vector<float> (48000 * 2, 0.25f));
        f.addAudioClip (track, path, 0.0, 4.0);
        f.addInsert (track, "gain:1");
        f.addInsert (track, "gain:0.5");
        auto chain = track.getInsertChain();
        auto* first = chain.atSlot (0);
        auto* driven = chain.atSlot (1);
        ASSERT_TRUE (first != nullptr && driven != nullptr);
        const auto drivenId = driven->getId();

        model::AutomationTarget target;
        target.targetType = model::AutomationTargetType::pluginParameter;
        target.trackOrBusId = track.getId();
        target.pluginSlotIndex = 1;
        target.pluginInsertId = drivenId;
        target.parameterIndex = 0;
        track.getOrCreateLane (target)->addPoint (0.0, 0.75f);

        if (c.edit == Edit::swapSlots || c.edit == Edit::swapThenRemove)
        {
            first->setSlotIndex (1);
            driven->setSlotIndex (0);
        }
        if (c.edit == Edit::swapThenRemove)
            (void) chain.remove (drivenId);
        if (c.edit == Edit::replace)
        {
            (void) chain.remove (drivenId);
            auto replacement = EngineFixture::pluginStateFor ("gain:0.25");
            replacement->setSlotIndex (1);
            ASSERT_NE (chain.add (std::move (replacement)), nullptr);
        }

        f.rebuild();
        play (f);
        const auto out = f.render (24000);
        const float centre = std::cos (juce::MathConstants<float>::pi / 4.0f);
        EXPECT_NEAR (peakOf (out[0], 12000, 24000), 0.25f * c.expectedGain * centre, 0.01f);
    }
}

// A running plug-in whose display name changed since the project was saved (a new
// version) was called missing and saved so.
TEST (EngineRender, APluginThatRunsIsNotMarkedMissingWhateverItsStoredDisplayName)
{
    EngineFixture f;
    auto& track = f.addTrack (model::TrackType::audio);
    auto renamed = EngineFixture::pluginStateFor ("gain:0.5");
    renamed->setPluginInfo (renamed->getPluginId(), "The Name It Had Before", renamed->getPluginFormat());
    renamed->setSlotIndex (0);
    const auto* state = track.addPlugin (std::move (renamed));
    ASSERT_NE (state, nullptr);
    const auto runningId = state->getId();
    // One that does not run is still marked.
    auto gone = std::make_unique<model::PluginState> ("Fake-gone-0-0", "Gone", "Fake");
    gone->setSlotIndex (1);
    const auto* missing = track.addPlugin (std::move (gone));
    ASSERT_NE (missing, nullptr);
    const auto missingId = missing->getId();
    f.rebuild();

    ASSERT_NE (f.engine.getProcessors().front()->getPluginChain().getPluginHost (0), nullptr);
    const auto chain = track.getInsertChain();
    ASSERT_TRUE (chain.find (runningId) != nullptr && chain.find (missingId) != nullptr);
    EXPECT_FALSE (chain.find (runningId)->isPluginMissing());
    EXPECT_TRUE (chain.find (missingId)->isPluginMissing());
}

TEST (EngineRender, SendsAndBusesArriveAlignedByLatencyCompensation)
{
    EngineFixture f;
    std::vector<float> impulse (48000, 0.0f);
    impulse[1000] = 1.0f;
    const auto path = f.writeSamples ("impulse", impulse);

    auto& bus = f.addBus ("Slow bus");
    f.addBusInsert (bus, "delay:64");

    auto& viaBus = f.addTrack (model::TrackType::audio, "via bus");
    f.addAudioClip (viaBus, path, 0.0, 2.0);
    viaBus.getRouting().setOutputBusId (bus.getId());

    auto& slow = f.addTrack (model::TrackType::audio, "slow insert");
    f.addAudioClip (slow, path, 0.0, 2.0);
    f.addInsert (slow, "delay:256");

    auto& plain = f.addTrack (model::TrackType::audio, "plain with send");
    f.addAudioClip (plain, path, 0.0, 2.0);
    model::SendConfig send;
    send.destinationBusId = bus.getId();
    send.setGainDb (-6.0f);
    plain.getRouting().addSend (send);

    f.rebuild();
    EXPECT_EQ (f.engine.getLatencyCompensation().getCompensationSamples (0), 192);
    EXPECT_EQ (f.engine.getLatencyCompensation().getCompensationSamples (1), 0);
    EXPECT_EQ (f.engine.getLatencyCompensation().getCompensationSamples (2), 256);

    play (f);
    const auto out = f.render (4096);

    const float centre = std::cos (juce::MathConstants<float>::pi / 4.0f);
    const float direct = 2.0f * centre;                                     // slow insert + plain
    const float viaBusPath = centre * centre;                               // track pan, then bus pan
    const float sendPath = std::pow (10.0f, -6.0f / 20.0f) * centre * centre;
    EXPECT_NEAR (out[0][1256], direct + viaBusPath, 1.0e-4f);

    // The send is post-fader from a track compensated by 256: it reaches the bus at
    // 1256 and the bus delays it by 64 more.
    EXPECT_NEAR (out[0][1256 + 64], sendPath, 1.0e-4f);

    for (size_t i = 0; i < out[0].size(); ++i)
    {
        if (i != 1256 && i != 1320)
        {
            ASSERT_EQ (out[0][i], 0.0f) << "at sample " << i;
        }
    }
}

// A plug-in that reports another latency from its processing (as the framework's LV2 host
// does after a run, or one whose latency follows a setting) is compensated from the next
// housekeeping tick, with the same processors.
TEST (EngineRender, ALatencyAPluginReportsWhilePlayingIsCompensatedAtTheNextTick)
{
    EngineFixture f;
    auto& slow = f.addTrack (model::TrackType::audio, "slow insert");
    f.addInsert (slow, "delay:64");
    (void) f.addTrack (model::TrackType::audio, "plain");
    f.rebuild();
    ASSERT_EQ (f.engine.getLatencyCompensation().getCompensationSamples (1), 64);

    const auto processors = f.engine.getProcessors();
    ASSERT_EQ (processors.size(), 2u);
    auto* host = processors[0]->getPluginChain().getPluginHost (0);
    ASSERT_TRUE (host != nullptr && host->getInstanceForOwner() != nullptr);
    play (f);
    (void) f.render (2048);

    host->getInstanceForOwner()->setLatencySamples (256);
    EXPECT_TRUE (pumpUntil ([&] { return f.engine.getLatencyCompensation().getCompensationSamples (1) == 256; }));
    EXPECT_EQ (f.engine.getProcessors(), processors) << "the same processors play on";
}

TEST (EngineRender, TempoChangesUnderAMidiClipPlayEveryNoteExactlyOnce)
{
    for (int blockSize : { 64, 441, 512 })
    {
        SCOPED_TRACE (blockSize);
        EngineFixture f (48000.0, blockSize);
        auto& tempo = f.project.getTempoMap();
        tempo.setTempo (120.0);
        tempo.addTempoChange ({ 2.0, 90.0, 4, 4 });
        tempo.addTempoChange ({ 5.25, 170.0, 4, 4 });
        tempo.addTempoChange ({ 9.0, 61.0, 4, 4 });

        auto& track = f.addTrack (model::TrackType::instrument);
        auto& clip = f.addMidiClip (track, 0.0, 16.0);
        auto* data = clip.getMidiData();
        for (int i = 0; i < 48; ++i)
            data->addNote ({ 60 + (i % 12), 0.8f, i * 0.25, 0.2, 1 });
        f.rebuild();

        MidiLog log;
        log.attach (*f.engine.getProcessors().front());
        play (f);

        const int total = (int) std::ceil (tempo.beatsToSeconds (12.5) * 48000.0);
        f.render (total);

        std::vector<int> ons (48, 0), offs (48, 0);
        for (const auto& e : log.entries)
        {
            if (! e.message.isNoteOnOrOff())
                continue;

            const auto& m = e.message;

            // Find which note this is by its expected sample.
            bool matched = false;
            for (int i = 0; i < 48 && ! matched; ++i)
            {
                const double noteBeat = m.isNoteOn() ? i * 0.25 : i * 0.25 + 0.2;
                const auto expected = (juce::int64) std::floor (tempo.beatsToSeconds (noteBeat) * 48000.0 + 1.0e-6);
                if (m.getNoteNumber() == 60 + (i % 12) && std::llabs (e.sample - expected) <= 1)
                {
                    ++(m.isNoteOn() ? ons : offs)[(size_t) i];
                    matched = true;
                }
            }
            EXPECT_TRUE (matched) << "unexpected " << m.getDescription() << " at " << e.sample;
        }

        for (int i = 0; i < 48; ++i)
        {
            EXPECT_EQ (ons[(size_t) i], 1) << "note " << i;
            EXPECT_EQ (offs[(size_t) i], 1) << "note " << i;
        }
    }
}

TEST (EngineRender, TheAudioThreadAllocatesNothingAfterWarmUp)
{
    EngineFixture f (48000.0, 256);
    const auto path = f.writeSine ("sine", 440.0, 3.0, 0.3f, 2);
    auto& bus = f.addBus();

    for (int t = 0; t < 4; ++t)
    {
        auto& audio = f.addTrack (model::TrackType::audio);
        f.addAudioClip (audio, path, 0.0, 4.0);
        model::SendConfig send;
        send.destinationBusId = bus.getId();
        send.preFader = t % 2 == 0;
        audio.getRouting().addSend (send);

        auto& midi = f.addTrack (model::TrackType::instrument);
        auto& clip = f.addMidiClip (midi, 0.0, 4.0);
        for (int n = 0; n < 16; ++n)
            clip.getMidiData()->addNote ({ 60 + n, 0.7f, n * 0.25, 0.5, 1 });

        model::AutomationTarget target;
        target.targetType = model::AutomationTargetType::pan;
        target.minValue = -1.0f;
        auto* lane = audio.getOrCreateLane (target);
        lane->addPoint (0.0, 0.0f);
        lane->addPoint (4.0, 1.0f);
    }

    auto& state = f.project.getTransportState();
    state.setLooping (true);
    state.setLoopStartBeat (0.0);
    state.setLoopEndBeat (2.0);
    state.setMetronomeEnabled (true);
    f.rebuild();
    play (f);

    for (int i = 0; i < 50; ++i)
        f.device.runBlock();

    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is not available in sanitizer builds";

    const auto before = AllocationCounter::getThreadCount();
    for (int i = 0; i < 1000; ++i)
        f.device.runBlock();
    EXPECT_EQ (AllocationCounter::getThreadCount() - before, 0u);
    EXPECT_GT (f.engine.getMasterPeakLevel (0), 0.0f);
}
} // namespace kavrodaw::test
