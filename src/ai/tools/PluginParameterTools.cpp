#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/PluginSemanticParameterApplier.h"
#include "ai/tools/PluginTargets.h"
#include "ai/tools/ToolGroups.h"
#include "app/AppSettings.h"
#include "app/JsonWriter.h"
#include "engine/AudioEngine.h"
#include "engine/processors/BusProcessor.h"
#include "engine/processors/InsertChainSync.h"
#include "engine/processors/TrackProcessor.h"
#include "plugins/PluginHost.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/EditTargets.h"
#include "model/InsertChain.h"
#include "model/PluginState.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"

#include <limits>
#include <memory>
#include <utility>

namespace kavrodaw::ai
{
namespace pluginparams
{
namespace
{
constexpr double offlineSampleRate = 48000.0;
constexpr int offlineBlockSize = 512;


/** Sets parameters of one insert on a bus or on each named track, through an
    offline instance of the plug-in: its stored state restored, the parameters
    applied by meaning, one block run so that every format takes them into its
    state (an LV2 plug-in reads its controls only when it runs), its whole state
    written back ("Set plugin parameters"). The engine hands the changed state to
    the live plug-in afterwards, so it is heard at once.

    All chosen inserts change or none: a failure on any target puts back the data
    of every earlier one. A call fails, saying why, when an entry names no
    parameter of the plug-in (the answer lists the names it has), when a value
    does not convert, when nothing is set, or when the plug-in changed a value
    but kept nothing of it in its state. A number beyond its parameter's range is
    set to the range's nearest end, and one the parameter holds otherwise (its
    steps) is set to what it holds: the answer names each one with the value held. */
class SetPluginParametersAction final : public model::DAWAction
{
public:
    /** One changed record, found again by its target and its id (wherever the mixer moved it). */
    struct Snap
    {
        bool bus = false;
        juce::Uuid busId;
        juce::Uuid trackId;
        juce::Uuid stateId;
        /** The record's data as it was: what the insert played before the call, loaded or not
            (none: its plug-in's own settings, which the engine gives it back). */
        juce::MemoryBlock before;
        /** The call changed what the insert plays. */
        bool moved = false;
    };

    SetPluginParametersAction (model::Project& p, plugins::PluginManager& m, AudioEngine* e, PluginTarget t, juce::String filter,
                               juce::String key, juce::String roleTag, InsertAddress where, juce::var params)
        : model::DAWAction ("Set plugin parameters"), project (p), manager (m), engine (e), target (std::move (t)),
          nameFilter (std::move (filter)), pluginKey (std::move (key)), role (std::move (roleTag)), address (where),
          parameters (std::move (params))
    {
    }

    juce::String getToolResultText() const override { return resultText; }
    ToolResultKind getToolResultKind() const override { return failed ? ToolResultKind::error : ToolResultKind::normal; }
    /** After a perform that found every parameter already at its value: nothing changed, so
        the call is an answer and leaves no undo step. */
    bool isResultOnly() const noexcept override { return changedNothing; }
    /** On each track, the one insert the call sets, read alone: no other plug-in of its chain
        (the instrument, the other inserts) is asked for its state. A bus's insert chain whole;
        a track where the call finds no insert, its chain (the call fails there). */
    model::EditTargets getTargets() const override
    {
        // What the call changes is the inserts' settings alone: the engine brings only those
        // chains in line.
        if (target.bus)
        {
            auto targets = model::EditTargets::parts();
            (void) targets.busPlugins (target.busId);
            for (const auto& a : addressed)
                (void) (a.bus ? targets.busPlugins (a.busId) : targets.trackPlugins (a.trackId));
            return targets;
        }
        auto targets = model::EditTargets::parts();
        if (! addressed.empty())
        {
            for (const auto& a : addressed)
                (void) (a.bus ? targets.busPlugins (a.busId) : targets.trackPlugin (a.trackId, a.stateId));
            return targets;
        }
        for (const auto& id : target.trackIds)
        {
            const auto inserts = insertsOf (project, false, {}, id);
            const auto* found = inserts ? findPluginIn (inserts) : nullptr;
            (void) (found != nullptr ? targets.trackPlugin (id, found->getId()) : targets.trackPlugins (id));
        }
        return targets;
    }

    bool perform() override
    {
        snaps.clear();
        resultText.clear();
        clampedNotes.clear();
        takenNotes.clear();
        failed = false;
        changedNothing = false;

        // The first time, what the live plug-ins' editors changed becomes the starting
        // point (and what an undo returns to). A redo starts from the project as it is.
        if (std::exchange (firstPerform, false))
            copyLiveInsertStates (engine, project, target);

        int applied = 0;
        juce::StringArray changedNames;

        // The first perform finds the inserts the call names; a redo acts on those same
        // inserts by id, wherever the mixer has moved them since.
        const bool redo = ! addressed.empty();
        const auto visit = [&] (bool bus, const juce::Uuid& busId, const juce::Uuid& trackId, const juce::Uuid& stateId)
        {
            const auto inserts = insertsOf (project, bus, busId, trackId);
            if (! inserts)
                return true;
            auto* found = redo ? inserts.chain().find (stateId) : findPluginIn (inserts);
            if (found == nullptr)
                return true;
            auto& state = *found;
            snaps.push_back ({ bus, busId, trackId, state.getId(), state.getState(), false });
            const int count = applyOne (state, snaps.back());
            applied += std::max (0, count);
            if (count > 0 && snaps.back().moved)
                changedNames.addIfNotAlreadyThere ("\"" + state.getPluginName() + "\" on the " + inserts.describe() + " ("
                                                   + movedValues.joinIntoString (", ") + ")");
            return count >= 0;
        };

        bool ok = true;
        if (redo)
        {
            for (const auto& a : addressed)
                if (ok)
                    ok = visit (a.bus, a.busId, a.trackId, a.stateId);
        }
        else if (target.bus)
        {
            ok = findBusById (project, target.busId) != nullptr && visit (true, target.busId, {}, {});
        }
        else
        {
            for (const auto& id : target.trackIds)
                if (ok)
                    ok = visit (false, {}, id, {});
        }

        if (! ok || snaps.empty() || applied == 0)
        {
            if (resultText.isEmpty())
                resultText = errorJson (snaps.empty() ? "plugin_not_found" : "nothing_set",
                                        snaps.empty() ? notFoundText() : juce::String ("No parameter was set."),
                                        "Name the insert by plugin_key, plugin_name or slot_index and its parameters by their names.");
            failed = true;
            (void) restoreSnaps();
            snaps.clear();
            return false;
        }

        // The inserts the call reached, named in its answer (before a call that changed nothing lets them go).
        juce::StringArray reached;
        for (const auto& snap : snaps)
            if (const auto inserts = insertsOf (project, snap.bus, snap.busId, snap.trackId))
                if (const auto* state = inserts.chain().find (snap.stateId))
                    reached.addIfNotAlreadyThere ("\"" + state->getPluginName() + "\" on the " + inserts.describe());

        // A call that changes nothing heard leaves the records as they were, and no step.
        if (changedNames.isEmpty() && ! redo)
        {
            (void) restoreSnaps();
            snaps.clear();
            changedNothing = true;
        }

        if (! redo)
            for (const auto& snap : snaps)
                addressed.push_back (snap);

        // "Already had these values" only when every value is held as it was asked.
        const bool heldAsAsked = clampedNotes.isEmpty() && takenNotes.isEmpty();
        if (! changedNames.isEmpty())
            resultText = "Set parameters of " + changedNames.joinIntoString ("; ") + ".";
        else
            resultText = (heldAsAsked ? juce::String ("The parameters already had these values") : juce::String ("No value changed"))
                         + " (" + reached.joinIntoString (", ") + "); nothing was changed.";
        // A value beyond its parameter's range is not refused: it is set to the range's end, and the answer says so.
        if (! clampedNotes.isEmpty())
            resultText << " Outside their range, so set to the nearest end: " << clampedNotes.joinIntoString ("; ") << ".";
        // One inside the range that the parameter holds otherwise (a step, a rounding) is answered with what it holds.
        if (! takenNotes.isEmpty())
            resultText << " Not held as asked: " << takenNotes.joinIntoString ("; ") << ".";
        if (! changedNothing)
            tools::touchInserts (project);
        return true;
    }
    /** Puts back what each insert played before the call. Refused, saying why, when none of
        them is there any more: an undo that restores nothing is no undo. */
    bool undo() override
    {
        if (snaps.empty())
            return true; // a call that changed nothing has nothing to put back
        if (! restoreSnaps())
        {
            model::ActionExecutor::noteThatAStepsObjectIsGone ("Nothing to undo: the insert whose parameters this step set is no "
                                                               "longer on its track or bus");
            return false;
        }
        tools::touchInserts (project);
        return true;
    }

private:
    /** Why no insert matched, naming the slot asked for and what the targets' slots hold. */
    juce::String notFoundText() const
    {
        if ((address.slot >= 0 || address.unplaced >= 0) && pluginKey.isEmpty() && role.isEmpty())
            if (const auto why = whyNoInsertAddressed (project, target, nameFilter, address); why.isNotEmpty())
                return why;
        juce::StringArray held;
        for (const auto& inserts : insertsOfTargets (project, target))
            held.add ("the " + inserts.describe() + " has inserts in " + inserts.describeInserts());
        return "No insert on the target matches the plug-in asked for"
               + (held.isEmpty() ? juce::String (".") : ": " + held.joinIntoString ("; ") + ".");
    }

    model::PluginState* findSnapState (const Snap& snap) const
    {
        const auto inserts = insertsOf (project, snap.bus, snap.busId, snap.trackId);
        return inserts ? inserts.chain().find (snap.stateId) : nullptr;
    }

    /** Gives each record found its data from before; true when any was found. */
    bool restoreSnaps()
    {
        bool any = false;
        for (const auto& snap : snaps)
            if (auto* state = findSnapState (snap))
            {
                state->setState (snap.before);
                any = true;
            }
        return any;
    }

    /** The insert the call means on one chain: by key or by role (one that fits; with a slot
        or an unplaced index given, the one there, which must fit), else the one in the slot
        given (the slot the mixer shows; a name given too must fit it), else by its whole name;
        a lone insert when the call names none by key, role or name. Several that fit a key or a
        role with no place given were refused before the call was made. */
    model::PluginState* findPluginIn (const TargetInserts& inserts) const
    {
        if (pluginKey.isNotEmpty() || role.isNotEmpty())
        {
            const auto fits = insertsOfKeyOrRole (inserts, manager, pluginKey, role);
            if (address.slot >= 0 || address.unplaced >= 0)
            {
                auto* there = addressedInsert (inserts, {}, address);
                return std::find (fits.begin(), fits.end(), there) != fits.end() ? there : nullptr;
            }
            return fits.size() == 1 ? fits.front() : nullptr;
        }

        // A slot (or unplaced index) and a name given together must mean the same insert; a
        // name alone is the insert's whole name, never a part of it.
        if (address.slot >= 0 || address.unplaced >= 0 || nameFilter.isNotEmpty())
            return addressedInsert (inserts, nameFilter, address);

        // A call that names no insert takes the lone insert, and only a lone one.
        const auto chain = inserts.chain();
        std::vector<model::PluginState*> inSlotOrder;
        for (int slot = 0; slot < model::InsertChain::numSlots; ++slot)
            if (auto* state = chain.atSlot (slot))
                inSlotOrder.push_back (state);
        return inSlotOrder.size() == 1 ? inSlotOrder.front() : nullptr;
    }

    static juce::String errorJson (const juce::String& code, const juce::String& detail, const juce::String& actionable)
    {
        auto* object = new juce::DynamicObject();
        const juce::var answer (object);
        object->setProperty ("error", code);
        object->setProperty ("detail", detail);
        object->setProperty ("actionable", actionable);
        return JsonWriter::toString (answer, true);
    }

    static juce::String unknownNamesText (const model::PluginState& state, const juce::StringArray& unknown, const juce::String& ownNames)
    {
        return errorJson ("unknown_parameter",
                          "\"" + state.getPluginName() + "\" has no parameter named " + unknown.joinIntoString (", ")
                              + ". Its parameters: " + ownNames + ".",
                          "Use one of the parameter names listed (or the identifier in brackets); nothing was changed.");
    }

    /** The plug-in that plays the record in the engine (loaded, not crashed), else null. */
    plugins::PluginHost* livePlayerOf (const Snap& snap, const model::PluginState& state) const
    {
        const int slot = model::InsertChain::slotOf (state);
        if (engine == nullptr || slot < 0 || slot >= plugins::PluginSlotChain::numSlots)
            return nullptr;
        plugins::PluginSlotChain* chain = nullptr;
        if (snap.bus)
        {
            const auto* master = project.getMasterBus();
            chain = master != nullptr && master->getId() == snap.busId ? engine->getMasterPluginChain() : engine->getBusPluginChain (snap.busId);
        }
        else
        {
            for (const auto& processor : engine->getProcessors())
                if (processor != nullptr && processor->getTrack().getId() == snap.trackId)
                    chain = &processor->getPluginChain();
        }
        auto* host = chain != nullptr ? chain->getPluginHost (slot) : nullptr;
        return host != nullptr && host->isLoaded() && ! host->hasCrashed() && insertsync::runsPluginOf (*host, state, &manager) ? host : nullptr;
    }

    /** The names a caller may use for the instance's parameters: "Name (identifier)". */
    static juce::String parameterNamesOf (juce::AudioPluginInstance& instance)
    {
        constexpr int shown = 80;
        juce::StringArray names;
        for (auto* parameter : instance.getParameters())
        {
            if (names.size() == shown)
            {
                names.add ("... (" + juce::String (instance.getParameters().size() - shown) + " more)");
                break;
            }
            const auto name = parameter->getName (100).trim();
            const auto id = parameterIdentifier (*parameter);
            names.add (id.isEmpty() || id == name ? name : name + " (" + id + ")");
        }
        return names.joinIntoString (", ");
    }

    /** The parameter's value as the plug-in shows it, with its unit: "-6.0 dB". */
    static juce::String shownValue (juce::AudioProcessorParameter& parameter)
    {
        const auto text = parameter.getCurrentValueAsText().trim();
        const auto unit = parameter.getLabel().trim();
        if (text.isEmpty())
            return "at " + juce::String (parameter.getValue(), 3) + " of its range";
        return unit.isEmpty() || text.endsWithIgnoreCase (unit) ? text : text + " " + unit;
    }

    /** Runs one silent block: a plug-in that reads its parameters only while it runs
        (LV2 control ports) then holds them in the state it saves. */
    static void runOneBlock (plugins::PluginHost& copy)
    {
        const auto description = copy.getPluginDescription();
        const int channels = juce::jmax (2, description.numInputChannels, description.numOutputChannels);
        juce::AudioBuffer<float> silence (channels, offlineBlockSize);
        silence.clear();
        juce::MidiBuffer midi;
        (void) copy.processBlock (silence, midi);
    }

    /** The entries set on the record's plug-in; -1 when it failed (the reason in resultText).
        Notes in snap whether the call changed what the insert plays. */
    int applyOne (model::PluginState& state, Snap& snap)
    {
        const auto description = manager.findPluginForState (state);
        if (! description)
        {
            resultText = errorJson ("plugin_not_available", "\"" + state.getPluginName() + "\" is not installed or could not be found.",
                                    "Rescan the plug-ins or choose another insert.");
            return -1;
        }

        // A name the plug-in that plays the record has no parameter by is refused before any
        // copy of it is made or loaded.
        if (auto* live = livePlayerOf (snap, state))
        {
            juce::StringArray unknown;
            juce::String liveNames;
            const auto read = live->callParameters ([&] (juce::AudioPluginInstance& plugin)
            {
                unknown = unknownParameterNames (plugin, state.getPluginName(), parameters);
                if (! unknown.isEmpty())
                    liveNames = parameterNamesOf (plugin);
            });
            if (read.wasOk() && ! unknown.isEmpty())
            {
                resultText = unknownNamesText (state, unknown, liveNames);
                return -1;
            }
        }

        // A copy that plays nowhere, in a host of its own: every call into it is named for the
        // crash record, as the engine's are. The one an earlier call kept serves when the record
        // holds a whole state to write into it; one that holds none needs the plug-in's own settings.
        const auto before = state.getState();
        std::unique_ptr<plugins::PluginHost> kept;
        if (before.getSize() > 0)
            kept = manager.takeOfflineCopy (*description);
        if (kept == nullptr)
        {
            kept = std::make_unique<plugins::PluginHost>();
            kept->markAsOffline();
            if (! kept->loadPlugin (manager, *description, offlineSampleRate, offlineBlockSize, plugins::PluginCall::Making::toRestoreSettings))
            {
                resultText = errorJson ("plugin_not_available",
                                        "\"" + state.getPluginName() + "\" could not be loaded: " + kept->getLastLoadError(),
                                        "Check that the plug-in loads in the mixer.");
                return -1;
            }
        }
        // Kept for the next call once done with, unless it crashed.
        const struct KeepCopy
        {
            plugins::PluginManager& manager;
            std::unique_ptr<plugins::PluginHost>& copy;
            ~KeepCopy() { manager.keepOfflineCopy (std::move (copy)); }
        } keepCopy { manager, kept };
        auto& copy = *kept;

        if (before.getSize() > 0)
            copy.setState (before);
        runOneBlock (copy);

        const auto threw = [&]
        {
            resultText = errorJson ("plugin_failed", "\"" + state.getPluginName() + "\" failed while its settings were read or written.",
                                    "Check that the plug-in loads in the mixer; nothing was changed.");
            return -1;
        };
        auto* instance = copy.getInstanceForOwner();
        if (instance == nullptr)
            return threw();

        const juce::MemoryBlock stored = copy.getState();
        std::vector<float> valuesBefore;
        SemanticParameterReport report;
        int count = 0;
        juce::String ownNames;
        // The parameters' values and texts are the plug-in's code: named for the crash record.
        const auto called = copy.callParameters ([&] (juce::AudioPluginInstance& plugin)
        {
            for (auto* parameter : plugin.getParameters())
                valuesBefore.push_back (parameter->getValue());
            count = applySemanticPluginParameters (plugin, state.getPluginName(), parameters, &report);
            ownNames = parameterNamesOf (plugin);
        });
        if (called.failed())
            return threw();

        if (! report.unknownNames.isEmpty())
        {
            resultText = unknownNamesText (state, report.unknownNames, ownNames);
            return -1;
        }
        if (! report.refusedValues.isEmpty())
        {
            resultText = errorJson ("invalid_value",
                                    "These values could not be set on \"" + state.getPluginName() + "\": "
                                        + report.refusedValues.joinIntoString (", ") + ".",
                                    "Give numbers in the parameter's units (or a value its display shows); nothing was changed.");
            return -1;
        }

        for (const auto& note : report.clampedValues)
            clampedNotes.addIfNotAlreadyThere (state.getPluginName() + " " + note);
        for (const auto& note : report.takenValues)
            takenNotes.addIfNotAlreadyThere (state.getPluginName() + " " + note);

        runOneBlock (copy);
        if (copy.getInstanceForOwner() == nullptr)
            return threw();
        const juce::MemoryBlock after = copy.getState();

        bool valueMoved = false;
        movedValues.clear();
        if (copy.callParameters ([&] (juce::AudioPluginInstance& plugin)
            {
                // Each parameter the call moved, with its value as the plug-in shows it.
                constexpr int named = 12;
                int moved = 0;
                const auto& params = plugin.getParameters();
                for (int i = 0; i < params.size() && i < (int) valuesBefore.size(); ++i)
                {
                    auto* parameter = params[i];
                    if (std::abs (parameter->getValue() - valuesBefore[(size_t) i]) <= 1.0e-6f)
                        continue;
                    valueMoved = true;
                    if (moved++ < named)
                        movedValues.add (parameter->getName (100).trim() + " " + shownValue (*parameter));
                }
                if (moved > named)
                    movedValues.add ("and " + juce::String (moved - named) + " more");
            }).failed())
            return threw();

        if (valueMoved && after == stored)
        {
            resultText = errorJson ("state_not_kept",
                                    "\"" + state.getPluginName() + "\" took the values but keeps none of them in its saved state.",
                                    "Set these parameters in the plug-in's own editor; nothing was changed.");
            return -1;
        }

        // Unchanged when the values were already set: the record keeps its own bytes. What
        // tells is the parameters the call set, not the state's bytes, which a plug-in may
        // move by itself (a counter, a seed, an analysis) between one reading and the next.
        snap.moved = valueMoved;
        if (valueMoved || before.isEmpty())
            state.setState (after);
        return count;
    }

    model::Project& project;
    plugins::PluginManager& manager;
    AudioEngine* const engine;
    const PluginTarget target;
    const juce::String nameFilter, pluginKey, role;
    const InsertAddress address;
    const juce::var parameters;
    std::vector<Snap> snaps;
    /** What the last applyOne moved: "Name value", as the plug-in shows it. */
    juce::StringArray movedValues;
    /** The inserts the first perform changed, found again by id at a redo. */
    std::vector<Snap> addressed;
    juce::String resultText;
    juce::StringArray clampedNotes, takenNotes;
    bool failed = false;
    bool changedNothing = false;
    bool firstPerform = true;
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
                        + R"j(,"bus_name":{"type":"string"},"plugin_name":{"type":"string","description":"The insert's whole name (any case), as inserts[] of the session context lists it."},)j"
                          R"j("plugin_key":{"type":"string","description":"Stable plugin catalog id from pluginCatalog. Preferred over plugin_name for deterministic matching."},)j"
                          R"j("plugin_role":{"type":"string","description":"A role tag (e.g. master_compressor, vocal_chain_eq) to match a loaded plugin whose catalog entry has that role."},)j"
                        + slotIndexProperty ("The insert slot counted from 0 (the mixer's Slot 1 is 0), as slot in inserts[] of the session context gives it; not a position in a list.")
                        + R"j(,)j"
                          R"j("unplaced_index":{"type":"integer","minimum":0,"description":"An insert that found no slot, by its unplaced_index in inserts[] of the session context."},)j"
                          R"j("parameters":{"type":"object"}},"required":["parameters"]})j",
                    [&registry] (model::Project& project, plugins::PluginManager* manager, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        if (manager == nullptr)
                            return tools::refuse ("There is no plug-in catalogue here to read parameters from; nothing was set");
                        const auto parameters = tools::get (args, "parameters");
                        if (! tools::isObject (parameters))
                            return nullptr;
                        auto target = choosePluginTarget (project, args);
                        if (! target)
                            return tools::refuse (whyNoPluginTarget (project, args));
                        const auto index = [&args] (const char* key) -> std::optional<int>
                        {
                            if (! tools::has (args, key))
                                return -1;
                            return tools::clampedInt (tools::number (args, key), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
                        };
                        const auto slot = index ("slot_index"), unplaced = index ("unplaced_index");
                        if (! slot || ! unplaced)
                            return nullptr;
                        if (*slot >= 0 && *unplaced >= 0)
                            return tools::refuse ("Name the insert by slot_index or by unplaced_index, not both; nothing was set");
                        // An insert named by its name or place alone must be there, and be one: a name
                        // that fits none is refused saying what the chains hold, one that fits two
                        // saying which slots it fits.
                        const auto nameFilter = tools::text (args, "plugin_name").trim();
                        const InsertAddress address { *slot, *unplaced };
                        const auto pluginKey = tools::text (args, "plugin_key").trim();
                        const auto pluginRole = tools::text (args, "plugin_role").trim();
                        // A key or a role two inserts of one target fit says nothing about which one is meant.
                        if ((pluginKey.isNotEmpty() || pluginRole.isNotEmpty()) && *slot < 0 && *unplaced < 0)
                            if (const auto why = whyKeyOrRoleIsAmbiguous (project, *target, *manager, pluginKey, pluginRole); why.isNotEmpty())
                                return tools::refuse (why);
                        if (pluginKey.isEmpty() && pluginRole.isEmpty())
                        {
                            if (nameFilter.isNotEmpty() || *slot >= 0 || *unplaced >= 0)
                                if (const auto why = whyNoInsertAddressed (project, *target, nameFilter, address); why.isNotEmpty())
                                    return tools::refuse (why);
                            if (*slot < 0 && *unplaced < 0)
                                if (const auto why = whyNameIsAmbiguous (project, *target, nameFilter); why.isNotEmpty())
                                    return tools::refuse (why);
                        }

                        return std::make_unique<SetPluginParametersAction> (
                            project, *manager, registry.getServices().audioEngine, std::move (*target), nameFilter,
                            tools::text (args, "plugin_key").trim(), tools::text (args, "plugin_role").trim().toLowerCase(),
                            address, parameters.clone());
                    });
    registry.setPostStep ("set_plugin_parameters", PostStep::syncTargetPlugins);
}
} // namespace kavrodaw::ai
