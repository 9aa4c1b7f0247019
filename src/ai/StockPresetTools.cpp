#include "ai/ActionRegistry.h"
#include "ai/OfflinePluginEdit.h"
#include "ai/ToolGroups.h"
#include "ai/ToolSupport.h"
#include "model/Project.h"

#include <limits>

namespace kavrodaw::engine::ai
{
namespace stockpresets
{
namespace
{
/** Chooses a factory program of each named track's instrument through an offline
    instance ("Load stock preset"): by index, else by exact name, else by the
    first name holding the text. A call that finds a program on no track fails
    and changes nothing. */
class LoadStockPresetAction final : public DAWAction
{
public:
    struct Snapshot
    {
        juce::Uuid trackId;
        juce::MemoryBlock previousState;
    };

    LoadStockPresetAction (model::Project& p, model::PluginManager& m, std::vector<juce::Uuid> ids, juce::String name, int index)
        : DAWAction ("Load stock preset"), project (p), manager (m), trackIds (std::move (ids)), presetName (std::move (name)),
          presetIndex (index)
    {
    }

    bool perform() override
    {
        snapshots.clear();
        bool chosenAnywhere = false;

        for (const auto& id : trackIds)
        {
            auto* track = project.getTrack (id);
            auto* state = track != nullptr ? track->getInstrumentPlugin() : nullptr;
            if (state == nullptr)
                continue;

            const auto previous = editPluginStateOffline (manager, *state, [&] (juce::AudioPluginInstance& instance)
            {
                const int program = chooseProgram (instance);
                if (program >= 0)
                {
                    instance.setCurrentProgram (program);
                    chosenAnywhere = true;
                }
            });
            if (previous)
                snapshots.push_back ({ id, *previous });
        }

        if (snapshots.empty() || ! chosenAnywhere)
        {
            restore();
            snapshots.clear();
            return false;
        }
        tools::touch (project);
        return true;
    }

    bool undo() override
    {
        restore();
        tools::touch (project);
        return true;
    }

private:
    int chooseProgram (juce::AudioPluginInstance& instance) const
    {
        const int count = instance.getNumPrograms();
        if (presetIndex >= 0)
            return presetIndex < count ? presetIndex : -1;

        const auto query = presetName.trim().toLowerCase();
        for (int i = 0; i < count; ++i)
            if (instance.getProgramName (i).trim().equalsIgnoreCase (query))
                return i;
        for (int i = 0; i < count; ++i)
            if (instance.getProgramName (i).trim().toLowerCase().contains (query))
                return i;
        return -1;
    }

    void restore()
    {
        for (const auto& s : snapshots)
            if (auto* track = project.getTrack (s.trackId))
                if (auto* state = track->getInstrumentPlugin())
                    state->setState (s.previousState);
    }

    model::Project& project;
    model::PluginManager& manager;
    const std::vector<juce::Uuid> trackIds;
    const juce::String presetName;
    const int presetIndex;
    std::vector<Snapshot> snapshots;
};

constexpr const char* description =
    "Selects a named factory preset on a KavroSynth (ZOVad) or RirUdedovo instrument already loaded on a track. Use "
    "stockPresetCatalog in the session context to find valid preset names. Examples: { track_names: [\"Bass\"], preset_name: "
    "\"Reese Bass\" },           { track_names: [\"Lead\"], preset_name: \"Supersaw Rave\" }. Fully undoable: Cmd+Z restores "
    "the previous preset. If no instrument is loaded on the track, this action does nothing -- call add_plugin first to load "
    "KavroSynth or RirUdedovo.";

constexpr const char* schema = R"j({"type":"object","properties":{
"track_names":{"type":"array","items":{"type":"string"},"description":"Tracks whose instrument preset should be changed."},
"preset_name":{"type":"string","description":"Factory preset name (case-insensitive, partial match OK). See stockPresetCatalog in context."},
"preset_index":{"type":"integer","minimum":0,"description":"Zero-based preset index. Use preset_name instead when possible."}},"required":[]})j";
} // namespace
} // namespace stockpresets

void registerStockPresetActions (ActionRegistry& registry)
{
    using namespace stockpresets;
    tools::addTool (registry, "load_stock_preset", description, schema,
                    [] (model::Project& project, model::PluginManager* manager, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args) || manager == nullptr)
                            return nullptr;
                        const auto name = tools::text (args, "preset_name").trim();
                        std::optional<int> index = -1;
                        if (tools::has (args, "preset_index"))
                            index = tools::clampedInt (tools::number (args, "preset_index"), std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max());
                        if (! index || (name.isEmpty() && *index < 0))
                            return nullptr;
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        if (ids.empty())
                            return nullptr;
                        return std::make_unique<LoadStockPresetAction> (project, *manager, std::move (ids), name, *index);
                    });
}
} // namespace kavrodaw::engine::ai
