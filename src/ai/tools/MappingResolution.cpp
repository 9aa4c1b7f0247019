#include "ai/tools/MappingResolution.h"

#include "ai/actions/StockInstruments.h"
#include "ai/registry/ToolSupport.h"
#include "app/AppSettings.h"
#include "engine/AudioEngine.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "session/InstrumentService.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavrodaw::ai
{
namespace
{
    /** True for a JSON object; an array is not one. */
    bool isJsonObject (const juce::var& value)
    {
        return value.getDynamicObject() != nullptr;
    }
} // namespace

namespace
{
    juce::Array<juce::var> overlay (juce::Array<juce::var> result, const juce::Array<juce::var>& projectEntries)
    {
        for (const auto& entry : projectEntries)
        {
            if (! isJsonObject (entry))
                continue;
            const auto id = entry.getProperty ("id", {}).toString();
            bool replaced = false;
            if (id.isNotEmpty())
            {
                for (auto& existing : result)
                {
                    if (isJsonObject (existing) && existing.getProperty ("id", {}).toString() == id)
                    {
                        existing = entry;
                        replaced = true;
                        break;
                    }
                }
            }
            if (! replaced)
                result.add (entry);
        }
        return result;
    }

    bool arrayHolds (const juce::var& array, const juce::String& word)
    {
        return chat::varArrayToStrings (array).contains (word, false);
    }
} // namespace

juce::StringArray chat::varArrayToStrings (const juce::var& value)
{
    juce::StringArray result;
    if (const auto* array = value.getArray())
        for (const auto& item : *array)
            result.add (item.toString());
    return result;
}

juce::Array<juce::var> buildEffectiveMappings (const model::Project& project)
{
    return overlay (AppSettings::getGlobalPresetMappings(), project.getProjectPresetMappings());
}

juce::Array<juce::var> buildEffectiveSampleMappings (const model::Project& project)
{
    return overlay (AppSettings::getGlobalSampleMappings(), project.getProjectSampleMappings());
}

int scorePresetMapping (const juce::var& mapping, const juce::String& role, const juce::String& genre,
                        const juce::String& mood, const juce::String& requestedPresetName)
{
    if (! isJsonObject (mapping))
        return std::numeric_limits<int>::min();

    const bool roleHit = arrayHolds (mapping.getProperty ("roles", {}), role);
    const bool genreHit = arrayHolds (mapping.getProperty ("genres", {}), genre);
    int score = roleHit && genreHit ? 80 : genreHit ? 30 : roleHit ? 50 : 0;

    if (mood.isNotEmpty() && arrayHolds (mapping.getProperty ("moods", {}), mood))
        score += 15;

    if (requestedPresetName.isNotEmpty())
    {
        const auto preset = mapping.getProperty ("preset_name", {}).toString().toLowerCase();
        if (preset == requestedPresetName)
            score += 80;
        // Not a name lookup: the words of the preset asked weigh in a mapping's score beside its
        // roles and genres, and the preset loaded is named in the answer.
        else if (preset.contains (requestedPresetName) || requestedPresetName.contains (preset))
            score += 45;
    }

    if (const auto* object = mapping.getDynamicObject(); object != nullptr && object->hasProperty ("weight"))
    {
        const double weight = (double) object->getProperty ("weight");
        // Clamped before the conversion: a huge or non-finite weight cannot overflow the score.
        score += std::isfinite (weight) ? (int) juce::jlimit (-1.0e6, 1.0e6, std::trunc (weight)) : 0;
    }
    else
    {
        score += 1;
    }

    if (mapping.getProperty ("plugin_id", {}).toString().isNotEmpty())
        score += 5;
    if (mapping.getProperty ("preset_name", {}).toString().isNotEmpty())
        score += 2;
    return score;
}

juce::MemoryBlock decodeStateFromMapping (const juce::DynamicObject* mapping)
{
    if (mapping == nullptr)
        return {};
    const auto text = mapping->getProperty ("state_data_base64").toString().trim();
    if (text.isEmpty())
        return {};
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text))
        return {};
    return block;
}

juce::String extractRequestedPresetName (const juce::String& input)
{
    const auto text = input.trim();
    for (const auto* lead : { "use ", "with " })
    {
        if (! (text.contains (lead) && text.contains (" preset")))
            continue;
        auto rest = text.fromFirstOccurrenceOf (lead, false, false);
        if (rest.contains (" preset"))
            rest = rest.upToFirstOccurrenceOf (" preset", false, false);
        return rest.trim().removeCharacters ("\"'");
    }
    return {};
}

juce::String formatMappingList (const juce::Array<juce::var>& mappings, bool samples, const juce::String& scopeWord)
{
    juce::String text = juce::String (samples ? "Sample mappings (" : "Preset mappings (") + scopeWord + "):\n";
    for (const auto& m : mappings)
    {
        if (! isJsonObject (m))
            continue;
        const auto roles = chat::varArrayToStrings (m.getProperty ("roles", {})).joinIntoString ("|");
        const auto genres = chat::varArrayToStrings (m.getProperty ("genres", {})).joinIntoString ("|");
        if (samples)
            text << "- id=" << m.getProperty ("id", {}).toString() << " sample=" << m.getProperty ("sample_name", {}).toString()
                 << " path=" << m.getProperty ("sample_path", {}).toString() << " roles=" << roles << " genres=" << genres << "\n";
        else
            text << "- id=" << m.getProperty ("id", {}).toString() << " plugin=" << m.getProperty ("plugin_name", {}).toString()
                 << " preset=" << m.getProperty ("preset_name", {}).toString() << " roles=" << roles << " genres=" << genres << "\n";
    }
    if (mappings.isEmpty())
        text << "- none";
    return text.trimEnd();
}

model::Track* findTrackWantingInstrument (const model::Project& project, const juce::String& trackName)
{
    auto* t = findTrackNamed (project, trackName);
    if (t != nullptr && (t->isInstrumentTrack() || t->isMidiTrack()) && t->getInstrumentPlugin() == nullptr)
        return t;
    return nullptr;
}

std::optional<InstrumentChoice> chooseInstrument (const model::Project& project, const juce::Array<plugins::PluginDescription>& candidates,
                                                  const juce::String& role, const juce::String& style, const juce::String& presetName,
                                                  const std::function<int (const plugins::PluginDescription&)>& fallbackScore)
{
    const auto mappings = buildEffectiveMappings (project);
    if (! mappings.isEmpty())
    {
        int bestScore = std::numeric_limits<int>::min();
        juce::var best;
        for (const auto& m : mappings)
            if (const int score = scorePresetMapping (m, role, style, {}, presetName); best.isVoid() || score > bestScore)
            {
                bestScore = score;
                best = m;
            }
        if (isJsonObject (best))
        {
            const auto pluginId = best.getProperty ("plugin_id", {}).toString();
            const auto pluginName = best.getProperty ("plugin_name", {}).toString().toLowerCase();
            for (const auto& d : candidates)
                if ((pluginId.isNotEmpty() && d.fileOrIdentifier == pluginId) || (pluginName.isNotEmpty() && d.name.toLowerCase() == pluginName))
                    return InstrumentChoice { d, decodeStateFromMapping (best.getDynamicObject()), best.getProperty ("preset_name", {}).toString() };
        }
    }

    std::optional<InstrumentChoice> chosen;
    int bestScore = -1;
    for (const auto& d : candidates)
        if (const int score = fallbackScore (d); score > bestScore)
        {
            bestScore = score;
            chosen = InstrumentChoice { d, {}, {} };
        }
    return chosen;
}

juce::String loadInstrumentForPattern (model::Project& project, model::Track& track, plugins::PluginManager& pluginManager,
                                       AudioEngine* engine, const juce::String& role, const juce::String& style,
                                       const juce::String& presetName, bool drums,
                                       const std::function<int (const plugins::PluginDescription&)>& fallbackScore)
{
    const auto kind = drums ? StockInstrumentKind::drums : StockInstrumentKind::pitched;
    const auto score = [&] (const plugins::PluginDescription& d)
    {
        if (isStockInstrument (d, kind))
            return std::numeric_limits<int>::max();
        if (! drums && isStockInstrument (d, StockInstrumentKind::drums))
            return -1;
        return std::min (fallbackScore (d), std::numeric_limits<int>::max() - 1);
    };

    const auto choice = chooseInstrument (project, pluginManager.getInstruments(), role, style, presetName, score);
    if (! choice.has_value())
        return {};

    juce::String loaded;
    // The stock instrument without a mapping's state: the pad sampler needs its kit to sound.
    if (choice->state.getSize() == 0 && isStockInstrument (choice->description, kind))
    {
        juce::String problem;
        if (! installStockInstrument (track, &pluginManager, kind, problem) || track.getInstrumentPlugin() == nullptr)
            return {};
        const auto name = track.getInstrumentPlugin()->getPluginName();
        loaded = problem.isNotEmpty() ? name + " (" + problem + ")" : drums ? name + " with its factory drum kit" : name;
    }
    else
    {
        loadChosenInstrument (project, track, nullptr, *choice); // the engine is rebuilt once, below
        const auto& hint = choice->presetHint;
        loaded = choice->description.name + (hint.isNotEmpty() ? " (preset hint: " + hint + ")" : juce::String());
    }

    // Loaded here, at the engine's rate and block size, so that the answer can say when it
    // cannot be; the engine's rebuild below then finds it loaded and keeps it.
    const InstrumentService instruments (&pluginManager, engine);
    if (! instruments.ensureLoaded (track))
        return loaded + " (it could not be loaded)";
    const auto [rate, block] = instruments.getFormat();
    track.prepareInstrumentPlugin (rate, block);

    project.markDirty();
    project.sendChangeMessage();
    if (engine != nullptr)
        engine->rebuildProcessors();
    return loaded;
}

void loadChosenInstrument (model::Project& project, model::Track& track, AudioEngine* engine, const InstrumentChoice& choice)
{
    const auto& chosen = choice.description;
    auto pluginState = std::make_unique<model::PluginState>();
    pluginState->setPluginInfo (plugins::PluginManager::makeStablePluginStateId (chosen), chosen.name, chosen.pluginFormatName);
    pluginState->setBypassed (false);
    if (choice.state.getSize() > 0)
        pluginState->setState (choice.state);
    track.setInstrumentPlugin (std::move (pluginState));
    project.markDirty();
    project.sendChangeMessage();
    if (engine != nullptr)
        engine->rebuildProcessors();
}
} // namespace kavrodaw::ai
