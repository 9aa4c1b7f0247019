#include "PadSamplerTestSupport.h"

#include "app/Logger.h"
#include "plugins/internal/InternalStockPlugins.h"

#include <set>

namespace kavrodaw::test::pad
{
using stock::KavroSamplerPlugin;

namespace
{
constexpr float centre = 0.70710678f; // constant-power pan at centre

struct Sampler : ::testing::Test
{
    FixtureFolder folder;
    KavroSamplerPlugin plugin;

    void prepare (double rate = 48000.0, int block = 512) { plugin.prepareToPlay (rate, block); }
};

float dB (float ratio) { return 20.0f * std::log10 (ratio); }
} // namespace

//==============================================================================
TEST_F (Sampler, ParameterTreeAndTriggerAccessors)
{
    const auto& params = plugin.getParameters();
    ASSERT_EQ (params.size(), 532);

    auto idAt = [&] (int i) { return dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->getParameterID(); };
    EXPECT_EQ (idAt (0), "master_volume_db");
    EXPECT_EQ (idAt (1), "selected_pad");
    EXPECT_EQ (idAt (2), "mono_mode");
    EXPECT_EQ (idAt (3), "bypass");
    EXPECT_EQ (idAt (4), "p0_trigger_note");
    EXPECT_EQ (idAt (531), "p15_send_delay");

    auto* attack = plugin.getPadParams (0)->attackMs;
    ASSERT_NE (attack, nullptr);
    EXPECT_NEAR (attack->convertTo0to1 (10.0f), 0.1116f, 0.0001f);

    EXPECT_EQ (plugin.getPadParams (3)->lfoTarget->getCurrentChoiceName(), "Filter");
    EXPECT_FLOAT_EQ (plugin.getPadParams (3)->loopStartNorm->get(), 0.25f);
    EXPECT_FLOAT_EQ (plugin.getPadParams (3)->loopEndNorm->get(), 0.75f);
    EXPECT_FLOAT_EQ (plugin.getPadParams (3)->driveMix->get(), 1.0f);
    EXPECT_FLOAT_EQ (plugin.getPadParams (3)->sustainPct->get(), 100.0f);

    for (int pad = 0; pad < 16; ++pad)
        ASSERT_NE (plugin.getPadParams (pad)->sendDelay, nullptr) << pad;

    struct Case { int pad, set, expect; };
    for (const auto c : { Case { 0, -999, 36 }, Case { 15, -999, 51 }, Case { 16, -999, -1 }, Case { -1, -999, -1 },
                          Case { 3, 200, 127 }, Case { 3, -5, 0 }, Case { 5, 60, 60 } })
    {
        if (c.set != -999)
            plugin.setTriggerNoteForPad (c.pad, c.set);

        EXPECT_EQ (plugin.getTriggerNoteForPad (c.pad), c.expect) << c.pad << " " << c.set;
    }

    plugin.setTriggerNoteForPad (16, 60); // ignored
    EXPECT_EQ (plugin.getTriggerNoteForPad (15), 51);
}

TEST_F (Sampler, AStateGivesEachValueToTheParameterOfTheSamplerItIsGivenTo)
{
    // Two samplers alive at once, the second made after the first, each given a state naming
    // every parameter by its id, last to first (none where the one before it was): each value
    // goes to the parameter of that id of the sampler given it, and to no other.
    KavroSamplerPlugin second;
    const auto& ids = plugin.getParameters();
    const auto valueFor = [] (int i, int sampler) { return (float) ((i * 7 + sampler * 3) % 11) / 10.0f; };
    for (int s = 0; s < 2; ++s)
    {
        juce::XmlElement state ("KavroSampler");
        for (int i = ids.size(); --i >= 0;)
        {
            auto* p = state.createNewChildElement ("p");
            p->setAttribute ("id", dynamic_cast<juce::AudioProcessorParameterWithID*> (ids[i])->getParameterID());
            p->setAttribute ("v", valueFor (i, s));
        }
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        (s == 0 ? plugin : second).setStateInformation (block.getData(), (int) block.getSize());
    }
    // What each value reads as once set, on a sampler of its own.
    KavroSamplerPlugin reference;
    for (int s = 0; s < 2; ++s)
    {
        const auto& params = (s == 0 ? plugin : second).getParameters();
        ASSERT_EQ (params.size(), 532);
        for (int i = 0; i < params.size(); ++i)
        {
            auto* set = reference.getParameters()[i];
            set->setValueNotifyingHost (valueFor (i, s));
            ASSERT_EQ (params[i]->getValue(), set->getValue())
                << dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->getParameterID() << " of sampler " << s;
        }
    }
}

TEST_F (Sampler, IsCreatedByTheStockRegistry)
{
    auto instance = plugins::InternalStockPlugins::createInstance ("kavro.stock.sampler");
    ASSERT_NE (dynamic_cast<KavroSamplerPlugin*> (instance.get()), nullptr);
    juce::PluginDescription d;
    instance->fillInPluginDescription (d);
    EXPECT_EQ (d.name, "Kavro Sampler");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numOutputChannels, 2);

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (plugin.isBusesLayoutSupported (mono));
}

//==============================================================================
// A 0.5 sine plays at 0.5 x cos (pi/4) per side, at any host rate and block size, on a
// fresh pad 0 too (the expression law waits for its controller).
TEST_F (Sampler, PadPlaysItsSampleAtLevelForEveryRateAndBlockSize)
{
    const auto file = folder.sine ("sine.wav", 440.0, 0.5f, 1.0);

    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const int block : { 1, 64, 37, 512 })
        {
            for (const int pad : { 1, 0 })
            {
                KavroSamplerPlugin p;
                p.prepareToPlay (rate, block);
                p.loadSampleForPad (pad, file);
                const auto out = render (p, 6000, block, Score().on (0, 36 + pad).asMidiAt());
                EXPECT_NEAR (out.peak (1000, 6000), 0.5f * centre, 0.5f * centre * 0.02f) << rate << " " << block << " pad " << pad;
            }
        }
    }

    prepare();
    plugin.loadSampleForPad (1, file);
    EXPECT_EQ (render (plugin, 4000, 512, Score().on (0, 35).asMidiAt()).peak(), 0.0f) << "note 35 answers no pad";
}

TEST_F (Sampler, ExpressionActsOnTheCcTargetPadOnceItArrives)
{
    const auto file = folder.sine ("sine.wav", 440.0, 0.5f, 1.0);
    struct Case { int value; float expected; };

    for (const auto c : { Case { 0, 0.0707f }, Case { 127, 0.707f } })
    {
        KavroSamplerPlugin p;
        p.prepareToPlay (48000.0, 512);
        p.loadSampleForPad (0, file);
        const auto out = render (p, 6000, 512, Score().cc (0, 11, c.value).on (0, 36).asMidiAt());
        EXPECT_NEAR (out.peak (1000, 6000), c.expected, c.expected * 0.02f) << c.value;
    }
}

// The mod-wheel law waits for its controller too: a fresh pad 0 keeps its own cutoff.
TEST_F (Sampler, ModWheelActsOnTheCcTargetPadOnceItArrives)
{
    const auto file = folder.sine ("k.wav", 1000.0, 0.5f, 1.0);
    struct Case { int wheel; float expectedDb; };

    for (const auto c : { Case { -1, -6.02f }, Case { 64, -6.1f }, Case { 0, -16.5f } })
    {
        KavroSamplerPlugin p;
        p.prepareToPlay (48000.0, 512);
        p.loadSampleForPad (0, file);
        setParam (p, "p0_filter_cutoff_hz", 1000.0f);
        Score score;

        if (c.wheel >= 0)
            score.cc (0, 1, c.wheel);

        const auto out = render (p, 24000, 512, score.on (0, 36).asMidiAt());
        EXPECT_NEAR (dB (out.peak (12000, 24000) / (0.5f * centre)), c.expectedDb, 1.0f) << c.wheel;
    }
}

TEST_F (Sampler, VelocityLayersChooseTheFileByVelocity)
{
    prepare();
    juce::Array<juce::File> files { folder.sine ("a200.wav", 200.0, 0.5f, 1.0), folder.sine ("b400.wav", 400.0, 0.5f, 1.0),
                                    folder.sine ("c800.wav", 800.0, 0.5f, 1.0) };
    plugin.importVelocityLayersFromFolder (0, files);

    ASSERT_EQ (plugin.getNumLayersForPad (0), 3);
    const int expectedRanges[3][2] = { { 0, 41 }, { 42, 84 }, { 85, 127 } };

    for (int l = 0; l < 3; ++l)
    {
        int lo, hi;
        plugin.getLayerVelocityRange (0, l, lo, hi);
        EXPECT_EQ (lo, expectedRanges[l][0]);
        EXPECT_EQ (hi, expectedRanges[l][1]);
    }

    EXPECT_EQ (plugin.getSelectedLayerForPad (0), 0);

    struct Case { juce::uint8 velocity; int hz; };
    for (const auto c : { Case { 64, 400 }, Case { 20, 200 }, Case { 127, 800 }, Case { 42, 400 } })
    {
        KavroSamplerPlugin p;
        p.prepareToPlay (48000.0, 512);
        p.importVelocityLayersFromFolder (0, files);
        const auto out = render (p, 24000, 512, Score().on (0, 36, c.velocity).asMidiAt());
        EXPECT_NEAR (upwardCrossings (out.left, 0, 24000), c.hz / 2, 2) << (int) c.velocity;
    }
}

TEST_F (Sampler, RoundRobinCyclesThroughTheVariationsInOrder)
{
    prepare();
    plugin.loadSampleForPad (0, folder.dc ("dc1.wav", 0.1f, 4800));
    plugin.addRoundRobinToLayer (0, 0, folder.dc ("dc2.wav", 0.2f, 4800));
    plugin.addRoundRobinToLayer (0, 0, folder.dc ("dc3.wav", 0.3f, 4800));
    ASSERT_EQ (plugin.getNumRoundRobinsForLayer (0, 0), 3);

    Score score;
    for (int k = 0; k < 4; ++k)
        score.on (k * 6000, 36);

    const auto out = render (plugin, 24000, 512, score.asMidiAt());
    const float expected[] = { 0.1f, 0.2f, 0.3f, 0.1f };

    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (out.left[(size_t) (k * 6000 + 2000)], expected[k] * centre, 0.001f) << k;
}

TEST_F (Sampler, RandomRoundRobinNeverRepeatsWithAFixedSeed)
{
    prepare();
    plugin.loadSampleForPad (0, folder.dc ("dc1.wav", 0.1f, 960));
    plugin.addRoundRobinToLayer (0, 0, folder.dc ("dc2.wav", 0.2f, 960));
    plugin.addRoundRobinToLayer (0, 0, folder.dc ("dc3.wav", 0.3f, 960));
    setParam (plugin, "p0_rr_mode", 1.0f);
    plugin.getAudioRandom().setSeed (1234);

    Score score;
    for (int k = 0; k < 24; ++k)
        score.on (k * 1200, 36);

    const auto out = render (plugin, 24 * 1200, 512, score.asMidiAt());
    float previous = -1.0f;
    std::set<int> seen;

    for (int k = 0; k < 24; ++k)
    {
        const auto level = out.left[(size_t) (k * 1200 + 500)] / centre;
        EXPECT_GT (std::abs (level - previous), 0.05f) << "hit " << k << " repeated";
        seen.insert (juce::roundToInt (level * 10.0f));
        previous = level;
    }

    EXPECT_EQ (seen.size(), 3u);
}

// The 33rd note steals the oldest voice: it fades over 64 samples, then the new note starts.
TEST_F (Sampler, ThirtyThirdNoteFadesTheOldestVoiceThenStarts)
{
    prepare();
    plugin.loadSampleForPad (0, folder.dc ("long.wav", 0.05f, 96000));
    plugin.loadSampleForPad (1, folder.dc ("other.wav", 0.5f, 96000));
    setParam (plugin, "p0_pan", -1.0f);
    setParam (plugin, "p1_pan", 1.0f);

    Score score;
    for (int k = 0; k < 32; ++k)
        score.on (k, 36);
    score.on (1000, 37);

    const auto out = render (plugin, 3000, 64, score.asMidiAt());
    EXPECT_NEAR (out.left[999], 32 * 0.05f, 0.01f);

    for (int i = 0; i < 1064; ++i)
        ASSERT_EQ (out.right[(size_t) i], 0.0f) << "the stolen note started before its fade ended, at " << i;

    EXPECT_NEAR (out.left[1070], 31 * 0.05f, 0.01f);
    EXPECT_GT (out.right[1066], 0.0f);
    EXPECT_NEAR (out.right[2000], 0.5f, 0.01f);
}

TEST_F (Sampler, ChokeGroupSilencesTheOtherPadWithin240Samples)
{
    prepare();
    plugin.loadSampleForPad (0, folder.dc ("a.wav", 0.3f, 96000));
    plugin.loadSampleForPad (1, folder.dc ("b.wav", 0.3f, 96000));
    setParam (plugin, "p0_choke_group", 1.0f);
    setParam (plugin, "p1_choke_group", 1.0f);
    setParam (plugin, "p0_pan", -1.0f);
    setParam (plugin, "p1_pan", 1.0f);

    const auto out = render (plugin, 4096, 512, Score().on (0, 36).on (512, 37).on (2048, 37).asMidiAt());
    EXPECT_NEAR (out.left[500], 0.3f, 0.01f);
    EXPECT_LT (std::abs (out.left[512 + 240]), 1e-6f);
    EXPECT_GT (out.right[2048 + 100], 0.2f) << "a pad never chokes itself";
}

TEST_F (Sampler, OneShotIgnoresNoteOffAndGateLoopsWhileHeld)
{
    prepare();
    const auto file = folder.sine ("short.wav", 1000.0, 0.5f, 0.1); // 4800 frames

    {
        KavroSamplerPlugin p;
        p.prepareToPlay (48000.0, 512);
        p.loadSampleForPad (0, file);
        const auto out = render (p, 9600, 512, Score().on (0, 36).off (100, 36).asMidiAt());
        EXPECT_GT (out.peak (3000, 4000), 0.3f) << "one-shot plays on after its note-off";
        EXPECT_EQ (out.peak (4800, 9600), 0.0f) << "and stops at its end";
    }

    {
        KavroSamplerPlugin p;
        p.prepareToPlay (48000.0, 512);
        p.loadSampleForPad (0, file);
        setParam (p, "p0_playback_mode", 1.0f);
        setParam (p, "p0_loop_enabled", 1.0f);
        const auto out = render (p, 48000, 512, Score().on (0, 36).off (30000, 36).asMidiAt());
        EXPECT_GT (out.peak (20000, 29000), 0.3f) << "the loop wraps while the note is held";
        EXPECT_EQ (out.peak (31500, 48000), 0.0f) << "the release ends the voice";
    }
}

// Bypass, an empty block or a one-channel block still let a held Gate pad go.
TEST_F (Sampler, NoteOffsDuringBypassStillReleaseGatePads)
{
    prepare();
    plugin.loadSampleForPad (0, folder.sine ("s.wav", 500.0, 0.5f, 0.1));
    setParam (plugin, "p0_playback_mode", 1.0f);
    setParam (plugin, "p0_loop_enabled", 1.0f);

    render (plugin, 4096, 512, Score().on (0, 36).asMidiAt());
    setParam (plugin, "bypass", 1.0f);
    EXPECT_EQ (render (plugin, 1024, 512, Score().off (10, 36).on (20, 37).asMidiAt()).peak(), 0.0f);
    setParam (plugin, "bypass", 0.0f);
    EXPECT_EQ (render (plugin, 4096, 512).peak (2048, 4096), 0.0f);

    // One-channel block.
    render (plugin, 1024, 512, Score().on (0, 36).asMidiAt());
    juce::AudioBuffer<float> mono (1, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, 36), 0);
    plugin.processBlock (mono, midi);
    EXPECT_EQ (render (plugin, 4096, 512).peak (2048, 4096), 0.0f);
}

TEST_F (Sampler, ReversedPadStartsAtItsEndPointAndEndsAtItsStart)
{
    prepare();
    constexpr int frames = 2000;
    plugin.loadSampleForPad (0, folder.write ("ramp.wav", frames, 48000.0, 1, [] (int i, int) { return 0.9f * (float) i / frames; }));
    setParam (plugin, "p0_reverse", 1.0f);
    const auto out = render (plugin, 4096, 512, Score().on (0, 36).asMidiAt());

    // Sample i of the output reads frame N - 2 - i.
    for (const int i : { 100, 500, 1500 })
        EXPECT_NEAR (out.left[(size_t) i], centre * 0.9f * (float) (frames - 2 - i) / frames, 2e-4f) << i;

    EXPECT_EQ (out.peak (frames, 4096), 0.0f);
}

TEST_F (Sampler, CubicReadAndLoopCrossfade)
{
    std::vector<float> ramp (16);
    for (int i = 0; i < 16; ++i)
        ramp[(size_t) i] = (float) i;

    std::vector<float> block (64, 0.0f);
    for (int i = 8; i < 28; ++i)
        block[(size_t) i] = 1.0f;

    struct Case { const std::vector<float>* data; double position; int loopStart, loopEnd, xfade; float expected; };
    const Case cases[] = {
        { &ramp, 2.5, 0, 0, 0, 2.5f },        // a line is read exactly
        { &ramp, 0.5, 0, 0, 0, 0.4375f },     // the first frame repeats as its left neighbour
        { &ramp, 15.0, 0, 0, 0, 15.0f },      // the last frame
        { &ramp, -0.5, 0, 0, 0, 0.0f },       // outside the buffer
        { &ramp, 16.0, 0, 0, 0, 0.0f },
        { &block, 24.0, 8, 40, 256, 1.0f },   // start of the crossfade: all tail
        { &block, 32.0, 8, 40, 256, 0.5f },   // halfway: half head (frame 16), half tail
        { &block, 39.5, 8, 40, 256, 0.96875f },
        { &block, 40.0, 8, 40, 256, 0.0f },   // at the loop end: plain read
        { &block, 32.0, 8, 40, 0, 0.0f },     // no crossfade asked
        { &block, 32.0, 8, 12, 256, 0.0f },   // loop of 4 frames: no crossfade
    };

    for (const auto& c : cases)
        EXPECT_NEAR (stock::readCubicLoopXFade (c.data->data(), (int) c.data->size(), c.position, c.loopStart, c.loopEnd, c.xfade),
                     c.expected, 1e-5f) << c.position << " " << c.loopStart << ".." << c.loopEnd;

    EXPECT_EQ (stock::readCubicLoopXFade (nullptr, 10, 1.0, 0, 0, 0), 0.0f);
}

TEST_F (Sampler, LowPassIsDownSixDecibelsAtItsCutoff)
{
    prepare();
    plugin.loadSampleForPad (0, folder.sine ("k.wav", 1000.0, 0.5f, 1.0));
    setParam (plugin, "p0_filter_cutoff_hz", 1000.0f);
    const auto out = render (plugin, 24000, 512, Score().on (0, 36).asMidiAt());
    EXPECT_NEAR (dB (out.peak (12000, 24000) / (0.5f * centre)), -6.02f, 0.1f);
}

TEST_F (Sampler, HardDriveClipsAtAGainOfEight)
{
    struct Case { float level, expected; };

    for (const auto c : { Case { 0.05f, 0.4f }, Case { 0.1f, 0.8f }, Case { 0.2f, 1.0f } })
    {
        KavroSamplerPlugin p;
        p.prepareToPlay (48000.0, 512);
        p.loadSampleForPad (0, folder.dc ("d.wav", c.level, 48000));
        setParam (p, "p0_drive_amount", 1.0f);
        setParam (p, "p0_drive_type", 1.0f);
        const auto out = render (p, 4096, 512, Score().on (0, 36).asMidiAt());
        EXPECT_NEAR (out.left[3000], c.expected * centre, 0.002f) << c.level;
    }

    // Amount 0 leaves the signal alone, whatever the type.
    KavroSamplerPlugin p;
    p.prepareToPlay (48000.0, 512);
    p.loadSampleForPad (0, folder.dc ("d.wav", 0.05f, 48000));
    setParam (p, "p0_drive_type", 2.0f);
    EXPECT_NEAR (render (p, 4096, 512, Score().on (0, 36).asMidiAt()).left[3000], 0.05f * centre, 1e-4f);
}

// The three bands follow the RBJ cookbook: compare the measured gains with JUCE's own RBJ filters.
TEST_F (Sampler, EqBandsMatchTheCookbookFilters)
{
    constexpr double rate = 48000.0;
    using Coeffs = juce::dsp::IIR::Coefficients<float>;
    struct Case { const char* param; float gainDb; double probeHz; Coeffs::Ptr reference; };
    const Case cases[] = {
        { "p0_eq_mid_db", 6.0f, 1000.0, Coeffs::makePeakFilter (rate, 1000.0f, 1.0f, juce::Decibels::decibelsToGain (6.0f)) },
        { "p0_eq_mid_db", -9.0f, 2000.0, Coeffs::makePeakFilter (rate, 1000.0f, 1.0f, juce::Decibels::decibelsToGain (-9.0f)) },
        { "p0_eq_low_db", 12.0f, 100.0, Coeffs::makeLowShelf (rate, 200.0f, 0.70710678f, juce::Decibels::decibelsToGain (12.0f)) },
        { "p0_eq_high_db", -12.0f, 10000.0, Coeffs::makeHighShelf (rate, 8000.0f, 0.70710678f, juce::Decibels::decibelsToGain (-12.0f)) },
    };

    // The pad's filter is always in the path (a low-pass at 20 kHz): the EQ's gain is measured against a flat run.
    auto level = [&] (double hz, const char* param, float gainDb)
    {
        KavroSamplerPlugin p;
        p.prepareToPlay (rate, 512);
        p.loadSampleForPad (0, folder.sine ("probe.wav", hz, 0.1f, 1.0));
        setParam (p, param, gainDb);
        return render (p, 36000, 512, Score().on (0, 36).asMidiAt()).peak (24000, 36000);
    };

    for (const auto& c : cases)
    {
        const auto measured = dB (level (c.probeHz, c.param, c.gainDb) / level (c.probeHz, c.param, 0.0f));
        const auto expected = dB ((float) c.reference->getMagnitudeForFrequency (c.probeHz, rate));
        EXPECT_NEAR (measured, expected, 0.1f) << c.param << " " << c.gainDb;
    }
}

TEST_F (Sampler, DelaySendRepeatsAfter16537SamplesAt44k)
{
    prepare (44100.0, 512);
    plugin.loadSampleForPad (0, folder.dc ("click.wav", 0.5f, 64, 44100.0));
    setParam (plugin, "p0_send_delay", 1.0f);
    const auto out = render (plugin, 40000, 512, Score().on (0, 36).asMidiAt());
    const auto dry = out.firstNonSilent();
    ASSERT_GE (dry, 0);

    int echo = -1;
    for (int i = 1000; i < 40000 && echo < 0; ++i)
        if (std::abs (out.left[(size_t) i]) > 1e-6f)
            echo = i;

    EXPECT_EQ (echo - dry, 16537);
    EXPECT_EQ (out.peak (1000, dry + 16537), 0.0f) << "no reverb without a reverb send";
}

TEST_F (Sampler, DelaySendRepeatsEveryLineLengthAtEachRateItIsPreparedFor)
{
    // One sampler prepared again and again: up, down, and up past the first rate, each repeat
    // (the first and the one fed back) one line length of the rate after the one before.
    for (const double rate : { 22050.0, 96000.0, 44100.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        prepare (rate, 512);
        plugin.loadSampleForPad (0, folder.dc ("click.wav", 0.5f, 64, 44100.0));
        setParam (plugin, "p0_send_delay", 1.0f);
        const auto line = (int) (0.375 * rate);
        const auto out = render (plugin, 2 * line + 4000, 512, Score().on (0, 36).asMidiAt());
        // Where a burst reaches half its peak: the same point of the click and of each repeat.
        const auto onset = [&out] (int from, int to)
        {
            float peak = 0.0f;
            for (auto i = from; i < to; ++i)
                peak = juce::jmax (peak, std::abs (out.left[(size_t) i]));
            for (auto i = from; i < to; ++i)
                if (peak > 0.0f && std::abs (out.left[(size_t) i]) >= 0.5f * peak)
                    return i;
            return -1;
        };
        const auto dry = onset (0, line / 2);
        ASSERT_GE (dry, 0);
        const auto echo = onset (line / 2, line * 3 / 2);
        EXPECT_EQ (echo - dry, line);
        const auto again = onset (line * 3 / 2, (int) out.left.size());
        EXPECT_EQ (again - echo, line);
    }
}

TEST_F (Sampler, NotesStartAtTheirSampleOffsetForEveryBlockSize)
{
    const auto file = folder.dc ("d.wav", 0.2f, 48000);
    std::vector<int> starts;

    for (const int block : { 1, 64, 37, 512 })
    {
        KavroSamplerPlugin p;
        p.prepareToPlay (48000.0, block);
        p.loadSampleForPad (0, file);
        starts.push_back (render (p, 2048, block, Score().on (300, 36).asMidiAt()).firstNonSilent());
    }

    EXPECT_GE (starts[0], 300);
    EXPECT_LE (starts[0], 302);

    for (auto s : starts)
        EXPECT_EQ (s, starts[0]);
}

TEST_F (Sampler, MidiLearnCapturesOneNoteAndStillPlaysIt)
{
    prepare();
    plugin.loadSampleForPad (4, folder.dc ("d.wav", 0.2f, 48000));
    plugin.startMidiLearnForPad (2);
    EXPECT_EQ (plugin.getMidiLearnPadIndex(), 2);
    const auto out = render (plugin, 1024, 512, Score().on (10, 40).on (20, 41).asMidiAt());
    EXPECT_GT (out.peak(), 0.1f) << "the learned note also sounds on pad 4";

    int pad = -1, note = -1;
    ASSERT_TRUE (plugin.takeMidiLearnResult (pad, note));
    EXPECT_EQ (pad, 2);
    EXPECT_EQ (note, 40);
    EXPECT_FALSE (plugin.takeMidiLearnResult (pad, note));
    EXPECT_EQ (plugin.getMidiLearnPadIndex(), -1);
    EXPECT_GT (plugin.takePadActivity (4), 0.9f);
    EXPECT_EQ (plugin.takePadActivity (4), 0.0f);
}

TEST_F (Sampler, VoiceCountsAndPlayheadsExcludeThePreview)
{
    prepare();
    plugin.loadSampleForPad (0, folder.dc ("d.wav", 0.2f, 48000));
    int pad = 0;
    bool active = true;
    float pos = 1.0f;
    plugin.peekVoicePlayheadForUi (pad, active, pos);
    EXPECT_EQ (pad, -1);
    EXPECT_FALSE (active);

    plugin.requestPadPreview (16);
    plugin.requestPadPreview (0);
    render (plugin, 512, 512);
    EXPECT_EQ (plugin.getActiveVoiceCountForPad (0), 0);
    plugin.peekVoicePlayheadForUi (pad, active, pos);
    EXPECT_TRUE (active);
    EXPECT_EQ (pad, 0);
    EXPECT_NEAR (pos, 512.0f / 47999.0f, 1e-4f);

    render (plugin, 512, 512, Score().on (0, 36).on (1, 36).asMidiAt());
    EXPECT_EQ (plugin.getActiveVoiceCountForPad (0), 2);
}

TEST_F (Sampler, OversizeBlocksAreSilentAndLogOnce)
{
    auto lines = std::make_shared<juce::StringArray>();
    Logger::setSink ([lines] (const juce::String& line) { lines->add (line); });

    prepare (48000.0, 256);
    plugin.loadSampleForPad (0, folder.dc ("d.wav", 0.2f, 48000));

    for (int k = 0; k < 10; ++k)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0);
        plugin.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
        plugin.flushPendingLogLines();
    }

    Logger::setSink ({});
    int matching = 0;

    for (const auto& line : *lines)
        matching += line == "[INFO] KavroSampler::processBlock numSamples exceeds prepared size" ? 1 : 0;

    EXPECT_EQ (matching, 1) << lines->joinIntoString ("\n");
}
} // namespace kavrodaw::test::pad
