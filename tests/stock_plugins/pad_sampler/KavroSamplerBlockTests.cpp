#include "PadSamplerTestSupport.h"

namespace kavrodaw::test::pad
{
using stock::KavroSamplerPlugin;

namespace
{
/** Fixture files shared by the scenarios: tones, noise, DC levels, at 48 kHz and 44.1 kHz. */
struct Files
{
    FixtureFolder folder;
    juce::File noise, tone, shortTone, slow441, dc1, dc2, dc3, soft, loud;

    Files()
    {
        noise = folder.write ("noise.wav", 30000, 48000.0, 2, [] (int i, int c)
        {
            const auto x = std::sin (0.37 * i + c) * std::sin (0.0011 * i * (c + 1));
            return (float) (0.4 * x + 0.2 * std::sin (1.7 * ((i * i) % 977)));
        });
        tone = folder.write ("tone.wav", 24000, 48000.0, 2, [] (int i, int c)
        { return 0.5f * (float) std::sin (0.031 * i + 0.5 * c) + 0.1f * (float) std::sin (0.29 * i); });
        shortTone = folder.sine ("short.wav", 700.0, 0.6f, 0.05);
        slow441 = folder.write ("slow.wav", 22050, 44100.0, 1, [] (int i, int) { return 0.4f * (float) std::sin (0.013 * i * (1.0 + i * 1.0e-5)); });
        dc1 = folder.dc ("dc1.wav", 0.1f, 20000);
        dc2 = folder.dc ("dc2.wav", 0.2f, 20000);
        dc3 = folder.dc ("dc3.wav", 0.3f, 20000);
        soft = folder.sine ("soft.wav", 220.0, 0.3f, 0.4);
        loud = folder.sine ("loud.wav", 330.0, 0.7f, 0.4);
    }
};

Files& files()
{
    static Files f;
    return f;
}

/** A busy score over every pad: overlapping hits, note-offs, steals, chokes and repeated notes. */
Score busyScore (int length, int seed)
{
    Score s;
    juce::Random r (seed);

    for (int t = 0; t < length - 200; t += 37 + r.nextInt (300))
    {
        const auto note = 36 + r.nextInt (16);
        s.on (t, note, (juce::uint8) (1 + r.nextInt (127)));

        if (r.nextBool())
            s.off (t + 50 + r.nextInt (4000), note);
    }

    // A burst of 40 hits that forces steals.
    for (int k = 0; k < 40; ++k)
        s.on (9000 + 3 * k, 36 + k % 16, (juce::uint8) (40 + k));

    return s;
}

void loadKit (KavroSamplerPlugin& p)
{
    auto& f = files();
    const juce::File pads[] = { f.noise, f.tone, f.shortTone, f.slow441, f.noise, f.tone, f.noise, f.tone,
                                f.shortTone, f.slow441, f.noise, f.tone, f.noise, f.tone, f.noise, f.tone };

    for (int pad = 0; pad < 16; ++pad)
        p.loadSampleForPad (pad, pads[pad]);

    // Velocity layers with round-robin variations on pad 4.
    p.loadSampleForPadLayer (4, 0, f.soft);
    p.loadSampleForPadLayer (4, 1, f.loud);
    p.setLayerVelocityRange (4, 0, 0, 63);
    p.setLayerVelocityRange (4, 1, 64, 127);
    p.addRoundRobinToLayer (4, 0, f.dc1);
    p.addRoundRobinToLayer (4, 0, f.dc2);
    p.addRoundRobinToLayer (4, 1, f.dc3);
}

/** The patches compared: 1 loops and every effect, 2 mixed modes and laws, 3 and 4 factory kits. */
void setUpPatch (KavroSamplerPlugin& p, int patch)
{
    if (patch == 3)
    {
        p.setCurrentProgram (3);
        loadKit (p);
        return;
    }

    if (patch == 4)
    {
        p.setCurrentProgram (6);
        loadKit (p);
        return;
    }

    loadKit (p);

    for (int pad = 0; pad < 16; ++pad)
    {
        const auto id = [pad] (const char* name) { return "p" + juce::String (pad) + "_" + name; };

        if (patch == 1)
        {
            setParam (p, id ("loop_enabled"), 1.0f);
            setParam (p, id ("playback_mode"), 1.0f);
            setParam (p, id ("loop_start_norm"), 0.2f);
            setParam (p, id ("loop_end_norm"), 0.7f);
            setParam (p, id ("filter_cutoff_hz"), 2000.0f);
            setParam (p, id ("filter_resonance"), 0.5f);
            setParam (p, id ("drive_type"), 2.0f);
            setParam (p, id ("drive_amount"), 0.5f);
            setParam (p, id ("eq_low_db"), 3.0f);
            setParam (p, id ("eq_mid_db"), -2.0f);
            setParam (p, id ("eq_high_db"), 4.0f);
            setParam (p, id ("send_reverb"), 0.3f);
            setParam (p, id ("send_delay"), 0.3f);
            setParam (p, id ("lfo_amount"), 0.5f);
            setParam (p, id ("lfo_rate"), 3.0f);
            setParam (p, id ("pan"), -0.8f + 0.1f * (float) pad);
        }
        else
        {
            setParam (p, id ("playback_mode"), (float) (pad % 2));
            setParam (p, id ("loop_enabled"), pad % 3 == 0 ? 1.0f : 0.0f);
            setParam (p, id ("reverse"), pad % 5 == 2 ? 1.0f : 0.0f);
            setParam (p, id ("filter_type"), (float) (pad % 4));
            setParam (p, id ("filter_cutoff_hz"), 300.0f + 500.0f * (float) pad);
            setParam (p, id ("filter_resonance"), 0.06f * (float) pad);
            setParam (p, id ("drive_type"), (float) (pad % 3));
            setParam (p, id ("drive_amount"), pad % 4 == 1 ? 0.0f : 0.07f * (float) pad);
            setParam (p, id ("drive_mix"), 0.5f + 0.03f * (float) pad);
            setParam (p, id ("lfo_shape"), (float) (pad % 5));
            setParam (p, id ("lfo_target"), (float) (pad % 3));
            setParam (p, id ("lfo_amount"), pad % 6 == 5 ? 0.0f : 0.05f * (float) pad + 0.1f);
            setParam (p, id ("lfo_rate"), 0.5f + 1.3f * (float) pad);
            setParam (p, id ("attack_ms"), (float) (pad * 3));
            setParam (p, id ("decay_ms"), (float) (pad % 4 * 40));
            setParam (p, id ("sustain_pct"), 40.0f + 3.0f * (float) pad);
            setParam (p, id ("release_ms"), 5.0f + 20.0f * (float) pad);
            setParam (p, id ("vel_to_filter"), pad % 2 == 0 ? 0.6f : 0.0f);
            setParam (p, id ("fine_tune_cents"), -30.0f + 7.0f * (float) pad);
            setParam (p, id ("sample_start_norm"), pad % 7 == 3 ? 0.1f : 0.0f);
            setParam (p, id ("sample_end_norm"), pad % 7 == 4 ? 0.6f : 1.0f);
            setParam (p, id ("choke_group"), pad < 4 ? 1.0f : pad < 6 ? 2.0f : 0.0f);
            setParam (p, id ("rr_mode"), pad == 4 ? 1.0f : 0.0f);
            setParam (p, id ("eq_low_db"), pad % 2 == 0 ? -4.0f : 0.0f);
            setParam (p, id ("eq_high_db"), pad % 3 == 0 ? 5.0f : 0.0f);
            setParam (p, id ("send_reverb"), pad % 4 == 0 ? 0.4f : 0.0f);
            setParam (p, id ("send_delay"), pad % 4 == 2 ? 0.4f : 0.0f);
            setParam (p, id ("pan"), 0.13f * (float) pad - 1.0f);
        }
    }

    if (patch == 2)
    {
        setParam (p, "selected_pad", 2.0f);
        setParam (p, "master_volume_db", -3.0f);
    }
}

Rendered renderPatch (int patch, int block, double rate, int length)
{
    KavroSamplerPlugin p;
    p.prepareToPlay (rate, block);
    p.getAudioRandom().setSeed (1234);
    setUpPatch (p, patch);
    auto score = busyScore (length, 7 + patch);

    if (patch == 2)
        score.cc (0, 1, 90).cc (0, 11, 100);

    if (patch == 3)
        p.requestPadPreview (1);

    return render (p, length, block, score.asMidiAt());
}
} // namespace

// Notes act at their sample offsets and voices render runs between them: whatever the block size,
// busy patches (loops and every effect; mixed modes with random round-robin, random LFOs, chokes and
// steals; two kits, one with a preview) render the same samples.
TEST (SamplerBlocks, BusyPatchesRenderAlikeForEveryBlockSize)
{
    constexpr int length = 20000;

    for (const auto& [patch, rate] : { std::pair { 1, 48000.0 }, std::pair { 2, 48000.0 }, std::pair { 2, 44100.0 }, std::pair { 3, 48000.0 }, std::pair { 4, 44100.0 } })
    {
        const auto reference = renderPatch (patch, 1, rate, length);
        ASSERT_GT (reference.peak(), 0.1f) << "patch " << patch;

        for (const int block : { 64, 333, 512 })
        {
            const auto other = renderPatch (patch, block, rate, length);
            float worst = 0.0f;
            int worstAt = 0;

            for (int i = 0; i < length; ++i)
            {
                const auto d = juce::jmax (std::abs (other.left[(size_t) i] - reference.left[(size_t) i]),
                                           std::abs (other.right[(size_t) i] - reference.right[(size_t) i]));

                if (d > worst)
                {
                    worst = d;
                    worstAt = i;
                }
            }

            EXPECT_LE (worst, 1.0e-6f) << "patch " << patch << " at " << rate << " Hz, blocks of " << block << ", sample " << worstAt;
        }
    }
}
} // namespace kavrodaw::test::pad
