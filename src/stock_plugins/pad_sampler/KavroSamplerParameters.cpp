#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

namespace kavrodaw::stock
{
juce::String detail::padId (int pad, const juce::String& name)
{
    return "p" + juce::String (pad) + "_" + name;
}

namespace
{
using padRange = juce::NormalisableRange<float>;

std::unique_ptr<juce::AudioParameterFloat> padMakeFloat (int pad, const char* suffix, const char* name, padRange range,
                                                      float defaultValue, const char* label = "")
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { detail::padId (pad, suffix), 1 }, name, range,
                                                        defaultValue, juce::AudioParameterFloatAttributes().withLabel (label));
}

std::unique_ptr<juce::AudioProcessorParameterGroup> padBuildPerPadGroup (int pad, const juce::StringArray& playModes,
                                                                      const juce::StringArray& filterTypes,
                                                                      const juce::StringArray& lfoShapes,
                                                                      const juce::StringArray& lfoTargets,
                                                                      const juce::StringArray& rrModes)
{
    auto group = std::make_unique<juce::AudioProcessorParameterGroup> ("pad_" + juce::String (pad),
                                                                       "Pad " + juce::String (pad + 1), "|");
    auto id = [pad] (const char* suffix) { return juce::ParameterID { detail::padId (pad, suffix), 1 }; };

    group->addChild (std::make_unique<juce::AudioParameterInt> (id ("trigger_note"), "Trigger MIDI note", 0, 127, 36 + pad));
    group->addChild (padMakeFloat (pad, "volume_db", "Pad volume", { -48.0f, 12.0f, 0.1f, 1.0f }, 0.0f, "dB"));
    group->addChild (padMakeFloat (pad, "attack_ms", "Attack", { 0.5f, 5000.0f, 0.1f, 0.35f }, 0.5f, "ms"));
    group->addChild (padMakeFloat (pad, "decay_ms", "Decay", { 0.0f, 5000.0f, 0.1f, 0.35f }, 0.0f, "ms"));
    group->addChild (padMakeFloat (pad, "sustain_pct", "Sustain", { 0.0f, 100.0f, 0.1f, 1.0f }, 100.0f, "%"));
    group->addChild (padMakeFloat (pad, "release_ms", "Release", { 5.0f, 10000.0f, 0.1f, 0.35f }, 20.0f, "ms"));
    group->addChild (padMakeFloat (pad, "fine_tune_cents", "Fine", { -100.0f, 100.0f, 0.1f, 1.0f }, 0.0f, "ct"));
    group->addChild (padMakeFloat (pad, "filter_cutoff_hz", "Filter", { 20.0f, 20000.0f, 1.0f, 0.25f }, 20000.0f, "Hz"));
    group->addChild (padMakeFloat (pad, "filter_resonance", "Resonance", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    group->addChild (std::make_unique<juce::AudioParameterChoice> (id ("filter_type"), "Filter type", filterTypes, 0));
    group->addChild (std::make_unique<juce::AudioParameterChoice> (id ("lfo_shape"), "LFO shape", lfoShapes, 0));
    group->addChild (padMakeFloat (pad, "lfo_rate", "LFO rate", { 0.01f, 20.0f, 0.01f, 0.4f }, 1.0f, "Hz"));
    group->addChild (padMakeFloat (pad, "lfo_amount", "LFO amount", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    group->addChild (std::make_unique<juce::AudioParameterChoice> (id ("lfo_target"), "LFO target", lfoTargets, 2));
    group->addChild (padMakeFloat (pad, "vel_to_filter", "Vel->Filter", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    group->addChild (padMakeFloat (pad, "sample_start_norm", "Start", { 0.0f, 1.0f, 0.0001f, 1.0f }, 0.0f));
    group->addChild (padMakeFloat (pad, "sample_end_norm", "End", { 0.0f, 1.0f, 0.0001f, 1.0f }, 1.0f));
    group->addChild (padMakeFloat (pad, "pan", "Pan", { -1.0f, 1.0f, 0.01f, 1.0f }, 0.0f));
    group->addChild (std::make_unique<juce::AudioParameterBool> (id ("loop_enabled"), "Loop", false));
    group->addChild (padMakeFloat (pad, "loop_start_norm", "Loop start", { 0.0f, 1.0f, 0.0001f, 1.0f }, 0.25f));
    group->addChild (padMakeFloat (pad, "loop_end_norm", "Loop end", { 0.0f, 1.0f, 0.0001f, 1.0f }, 0.75f));
    group->addChild (std::make_unique<juce::AudioParameterChoice> (id ("playback_mode"), "Play mode", playModes, 0));
    group->addChild (std::make_unique<juce::AudioParameterBool> (id ("reverse"), "Reverse", false));
    group->addChild (std::make_unique<juce::AudioParameterInt> (id ("choke_group"), "Choke group", 0, 8, 0));
    group->addChild (std::make_unique<juce::AudioParameterChoice> (id ("rr_mode"), "RR mode", rrModes, 0));
    group->addChild (padMakeFloat (pad, "drive_amount", "Drive", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    group->addChild (std::make_unique<juce::AudioParameterChoice> (id ("drive_type"), "Drive type",
                                                                   juce::StringArray { "Soft", "Hard", "Tube" }, 0));
    group->addChild (padMakeFloat (pad, "drive_mix", "Drive mix", { 0.0f, 1.0f, 0.001f, 1.0f }, 1.0f));
    group->addChild (padMakeFloat (pad, "eq_low_db", "EQ Low", { -18.0f, 18.0f, 0.1f, 1.0f }, 0.0f, "dB"));
    group->addChild (padMakeFloat (pad, "eq_mid_db", "EQ Mid", { -18.0f, 18.0f, 0.1f, 1.0f }, 0.0f, "dB"));
    group->addChild (padMakeFloat (pad, "eq_high_db", "EQ High", { -18.0f, 18.0f, 0.1f, 1.0f }, 0.0f, "dB"));
    group->addChild (padMakeFloat (pad, "send_reverb", "Send Reverb", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    group->addChild (padMakeFloat (pad, "send_delay", "Send Delay", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    return group;
}
} // namespace

void KavroSamplerPlugin::buildParameterTree()
{
    juce::AudioProcessorParameterGroup root ("kavro_sampler", "Kavro Sampler", "|");

    root.addChild (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "master_volume_db", 1 }, "Master",
                                                                padRange { -48.0f, 12.0f, 0.1f, 1.0f }, 0.0f,
                                                                juce::AudioParameterFloatAttributes().withLabel ("dB")));
    root.addChild (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "selected_pad", 1 }, "CC target pad", 0, 15, 0));
    root.addChild (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "mono_mode", 1 }, "Mono (one voice / pad)", false));
    root.addChild (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));

    const juce::StringArray playModes { "One-shot", "Gate" }, filterTypes { "LPF", "HPF", "BPF", "Notch" },
        lfoShapes { "Sine", "Tri", "Sq", "Saw", "Rnd" }, lfoTargets { "Pitch", "Volume", "Filter" },
        rrModes { "Cycle", "Random" };

    for (int pad = 0; pad < numPads; ++pad)
        root.addChild (padBuildPerPadGroup (pad, playModes, filterTypes, lfoShapes, lfoTargets, rrModes));

    setHostedParameterTree (std::move (root));
}

void KavroSamplerPlugin::cacheParameterPointers()
{
    for (auto& record : padParams)
        record = {};
    parametersById.clear();

    for (auto* p : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);

        if (withId == nullptr)
            continue;

        const auto id = withId->getParameterID();

        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parametersById.emplace (id, ranged);

        if (id == "master_volume_db")  masterVolumeParam = dynamic_cast<juce::AudioParameterFloat*> (p);
        else if (id == "selected_pad") selectedPadParam = dynamic_cast<juce::AudioParameterInt*> (p);
        else if (id == "mono_mode")    monoModeParam = dynamic_cast<juce::AudioParameterBool*> (p);
        else if (id == "bypass")       bypassParam = dynamic_cast<juce::AudioParameterBool*> (p);
        else if (id.startsWith ("p") && id.containsChar ('_'))
        {
            const auto k = id.indexOfChar ('_');

            if (k > 1)
            {
                const auto pad = id.substring (1, k).getIntValue();

                if (pad >= 0 && pad < numPads)
                    cachePerPadPointers (pad, *withId, id.substring (k + 1));
            }
        }
    }
}

void KavroSamplerPlugin::cachePerPadPointers (int pad, juce::AudioProcessorParameterWithID& parameter, const juce::String& name)
{
    auto& r = padParams[(size_t) pad];
    auto* p = &parameter;

    auto set = [&] (auto*& field, const char* suffix)
    {
        if (name == suffix)
            field = dynamic_cast<std::remove_reference_t<decltype (field)>> (p);
    };

    set (r.triggerNote, "trigger_note");         set (r.volumeDb, "volume_db");
    set (r.attackMs, "attack_ms");               set (r.decayMs, "decay_ms");
    set (r.sustainPct, "sustain_pct");           set (r.releaseMs, "release_ms");
    set (r.filterCutoffHz, "filter_cutoff_hz");  set (r.filterResonance, "filter_resonance");
    set (r.fineTuneCents, "fine_tune_cents");    set (r.sampleStartNorm, "sample_start_norm");
    set (r.sampleEndNorm, "sample_end_norm");    set (r.loopStartNorm, "loop_start_norm");
    set (r.loopEndNorm, "loop_end_norm");        set (r.loopEnabled, "loop_enabled");
    set (r.pan, "pan");                          set (r.playbackMode, "playback_mode");
    set (r.filterType, "filter_type");           set (r.lfoShape, "lfo_shape");
    set (r.lfoRate, "lfo_rate");                 set (r.lfoAmount, "lfo_amount");
    set (r.lfoTarget, "lfo_target");             set (r.velToFilter, "vel_to_filter");
    set (r.reverse, "reverse");                  set (r.chokeGroup, "choke_group");
    set (r.rrMode, "rr_mode");                   set (r.driveAmount, "drive_amount");
    set (r.driveType, "drive_type");             set (r.driveMix, "drive_mix");
    set (r.eqLowDb, "eq_low_db");                set (r.eqMidDb, "eq_mid_db");
    set (r.eqHighDb, "eq_high_db");              set (r.sendReverb, "send_reverb");
    set (r.sendDelay, "send_delay");
}

const detail::SamplerPadParamPtrs* KavroSamplerPlugin::getPadParams (int pad) const noexcept
{
    return pad >= 0 && pad < numPads ? &padParams[(size_t) pad] : nullptr;
}

int KavroSamplerPlugin::getTriggerNoteForPad (int pad) const
{
    if (pad < 0 || pad >= numPads || padParams[(size_t) pad].triggerNote == nullptr)
        return -1;

    return juce::roundToInt (padParams[(size_t) pad].triggerNote->get());
}

void KavroSamplerPlugin::setTriggerNoteForPad (int pad, int note)
{
    if (pad < 0 || pad >= numPads)
        return;

    if (auto* p = padParams[(size_t) pad].triggerNote)
        p->setValueNotifyingHost (p->convertTo0to1 ((float) juce::jlimit (0, 127, note)));
}

juce::RangedAudioParameter* KavroSamplerPlugin::findParameter (const juce::String& id) const
{
    const auto found = parametersById.find (id);
    return found != parametersById.end() ? found->second : nullptr;
}
} // namespace kavrodaw::stock
