#include "ai/actions/SamplerPadMap.h"

#include <cstdlib>

#include "ai/registry/ToolSupport.h"
#include "library/catalogue/SampleLibraryDatabase.h"
#include "model/Track.h"
#include "plugins/PluginHost.h"
#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <map>

namespace kavrodaw::ai
{
GmRole guessRoleFromText (juce::StringRef name, juce::StringRef extra)
{
    const auto text = (juce::String (name) + " " + juce::String (extra)).toLowerCase();
    const auto has = [&text] (const char* word) { return text.contains (word); };

    if (has ("kick") || has ("bd"))
        return GmRole::kick;
    if (has ("808") && ! has ("snare"))
        return GmRole::eightOhEight;
    if (has ("snare") || has ("snr"))
        return GmRole::snare;
    if (has ("clap"))
        return GmRole::clap;
    if (has ("open") && (has ("hat") || has ("ohh")))
        return GmRole::openHat;
    if (has ("closed") && (has ("hat") || has ("chh") || has ("hh")))
        return GmRole::closedHat;
    if (has ("pedal") && has ("hat"))
        return GmRole::pedalHat;
    if (has ("ride"))
        return GmRole::ride;
    if (has ("crash") || has ("cymbal"))
        return GmRole::crash;
    if (has ("hi") && has ("tom"))
        return GmRole::hiTom;
    if (has ("mid") && has ("tom"))
        return GmRole::midTom;
    if (has ("tom"))
        return GmRole::lowTom;
    if (has ("perc") || has ("shaker") || has ("rim"))
        return GmRole::perc;
    if (has ("fx") || has ("riser") || has ("impact"))
        return GmRole::fx;
    return GmRole::unknown;
}

juce::String roleName (GmRole role)
{
    return gmRoleName ((int) role);
}

bool withPadSampler (model::Track& track, const std::function<void (stock::KavroSamplerPlugin&)>& fn)
{
    bool found = false;
    track.ifInstrumentHostLoaded ([&] (plugins::PluginHost& host)
    {
        if (auto* sampler = dynamic_cast<stock::KavroSamplerPlugin*> (host.getInstanceForOwner()))
        {
            found = true;
            if (fn)
                fn (*sampler);
        }
    });
    return found;
}

SamplerPads readSamplerPads (const stock::KavroSamplerPlugin& sampler)
{
    SamplerPads pads;
    for (int pad = 0; pad < (int) pads.size(); ++pad)
    {
        int frames = 0;
        sampler.peekSampleForPadForUi (pad, pads[(size_t) pad].path, frames);
        pads[(size_t) pad].triggerNote = sampler.getTriggerNoteForPad (pad);
    }
    return pads;
}

std::optional<SamplerPads> readSamplerPads (model::Track& track)
{
    std::optional<SamplerPads> pads;
    withPadSampler (track, [&pads] (stock::KavroSamplerPlugin& sampler) { pads = readSamplerPads (sampler); });
    return pads;
}

PadMapResult buildPadMap (const SamplerPads& pads, const library::SampleLibraryDatabase* library)
{
    PadMapResult result;
    std::array<bool, numGmRoles> taken {};

    for (int pad = 0; pad < (int) pads.size(); ++pad)
    {
        const auto& info = pads[(size_t) pad];
        if (info.path.isEmpty())
            continue;

        const auto name = juce::File (info.path).getFileNameWithoutExtension();
        juce::String extra;
        if (library != nullptr)
            if (const auto row = library->getByPath (info.path); row.has_value() && row->tags.has_value())
                extra = *row->tags;

        const auto role = guessRoleFromText (name, extra);
        const auto slot = (size_t) role;
        if (role == GmRole::unknown || slot >= taken.size() || taken[slot])
            continue;

        taken[slot] = true;
        result.notesByRole[slot] = info.triggerNote;
        result.entries.push_back ({ pad, role, info.triggerNote });
    }
    return result;
}

PadMapResult buildSamplerPadMap (const stock::KavroSamplerPlugin& sampler, const library::SampleLibraryDatabase* library)
{
    return buildPadMap (readSamplerPads (sampler), library);
}

int padNoteForDrumNote (int gmNote, const SamplerPads& pads, const PadMapResult& map)
{
    for (const auto& entry : map.entries)
        if (kGmRoleTable[(size_t) entry.role].gmNote == gmNote)
            return entry.triggerNote;

    int best = -1;
    for (const auto& pad : pads)
        if (pad.path.isNotEmpty() && pad.triggerNote >= 0 && pad.triggerNote <= 127
            && (best < 0 || std::abs (pad.triggerNote - gmNote) < std::abs (best - gmNote)
                || (std::abs (pad.triggerNote - gmNote) == std::abs (best - gmNote) && pad.triggerNote < best)))
            best = pad.triggerNote;
    return best >= 0 ? best : gmNote;
}

juce::var buildDrumMapBodyObject (const PadMapResult& map)
{
    if (map.entries.empty())
        return {};

    auto* object = new juce::DynamicObject();
    const juce::var result (object);
    for (const auto& entry : map.entries)
        object->setProperty (roleName (entry.role), entry.triggerNote);
    return result;
}

void applyPadRemap (juce::var& notes, const PadMapResult& map)
{
    auto* list = notes.getArray();
    if (list == nullptr || map.entries.empty())
        return;

    const auto gm = defaultGmDrumMap();
    std::map<int, int> table;
    for (size_t role = 1; role < gm.size(); ++role)
        if (gm[role] >= 0 && gm[role] != map.notesByRole[role])
            table[gm[role]] = map.notesByRole[role];

    if (table.empty())
        return;

    for (auto& element : *list)
    {
        auto* object = element.getDynamicObject();
        if (object == nullptr || element.isArray())
            continue;
        const auto note = object->getProperty ("note");
        if (note.isVoid() || note.isArray() || note.isObject())
            continue;
        const auto number = tools::toInt ((double) note);
        if (! number.has_value())
            continue;
        if (const auto it = table.find (*number); it != table.end())
            object->setProperty ("note", it->second);
    }
}
} // namespace kavrodaw::ai
