#include "ai/tools/SynthDesignTools.h"

#include "ai/actions/TrackPluginStateAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ArgumentCheck.h"
#include "ai/registry/MessageThread.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/OfflinePluginEdit.h"
#include "ai/tools/SessionTools.h"
#include "ai/tools/ToolGroups.h"
#include "app/Logger.h"
#include "model/Project.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"

#include <limits>

namespace kavrodaw::ai
{
namespace synthdesign
{
namespace
{
SynthDesignService realService()
{
    return { [] { return cloud::SynthDesignClient::isAvailable(); }, [] { return cloud::SynthDesignClient::getStatusString(); },
             [] (const cloud::SynthDesignClient::Request& r, int timeoutMs) { return cloud::SynthDesignClient::generate (r, timeoutMs); } };
}

SynthDesignService& service()
{
    static SynthDesignService current = realService();
    return current;
}

struct ParamChange
{
    int index = 0;
    float value = 0.0f;
};

/** Sets parameters of the instrument by position, then by whole name (case
    ignored); values are held to 0..1, the only values a parameter takes. */
void applyChanges (juce::AudioPluginInstance& instance, const std::vector<ParamChange>& indexed,
                   const std::vector<cloud::SynthDesignClient::NamedParamSetting>& named)
{
    const auto& parameters = instance.getParameters();
    const int n = parameters.size();
    const auto set = [] (juce::AudioProcessorParameter& p, float v)
    {
        if (std::isfinite (v))
            p.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, v));
    };

    for (const auto& change : indexed)
        if (change.index >= 0 && change.index < n && parameters[change.index] != nullptr)
            set (*parameters[change.index], change.value);

    for (const auto& change : named)
        for (auto* p : parameters)
            if (p != nullptr && p->getName (256).equalsIgnoreCase (change.name))
            {
                set (*p, change.value);
                break;
            }
}

/** Programs each named track's instrument through an offline instance. */
class SynthEditAction final : public TrackPluginStateAction
{
public:
    SynthEditAction (const juce::String& description, model::Project& p, plugins::PluginManager& m, std::vector<juce::Uuid> ids,
                     std::vector<ParamChange> indexedChanges, std::vector<cloud::SynthDesignClient::NamedParamSetting> namedChanges)
        : TrackPluginStateAction (description, p, std::move (ids), nullptr, &m), manager (m), indexed (std::move (indexedChanges)),
          named (std::move (namedChanges))
    {
    }

    bool perform() override
    {
        nothingWithin = false;
        leftOut.clear();
        return TrackPluginStateAction::perform();
    }

private:
    model::PluginState* findState (model::Track& track) const override { return track.getInstrumentPlugin(); }

    std::optional<juce::MemoryBlock> change (model::PluginState& state) override
    {
        return editPluginStateOffline (manager, state, [this] (plugins::PluginHost& copy)
        {
            auto& instance = *copy.getInstanceForOwner();
            // An index past the instrument's parameters sets nothing; the answer names it, and a
            // call whose every change names none changes nothing.
            const int count = instance.getParameters().size();
            juce::StringArray past;
            int within = 0;
            for (const auto& c : indexed)
            {
                if (c.index < 0 || c.index >= count)
                    past.add (juce::String (c.index));
                else
                    ++within;
            }
            if (! past.isEmpty())
            {
                const auto why = "it has parameters 0 to " + juce::String (count - 1) + ", so index " + past.joinIntoString (", ")
                                 + " names none (list_serum_parameters lists them)";
                if (within == 0 && named.empty())
                {
                    nothingWithin = true;
                    noteUnchanged (why);
                    return;
                }
                leftOut.add (why);
            }
            applyChanges (instance, indexed, named);
        });
    }

    bool changedEnough() const override { return ! nothingWithin; }

public:
    juce::String getToolResultText() const override
    {
        const auto text = TrackPluginStateAction::getToolResultText();
        return leftOut.isEmpty() || nothingWithin ? text : text + " Left out: " + leftOut.joinIntoString ("; ") + ".";
    }

private:

    plugins::PluginManager& manager;
    const std::vector<ParamChange> indexed;
    const std::vector<cloud::SynthDesignClient::NamedParamSetting> named;
    bool nothingWithin = false;
    juce::StringArray leftOut;
};

std::unique_ptr<juce::UndoableAction> designSound (model::Project& project, plugins::PluginManager* manager, const juce::var& args)
{
    if (manager == nullptr || ! tools::isObject (args))
        return nullptr;
    auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
    const auto list = tools::get (args, "parameters");
    if (ids.empty() || ! list.isArray() || list.getArray() == nullptr)
        return nullptr;

    std::vector<ParamChange> changes;
    for (const auto& item : *list.getArray())
    {
        if (! tools::isObject (item))
            continue;
        const auto index = tools::clampedInt (tools::number (item, "index"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        const double value = tools::number (item, "value");
        if (index && std::isfinite (value))
            changes.push_back ({ *index, (float) value });
    }
    if (changes.empty())
        return nullptr;

    const auto description = "Design Serum sound (" + juce::String ((int) changes.size()) + " params)";
    return std::make_unique<SynthEditAction> (description, project, *manager, std::move (ids), std::move (changes),
                                              std::vector<cloud::SynthDesignClient::NamedParamSetting> {});
}

/** Runs on the caller's thread: the model's answer is awaited there, and only
    the track lookup and the action's making hop to the message thread. */
std::unique_ptr<juce::UndoableAction> designFromDescription (model::Project& project, plugins::PluginManager* manager, const juce::var& args)
{
    const juce::String label (cloud::SynthDesignClient::modelLabel);
    if (manager == nullptr)
    {
        Logger::error ("[design_synth] no plugin manager");
        return tools::refuse ("Error: plugin manager unavailable.");
    }
    if (! tools::isObject (args))
    {
        Logger::error ("[design_synth] invalid args object");
        return tools::refuse ("Error: invalid arguments (expected JSON object).");
    }
    const auto description = tools::text (args, "description").trim();
    if (description.isEmpty())
    {
        Logger::error ("[design_synth] empty description");
        return tools::refuse ("Error: 'description' is required and must be non-empty.");
    }

    std::vector<juce::Uuid> ids;
    runOnMessageThread ([&] { ids = resolveTrackIdsByNames (project, tools::get (args, "track_names")); });
    if (ids.empty())
    {
        Logger::error ("[design_synth] no tracks matched");
        return tools::refuse ("Error: no tracks matched 'track_names'. Check track names with list_tracks.");
    }

    const auto& design = getSynthDesignService();
    if (! design.isAvailable())
    {
        Logger::warning ("[design_synth] RunPod not available -- " + design.statusText());
        return tools::refuse ("Error: " + design.statusText() + ". Configure RunPod API key and 'synthdesign' endpoint ID under Advanced in Developer > AI Settings...");
    }

    Logger::info ("[design_synth] calling " + label + " for desc=\"" + description.substring (0, 60) + "...\"");
    cloud::SynthDesignClient::Request request;
    request.description = description;
    const auto result = design.generate (request, 120000);
    if (! result.success)
    {
        Logger::error ("[design_synth] " + label + " failed: " + result.error);
        return tools::refuse ("Error: " + label + " call failed: " + result.error + ". Retry or fall back to design_serum_sound with manual parameter indices.");
    }

    Logger::info ("[design_synth] " + label + " returned " + juce::String ((int) result.indexedSettings.size()) + " indexed params, "
                  + juce::String ((int) result.namedSettings.size()) + " named params");
    if (result.indexedSettings.empty() && result.namedSettings.empty())
    {
        Logger::error ("[design_synth] " + label + " returned empty parameters");
        return tools::refuse ("Error: " + label + " returned no parameter changes. Retry or fall back to design_serum_sound with manual parameter indices.");
    }

    std::vector<ParamChange> indexed;
    for (const auto& s : result.indexedSettings)
        indexed.push_back ({ s.parameterIndex, s.newValue });

    return std::make_unique<SynthEditAction> ("Design synth: " + description.substring (0, 40), project, *manager, std::move (ids),
                                              std::move (indexed), result.namedSettings);
}

/** Runs on the caller's thread like the design factory; the current sound is
    read from the first track's instrument by an instance made on the message thread. */
std::unique_ptr<juce::UndoableAction> tweakSound (model::Project& project, plugins::PluginManager* manager, const juce::var& args)
{
    const juce::String label (cloud::SynthDesignClient::modelLabel);
    if (manager == nullptr)
    {
        Logger::error ("[tweak_synth] no plugin manager");
        return tools::refuse ("Error: plugin manager unavailable.");
    }
    if (! tools::isObject (args))
    {
        Logger::error ("[tweak_synth] invalid args object");
        return nullptr;
    }
    const auto modification = tools::text (args, "modification").trim();
    if (modification.isEmpty())
    {
        Logger::error ("[tweak_synth] empty modification");
        return tools::refuse ("Error: 'modification' is required and must be non-empty.");
    }
    const auto currentDescription = tools::text (args, "current_description").trim();

    std::vector<juce::Uuid> ids;
    runOnMessageThread ([&] { ids = resolveTrackIdsByNames (project, tools::get (args, "track_names")); });
    if (ids.empty())
    {
        Logger::error ("[tweak_synth] no tracks matched");
        return tools::refuse ("Error: no tracks matched 'track_names'. Check track names with list_tracks.");
    }

    const auto& design = getSynthDesignService();
    if (! design.isAvailable())
    {
        Logger::warning ("[tweak_synth] RunPod not available -- " + design.statusText());
        return tools::refuse ("Error: " + design.statusText() + ". Configure RunPod API key and 'synthdesign' endpoint ID under Advanced in Developer > AI Settings...");
    }

    bool readable = false;
    std::vector<cloud::SynthDesignClient::IndexedParamSetting> current;
    runOnMessageThread ([&]
    {
        auto* track = project.getTrack (ids.front());
        auto* state = track != nullptr ? track->getInstrumentPlugin() : nullptr;
        if (state == nullptr)
            return;
        const auto description = manager->findPluginForState (*state);
        if (! description)
        {
            Logger::error ("[tweak_synth] plugin descriptor not found");
            return;
        }
        plugins::PluginHost copy;
        if (! copy.loadPlugin (*manager, *description, 48000.0, 512))
        {
            Logger::error ("[tweak_synth] failed to create instance: " + copy.getLastLoadError());
            return;
        }
        if (const auto data = state->getState(); data.getSize() > 0)
            copy.setState (data);
        auto* instance = copy.getInstanceForOwner();
        if (instance == nullptr)
        {
            Logger::error ("[tweak_synth] the instrument threw while taking its state");
            return;
        }
        const auto& parameters = instance->getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i] != nullptr)
                current.push_back ({ i, parameters[i]->getValue() });
        readable = true;
    });
    if (! readable)
        return tools::refuse ("Error: the first named track's instrument could not be read (none is loaded, or it is not installed "
                              "or did not load); nothing was changed.");

    Logger::info ("[tweak_synth] read " + juce::String ((int) current.size()) + " params, calling " + label + " for: \""
                  + modification.substring (0, 60) + "\"");
    cloud::SynthDesignClient::Request request;
    request.description = currentDescription;
    request.modification = modification;
    for (const auto& p : current)
        request.currentParameters.emplace_back (p.parameterIndex, p.newValue);
    const auto result = design.generate (request, 120000);
    if (! result.success)
    {
        Logger::error ("[tweak_synth] " + label + " failed: " + result.error);
        return tools::refuse ("Error: " + label + " call failed: " + result.error + ". Retry, or set parameters with design_serum_sound.");
    }
    if (result.indexedSettings.empty() && result.namedSettings.empty())
    {
        Logger::error ("[tweak_synth] " + label + " returned no parameters");
        return tools::refuse ("Error: " + label + " returned no parameter changes. Retry, or set parameters with design_serum_sound.");
    }
    Logger::info ("[tweak_synth] " + label + " returned " + juce::String ((int) result.indexedSettings.size()) + " indexed, "
                  + juce::String ((int) result.namedSettings.size()) + " named param changes");

    std::vector<ParamChange> indexed;
    for (const auto& s : result.indexedSettings)
        indexed.push_back ({ s.parameterIndex, s.newValue });
    return std::make_unique<SynthEditAction> ("Tweak synth: " + modification.substring (0, 40), project, *manager, std::move (ids),
                                              std::move (indexed), result.namedSettings);
}

constexpr const char* designSoundDescription =
    "Programs Serum synthesizer parameters directly to create a custom sound. Use when no preset matches the desired sound, or "
    "to refine a preset after loading. Each parameter is set by its index (0-based) and a normalized value (0.0-1.0). Call "
    "list_serum_parameters first to discover available parameter names and indices. Common Serum parameters: Osc A Level (~0), "
    "Osc B Level (~1), Sub Level, Noise Level, Filter Cutoff, Filter Resonance, Env Attack/Decay/Sustain/Release, LFO Rate, "
    "Effects (Reverb Mix, Delay Mix, Distortion Drive). Fully undoable.";
} // namespace
} // namespace synthdesign

void setSynthDesignService (SynthDesignService replacement)
{
    synthdesign::service() = replacement.generate ? std::move (replacement) : synthdesign::realService();
}

const SynthDesignService& getSynthDesignService()
{
    return synthdesign::service();
}

void registerSynthDesignActions (ActionRegistry& registry)
{
    using namespace synthdesign;
    tools::addTool (registry, "design_serum_sound", ToolLevel::edit, designSoundDescription,
                    R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"},"description":"Tracks whose Serum instrument should be programmed."},
"parameters":{"type":"array","description":"Array of parameter index/value pairs to set on the synth.","items":{"type":"object","properties":{
 "index":{"type":"integer","minimum":0,"description":"Serum parameter index (0-based). Get indices from list_serum_parameters."},
 "value":{"type":"number","minimum":0,"maximum":1,"description":"Normalized value (0.0 to 1.0)."}},"required":["index","value"]}}},
"required":["track_names","parameters"]})j",
                    designSound);
    tools::addTool (registry, "list_serum_parameters", ToolLevel::read,
                    "Returns all parameter names, indices, and current values for a Serum instance on the specified track. Use "
                    "this to discover which parameter index controls what (e.g. filter cutoff, oscillator level, LFO rate) before "
                    "calling design_serum_sound.",
                    R"j({"type":"object","properties":{"track_name":{"type":"string","description":"Name of the track with Serum loaded."}},"required":["track_name"]})j",
                    sessiontools::report (registry, "list_serum_parameters"));
    // Its current values are the playing instance's.
    registry.setReadsPlayingPlugins ("list_serum_parameters");

    const auto description = juce::String ("Programs a Serum synthesizer by describing the desired sound in plain English. Uses ")
                             + cloud::SynthDesignClient::modelLabel
                             + " (a 7B model fine-tuned on Serum parameters) via RunPod to translate the description into specific "
                               "Serum parameter values automatically. Much easier than design_serum_sound -- no need to know parameter "
                               "indices. Requires RunPod API key and 'synthdesign' endpoint configured in settings. Falls back "
                               "gracefully if RunPod is unavailable. Examples: { track_names: [\"Lead\"], description: \"aggressive "
                               "hardstyle lead, distorted sawtooth, heavy filter\" }, { track_names: [\"Pad\"], description: \"warm analog "
                               "pad, slow attack, lush reverb, detuned\" }, { track_names: [\"Bass\"], description: \"punchy reese bass, "
                               "sub-heavy, slight distortion\" }. Fully undoable.";
    const auto schema = tools::schemaFromText (R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"},"description":"Tracks whose Serum instrument should be programmed."},
"description":{"type":"string","description":"Plain-English description of the desired sound, e.g. 'warm analog pad with slow attack and lush reverb'."}},
"required":["track_names","description"]})j");
    registry.registerAction ("design_synth_from_description", ToolLevel::full, makeToolDef ("design_synth_from_description", description, schema),
                             designFromDescription, ActionRegistry::FactoryThread::caller);
    registry.setPostStep ("design_serum_sound", PostStep::rebuildEngine);
    registry.setPostStep ("design_synth_from_description", PostStep::rebuildEngine);
}

void registerSynthTweakActions (ActionRegistry& registry)
{
    using namespace synthdesign;
    const auto description = juce::String ("Modifies an existing Serum sound on a track without starting from scratch. Reads the current "
                                           "parameter state, sends it along with the modification instruction to ")
                             + cloud::SynthDesignClient::modelLabel
                             + ", and applies only the relevant parameter changes. Use this when a user wants to tweak or iterate on "
                               "an existing sound -- e.g. 'make it brighter', 'add more reverb', 'less distortion', 'warmer'. Do NOT use "
                               "design_synth_from_description for iterative changes -- use this instead. Requires RunPod API key and "
                               "'synthdesign' endpoint configured. Fully undoable.";
    const auto schema = tools::schemaFromText (R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"},"description":"Tracks whose Serum sound should be modified."},
"modification":{"type":"string","description":"What to change about the current sound, e.g. 'make it brighter', 'add more reverb', 'less distortion'."},
"current_description":{"type":"string","description":"Optional context about the current sound for better results."}},
"required":["track_names","modification"]})j");
    registry.registerAction ("tweak_synth_sound", ToolLevel::full, makeToolDef ("tweak_synth_sound", description, schema), tweakSound,
                             ActionRegistry::FactoryThread::caller);
    registry.setPostStep ("tweak_synth_sound", PostStep::rebuildEngine);
}
} // namespace kavrodaw::ai
