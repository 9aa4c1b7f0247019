#include "ai/generators/SessionTemplateBuilder.h"

#include "ai/registry/NameResolver.h"
#include "app/NameText.h"
#include "plugins/PluginManager.h"

#include <functional>
#include <initializer_list>

namespace kavrodaw::ai
{
namespace sessionbuilder
{
namespace
{
using plugins::PluginCategory;
using plugins::PluginDescription;
using Terms = std::vector<juce::String>;

/** "No category": one past the last named one. */
constexpr auto noCategory = PluginCategory::Other;

bool containsAny (const juce::String& lowerText, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (lowerText.contains (word))
            return true;
    return false;
}

bool isFound (const PluginDescription& d) { return d.name.isNotEmpty() || d.fileOrIdentifier.isNotEmpty(); }

bool isDrumRole (const juce::String& role)
{
    return containsAny (role.toLowerCase(), { "kick", "snare", "hihat", "hat", "perc", "drum" });
}

bool isBassRole (const juce::String& role) { return containsAny (role.toLowerCase(), { "bass", "808", "sub" }); }

/** The plug-in of the list a wished product name reaches through the resolver (its whole
    name, else the one entry that holds it; several that hold it reach none): earlier names win. */
PluginDescription firstInstrumentsMatching (const juce::Array<PluginDescription>& list, const Terms& names)
{
    std::vector<NameCandidate> candidates;
    for (const auto& d : list)
        candidates.push_back (NameCandidate::of (d.name));
    for (const auto& name : names)
        if (const auto found = NameResolver::reaches (name, candidates, NameReach::oneHolder); found.found())
            return list.getReference (found.index());
    return {};
}

/** The first catalogue search result, term by term, whose instrument flag is the one wanted. */
PluginDescription firstMatchingSearch (const plugins::PluginManager& manager, const Terms& terms, bool wantInstrument)
{
    for (const auto& term : terms)
        // Not a name lookup: the builder's own words for a kind of plug-in ("drum", "synth",
        // "compressor"), a pick among those of that kind when no plug-in was named.
        for (const auto& d : manager.searchPlugins (term.toLowerCase()))
            if (d.isInstrument == wantInstrument)
                return d;
    return {};
}

/** The installed plug-in the plan names by its whole name, through the resolver, when it is
    of the kind wanted; else the empty description (a word for a kind of plug-in, or a part of
    a name, is left to the builder's own picks, and the answer names what they chose). */
PluginDescription namedInPlan (plugins::PluginManager& manager, const juce::String& given, bool wantInstrument)
{
    if (given.trim().isEmpty())
        return {};
    std::vector<PluginDescription> catalogue;
    const auto found = NameResolver::findInstalledPlugin (&manager, given, catalogue);
    if (! found.found())
        return {};
    const auto& d = catalogue[(size_t) found.index()];
    if (d.isInstrument != wantInstrument || NameText::key (d.name) != NameText::key (given))
        return {};
    return d;
}

juce::Colour chooseColor (const juce::String& lowerGenre, const juce::String& role, int& drumIndex, int& bassIndex,
                          int& otherIndex, int& vocalIndex, int& busIndex)
{
    // Per palette set: drums (2), bass (1), other (2), vocals (2), buses (2).
    struct Palette
    {
        juce::uint32 drums[2], bass, other[2], vocals[2], buses[2];
    };
    static constexpr Palette trapOrDrill { { 0xff7d1c1c, 0xff8d4b1c }, 0xff40206e, { 0xff1e3c78, 0xff177a7a },
                                           { 0xffd16a93, 0xffdf7f6d }, { 0xff5f6d82, 0xff4f5a6b } };
    static constexpr Palette pop { { 0xffff6347, 0xffffa500 }, 0xffba55d3, { 0xff00bfff, 0xff3cb371 },
                                   { 0xffff69b4, 0xfff08080 }, { 0xff778899, 0xff5f9ea0 } };
    static constexpr Palette other { { 0xffb22222, 0xffff8c00 }, 0xff663399, { 0xff4682b4, 0xff008080 },
                                     { 0xffdb7093, 0xffff7f50 }, { 0xff708090, 0xff2f4f4f } };

    const auto& set = (lowerGenre.contains ("trap") || lowerGenre.contains ("drill")) ? trapOrDrill
                    : lowerGenre.contains ("pop")                                   ? pop
                                                                                    : other;
    const auto pick = [] (const juce::uint32 (&pair)[2], int& counter) { return juce::Colour (pair[counter++ % 2]); };

    const auto lowerRole = role.toLowerCase();
    if (lowerRole.contains ("vocal"))
        return pick (set.vocals, vocalIndex);
    if (lowerRole.contains ("bus"))
        return pick (set.buses, busIndex);
    if (isDrumRole (lowerRole))
        return pick (set.drums, drumIndex);
    if (isBassRole (lowerRole))
    {
        ++bassIndex;
        return juce::Colour (set.bass);
    }
    return pick (set.other, otherIndex);
}

model::PluginPreset makePresetFromResolved (const PluginDescription& d, PluginCategory category, const juce::String& missingNote)
{
    model::PluginPreset preset;
    preset.category = (int) category;

    if (isFound (d))
    {
        preset.pluginId = d.fileOrIdentifier.isNotEmpty() ? d.fileOrIdentifier : d.createIdentifierString();
        preset.displayName = d.name;
        preset.pluginFormat = d.pluginFormatName;
    }
    else
    {
        preset.displayName = missingNote;
    }
    return preset;
}

juce::String missingNoteFor (const juce::String& effect) { return "No " + effect + " plugin found - add one manually"; }

/** The bus whose source list first names the role or the name (buses in order,
    sources in order, case ignored), or null. */
const BusConcept* busReceiving (const std::vector<BusConcept>& buses, const juce::String& role, const juce::String& name)
{
    for (const auto& bus : buses)
        for (const auto& source : bus.receivesFrom)
            if (source.equalsIgnoreCase (role) || source.equalsIgnoreCase (name))
                return &bus;
    return nullptr;
}
} // namespace
} // namespace sessionbuilder

plugins::PluginDescription SessionTemplateBuilder::resolveInstrumentPlugin (const InstrumentConcept& instrument) const
{
    using namespace sessionbuilder;
    const auto role = instrument.role.toLowerCase();
    const auto instruments = pluginManager.getInstruments();

    const auto firstOf = [] (std::initializer_list<std::function<PluginDescription()>> steps)
    {
        for (const auto& step : steps)
            if (auto d = step(); isFound (d))
                return d;
        return PluginDescription();
    };

    // The instrument the plan names comes before any the builder would pick.
    if (auto named = namedInPlan (pluginManager, instrument.pluginHint, true); isFound (named))
        return named;

    if (isDrumRole (role))
    {
        // A drum track never falls back to an arbitrary instrument.
        return firstOf ({ [&] { return firstInstrumentsMatching (instruments, { "battery", "addictive drums", "superior drummer",
                                                                                 "xln xo", "steven slate drums" }); },
                          [&] { return firstMatchingSearch (pluginManager, { "drum" }, true); },
                          [&] { return firstInstrumentsMatching (instruments, { "kontakt", "exs24" }); } });
    }

    const auto firstInstrument = [&] { return instruments.isEmpty() ? PluginDescription() : instruments.getReference (0); };

    if (isBassRole (role))
    {
        return firstOf ({ [&] { return firstInstrumentsMatching (instruments, { "sublab", "808 studio", "boom", "vital", "serum" }); },
                          [&] { return firstMatchingSearch (pluginManager, { "bass" }, true); },
                          [&]
                          {
                              // Any plug-in of the synth category, instrument or not.
                              const auto synths = pluginManager.getPluginsByCategory (PluginCategory::Synth);
                              return synths.isEmpty() ? PluginDescription() : synths.getReference (0);
                          },
                          firstInstrument });
    }

    return firstOf ({ [&] { return firstInstrumentsMatching (instruments, { "omnisphere", "serum", "vital", "massive", "diva", "arturia" }); },
                      [&] { return firstMatchingSearch (pluginManager, { "synth", "piano", "keys" }, true); },
                      [&] { return firstInstrumentsMatching (instruments, { "kontakt" }); },
                      firstInstrument });
}

plugins::PluginDescription SessionTemplateBuilder::resolveEffectPlugin (const juce::String& effect, const juce::String& context) const
{
    using namespace sessionbuilder;
    const auto e = effect.toLowerCase();
    const auto c = context.toLowerCase();

    // An effect the plan names by an installed plug-in's name is that plug-in.
    if (auto named = namedInPlan (pluginManager, effect, false); isFound (named))
        return named;

    Terms terms;
    auto category = noCategory;
    // The effect's plain word, searched last: it finds the stock plug-in of that kind ("Kavro
    // Delay") when no named favourite or categorised plug-in is installed.
    juce::String plainWord;

    if (containsAny (e, { "pitch correction", "autotune", "auto-tune" }))
    {
        terms = { "auto-tune", "waves tune", "melodyne", "gsnap", "graillon" };
        category = PluginCategory::PitchCorrection;
    }
    else if (containsAny (e, { "compression", "compressor", " comp" }))
    {
        if (c.contains ("vocal"))
            terms = { "cla-76", "cla-2a", "pro-c", "renaissance compressor" };
        else if (c.contains ("drum"))
            terms = { "api 2500", "ssl comp", "dbx 160" };
        else if (c.contains ("bus"))
            terms = { "ssl bus", "glue compressor", "pro-c" };
        else
            terms = { "compressor" };
        category = PluginCategory::Compressor;
        plainWord = "compressor";
    }
    else if (containsAny (e, { "eq", "equalization" }))
    {
        terms = { "pro-q", "ssl e-channel", "neve", "maag eq", "puigtec" };
        category = PluginCategory::EQ;
        plainWord = "eq";
    }
    else if (e.contains ("reverb"))
    {
        terms = { "valhalla room", "valhalla vintageverb", "pro-r", "h-reverb", "lexicon", "altiverb" };
        category = PluginCategory::Reverb;
        plainWord = "reverb";
    }
    else if (e.contains ("delay"))
    {
        terms = { "echoboy", "valhalla delay", "h-delay", "waves delay", "timemachine" };
        category = PluginCategory::Delay;
        plainWord = "delay";
    }
    else if (containsAny (e, { "saturation", "distortion" }))
    {
        terms = { "decapitator", "saturn", "fabfilter saturn", "waves abbey road", "trash" };
        category = e.contains ("distortion") ? PluginCategory::Distortion : PluginCategory::Saturation;
    }
    else if (containsAny (e, { "de-esser", "deesser" }))
    {
        terms = { "de-esser", "deesser", "sibilance", "pro-ds" };
        category = PluginCategory::DeEsser;
    }
    else if (e.contains ("limiter"))
    {
        terms = { "pro-l", "l1", "l2", "limitless" };
        category = PluginCategory::Limiter;
        plainWord = "limiter";
    }
    else
    {
        terms = { effect }; // searched for as given
    }

    if (auto d = firstMatchingSearch (pluginManager, terms, false); isFound (d))
        return d;

    if (category != noCategory)
        for (const auto& d : pluginManager.getPluginsByCategory (category))
            if (! d.isInstrument)
                return d;

    if (plainWord.isNotEmpty())
        // Not a name lookup: the plain word of the effect's kind ("compressor"), which the stock
        // plug-in of that kind holds in its name; no plug-in was named.
        for (const auto& d : pluginManager.searchPlugins (plainWord))
            if (! d.isInstrument && d.name.containsIgnoreCase (plainWord))
                return d;

    return {};
}

model::SessionTemplate SessionTemplateBuilder::buildTemplate (const SessionConcept& plan) const
{
    using namespace sessionbuilder;
    model::SessionTemplate result ("AI Session - " + (plan.subGenre.isNotEmpty() ? plan.subGenre : plan.genre));
    result.secondText = plan.genre;
    result.tempo = plan.tempo > 0.0 ? plan.tempo : 120.0; // NaN is not above 0 either
    result.key = plan.key.isNotEmpty() ? plan.key : juce::String ("C");
    result.scale = plan.scale;
    result.timeSigNumerator = juce::jmax (1, plan.timeSigNum);
    result.timeSigDenominator = juce::jmax (1, plan.timeSigDen);

    const auto genre = plan.genre.toLowerCase();
    int drumIndex = 0, bassIndex = 0, otherIndex = 0, vocalIndex = 0, busIndex = 0;
    const auto colourFor = [&] (const juce::String& role)
    { return chooseColor (genre, role, drumIndex, bassIndex, otherIndex, vocalIndex, busIndex); };

    for (const auto& bus : plan.buses)
    {
        model::BusTemplate b;
        b.name = bus.name;
        b.type = bus.type.toLowerCase().contains ("aux") ? model::BusType::auxSend : model::BusType::submix;
        b.colour = colourFor ("bus");
        b.outputBusName = "Master";

        for (const auto& effect : bus.fxDescription)
        {
            const auto e = effect.toLowerCase();
            const auto category = e.contains ("compress") ? PluginCategory::Compressor
                                : e.contains ("eq")       ? PluginCategory::EQ
                                : e.contains ("reverb")   ? PluginCategory::Reverb
                                : e.contains ("delay")    ? PluginCategory::Delay
                                                          : noCategory;
            b.insertPlugins.push_back (makePresetFromResolved (resolveEffectPlugin (effect, "bus"), category, missingNoteFor (effect)));
        }
        result.addBusTemplate (b);
    }

    for (const auto& instrument : plan.instruments)
    {
        const auto role = instrument.role.toLowerCase();
        model::TrackTemplate t (instrument.name, model::TrackType::instrument);
        t.colour = colourFor (role);

        if (const auto* bus = busReceiving (plan.buses, instrument.role, instrument.name))
            t.outputBusName = bus->name;

        if (const auto d = resolveInstrumentPlugin (instrument); isFound (d))
        {
            t.instrumentPluginId = plugins::PluginManager::makeStablePluginStateId (d);
            t.instrumentPluginName = d.name;
            t.instrumentPluginFormat = d.pluginFormatName;
        }

        if (isDrumRole (role))
        {
            t.insertPlugins.push_back (makePresetFromResolved (resolveEffectPlugin ("compression", "drums"), PluginCategory::Compressor,
                                                               "No compressor plugin found - add one manually"));
            t.insertPlugins.push_back (makePresetFromResolved (resolveEffectPlugin ("eq", "drums"), PluginCategory::EQ,
                                                               "No EQ plugin found - add one manually"));
            t.drumMap = model::DrumMap::createGeneralMIDI();
        }
        result.addTrackTemplate (t);
    }

    for (const auto& vocal : plan.vocalTracks)
    {
        model::TrackTemplate t (vocal.name, model::TrackType::audio);
        t.colour = colourFor ("vocal");

        const auto* bus = busReceiving (plan.buses, "vocal", vocal.name);
        t.outputBusName = bus != nullptr ? bus->name : juce::String ("Vocal Bus");

        for (const auto& effect : vocal.fxDescription)
        {
            const auto resolved = resolveEffectPlugin (effect, "vocals");
            const auto e = effect.toLowerCase();

            if (e.contains ("reverb") || e.contains ("delay"))
            {
                // A send to the shared effect bus instead of an insert of its own.
                model::TemplateSendConfig send;
                send.destinationBusName = e.contains ("reverb") ? "Reverb" : "Delay";
                send.gainDb = -12.0f;
                t.sends.push_back (send);
                continue;
            }

            const auto category = e.contains ("pitch")    ? PluginCategory::PitchCorrection
                                : e.contains ("compress") ? PluginCategory::Compressor
                                : e.contains ("eq")       ? PluginCategory::EQ
                                : e.contains ("de-ess")   ? PluginCategory::DeEsser
                                                          : noCategory;
            t.insertPlugins.push_back (makePresetFromResolved (resolved, category, missingNoteFor (effect)));
        }
        result.addTrackTemplate (t);
    }

    result.addMasterPlugin (makePresetFromResolved (resolveEffectPlugin ("limiter", "master"), PluginCategory::Limiter,
                                                    "No limiter plugin found - add one manually"));
    return result;
}
} // namespace kavrodaw::ai
