#include "ai/actions/TrackPluginStateAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/PluginTargets.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
namespace vstpresets
{
namespace
{
/** Preset files are at most this large; smaller than the minimum they hold no preset. */
constexpr juce::int64 maxPresetBytes = 32 * 1024 * 1024;
constexpr size_t minPresetBytes = 28;

/** The inserts of a track called the name (pluginCalled), in slot order. */
std::vector<model::PluginState*> insertsNamedLike (model::Track& track, const juce::String& nameFilter)
{
    std::vector<model::PluginState*> found;
    const auto chain = track.getInsertChain();
    for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
        if (auto* state = chain.atSlot (slot); state != nullptr && pluginCalled (*state, nameFilter))
            found.push_back (state);
    return found;
}

/** The insert a name selects, else (no name) the instrument. */
model::PluginState* findTarget (model::Track& track, const juce::String& nameFilter)
{
    if (nameFilter.isEmpty())
        return track.getInstrumentPlugin();
    const auto found = insertsNamedLike (track, nameFilter);
    if (! found.empty())
        return found.front();
    auto* instrument = track.getInstrumentPlugin();
    return instrument != nullptr && pluginCalled (*instrument, nameFilter) ? instrument : nullptr;
}

/** Why a plug-in name does not select one insert on every track: an instrument whose
    name fits is meant when no insert does. Empty when the call can run. */
juce::String whyNameFitsNoInsert (model::Project& project, const std::vector<juce::Uuid>& ids, const juce::String& nameFilter)
{
    if (nameFilter.isEmpty())
        return {};
    for (const auto& id : ids)
    {
        auto* track = project.getTrack (id);
        if (track == nullptr)
            continue;
        const auto found = insertsNamedLike (*track, nameFilter);
        const auto where = "track \"" + track->getName() + "\" (inserts in " + track->getInsertChain().describeTakenSlots() + ")";
        if (found.size() > 1)
            return juce::String ((int) found.size()) + " inserts of the " + where + " are named \"" + nameFilter
                   + "\"; one preset cannot go to both, so nothing was changed.";
        const auto* instrument = track->getInstrumentPlugin();
        if (found.empty() && (instrument == nullptr || ! pluginCalled (*instrument, nameFilter)))
            return "No insert or instrument named \"" + nameFilter + "\" is on the " + where
                   + (instrument != nullptr ? "; its instrument is \"" + instrument->getPluginName() + "\"" : juce::String ("; it has no instrument"))
                   + ". Nothing was changed.";
    }
    return {};
}

/** Stores a preset file's bytes, unparsed, as the state of each named track's
    instrument (or the insert the name selects) ("Load VST preset: <name>"). */
class LoadVstPresetAction final : public TrackPluginStateAction
{
public:
    LoadVstPresetAction (model::Project& p, AudioEngine* engine, plugins::PluginManager& catalogue, std::vector<juce::Uuid> ids,
                         juce::String filter, juce::MemoryBlock data, const juce::String& name)
        : TrackPluginStateAction ("Load VST preset: " + name, p, std::move (ids), engine, &catalogue), nameFilter (std::move (filter)),
          presetData (std::move (data))
    {
    }

private:
    model::PluginState* findState (model::Track& track) const override { return findTarget (track, nameFilter); }

    std::optional<juce::MemoryBlock> change (model::PluginState& state) override
    {
        auto previous = state.getState();
        state.setState (presetData);
        return previous;
    }

    const juce::String nameFilter;
    const juce::MemoryBlock presetData;
};

const juce::Identifier favouritesKey ("serumPresetFavorites");

/** Marks or unmarks a preset path as a favourite under the settings lock; undo
    puts the list back as it was (or removes it when there was none). */
class SerumFavouriteAction final : public model::DAWAction
{
public:
    SerumFavouriteAction (bool shouldMark, juce::String p)
        : model::DAWAction (shouldMark ? "Mark Serum preset favorite" : "Unmark Serum preset favorite"), mark (shouldMark), path (std::move (p))
    {
    }

    bool perform() override
    {
        AppSettings::modifyRoot ([this] (juce::DynamicObject& root)
        {
            hadList = root.hasProperty (favouritesKey);
            previous = root.getProperty (favouritesKey).clone();
            return false;
        });
        if (mark)
            AppSettings::addSerumPresetFavorite (path);
        else
            AppSettings::removeSerumPresetFavorite (path);
        return true;
    }

    bool undo() override
    {
        AppSettings::modifyRoot ([this] (juce::DynamicObject& root)
        {
            if (hadList)
                root.setProperty (favouritesKey, previous.clone());
            else
                root.removeProperty (favouritesKey);
            return true;
        });
        return true;
    }

private:
    const bool mark;
    const juce::String path;
    bool hadList = false;
    juce::var previous;
};

std::unique_ptr<juce::UndoableAction> loadPreset (model::Project& project, plugins::PluginManager* manager, AudioEngine* engine,
                                                  const juce::var& args)
{
    if (! tools::isObject (args))
        return nullptr;
    if (manager == nullptr)
        return tools::refuse ("There is no plug-in catalogue here to load a preset with; nothing was loaded");

    const auto path = tools::text (args, "preset_path").trim();
    const auto filter = tools::text (args, "plugin_name").trim();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return tools::refuse ("preset_path is the preset file's absolute path; nothing was loaded");

    const juce::File file (path);
    const auto quotedPath = "\"" + path.substring (0, 256) + "\"";
    if (! file.existsAsFile())
    {
        Logger::error ("load_vst_preset: file not found: " + path);
        return tools::refuse ("No preset file at " + quotedPath + "; nothing was loaded");
    }

    // Only a preset file: a path from an agent must not pull in any other file, a pipe or a device.
    if (! (file.hasFileExtension (".fxp") || file.hasFileExtension (".fxb") || file.hasFileExtension (".vstpreset"))
        || ! OutsideText::isRegularFile (file))
        return tools::refuse (quotedPath + " is no .fxp, .fxb or .vstpreset file; nothing was loaded");

    juce::MemoryBlock data;
    if (OutsideText::readFileBytes (file, data, maxPresetBytes).failed() || data.getSize() < minPresetBytes)
        return tools::refuse ("The preset file " + quotedPath + " could not be read, or is too small or too large to be a preset; "
                              "nothing was loaded");

    auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
    if (ids.empty())
        return tools::refuse ("No track named in track_names is there (list_tracks lists them); nothing was loaded");
    // A name that fits no insert is refused: the instrument is never given the preset in its place.
    if (const auto why = whyNameFitsNoInsert (project, ids, filter); why.isNotEmpty())
        return tools::refuse (why);
    return std::make_unique<LoadVstPresetAction> (project, engine, *manager, std::move (ids), filter, std::move (data),
                                                  file.getFileNameWithoutExtension());
}

ActionRegistry::Factory favourite (bool mark)
{
    return [mark] (model::Project&, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
    {
        if (! tools::isObject (args))
            return nullptr;
        auto path = tools::text (args, "preset_path").trim();
        if (path.isEmpty())
            return tools::refuse ("preset_path is blank; give the preset file's absolute path");
        // A path that is no favourite has nothing to take away: that is said, not done.
        if (! mark && ! AppSettings::isSerumPresetFavorite (path))
            return tools::refuse ("\"" + path.substring (0, 256) + "\" is not among the favourite presets; nothing was changed");
        return std::make_unique<SerumFavouriteAction> (mark, std::move (path));
    };
}
} // namespace
} // namespace vstpresets

void registerVstPresetActions (ActionRegistry& registry)
{
    using namespace vstpresets;
    tools::addTool (registry, "load_vst_preset", ToolLevel::full,
                    "Loads a third-party VST preset file (.fxp / .vstpreset) onto a track's instrument. Use preset_path from the "
                    "thirdPartyPresets section of the session context. Works with Serum, Vital, Massive, and any VST2/VST3 that "
                    "supports chunk-based state. Fully undoable. Example: { track_names:[\"Bass\"], plugin_name:\"Serum\", "
                    "preset_path:\"/path/to/Serum Presets/Presets/BASS/808 Sub.fxp\" }",
                    R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"},"description":"Tracks whose instrument should load the preset."},
"plugin_name":{"type":"string","description":"The whole name (any case) of the insert or instrument to target (e.g. 'Serum'). Defaults to the instrument slot."},
"preset_path":{"type":"string","description":"Absolute path to the .fxp or .vstpreset file (from thirdPartyPresets catalog)."}},
"required":["track_names","preset_path"]})j",
                    [&registry] (model::Project& project, plugins::PluginManager* manager, const juce::var& args)
                    { return loadPreset (project, manager, registry.getServices().audioEngine, args); });
    tools::addTool (registry, "mark_serum_preset_favorite", ToolLevel::full,
                    "Adds a Serum preset to the user's favorites list. Favorited presets are included in every AI session context "
                    "so the AI can suggest and apply them. Use preset_path from the thirdPartyPresets catalog. Example: { "
                    "preset_path: \"/path/to/BASS/808 Sub.fxp\" }",
                    R"j({"type":"object","properties":{"preset_path":{"type":"string","description":"Absolute path to the .fxp preset file to mark as favorite."}},"required":["preset_path"]})j",
                    favourite (true));
    tools::addTool (registry, "unmark_serum_preset_favorite", ToolLevel::full,
                    "Removes a Serum preset from the user's favorites list. It will no longer appear in the AI session context. "
                    "Example: { preset_path: \"/path/to/BASS/808 Sub.fxp\" }",
                    R"j({"type":"object","properties":{"preset_path":{"type":"string","description":"Absolute path to the .fxp preset file to remove from favorites."}},"required":["preset_path"]})j",
                    favourite (false));
    registry.setPostStep ("load_vst_preset", PostStep::rebuildEngine);
}
} // namespace kavrodaw::ai
