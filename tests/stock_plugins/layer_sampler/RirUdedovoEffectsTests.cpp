#include "LayerSamplerTestSupport.h"

#include "support/AllocationCounter.h"

#include <atomic>
#include <thread>

namespace kavrodaw::test::layer
{
namespace
{
/** Layer 0 holds a steady DC level of 0.5 (-6 dBFS) through a forward loop. */
struct SteadyRig : Rig
{
    TempWav dc { 48000.0, 1, 96000, [] (int, int) { return 0.5f; } };

    explicit SteadyRig (double rate = 48000.0, int block = 512) : Rig (rate, block)
    {
        plugin->loadSampleForLayer (0, dc.file());
        flatEnvelope (*plugin);
        set (*plugin, "zod_l0_loop_mode", 1.0f);
        noteOn (60);
    }
};

TEST (RirUdedovoEffects, CompressorSettlesAtTheRatioOfTheOvershoot)
{
    SteadyRig rig;
    set (*rig.plugin, "zod_gfx_comp_bypass", 0.0f);
    rig.advance (48000);
    // -6.02 dBFS against a -12 dB threshold at 4:1: (1/4 - 1) × 5.98 = -4.49 dB.
    EXPECT_NEAR (rig.plugin->getCompEnvelopeDbForTesting(), -4.49f, 0.05f);
    EXPECT_NEAR (rig.sample (0, 100), 0.5f * std::pow (10.0f, -4.49f / 20.0f), 0.005f);

    // Below the threshold only the makeup gain remains.
    set (*rig.plugin, "zod_gfx_comp_thresh_db", -3.0f);
    set (*rig.plugin, "zod_gfx_comp_makeup_db", 6.0f);
    rig.advance (96000);
    EXPECT_NEAR (rig.sample (0, 100), 0.5f * std::pow (10.0f, 6.0f / 20.0f), 0.01f);
}

TEST (RirUdedovoEffects, EqSkipsWithinFourHundredthsAndRecomputesOnlyWhenAGainMoves)
{
    SteadyRig rig;
    set (*rig.plugin, "zod_gfx_eq_low_db", 0.04f);
    rig.advance (2048);
    EXPECT_EQ (rig.plugin->getEqCoefficientUpdatesForTesting(), 0);
    EXPECT_NEAR (rig.sample (0, 100), 0.5f, 1e-6f);

    set (*rig.plugin, "zod_gfx_eq_low_db", 6.0f);
    rig.advance (48000);
    EXPECT_EQ (rig.plugin->getEqCoefficientUpdatesForTesting(), 1) << "no recompute while the gains stand still";
    EXPECT_NEAR (rig.sample (0, 100), 0.5f * 2.0f, 0.02f) << "+6 dB low shelf on DC";

    set (*rig.plugin, "zod_gfx_eq_mid_db", -3.0f);
    rig.advance (1024);
    EXPECT_EQ (rig.plugin->getEqCoefficientUpdatesForTesting(), 2);
}

TEST (RirUdedovoEffects, DelayStartsAtItsSettingAfterPrepare)
{
    TempWav click (48000.0, 1, 2000, [] (int, int i) { return i < 50 ? 0.5f : 0.0f; });
    Rig rig;
    rig.plugin->loadSampleForLayer (0, click.file());
    flatEnvelope (*rig.plugin);
    set (*rig.plugin, "zod_gfx_delay_bypass", 0.0f);
    set (*rig.plugin, "zod_gfx_delay_mix", 0.5f);
    set (*rig.plugin, "zod_gfx_delay_feedback", 0.0f);
    rig.noteOn (60);
    const auto out = renderChannel (rig, 20000, 512);
    EXPECT_EQ (rig.plugin->getDelaySmoothedSamplesForTesting(), 18000.0f);

    // Nothing echoes before 18000 samples; the echo of the click arrives there.
    for (int i = 200; i < 18000; ++i)
        ASSERT_NEAR (out[(size_t) i], 0.0f, 1e-6f) << i;

    EXPECT_GT (out[18030], 0.1f);

    // A later change glides.
    set (*rig.plugin, "zod_gfx_delay_time_ms", 100.0f);
    rig.block();
    EXPECT_NEAR (rig.plugin->getDelaySmoothedSamplesForTesting(), 18000.0f + (4800.0f - 18000.0f) * 0.002f, 0.01f);
}

TEST (RirUdedovoEffects, ReverbKeepsTheDryPathAtItsDryWetLevel)
{
    SteadyRig dry, wet;
    set (*wet.plugin, "zod_gfx_reverb_bypass", 0.0f);
    set (*wet.plugin, "zod_gfx_reverb_mix", 0.002f);
    dry.advance (4096);
    wet.advance (4096);
    // With a barely-there wet level the output stays at the input's level, not 6 dB above it.
    EXPECT_NEAR (wet.sample (0, 100) / dry.sample (0, 100), 1.0f, 0.05f);
}

TEST (RirUdedovoEffects, WidthChorusAndPhaserThresholds)
{
    TempWav stereo (48000.0, 2, 96000, [] (int c, int) { return c == 0 ? 0.4f : 0.2f; });
    Rig rig;
    rig.plugin->loadSampleForLayer (0, stereo.file());
    flatEnvelope (*rig.plugin);
    set (*rig.plugin, "zod_l0_loop_mode", 1.0f);
    rig.noteOn (60);
    set (*rig.plugin, "zod_gfx_stereo_width", 1.005f);
    set (*rig.plugin, "zod_gfx_chorus_bypass", 0.0f);
    set (*rig.plugin, "zod_gfx_chorus_mix", 0.0005f);
    set (*rig.plugin, "zod_gfx_phaser_bypass", 0.0f);
    rig.advance (1024);
    EXPECT_NEAR (rig.sample (0, 100), 0.4f, 1e-5f);
    EXPECT_NEAR (rig.sample (1, 100), 0.2f, 1e-5f);

    set (*rig.plugin, "zod_gfx_stereo_width", 0.0f);
    rig.block();
    EXPECT_NEAR (rig.sample (0, 100), 0.3f, 1e-5f);
    EXPECT_NEAR (rig.sample (1, 100), 0.3f, 1e-5f);

    // Full chorus on a steady level gives the steady level back (both lines carry it).
    set (*rig.plugin, "zod_gfx_chorus_mix", 1.0f);
    rig.advance (8192);
    EXPECT_NEAR (rig.sample (0, 100), 0.3f, 1e-4f);
}

//==============================================================================
TEST (RirUdedovoRealtime, ProcessBlockNeverAllocatesWhileTheMessageThreadLoadsAndRestores)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    ScopedResources resources;
    writeFixtureLibrary (resources.rave());
    TempWav a (44100.0, 2, 30000, [] (int, int i) { return 0.3f * (float) std::sin (0.01 * i); });
    TempWav b (48000.0, 1, 20000, [] (int, int i) { return 0.2f * (float) std::sin (0.02 * i); });

    Rig rig (48000.0, 256);
    rig.plugin->loadSampleForLayer (0, a.file());
    rig.plugin->loadSampleForLayer (1, b.file());
    set (*rig.plugin, "zod_l1_enabled", 1.0f);

    for (const auto* fx : { "zod_gfx_comp_bypass", "zod_gfx_chorus_bypass", "zod_gfx_reverb_bypass", "zod_gfx_delay_bypass", "zod_gfx_phaser_bypass" })
        set (*rig.plugin, fx, 0.0f);

    for (const auto* mix : { "zod_gfx_chorus_mix", "zod_gfx_reverb_mix", "zod_gfx_delay_mix", "zod_gfx_phaser_mix" })
        set (*rig.plugin, mix, 0.3f);

    set (*rig.plugin, "zod_gfx_stereo_width", 1.5f);
    juce::MemoryBlock state;
    rig.plugin->getStateInformation (state);

    rig.block(); // first use of every effect
    std::atomic<bool> audioDone { false };
    std::atomic<juce::uint64> allocations { 0 }, frees { 0 };

    std::thread audio ([&]
    {
        juce::uint64 allocs = 0, freed = 0;

        for (int i = 0; i < 1000; ++i)
        {
            if (i % 7 == 0)
                rig.noteOn (48 + (i % 36), 100, 1, i % 200);

            if (i % 11 == 0)
                rig.noteOff (48 + ((i + 14) % 36), 1, 5);

            if (i == 500)
                rig.midi.addEvent (juce::MidiMessage::allNotesOff (1), 3);

            const ScopedAllocationCount allocCount;
            const ScopedFreeCount freeCount;
            rig.plugin->processBlock (rig.buffer, rig.midi);
            allocs += allocCount.get();
            freed += freeCount.get();
            rig.midi.clear();
        }

        allocations = allocs;
        frees = freed;
        audioDone = true;
    });

    // The message thread meanwhile loads, restores, changes programs, moves the EQ, switches
    // the arpeggiator and plays the on-screen keyboard.
    int rounds = 0;

    for (int i = 0; ! audioDone; ++i, ++rounds)
    {
        set (*rig.plugin, "zod_gfx_eq_low_db", (float) (i % 13) - 6.0f);
        set (*rig.plugin, "zod_gfx_eq_high_db", (float) (i % 7));
        set (*rig.plugin, "zod_arp_enabled", (i / 4) % 2 == 0 ? 1.0f : 0.0f);
        rig.plugin->keyboardState.noteOn (1, 60 + i % 12, 0.8f);
        rig.plugin->loadSampleForLayer (i % 2, (i % 3 == 0) ? a.file() : b.file());
        rig.plugin->setCurrentProgram (i % rig.plugin->getNumPrograms());
        rig.plugin->keyboardState.noteOff (1, 60 + i % 12, 0.0f);

        if (i % 5 == 0)
            rig.plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    audio.join();
    EXPECT_GT (rounds, 1);
    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_EQ (frees.load(), 0u);
}

TEST (RirUdedovoRealtime, BlocksKeepRunningWhileALongFileDecodes)
{
    // 60 seconds of stereo at 48 kHz: the decode takes a while; the audio thread must not wait for it.
    TempWav longFile (48000.0, 2, 60 * 48000, [] (int, int i) { return 0.1f * (float) std::sin (0.001 * i); }, 16);
    TempWav shortFile (48000.0, 1, 4800, [] (int, int) { return 0.2f; });
    Rig rig (48000.0, 512);
    rig.plugin->loadSampleForLayer (0, shortFile.file());
    set (*rig.plugin, "zod_l0_loop_mode", 1.0f);
    rig.noteOn (60);
    rig.block();

    std::atomic<bool> decoding { true };
    std::atomic<int> blocksDuringDecode { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        while (decoding)
        {
            rig.plugin->processBlock (buffer, midi);
            ++blocksDuringDecode;
        }
    });

    rig.plugin->loadSampleForLayer (1, longFile.file());
    decoding = false;
    audio.join();

    EXPECT_GT (blocksDuringDecode.load(), 10) << "blocks ran on while the file was decoded";
    juce::String path;
    int frames = 0;
    rig.plugin->peekSampleInfoForUi (1, path, frames);
    EXPECT_EQ (frames, 60 * 48000);
}
} // namespace
} // namespace kavrodaw::test::layer
