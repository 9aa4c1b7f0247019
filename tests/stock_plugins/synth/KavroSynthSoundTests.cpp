#include "SynthTestSupport.h"

#include "support/AllocationCounter.h"

#include <algorithm>
#include <limits>
#include <random>

namespace kavrodaw::test::synth
{
//==============================================================================
TEST (KavroSynthOscillators, TableLookupsWarpsAndAnalogShapes)
{
    KavroSynthPlugin s;

    // The built-in morph: frame 0 is (square + saw) / 2, frame 31 (saw + sine) / 2.
    EXPECT_FLOAT_EQ (s.wavetableSample (0.125, 0.0f), 0.5f * (1.0f + (2.0f * 0.125f - 1.0f)));
    EXPECT_NEAR (s.wavetableSample (0.125, 1.0f), 0.5f * ((2.0f * 0.125f - 1.0f) + std::sin (juce::MathConstants<float>::twoPi * 0.125f)), 1.0e-6f);
    EXPECT_NEAR (s.wavetableSample (0.3, 0.5f), 0.5f * (s.wavetableSample (0.3, 15.0f / 31.0f) + s.wavetableSample (0.3, 16.0f / 31.0f)), 1.0e-6f);
    EXPECT_EQ (s.wavetableSample (0.3, -2.0f), s.wavetableSample (0.3, 0.0f));

    // "quant" at 0.01 is one step: the phase is always 0.
    for (double p : { 0.1, 0.4, 0.9 })
        EXPECT_EQ (s.oscSample (p, 1.0f, 0.01f, 3), s.oscSample (0.0, 1.0f, 0.0f, 0));

    // "sync" at 1 runs the cycle six times per period.
    EXPECT_NEAR (s.oscSample (0.05, 1.0f, 1.0f, 1), s.oscSample (0.3, 1.0f, 0.0f, 0), 1.0e-5f);
    // "fold" shapes after the lookup.
    EXPECT_NEAR (s.oscSample (0.2, 0.0f, 0.5f, 2), std::tanh (4.5f * s.oscSample (0.2, 0.0f, 0.0f, 0)), 1.0e-6f);

    // A saw at dt = 0 is the naive ramp; with dt the step is smoothed.
    EXPECT_FLOAT_EQ (s.analogOscSample (0.0, 1, 0, 0, 0.0f), -1.0f);
    EXPECT_FLOAT_EQ (s.analogOscSample (0.999, 1, 0, 0, 0.0f), 0.998f);
    EXPECT_NEAR (s.analogOscSample (0.0, 1, 0, 0, 0.01f), 0.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (s.analogOscSample (0.25, 4, 0, 0, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (s.analogOscSample (0.5, 4, 0, 0, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (s.analogOscSample (0.25, 2, 0, 0, 0.01f), 1.0f);
    EXPECT_FLOAT_EQ (s.noteHz (69), 440.0f);
}

TEST (KavroSynthOscillators, ImportsStretchTheFileAndRefuseWhatIsNotAnAudioFile)
{
    KavroSynthPlugin s;
    auto writeWav = [] (const juce::File& f, const std::vector<float>& left, int channels)
    {
        f.deleteFile();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::FileOutputStream (f), 48000, (unsigned) channels, 32, {}, 0));
        juce::AudioBuffer<float> data (channels, (int) left.size());
        for (int i = 0; i < (int) left.size(); ++i)
            for (int c = 0; c < channels; ++c)
                data.setSample (c, i, c == 0 ? left[(size_t) i] : 0.9f);
        w->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());
    };

    juce::TemporaryFile tmp (".wav");
    const auto f = tmp.getFile();

    struct Case { const char* label; std::vector<float> samples; int channels; float first, last; };
    const Case cases[] = {
        { "one negative sample", { -0.3f }, 1, -0.85f, -0.85f },
        { "one zero sample", { 0.0f }, 1, 0.0f, 0.0f },
        { "stereo: the left channel only", { 0.5f, -0.25f }, 2, 0.85f, -0.425f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writeWav (f, c.samples, c.channels);
        ASSERT_TRUE (s.importWavetableFromFile (f));
        const auto t = s.copyWavetable();
        EXPECT_NEAR (t.front(), c.first, 1.0e-6f);
        EXPECT_NEAR (t.back(), c.last, 1.0e-6f);
        EXPECT_TRUE (s.isCustomWavetableLoaded());
    }

    // An import from a file of one's own forgets the library file, so a reopened project keeps it.
    ASSERT_TRUE (s.loadWavetableByName ("Digital", "Scream"));
    EXPECT_TRUE (s.getWavetableFile().isNotEmpty());
    ASSERT_TRUE (s.importWavetableFromFile (f));
    EXPECT_TRUE (s.getWavetableFile().isEmpty());

    const auto before = s.copyWavetable();
    juce::TemporaryFile text (".wav");
    text.getFile().replaceWithText ("not audio");
    EXPECT_FALSE (s.importWavetableFromFile (text.getFile()));
    EXPECT_FALSE (s.importWavetableFromFile (juce::File ("/no/such.wav")));
    EXPECT_FALSE (s.importWavetableFromFile (juce::File::getSpecialLocation (juce::File::tempDirectory)));
    EXPECT_EQ (s.copyWavetable(), before);
}

TEST (KavroSynthOscillators, UnisonCopiesSpreadEvenlyAcrossTheDetune)
{
    // 10 cents at macro 3 = 1: three copies at -10, 0 and +10 cents, two at -10 and +10.
    for (int copies : { 3, 2 })
    {
        SCOPED_TRACE (copies);
        KavroSynthPlugin s;
        plainVoice (s, 3);
        set (s, "unison_voices", (float) copies);
        set (s, "unison_detune_cents", 10);
        set (s, "macro_03", 1);
        s.prepareToPlay (48000, 512);
        const auto out = render (s, 96000, 512, { { 0, on (93) } }).left; // 1760 Hz
        const auto at = [&] (double cents) { return magnitudeAt (out, 48000, 96000, 1760.0 * std::pow (2.0, cents / 1200.0), 48000); };
        const auto each = 1.0 / std::sqrt ((double) copies);
        EXPECT_NEAR (at (-10), each, 0.05);
        EXPECT_NEAR (at (10), each, 0.05);
        EXPECT_NEAR (at (0), copies == 3 ? each : 0.0, 0.05);
        EXPECT_LT (at (5), 0.05);
    }
}

TEST (KavroSynthOscillators, FmBothWaysIsHeard)
{
    auto run = [] (int fmMode, int osc2Engine)
    {
        KavroSynthPlugin s;
        plainVoice (s, 3);
        set (s, "osc2_engine", (float) osc2Engine);
        set (s, "osc2_level_db", -10);
        set (s, "osc2_coarse_st", 7);
        set (s, "fm_amount", 0.22f);
        set (s, "fm_mode", (float) fmMode);
        s.prepareToPlay (48000, 512);
        return render (s, 4800, 512, { { 0, on (60) } }).left;
    };

    const auto aAlone = run (0, 0), mixed = run (0, 3), bFromA = run (2, 3), aFromB = run (1, 3);
    EXPECT_GT (maxDifference (bFromA, aAlone), 0.05f); // "B<-A" adds the modulated B
    EXPECT_GT (maxDifference (bFromA, mixed), 0.05f);
    EXPECT_GT (maxDifference (aFromB, aAlone), 0.05f);

    // With B "off", "A<-B" still modulates A from a wavetable B that is not heard itself.
    EXPECT_GT (maxDifference (run (1, 0), aAlone), 0.05f);
}

TEST (KavroSynthOscillators, FmIntoAActsOnlyWithoutUnison)
{
    // B a fifth above A; with FM into A the sine grows sidebands at A + B and B - A.
    auto sidebands = [] (int unison, int fmMode)
    {
        KavroSynthPlugin s;
        plainVoice (s, 3);
        set (s, "unison_voices", (float) unison);
        set (s, "unison_detune_cents", 0);
        set (s, "osc2_engine", 3);
        set (s, "osc2_level_db", -60);
        set (s, "osc2_coarse_st", 7);
        set (s, "fm_amount", 0.3f);
        set (s, "fm_mode", (float) fmMode);
        s.prepareToPlay (48000, 512);
        const auto out = render (s, 24000, 512, { { 0, on (69) } }).left;
        const auto b = 440.0 * std::pow (2.0, 7.0 / 12.0);
        return magnitudeAt (out, 4800, 24000, 440.0 + b, 48000) + magnitudeAt (out, 4800, 24000, b - 440.0, 48000);
    };

    EXPECT_GT (sidebands (1, 1), 0.2);

    for (int unison : { 2, 7 })
    {
        SCOPED_TRACE (unison);
        EXPECT_LT (sidebands (unison, 1), 1.0e-3);
        EXPECT_LT (sidebands (unison, 0), 1.0e-3);
    }
}

//==============================================================================
TEST (KavroSynthVoices, ANoteSoundsAtItsPitchAtEveryRateAndBlockSize)
{
    struct Case { double rate; int block; int note; double hz; };
    const Case cases[] = { { 44100, 64, 69, 440.0 }, { 48000, 1, 60, 261.6256 }, { 96000, 2048, 81, 880.0 }, { 48000, 317, 45, 110.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block));

        for (int engine : { 0, 1, 3 })
        {
            KavroSynthPlugin s;
            plainVoice (s, engine);
            s.prepareToPlay (c.rate, c.block);
            const auto out = render (s, (int) c.rate / 2, c.block, { { 0, on (c.note) } });
            EXPECT_NEAR (measureFrequency (bandPassed (out.left, c.hz, c.rate), (int) c.rate / 10, (int) c.rate / 2, c.rate), c.hz, c.hz * 0.001) << engine;
        }
    }
}

TEST (KavroSynthVoices, ANoteStartsAtItsOwnSampleWhateverTheBlockSize)
{
    for (int block : { 1, 64, 317, 512, 2048 })
    {
        KavroSynthPlugin s;
        plainVoice (s, 3);
        s.prepareToPlay (48000, 512);
        const auto out = render (s, 6000, block, { { 1000, on (69) }, { 3000, off (69) } });
        EXPECT_EQ (firstNonZero (out.left), 1000) << block;
        // 5 ms release: 240 samples after the key-up the voice is free and silent.
        EXPECT_GT (std::abs (out.left[3000 + 230]) + std::abs (out.left[3000 + 200]), 0.0f);
        EXPECT_EQ (peak (out.left, 3000 + 240, 6000), 0.0f) << block;
    }
}

TEST (KavroSynthVoices, EnvelopeTimesFollowTheirParameters)
{
    KavroSynthPlugin s;
    plainVoice (s, 3);
    set (s, "amp_attack_ms", 10);
    set (s, "amp_decay_ms", 20);
    set (s, "amp_sustain_pct", 50);
    set (s, "amp_release_ms", 5);
    s.prepareToPlay (48000, 64);
    render (s, 64, 64, { { 0, on (69) } });
    const auto& v = s.getVoice (0);
    EXPECT_EQ (v.ampStage, 0);
    EXPECT_NEAR (v.ampLevel, 64.0f / 480.0f, 1.0e-5f);
    render (s, 480 - 64, 64);
    EXPECT_EQ (v.ampStage, 1);
    EXPECT_FLOAT_EQ (v.ampLevel, 1.0f);
    render (s, 960, 64);
    EXPECT_EQ (v.ampStage, 2);
    EXPECT_FLOAT_EQ (v.ampLevel, 0.5f);

    render (s, 239, 1, { { 0, off (69) } });
    EXPECT_TRUE (v.active);
    EXPECT_NEAR (v.ampLevel, 0.5f / 240.0f, 1.0e-6f);
    render (s, 1, 1);
    EXPECT_FALSE (v.active);
}

TEST (KavroSynthVoices, The33rdKeyTakesVoiceZeroAndARepeatedKeyGetsANewVoice)
{
    KavroSynthPlugin s;
    s.prepareToPlay (48000, 256);
    std::vector<Event> events;
    for (int k = 0; k < 33; ++k)
        events.push_back ({ 0, on (30 + k, 100) });
    render (s, 256, 256, events);
    EXPECT_EQ (s.countActiveVoices(), 32);
    EXPECT_EQ (s.getVoice (0).note, 62);
    EXPECT_EQ (s.getVoice (0).ampStage, 0);
    EXPECT_EQ (s.getVoice (1).note, 31);

    KavroSynthPlugin t;
    t.prepareToPlay (48000, 256);
    render (t, 256, 256, { { 0, on (60, 1) }, { 10, on (60) } });
    EXPECT_EQ (t.countActiveVoices(), 2);
    EXPECT_EQ (t.getVoice (0).ampStage, 3);
    EXPECT_NEAR (t.getVoice (0).velocity, 1.0f / 127.0f, 1.0e-6f);
    render (t, 256, 256, { { 0, off (60) } });
    EXPECT_EQ (t.getVoice (1).ampStage, 3);
}

TEST (KavroSynthVoices, TheSustainPedalHoldsKeysAndANewStrikeIsNotCutWhenItLifts)
{
    KavroSynthPlugin s;
    s.prepareToPlay (48000, 64);
    const auto down = juce::MidiMessage::controllerEvent (1, 64, 127), up = juce::MidiMessage::controllerEvent (1, 64, 0);
    render (s, 64, 64, { { 0, on (60) }, { 1, on (64) }, { 2, down }, { 3, off (60) }, { 4, off (64) }, { 5, on (64) } });
    EXPECT_EQ (s.getVoice (0).ampStage, 0); // 60 held by the pedal
    render (s, 64, 64, { { 0, up } });
    EXPECT_EQ (s.getVoice (0).ampStage, 3);
    EXPECT_EQ (s.getVoice (1).ampStage, 3);  // the first 64, released by its re-strike
    EXPECT_NE (s.getVoice (2).ampStage, 3);  // the held re-strike keeps sounding
    EXPECT_TRUE (s.getVoice (2).active);
}

TEST (KavroSynthVoices, TheArpeggiatorStepsThroughTheHeldKeysInAscendingOrder)
{
    KavroSynthPlugin s;
    set (s, "arp_enabled", 1);
    set (s, "arp_rate_hz", 8);
    s.prepareToPlay (48000, 500);
    render (s, 500, 500, { { 0, on (67, 64) }, { 1, on (60) }, { 2, on (64) } });
    EXPECT_EQ (s.getArpHeld(), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (s.getArpCurrentNote(), 67);
    EXPECT_NEAR (s.getVoice (0).velocity, 64.0f / 127.0f, 1.0e-6f);

    // Steps every 6000 samples, each at the start of the block its time falls in.
    std::vector<int> heard;
    for (int block = 0; block < 60; ++block)
    {
        render (s, 500, 500);
        if (heard.empty() || heard.back() != s.getArpCurrentNote())
            heard.push_back (s.getArpCurrentNote());
    }
    EXPECT_EQ (heard, (std::vector<int> { 67, 64, 67, 60, 64, 67 })); // the step index stays on position 0 of the list

    int active88 = 0;
    for (int v = 0; v < 32; ++v)
        if (s.getVoice (v).active && s.getVoice (v).ampStage < 3)
            active88 += std::abs (s.getVoice (v).velocity - 0.88f) < 1.0e-6f ? 1 : 0;
    EXPECT_EQ (active88, 1);

    // Releasing every key goes idle and releases the current note.
    render (s, 500, 500, { { 0, off (60) }, { 0, off (64) }, { 0, off (67) } });
    EXPECT_EQ (s.getArpCurrentNote(), -1);
    for (int v = 0; v < 32; ++v)
        EXPECT_TRUE (! s.getVoice (v).active || s.getVoice (v).ampStage == 3);
}

TEST (KavroSynthVoices, AKeyHeldBeforeTheArpeggiatorIsReleasedByItsKeyUp)
{
    KavroSynthPlugin s;
    s.prepareToPlay (48000, 64);
    render (s, 64, 64, { { 0, on (50) } });
    set (s, "arp_enabled", 1);
    render (s, 64, 64, { { 0, off (50) } });
    EXPECT_EQ (s.getVoice (0).ampStage, 3);
}

//==============================================================================
TEST (KavroSynthRendering, FilterTypesShapeTheSpectrum)
{
    // A saw at 220 Hz through each filter at 2 kHz: compare the 220 Hz and 4400 Hz harmonics.
    struct Case { int type; bool lowKept; bool highKept; };
    const Case cases[] = { { 0, true, false }, { 1, false, true } };

    for (const auto& c : cases)
    {
        KavroSynthPlugin s;
        plainVoice (s, 1);
        set (s, "filter_type", (float) c.type);
        set (s, "filter_cutoff_hz", 2000);
        s.prepareToPlay (48000, 512);
        const auto out = render (s, 24000, 512, { { 0, on (57) } });
        const auto low = magnitudeAt (out.left, 4800, 24000, 220.0, 48000);
        const auto high = magnitudeAt (out.left, 4800, 24000, 4400.0, 48000);
        const auto saw220 = 2.0 / juce::MathConstants<double>::pi, saw4400 = saw220 / 20.0;
        SCOPED_TRACE (c.type);
        EXPECT_EQ (low > saw220 * 0.5, c.lowKept) << low;
        EXPECT_EQ (high > saw4400 * 0.5, c.highKept) << high;
    }

    // At 32 kHz a high cutoff with the envelope on top stays stable.
    KavroSynthPlugin s;
    plainVoice (s, 1);
    set (s, "filt_env_amount_semis", 48);
    set (s, "filter_resonance", 1);
    s.prepareToPlay (32000, 256);
    const auto out = render (s, 16000, 256, { { 0, on (96) } });
    EXPECT_LT (peak (out.left, 0, 16000), 20.0f);
    EXPECT_TRUE (std::isfinite (peak (out.left, 0, 16000)));
}

TEST (KavroSynthRendering, ASineVoiceAtMinus12DbPeaksAtAQuarterAndSpreadTiltsTheSides)
{
    KavroSynthPlugin s;
    plainVoice (s, 3);
    set (s, "master_volume_db", -12);
    s.prepareToPlay (48000, 512);
    const auto out = render (s, 9600, 512, { { 0, on (69) } });
    EXPECT_NEAR (peak (out.left, 4800, 9600), 0.2512f, 0.002f);
    EXPECT_EQ (out.left, out.right);

    set (s, "unison_spread_pct", 100);
    const auto wide = render (s, 4800, 512);
    const auto sp = 0.45f;
    EXPECT_NEAR (peak (wide.left, 2400, 4800) / peak (wide.right, 2400, 4800), (1 - sp) / (1 + sp), 0.01f);
    EXPECT_NEAR (peak (wide.right, 2400, 4800), 0.2512f * (1 + sp) / std::sqrt (1 + sp * sp), 0.003f);
}

TEST (KavroSynthRendering, DriveShapesAndEffectOrder)
{
    // "Bitcrush" at amount 1 quantises to steps of 1/8.
    KavroSynthPlugin s;
    plainVoice (s, 3);
    set (s, "fx_drive_bypass", 0);
    set (s, "fx_drive_amount", 1);
    set (s, "macro_04", 1);
    set (s, "drive_shape", 4);
    s.prepareToPlay (48000, 512);
    const auto out = render (s, 4800, 512, { { 0, on (69) } });
    std::set<float> levels;
    for (auto v : out.left)
    {
        EXPECT_FLOAT_EQ (v * 8.0f, std::round (v * 8.0f));
        levels.insert (v);
    }
    EXPECT_GT (levels.size(), 10u);

    // Orders 0 and 6 are the same chain; order 1 runs the EQ before the multiband.
    auto renderOrder = [] (int order)
    {
        KavroSynthPlugin t;
        plainVoice (t, 1);
        set (t, "fx_mb_bypass", 0);
        set (t, "fx_mb_amount", 1);
        set (t, "fx_eq_bypass", 0);
        set (t, "fx_eq_low_db", 12);
        set (t, "fx_order", (float) order);
        t.prepareToPlay (48000, 512);
        return render (t, 4800, 512, { { 0, on (45) } }).left;
    };
    // (the noise floor at -96 dB differs between instances)
    EXPECT_LT (maxDifference (renderOrder (0), renderOrder (6)), 1.0e-3f);
    EXPECT_GT (maxDifference (renderOrder (0), renderOrder (1)), 0.01f);
}

TEST (KavroSynthRendering, TheDelayGlidesTheSameWayAtEveryBlockSize)
{
    auto run = [] (int block)
    {
        KavroSynthPlugin s;
        plainVoice (s, 3);
        set (s, "fx_delay_bypass", 0);
        set (s, "fx_delay_mix_pct", 50);
        s.prepareToPlay (48000, 2048);
        return render (s, 16384, block, { { 0, on (69) }, { 2000, off (69) } },
                       [&] (int start) { if (start == 4096) set (s, "fx_delay_time_ms", 40); }).left;
    };

    const auto a = run (64), b = run (512), c = run (2048);
    ASSERT_EQ (a.size(), b.size());
    EXPECT_LT (maxDifference (a, b), 1.0e-4f);
    EXPECT_LT (maxDifference (a, c), 1.0e-4f);
}

TEST (KavroSynthRendering, BypassKeepsNotesButRendersNothing)
{
    KavroSynthPlugin s;
    plainVoice (s, 3);
    set (s, "bypass", 1);
    s.prepareToPlay (48000, 256);
    const auto silent = render (s, 2560, 256, { { 0, on (69) } });
    EXPECT_EQ (peak (silent.left, 0, 2560), 0.0f);
    EXPECT_EQ (s.getVoice (0).ampCounter, 0.0);
    set (s, "bypass", 0);
    const auto heard = render (s, 2560, 256);
    EXPECT_GT (peak (heard.left, 0, 2560), 0.5f);
}

TEST (KavroSynthRendering, LongerBlocksThanPreparedRenderInChunksWithTheOversampler)
{
    KavroSynthPlugin s;
    plainVoice (s, 1);
    set (s, "fx_drive_bypass", 0);
    set (s, "fx_drive_amount", 0.5f);
    set (s, "oversample_mode", 1);
    s.prepareToPlay (48000, 64);
    ScopedAllocationCount count;
    const auto out = render (s, 4096, 4096, { { 0, on (57) } });
    EXPECT_GT (peak (out.left, 0, 4096), 0.1f);
    EXPECT_TRUE (std::isfinite (peak (out.left, 0, 4096)));
}

TEST (KavroSynthRendering, ThePanicRequestSilencesAtTheNextBlock)
{
    KavroSynthPlugin s;
    s.prepareToPlay (48000, 256);
    render (s, 256, 256, { { 0, on (60) }, { 0, on (64) } });
    EXPECT_EQ (s.countActiveVoices(), 2);
    s.requestPanic();
    EXPECT_EQ (s.countActiveVoices(), 2);
    const auto out = render (s, 256, 256);
    EXPECT_EQ (s.countActiveVoices(), 0);
    EXPECT_EQ (peak (out.left, 0, 256), 0.0f);
}

//==============================================================================
TEST (KavroSynthAnalyser, TransformsEvery2048SamplesAndSmoothsEachPoint)
{
    KavroSynthPlugin s;
    plainVoice (s, 3);
    s.prepareToPlay (48000, 512);
    const float probe[] = { 1000.0f, 10.0f, 20.0f, 20000.0f, 30000.0f };
    float spectrum[5] {};

    render (s, 1536, 512, { { 0, on (83) } }); // B5, 987.8 Hz
    s.getOutputSpectrumDb (probe, spectrum, 5);
    EXPECT_FLOAT_EQ (spectrum[0], -100.0f);

    render (s, 512, 512);
    s.getOutputSpectrumDb (probe, spectrum, 5);
    const auto first = spectrum[0];
    EXPECT_GT (first, -100.0f);
    const auto level = (first + 78.0f) / 0.22f; // one step from -100
    EXPECT_GT (level, -9.0f); // a full-scale sine reads about -6 dB in its bin, less between bins
    EXPECT_LT (level, -5.5f);
    EXPECT_EQ (spectrum[1], spectrum[2]);
    EXPECT_EQ (spectrum[3], spectrum[4]);

    render (s, 2048, 512);
    s.getOutputSpectrumDb (probe, spectrum, 5);
    EXPECT_NEAR (spectrum[0], 0.78f * first + 0.22f * level, 0.2f);

    float untouched = 42.0f;
    s.getOutputSpectrumDb (probe, &untouched, 0);
    EXPECT_EQ (untouched, 42.0f);
}

TEST (KavroSynthAnalyser, EachPointReadsTheBinNearestItsFrequency)
{
    struct Case { double rate; int point, bin; };
    const Case cases[] = {
        { 48000, 0, 1 },    { 48000, 20, 1 },   { 48000, 21, 2 }, { 48000, 255, 853 }, // bin width 23.4375 Hz
        { 44100, 255, 929 }, { 96000, 0, 1 },   { 96000, 255, 427 },
        { 8000, 255, 1023 }, // above the last bin the top is used
    };

    for (const auto& c : cases)
        EXPECT_EQ (KavroSynthPlugin::analyserBinForPoint (c.point, c.rate), c.bin) << c.rate << " Hz, point " << c.point;
}

TEST (KavroSynthAnalyser, ASteadyBinAtMinus10DbReadsMinus80Point2AfterOneTransform)
{
    // At 45056 Hz a bin is 22 Hz wide and A4 (440 Hz) sits on bin 20, which point 114 reads.
    // A Hann-windowed sine of amplitude a reads a / 2 in its bin: a = 0.632 (master -3.98 dB) is -10 dB.
    KavroSynthPlugin s;
    plainVoice (s, 3);
    set (s, "master_volume_db", 20.0f * std::log10 (2.0f * std::pow (10.0f, -0.5f)));
    s.prepareToPlay (45056, 512);
    ASSERT_EQ (KavroSynthPlugin::analyserBinForPoint (114, 45056), 20);

    const float probe[] = { 20.0f * std::pow (1000.0f, 114.0f / 255.0f) };
    float db = 0.0f;
    render (s, 2048, 512, { { 0, on (69) } });
    s.getOutputSpectrumDb (probe, &db, 1);
    EXPECT_NEAR (db, -80.2f, 0.05f);
}

//==============================================================================
TEST (KavroSynthRealtime, NoAllocationOnTheAudioThreadAcrossNotesProgramsAndChanges)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in this build";

    KavroSynthPlugin s;
    s.prepareToPlay (48000, 512);
    std::mt19937 rng (7);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto& params = s.getParameters();
    juce::MemoryBlock state;
    s.getStateInformation (state);
    std::uint64_t allocations = 0;

    for (int block = 0; block < 1000; ++block)
    {
        // Message-thread work between blocks.
        if (block % 97 == 0) s.setCurrentProgram ((int) (rng() % 18));
        if (block % 131 == 0) s.setStateInformation (state.getData(), (int) state.getSize());
        if (block % 50 == 0) s.requestPanic();
        params[(int) (rng() % 75)]->setValueNotifyingHost ((float) (rng() % 1000) / 999.0f);
        if (auto* bypass = s.findParameter ("bypass")) bypass->setValueNotifyingHost (0.0f);

        midi.clear();
        for (int e = 0; e < 6; ++e)
        {
            const auto note = 36 + (int) (rng() % 48);
            const auto at = (int) (rng() % 512);
            midi.addEvent (rng() % 3 == 0 ? off (note) : on (note, (juce::uint8) (1 + rng() % 127)), at);
        }
        if (block % 33 == 0) midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, block % 66 == 0 ? 127 : 0), 10);
        if (block % 40 == 0)
        {
            // A SysEx dump among the notes: longer than a copy JUCE keeps without the heap.
            const juce::uint8 dump[] = { 0x43, 0x10, 0x4c, 0x00, 0x00, 0x7e, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09 };
            midi.addEvent (juce::MidiMessage::createSysExMessage (dump, (int) sizeof (dump)), 20);
        }

        const auto n = 1 + (int) (rng() % 512);
        buffer.setSize (2, n, false, false, true);
        ScopedAllocationCount count;
        s.processBlock (buffer, midi);
        allocations += count.get();
    }

    EXPECT_EQ (allocations, 0u);
}
} // namespace kavrodaw::test::synth

namespace kavrodaw::test::synth
{
TEST (KavroSynthState, ARestoredTableOutsideTheWaveformRangeIsClampedAndTheOutputStaysFinite)
{
    juce::MemoryBlock table ((size_t) KavroSynthPlugin::tableSize * 4);
    auto* values = static_cast<float*> (table.getData());
    for (int i = 0; i < KavroSynthPlugin::tableSize; ++i)
        values[i] = (i % 2 == 0 ? 3.0e38f : -3.0e38f);
    values[5] = std::numeric_limits<float>::infinity();

    juce::XmlElement root ("KavroSynth");
    root.createNewChildElement ("customWt")->addTextElement (juce::Base64::toBase64 (table.getData(), table.getSize()));
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (root, state);

    KavroSynthPlugin s;
    plainVoice (s, 0);
    s.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (s.isCustomWavetableLoaded());
    const auto restored = s.copyWavetable();
    EXPECT_EQ (restored[0], 1.0f);
    EXPECT_EQ (restored[1], -1.0f);
    EXPECT_EQ (restored[5], 0.0f);

    s.prepareToPlay (48000, 512);
    const auto out = render (s, 4800, 512, { { 0, on (60) } });
    for (const auto* channel : { &out.left, &out.right })
        EXPECT_TRUE (std::all_of (channel->begin(), channel->end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_GT (peak (out.left, 0, 4800), 0.1f);
}
} // namespace kavrodaw::test::synth
