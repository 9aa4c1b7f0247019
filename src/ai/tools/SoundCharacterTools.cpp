#include "ai/actions/TrackPluginStateAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/OfflinePluginEdit.h"
#include "ai/tools/PluginSemanticParameterApplier.h"
#include "ai/tools/PluginTargets.h"
#include "ai/tools/ToolGroups.h"
#include "model/Project.h"
#include "plugins/PluginHost.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kavrodaw::ai
{
namespace soundcharacter
{
namespace
{
/** A feel word or a number of milliseconds ("1500ms" reads as 1500). */
double envelopeTime (const juce::var& value, bool attack)
{
    const auto text = value.toString().trim().toLowerCase();
    if (attack)
    {
        if (text == "instant" || text == "snappy") return 0.5;
        if (text == "fast") return 5.0;
        if (text == "medium") return 50.0;
        if (text == "slow") return 200.0;
        if (text == "very_slow" || text == "very slow") return 800.0;
    }
    else
    {
        if (text == "instant" || text == "short") return 50.0;
        if (text == "medium") return 300.0;
        if (text == "long") return 800.0;
        if (text == "very_long" || text == "very long") return 2000.0;
    }
    const double number = text.getDoubleValue();
    return number > 0.0 ? number : (attack ? 20.0 : 300.0);
}

/** The semantic parameters a character object asks for, in physical units. */
juce::var semanticParameters (const juce::var& character)
{
    auto* object = new juce::DynamicObject(); // owned by the var returned
    const juce::var result (object);

    const auto cutoff = [&] (double b) { return std::exp (6.684611727667927 + b * 3.113515309210375); };
    if (tools::has (character, "brightness"))
        object->setProperty ("filter_cutoff_hz", cutoff (tools::number (character, "brightness")));
    else if (tools::has (character, "warmth"))
        object->setProperty ("filter_cutoff_hz", cutoff (1.0 - tools::number (character, "warmth")));
    if (tools::has (character, "attack"))
        object->setProperty ("attack_ms", envelopeTime (tools::get (character, "attack"), true));
    if (tools::has (character, "release"))
        object->setProperty ("release_ms", envelopeTime (tools::get (character, "release"), false));
    if (tools::has (character, "drive"))
        object->setProperty ("drive", tools::number (character, "drive"));
    if (tools::has (character, "reverb"))
        object->setProperty ("reverb_mix", tools::number (character, "reverb"));
    if (tools::has (character, "detune"))
        object->setProperty ("detune_cents", tools::number (character, "detune") * 100.0);
    return result;
}

/** What a physical parameter of a character is for, in the words the answer uses; the words
    a plug-in's own parameter for it has in its name; the units it may be in, each with the
    factor from the character's unit to it. */
struct Purpose
{
    const char* key;
    const char* words;
    std::vector<juce::String> names;
    std::vector<std::pair<juce::String, double>> units;
};

const Purpose purposes[] = {
    { "filter_cutoff_hz", "brightness or warmth (a filter cutoff)", { "cutoff", "filter cutoff", "filter freq", "filter frequency" },
      { { "Hz", 1.0 }, { "kHz", 0.001 } } },
    { "attack_ms", "attack", { "attack", "amp attack", "env attack" }, { { "ms", 1.0 }, { "s", 0.001 } } },
    { "release_ms", "release", { "release", "amp release", "env release" }, { { "ms", 1.0 }, { "s", 0.001 } } },
    { "drive", "drive", { "drive", "distortion", "overdrive", "saturation" }, { { "%", 100.0 } } },
    { "reverb_mix", "reverb (a reverb mix)", { "reverb", "reverb mix", "reverb wet", "reverb amount" }, { { "%", 100.0 } } },
    { "detune_cents", "detune", { "detune" }, { { "ct", 1.0 }, { "cent", 1.0 }, { "semi", 0.01 } } },
};

/** How well a parameter's name fits a purpose: its whole name one of the purpose's names
    (best), a name of it as whole words of a longer name, or not at all (0). */
int fit (const Purpose& purpose, const juce::String& parameterName)
{
    const auto name = " " + parameterName.toLowerCase().replaceCharacters ("_-.:", "    ").trim() + " ";
    int best = 0;
    for (const auto& word : purpose.names)
    {
        if (name.trim() == word)
            return 3;
        if (name.contains (" " + word + " "))
            best = juce::jmax (best, 2);
    }
    return best;
}

/** The character's parameters as the instance's own: a key that is one of its parameters'
    identifiers stays as it is (the stock instruments'); another goes to the parameter whose
    name fits its purpose best (the first of equals), with its value in that parameter's unit.
    missing hears, for each key no parameter fits, what it is for. */
juce::var ownParameters (juce::AudioPluginInstance& instance, const juce::var& parameters, juce::StringArray& missing)
{
    auto* object = new juce::DynamicObject(); // owned by the var returned
    const juce::var result (object);
    auto* asked = parameters.getDynamicObject();
    if (asked == nullptr)
        return result;
    const auto& list = instance.getParameters();
    for (const auto& property : asked->getProperties())
    {
        const auto key = property.name.toString();
        if (std::any_of (list.begin(), list.end(), [&key] (auto* p) { return parameterIdentifier (*p) == key; }))
        {
            object->setProperty (property.name, property.value);
            continue;
        }
        const auto* purpose = std::find_if (std::begin (purposes), std::end (purposes), [&key] (const Purpose& p) { return key == p.key; });
        if (purpose == std::end (purposes))
        {
            object->setProperty (property.name, property.value);
            continue;
        }
        juce::AudioProcessorParameter* chosen = nullptr;
        int chosenFit = 0;
        for (auto* parameter : list)
            if (const int f = fit (*purpose, parameter->getName (128)); f > chosenFit)
            {
                chosen = parameter;
                chosenFit = f;
            }
        if (chosen == nullptr || parameterIdentifier (*chosen).isEmpty())
        {
            missing.add (purpose->words);
            continue;
        }
        double factor = 1.0;
        const auto unit = parameterUnit (instance, *chosen);
        for (const auto& [name, toIt] : purpose->units)
            if (unit.equalsIgnoreCase (name))
                factor = toIt;
        object->setProperty (parameterIdentifier (*chosen), (double) property.value * factor);
    }
    return result;
}

/** The names of the instance's parameters, the first few, for an answer. */
juce::String namesOf (juce::AudioPluginInstance& instance)
{
    constexpr int most = 12;
    juce::StringArray names;
    for (auto* parameter : instance.getParameters())
        if (names.size() < most)
            names.add ("\"" + parameter->getName (64).trim() + "\"");
    if (names.isEmpty())
        return "it has no parameters";
    const int more = instance.getParameters().size() - names.size();
    return "its parameters are " + names.joinIntoString (", ") + (more > 0 ? " and " + juce::String (more) + " more" : juce::String());
}

/** The insert a slot (the slot the mixer shows) and a name (lower case) select on a
    track: both must fit the same insert when both are given. Null when none fits. */
model::PluginState* findInsert (model::Track& track, const juce::String& nameFilter, int slotIndex)
{
    const auto chain = track.getInsertChain();
    const auto fits = [&nameFilter] (const model::PluginState* state) { return state != nullptr && pluginCalled (*state, nameFilter); };
    if (slotIndex >= 0)
        return fits (chain.atSlot (slotIndex)) ? chain.atSlot (slotIndex) : nullptr;
    for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
        if (fits (chain.atSlot (slot)))
            return chain.atSlot (slot);
    return nullptr;
}

/** The track's instrument when it is called the name; null otherwise. */
model::PluginState* instrumentNamedLike (model::Track& track, const juce::String& nameFilter)
{
    auto* instrument = track.getInstrumentPlugin();
    return instrument != nullptr && pluginCalled (*instrument, nameFilter) ? instrument : nullptr;
}

/** The record a call means on a track: the insert its slot or name selects (a name
    that fits no insert may name the instrument), or the instrument when it names
    nothing. */
model::PluginState* findTarget (model::Track& track, const juce::String& nameFilter, int slotIndex)
{
    if (slotIndex >= 0)
        return findInsert (track, nameFilter, slotIndex);
    if (nameFilter.isEmpty())
        return track.getInstrumentPlugin();
    if (auto* insert = findInsert (track, nameFilter, -1))
        return insert;
    return instrumentNamedLike (track, nameFilter);
}

/** Why a call that names an insert (by slot, name or both) cannot run on one of the
    tracks: no insert fits, or the name alone fits several. Empty when each track has
    exactly the one insert meant, or when the call names no insert. */
juce::String whyNoInsertFits (model::Project& project, const std::vector<juce::Uuid>& ids, const juce::String& nameFilter,
                              int slotIndex)
{
    if (nameFilter.isEmpty() && slotIndex < 0)
        return {};
    for (const auto& id : ids)
    {
        auto* track = project.getTrack (id);
        if (track == nullptr)
            continue;
        auto chain = track->getInsertChain();
        const auto where = "track \"" + track->getName() + "\" (inserts in " + chain.describeTakenSlots() + ")";
        if (slotIndex >= model::InsertChain::numSlots)
            return "Slot " + juce::String (slotIndex) + " is outside the chain (slots 0-" + juce::String (model::InsertChain::numSlots - 1)
                   + ") of the " + where + ". Nothing was changed.";
        if (slotIndex >= 0)
        {
            const auto* held = chain.atSlot (slotIndex);
            if (held == nullptr)
                return "Slot " + juce::String (slotIndex) + " holds no insert on the " + where + ". Nothing was changed.";
            if (findInsert (*track, nameFilter, slotIndex) == nullptr)
                return "Slot " + juce::String (slotIndex) + " of the " + where + " holds \"" + held->getPluginName()
                       + "\", not a plug-in named \"" + nameFilter + "\". Nothing was changed.";
            continue;
        }
        juce::StringArray fitting;
        for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
            if (const auto* state = chain.atSlot (slot); state != nullptr && pluginCalled (*state, nameFilter))
                fitting.add (juce::String (slot) + " (" + state->getPluginName() + ")");
        if (fitting.isEmpty() && instrumentNamedLike (*track, nameFilter) == nullptr)
        {
            const auto* instrument = track->getInstrumentPlugin();
            return "No insert or instrument named \"" + nameFilter + "\" is on the " + where
                   + (instrument != nullptr ? "; its instrument is \"" + instrument->getPluginName() + "\"" : juce::String ("; it has no instrument"))
                   + ". Nothing was changed.";
        }
        if (fitting.size() > 1)
            return juce::String (fitting.size()) + " inserts of the " + where + " are named \"" + nameFilter + "\": slots "
                   + fitting.joinIntoString (", ") + ". Name the one meant by slot_index; nothing was changed.";
    }
    return {};
}

/** Shapes each named track's instrument (or a chosen insert) by descriptors
    through an offline instance ("Apply sound character"). */
class ApplySoundCharacterAction final : public TrackPluginStateAction
{
public:
    ApplySoundCharacterAction (model::Project& p, plugins::PluginManager& m, AudioEngine* engine, std::vector<juce::Uuid> ids,
                               juce::String filter, int slot, juce::var params)
        : TrackPluginStateAction ("Apply sound character", p, std::move (ids), engine, &m), manager (m), nameFilter (std::move (filter)),
          slotIndex (slot), parameters (std::move (params))
    {
    }

private:
    model::PluginState* findState (model::Track& track) const override { return findTarget (track, nameFilter, slotIndex); }

    std::optional<juce::MemoryBlock> change (model::PluginState& state) override
    {
        // The character goes to the plug-in's own parameters, found by their names and set in
        // their units; what none of them is for is said, never taken as already held.
        juce::StringArray missing;
        int applied = 0;
        juce::String names;
        auto before = editPluginStateOffline (manager, state, [&] (plugins::PluginHost& copy)
        {
            // The parameters' values and texts are the plug-in's code: named for the crash record.
            (void) copy.callParameters ([&] (juce::AudioPluginInstance& instance)
            {
                applied = applySemanticPluginParameters (instance, state.getPluginName(), ownParameters (instance, parameters, missing));
                names = namesOf (instance);
            });
        });
        if (! before)
            return before;
        if (applied == 0)
        {
            state.setState (*before);
            noteUnchanged (missing.isEmpty() ? juce::String ("none of its parameters takes these settings")
                                             : "it has no parameter for " + missing.joinIntoString (", ") + " (" + names + ")");
            return std::nullopt;
        }
        if (! missing.isEmpty())
            noteUnchanged ("it has no parameter for " + missing.joinIntoString (", "));
        return before;
    }

    plugins::PluginManager& manager;
    const juce::String nameFilter;
    const int slotIndex;
    const juce::var parameters;
};

constexpr const char* description =
    "Applies high-level tonal descriptors (brightness, warmth, attack, release, drive, reverb, detune) to the instrument or "
    "named plugin on a track. Works with any loaded plugin -- stock (KavroSynth, RirUdedovo) or third-party VST. Maps "
    "descriptors to semantic plugin parameters via the same engine used by set_plugin_parameters. Useful after generating MIDI "
    "to sculpt the sound toward a style without knowing exact parameter names. Example: { track_names: [\"Lead\"], character: "
    "{ brightness: 0.8, attack: \"fast\", drive: 0.4 } }";

juce::String schema()
{
    return R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"}},
"plugin_name":{"type":"string","description":"The whole name (any case) of the insert, or of the instrument, to shape. Without it and slot_index, the instrument."},
)j" + slotIndexProperty ("The insert slot counted from 0 (the mixer's Slot 1 is 0). With plugin_name too, both must name the same insert.")
           + R"j(,
"character":{"type":"object","description":"High-level sound descriptor. All fields optional.","properties":{
 "role":{"type":"string","description":"bass, lead, pad, chords, drums, fx"},
 "brightness":{"type":"number","minimum":0,"maximum":1,"description":"0=dark/muffled, 1=bright/cutting. Maps to filter cutoff."},
 "warmth":{"type":"number","minimum":0,"maximum":1,"description":"0=cold/digital, 1=warm/analog. Inverse of brightness."},
 "attack":{"type":"string","description":"Envelope attack feel: instant, fast, medium, slow, very_slow"},
 "release":{"type":"string","description":"Envelope release feel: short, medium, long, very_long"},
 "drive":{"type":"number","minimum":0,"maximum":1,"description":"0=clean, 1=heavily distorted/saturated."},
 "reverb":{"type":"number","minimum":0,"maximum":1,"description":"0=dry, 1=fully wet/spacious."},
 "detune":{"type":"number","minimum":0,"maximum":1,"description":"0=in-tune, 1=heavily detuned/chorus."}}}},
"required":["track_names","character"]})j";
}
} // namespace
} // namespace soundcharacter

juce::var soundCharacterParameters (const juce::var& character)
{
    return soundcharacter::semanticParameters (character);
}

void registerSoundCharacterActions (ActionRegistry& registry)
{
    using namespace soundcharacter;
    tools::addTool (registry, "apply_sound_character", ToolLevel::edit, description, schema(),
                    [&registry] (model::Project& project, plugins::PluginManager* manager, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args) || manager == nullptr)
                            return nullptr;
                        const auto character = tools::get (args, "character");
                        if (! tools::isObject (character))
                            return nullptr;
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        if (ids.empty())
                            return nullptr;
                        std::optional<int> slot = -1;
                        if (tools::has (args, "slot_index"))
                            slot = tools::clampedInt (tools::number (args, "slot_index"), std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max());
                        if (! slot)
                            return nullptr;
                        // A named insert that is not there is refused: the instrument is never shaped in its place.
                        const auto filter = tools::text (args, "plugin_name").trim();
                        if (const auto why = whyNoInsertFits (project, ids, filter, *slot); why.isNotEmpty())
                            return tools::refuse (why);
                        return std::make_unique<ApplySoundCharacterAction> (project, *manager, registry.getServices().audioEngine,
                                                                            std::move (ids), filter, *slot, semanticParameters (character));
                    });
    // The live instrument or insert takes the new state at once, and a save keeps it.
    registry.setPostStep ("apply_sound_character", PostStep::rebuildEngine);
}
} // namespace kavrodaw::ai
