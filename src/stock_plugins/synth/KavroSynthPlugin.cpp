#include "stock_plugins/synth/KavroSynthPlugin.h"

#include "plugins/internal/InternalStockPlugins.h"

namespace kavrodaw::stock
{
namespace
{
struct FloatSpec { const char* id; const char* name; float start, end, step, skew, def; const char* label; };

const juce::StringArray lfoShapes { "sine", "tri", "saw", "square", "s_h", "user" };
const juce::StringArray modDests { "filter", "wavetable", "level", "warp", "off" };

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end, float step,
                                                      float skew, float def, const char* label = "")
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (start, end, step, skew), def,
                                                        juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name, const juce::StringArray& items, int def)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, def);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool def)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, def);
}

std::unique_ptr<juce::AudioParameterInt> makeInt (const char* id, const char* name, int lo, int hi, int def)
{
    return std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, name, lo, hi, def);
}

std::unique_ptr<juce::AudioProcessorParameterGroup> createParameters()
{
    auto g = std::make_unique<juce::AudioProcessorParameterGroup> ("kavro_synth", "ZOVad", "|");
    g->addChild (makeFloat ("master_volume_db", "Master", -48, 12, 0.1f, 1, 0, "dB"));
    g->addChild (makeFloat ("wavetable_position", "Wavetable", 0, 1, 0.0001f, 1, 0.35f));
    g->addChild (makeChoice ("osc_engine", "Oscillator engine", { "wavetable", "saw", "square", "sine", "triangle" }, 0));
    g->addChild (makeFloat ("filter_cutoff_hz", "Filter", 80, 20000, 1, 0.25f, 4200, "Hz"));
    g->addChild (makeFloat ("filter_resonance", "Resonance", 0, 1, 0.001f, 1, 0.12f));
    g->addChild (makeFloat ("filter_input_drive", "Pre-filter drive", 0, 1, 0.001f, 1, 0));
    g->addChild (makeChoice ("filter_type", "Filter type", { "LP", "HP", "BP", "Notch" }, 0));
    g->addChild (makeChoice ("warp_mode", "Warp mode", { "off", "sync", "fold", "quant" }, 0));
    g->addChild (makeFloat ("warp_amount", "Warp amount", 0, 1, 0.0001f, 1, 0));
    g->addChild (makeFloat ("amp_attack_ms", "Attack", 0.5f, 4000, 0.1f, 0.35f, 8, "ms"));
    g->addChild (makeFloat ("amp_decay_ms", "Decay", 0, 4000, 0.1f, 0.35f, 120, "ms"));
    g->addChild (makeFloat ("amp_sustain_pct", "Sustain", 0, 100, 0.1f, 1, 72, "%"));
    g->addChild (makeFloat ("amp_release_ms", "Release", 5, 8000, 0.1f, 0.35f, 180, "ms"));
    g->addChild (makeFloat ("lfo_rate_hz", "LFO rate", 0.02f, 40, 0.001f, 0.35f, 2.4f, "Hz"));
    g->addChild (makeFloat ("lfo_depth_filter_semis", "LFO1 depth", 0, 36, 0.01f, 1, 8, "st"));
    g->addChild (makeChoice ("lfo1_shape", "LFO1 shape", lfoShapes, 0));
    g->addChild (makeChoice ("lfo2_shape", "LFO2 shape", lfoShapes, 0));
    g->addChild (makeBool ("lfo1_retrigger", "LFO1 retrigger", false));
    g->addChild (makeChoice ("mod_lfo1_dest", "LFO1 target", modDests, 0));
    g->addChild (makeChoice ("mod_lfo2_dest", "LFO2 target", modDests, 1));
    g->addChild (makeFloat ("lfo2_depth_filter_semis", "LFO2 to filter", 0, 36, 0.01f, 1, 0, "st"));
    g->addChild (makeChoice ("sub_octave", "Sub octave", { "-1", "-2" }, 0));
    g->addChild (makeFloat ("sub_level_db", "Sub level", -96, 0, 0.1f, 1, -18, "dB"));
    g->addChild (makeFloat ("noise_level_db", "Noise level", -96, 0, 0.1f, 1, -96, "dB"));
    g->addChild (makeInt ("unison_voices", "Unison voices", 1, KavroSynthPlugin::kMaxUnison, 1));
    g->addChild (makeFloat ("unison_detune_cents", "Unison detune", 0, 40, 0.01f, 1, 8, "ct"));
    g->addChild (makeFloat ("unison_spread_pct", "Unison spread", 0, 100, 0.1f, 1, 25, "%"));
    g->addChild (makeFloat ("filt_env_amount_semis", "Filt env amt", 0, 48, 0.01f, 1, 18, "st"));
    g->addChild (makeFloat ("filt_env_attack_ms", "Filt atk", 0.5f, 4000, 0.1f, 0.35f, 4, "ms"));
    g->addChild (makeFloat ("filt_env_decay_ms", "Filt dec", 0, 4000, 0.1f, 0.35f, 200, "ms"));
    g->addChild (makeFloat ("filt_env_sustain_pct", "Filt sus", 0, 100, 0.1f, 1, 35, "%"));
    g->addChild (makeFloat ("filt_env_release_ms", "Filt rel", 5, 8000, 0.1f, 0.35f, 120, "ms"));
    g->addChild (makeFloat ("lfo2_rate_hz", "LFO2 rate", 0.02f, 40, 0.001f, 0.35f, 0.35f, "Hz"));
    g->addChild (makeFloat ("lfo2_depth_wt", "LFO2 to table", 0, 1, 0.0001f, 1, 0.12f));
    g->addChild (makeFloat ("fx_drive_amount", "Drive", 0, 1, 0.001f, 1, 0));
    g->addChild (makeFloat ("fx_mb_amount", "3-band drive", 0, 1, 0.001f, 1, 0));
    g->addChild (makeChoice ("fx_mb_solo", "MB solo band", { "all", "low", "mid", "high" }, 0));
    g->addChild (makeFloat ("fx_eq_low_db", "EQ low", -12, 12, 0.01f, 1, 0, "dB"));
    g->addChild (makeFloat ("fx_eq_mid_db", "EQ mid", -12, 12, 0.01f, 1, 0, "dB"));
    g->addChild (makeFloat ("fx_eq_high_db", "EQ high", -12, 12, 0.01f, 1, 0, "dB"));
    g->addChild (makeFloat ("fx_delay_time_ms", "Delay time", 1, 1500, 0.1f, 0.35f, 180, "ms"));
    g->addChild (makeFloat ("fx_delay_feedback_pct", "Delay FB", 0, 90, 0.1f, 1, 28, "%"));
    g->addChild (makeFloat ("fx_delay_mix_pct", "Delay mix", 0, 100, 0.1f, 1, 0, "%"));
    g->addChild (makeFloat ("fx_reverb_room", "Reverb room", 0, 100, 0.1f, 1, 35, "%"));
    g->addChild (makeFloat ("fx_reverb_mix_pct", "Reverb mix", 0, 100, 0.1f, 1, 0, "%"));
    g->addChild (makeChoice ("fx_order", "FX order", { "D-M-E", "E-D-M", "D-E-M", "M-D-E", "E-M-D", "M-E-D", "D-M-E-b", "MB-D-E" }, 0));

    for (int m = 1; m <= 8; ++m)
    {
        const auto id = "macro_0" + juce::String (m);
        g->addChild (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, "Macro " + juce::String (m),
                                                                  juce::NormalisableRange<float> (0, 1, 0.001f, 1), 0.5f));
    }

    g->addChild (makeBool ("arp_enabled", "Arpeggiator", false));
    g->addChild (makeFloat ("arp_rate_hz", "Arp rate", 0.25f, 32, 0.01f, 0.35f, 8, "Hz"));
    g->addChild (makeBool ("fx_drive_bypass", "Drive bypass", true));
    g->addChild (makeBool ("fx_mb_bypass", "MB bypass", true));
    g->addChild (makeBool ("fx_eq_bypass", "EQ bypass", true));
    g->addChild (makeBool ("fx_delay_bypass", "Delay bypass", true));
    g->addChild (makeBool ("fx_reverb_bypass", "Reverb bypass", true));
    g->addChild (makeBool ("bypass", "Bypass", false));
    g->addChild (makeChoice ("osc2_engine", "OSC B engine", { "off", "Saw", "Square", "Sine", "Triangle", "Wavetable" }, 0));
    g->addChild (makeFloat ("osc2_level_db", "OSC B level", -60, 0, 0.1f, 2.5f, -12, "dB"));
    g->addChild (makeInt ("osc2_coarse_st", "OSC B coarse", -24, 24, 0));
    g->addChild (makeFloat ("osc2_fine_cents", "OSC B fine", -100, 100, 0.1f, 1, 0, "ct"));
    g->addChild (makeFloat ("osc2_wt_pos", "OSC B wt pos", 0, 1, 0.001f, 1, 0));
    g->addChild (makeFloat ("fm_amount", "FM amount", 0, 1, 0.001f, 1, 0));
    g->addChild (makeChoice ("fm_mode", "FM mode", { "off", "A<-B", "B<-A" }, 0));
    g->addChild (makeChoice ("drive_shape", "Drive shape", { "Soft", "HardClip", "Fold", "Asym", "Bitcrush", "Rectify", "SineFold", "Tube" }, 0));
    g->addChild (makeFloat ("filter_keytrack_pct", "Filter keytrack", 0, 100, 1, 1, 0, "%"));
    g->addChild (makeFloat ("pitch_env_amount_st", "Pitch env amt", -24, 24, 0.1f, 1, 0, "st"));
    g->addChild (makeFloat ("pitch_env_attack_ms", "Pitch env atk", 0.5f, 500, 0.1f, 0.4f, 5, "ms"));
    g->addChild (makeFloat ("pitch_env_decay_ms", "Pitch env dec", 5, 2000, 0.1f, 0.4f, 100, "ms"));
    g->addChild (makeChoice ("oversample_mode", "Oversample", { "Off", "2x" }, 0));
    return g;
}
} // namespace

KavroSynthPlugin::KavroSynthPlugin()
    : juce::AudioPluginInstance (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (auto& t : tables)
        t.assign ((size_t) tableSize, 0.0f);

    for (auto& v : publishedSpectrumDb)
        v.store (0.0f);

    for (int i = 0; i < curvePoints; ++i)
    {
        lfo1Curve[(size_t) i].store (0.0f);
        lfo2Curve[(size_t) i].store (0.0f);
    }

    // Every voice filter is second order from the start, so new coefficients never resize it.
    for (auto& v : voices)
    {
        v.filter.reset();
    }

    arpHeld.reserve (128);
    setHostedParameterTree (std::move (*createParameters()));
    cacheParameterPointers();
    rebuildWavetable();

    std::array<float, 8> knots {};

    for (int k = 0; k < 8; ++k)
        knots[(size_t) k] = std::sin ((float) (juce::MathConstants<float>::twoPi * (float) k / 8.0f));

    setLfo1UserKnots (knots);
}

KavroSynthPlugin::~KavroSynthPlugin() = default;

void KavroSynthPlugin::cacheParameterPointers()
{
    parametersById.clear();

    for (auto* p : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);

        if (withId == nullptr)
            continue;

        const auto id = withId->getParameterID();

        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parametersById.emplace (id, ranged);
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
        auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
        auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
        auto* n = dynamic_cast<juce::AudioParameterInt*> (p);

        const std::pair<const char*, juce::AudioParameterFloat**> floats[] = {
            { "master_volume_db", &masterVolumeDb }, { "wavetable_position", &wavetablePosition },
            { "filter_cutoff_hz", &filterCutoffHz }, { "filter_resonance", &filterResonance },
            { "filter_input_drive", &filterInputDrive }, { "warp_amount", &warpAmount },
            { "amp_attack_ms", &ampAttackMs }, { "amp_decay_ms", &ampDecayMs }, { "amp_sustain_pct", &ampSustainPct },
            { "amp_release_ms", &ampReleaseMs }, { "lfo_rate_hz", &lfoRateHz },
            { "lfo_depth_filter_semis", &lfoDepthFilterSemis }, { "lfo2_depth_filter_semis", &lfo2DepthFilterSemis },
            { "sub_level_db", &subLevelDb }, { "noise_level_db", &noiseLevelDb },
            { "unison_detune_cents", &unisonDetuneCents }, { "unison_spread_pct", &unisonSpreadPct },
            { "filt_env_amount_semis", &filtEnvAmountSemis }, { "filt_env_attack_ms", &filtEnvAttackMs },
            { "filt_env_decay_ms", &filtEnvDecayMs }, { "filt_env_sustain_pct", &filtEnvSustainPct },
            { "filt_env_release_ms", &filtEnvReleaseMs }, { "lfo2_rate_hz", &lfo2RateHz }, { "lfo2_depth_wt", &lfo2DepthWt },
            { "fx_drive_amount", &fxDriveAmount }, { "fx_mb_amount", &fxMbAmount }, { "fx_eq_low_db", &fxEqLowDb },
            { "fx_eq_mid_db", &fxEqMidDb }, { "fx_eq_high_db", &fxEqHighDb }, { "fx_delay_time_ms", &fxDelayTimeMs },
            { "fx_delay_feedback_pct", &fxDelayFeedbackPct }, { "fx_delay_mix_pct", &fxDelayMixPct },
            { "fx_reverb_room", &fxReverbRoom }, { "fx_reverb_mix_pct", &fxReverbMixPct }, { "arp_rate_hz", &arpRateHz },
            { "osc2_level_db", &osc2LevelDb }, { "osc2_fine_cents", &osc2FineCents }, { "osc2_wt_pos", &osc2WtPos },
            { "fm_amount", &fmAmount }, { "filter_keytrack_pct", &filterKeytrackPct },
            { "pitch_env_amount_st", &pitchEnvAmountSt }, { "pitch_env_attack_ms", &pitchEnvAttackMs },
            { "pitch_env_decay_ms", &pitchEnvDecayMs },
            { "macro_01", &macros[0] }, { "macro_02", &macros[1] }, { "macro_03", &macros[2] }, { "macro_04", &macros[3] },
            { "macro_05", &macros[4] }, { "macro_06", &macros[5] }, { "macro_07", &macros[6] }, { "macro_08", &macros[7] },
        };
        const std::pair<const char*, juce::AudioParameterChoice**> choices[] = {
            { "osc_engine", &oscEngine }, { "filter_type", &filterType }, { "warp_mode", &warpMode },
            { "lfo1_shape", &lfo1Shape }, { "lfo2_shape", &lfo2Shape }, { "mod_lfo1_dest", &modLfo1Dest },
            { "mod_lfo2_dest", &modLfo2Dest }, { "sub_octave", &subOctave }, { "fx_mb_solo", &fxMbSolo },
            { "fx_order", &fxOrder }, { "osc2_engine", &osc2Engine }, { "fm_mode", &fmMode },
            { "drive_shape", &driveShape }, { "oversample_mode", &oversampleMode },
        };
        const std::pair<const char*, juce::AudioParameterBool**> bools[] = {
            { "lfo1_retrigger", &lfo1Retrigger }, { "fx_drive_bypass", &fxDriveBypass }, { "fx_mb_bypass", &fxMbBypass },
            { "fx_eq_bypass", &fxEqBypass }, { "fx_delay_bypass", &fxDelayBypass }, { "fx_reverb_bypass", &fxReverbBypass },
            { "arp_enabled", &arpEnabled }, { "bypass", &bypassParam },
        };
        const std::pair<const char*, juce::AudioParameterInt**> ints[] = { { "unison_voices", &unisonVoices },
                                                                          { "osc2_coarse_st", &osc2CoarseSt } };

        for (auto& [name, ptr] : floats)
            if (id == name && *ptr == nullptr) *ptr = f;
        for (auto& [name, ptr] : choices)
            if (id == name && *ptr == nullptr) *ptr = c;
        for (auto& [name, ptr] : bools)
            if (id == name && *ptr == nullptr) *ptr = b;
        for (auto& [name, ptr] : ints)
            if (id == name && *ptr == nullptr) *ptr = n;
    }
}

juce::RangedAudioParameter* KavroSynthPlugin::findParameter (const juce::String& id) const
{
    const auto found = parametersById.find (id);
    return found != parametersById.end() ? found->second : nullptr;
}

void KavroSynthPlugin::setPlain (const juce::String& id, float plain)
{
    if (auto* p = findParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

bool KavroSynthPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return ! layout.outputBuses.isEmpty() && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void KavroSynthPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    plugins::InternalStockPlugins::fillSynthDescription (d);
}

int KavroSynthPlugin::countActiveVoices() const noexcept
{
    int n = 0;

    for (auto& v : voices)
        n += v.active ? 1 : 0;

    return n;
}

//==============================================================================
void KavroSynthPlugin::setLfo1UserKnots (const std::array<float, 8>& knots) noexcept
{
    std::array<float, 8> k {};

    for (size_t i = 0; i < 8; ++i)
        k[i] = std::isfinite (knots[i]) ? juce::jlimit (-1.0f, 1.0f, knots[i]) : 0.0f;

    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            lfo1Curve[(size_t) (8 * i + j)].store (k[(size_t) i] * (1.0f - (float) j / 8.0f) + k[(size_t) ((i + 1) % 8)] * ((float) j / 8.0f),
                                                   std::memory_order_relaxed);
}

std::array<float, 8> KavroSynthPlugin::getLfo1BreakpointValues() const noexcept
{
    std::array<float, 8> k {};

    for (size_t i = 0; i < 8; ++i)
        k[i] = lfo1Curve[i * 8].load (std::memory_order_relaxed);

    return k;
}

float KavroSynthPlugin::getLfoCurvePoint (int lfo, int index) const noexcept
{
    const auto& curve = lfo == 0 ? lfo1Curve : lfo2Curve;
    return curve[(size_t) juce::jlimit (0, curvePoints - 1, index)].load (std::memory_order_relaxed);
}

//==============================================================================
void KavroSynthPlugin::getOutputSpectrumDb (const float* frequencies, float* out, int count) const noexcept
{
    if (frequencies == nullptr || out == nullptr)
        return;

    for (int i = 0; i < count; ++i)
    {
        const auto f = frequencies[i];
        const auto x = f < 20.0f || ! std::isfinite (f) ? 0.0f : std::log (juce::jmin (f, 20000.0f) / 20.0f) / 6.9077554f * 255.0f;
        const auto g = juce::jlimit (0, 254, (int) x);
        const auto a = publishedSpectrumDb[(size_t) g].load (std::memory_order_relaxed);
        const auto b = publishedSpectrumDb[(size_t) g + 1].load (std::memory_order_relaxed);
        out[i] = a + (b - a) * (x - (float) g);
    }
}
} // namespace kavrodaw::stock
