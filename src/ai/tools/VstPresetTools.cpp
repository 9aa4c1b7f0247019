#include "ai/actions/TrackPluginStateAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/PluginTargets.h"
#include "ai/tools/ToolGroups.h"
#include "ai/tools/Vst3PresetFile.h"
#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"
#include "plugins/internal/InternalStockPlugins.h"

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

/** A target slot, in words: "the insert "Name" of track "Bass"". */
juce::String describeTarget (const model::Track& track, const model::PluginState& state)
{
    return juce::String (&state == track.getInstrumentPlugin() ? "the instrument \"" : "the insert \"") + state.getPluginName()
           + "\" of track \"" + track.getName() + "\"";
}

/** Why the plug-in of a target record cannot take the VST3 preset; empty when it can.
    Only a VST3 plug-in the catalogue lists is given one, and only a preset saved from
    that plug-in (their class ids agree) when the catalogue knows its id. */
juce::String whyTargetTakesNoPreset (plugins::PluginManager& manager, const model::PluginState& state, const Vst3PresetFile& preset)
{
    const auto& format = state.getPluginFormat();
    if (format == plugins::InternalStockPlugins::formatName)
        return "is one of Kavro's own plug-ins, which take their own presets (load_stock_preset), not VST3 preset files";
    if (format == "LV2")
        return "is an LV2 plug-in, which takes LV2 presets, not VST3 preset files";
    if (format == "VST")
        return "is a VST2 plug-in, which needs VST2 plug-in hosting, which this build of Kavro does not have";
    if (format == "AudioUnit")
        return "is an Audio Unit, which takes no VST3 preset files";
    if (format != "VST3")
        return "is of a plug-in format Kavro does not know (\"" + format.substring (0, 40) + "\"), so no preset can be loaded into it";

    const auto description = manager.findPluginForState (state);
    if (! description)
        return "is not installed here (the plug-in list does not hold it), so the preset cannot be loaded into it";
    const auto presetId = preset.getHostUniqueId();
    if (description->uniqueId == 0 || ! presetId || *presetId == description->uniqueId)
        return {};

    juce::String owner;
    for (const auto& other : manager.getAllPlugins())
        if (other.pluginFormatName == "VST3" && other.uniqueId == *presetId)
            owner = "\"" + other.name + "\"";
    if (owner.isEmpty())
        owner = "a plug-in that is not installed here (class id " + preset.classId + ")";
    return "is \"" + description->name + "\", but the preset was saved from " + owner;
}

/** Loads a VST3 preset into each named track's instrument (or the insert the name
    selects), through the stored state: the preset's states, in the form the plug-in's
    host takes, become the record's data, which the engine writes into the running
    plug-in ("Load VST preset: <name>"). Only records of the plug-ins the factory
    checked take it. */
class LoadVstPresetAction final : public TrackPluginStateAction
{
public:
    LoadVstPresetAction (model::Project& p, AudioEngine* engine, plugins::PluginManager& catalogue, std::vector<juce::Uuid> ids,
                         juce::String filter, juce::MemoryBlock state, juce::StringArray checked, const juce::String& name)
        : TrackPluginStateAction ("Load VST preset: " + name, p, std::move (ids), engine, &catalogue), nameFilter (std::move (filter)),
          presetState (std::move (state)), checkedPlugins (std::move (checked))
    {
    }

private:
    model::PluginState* findState (model::Track& track) const override { return findTarget (track, nameFilter); }

    std::optional<juce::MemoryBlock> change (model::PluginState& state) override
    {
        // A slot that holds another plug-in since the call was checked (a redo after
        // the mixer replaced it) is not given a preset saved for a different one.
        if (! checkedPlugins.contains (state.getPluginFormat() + "|" + state.getPluginId()))
        {
            noteUnchanged ("it holds another plug-in than the one the preset was checked against");
            return std::nullopt;
        }
        auto previous = state.getState();
        state.setState (presetState);
        return previous;
    }

    const juce::String nameFilter;
    const juce::MemoryBlock presetState;
    const juce::StringArray checkedPlugins;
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

    bool changedOutsideTheProject() const override
    {
        return ! hadList || JsonWriter::toString (previous, true) != JsonWriter::toString (current(), true);
    }
    /** Nothing of the song: the favourites are the settings'. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts(); }

    juce::String getToolResultText() const override
    {
        const auto shown = "\"" + path.substring (0, 256) + "\"";
        return mark ? "Marked " + shown + " as a favourite Serum preset." : shown + " is no longer a favourite Serum preset.";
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
    static juce::var current()
    {
        juce::var list;
        AppSettings::modifyRoot ([&list] (juce::DynamicObject& root)
        {
            list = root.getProperty (favouritesKey).clone();
            return false;
        });
        return list;
    }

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

    // The plug-ins here take a preset through their stored state, in the form their host
    // reads: only a VST3 preset has such a form (VST2 hosting is not built in).
    switch (Vst3PresetFile::kindOf (data))
    {
        case Vst3PresetFile::Kind::vst2:
            return tools::refuse (quotedPath + " is a VST2 preset file: VST2 preset files need VST2 plug-in hosting, which this build "
                                  "of Kavro does not have; nothing was loaded");
        case Vst3PresetFile::Kind::unknown:
            return tools::refuse (quotedPath + " is no preset file of a kind Kavro can load (a VST3 preset file begins with \"VST3\"); "
                                  "nothing was loaded");
        case Vst3PresetFile::Kind::vst3:
            break;
    }
    juce::String damage;
    const auto preset = Vst3PresetFile::read (data, damage);
    if (! preset)
        return tools::refuse (quotedPath + " is a damaged VST3 preset file (" + damage + "); nothing was loaded");

    juce::StringArray checked;
    for (const auto& id : ids)
    {
        auto* track = project.getTrack (id);
        const auto* target = track != nullptr ? findTarget (*track, filter) : nullptr;
        if (target == nullptr)
            continue; // the action says which track has no instrument
        if (const auto why = whyTargetTakesNoPreset (*manager, *target, *preset); why.isNotEmpty())
            return tools::refuse ("Nothing was loaded: " + describeTarget (*track, *target) + " " + why + ".");
        checked.addIfNotAlreadyThere (target->getPluginFormat() + "|" + target->getPluginId());
    }
    return std::make_unique<LoadVstPresetAction> (project, engine, *manager, std::move (ids), filter, preset->toHostedState(),
                                                  std::move (checked), file.getFileNameWithoutExtension());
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
                    "Loads a third-party VST3 preset file (.vstpreset) onto a track's instrument, or onto the insert plugin_name "
                    "names, when the preset was saved from that same VST3 plug-in. VST2 preset files (.fxp / .fxb) cannot be "
                    "loaded: this build hosts no VST2 plug-ins. Use preset_path from the thirdPartyPresets section of the session "
                    "context. Fully undoable. Example: { track_names:[\"Bass\"], plugin_name:\"Serum\", "
                    "preset_path:\"/path/to/Presets/BASS/808 Sub.vstpreset\" }",
                    R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"},"description":"Tracks whose instrument should load the preset."},
"plugin_name":{"type":"string","description":"The whole name (any case) of the insert or instrument to target (e.g. 'Serum'). Defaults to the instrument slot."},
"preset_path":{"type":"string","description":"Absolute path to the .vstpreset file (from thirdPartyPresets catalog); a .fxp or .fxb file is refused."}},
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
