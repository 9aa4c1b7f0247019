#include "LayerSamplerTestSupport.h"

namespace kavrodaw::test::layer
{
namespace
{
struct DcRig : Rig
{
    TempWav dc { 48000.0, 1, 96000, [] (int, int) { return 0.5f; } };

    explicit DcRig (double rate = 48000.0, int block = 512) : Rig (rate, block)
    {
        plugin->loadSampleForLayer (0, dc.file());
        flatEnvelope (*plugin);
        set (*plugin, "zod_l0_loop_mode", 1.0f);
    }
};

TEST (RirUdedovoBlock, DirectNotesActAtTheirSampleOffsets)
{
    DcRig rig;
    rig.noteOn (60, 127, 1, 100);
    rig.block();

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (rig.sample (0, i), 0.0f) << i;

    EXPECT_GT (rig.sample (0, 101), 0.0f);
    EXPECT_NEAR (rig.sample (0, 300), 0.5f, 0.01f);

    rig.noteOff (60, 1, 200);
    set (*rig.plugin, "zod_l0_amp_release_ms", 5.0f);
    rig.block();
    EXPECT_NEAR (rig.sample (0, 199), 0.5f, 0.01f);
    EXPECT_NEAR (rig.sample (0, 320), 0.5f * (1.0f - 120.0f / 240.0f), 0.01f);
    EXPECT_EQ (rig.sample (0, 445), 0.0f);
}

TEST (RirUdedovoBlock, VelocityZeroReleasesInBothModes)
{
    for (const bool arp : { false, true })
    {
        DcRig rig;
        set (*rig.plugin, "zod_arp_enabled", arp ? 1.0f : 0.0f);
        set (*rig.plugin, "zod_arp_rate_hz", 20.0f);
        rig.noteOn (60);
        rig.advance (4096);
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0);
        rig.advance (48000);
        EXPECT_FALSE (rig.plugin->getVoiceForTesting (0).active) << arp;
        EXPECT_EQ (rig.plugin->getNumHeldNotesForTesting(), 0);
    }
}

TEST (RirUdedovoBlock, BypassSilencesHoldsVoicesAndStillLetsNotesGo)
{
    DcRig rig;
    rig.noteOn (60);
    rig.block();
    const auto& v = rig.plugin->getVoiceForTesting (0);
    const auto position = v.position;

    set (*rig.plugin, "zod_bypass", 1.0f);
    rig.block();
    EXPECT_EQ (rig.buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (v.position, position) << "voices stand still while bypassed";

    set (*rig.plugin, "zod_bypass", 0.0f);
    rig.block();
    EXPECT_GT (rig.buffer.getMagnitude (0, 512), 0.4f) << "a held note resumes";

    // A note-off that arrives while bypassed still releases the note.
    set (*rig.plugin, "zod_bypass", 1.0f);
    rig.noteOff (60);
    rig.block();
    EXPECT_EQ (v.ampStage, 3);
    EXPECT_FALSE (rig.plugin->isNoteHeld (60));

    // And an all-notes-off empties the arpeggiator's held list.
    set (*rig.plugin, "zod_bypass", 0.0f);
    set (*rig.plugin, "zod_arp_enabled", 1.0f);
    rig.noteOn (64);
    rig.noteOn (67);
    rig.block();
    EXPECT_EQ (rig.plugin->getNumHeldNotesForTesting(), 2);
    set (*rig.plugin, "zod_bypass", 1.0f);
    rig.midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    rig.block();
    EXPECT_EQ (rig.plugin->getNumHeldNotesForTesting(), 0);
}

TEST (RirUdedovoBlock, KeyboardStatePlaysOnChannelOneInTheNextBlock)
{
    DcRig rig;
    set (*rig.plugin, "zod_l0_midi_channel", 2.0f);
    rig.plugin->keyboardState.noteOn (1, 60, 1.0f);
    rig.block();
    EXPECT_FALSE (rig.plugin->getVoiceForTesting (0).active) << "channel 1 does not reach a layer on channel 2";

    set (*rig.plugin, "zod_l0_midi_channel", 1.0f);
    rig.plugin->keyboardState.noteOn (1, 62, 1.0f);
    rig.block();
    EXPECT_TRUE (rig.plugin->getVoiceForTesting (0).active);
    EXPECT_TRUE (rig.plugin->isNoteHeld (62));
    rig.plugin->keyboardState.noteOff (1, 62, 0.0f);
    rig.block();
    EXPECT_EQ (rig.plugin->getVoiceForTesting (0).ampStage, 3);
}

TEST (RirUdedovoBlock, LayerBusRoutingFollowsTheBusState)
{
    TempWav dc (48000.0, 1, 48000, [] (int, int) { return 0.5f; });
    Rig rig;
    rig.plugin->loadSampleForLayer (2, dc.file());
    set (*rig.plugin, "zod_l0_enabled", 0.0f);
    set (*rig.plugin, "zod_l2_enabled", 1.0f);
    set (*rig.plugin, "zod_l2_send_to_bus", 1.0f);
    set (*rig.plugin, "zod_l2_loop_mode", 1.0f);
    flatEnvelope (*rig.plugin, 2);
    set (*rig.plugin, "zod_gfx_stereo_width", 0.0f); // an effect that shows on the main output only
    set (*rig.plugin, "zod_l2_pan", 1.0f);
    set (*rig.plugin, "master_volume_db", -6.0f);

    rig.noteOn (60);
    rig.advance (1024);
    // Bus L3 disabled: the layer plays through the main output and its effects.
    EXPECT_NEAR (rig.sample (0, 100), 0.25f * 0.5012f, 0.002f);
    EXPECT_NEAR (rig.sample (1, 100), 0.25f * 0.5012f, 0.002f);

    rig.enableLayerBus (3);
    ASSERT_EQ (rig.buffer.getNumChannels(), 4);
    rig.block();
    EXPECT_EQ (rig.buffer.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (rig.buffer.getMagnitude (1, 0, 512), 0.0f);
    // L3 carries it unprocessed by the effects, still scaled by the master volume.
    EXPECT_NEAR (rig.sample (2, 100), 0.0f, 1e-6f);
    EXPECT_NEAR (rig.sample (3, 100), 0.5f * 0.5012f, 0.002f);
    EXPECT_GT (rig.plugin->getLayerMeter (2), 0.4f);
}

TEST (RirUdedovoBlock, PlayPositionShowsTheFirstVoiceOfALayer)
{
    DcRig rig;
    EXPECT_EQ (rig.plugin->getLayerPlayPos (1), -1.0f);
    set (*rig.plugin, "zod_l1_enabled", 1.0f);
    rig.noteOn (60);
    rig.block();
    EXPECT_EQ (rig.plugin->getLayerPlayPos (1), -1.0f) << "an empty layer shows no position";
    EXPECT_NEAR (rig.plugin->getLayerPlayPos (0), 512.0f / 96000.0f, 1e-5f);
    rig.noteOn (72);
    rig.block();
    EXPECT_NEAR (rig.plugin->getLayerPlayPos (0), 1024.0f / 96000.0f, 1e-5f) << "the voice earlier in the pool";
}

TEST (RirUdedovoBlock, OversizedBlockIsSilentAndDoesNotAdvance)
{
    DcRig rig (48000.0, 64);
    rig.noteOn (60);
    rig.block (64);
    const auto position = rig.plugin->getVoiceForTesting (0).position;
    rig.block (128);
    EXPECT_EQ (rig.buffer.getMagnitude (0, 128), 0.0f);
    EXPECT_EQ (rig.plugin->getVoiceForTesting (0).position, position);
}

//==============================================================================
struct ArpRig : DcRig
{
    explicit ArpRig (double rate = 48000.0, int blockLength = 512) : DcRig (rate, blockLength)
    {
        set (*plugin, "zod_arp_enabled", 1.0f);
        block (0); // the switch takes effect
    }

    /** The notes of the next count steps. */
    std::vector<int> steps (int count, int blockSize)
    {
        std::vector<int> notes;
        int last = plugin->getArpCurrentNoteForTesting();
        auto lastCounter = plugin->getArpSampleCounterForTesting();

        for (int guard = 0; guard < 100000 && (int) notes.size() < count; ++guard)
        {
            block (blockSize);
            const auto counter = plugin->getArpSampleCounterForTesting();

            if (counter < lastCounter || plugin->getArpCurrentNoteForTesting() != last)
                notes.push_back (plugin->getArpCurrentNoteForTesting());

            last = plugin->getArpCurrentNoteForTesting();
            lastCounter = counter;
        }

        return notes;
    }
};

TEST (RirUdedovoArp, FirstStepLandsInTheTwentyFourthBlock)
{
    ArpRig rig;
    rig.noteOn (60);

    for (int b = 1; b <= 23; ++b)
    {
        rig.block();
        ASSERT_EQ (rig.plugin->getArpCurrentNoteForTesting(), -1) << b;
    }

    rig.block();
    EXPECT_EQ (rig.plugin->getArpCurrentNoteForTesting(), 60);
    EXPECT_DOUBLE_EQ (rig.plugin->getArpSampleCounterForTesting(), 288.0);
    EXPECT_GT (std::abs (rig.sample (0, 0)), 0.0f) << "the step sounds from the block's first sample";
}

TEST (RirUdedovoArp, PatternsOverTwoOctaves)
{
    struct Case { int pattern; std::vector<int> expected; };

    for (const auto& c : { Case { 0, { 60, 64, 67, 72, 76, 79, 60 } }, Case { 1, { 79, 76, 72, 67, 64, 60, 79 } },
                           Case { 2, { 60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64 } } })
    {
        for (const int blockSize : { 64, 67, 512 })
        {
            ArpRig rig;
            set (*rig.plugin, "zod_arp_pattern", (float) c.pattern);
            set (*rig.plugin, "zod_arp_octaves", 2.0f);
            set (*rig.plugin, "zod_arp_rate_hz", 20.0f);
            // Pressed G4, C4, E4.
            rig.noteOn (67);
            rig.noteOn (60);
            rig.noteOn (64);
            EXPECT_EQ (rig.steps ((int) c.expected.size(), blockSize), c.expected) << c.pattern << " / " << blockSize;
        }
    }
}

TEST (RirUdedovoArp, RandomPatternPlaysOnlyHeldNotesAndOctaves)
{
    ArpRig rig;
    set (*rig.plugin, "zod_arp_pattern", 3.0f);
    set (*rig.plugin, "zod_arp_octaves", 2.0f);
    set (*rig.plugin, "zod_arp_rate_hz", 20.0f);
    rig.noteOn (60);
    rig.noteOn (64);

    for (const auto note : rig.steps (30, 512))
        EXPECT_TRUE (note == 60 || note == 64 || note == 72 || note == 76) << note;
}

TEST (RirUdedovoArp, SyncedSwingAlternatesShortAndLongWaits)
{
    ArpRig rig (44100.0, 1);
    set (*rig.plugin, "zod_arp_sync", 1.0f);
    set (*rig.plugin, "zod_arp_sync_div", 4.0f); // 1/16 at 120 bpm: 5512.5 samples
    set (*rig.plugin, "zod_arp_swing_pct", 50.0f);
    set (*rig.plugin, "zod_arp_gate_pct", 100.0f);
    rig.noteOn (60);
    rig.noteOn (62);

    std::vector<int> stepSamples;
    int last = -1;

    for (int i = 1; i <= 14000 && stepSamples.size() < 3; ++i)
    {
        rig.block (1);

        if (rig.plugin->getArpCurrentNoteForTesting() != last)
        {
            stepSamples.push_back (i);
            last = rig.plugin->getArpCurrentNoteForTesting();
        }
    }

    ASSERT_EQ (stepSamples.size(), 3u);
    EXPECT_EQ (stepSamples[0], 2757);                       // 2756.25 rounded up to whole blocks
    EXPECT_EQ (stepSamples[1] - stepSamples[0], 8268);      // 8268.75 less the 0.75 carried over
    EXPECT_EQ (stepSamples[2] - stepSamples[0], 11025);     // one short and one long wait
}

TEST (RirUdedovoArp, ReleasingTheLastKeyRestartsAndShortGatesAreSilent)
{
    ArpRig rig;
    set (*rig.plugin, "zod_arp_rate_hz", 20.0f);
    rig.noteOn (60);
    rig.noteOn (64);
    rig.noteOn (67);
    rig.steps (2, 512);
    rig.noteOff (64);
    rig.block();
    EXPECT_EQ (rig.plugin->getNumHeldNotesForTesting(), 2);
    EXPECT_GT (rig.plugin->getArpSampleCounterForTesting(), 0.0) << "releasing one of three keys does not restart";

    rig.noteOff (60);
    rig.noteOff (67);
    rig.block();
    EXPECT_EQ (rig.plugin->getArpSampleCounterForTesting(), 0.0);
    EXPECT_EQ (rig.plugin->getArpCurrentNoteForTesting(), -1);

    // A gate shorter than the block: the note is released before its first sample is heard.
    set (*rig.plugin, "zod_arp_gate_pct", 1.0f); // 24 samples of a 2400-sample step
    rig.noteOn (60);
    rig.steps (1, 512);
    EXPECT_FALSE (rig.plugin->isNoteHeld (60));
    EXPECT_EQ (rig.plugin->getVoiceForTesting (0).ampStage, 3);
}

TEST (RirUdedovoArp, SwitchingTheArpeggiatorLetsEveryNoteGo)
{
    ArpRig rig;
    set (*rig.plugin, "zod_arp_enabled", 0.0f);
    rig.block();
    rig.noteOn (60);
    rig.block();
    set (*rig.plugin, "zod_arp_enabled", 1.0f);
    rig.block();
    EXPECT_EQ (rig.plugin->getVoiceForTesting (0).ampStage, 3) << "a directly played note is released";
    EXPECT_FALSE (rig.plugin->isNoteHeld (60));

    set (*rig.plugin, "zod_arp_rate_hz", 20.0f);
    rig.noteOn (64);
    rig.steps (1, 512);
    EXPECT_EQ (rig.plugin->getArpCurrentNoteForTesting(), 64);
    set (*rig.plugin, "zod_arp_enabled", 0.0f);
    rig.block();
    EXPECT_EQ (rig.plugin->getArpCurrentNoteForTesting(), -1);
    EXPECT_EQ (rig.plugin->getNumHeldNotesForTesting(), 0);

    for (int i = 0; i < 4; ++i)
    {
        const auto& v = rig.plugin->getVoiceForTesting (i);
        EXPECT_TRUE (! v.active || v.ampStage >= 3) << i;
    }
}

TEST (RirUdedovoArp, OctaveCopiesAboveTheKeyboardPlayWithoutTouchingHeldNotes)
{
    ArpRig rig;
    set (*rig.plugin, "zod_arp_octaves", 4.0f);
    set (*rig.plugin, "zod_arp_rate_hz", 20.0f);
    set (*rig.plugin, "zod_arp_pattern", 2.0f);
    set (*rig.plugin, "zod_polyphony", 64.0f);

    for (int n = 120; n < 128; ++n)
        rig.noteOn (n);

    const auto notes = rig.steps (64, 256);
    EXPECT_TRUE (std::any_of (notes.begin(), notes.end(), [] (int n) { return n > 127; }));

    for (int n = 0; n < 128; ++n)
        EXPECT_FALSE (rig.plugin->isNoteHeld (n) && n < 120) << n;

    EXPECT_FALSE (rig.plugin->isNoteHeld (150));
}

TEST (RirUdedovoArp, MoreThanThirtyTwoKeysForgetTheOldest)
{
    ArpRig rig;

    for (int n = 0; n < 40; ++n)
        rig.noteOn (40 + n);

    rig.block();
    EXPECT_EQ (rig.plugin->getNumHeldNotesForTesting(), 32);
}
} // namespace
} // namespace kavrodaw::test::layer
