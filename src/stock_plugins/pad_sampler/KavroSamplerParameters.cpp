#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavrodaw::stock
{
juce::String detail::padId (int pad, const juce::String& name)
{
    return "p" + juce::String (pad) + "_" + name;
}

namespace
{
using padRange = juce::NormalisableRange<float>;

/** A pad parameter's id. Every sampler's parameters have the same ids: each is written once in
    the process and shared (a String shares its text), not written anew for every sampler made. */
juce::ParameterID padParameterId (int pad, const char* suffix)
{
    static std::mutex lock;
    static std::map<std::pair<int, std::string_view>, juce::String> written;
    const std::lock_guard held (lock);
    auto [found, added] = written.try_emplace ({ pad, std::string_view (suffix) });
    if (added)
        found->second = detail::padId (pad, suffix);
    return { found->second, 1 };
}

std::unique_ptr<juce::AudioParameterFloat> padMakeFloat (int pad, const char* suffix, const char* name, padRange range,
                                                      float defaultValue, const char* label = "")
{
    return std::make_unique<juce::AudioParameterFloat> (padParameterId (pad, suffix), name, range,
                                                        defaultValue, juce::AudioParameterFloatAttributes().withLabel (label));
}

/** Adds a parameter to its group and keeps a pointer to it in the pad's record. */
template <typename Parameter>
void padAdd (juce::AudioProcessorParameterGroup& group, Parameter*& field, std::unique_ptr<Parameter> parameter)
{
    field = parameter.get();
    group.addChild (std::move (parameter));
}

std::unique_ptr<juce::AudioProcessorParameterGroup> padBuildPerPadGroup (int pad, detail::SamplerPadParamPtrs& r,
                                                                      const juce::StringArray& playModes,
                                                                      const juce::StringArray& filterTypes,
                                                                      const juce::StringArray& lfoShapes,
                                                                      const juce::StringArray& lfoTargets,
                                                                      const juce::StringArray& rrModes)
{
    auto group = std::make_unique<juce::AudioProcessorParameterGroup> ("pad_" + juce::String (pad),
                                                                       "Pad " + juce::String (pad + 1), "|");
    auto& g = *group;
    auto id = [pad] (const char* suffix) { return padParameterId (pad, suffix); };

    padAdd (g, r.triggerNote, std::make_unique<juce::AudioParameterInt> (id ("trigger_note"), "Trigger MIDI note", 0, 127, 36 + pad));
    padAdd (g, r.volumeDb, padMakeFloat (pad, "volume_db", "Pad volume", { -48.0f, 12.0f, 0.1f, 1.0f }, 0.0f, "dB"));
    padAdd (g, r.attackMs, padMakeFloat (pad, "attack_ms", "Attack", { 0.5f, 5000.0f, 0.1f, 0.35f }, 0.5f, "ms"));
    padAdd (g, r.decayMs, padMakeFloat (pad, "decay_ms", "Decay", { 0.0f, 5000.0f, 0.1f, 0.35f }, 0.0f, "ms"));
    padAdd (g, r.sustainPct, padMakeFloat (pad, "sustain_pct", "Sustain", { 0.0f, 100.0f, 0.1f, 1.0f }, 100.0f, "%"));
    padAdd (g, r.releaseMs, padMakeFloat (pad, "release_ms", "Release", { 5.0f, 10000.0f, 0.1f, 0.35f }, 20.0f, "ms"));
    padAdd (g, r.fineTuneCents, padMakeFloat (pad, "fine_tune_cents", "Fine", { -100.0f, 100.0f, 0.1f, 1.0f }, 0.0f, "ct"));
    padAdd (g, r.filterCutoffHz, padMakeFloat (pad, "filter_cutoff_hz", "Filter", { 20.0f, 20000.0f, 1.0f, 0.25f }, 20000.0f, "Hz"));
    padAdd (g, r.filterResonance, padMakeFloat (pad, "filter_resonance", "Resonance", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    padAdd (g, r.filterType, std::make_unique<juce::AudioParameterChoice> (id ("filter_type"), "Filter type", filterTypes, 0));
    padAdd (g, r.lfoShape, std::make_unique<juce::AudioParameterChoice> (id ("lfo_shape"), "LFO shape", lfoShapes, 0));
    padAdd (g, r.lfoRate, padMakeFloat (pad, "lfo_rate", "LFO rate", { 0.01f, 20.0f, 0.01f, 0.4f }, 1.0f, "Hz"));
    padAdd (g, r.lfoAmount, padMakeFloat (pad, "lfo_amount", "LFO amount", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    padAdd (g, r.lfoTarget, std::make_unique<juce::AudioParameterChoice> (id ("lfo_target"), "LFO target", lfoTargets, 2));
    padAdd (g, r.velToFilter, padMakeFloat (pad, "vel_to_filter", "Vel->Filter", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    padAdd (g, r.sampleStartNorm, padMakeFloat (pad, "sample_start_norm", "Start", { 0.0f, 1.0f, 0.0001f, 1.0f }, 0.0f));
    padAdd (g, r.sampleEndNorm, padMakeFloat (pad, "sample_end_norm", "End", { 0.0f, 1.0f, 0.0001f, 1.0f }, 1.0f));
    padAdd (g, r.pan, padMakeFloat (pad, "pan", "Pan", { -1.0f, 1.0f, 0.01f, 1.0f }, 0.0f));
    padAdd (g, r.loopEnabled, std::make_unique<juce::AudioParameterBool> (id ("loop_enabled"), "Loop", false));
    padAdd (g, r.loopStartNorm, padMakeFloat (pad, "loop_start_norm", "Loop start", { 0.0f, 1.0f, 0.0001f, 1.0f }, 0.25f));
    padAdd (g, r.loopEndNorm, padMakeFloat (pad, "loop_end_norm", "Loop end", { 0.0f, 1.0f, 0.0001f, 1.0f }, 0.75f));
    padAdd (g, r.playbackMode, std::make_unique<juce::AudioParameterChoice> (id ("playback_mode"), "Play mode", playModes, 0));
    padAdd (g, r.reverse, std::make_unique<juce::AudioParameterBool> (id ("reverse"), "Reverse", false));
    padAdd (g, r.chokeGroup, std::make_unique<juce::AudioParameterInt> (id ("choke_group"), "Choke group", 0, 8, 0));
    padAdd (g, r.rrMode, std::make_unique<juce::AudioParameterChoice> (id ("rr_mode"), "RR mode", rrModes, 0));
    padAdd (g, r.driveAmount, padMakeFloat (pad, "drive_amount", "Drive", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    padAdd (g, r.driveType, std::make_unique<juce::AudioParameterChoice> (id ("drive_type"), "Drive type",
                                                                        juce::StringArray { "Soft", "Hard", "Tube" }, 0));
    padAdd (g, r.driveMix, padMakeFloat (pad, "drive_mix", "Drive mix", { 0.0f, 1.0f, 0.001f, 1.0f }, 1.0f));
    padAdd (g, r.eqLowDb, padMakeFloat (pad, "eq_low_db", "EQ Low", { -18.0f, 18.0f, 0.1f, 1.0f }, 0.0f, "dB"));
    padAdd (g, r.eqMidDb, padMakeFloat (pad, "eq_mid_db", "EQ Mid", { -18.0f, 18.0f, 0.1f, 1.0f }, 0.0f, "dB"));
    padAdd (g, r.eqHighDb, padMakeFloat (pad, "eq_high_db", "EQ High", { -18.0f, 18.0f, 0.1f, 1.0f }, 0.0f, "dB"));
    padAdd (g, r.sendReverb, padMakeFloat (pad, "send_reverb", "Send Reverb", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    padAdd (g, r.sendDelay, padMakeFloat (pad, "send_delay", "Send Delay", { 0.0f, 1.0f, 0.001f, 1.0f }, 0.0f));
    return group;
}
} // namespace

void KavroSamplerPlugin::buildParameterTree()
{
    juce::AudioProcessorParameterGroup root ("kavro_sampler", "Kavro Sampler", "|");

    padAdd (root, masterVolumeParam,
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "master_volume_db", 1 }, "Master",
                                                         padRange { -48.0f, 12.0f, 0.1f, 1.0f }, 0.0f,
                                                         juce::AudioParameterFloatAttributes().withLabel ("dB")));
    padAdd (root, selectedPadParam,
            std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "selected_pad", 1 }, "CC target pad", 0, 15, 0));
    padAdd (root, monoModeParam,
            std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "mono_mode", 1 }, "Mono (one voice / pad)", false));
    padAdd (root, bypassParam, std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));

    const juce::StringArray playModes { "One-shot", "Gate" }, filterTypes { "LPF", "HPF", "BPF", "Notch" },
        lfoShapes { "Sine", "Tri", "Sq", "Saw", "Rnd" }, lfoTargets { "Pitch", "Volume", "Filter" },
        rrModes { "Cycle", "Random" };

    for (int pad = 0; pad < numPads; ++pad)
        root.addChild (padBuildPerPadGroup (pad, padParams[(size_t) pad], playModes, filterTypes, lfoShapes, lfoTargets, rrModes));

    setHostedParameterTree (std::move (root));
}

namespace
{
/** Each parameter's index by its id, made from the first sampler's parameters and kept for
    every sampler after it, which builds the same tree. */
const std::unordered_map<juce::String, size_t>& indexOfIds (const std::vector<juce::RangedAudioParameter*>& parameters)
{
    static const auto index = [&parameters]
    {
        std::unordered_map<juce::String, size_t> ids;
        ids.reserve (parameters.size());
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i] != nullptr)
                ids.emplace (parameters[i]->getParameterID(), i);
        return ids;
    }();
    return index;
}
} // namespace

void KavroSamplerPlugin::cacheParameterPointers()
{
    // The typed pointers were kept as the tree was built; what is left is the index by id.
    const auto& parameters = getParameters();
    parametersInOrder.clear();
    parametersInOrder.reserve ((size_t) parameters.size());

    for (auto* p : parameters)
        parametersInOrder.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));
    (void) indexOfIds (parametersInOrder);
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
    const auto& index = indexOfIds (parametersInOrder);
    const auto found = index.find (id);
    if (found == index.end())
        return nullptr; // no sampler has it
    if (found->second < parametersInOrder.size())
        if (auto* p = parametersInOrder[found->second]; p != nullptr && p->getParameterID() == id)
            return p;
    // Only a sampler whose parameters were not laid out as the first's would come here.
    for (auto* p : parametersInOrder)
        if (p != nullptr && p->getParameterID() == id)
            return p;
    return nullptr;
}
} // namespace kavrodaw::stock
