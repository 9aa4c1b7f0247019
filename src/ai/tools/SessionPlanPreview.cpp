#include "ai/tools/SessionPlanPreview.h"

#include "ai/registry/TextMatch.h"
#include "ai/registry/ToolSupport.h"
#include "plugins/PluginManager.h"

#include <set>

namespace kavrodaw::ai
{
std::atomic<bool> gSessionPluginPlanPreviewMode { false };

namespace
{
    /** The value of the first key the object has (a null value counts); void when it has none. */
    juce::var firstOf (const juce::DynamicObject& o, std::initializer_list<const char*> keys)
    {
        for (const auto* key : keys)
            if (o.hasProperty (key))
                return o.getProperty (key);
        return {};
    }

    bool hasAny (const juce::DynamicObject& o, std::initializer_list<const char*> keys)
    {
        for (const auto* key : keys)
            if (o.hasProperty (key))
                return true;
        return false;
    }

    std::vector<juce::String> texts (const juce::var& value)
    {
        std::vector<juce::String> result;
        if (const auto* array = value.getArray())
            for (const auto& item : *array)
                result.push_back (item.toString());
        else if (value.isString() && value.toString().trim().isNotEmpty())
            result.push_back (value.toString()); // one description, as the schema takes it
        return result;
    }

    int toInt (const juce::var& value)
    {
        const double d = value;
        return std::isfinite (d) ? (int) juce::jlimit (-1.0e6, 1.0e6, d) : 0;
    }

    juce::String startingSettings (const juce::String& pluginName)
    {
        const auto name = pluginName.toLowerCase();
        if (containsAny (name, { "eq", "pro-q" }))
            return "HPF 30Hz, cut -3dB @ 250-350Hz, +2dB presence @ 3-5kHz";
        if (containsAny (name, { "compress", "cla-76", "pro-c" }))
            return "Ratio 4:1, attack 10-30ms, release 80-150ms, GR ~3-6dB";
        if (containsAny (name, { "reverb", "pro-r" }))
            return "Pre-delay 20ms, decay 1.2-2.4s, HPF 180Hz, LPF 8kHz, send -14 to -10dB";
        if (containsAny (name, { "delay", "echoboy", "h-delay" }))
            return "Sync 1/8D or 1/4, feedback 20-35%, HPF 250Hz, LPF 6kHz, send -15 to -9dB";
        if (containsAny (name, { "saturn", "satur", "dist" }))
            return "Drive 2-6dB, mix 10-35%, multiband on highs only for clarity";
        if (containsAny (name, { "de-ess", "pro-ds" }))
            return "Freq 5-8kHz, threshold for 2-4dB reduction";
        if (containsAny (name, { "limit", "pro-l" }))
            return "Ceiling -1.0dBTP, release auto, target -10 to -7 LUFS (draft)";
        return "Use conservative defaults; adjust by ear after rough balance.";
    }

    juce::String chainEntries (const std::vector<model::PluginPreset>& plugins, const std::set<juce::String>& installed)
    {
        juce::StringArray entries;
        for (const auto& p : plugins)
            entries.add (p.displayName + " ["
                         + (installed.count (p.pluginId) > 0 ? "installed" : p.pluginId.isNotEmpty() ? "missing" : "manual") + "]");
        return entries.joinIntoString (" -> ");
    }
} // namespace

bool parseSessionConceptArgsForPreview (const juce::var& args, SessionConcept& plan)
{
    const auto* o = args.getDynamicObject();
    if (o == nullptr)
        return false;

    plan.genre = firstOf (*o, { "genre", "style" }).toString();
    plan.subGenre = firstOf (*o, { "subGenre", "sub_genre" }).toString();
    plan.referenceArtist = firstOf (*o, { "referenceArtist", "reference_artist" }).toString();
    if (o->hasProperty ("tempo"))
    {
        const double tempo = o->getProperty ("tempo");
        plan.tempo = std::isfinite (tempo) ? tempo : 0.0;
    }
    else
    {
        plan.tempo = 120.0;
    }
    plan.key = firstOf (*o, { "key", "musical_key" }).toString();
    if (plan.key.isEmpty())
        plan.key = "C";
    const auto scale = firstOf (*o, { "scale", "noteScale", "note_scale" }).toString().toLowerCase();
    plan.scale = scale.contains ("minor") ? 2 : scale.contains ("pent") ? 5 : 1;

    plan.timeSigNum = toInt (firstOf (*o, { "timeSignatureNum", "time_signature_num", "timeSignatureNumerator" }));
    plan.timeSigDen = toInt (firstOf (*o, { "timeSignatureDen", "time_signature_den", "timeSignatureDenominator" }));
    if (plan.timeSigNum < 1 || plan.timeSigDen < 1)
    {
        auto signature = o->getProperty ("timeSignature");
        if (! ai::isObject (signature) && ! signature.isString())
            signature = o->getProperty ("time_signature");
        if (const auto* s = signature.getDynamicObject())
        {
            plan.timeSigNum = s->hasProperty ("num") ? toInt (s->getProperty ("num")) : 4;
            plan.timeSigDen = s->hasProperty ("denom") ? toInt (s->getProperty ("denom")) : 4;
        }
        else if (const auto written = signature.isString() ? ai::tools::timeSignatureFromText (signature.toString()) : std::nullopt)
        {
            // Text such as "6/8" reads as the numbers it writes.
            plan.timeSigNum = plan.timeSigNum >= 1 ? plan.timeSigNum : written->first;
            plan.timeSigDen = plan.timeSigDen >= 1 ? plan.timeSigDen : written->second;
        }
    }
    if (plan.timeSigNum < 1) plan.timeSigNum = 4;
    if (plan.timeSigDen < 1) plan.timeSigDen = 4;

    plan.instruments.clear();
    if (const auto* array = firstOf (*o, { "instruments", "instrumentTracks", "instrument_tracks" }).getArray())
        for (const auto& entry : *array)
        {
            if (entry.isString())
            {
                plan.instruments.push_back ({ entry.toString(), entry.toString().toLowerCase(), {}, {}, {} });
                continue;
            }
            const auto* e = entry.getDynamicObject();
            if (e == nullptr)
                continue;
            InstrumentConcept instrument;
            instrument.name = firstOf (*e, { "name", "trackName" }).toString();
            instrument.role = firstOf (*e, { "role", "type" }).toString();
            instrument.style = firstOf (*e, { "style", "styleNotes" }).toString();
            instrument.pluginHint = firstOf (*e, { "pluginHint", "plugin_hint" }).toString();
            instrument.serumPreset = hasAny (*e, { "serumPreset", "serum_preset" }) ? firstOf (*e, { "serumPreset", "serum_preset" }).toString()
                                                                                  : juce::String();
            plan.instruments.push_back (instrument);
        }

    plan.vocalTracks.clear();
    if (const auto* array = firstOf (*o, { "vocalTracks", "vocals", "vocal_tracks" }).getArray())
        for (const auto& entry : *array)
            if (const auto* e = entry.getDynamicObject())
                plan.vocalTracks.push_back ({ e->getProperty ("name").toString(), e->getProperty ("type").toString(),
                                              texts (e->getProperty ("fxDescription")) });

    plan.buses.clear();
    if (const auto* array = firstOf (*o, { "busStructure", "buses", "bus_structure" }).getArray())
        for (const auto& entry : *array)
            if (const auto* e = entry.getDynamicObject())
                plan.buses.push_back ({ e->getProperty ("name").toString(), e->getProperty ("type").toString(),
                                        texts (e->getProperty ("fxDescription")), texts (e->getProperty ("receivesFrom")) });
    return true;
}

void applyConceptDefaultsForPreview (const juce::String& t, SessionConcept& plan)
{
    if (plan.genre.isEmpty())
        plan.genre = t.contains ("drill") ? "drill" : t.contains ("trap") ? "trap" : (t.contains ("boom bap") || t.contains ("boombap")) ? "boom_bap"
                   : t.contains ("edm") ? "edm" : t.contains ("house") ? "house" : "hiphop";
    if (! (plan.tempo > 0.0))
        plan.tempo = (plan.genre.containsIgnoreCase ("house") || plan.genre.containsIgnoreCase ("edm")) ? 128.0 : 140.0;
    if (plan.instruments.empty())
        plan.instruments = { { "808 Kick", "kick", "punchy", "drum machine", {} }, { "Snare", "snare", "tight", "drum machine", {} },
                             { "Hi-Hats", "hihat", "crisp", "drum machine", {} }, { "808 Bass", "bass", "sub", "bass synth", {} },
                             { "Keys", "chords", "moody", "synth", {} } };
}

juce::String buildSessionPluginPlanReport (const model::SessionTemplate& sessionTemplate, plugins::PluginManager& pluginManager)
{
    std::set<juce::String> installed;
    for (const auto& d : pluginManager.getAllPlugins())
    {
        const auto id = d.fileOrIdentifier.isNotEmpty() ? d.fileOrIdentifier : d.createIdentifierString();
        if (id.isNotEmpty())
            installed.insert (id);
    }

    juce::String text = "Session plugin plan:\n- Instrument tracks:\n";
    for (const auto& track : sessionTemplate.trackTemplates)
    {
        if (track.type != model::TrackType::instrument)
            continue;
        const auto& id = track.instrumentPluginId;
        const juce::String status = installed.count (id) > 0 ? "installed" : id.isNotEmpty() ? "missing" : "unresolved";
        text << "  - " << track.name << ": " << (id.isEmpty() ? juce::String ("none") : track.instrumentPluginName) << " [" << status << "]\n";

        const auto name = track.name.toLowerCase();
        std::vector<const char*> keywords;
        if (containsAny (name, { "kick", "snare", "hat", "drum" }))
            keywords = { "battery", "addictive drums", "superior drummer", "drum" };
        else if (containsAny (name, { "bass", "808", "sub" }))
            keywords = { "sublab", "serum", "vital", "bass" };
        else if (name.contains ("lead"))
            keywords = { "serum", "vital", "omnisphere", "lead", "synth" };
        else if (containsAny (name, { "pad", "chord", "keys" }))
            keywords = { "omnisphere", "diva", "kontakt", "pad", "keys", "synth" };
        else
            keywords = { "serum", "vital", "kontakt", "synth" };

        juce::StringArray alternatives;
        for (const auto* keyword : keywords)
        {
            // Not a name lookup: alternatives the preview suggests by kind, for a reader to choose.
            for (const auto& d : pluginManager.searchPlugins (keyword))
                if (d.isInstrument && alternatives.size() < 3)
                    alternatives.addIfNotAlreadyThere (d.name);
            if (alternatives.size() >= 3)
                break;
        }
        if (! alternatives.isEmpty())
            text << "    Preferred alternatives: " << alternatives.joinIntoString (" | ") << "\n";
        text << "    Instrument macro start: cutoff 3.5kHz, resonance 0.18, attack 8ms, decay 280ms, sustain 0.55, release 140ms\n";

        if (! track.insertPlugins.empty())
        {
            text << "    FX chain: " << chainEntries (track.insertPlugins, installed) << "\n";
            for (const auto& p : track.insertPlugins)
            {
                text << "      " << p.displayName << " params: " << startingSettings (p.displayName) << "\n";
                juce::StringArray effectAlternatives;
                for (const auto& keyword : { p.displayName, juce::String ("compressor"), juce::String ("eq"), juce::String ("reverb"),
                                             juce::String ("delay") })
                {
                    // Not a name lookup: alternatives the preview suggests by kind, for a reader to choose.
                    for (const auto& d : pluginManager.searchPlugins (keyword))
                        if (! d.isInstrument && effectAlternatives.size() < 2)
                            effectAlternatives.addIfNotAlreadyThere (d.name);
                    if (effectAlternatives.size() >= 2)
                        break;
                }
                if (! effectAlternatives.isEmpty())
                    text << "      alternatives: " << effectAlternatives.joinIntoString (" | ") << "\n";
            }
        }
    }

    if (! sessionTemplate.busTemplates.empty())
    {
        text << "- Buses:\n";
        for (const auto& bus : sessionTemplate.busTemplates)
        {
            text << "  - " << bus.name << ": " << (bus.insertPlugins.empty() ? juce::String ("no FX") : chainEntries (bus.insertPlugins, installed)) << "\n";
            for (const auto& p : bus.insertPlugins)
                text << "      " << p.displayName << " params: " << startingSettings (p.displayName) << "\n";
        }
    }

    text << "- Chain options:\n"
         << "  - Default: balanced utility chain.\n"
         << "  - Clean: lighter compression, shorter verbs, lower send levels.\n"
         << "  - Wide: wider chorus/reverb, longer delays, higher aux sends.\n"
         << "  - Punchy: faster attack/release compression and tighter low-end EQ.\n";
    return text.trimEnd();
}
} // namespace kavrodaw::ai
