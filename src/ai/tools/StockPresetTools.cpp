#include "ai/actions/TrackPluginStateAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/OfflinePluginEdit.h"
#include "ai/tools/ToolGroups.h"
#include "model/Project.h"
#include "plugins/PluginHost.h"

#include <limits>

namespace kavrodaw::ai
{
namespace stockpresets
{
namespace
{
/** Chooses a factory program of each named track's instrument through an offline
    instance ("Load stock preset"): by index, else by exact name, else by the
    first name holding the text. A call that finds a program on no track fails
    and changes nothing. */
class LoadStockPresetAction final : public TrackPluginStateAction
{
public:
    LoadStockPresetAction (model::Project& p, plugins::PluginManager& m, std::vector<juce::Uuid> ids, juce::String name, int index)
        : TrackPluginStateAction ("Load stock preset", p, std::move (ids), nullptr, &m), manager (m), presetName (std::move (name)),
          presetIndex (index)
    {
    }

    bool perform() override
    {
        chosenAnywhere = false;
        return TrackPluginStateAction::perform();
    }

private:
    model::PluginState* findState (model::Track& track) const override { return track.getInstrumentPlugin(); }

    std::optional<juce::MemoryBlock> change (model::PluginState& state) override
    {
        return editPluginStateOffline (manager, state, [&] (plugins::PluginHost& copy)
        {
            const int program = chooseProgram (copy);
            if (program >= 0)
            {
                copy.selectProgram (program);
                chosenAnywhere = true;
            }
            else
            {
                noteUnchanged (whyNoProgram (copy));
            }
        });
    }

    bool changedEnough() const override { return chosenAnywhere; }

    int chooseProgram (const plugins::PluginHost& instance) const
    {
        const int count = instance.getProgramCount();
        if (presetIndex >= 0)
            return presetIndex < count ? presetIndex : -1;

        // The preset of that whole name, else the one whose name holds the words; several that
        // hold them are named in the answer, and none is taken.
        std::vector<NameCandidate> programs;
        for (int i = 0; i < count; ++i)
            programs.push_back (NameCandidate::of (instance.getNameOfProgram (i).trim()));
        const auto found = NameResolver::find (presetName, programs, { "preset", "presets", "by its whole name or preset_index", {} },
                                               NameReach::oneHolder);
        return found.found() ? found.index() : -1;
    }

    /** Why the instance has no program the call names: what it has instead. */
    juce::String whyNoProgram (const plugins::PluginHost& instance) const
    {
        const int count = instance.getProgramCount();
        if (count <= 1 && instance.getNameOfProgram (0).trim().isEmpty())
            return "it has no factory presets";
        juce::StringArray names;
        for (int i = 0; i < count && i < 12; ++i)
            names.add ("\"" + instance.getNameOfProgram (i).trim() + "\"");
        const auto listed = names.joinIntoString (", ") + (count > 12 ? " and " + juce::String (count - 12) + " more" : juce::String());
        if (presetIndex >= 0)
            return "it has no preset " + juce::String (presetIndex) + " (its presets are 0 to " + juce::String (count - 1) + ": " + listed + ")";
        std::vector<NameCandidate> programs;
        for (int i = 0; i < count; ++i)
            programs.push_back (NameCandidate::of (instance.getNameOfProgram (i).trim()));
        if (const auto found = NameResolver::find (presetName, programs, { "preset", "presets", "by its whole name or preset_index", {} },
                                                   NameReach::oneHolder);
            found.fits.size() > 1)
        {
            juce::StringArray fitting;
            for (const auto index : found.fits)
                fitting.add ("\"" + programs[(size_t) index].name + "\" (" + juce::String (index) + ")");
            return "several of its presets fit \"" + presetName.trim() + "\": " + fitting.joinIntoString (", ")
                   + "; give a whole name or preset_index";
        }
        return "it has no preset named like \"" + presetName.trim() + "\" (its presets: " + listed + ")";
    }

    plugins::PluginManager& manager;
    const juce::String presetName;
    const int presetIndex;
    bool chosenAnywhere = false;
};

constexpr const char* description =
    "Selects a named factory preset on a KavroSynth (ZOVad) or RirUdedovo instrument already loaded on a track. Use "
    "stockPresetCatalog in the session context to find valid preset names. Examples: { track_names: [\"Bass\"], preset_name: "
    "\"Reese Bass\" },           { track_names: [\"Lead\"], preset_name: \"Supersaw Rave\" }. Fully undoable: Cmd+Z restores "
    "the previous preset. If no instrument is loaded on the track, this action does nothing -- call add_plugin first to load "
    "KavroSynth or RirUdedovo.";

constexpr const char* schema = R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"},"description":"Tracks whose instrument preset should be changed."},
"preset_name":{"type":"string","description":"Factory preset name, any case; a part of a name when only one preset holds it. See stockPresetCatalog in context."},
"preset_index":{"type":"integer","minimum":0,"description":"Zero-based preset index. Use preset_name instead when possible."}},"required":[]})j";
} // namespace
} // namespace stockpresets

void registerStockPresetActions (ActionRegistry& registry)
{
    using namespace stockpresets;
    tools::addTool (registry, "load_stock_preset", ToolLevel::edit, description, schema,
                    [] (model::Project& project, plugins::PluginManager* manager, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const auto name = tools::text (args, "preset_name").trim();
                        std::optional<int> index = -1;
                        if (tools::has (args, "preset_index"))
                            index = tools::clampedInt (tools::number (args, "preset_index"), std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max());
                        if (! index)
                            return nullptr;
                        if (name.isEmpty() && *index < 0)
                            return tools::refuse ("load_stock_preset needs preset_name or preset_index; nothing was changed");
                        if (! tools::has (args, "track_names"))
                            return tools::refuse ("load_stock_preset needs track_names, the tracks whose instrument takes the preset");
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        if (ids.empty())
                            return nullptr; // the refusal names the tracks that match none
                        if (manager == nullptr)
                            return tools::refuse ("Presets cannot be loaded here: there is no plug-in host; nothing was changed");
                        return std::make_unique<LoadStockPresetAction> (project, *manager, std::move (ids), name, *index);
                    });
    registry.setPostStep ("load_stock_preset", PostStep::rebuildEngine);
}
} // namespace kavrodaw::ai
