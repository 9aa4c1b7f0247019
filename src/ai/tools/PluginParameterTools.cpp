#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/PluginSemanticParameterApplier.h"
#include "ai/tools/PluginTargets.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "model/Project.h"
#include "plugins/PluginManager.h"

#include <limits>

namespace kavrodaw::ai
{
namespace pluginparams
{
namespace
{
constexpr double offlineSampleRate = 48000.0;
constexpr int offlineBlockSize = 512;

const std::vector<std::unique_ptr<model::PluginState>>* insertListOf (model::Project& project, bool bus,
                                                                      const juce::String& busName, const juce::Uuid& trackId)
{
    if (bus)
    {
        const auto* b = findBusByStoredName (project, busName);
        return b != nullptr ? &b->getPlugins() : nullptr;
    }
    const auto* t = project.getTrack (trackId);
    return t != nullptr ? &t->getPlugins() : nullptr;
}

/** Sets parameters of one insert on a bus or on each named track, through an
    offline instance of the plug-in: its stored state restored, the parameters
    applied by meaning, its whole state written back ("Set plugin parameters").
    All chosen inserts change or none: a failure on any target puts back the
    data of every earlier one, and a call that sets no parameter anywhere fails. */
class SetPluginParametersAction final : public model::DAWAction
{
public:
    /** One changed record, found again by its target, its position and its id. */
    struct Snap
    {
        bool bus = false;
        juce::String busName;
        juce::Uuid trackId;
        int position = -1;
        juce::Uuid stateId;
        juce::MemoryBlock before;
    };

    SetPluginParametersAction (model::Project& p, plugins::PluginManager& m, PluginTarget t, juce::String filter, juce::String key,
                               juce::String roleTag, int slot, juce::var params)
        : model::DAWAction ("Set plugin parameters"), project (p), manager (m), target (std::move (t)), nameFilter (std::move (filter)),
          pluginKey (std::move (key)), role (std::move (roleTag)), slotIndex (slot), parameters (std::move (params))
    {
    }

    bool perform() override
    {
        snaps.clear();
        int applied = 0;

        const auto visit = [&] (bool bus, const juce::String& busName, const juce::Uuid& trackId)
        {
            const auto* list = insertListOf (project, bus, busName, trackId);
            if (list == nullptr)
                return true;
            const int position = findPluginIn (*list);
            if (position < 0)
                return true;
            auto& state = *(*list)[(size_t) position];
            snaps.push_back ({ bus, busName, trackId, position, state.getId(), state.getState() });
            const int count = applyOne (state);
            applied += std::max (0, count);
            return count >= 0;
        };

        bool ok = true;
        if (target.bus)
            ok = findBusByStoredName (project, target.busName) != nullptr && visit (true, target.busName, {});
        else
            for (const auto& id : target.trackIds)
                if (ok)
                    ok = visit (false, {}, id);

        if (! ok || snaps.empty() || applied == 0)
        {
            restoreSnaps();
            snaps.clear();
            return false;
        }

        tools::touch (project);
        return true;
    }

    bool undo() override
    {
        restoreSnaps();
        tools::touch (project);
        return true;
    }

private:
    model::PluginState* findSnapState (const Snap& snap) const
    {
        const auto* list = insertListOf (project, snap.bus, snap.busName, snap.trackId);
        if (list == nullptr)
            return nullptr;
        if (snap.position >= 0 && snap.position < (int) list->size() && (*list)[(size_t) snap.position]->getId() == snap.stateId)
            return (*list)[(size_t) snap.position].get();
        for (const auto& s : *list)
            if (s->getId() == snap.stateId)
                return s.get();
        return nullptr;
    }

    void restoreSnaps()
    {
        for (const auto& snap : snaps)
            if (auto* state = findSnapState (snap))
                state->setState (snap.before);
    }

    int findPluginIn (const std::vector<std::unique_ptr<model::PluginState>>& list) const
    {
        const int count = (int) list.size();
        const auto keyOf = [&] (const model::PluginState& s) -> juce::String
        {
            if (const auto d = manager.findPluginForState (s))
                return plugins::PluginManager::makePluginKey (*d);
            return {};
        };

        if (pluginKey.isNotEmpty())
        {
            int first = -1;
            for (int i = 0; i < count; ++i)
            {
                const auto& s = *list[(size_t) i];
                if (s.getPluginId() == pluginKey || keyOf (s) == pluginKey)
                {
                    if (i == slotIndex)
                        return i;
                    if (first < 0)
                        first = i;
                }
            }
            if (first >= 0)
                return first;
        }

        if (role.isNotEmpty())
        {
            int choice = -1;
            bool choiceIsFavourite = false;
            for (int i = 0; i < count; ++i)
            {
                const auto key = keyOf (*list[(size_t) i]);
                if (key.isEmpty() || ! AppSettings::getPluginRolesForKey (key).contains (role))
                    continue;
                if (i == slotIndex)
                    return i;
                const bool favourite = AppSettings::isPluginFavorite (key);
                if (choice < 0 || (favourite && ! choiceIsFavourite))
                {
                    choice = i;
                    choiceIsFavourite = favourite;
                }
            }
            if (choice >= 0)
                return choice;
        }

        if (slotIndex >= 0 && slotIndex < count)
            return slotIndex;

        if (nameFilter.isNotEmpty())
            for (int i = 0; i < count; ++i)
                if (list[(size_t) i]->getPluginName().toLowerCase().contains (nameFilter))
                    return i;

        return count == 1 ? 0 : -1;
    }

    /** The entries set on the record's plug-in; -1 when no instance could be made. */
    int applyOne (model::PluginState& state)
    {
        const auto description = manager.findPluginForState (state);
        if (! description)
            return -1;

        juce::String error;
        auto instance = manager.createPluginInstance (*description, offlineSampleRate, offlineBlockSize, error);
        if (instance == nullptr)
            return -1;

        instance->prepareToPlay (offlineSampleRate, offlineBlockSize);
        const auto before = state.getState();
        if (before.getSize() > 0)
            instance->setStateInformation (before.getData(), (int) before.getSize());

        const int count = applySemanticPluginParameters (*instance, state.getPluginName(), parameters);

        juce::MemoryBlock after;
        instance->getStateInformation (after);
        state.setState (after);
        instance->releaseResources();
        return count;
    }

    model::Project& project;
    plugins::PluginManager& manager;
    const PluginTarget target;
    const juce::String nameFilter, pluginKey, role;
    const int slotIndex;
    const juce::var parameters;
    std::vector<Snap> snaps;
};

constexpr const char* description =
    "Sets plugin parameters using exact APVTS ids from pluginCatalog: for Kavro stock plugins each catalog entry includes a "
    "parameters[] list (id, min, max, unit). Prefer those ids as JSON keys under parameters (e.g. threshold_db, mix_pct, "
    "band_3_gain_db). Also accepts common aliases (threshold, mix). Targets tracks (track_names) or bus (bus_name). Match plugin "
    "by plugin_key (preferred), plugin_role, plugin_name, or slot_index. For third-party compressors (e.g. FabFilter), use "
    "semantic keys ratio, attack_ms, release_ms, threshold_db, makeup_db -- numeric values are interpreted in physical units "
    "where possible.";
} // namespace
} // namespace pluginparams

void registerSetPluginParameters (ActionRegistry& registry)
{
    using namespace pluginparams;

    tools::addTool (registry, "set_plugin_parameters", ToolLevel::edit, description,
                    R"j({"type":"object","properties":{)j" + juce::String (tools::trackNamesProperty)
                        + R"j(,"bus_name":{"type":"string"},"plugin_name":{"type":"string"},)j"
                          R"j("plugin_key":{"type":"string","description":"Stable plugin catalog id from pluginCatalog. Preferred over plugin_name for deterministic matching."},)j"
                          R"j("plugin_role":{"type":"string","description":"A role tag (e.g. master_compressor, vocal_chain_eq) to match a loaded plugin whose catalog entry has that role."},)j"
                          R"j("slot_index":{"type":"integer","minimum":0},"parameters":{"type":"object"}},"required":["parameters"]})j",
                    [] (model::Project& project, plugins::PluginManager* manager, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args) || manager == nullptr)
                            return nullptr;
                        const auto parameters = tools::get (args, "parameters");
                        if (! tools::isObject (parameters))
                            return nullptr;
                        auto target = choosePluginTarget (project, args);
                        if (! target)
                            return nullptr;

                        std::optional<int> slot = -1;
                        if (tools::has (args, "slot_index"))
                            slot = tools::clampedInt (tools::number (args, "slot_index"), std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max());
                        if (! slot)
                            return nullptr;

                        return std::make_unique<SetPluginParametersAction> (
                            project, *manager, std::move (*target), tools::text (args, "plugin_name").trim().toLowerCase(),
                            tools::text (args, "plugin_key").trim(), tools::text (args, "plugin_role").trim().toLowerCase(),
                            *slot, parameters.clone());
                    });
    registry.setPostStep ("set_plugin_parameters", PostStep::rebuildEngine);
}
} // namespace kavrodaw::ai
