#include "ai/context/StockPluginParameters.h"

#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::ai
{
namespace
{
    using Records = juce::Array<juce::var>;

    juce::var makeFloatParam (const juce::String& id, const juce::String& label, double min, double max,
                              double defaultValue, const char* unit, const char* hint)
    {
        auto* record = new juce::DynamicObject();
        record->setProperty ("id", id);
        record->setProperty ("label", label);
        record->setProperty ("type", "float");
        record->setProperty ("min", min);
        record->setProperty ("max", max);
        record->setProperty ("default", defaultValue);
        if (unit != nullptr && *unit != 0)
            record->setProperty ("unit", juce::String (unit));
        if (hint != nullptr && *hint != 0)
            record->setProperty ("ai_hint", juce::String (hint));
        return juce::var (record);
    }

    juce::var makeChoiceParam (const juce::String& id, const juce::String& label, const juce::StringArray& choices,
                               int defaultIndex, const char* hint)
    {
        auto* record = new juce::DynamicObject();
        record->setProperty ("id", id);
        record->setProperty ("label", label);
        record->setProperty ("type", "choice");
        juce::Array<juce::var> list;
        for (const auto& choice : choices)
            list.add (choice);
        record->setProperty ("choices", list);
        record->setProperty ("default", defaultIndex);
        if (hint != nullptr && *hint != 0)
            record->setProperty ("ai_hint", juce::String (hint));
        return juce::var (record);
    }

    juce::var makeBoolParam (const juce::String& id, const juce::String& label, bool defaultValue, const char* hint)
    {
        auto* record = new juce::DynamicObject();
        record->setProperty ("id", id);
        record->setProperty ("label", label);
        record->setProperty ("type", "bool");
        record->setProperty ("default", defaultValue);
        if (hint != nullptr && *hint != 0)
            record->setProperty ("ai_hint", juce::String (hint));
        return juce::var (record);
    }

    bool keyMatchesStock (const juce::String& key, void (*fill) (juce::PluginDescription&))
    {
        juce::PluginDescription description;
        fill (description);
        return key == description.createIdentifierString();
    }

    /** A stock plug-in's key begins with the stock format's name; no other key needs the seven descriptions filled. */
    bool mayBeStockKey (const juce::String& key)
    {
        // Not a name lookup: the key's format part, which says whether it can be a stock plug-in's.
        return key.startsWith (juce::String (plugins::InternalStockPlugins::formatName) + "-");
    }

    void appendCompressorParams (Records& r)
    {
        r.add (makeFloatParam ("threshold_db", "Threshold", -60, 0, -18, "dB", "Lower threshold = more gain reduction"));
        r.add (makeFloatParam ("ratio", "Ratio", 1, 20, 4, nullptr, "Compression ratio"));
        r.add (makeFloatParam ("attack_ms", "Attack", 0.1, 200, 10, "ms", nullptr));
        r.add (makeFloatParam ("release_ms", "Release", 5, 2000, 120, "ms", nullptr));
        r.add (makeFloatParam ("knee_db", "Knee", 0, 24, 6, "dB", "Soft knee width"));
        r.add (makeFloatParam ("makeup_db", "Makeup", 0, 24, 0, "dB", "Output gain"));
        r.add (makeChoiceParam ("detector_mode", "Detector", { "peak", "rms" }, 0, "0=peak 1=rms"));
        r.add (makeFloatParam ("mix_pct", "Mix", 0, 100, 100, "%", "Dry/wet; 100 = full wet"));
        r.add (makeBoolParam ("bypass", "Bypass", false, nullptr));
    }

    void appendEqParams (Records& r)
    {
        r.add (makeFloatParam ("hpf_hz", "HPF Hz", 20, 500, 20, "Hz", nullptr));
        r.add (makeChoiceParam ("hpf_slope", "HPF slope", { "12", "24" }, 0, "dB/oct stages"));
        r.add (makeFloatParam ("lpf_hz", "LPF Hz", 5000, 20000, 20000, "Hz", nullptr));
        r.add (makeChoiceParam ("lpf_slope", "LPF slope", { "12", "24" }, 0, nullptr));

        const double bandFrequencies[] = { 100, 400, 1500, 5000, 10000 };
        for (int band = 1; band <= 5; ++band)
        {
            const auto id = "band_" + juce::String (band) + "_";
            const auto label = "Band " + juce::String (band);
            r.add (makeBoolParam (id + "enabled", label + " on", true, nullptr));
            r.add (makeChoiceParam (id + "type", label + " type", { "peak", "low_shelf", "high_shelf", "notch" }, 0, nullptr));
            r.add (makeFloatParam (id + "freq_hz", label + " freq", 20, 20000, bandFrequencies[band - 1], "Hz", nullptr));
            r.add (makeFloatParam (id + "gain_db", label + " gain", -15, 15, 0, "dB", nullptr));
            r.add (makeFloatParam (id + "q", label + " Q", 0.35, 18, 1, nullptr, nullptr));
        }

        r.add (makeFloatParam ("output_trim_db", "Output trim", -12, 12, 0, "dB", nullptr));
        r.add (makeBoolParam ("bypass", "Bypass", false, nullptr));
    }

    void appendDelayParams (Records& r)
    {
        r.add (makeBoolParam ("sync_enabled", "Sync to tempo", false, nullptr));
        r.add (makeFloatParam ("time_ms", "Delay time", 1, 2000, 250, "ms", "Used when sync off"));
        r.add (makeChoiceParam ("sync_division", "Note division",
                                { "1_1", "1_2", "1_2t", "1_4", "1_4d", "1_4t", "1_8", "1_8d", "1_8t", "1_16", "1_16d", "1_16t", "1_32" },
                                3, "When sync on; index 3 = 1_4"));
        r.add (makeFloatParam ("feedback_pct", "Feedback", 0, 95, 30, "%", nullptr));
        r.add (makeFloatParam ("mix_pct", "Mix", 0, 100, 25, "%", nullptr));
        r.add (makeFloatParam ("feedback_lp_hz", "Feedback low-pass", 200, 20000, 8000, "Hz", nullptr));
        r.add (makeFloatParam ("feedback_hp_hz", "Feedback high-pass", 20, 2000, 20, "Hz", nullptr));
        r.add (makeFloatParam ("input_lp_hz", "Input low-pass", 2000, 20000, 20000, "Hz", nullptr));
        r.add (makeFloatParam ("output_trim_db", "Trim", -12, 12, 0, "dB", nullptr));
        r.add (makeBoolParam ("bypass", "Bypass", false, nullptr));
    }

    void appendReverbParams (Records& r)
    {
        r.add (makeChoiceParam ("mode", "Mode", { "plate", "hall", "room" }, 0, nullptr));
        r.add (makeFloatParam ("mix_pct", "Mix", 0, 100, 25, "%", nullptr));
        r.add (makeFloatParam ("pre_delay_ms", "Pre-delay", 0, 200, 20, "ms", nullptr));
        r.add (makeFloatParam ("decay_time_s", "Decay", 0.3, 20, 2, "s", nullptr));
        r.add (makeFloatParam ("size", "Size", 0, 100, 50, nullptr, nullptr));
        r.add (makeFloatParam ("damping", "Damping", 0, 100, 40, nullptr, "HF damping"));
        r.add (makeFloatParam ("diffusion", "Diffusion", 0, 100, 60, nullptr, nullptr));
        r.add (makeFloatParam ("early_late_balance", "Early/Late", 0, 100, 50, nullptr, nullptr));
        r.add (makeFloatParam ("stereo_width_pct", "Width", 0, 100, 100, "%", nullptr));
        r.add (makeFloatParam ("output_trim_db", "Trim", -12, 12, 0, "dB", nullptr));
        r.add (makeBoolParam ("bypass", "Bypass", false, nullptr));
    }

    void appendGateParams (Records& r)
    {
        r.add (makeFloatParam ("threshold_db", "Threshold", -80, 0, -40, "dB", "Close when level drops below threshold"));
        r.add (makeFloatParam ("attack_ms", "Attack", 0.05, 200, 3, "ms", "How fast the gate opens"));
        r.add (makeFloatParam ("hold_ms", "Hold", 0, 500, 50, "ms", "Stay open after signal dips below threshold"));
        r.add (makeFloatParam ("release_ms", "Release", 5, 2000, 120, "ms", "How fast the gate closes"));
        r.add (makeFloatParam ("range_db", "Range", 6, 96, 80, "dB", "Maximum attenuation when closed"));
        r.add (makeFloatParam ("ratio", "Ratio", 1.01, 20, 3, nullptr, "Expansion slope below threshold; use >1"));
        r.add (makeChoiceParam ("detector_mode", "Detector", { "peak", "rms" }, 0, "0=peak 1=rms"));
        r.add (makeFloatParam ("mix_pct", "Mix", 0, 100, 100, "%", "Dry/wet"));
        r.add (makeBoolParam ("bypass", "Bypass", false, nullptr));
    }

    void appendSamplerParams (Records& r)
    {
        r.add (makeFloatParam ("master_volume_db", "Master volume", -48, 12, 0, "dB", nullptr));
        r.add (makeFloatParam ("selected_pad", "CC target pad", 0, 15, 0, nullptr,
                               "Integer 0-15; MIDI CC1 biases filter and CC11 level for this pad only"));
        r.add (makeBoolParam ("mono_mode", "Mono (one voice per pad)", false, nullptr));
        r.add (makeBoolParam ("bypass", "Bypass", false, nullptr));

        for (int n = 0; n < 16; ++n)
        {
            const auto id = "p" + juce::String (n) + "_";
            const auto label = "Pad " + juce::String (n + 1) + " ";
            r.add (makeFloatParam (id + "trigger_note", label + "trigger MIDI note", 0, 127, 36 + n, nullptr,
                                   "Integer 0-127; incoming note triggers this pad"));
            r.add (makeFloatParam (id + "volume_db", label + "volume", -48, 12, 0, "dB", nullptr));
            // Defaults as the pad sampler's parameter tree has them (0.5 ms, 20 ms, one-shot).
            r.add (makeFloatParam (id + "attack_ms", label + "attack", 0.5, 5000, 0.5, "ms", nullptr));
            r.add (makeFloatParam (id + "decay_ms", label + "decay", 0, 5000, 0, "ms", nullptr));
            r.add (makeFloatParam (id + "sustain_pct", label + "sustain", 0, 100, 100, "%", nullptr));
            r.add (makeFloatParam (id + "release_ms", label + "release", 5, 10000, 20, "ms", nullptr));
            r.add (makeFloatParam (id + "filter_cutoff_hz", label + "filter cutoff", 20, 20000, 20000, "Hz", nullptr));
            r.add (makeFloatParam (id + "filter_resonance", label + "resonance", 0, 1, 0, nullptr, nullptr));
            r.add (makeFloatParam (id + "fine_tune_cents", label + "fine tune", -100, 100, 0, "ct", nullptr));
            r.add (makeFloatParam (id + "sample_start_norm", label + "sample start", 0, 1, 0, nullptr, "0=file start"));
            r.add (makeFloatParam (id + "sample_end_norm", label + "sample end", 0, 1, 1, nullptr, "1=file end"));
            r.add (makeFloatParam (id + "pan", label + "pan", -1, 1, 0, nullptr, "-1=L 0=C +1=R"));
            r.add (makeBoolParam (id + "loop_enabled", label + "loop", false, "Gate mode: loop sustain between loop markers"));
            r.add (makeFloatParam (id + "loop_start_norm", label + "loop start", 0, 1, 0.25, nullptr, nullptr));
            r.add (makeFloatParam (id + "loop_end_norm", label + "loop end", 0, 1, 0.75, nullptr, nullptr));
            r.add (makeChoiceParam (id + "playback_mode", label + "playback", { "One-shot", "Gate" }, 0, nullptr));
        }
    }

    void appendSynthParams (Records& r)
    {
        const juce::StringArray lfoShapes { "sine", "tri", "saw", "square", "s_h", "user" };
        const juce::StringArray lfoTargets { "filter", "wavetable", "level", "warp", "off" };

        r.add (makeFloatParam ("master_volume_db", "Master volume", -48, 12, 0, "dB", nullptr));
        r.add (makeFloatParam ("wavetable_position", "Wavetable position", 0, 1, 0.35, nullptr, "0-1 morph across internal table"));
        r.add (makeChoiceParam ("osc_engine", "Main oscillator engine", { "wavetable", "saw", "square", "sine", "triangle" }, 0,
                                "Wavetable vs basic shapes"));
        r.add (makeFloatParam ("filter_cutoff_hz", "Filter cutoff", 80, 20000, 4200, "Hz", nullptr));
        r.add (makeFloatParam ("filter_resonance", "Filter resonance", 0, 1, 0.12, nullptr, nullptr));
        r.add (makeFloatParam ("filter_input_drive", "Pre-filter drive", 0, 1, 0, nullptr, "Saturation before LP"));
        r.add (makeChoiceParam ("warp_mode", "Wavetable warp mode", { "off", "sync", "fold", "quant" }, 0, nullptr));
        r.add (makeFloatParam ("warp_amount", "Warp amount", 0, 1, 0, nullptr, nullptr));
        r.add (makeFloatParam ("amp_attack_ms", "Amp attack", 0.5, 4000, 8, "ms", nullptr));
        r.add (makeFloatParam ("amp_decay_ms", "Amp decay", 0, 4000, 120, "ms", nullptr));
        r.add (makeFloatParam ("amp_sustain_pct", "Amp sustain", 0, 100, 72, "%", nullptr));
        r.add (makeFloatParam ("amp_release_ms", "Amp release", 5, 8000, 180, "ms", nullptr));
        r.add (makeFloatParam ("lfo_rate_hz", "LFO rate", 0.02, 40, 2.4, "Hz", nullptr));
        r.add (makeFloatParam ("lfo_depth_filter_semis", "LFO1 depth (filter semitones)", 0, 36, 8, "st",
                               "Primary LFO depth when routed to filter"));
        r.add (makeChoiceParam ("lfo1_shape", "LFO1 shape", lfoShapes, 0, nullptr));
        r.add (makeChoiceParam ("lfo2_shape", "LFO2 shape", lfoShapes, 0, nullptr));
        r.add (makeBoolParam ("lfo1_retrigger", "LFO1 retrigger on note", false, nullptr));
        r.add (makeChoiceParam ("mod_lfo1_dest", "LFO1 modulation target", lfoTargets, 0, nullptr));
        r.add (makeChoiceParam ("mod_lfo2_dest", "LFO2 modulation target", lfoTargets, 1, nullptr));
        r.add (makeFloatParam ("lfo2_depth_filter_semis", "LFO2 depth to filter", 0, 36, 0, "st", nullptr));
        r.add (makeChoiceParam ("sub_octave", "Sub octave", { "-1", "-2" }, 0, nullptr));
        r.add (makeFloatParam ("sub_level_db", "Sub level", -96, 0, -18, "dB", nullptr));
        r.add (makeFloatParam ("noise_level_db", "Noise level", -96, 0, -96, "dB", nullptr));
        r.add (makeFloatParam ("unison_voices", "Unison voices", 1, 7, 1, nullptr, "Integer 1-7"));
        r.add (makeFloatParam ("unison_detune_cents", "Unison detune", 0, 40, 8, "ct", nullptr));
        r.add (makeFloatParam ("unison_spread_pct", "Unison stereo spread", 0, 100, 25, "%", nullptr));
        r.add (makeFloatParam ("filt_env_amount_semis", "Filter env to cutoff", 0, 48, 18, "st", nullptr));
        r.add (makeFloatParam ("filt_env_attack_ms", "Filter env attack", 0.5, 4000, 4, "ms", nullptr));
        r.add (makeFloatParam ("filt_env_decay_ms", "Filter env decay", 0, 4000, 200, "ms", nullptr));
        r.add (makeFloatParam ("filt_env_sustain_pct", "Filter env sustain", 0, 100, 35, "%", nullptr));
        r.add (makeFloatParam ("filt_env_release_ms", "Filter env release", 5, 8000, 120, "ms", nullptr));
        r.add (makeFloatParam ("lfo2_rate_hz", "LFO2 rate", 0.02, 40, 0.35, "Hz", "Modulates wavetable position"));
        r.add (makeFloatParam ("lfo2_depth_wt", "LFO2 depth to table", 0, 1, 0.12, nullptr, nullptr));
        r.add (makeFloatParam ("fx_drive_amount", "FX drive", 0, 1, 0, nullptr, "Scaled by Macro 4"));
        r.add (makeFloatParam ("fx_mb_amount", "FX 3-band shaper", 0, 1, 0, nullptr, "Scaled by Macro 5"));
        r.add (makeChoiceParam ("fx_mb_solo", "Multiband solo band", { "all", "low", "mid", "high" }, 0, "Debug / sound design"));
        r.add (makeFloatParam ("fx_eq_low_db", "FX EQ low shelf", -12, 12, 0, "dB", nullptr));
        r.add (makeFloatParam ("fx_eq_mid_db", "FX EQ mid", -12, 12, 0, "dB", nullptr));
        r.add (makeFloatParam ("fx_eq_high_db", "FX EQ high shelf", -12, 12, 0, "dB", nullptr));
        r.add (makeFloatParam ("fx_delay_time_ms", "FX delay time", 1, 1500, 180, "ms", nullptr));
        r.add (makeFloatParam ("fx_delay_feedback_pct", "FX delay feedback", 0, 90, 28, "%", nullptr));
        r.add (makeFloatParam ("fx_delay_mix_pct", "FX delay mix", 0, 100, 0, "%", "Scaled by Macro 6"));
        r.add (makeFloatParam ("fx_reverb_room", "FX reverb room", 0, 100, 35, "%", nullptr));
        r.add (makeFloatParam ("fx_reverb_mix_pct", "FX reverb mix", 0, 100, 0, "%", "Scaled by Macro 7"));
        r.add (makeChoiceParam ("fx_order", "FX order (drive/MB/EQ)",
                                { "D-M-E", "E-D-M", "D-E-M", "M-D-E", "E-M-D", "M-E-D", "D-M-E-b", "MB-D-E" }, 0,
                                "Delay/reverb fixed at end"));

        const char* const macroLabels[] = { "filter env depth", "wavetable offset", "unison detune", "drive amount",
                                            "multiband amount", "delay mix", "reverb mix", "LFO depth multiplier" };
        for (int m = 1; m <= 8; ++m)
            r.add (makeFloatParam ("macro_0" + juce::String (m), "Macro " + juce::String (m) + " (" + macroLabels[m - 1] + ")",
                                   0, 1, 0.5, nullptr, nullptr));

        r.add (makeBoolParam ("arp_enabled", "Arpeggiator", false, "Cycles held notes at arp_rate_hz"));
        r.add (makeFloatParam ("arp_rate_hz", "Arpeggiator rate", 0.25, 32, 8, "Hz", nullptr));
        r.add (makeBoolParam ("fx_drive_bypass", "FX drive bypass", true, "false = drive active"));
        r.add (makeBoolParam ("fx_mb_bypass", "FX multiband bypass", true, nullptr));
        r.add (makeBoolParam ("fx_eq_bypass", "FX EQ bypass", true, nullptr));
        r.add (makeBoolParam ("fx_delay_bypass", "FX delay bypass", true, nullptr));
        r.add (makeBoolParam ("fx_reverb_bypass", "FX reverb bypass", true, nullptr));
        r.add (makeBoolParam ("bypass", "Bypass", false, nullptr));
    }
} // namespace

void appendKavroStockPluginParameters (const juce::String& pluginKey, juce::DynamicObject& entry)
{
    using Stock = plugins::InternalStockPlugins;
    Records records;
    if (! mayBeStockKey (pluginKey))
        return;

    if (keyMatchesStock (pluginKey, Stock::fillCompressorDescription))     appendCompressorParams (records);
    else if (keyMatchesStock (pluginKey, Stock::fillEqDescription))        appendEqParams (records);
    else if (keyMatchesStock (pluginKey, Stock::fillDelayDescription))     appendDelayParams (records);
    else if (keyMatchesStock (pluginKey, Stock::fillReverbDescription))    appendReverbParams (records);
    else if (keyMatchesStock (pluginKey, Stock::fillSamplerDescription))   appendSamplerParams (records);
    else if (keyMatchesStock (pluginKey, Stock::fillGateDescription))      appendGateParams (records);
    else if (keyMatchesStock (pluginKey, Stock::fillSynthDescription))     appendSynthParams (records);

    if (records.isEmpty())
        return;

    entry.setProperty ("parameters", records);
    entry.setProperty ("parameters_note",
                       "Use these exact \"id\" strings as keys in set_plugin_parameters.parameters (JSON object).");
}
} // namespace kavrodaw::ai
