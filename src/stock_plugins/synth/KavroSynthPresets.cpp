#include "stock_plugins/synth/KavroSynthPlugin.h"

namespace kavrodaw::stock
{
namespace
{
struct Write { const char* id; float value; };

// A choice by its index, a bool as 0 or 1, an integer by its value: every write is a plain value.
const Write baseValues[] = {
    { "fx_drive_bypass", 1 }, { "fx_mb_bypass", 1 }, { "fx_eq_bypass", 1 }, { "fx_delay_bypass", 1 }, { "fx_reverb_bypass", 1 },
    { "fx_drive_amount", 0 }, { "fx_mb_amount", 0 }, { "fx_eq_low_db", 0 }, { "fx_eq_mid_db", 0 }, { "fx_eq_high_db", 0 },
    { "fx_delay_time_ms", 220 }, { "fx_delay_feedback_pct", 25 }, { "fx_delay_mix_pct", 0 }, { "fx_reverb_room", 40 },
    { "fx_reverb_mix_pct", 0 }, { "fx_order", 0 }, { "fx_mb_solo", 0 },
    { "filter_input_drive", 0 }, { "filter_type", 0 }, { "osc_engine", 0 }, { "warp_mode", 0 }, { "warp_amount", 0 },
    { "lfo1_shape", 0 }, { "lfo2_shape", 0 }, { "lfo1_retrigger", 0 }, { "mod_lfo1_dest", 0 }, { "mod_lfo2_dest", 1 },
    { "lfo2_depth_filter_semis", 0 }, { "arp_enabled", 0 },
    { "osc2_engine", 0 }, { "osc2_level_db", -12 }, { "osc2_coarse_st", 0 }, { "osc2_fine_cents", 0 }, { "osc2_wt_pos", 0 },
    { "fm_amount", 0 }, { "fm_mode", 0 }, { "drive_shape", 0 }, { "filter_keytrack_pct", 0 }, { "pitch_env_amount_st", 0 },
    { "pitch_env_attack_ms", 5 }, { "pitch_env_decay_ms", 100 }, { "oversample_mode", 0 },
    { "macro_01", 0.5f }, { "macro_02", 0.5f }, { "macro_03", 0.5f }, { "macro_04", 0.5f }, { "macro_05", 0.5f },
    { "macro_06", 0.5f }, { "macro_07", 0.5f }, { "macro_08", 0.5f },
    { "sub_octave", 0 }, { "sub_level_db", -96 }, { "noise_level_db", -96 }, { "unison_voices", 1 },
    { "unison_detune_cents", 8 }, { "unison_spread_pct", 20 },
    { "filt_env_amount_semis", 12 }, { "filt_env_attack_ms", 4 }, { "filt_env_decay_ms", 180 }, { "filt_env_sustain_pct", 30 },
    { "filt_env_release_ms", 140 },
    { "lfo2_rate_hz", 0.25f }, { "lfo2_depth_wt", 0.08f }, { "master_volume_db", -6 }, { "bypass", 0 },
};

constexpr float kept = -1.0e9f;

// osc_engine, wavetable_position, unison_voices, unison_detune_cents, unison_spread_pct, filter_type, filter_cutoff_hz,
// filter_resonance, amp a/d/s/r, filter env amount a/d/s/r.
const float programCore[18][18] = {
    { 0, 0.35f, 1, 8, 20, 0, 4200, 0.12f, 8, 120, 72, 180, 12, 4, 180, 30, 140 },
    { 1, 0.5f, 5, 18, 55, 2, 1800, 0.28f, 12, 200, 85, 280, 22, 18, 350, 45, 280 },
    { 1, 0.25f, 3, 22, 30, 0, 280, 0.14f, 10, 400, 88, 320, 8, 8, 300, 30, 220 },
    { 2, 0.5f, 1, 8, 20, 0, 600, 0.42f, 2, 60, 50, 100, 44, 1, 70, 15, 60 },
    { 1, 0.7f, 4, 18, 40, 2, 3500, 0.45f, 1.5f, 40, 70, 120, 40, 1, 80, 60, 80 },
    { 0, 0.3f, 3, 16, 28, 0, 1000, 0.18f, 6, 220, 60, 200, 28, 2, 180, 20, 150 },
    { 3, 0, 1, 8, 20, 0, 160, 0.06f, 4, 180, 90, 200, 4, 6, 120, 70, 180 },
    { 0, 0.55f, 4, 12, 38, 0, 5500, 0.16f, 1.5f, 40, 55, 90, 18, 1, 40, 35, 60 },
    { 0, 0.78f, 3, 14, 30, 2, 4200, 0.5f, 1.5f, 45, 55, 140, 45, 1, 70, 22, 100 },
    { 1, 0.4f, 7, 28, 65, 0, 6000, 0.1f, 6, 120, 78, 200, 10, 8, 200, 50, 180 },
    { 3, kept, 1, 8, 20, 0, 8000, 0.08f, 0.5f, 280, 0, 60, 10, 0.5f, 200, 0, 50 },
    { 0, 0.45f, 5, 22, 70, 0, 1400, 0.12f, 120, 600, 65, 800, 16, 200, 400, 40, 600 },
    { 2, kept, 3, 10, 25, 0, 3200, 0.22f, 4, 100, 60, 140, 24, 2, 120, 30, 100 },
    { 1, kept, 7, 20, 60, 0, 7000, 0.08f, 1, 180, 0, 250, 20, 1, 140, 10, 200 },
    { 1, kept, 3, 24, 35, 0, 800, 0.3f, 8, 300, 75, 280, 32, 4, 250, 35, 200 },
    { 2, kept, 4, 8, 40, 1, 4500, 0.25f, 0.5f, 80, 0, 60, 30, 0.5f, 60, 10, 40 },
    { 3, kept, 2, 4, 20, 0, 400, 0.1f, 2, 1200, 0, 600, 6, 2, 800, 0, 400 },
    { 0, 0.6f, 2, 12, 20, 0, 700, 0.35f, 3, 150, 55, 140, 48, 1, 90, 20, 80 },
};

const char* const coreIds[] = { "osc_engine", "wavetable_position", "unison_voices", "unison_detune_cents", "unison_spread_pct",
                                "filter_type", "filter_cutoff_hz", "filter_resonance", "amp_attack_ms", "amp_decay_ms",
                                "amp_sustain_pct", "amp_release_ms", "filt_env_amount_semis", "filt_env_attack_ms",
                                "filt_env_decay_ms", "filt_env_sustain_pct", "filt_env_release_ms" };

// drive_shape: 0 Soft, 1 HardClip, 2 Fold, 3 Asym, 4 Bitcrush, 5 Rectify, 6 SineFold, 7 Tube.
// osc2_engine: 1 Saw, 2 Square, 3 Sine, 4 Triangle. fm_mode: 1 A<-B, 2 B<-A. warp_mode: 2 fold.
const std::vector<std::vector<Write>> programFurther = {
    { { "lfo_rate_hz", 2.4f }, { "lfo_depth_filter_semis", 8 } },
    { { "lfo_rate_hz", 0.6f }, { "lfo_depth_filter_semis", 6 }, { "sub_level_db", -14 }, { "fx_reverb_bypass", 0 },
      { "fx_reverb_room", 55 }, { "fx_reverb_mix_pct", 18 } },
    { { "lfo_rate_hz", 0.25f }, { "lfo_depth_filter_semis", 4 }, { "sub_level_db", -6 } },
    { { "filter_keytrack_pct", 30 }, { "filter_input_drive", 0.28f }, { "fx_drive_bypass", 0 }, { "fx_drive_amount", 0.35f },
      { "drive_shape", 3 }, { "osc2_engine", 3 }, { "osc2_level_db", -18 }, { "osc2_coarse_st", -12 } },
    { { "filter_input_drive", 0.55f }, { "filter_keytrack_pct", 60 }, { "warp_mode", 2 }, { "warp_amount", 0.75f },
      { "lfo_rate_hz", 7 }, { "lfo_depth_filter_semis", 20 }, { "fx_drive_bypass", 0 }, { "fx_drive_amount", 0.65f },
      { "drive_shape", 1 }, { "pitch_env_amount_st", 3 }, { "pitch_env_attack_ms", 2 }, { "pitch_env_decay_ms", 80 },
      { "oversample_mode", 1 }, { "fx_mb_bypass", 0 }, { "fx_mb_amount", 0.45f }, { "master_volume_db", -9 },
      { "osc2_engine", 1 }, { "osc2_level_db", -6 }, { "osc2_coarse_st", 7 }, { "fm_amount", 0.35f }, { "fm_mode", 1 } },
    { { "lfo2_rate_hz", 3.5f }, { "lfo2_depth_wt", 0.28f }, { "warp_mode", 2 }, { "warp_amount", 0.25f },
      { "fx_drive_bypass", 0 }, { "fx_drive_amount", 0.38f }, { "fx_mb_bypass", 0 }, { "fx_mb_amount", 0.42f },
      { "osc2_engine", 3 }, { "osc2_level_db", -10 }, { "fm_amount", 0.18f }, { "fm_mode", 1 } },
    { { "lfo_rate_hz", 0.1f }, { "lfo_depth_filter_semis", 1 }, { "master_volume_db", -3 } },
    { { "noise_level_db", -26 }, { "lfo_rate_hz", 4 }, { "lfo_depth_filter_semis", 5 } },
    { { "filter_input_drive", 0.45f }, { "filter_keytrack_pct", 80 }, { "warp_mode", 2 }, { "warp_amount", 0.82f },
      { "lfo_rate_hz", 6 }, { "lfo_depth_filter_semis", 18 }, { "fx_drive_bypass", 0 }, { "fx_drive_amount", 0.7f },
      { "drive_shape", 2 }, { "oversample_mode", 1 }, { "pitch_env_amount_st", 4 }, { "pitch_env_attack_ms", 2 },
      { "pitch_env_decay_ms", 120 }, { "fx_mb_bypass", 0 }, { "fx_mb_amount", 0.4f }, { "master_volume_db", -9 },
      { "osc2_engine", 1 }, { "osc2_level_db", -8 }, { "osc2_coarse_st", 12 }, { "fm_amount", 0.28f }, { "fm_mode", 1 } },
    { { "lfo_rate_hz", 1.2f }, { "lfo_depth_filter_semis", 3 }, { "fx_reverb_bypass", 0 }, { "fx_reverb_room", 45 },
      { "fx_reverb_mix_pct", 14 } },
    { { "pitch_env_amount_st", 24 }, { "pitch_env_attack_ms", 0.5f }, { "pitch_env_decay_ms", 55 }, { "fx_drive_bypass", 0 },
      { "fx_drive_amount", 0.85f }, { "drive_shape", 2 }, { "oversample_mode", 1 }, { "master_volume_db", -8 } },
    { { "osc2_engine", 4 }, { "osc2_level_db", -14 }, { "osc2_coarse_st", -5 }, { "fm_amount", 0.12f }, { "fm_mode", 1 },
      { "lfo2_rate_hz", 0.15f }, { "lfo2_depth_wt", 0.2f }, { "fx_reverb_bypass", 0 }, { "fx_reverb_room", 75 },
      { "fx_reverb_mix_pct", 35 }, { "fx_drive_bypass", 0 }, { "fx_drive_amount", 0.12f }, { "drive_shape", 7 },
      { "master_volume_db", -7 } },
    { { "fx_drive_bypass", 0 }, { "fx_drive_amount", 0.55f }, { "drive_shape", 4 }, { "osc2_engine", 3 },
      { "osc2_level_db", -10 }, { "osc2_coarse_st", 7 }, { "fm_amount", 0.22f }, { "fm_mode", 2 },
      { "pitch_env_amount_st", 2 }, { "pitch_env_attack_ms", 1 }, { "pitch_env_decay_ms", 60 }, { "master_volume_db", -8 } },
    { { "fx_reverb_bypass", 0 }, { "fx_reverb_room", 60 }, { "fx_reverb_mix_pct", 22 }, { "fx_delay_bypass", 0 },
      { "fx_delay_time_ms", 330 }, { "fx_delay_feedback_pct", 30 }, { "fx_delay_mix_pct", 18 } },
    { { "lfo_rate_hz", 0.4f }, { "lfo_depth_filter_semis", 8 }, { "fx_drive_bypass", 0 }, { "fx_drive_amount", 0.6f },
      { "drive_shape", 6 }, { "oversample_mode", 1 }, { "osc2_engine", 1 }, { "osc2_level_db", -6 }, { "osc2_coarse_st", 12 },
      { "osc2_fine_cents", 6 }, { "fm_amount", 0.2f }, { "fm_mode", 1 }, { "sub_level_db", -8 }, { "master_volume_db", -8 } },
    { { "noise_level_db", -18 }, { "fx_drive_bypass", 0 }, { "fx_drive_amount", 0.7f }, { "drive_shape", 5 },
      { "osc2_engine", 2 }, { "osc2_level_db", -8 }, { "osc2_coarse_st", 19 }, { "fm_amount", 0.15f }, { "fm_mode", 2 },
      { "master_volume_db", -9 } },
    { { "pitch_env_amount_st", 24 }, { "pitch_env_attack_ms", 1 }, { "pitch_env_decay_ms", 350 }, { "fx_drive_bypass", 0 },
      { "fx_drive_amount", 0.25f }, { "drive_shape", 7 }, { "fx_reverb_bypass", 0 }, { "fx_reverb_room", 85 },
      { "fx_reverb_mix_pct", 28 }, { "master_volume_db", -5 } },
    { { "filter_keytrack_pct", 40 }, { "filter_input_drive", 0.3f }, { "osc2_engine", 2 }, { "osc2_level_db", -10 },
      { "osc2_fine_cents", 8 }, { "fm_amount", 0.25f }, { "fm_mode", 1 }, { "lfo2_rate_hz", 2.5f }, { "lfo2_depth_wt", 0.22f },
      { "fx_drive_bypass", 0 }, { "fx_drive_amount", 0.45f }, { "drive_shape", 3 }, { "fx_mb_bypass", 0 },
      { "fx_mb_amount", 0.35f }, { "master_volume_db", -8 } },
};
} // namespace

const char* kavroSynthPresetReferenceFolder (int index) noexcept
{
    static const char* const folders[] = { "hoovers", "basses", "acid", "screeches", "neuro", "basses", "stabs", "hardstyle", "hoovers" };
    return index >= 1 && index <= 9 ? folders[index - 1] : nullptr;
}

const juce::String KavroSynthPlugin::getProgramName (int index)
{
    static const char* const names[] = { "Init", "Classic Hoover", "Reese Bass", "Acid 303", "Hard Screech", "Neuro Wobble",
                                         "Sub Bass", "Rave Stab", "Hardstyle Lead", "Supersaw Rave", "Gabber Kick Lead",
                                         "Dark FM Pad", "Bitcrush Lead", "Detuned Trance Pluck", "Screeching Reese",
                                         "Industrial Stab", "Cinematic Sub Drop", "Acid Neuro Hybrid" };
    return index >= 0 && index < numPrograms ? juce::String (names[index]) : juce::String();
}

void KavroSynthPlugin::setCurrentProgram (int index)
{
    currentProgram = juce::jlimit (0, numPrograms - 1, index);
    applyFactoryPreset (currentProgram);
}

void KavroSynthPlugin::applyFactoryPreset (int index)
{
    index = juce::jlimit (0, numPrograms - 1, index);
    rebuildWavetable();

    auto write = [this] (const char* id, float value)
    {
        auto* p = findParameter (id);

        if (p == nullptr)
            return;

        if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
            p->setValueNotifyingHost (value >= 0.5f ? 1.0f : 0.0f);
        else
            p->setValueNotifyingHost (p->convertTo0to1 (p->getNormalisableRange().snapToLegalValue (value)));
    };

    for (const auto& w : baseValues)
        write (w.id, w.value);

    for (size_t c = 0; c < std::size (coreIds); ++c)
        if (programCore[index][c] != kept)
            write (coreIds[c], programCore[index][c]);

    for (const auto& w : programFurther[(size_t) index])
        write (w.id, w.value);

    if (index == 4)
        loadWavetableByName ("Digital", "Scream");
    else if (index == 8)
        loadWavetableByName ("Digital", "FFT_SQUEAL");
}
} // namespace kavrodaw::stock
