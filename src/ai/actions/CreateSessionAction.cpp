#include "ai/actions/CreateSessionAction.h"

#include "ai/registry/ToolSupport.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "model/ModelRanges.h"
#include "model/Project.h"

#include <initializer_list>
#include <set>
#include <tuple>

namespace kavrodaw::ai
{
namespace createsession
{
namespace
{
/** The first of the keys the object has (a key that is present wins whatever its value), or null. */
const char* firstPresent (const juce::var& object, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (tools::has (object, key))
            return key;
    return nullptr;
}

juce::String textOf (const juce::var& object, std::initializer_list<const char*> keys)
{
    const auto* key = firstPresent (object, keys);
    return key != nullptr ? tools::text (object, key) : juce::String();
}

/** An integer read from the first present key; 0 when none is, or when the value is not finite. */
int integerOf (const juce::var& object, std::initializer_list<const char*> keys)
{
    const auto* key = firstPresent (object, keys);
    return key != nullptr ? tools::integer (object, key).value_or (0) : 0;
}

/** The first `limit` texts of the list. */
std::vector<juce::String> toVector (const juce::StringArray& texts, int limit)
{
    return { texts.begin(), texts.begin() + juce::jmin (texts.size(), limit) };
}

juce::String joined (const std::vector<juce::String>& names)
{
    juce::StringArray texts;
    for (const auto& n : names)
        texts.add (n);
    return texts.joinIntoString (", ");
}

template <typename Concepts>
juce::String joinedNames (const Concepts& concepts)
{
    std::vector<juce::String> names;
    for (const auto& c : concepts)
        names.push_back (c.name);
    return joined (names);
}

InstrumentConcept defaultInstrument (const char* name, const char* role, const char* style, const char* hint)
{
    return { name, role, style, hint, {} };
}
} // namespace
} // namespace createsession

juce::StringArray varArrayToStrings (const juce::var& value)
{
    juce::StringArray result;
    if (const auto* array = value.getArray())
    {
        std::set<juce::String> seen; // a long list from outside stays quick to clean
        for (const auto& element : *array)
        {
            if (element.isArray() || element.isObject() || element.isVoid() || element.isUndefined())
                continue;

            const auto text = element.toString().trim().toLowerCase();
            if (text.isNotEmpty() && seen.insert (text).second)
                result.add (text);
        }
    }
    return result;
}

CreateSessionAction::CreateSessionAction (juce::String requestText, juce::var arguments, SessionTemplateBuilder& b,
                                          cloud::LLMClient& client, model::Project& p, AudioEngine& e)
    : model::DAWAction ("Create AI session"),
      prompt (std::move (requestText)),
      args (std::move (arguments)),
      builder (b),
      llmClient (client),
      project (p),
      engine (e)
{
    juce::ignoreUnused (llmClient); // kept for the chat assistant; never called here
}

CreateSessionAction::~CreateSessionAction() = default;

bool CreateSessionAction::parseSessionConceptFromArgs (const juce::var& a, SessionConcept& plan, juce::StringArray* leftOut) const
{
    using namespace createsession;
    if (! tools::isObject (a))
        return false;

    plan.genre = textOf (a, { "genre", "style" });
    plan.subGenre = textOf (a, { "subGenre", "sub_genre" });
    plan.referenceArtist = textOf (a, { "referenceArtist", "reference_artist" });

    // A tempo that is not finite sets nothing, as an absent one.
    if (tools::has (a, "tempo"))
        if (const auto tempo = tools::number (a, "tempo"); std::isfinite (tempo))
            plan.tempo = tempo;

    plan.key = textOf (a, { "key", "musical_key" });
    if (plan.key.isEmpty())
        plan.key = "C";

    const auto scale = textOf (a, { "scale", "noteScale", "note_scale" }).toLowerCase();
    plan.scale = scale.contains ("minor") ? 2 : scale.contains ("pent") ? 5 : 1;

    plan.timeSigNum = integerOf (a, { "timeSignatureNum", "time_signature_num", "timeSignatureNumerator" });
    plan.timeSigDen = integerOf (a, { "timeSignatureDen", "time_signature_den", "timeSignatureDenominator" });
    if (plan.timeSigNum <= 0 || plan.timeSigDen <= 0)
    {
        if (const auto* key = firstPresent (a, { "timeSignature", "time_signature" }))
        {
            // An object replaces both numbers; so does text such as "6/8".
            if (const auto sig = tools::get (a, key); tools::isObject (sig))
            {
                plan.timeSigNum = tools::has (sig, "num") ? tools::integer (sig, "num").value_or (0) : 4;
                plan.timeSigDen = tools::has (sig, "denom") ? tools::integer (sig, "denom").value_or (0) : 4;
            }
            else if (const auto written = sig.isString() ? tools::timeSignatureFromText (sig.toString()) : std::nullopt)
            {
                plan.timeSigNum = plan.timeSigNum > 0 ? plan.timeSigNum : written->first;
                plan.timeSigDen = plan.timeSigDen > 0 ? plan.timeSigDen : written->second;
            }
        }
        if (plan.timeSigNum <= 0)
            plan.timeSigNum = 4;
        if (plan.timeSigDen <= 0)
            plan.timeSigDen = 4;
    }

    // Entries without a name are left out, each said to be: a nameless track or bus cannot
    // be routed to or found again.
    const auto noteLeftOut = [leftOut] (const char* key, int index, const char* made)
    {
        if (leftOut != nullptr)
            leftOut->add (juce::String (key) + "[" + juce::String (index) + "] has no name: no " + made + " was made for it");
    };
    if (const auto* key = firstPresent (a, { "instruments", "instrumentTracks", "instrument_tracks" }))
    {
        if (const auto* list = tools::get (a, key).getArray())
        {
            for (int index = 0; index < list->size(); ++index)
            {
                const auto& element = list->getReference (index);
                InstrumentConcept instrument;
                if (element.isString())
                {
                    instrument.name = element.toString();
                    instrument.role = instrument.name.toLowerCase();
                }
                else if (tools::isObject (element))
                {
                    instrument.name = textOf (element, { "name", "trackName" });
                    instrument.role = textOf (element, { "role", "type" });
                    instrument.style = textOf (element, { "style", "styleNotes" });
                    instrument.pluginHint = textOf (element, { "pluginHint", "plugin_hint" });
                    instrument.serumPreset = textOf (element, { "serumPreset", "serum_preset" });
                }
                if (instrument.name.trim().isNotEmpty())
                    plan.instruments.push_back (instrument);
                else
                    noteLeftOut (key, index, "track");
            }
        }
    }

    if (const auto* key = firstPresent (a, { "vocalTracks", "vocals", "vocal_tracks" }))
    {
        if (const auto* list = tools::get (a, key).getArray())
        {
            for (int index = 0; index < list->size(); ++index)
            {
                const auto& element = list->getReference (index);
                if (! tools::isObject (element))
                    continue;
                VocalTrackConcept vocal;
                vocal.name = tools::text (element, "name");
                vocal.type = tools::text (element, "type");
                vocal.fxDescription = toVector (varArrayToStrings (tools::get (element, "fxDescription")), maxEffectsPerEntry);
                if (vocal.name.trim().isNotEmpty())
                    plan.vocalTracks.push_back (vocal);
                else
                    noteLeftOut (key, index, "track");
            }
        }
    }

    if (const auto* key = firstPresent (a, { "busStructure", "buses", "bus_structure" }))
    {
        if (const auto* list = tools::get (a, key).getArray())
        {
            for (int index = 0; index < list->size(); ++index)
            {
                const auto& element = list->getReference (index);
                if (! tools::isObject (element))
                    continue;
                BusConcept bus;
                bus.name = tools::text (element, "name");
                bus.type = tools::text (element, "type");
                bus.fxDescription = toVector (varArrayToStrings (tools::get (element, "fxDescription")), maxEffectsPerEntry);
                bus.receivesFrom = toVector (varArrayToStrings (tools::get (element, "receivesFrom")), maxTracks);
                if (bus.name.trim().isNotEmpty())
                    plan.buses.push_back (bus);
                else
                    noteLeftOut (key, index, "bus");
            }
        }
    }
    return true;
}

void CreateSessionAction::applyDefaultsFromPrompt (SessionConcept& plan) const
{
    using namespace createsession;
    const auto request = prompt.toLowerCase();

    if (plan.genre.isEmpty())
    {
        plan.genre = request.contains ("drill")                                   ? "drill"
                   : request.contains ("trap")                                    ? "trap"
                   : request.contains ("boom bap") || request.contains ("boombap") ? "boom_bap"
                   : request.contains ("edm")                                     ? "edm"
                   : request.contains ("house")                                   ? "house"
                                                                                  : "hiphop";
    }

    if (! (plan.tempo > 0.0))
        plan.tempo = (plan.genre.containsIgnoreCase ("house") || plan.genre.containsIgnoreCase ("edm")) ? 128.0 : 140.0;

    if (plan.instruments.empty())
    {
        plan.instruments = { defaultInstrument ("808 Kick", "kick", "punchy", "drum machine"),
                             defaultInstrument ("Snare", "snare", "tight", "drum machine"),
                             defaultInstrument ("Hi-Hats", "hihat", "crisp", "drum machine"),
                             defaultInstrument ("808 Bass", "bass", "sub", "bass synth"),
                             defaultInstrument ("Keys", "chords", "moody", "synth") };
    }

    // "trap" holds "rap" too, so a trap request gets vocal tracks.
    if (plan.vocalTracks.empty() && (request.contains ("vocal") || request.contains ("rapper") || request.contains ("rap")))
    {
        plan.vocalTracks = { { "Vocal Main", "main", { "pitch correction", "compression", "EQ" } },
                             { "Ad-libs", "adlibs", { "compression", "EQ", "reverb send" } },
                             { "Doubles", "doubles", { "compression", "EQ", "delay send" } } };
    }

    if (plan.buses.empty())
    {
        plan.buses = { { "Drum Bus", "submix", { "compression", "EQ" }, { "kick", "snare", "hihat", "perc" } },
                       { "Reverb", "aux", { "reverb" }, { "vocal", "keys" } },
                       { "Delay", "aux", { "delay" }, { "vocal" } } };
        if (! plan.vocalTracks.empty())
            plan.buses.push_back ({ "Vocal Bus", "submix", { "compression", "EQ" }, { "vocal", "Vocal Main", "Ad-libs", "Doubles" } });
    }
}

void CreateSessionAction::cutToFit (SessionConcept& plan) const
{
    auto room = (size_t) juce::jmax (0, maxTracks - project.getNumTracks());
    if (plan.instruments.size() > room)
        plan.instruments.resize (room);
    room -= plan.instruments.size();
    if (plan.vocalTracks.size() > room)
        plan.vocalTracks.resize (room);
    if (plan.buses.size() > (size_t) maxTracks)
        plan.buses.resize ((size_t) maxTracks);
}

void CreateSessionAction::updateDescription (const SessionConcept& plan, const model::SessionTemplate& sessionTemplate)
{
    using namespace createsession;
    int instrumentCount = 0, vocalCount = 0;
    for (const auto& t : sessionTemplate.trackTemplates)
        ++(t.type == model::TrackType::instrument ? instrumentCount : vocalCount);

    summary = "Created " + plan.genre + " session: " + juce::String (instrumentCount) + " instrument tracks ("
            + joinedNames (plan.instruments) + "), " + juce::String (vocalCount) + " vocal tracks ("
            + joinedNames (plan.vocalTracks) + "), " + juce::String ((int) sessionTemplate.busTemplates.size()) + " buses ("
            + joinedNames (plan.buses) + "). Tempo: " + juce::String (plan.tempo, 1) + " BPM, Key: " + plan.key + ".";
    setDescription (summary);
}

void CreateSessionAction::recordPrevious()
{
    const auto& tempoMap = project.getTempoMap();
    previousTempo = tempoMap.getTempo();
    std::tie (previousTimeSigNum, previousTimeSigDen) = tempoMap.getTimeSignature();
}

bool CreateSessionAction::perform()
{
    if (undone && redoFromRetired())
        return true;

    lastError.clear();
    notes.clear();
    createdTrackIds.clear();
    createdBusIds.clear();
    builtInstruments.clear();
    masterEntries.clear();
    undoneMasterEntries.clear();
    undone = false;

    SessionConcept plan;
    juce::StringArray leftOut;
    if (! parseSessionConceptFromArgs (args, plan, &leftOut))
    {
        lastError = "Failed to parse session concept from LLM tool arguments.";
        return false;
    }

    applyDefaultsFromPrompt (plan);
    if (plan.tempo > 0.0)
        plan.tempo = model::ranges::bpm (plan.tempo); // the tempo the project can take, as the summary says it
    cutToFit (plan);
    const auto sessionTemplate = builder.buildTemplate (plan);

    recordPrevious();
    std::set<juce::Uuid> tracksBefore, busesBefore;
    for (const auto& t : project.getTracks())
        tracksBefore.insert (t->getId());
    for (const auto& b : project.getBuses())
        busesBefore.insert (b->getId());

    auto* master = project.getMasterBus();
    // The master's inserts before the template, by id: the template's own are the others,
    // wherever in the chain their slots put them.
    std::set<juce::Uuid> masterEntriesBefore;
    if (master != nullptr)
        for (const auto& entry : master->getPlugins())
            masterEntriesBefore.insert (entry->getId());

    project.beginStructureBatch();
    auto& tempoMap = project.getTempoMap();
    tempoMap.setTempo (plan.tempo > 0.0 ? plan.tempo : previousTempo);
    tempoMap.setTimeSignature (juce::jmax (1, plan.timeSigNum), juce::jmax (1, plan.timeSigDen));

    model::SessionTemplate::Notes applyNotes;
    const bool applied = sessionTemplate.applyToProject (project, &applyNotes);
    notes = leftOut;
    notes.addArray (applyNotes.lines);
    // The template's tracks are the plan's instruments first, in plan order: each entry is
    // paired with its own track, whichever were left out.
    for (size_t i = 0; i < plan.instruments.size(); ++i)
        builtInstruments.push_back ({ plan.instruments[i], i < applyNotes.madeTracks.size() ? applyNotes.madeTracks[i] : juce::Uuid::null() });
    // A session loads no preset files: a preset the plan names is said to be left out,
    // with the tool that loads one, never taken as loaded.
    for (const auto& instrument : plan.instruments)
        if (const auto preset = instrument.serumPreset.trim(); preset.isNotEmpty())
            notes.add ("The preset \"" + preset.substring (0, 128) + "\" named for \"" + instrument.name.trim()
                       + "\" was not loaded: a new session loads no preset files; load_vst_preset loads a VST3 preset file "
                         "(.vstpreset) onto the track's instrument");

    for (const auto& t : project.getTracks())
        if (tracksBefore.count (t->getId()) == 0)
            createdTrackIds.push_back (t->getId());
    for (const auto& b : project.getBuses())
        if (busesBefore.count (b->getId()) == 0)
            createdBusIds.push_back (b->getId());
    if (master != nullptr)
        for (const auto& entry : master->getPlugins())
            if (masterEntriesBefore.count (entry->getId()) == 0)
                masterEntries.push_back (entry->getId());
    project.endStructureBatch();

    if (! applied)
    {
        lastError = "Failed to apply generated session template.";
        rollback();
        return false;
    }

    if (createdTrackIds.empty() && createdBusIds.empty())
    {
        lastError = "Template application created no tracks/buses.";
        rollback();
        return false;
    }

    appliedTempo = tempoMap.getTempo();
    std::tie (appliedTimeSigNum, appliedTimeSigDen) = tempoMap.getTimeSignature();

    engine.rebuildProcessors();
    tools::touch (project);
    updateDescription (plan, sessionTemplate);
    return true;
}

void CreateSessionAction::rollback()
{
    project.beginStructureBatch();

    undoneTrackIndexes.assign (createdTrackIds.size(), -1);
    for (size_t i = createdTrackIds.size(); i-- > 0;)
    {
        if (const auto* track = project.getTrack (createdTrackIds[i]))
            undoneTrackIndexes[i] = track->getIndex();
        project.removeTrack (createdTrackIds[i]);
    }

    undoneBusIndexes.assign (createdBusIds.size(), -1);
    for (size_t i = createdBusIds.size(); i-- > 0;)
    {
        undoneBusIndexes[i] = project.indexOfBus (createdBusIds[i]);
        project.removeBus (createdBusIds[i]);
    }

    // The master inserts the template added, found by id wherever they are now: inserts
    // added or moved meanwhile by other edits stay where they are.
    undoneMasterEntries.clear();
    if (auto* master = project.getMasterBus())
    {
        auto chain = master->getInsertChain();
        for (auto it = masterEntries.rbegin(); it != masterEntries.rend(); ++it)
            if (auto removed = chain.remove (*it))
                undoneMasterEntries.insert (undoneMasterEntries.begin(), removed->toValueTree());
    }
    masterEntries.clear();

    auto& tempoMap = project.getTempoMap();
    tempoMap.setTempo (previousTempo);
    tempoMap.setTimeSignature (previousTimeSigNum, previousTimeSigDen);
    project.endStructureBatch();

    engine.rebuildProcessors();
    tools::touch (project);
}

model::EditTargets CreateSessionAction::getTargets() const
{
    return model::EditTargets::parts().trackList().busList().projectSettings();
}

bool CreateSessionAction::undo()
{
    rollback();
    undone = true;
    return true;
}

bool CreateSessionAction::redoFromRetired()
{
    recordPrevious();
    project.beginStructureBatch();

    std::vector<juce::Uuid> buses, tracks;
    for (size_t i = 0; i < createdBusIds.size(); ++i)
        if (auto bus = project.takeRetiredBus (createdBusIds[i]))
            if (project.insertBus (std::move (bus), undoneBusIndexes[i]) != nullptr)
                buses.push_back (createdBusIds[i]);

    for (size_t i = 0; i < createdTrackIds.size(); ++i)
        if (auto track = project.takeRetiredTrack (createdTrackIds[i]))
            if (project.insertTrack (std::move (track), undoneTrackIndexes[i]) != nullptr)
                tracks.push_back (createdTrackIds[i]);

    const bool restored = ! buses.empty() || ! tracks.empty();
    if (restored)
    {
        if (auto* master = project.getMasterBus())
        {
            auto chain = master->getInsertChain();
            for (const auto& tree : undoneMasterEntries)
            {
                // The same insert comes back, id included, in its own slot while that is free
                // (else in the chain's next free one).
                auto entry = std::make_unique<model::PluginState> (model::PluginState::fromValueTree (tree));
                if (chain.find (entry->getId()) != nullptr)
                    entry->setId (juce::Uuid());
                if (const auto* added = chain.add (std::move (entry)))
                    masterEntries.push_back (added->getId());
                else
                    Logger::warning ("Session redo: the master chain is full; an insert of the template was left out");
            }
        }

        auto& tempoMap = project.getTempoMap();
        tempoMap.setTempo (appliedTempo);
        tempoMap.setTimeSignature (appliedTimeSigNum, appliedTimeSigDen);
    }
    project.endStructureBatch();

    if (! restored)
        return false; // nothing to bring back: build afresh

    createdBusIds = std::move (buses);
    createdTrackIds = std::move (tracks);
    undoneMasterEntries.clear();
    undone = false;
    lastError.clear();

    engine.rebuildProcessors();
    tools::touch (project);
    return true;
}
} // namespace kavrodaw::ai
