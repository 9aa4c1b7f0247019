#include "LayerSamplerTestSupport.h"

namespace kavrodaw::test::layer
{
namespace
{
/** Host rate and block size for the table-driven playback tests. */
struct RateAndBlock
{
    double rate;
    int block;
};

class RirUdedovoPlayback : public ::testing::TestWithParam<RateAndBlock> {};

TEST_P (RirUdedovoPlayback, NoteAnOctaveUpPlaysTwiceAsFastAtEveryBlockSize)
{
    const auto [rate, block] = GetParam();
    // 100 Hz in a 44.1 kHz file.
    TempWav tone (44100.0, 1, 2 * 44100, [] (int, int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / 44100.0); });
    Rig rig (rate, 512);
    rig.plugin->loadSampleForLayer (0, tone.file());
    flatEnvelope (*rig.plugin);

    rig.noteOn (72);
    rig.block (block);
    EXPECT_NEAR (rig.plugin->getVoiceForTesting (0).increment, 2.0 * 44100.0 / rate, 1e-9);

    // Half a second of output: 200 Hz gives 100 rising crossings (± 1 %).
    auto out = renderChannel (rig, (int) (0.5 * rate), block);
    EXPECT_NEAR (risingZeroCrossings (out), 100, 1);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, RirUdedovoPlayback,
                          ::testing::Values (RateAndBlock { 48000.0, 1 }, RateAndBlock { 48000.0, 64 }, RateAndBlock { 44100.0, 67 },
                                             RateAndBlock { 44100.0, 512 }, RateAndBlock { 48000.0, 512 }));

TEST (RirUdedovoVoices, IncrementIsFileRateOverHostRateTimesTheTuning)
{
    TempWav tone (44100.0, 1, 2000, [] (int, int) { return 0.1f; });
    Rig rig (48000.0, 64);
    rig.plugin->loadSampleForLayer (0, tone.file());

    rig.noteOn (72);
    rig.block (1);
    EXPECT_NEAR (rig.plugin->getVoiceForTesting (0).increment, 1.8375, 1e-9);

    set (*rig.plugin, "zod_l0_coarse_semis", -12.0f);
    set (*rig.plugin, "zod_l0_fine_cents", 100.0f);
    rig.noteOn (60);
    rig.block (1);
    EXPECT_NEAR (rig.plugin->getVoiceForTesting (1).increment, 44100.0 / 48000.0 * std::pow (2.0, -11.0 / 12.0), 1e-6);
}

TEST (RirUdedovoVoices, ReverseWindowRunsFromEndDownToStart)
{
    TempWav ramp (48000.0, 1, 1001, [] (int, int i) { return (float) i / 1000.0f; });
    Rig rig (48000.0, 512);
    rig.plugin->loadSampleForLayer (0, ramp.file());
    flatEnvelope (*rig.plugin);
    set (*rig.plugin, "zod_l0_reverse", 1.0f);
    set (*rig.plugin, "zod_l0_sample_start", 0.25f);
    set (*rig.plugin, "zod_l0_sample_end", 0.75f);

    rig.noteOn (60);
    rig.block (1);
    const auto& v = rig.plugin->getVoiceForTesting (0);
    EXPECT_TRUE (v.backwards);
    EXPECT_DOUBLE_EQ (v.position, 749.0); // started at 750, moved one frame

    rig.block (499);
    EXPECT_TRUE (v.active);
    EXPECT_DOUBLE_EQ (v.position, 250.0);
    rig.block (1);
    EXPECT_FALSE (v.active) << "falling below frame 250 ends the note with loop mode Off";
}

TEST (RirUdedovoVoices, PingPongReflectsTheOvershoot)
{
    TempWav ramp (72000.0, 1, 101, [] (int, int i) { return (float) i / 100.0f; });
    Rig rig (48000.0, 512);
    rig.plugin->loadSampleForLayer (0, ramp.file());
    flatEnvelope (*rig.plugin);
    set (*rig.plugin, "zod_l0_loop_mode", 2.0f);

    rig.noteOn (60);
    rig.block (66);
    const auto& v = rig.plugin->getVoiceForTesting (0);
    EXPECT_DOUBLE_EQ (v.increment, 1.5);
    EXPECT_DOUBLE_EQ (v.position, 99.0);
    rig.block (1);
    EXPECT_DOUBLE_EQ (v.position, 99.5);
    EXPECT_TRUE (v.backwards);

    // Back at the start it turns forwards again and keeps sounding.
    rig.block (70);
    EXPECT_TRUE (v.active);
    EXPECT_FALSE (v.backwards);
}

TEST (RirUdedovoVoices, ForwardLoopWrapsToTheWindowStart)
{
    TempWav ramp (48000.0, 1, 101, [] (int, int i) { return (float) i / 100.0f; });
    Rig rig (48000.0, 512);
    rig.plugin->loadSampleForLayer (0, ramp.file());
    flatEnvelope (*rig.plugin);
    set (*rig.plugin, "zod_l0_loop_mode", 1.0f);
    set (*rig.plugin, "zod_l0_sample_start", 0.2f);

    const auto s = (int) (get (*rig.plugin, "zod_l0_sample_start") * 100.0f);
    rig.noteOn (60);
    rig.block (100 - s);
    const auto& v = rig.plugin->getVoiceForTesting (0);
    EXPECT_DOUBLE_EQ (v.position, (double) s);
    EXPECT_TRUE (v.active);
}

TEST (RirUdedovoVoices, AttackOfHalfAMillisecondPeaksOnTheTwentyThirdSample)
{
    TempWav dc (44100.0, 1, 4000, [] (int, int) { return 0.5f; });
    Rig rig (44100.0, 64);
    rig.plugin->loadSampleForLayer (0, dc.file());
    flatEnvelope (*rig.plugin);
    rig.noteOn (60);
    rig.block (22);
    const auto& v = rig.plugin->getVoiceForTesting (0);
    EXPECT_EQ (v.ampStage, 0);
    EXPECT_LT (v.ampLevel, 1.0f);
    rig.block (1);
    EXPECT_EQ (v.ampStage, 1);
    EXPECT_EQ (v.ampLevel, 1.0f);
}

/** One layer holding a half-level DC sample at 48 kHz, a flat envelope and 64-sample blocks. */
class RirUdedovoDcVoices : public ::testing::Test
{
protected:
    RirUdedovoDcVoices()
    {
        rig.plugin->loadSampleForLayer (0, dc.file());
        flatEnvelope (*rig.plugin);
    }

    TempWav dc { 48000.0, 1, 48000, [] (int, int) { return 0.5f; } };
    Rig rig { 48000.0, 64 };
};

TEST (RirUdedovoVoices, ReleaseDuringDecayStartsFromTheCurrentLevel)
{
    TempWav dc (48000.0, 1, 48000, [] (int, int) { return 0.5f; });
    Rig rig (48000.0, 64);
    rig.plugin->loadSampleForLayer (0, dc.file());
    set (*rig.plugin, "zod_l0_amp_attack_ms", 0.5f);
    set (*rig.plugin, "zod_l0_amp_decay_ms", 100.0f);
    set (*rig.plugin, "zod_l0_amp_sustain_pct", 0.0f);
    rig.noteOn (60);
    rig.advance (24 + 2400); // half-way down the decay
    const auto& v = rig.plugin->getVoiceForTesting (0);
    const auto level = v.ampLevel;
    EXPECT_NEAR (level, 0.5f, 0.01f);
    rig.noteOff (60);
    rig.block (1);
    EXPECT_EQ (v.ampStage, 3);
    EXPECT_NEAR (v.releaseLevel, level, 0.01f);
    EXPECT_FALSE (rig.plugin->isNoteHeld (60));
}

TEST_F (RirUdedovoDcVoices, ThirtyThirdNoteStealsTheOldestVoiceAfterAFade)
{
    for (int n = 0; n < 32; ++n)
        rig.noteOn (40 + n);

    rig.block (64);

    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE (rig.plugin->getVoiceForTesting (i).active);

    EXPECT_FALSE (rig.plugin->getVoiceForTesting (32).active) << "polyphony 32 leaves the rest unused";

    rig.noteOn (100);
    rig.block (1);
    const auto& v = rig.plugin->getVoiceForTesting (0);
    EXPECT_TRUE (v.stealFade);
    EXPECT_TRUE (v.pendingNoteOn);
    EXPECT_EQ (v.note, 40);
    rig.block (63);
    EXPECT_EQ (v.note, 40) << "still fading";
    rig.block (1);
    EXPECT_TRUE (v.active);
    EXPECT_EQ (v.note, 100) << "the waiting note starts right after the 64-sample fade";
    EXPECT_FALSE (v.stealFade);

    // It is now the newest: the next steal takes voice 1.
    rig.noteOn (101);
    rig.block (1);
    EXPECT_TRUE (rig.plugin->getVoiceForTesting (1).stealFade);
}

TEST_F (RirUdedovoDcVoices, NoteOffCancelsAStartStillWaitingForAFade)
{
    set (*rig.plugin, "zod_polyphony", 1.0f);

    // With one voice, a second note waits for the first one's fade.
    const auto startAWaitingNote = [this]
    {
        rig.noteOn (60);
        rig.block (64);
        rig.noteOn (62);
        rig.block (10);
    };

    startAWaitingNote();
    rig.noteOff (62);
    rig.block (64);
    EXPECT_FALSE (rig.plugin->getVoiceForTesting (0).active) << "a released note must not start after the fade";

    // All-notes-off cancels a waiting start too.
    startAWaitingNote();
    rig.midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    rig.block (64);
    rig.block (64);
    EXPECT_FALSE (rig.plugin->getVoiceForTesting (0).active);
}

TEST_F (RirUdedovoDcVoices, ANoteOnAReleasingVoiceStartsAtOnce)
{
    set (*rig.plugin, "zod_polyphony", 1.0f);
    rig.noteOn (60);
    rig.block (64);
    rig.noteOff (60);
    rig.block (8);
    rig.noteOn (64);
    rig.block (1);
    const auto& v = rig.plugin->getVoiceForTesting (0);
    EXPECT_EQ (v.note, 64);
    EXPECT_FALSE (v.stealFade);
    EXPECT_EQ (v.ampStage, 0);
}

TEST (RirUdedovoVoices, SoloMuteAndChannelChooseTheAnsweringLayers)
{
    TempWav dc (48000.0, 1, 48000, [] (int, int) { return 0.5f; });

    struct Case
    {
        const char* name;
        std::function<void (juce::AudioProcessor&)> setup;
        int channel;
        std::array<bool, 3> answers;
    };

    const std::vector<Case> cases {
        { "all three", [] (auto&) {}, 1, { true, true, true } },
        { "layer 2 soloed", [] (auto& p) { set (p, "zod_l2_solo", 1.0f); }, 1, { false, false, true } },
        { "two soloed", [] (auto& p) { set (p, "zod_l2_solo", 1.0f); set (p, "zod_l0_solo", 1.0f); }, 1, { true, false, true } },
        { "soloed and muted", [] (auto& p) { set (p, "zod_l2_solo", 1.0f); set (p, "zod_l2_mute", 1.0f); }, 1, { false, false, false } },
        { "layer 1 muted", [] (auto& p) { set (p, "zod_l1_mute", 1.0f); }, 1, { true, false, true } },
        { "layer 1 on channel 5, note on 1", [] (auto& p) { set (p, "zod_l1_midi_channel", 5.0f); }, 1, { true, false, true } },
        { "layer 1 on channel 5, note on 5", [] (auto& p) { set (p, "zod_l1_midi_channel", 5.0f); }, 5, { true, true, true } },
        { "layer 2 disabled", [] (auto& p) { set (p, "zod_l2_enabled", 0.0f); }, 1, { true, true, false } },
    };

    for (const auto& c : cases)
    {
        Rig rig (48000.0, 64);

        for (int k = 0; k < 3; ++k)
        {
            rig.plugin->loadSampleForLayer (k, dc.file());
            set (*rig.plugin, RirUdedovoPlugin::lid (k, "enabled"), 1.0f);
        }

        c.setup (*rig.plugin);
        rig.noteOn (60, 127, c.channel);
        rig.block (8);

        std::array<bool, 3> answered {};

        for (int i = 0; i < 8; ++i)
            if (const auto& v = rig.plugin->getVoiceForTesting (i); v.active)
                answered[(size_t) v.layer] = true;

        EXPECT_EQ (answered, c.answers) << c.name;
        EXPECT_TRUE (rig.plugin->isNoteHeld (60)) << c.name;
    }
}

TEST (RirUdedovoVoices, KeyTrackingMovesTheCutoffWithTheNote)
{
    // A 1 kHz tone: note 72 plays it at 2 kHz, note 48 at 500 Hz. With key tracking 1 and a
    // 1 kHz cutoff the filter sits on the tone in both cases, where this low-pass gives half the
    // level; without tracking the high note is cut much further.
    TempWav tone (48000.0, 1, 96000, [] (int, int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0); });

    auto level = [&] (int note, float cutoff, float keyTrack)
    {
        Rig rig (48000.0, 512);
        rig.plugin->loadSampleForLayer (0, tone.file());
        flatEnvelope (*rig.plugin);
        set (*rig.plugin, "zod_l0_filt_cutoff_hz", cutoff);
        set (*rig.plugin, "zod_l0_filt_key_track", keyTrack);
        rig.noteOn (note);
        const auto out = renderChannel (rig, 24000, 512);
        return rms (out, 4000);
    };

    const auto open72 = level (72, 20000.0f, 0.0f), open48 = level (48, 20000.0f, 0.0f);
    EXPECT_NEAR (level (72, 1000.0f, 1.0f) / open72, 0.5f, 0.03f);
    EXPECT_NEAR (level (48, 1000.0f, 1.0f) / open48, 0.5f, 0.03f);
    EXPECT_NEAR (level (72, 1000.0f, 0.0f) / open72, 0.2f, 0.03f);
}

TEST (RirUdedovoVoices, CutoffStaysStableAtLowHostRates)
{
    TempWav noise (22050.0, 1, 22050, [] (int, int i) { return (float) std::sin (i * 1.3) * 0.5f; });
    Rig rig (22050.0, 256);
    rig.plugin->loadSampleForLayer (0, noise.file());
    flatEnvelope (*rig.plugin);
    set (*rig.plugin, "zod_l0_filt_cutoff_hz", 20000.0f);
    set (*rig.plugin, "zod_l0_filt_resonance", 0.5f);
    rig.noteOn (60);
    const auto out = renderChannel (rig, 11025, 256);

    for (auto x : out)
        ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 4.0f);
}

TEST (RirUdedovoVoices, FullResonanceRingsButStaysBounded)
{
    // A tone on the cutoff at full resonance: the level settles instead of growing for ever.
    TempWav tone (48000.0, 1, 96000, [] (int, int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0); });
    Rig rig (48000.0, 512);
    rig.plugin->loadSampleForLayer (0, tone.file());
    flatEnvelope (*rig.plugin);
    set (*rig.plugin, "zod_l0_filt_cutoff_hz", 1000.0f);
    set (*rig.plugin, "zod_l0_filt_resonance", 1.0f);
    rig.noteOn (60);
    const auto out = renderChannel (rig, 72000, 512);

    for (auto x : out)
        ASSERT_TRUE (std::isfinite (x));

    const auto early = rms (std::vector<float> (out.begin() + 24000, out.begin() + 36000), 0);
    const auto late = rms (std::vector<float> (out.begin() + 60000, out.end()), 0);
    EXPECT_GT (early, 1.0f) << "the resonance still rings well above the input";
    EXPECT_NEAR (late / early, 1.0f, 0.05f);
}

TEST (RirUdedovoVoices, RandomLfoHoldsZeroForItsFirstCycle)
{
    TempWav dc (48000.0, 1, 48000, [] (int, int) { return 0.5f; });
    Rig rig (48000.0, 480);
    rig.plugin->loadSampleForLayer (0, dc.file());
    flatEnvelope (*rig.plugin);
    set (*rig.plugin, "zod_l0_lfo_shape", 4.0f);
    set (*rig.plugin, "zod_l0_lfo_amount", 1.0f);
    set (*rig.plugin, "zod_l0_lfo_rate_hz", 10.0f);
    set (*rig.plugin, "zod_l0_lfo_target", 1.0f);
    set (*rig.plugin, "zod_l0_loop_mode", 1.0f);
    rig.noteOn (60);
    rig.advance (4700); // just under one cycle (4800 samples)
    EXPECT_EQ (rig.plugin->getVoiceForTesting (0).lfoHeld, 0.0f);
    rig.block (200);
    const auto held = rig.plugin->getVoiceForTesting (0).lfoHeld;
    EXPECT_NE (held, 0.0f);
    EXPECT_LE (std::abs (held), 1.0f);
}
} // namespace
} // namespace kavrodaw::test::layer
