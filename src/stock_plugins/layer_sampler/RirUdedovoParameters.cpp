#include "stock_plugins/layer_sampler/RirUdedovoPlugin.h"

namespace kavrodaw::stock
{
namespace
{
using Range = juce::NormalisableRange<float>;

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name, float lo, float hi,
                                                      float interval, float skew, float def, const juce::String& label = {})
{
    if (label.isEmpty())
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, Range (lo, hi, interval, skew), def);

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, Range (lo, hi, interval, skew), def,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterInt> makeInt (const juce::String& id, const juce::String& name, int lo, int hi, int def)
{
    return std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, name, lo, hi, def);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const juce::String& id, const juce::String& name, bool def)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, def);
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const juce::String& id, const juce::String& name,
                                                        const juce::StringArray& choices, int def)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, def);
}

template <typename Param>
void assign (Param*& field, juce::AudioProcessorParameter* p)
{
    field = dynamic_cast<Param*> (p);
}
} // namespace

juce::String RirUdedovoPlugin::lid (int layer, const juce::String& name)
{
    return "zod_l" + juce::String (layer) + "_" + name;
}

void RirUdedovoPlugin::buildParameterTree()
{
    auto root = std::make_unique<juce::AudioProcessorParameterGroup> ("zod_sampler", "RIR Udedovo", "|");

    root->addChild (makeFloat ("master_volume_db", "Master Volume", -48.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"));
    root->addChild (makeInt ("zod_polyphony", "Polyphony", 1, kMaxVoices, 32));
    root->addChild (makeBool ("zod_bypass", "Bypass", false));
    root->addChild (makeInt ("zod_selected_layer", "Selected Layer", 0, 7, 0));
    root->addChild (makeBool ("zod_arp_enabled", "Arp Enabled", false));
    root->addChild (makeFloat ("zod_arp_rate_hz", "Arp Rate", 0.25f, 20.0f, 0.01f, 0.5f, 4.0f, "Hz"));
    root->addChild (makeBool ("zod_arp_sync", "Arp Sync To Host", false));
    root->addChild (makeChoice ("zod_arp_sync_div", "Arp Sync Division", { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" }, 2));
    root->addChild (makeChoice ("zod_arp_pattern", "Arp Pattern", { "Up", "Down", "Up+Down", "Random" }, 0));
    root->addChild (makeInt ("zod_arp_octaves", "Arp Octaves", 1, 4, 1));
    root->addChild (makeFloat ("zod_arp_gate_pct", "Arp Gate", 1.0f, 100.0f, 0.1f, 1.0f, 70.0f, "%"));
    root->addChild (makeFloat ("zod_arp_swing_pct", "Arp Swing", 0.0f, 50.0f, 0.1f, 1.0f, 0.0f, "%"));
    root->addChild (makeFloat ("zod_gfx_eq_low_db", "EQ Low", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, "dB"));
    root->addChild (makeFloat ("zod_gfx_eq_mid_db", "EQ Mid", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, "dB"));
    root->addChild (makeFloat ("zod_gfx_eq_high_db", "EQ High", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, "dB"));
    root->addChild (makeBool ("zod_gfx_eq_bypass", "EQ Bypass", false));
    root->addChild (makeFloat ("zod_gfx_comp_thresh_db", "Comp Thresh", -60.0f, 0.0f, 0.1f, 1.0f, -12.0f, "dB"));
    root->addChild (makeFloat ("zod_gfx_comp_ratio", "Comp Ratio", 1.0f, 20.0f, 0.1f, 1.0f, 4.0f));
    root->addChild (makeFloat ("zod_gfx_comp_attack_ms", "Comp Attack", 0.1f, 200.0f, 0.1f, 0.5f, 10.0f, "ms"));
    root->addChild (makeFloat ("zod_gfx_comp_release_ms", "Comp Release", 5.0f, 2000.0f, 0.1f, 0.5f, 100.0f, "ms"));
    root->addChild (makeFloat ("zod_gfx_comp_makeup_db", "Comp Makeup", 0.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB"));
    root->addChild (makeBool ("zod_gfx_comp_bypass", "Comp Bypass", true));
    root->addChild (makeFloat ("zod_gfx_chorus_rate", "Chorus Rate", 0.01f, 10.0f, 0.01f, 0.5f, 0.5f, "Hz"));
    root->addChild (makeFloat ("zod_gfx_chorus_depth", "Chorus Depth", 0.0f, 1.0f, 0.001f, 1.0f, 0.3f));
    root->addChild (makeFloat ("zod_gfx_chorus_mix", "Chorus Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f));
    root->addChild (makeBool ("zod_gfx_chorus_bypass", "Chorus Bypass", true));
    root->addChild (makeFloat ("zod_gfx_reverb_room", "Reverb Room", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f));
    root->addChild (makeFloat ("zod_gfx_reverb_damping", "Reverb Damping", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f));
    root->addChild (makeFloat ("zod_gfx_reverb_mix", "Reverb Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f));
    root->addChild (makeBool ("zod_gfx_reverb_bypass", "Reverb Bypass", true));
    root->addChild (makeFloat ("zod_gfx_delay_time_ms", "Delay Time", 1.0f, 2000.0f, 0.1f, 0.5f, 375.0f, "ms"));
    root->addChild (makeFloat ("zod_gfx_delay_feedback", "Delay Feedback", 0.0f, 0.95f, 0.001f, 1.0f, 0.35f));
    root->addChild (makeFloat ("zod_gfx_delay_mix", "Delay Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f));
    root->addChild (makeBool ("zod_gfx_delay_bypass", "Delay Bypass", true));
    root->addChild (makeFloat ("zod_gfx_phaser_rate", "Phaser Rate", 0.01f, 10.0f, 0.01f, 0.5f, 0.5f, "Hz"));
    root->addChild (makeFloat ("zod_gfx_phaser_depth", "Phaser Depth", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f));
    root->addChild (makeFloat ("zod_gfx_phaser_mix", "Phaser Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f));
    root->addChild (makeBool ("zod_gfx_phaser_bypass", "Phaser Bypass", true));
    root->addChild (makeFloat ("zod_gfx_stereo_width", "Stereo Width", 0.0f, 2.0f, 0.001f, 1.0f, 1.0f));

    for (int k = 0; k < numLayers; ++k)
    {
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> ("layer_" + juce::String (k), "Layer " + juce::String (k + 1), "|");
        const auto id = [k] (const char* name) { return lid (k, name); };

        group->addChild (makeBool (id ("enabled"), "Enabled", k == 0));
        group->addChild (makeBool (id ("mute"), "Mute", false));
        group->addChild (makeBool (id ("solo"), "Solo", false));
        group->addChild (makeInt (id ("midi_channel"), "MIDI Channel", 0, 16, 0));
        group->addChild (makeBool (id ("send_to_bus"), "Send To Bus", false));
        group->addChild (makeFloat (id ("volume_db"), "Volume", -48.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"));
        group->addChild (makeFloat (id ("pan"), "Pan", -1.0f, 1.0f, 0.01f, 1.0f, 0.0f));
        group->addChild (makeInt (id ("coarse_semis"), "Coarse", -24, 24, 0));
        group->addChild (makeFloat (id ("fine_cents"), "Fine", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "ct"));
        group->addChild (makeInt (id ("root_note"), "Root Note", 0, 127, 60));
        group->addChild (makeBool (id ("reverse"), "Reverse", false));
        group->addChild (makeChoice (id ("loop_mode"), "Loop Mode", { "Off", "Forward", "Ping-Pong" }, 0));
        group->addChild (makeFloat (id ("sample_start"), "Sample Start", 0.0f, 1.0f, 0.0001f, 1.0f, 0.0f));
        group->addChild (makeFloat (id ("sample_end"), "Sample End", 0.0f, 1.0f, 0.0001f, 1.0f, 1.0f));
        group->addChild (makeFloat (id ("amp_attack_ms"), "Attack", 0.5f, 5000.0f, 0.1f, 0.35f, 5.0f, "ms"));
        group->addChild (makeFloat (id ("amp_decay_ms"), "Decay", 0.0f, 5000.0f, 0.1f, 0.35f, 100.0f, "ms"));
        group->addChild (makeFloat (id ("amp_sustain_pct"), "Sustain", 0.0f, 100.0f, 0.1f, 1.0f, 80.0f, "%"));
        group->addChild (makeFloat (id ("amp_release_ms"), "Release", 5.0f, 10000.0f, 0.1f, 0.35f, 200.0f, "ms"));
        group->addChild (makeFloat (id ("pitch_env_amount"), "Pitch Env Amount", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, "st"));
        group->addChild (makeFloat (id ("pitch_env_attack"), "Pitch Env Atk", 0.5f, 2000.0f, 0.1f, 0.35f, 10.0f, "ms"));
        group->addChild (makeFloat (id ("pitch_env_decay"), "Pitch Env Dec", 0.0f, 5000.0f, 0.1f, 0.35f, 200.0f, "ms"));
        group->addChild (makeFloat (id ("pitch_env_release"), "Pitch Env Rel", 5.0f, 2000.0f, 0.1f, 0.35f, 80.0f, "ms"));
        group->addChild (makeChoice (id ("lfo_shape"), "LFO Shape", { "Sine", "Triangle", "Square", "Sawtooth", "Random" }, 0));
        group->addChild (makeFloat (id ("lfo_rate_hz"), "LFO Rate", 0.01f, 20.0f, 0.01f, 0.5f, 2.0f, "Hz"));
        group->addChild (makeFloat (id ("lfo_amount"), "LFO Amount", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f));
        group->addChild (makeChoice (id ("lfo_target"), "LFO Target", { "Pitch", "Volume", "Filter" }, 0));
        group->addChild (makeChoice (id ("filt_type"), "Filter Type", { "LPF", "HPF", "BPF", "Notch" }, 0));
        group->addChild (makeFloat (id ("filt_cutoff_hz"), "Filter Cutoff", 20.0f, 20000.0f, 1.0f, 0.25f, 20000.0f, "Hz"));
        group->addChild (makeFloat (id ("filt_resonance"), "Filter Resonance", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f));
        group->addChild (makeFloat (id ("filt_key_track"), "Filter Key Track", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f));

        root->addChild (std::move (group));
    }

    setHostedParameterTree (std::move (*root));
}

void RirUdedovoPlugin::cacheParameterPointers()
{
    for (auto& lp : layerParams)
        lp = {};

    auto& g = globalParams;

    for (auto* p : getParameters())
    {
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);

        if (withId == nullptr)
            continue;

        const auto id = withId->getParameterID();

#define KAVRO_GLOBAL(field) if (id == #field) { assign (g.field, p); continue; }
        KAVRO_GLOBAL (master_volume_db) KAVRO_GLOBAL (zod_polyphony) KAVRO_GLOBAL (zod_bypass)
        KAVRO_GLOBAL (zod_selected_layer) KAVRO_GLOBAL (zod_arp_enabled) KAVRO_GLOBAL (zod_arp_rate_hz)
        KAVRO_GLOBAL (zod_arp_sync) KAVRO_GLOBAL (zod_arp_sync_div) KAVRO_GLOBAL (zod_arp_pattern)
        KAVRO_GLOBAL (zod_arp_octaves) KAVRO_GLOBAL (zod_arp_gate_pct) KAVRO_GLOBAL (zod_arp_swing_pct)
        KAVRO_GLOBAL (zod_gfx_eq_low_db) KAVRO_GLOBAL (zod_gfx_eq_mid_db) KAVRO_GLOBAL (zod_gfx_eq_high_db)
        KAVRO_GLOBAL (zod_gfx_eq_bypass) KAVRO_GLOBAL (zod_gfx_comp_thresh_db) KAVRO_GLOBAL (zod_gfx_comp_ratio)
        KAVRO_GLOBAL (zod_gfx_comp_attack_ms) KAVRO_GLOBAL (zod_gfx_comp_release_ms) KAVRO_GLOBAL (zod_gfx_comp_makeup_db)
        KAVRO_GLOBAL (zod_gfx_comp_bypass) KAVRO_GLOBAL (zod_gfx_chorus_rate) KAVRO_GLOBAL (zod_gfx_chorus_depth)
        KAVRO_GLOBAL (zod_gfx_chorus_mix) KAVRO_GLOBAL (zod_gfx_chorus_bypass) KAVRO_GLOBAL (zod_gfx_reverb_room)
        KAVRO_GLOBAL (zod_gfx_reverb_damping) KAVRO_GLOBAL (zod_gfx_reverb_mix) KAVRO_GLOBAL (zod_gfx_reverb_bypass)
        KAVRO_GLOBAL (zod_gfx_delay_time_ms) KAVRO_GLOBAL (zod_gfx_delay_feedback) KAVRO_GLOBAL (zod_gfx_delay_mix)
        KAVRO_GLOBAL (zod_gfx_delay_bypass) KAVRO_GLOBAL (zod_gfx_phaser_rate) KAVRO_GLOBAL (zod_gfx_phaser_depth)
        KAVRO_GLOBAL (zod_gfx_phaser_mix) KAVRO_GLOBAL (zod_gfx_phaser_bypass) KAVRO_GLOBAL (zod_gfx_stereo_width)
#undef KAVRO_GLOBAL

        if (! id.startsWith ("zod_l"))
            continue;

        const auto underscore = id.indexOfChar (5, '_');

        if (underscore < 0)
            continue;

        const auto number = id.substring (5, underscore);

        if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 2)
            continue;

        const auto layer = number.getIntValue();

        if (layer < 0 || layer >= numLayers)
            continue;

        const auto name = id.substring (underscore + 1);
        auto& lp = layerParams[(size_t) layer];

#define KAVRO_LAYER(field) if (name == #field) { assign (lp.field, p); continue; }
        KAVRO_LAYER (volume_db) KAVRO_LAYER (pan) KAVRO_LAYER (coarse_semis) KAVRO_LAYER (fine_cents)
        KAVRO_LAYER (root_note) KAVRO_LAYER (reverse) KAVRO_LAYER (loop_mode) KAVRO_LAYER (sample_start)
        KAVRO_LAYER (sample_end) KAVRO_LAYER (amp_attack_ms) KAVRO_LAYER (amp_decay_ms) KAVRO_LAYER (amp_sustain_pct)
        KAVRO_LAYER (amp_release_ms) KAVRO_LAYER (pitch_env_amount) KAVRO_LAYER (pitch_env_attack)
        KAVRO_LAYER (pitch_env_decay) KAVRO_LAYER (pitch_env_release) KAVRO_LAYER (lfo_shape) KAVRO_LAYER (lfo_rate_hz)
        KAVRO_LAYER (lfo_amount) KAVRO_LAYER (lfo_target) KAVRO_LAYER (filt_type) KAVRO_LAYER (filt_cutoff_hz)
        KAVRO_LAYER (filt_resonance) KAVRO_LAYER (filt_key_track) KAVRO_LAYER (enabled) KAVRO_LAYER (mute)
        KAVRO_LAYER (solo) KAVRO_LAYER (midi_channel) KAVRO_LAYER (send_to_bus)
#undef KAVRO_LAYER
    }
}
} // namespace kavrodaw::stock
