#include "ai/actions/CoreActions.h"
#include "ai/chat/BuiltInCommands.h"
#include "app/NameText.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/PluginListingNames.h"
#include "ai/tools/PluginTargets.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/DAWAction.h"
#include "model/NameRule.h"
#include "model/RemoveTracksAction.h"
#include "model/Project.h"
#include "model/Track.h"
#include "plugins/PluginManager.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace kavrodaw::ai
{
namespace
{
    bool say (Reply& reply, bool ok, const juce::String& text)
    {
        if (reply)
            reply (ok, text);
        return true;
    }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    }

    bool runTool (BuiltInCommandContext& ctx, const juce::String& tool, const juce::var& args, bool* made = nullptr,
                  juce::String* whyNot = nullptr)
    {
        if (ctx.registry == nullptr || ctx.executor == nullptr || ctx.project == nullptr)
            return false;
        auto action = ctx.registry->create (tool, *ctx.project, ctx.pluginManager, args, whyNot);
        if (made != nullptr)
            *made = action != nullptr;
        return action != nullptr && ctx.executor->perform (std::move (action));
    }

    /** Adds a catalogue plug-in to a track as its instrument, or as an insert in a free
        slot by the chain's rules ("Add plugin"); a full chain takes none and the perform
        fails. Undo takes that insert away by its id, whatever the mixer did meanwhile;
        a redo puts it back into the slot it had when that is free. */
    class AddResolvedPluginAction final : public model::DAWAction
    {
    public:
        AddResolvedPluginAction (model::Project& p, juce::Uuid id, juce::PluginDescription d, bool instrument)
            : model::DAWAction ("Add plugin"), project (p), trackId (id), description (std::move (d)), asInstrument (instrument)
        {
        }

        bool perform() override
        {
            auto* track = project.getTrack (trackId);
            if (track == nullptr)
                return false;

            auto state = std::make_unique<model::PluginState> (plugins::PluginManager::makeStablePluginStateId (description),
                                                               description.name, description.pluginFormatName);
            state->setId (stateId);
            if (asInstrument)
            {
                // The instrument as it is heard now, not as it was last saved, is what undo gives back.
                track->copyInstrumentHostStateToPluginStateIfLoaded();
                hadInstrument = track->getInstrumentPlugin() != nullptr;
                instrumentTree = hadInstrument ? track->getInstrumentPlugin()->toValueTree() : juce::ValueTree();
                track->setInstrumentPlugin (std::move (state));
            }
            else
            {
                auto chain = track->getInsertChain();
                slot = chain.freeSlot (slot);
                if (slot < 0)
                    return false;
                state->setSlotIndex (slot);
                if (chain.add (std::move (state)) == nullptr)
                    return false;
            }
            project.markDirty();
            project.sendChangeMessage();
            return true;
        }

        /** The track's plug-ins: the instrument or insert comes among them. */
        model::EditTargets getTargets() const override { return model::EditTargets::parts().trackPlugins (trackId); }

        bool undo() override
        {
            auto* track = project.getTrack (trackId);
            if (track == nullptr)
                return false;
            if (asInstrument)
            {
                if (hadInstrument && instrumentTree.isValid())
                    track->setInstrumentPlugin (std::make_unique<model::PluginState> (model::PluginState::fromValueTree (instrumentTree)));
                else
                    track->setInstrumentPlugin (nullptr);
            }
            else
            {
                auto chain = track->getInsertChain();
                if (const auto* state = chain.find (stateId))
                    slot = state->getSlotIndex();
                chain.remove (stateId);
            }
            project.markDirty();
            project.sendChangeMessage();
            return true;
        }

        /** The slot the insert went into; -1 for an instrument. */
        int getSlot() const noexcept { return asInstrument ? -1 : slot; }

    private:
        model::Project& project;
        juce::Uuid trackId;
        juce::PluginDescription description;
        bool asInstrument;
        const juce::Uuid stateId;
        int slot = -1;
        bool hadInstrument = false;
        juce::ValueTree instrumentTree;
    };

    /** "Verb AT -6 dB" -> ("Verb", -6): the sign, digits and points after " at " (any case), joined. */
    std::pair<juce::String, float> splitGain (const juce::String& target)
    {
        if (! target.containsIgnoreCase (" at "))
            return { target, 0.0f };
        const auto bus = target.upToFirstOccurrenceOf (" at ", false, true).trim();
        const auto number = target.fromFirstOccurrenceOf (" at ", false, true).retainCharacters ("-0123456789.").substring (0, 32);
        const auto gain = number.getFloatValue();
        return { bus, std::isfinite (gain) ? gain : 0.0f };
    }

    bool runCreateBus (BuiltInCommandContext& ctx, const juce::String& name, bool aux, juce::String* whyNot = nullptr)
    {
        return runTool (ctx, "create_bus", object ({ { "name", name }, { "bus_type", aux ? "aux" : "submix" } }), nullptr, whyNot);
    }

    bool runAddSend (BuiltInCommandContext& ctx, const juce::String& trackName, const juce::String& busName, float gainDb,
                     juce::String* whyNot = nullptr)
    {
        return runTool (ctx, "add_send",
                        object ({ { "track_names", juce::Array<juce::var> { trackName } }, { "bus_name", busName }, { "gain_db", gainDb } }),
                        nullptr, whyNot);
    }

    juce::String quotedName (const juce::String& name)
    {
        return "'" + name + "'";
    }

    /** The bus a send request's name reaches, by the name it is called; the request's own
        text when none is. */
    juce::String busCalled (model::Project& project, const juce::String& busName)
    {
        const auto* bus = findBusByStoredName (project, busName);
        return bus != nullptr ? bus->getName() : busName;
    }

    /** The tracks a request's track name reaches, by the names they are called; the
        request's own text when none is. */
    juce::String tracksCalled (const model::Project& project, const juce::String& trackName)
    {
        juce::StringArray names;
        for (const auto& id : resolveTrackIdsByNames (project, juce::Array<juce::var> { trackName }))
            if (const auto* track = project.getTrack (id))
                names.add (track->getName());
        return names.isEmpty() ? trackName : names.joinIntoString ("', '");
    }

    /** Adds the plug-in to the master bus through the agents' own tool, so that the insert,
        its slot and its undo are those of any bus insert. */
    bool addPluginToMaster (model::Project& project, const plugins::PluginDescription& chosen, BuiltInCommandContext& ctx, Reply& reply)
    {
        auto* master = project.getMasterBus();
        if (master->getInsertChain().isFull())
            return say (reply, false, "Not added: every one of the " + juce::String (model::InsertChain::numSlots)
                                          + " insert slots of the master bus is taken. Remove an insert there first, then add '"
                                          + chosen.name + "' again.");
        if (ctx.registry == nullptr || ctx.executor == nullptr)
            return say (reply, false, "Add plugin failed.");

        auto* args = new juce::DynamicObject();
        const juce::var argsVar (args);
        args->setProperty ("bus_name", "master");
        args->setProperty ("plugin_name", chosen.name);
        args->setProperty ("plugin_key", plugins::PluginManager::makePluginKey (chosen));

        std::set<juce::Uuid> before;
        for (const auto& state : master->getPlugins())
            before.insert (state->getId());

        juce::String whyNot;
        auto action = ctx.registry->create ("add_plugin", project, ctx.pluginManager, argsVar, &whyNot);
        if (action == nullptr || ! ctx.executor->perform (std::move (action)))
            return say (reply, false, whyNot.isNotEmpty() ? whyNot : juce::String ("Add plugin failed."));
        if (ctx.audioEngine != nullptr)
            ctx.audioEngine->rebuildProcessors();

        for (const auto& state : master->getPlugins())
            if (before.count (state->getId()) == 0)
                return say (reply, true, "Added '" + chosen.name + "' to the master bus as effect in slot "
                                             + juce::String (state->getSlotIndex()) + ".");
        return say (reply, true, "Added '" + chosen.name + "' to the master bus.");
    }
} // namespace

bool handleProjectCommand (const juce::String& lower, BuiltInCommandContext& ctx, Reply& reply)
{
    if (ctx.project == nullptr)
        return false;
    auto& project = *ctx.project;

    if (lower.startsWith ("set key to "))
    {
        const auto tokens = juce::StringArray::fromTokens (lower.fromFirstOccurrenceOf ("set key to ", false, false).trim(), " ", "");
        const auto root = tokens[0].trim();
        const auto scale = tokens.size() > 1 ? tokens[1].trim() : juce::String ("minor");
        if (! tools::isKeyRoot (root))
            return say (reply, false, "\"" + root + "\" is no key root; say one of " + juce::String (tools::keyRootList) + ".");
        if (scale != "major" && scale != "minor" && scale != "pentatonic")
            return say (reply, false, "The project key's scale is major, minor or pentatonic.");
        // One undoable step, as every edit of the document is.
        if (ctx.executor == nullptr || ! ctx.executor->perform (std::make_unique<SetMusicalKeyAction> (project, root, scale)))
            return say (reply, false, "Could not set the project key.");
        return say (reply, true, "Set project key to " + project.getKeyRoot() + " " + project.getKeyScale() + ".");
    }

    if (lower.startsWith ("set ") && lower.contains (" midi from ") && lower.contains (" to "))
    {
        const auto rest = lower.fromFirstOccurrenceOf ("set ", false, false).trim();
        const auto trackName = rest.upToFirstOccurrenceOf (" midi from ", false, false).trim();
        const auto tail = rest.fromFirstOccurrenceOf (" midi from ", false, false).trim();
        const auto fromKey = tail.upToFirstOccurrenceOf (" to ", false, false).trim();
        const auto toKey = tail.fromFirstOccurrenceOf (" to ", false, false).trim();
        if (trackName.isNotEmpty() && fromKey.isNotEmpty() && toKey.isNotEmpty())
        {
            const bool ok = runTool (ctx, "set_midi_key",
                                     object ({ { "track_names", juce::Array<juce::var> { trackName } }, { "from_key", fromKey }, { "to_key", toKey } }));
            const auto ids = resolveTrackIdsByNames (project, juce::Array<juce::var> { trackName });
            const auto* track = ids.empty() ? nullptr : project.getTrack (ids.front());
            const auto shown = track != nullptr ? track->getName() : trackName;
            return ok ? say (reply, true, "Shifted MIDI key on '" + shown + "' from " + fromKey + " to " + toKey + ".")
                      : say (reply, false, "Set MIDI key failed. Check track/key names.");
        }
    }

    if (lower == "delete all tracks" || lower == "remove all tracks")
    {
        // Every track by its id: a track called "All" is one of them, not the one meant. A track
        // called by the very words ("All Tracks") may be the one meant: nothing is guessed.
        if (const auto* named = findTrackNamed (project, lower.fromFirstOccurrenceOf (" ", false, false)))
            return say (reply, false, "A track is called " + model::NameRule::quoted (named->getName()) + ", so \"" + lower
                                          + "\" may mean that track or every track: nothing was deleted. Name the track to delete it alone, "
                                            "or rename it first to delete every track.");
        std::vector<juce::Uuid> ids;
        for (const auto& track : project.getTracks())
            if (track != nullptr)
                ids.push_back (track->getId());
        if (ids.empty())
            return say (reply, false, "There are no tracks to delete.");
        const int noticesBefore = ctx.audioEngine != nullptr ? ctx.audioEngine->getRecordingNoticeCount() : 0;
        const bool ok = ctx.executor != nullptr
                     && ctx.executor->perform (std::make_unique<tools::ModelBackedAction> (
                         "Delete track", project, std::make_unique<model::RemoveTracksAction> (project, std::move (ids))));
        if (! ok)
            return say (reply, false, "Delete all tracks failed.");
        // A take that was recording went into its track as the track left: said, not dropped.
        juce::String text ("Deleted all tracks.");
        if (ctx.audioEngine != nullptr && ctx.audioEngine->getRecordingNoticeCount() != noticesBefore)
            text << "\n" << ctx.audioEngine->getRecordingNotices().joinIntoString ("\n");
        return say (reply, true, text);
    }

    if (! (lower.startsWith ("add plugin ") && lower.contains (" to ")))
        return false;
    const auto rest = lower.fromFirstOccurrenceOf ("add plugin ", false, false).trim();
    const auto pluginName = rest.upToFirstOccurrenceOf (" to ", false, false).trim();
    const auto trackName = rest.fromFirstOccurrenceOf (" to ", false, false).trim();
    if (pluginName.isEmpty() || trackName.isEmpty())
        return false;
    if (ctx.pluginManager == nullptr)
        return say (reply, false, "Plugin manager is unavailable.");

    // "master" names the master bus unless a track is called so (not a track whose name is
    // a part of it, which the track lookup would also take).
    const bool trackCalledMaster = std::any_of (project.getTracks().begin(), project.getTracks().end(), [] (const auto& t)
                                                { return t != nullptr && NameText::sameName (t->getName(), "Master"); });
    const bool toMaster = NameText::sameName (trackName, "Master") && ! trackCalledMaster && project.getMasterBus() != nullptr;
    auto* track = toMaster ? nullptr : findTrackNamed (project, trackName);
    // "all tracks" (plural, as the command's own words for every track) is every track, unless
    // a track is named so; a lone "all" is a name like any other.
    const bool everyTrack = track == nullptr && ! toMaster && (trackName == "all tracks" || trackName == "every track" || trackName == "each track");
    if (track == nullptr && ! toMaster && ! everyTrack)
        return say (reply, false, "Track not found: " + trackName);

    // The plug-in of that whole name, else the one whose name holds the words: several that
    // fit, or plug-ins of two makers sharing the name, say nothing about which one is meant,
    // and the answer names them, as every road's does.
    std::vector<plugins::PluginDescription> catalogue;
    const auto found = NameResolver::findInstalledPlugin (ctx.pluginManager, pluginName, catalogue);
    if (! found.found() && found.fits.empty())
        return say (reply, false, "Plugin not found in scanned list: " + pluginName + ". Run plugin scan/library first.");
    if (! found.found())
        return say (reply, false, "Not added: " + found.refusal.upToFirstOccurrenceOf (" Name the one meant", false, false)
                                      + " Choose one in the mixer's plug-in browser.");
    const std::optional<plugins::PluginDescription> chosen = catalogue[(size_t) found.index()];
    // A plug-in on the blacklist would never load.
    if (const auto why = whyPluginIsKeptOut (*ctx.pluginManager, *chosen); why.isNotEmpty())
        return say (reply, false, "Not added: " + why + ".");

    if (toMaster)
        return addPluginToMaster (project, *chosen, ctx, reply);

    if (everyTrack)
    {
        // One undo step for the whole request; a track whose insert slots are all taken is named, not filled.
        juce::StringArray added, full;
        if (ctx.executor == nullptr)
            return say (reply, false, "Add plugin failed.");
        std::vector<std::pair<juce::Uuid, bool>> parts; // each track that takes it, and whether as its instrument
        PluginTarget targets;
        for (const auto& t : project.getTracks())
        {
            if (t == nullptr)
                continue;
            const bool instrument = (t->isInstrumentTrack() || t->isMidiTrack()) && chosen->isInstrument;
            if (! instrument && t->getInsertChain().isFull())
            {
                full.add (t->getName());
                continue;
            }
            parts.emplace_back (t->getId(), instrument);
            targets.trackIds.push_back (t->getId());
            added.add (t->getName());
        }
        if (added.isEmpty())
            return say (reply, false, full.isEmpty() ? juce::String ("There are no tracks to add '" + chosen->name + "' to.")
                                                     : "Not added: every insert slot is taken on " + full.joinIntoString (", ") + ".");
        if (const auto why = whyPluginCannotBeMade (*ctx.pluginManager, *chosen, project, targets); why.isNotEmpty())
            return say (reply, false, why);
        ctx.executor->beginCompoundAction ("Add plugin to all tracks");
        for (const auto& [id, instrument] : parts)
            ctx.executor->addCompoundPart (std::make_unique<AddResolvedPluginAction> (project, id, *chosen, instrument));
        if (! ctx.executor->endCompoundAction())
            return say (reply, false, "Add plugin failed.");
        if (ctx.audioEngine != nullptr)
            ctx.audioEngine->rebuildProcessors();
        return say (reply, true, "Added '" + chosen->name + "' to " + added.joinIntoString (", ") + "."
                                     + (full.isEmpty() ? juce::String() : " Not added where every insert slot is taken: " + full.joinIntoString (", ") + "."));
    }

    const bool asInstrument = (track->isInstrumentTrack() || track->isMidiTrack()) && chosen->isInstrument;
    if (! asInstrument && track->getInsertChain().isFull())
        return say (reply, false, "Not added: every one of the " + juce::String (model::InsertChain::numSlots) + " insert slots of "
                                      + track->getName() + " is taken. Remove an insert there first, then add '" + chosen->name
                                      + "' again.");
    if (const auto why = whyPluginCannotBeMade (*ctx.pluginManager, *chosen, project, PluginTarget { false, {}, {}, { track->getId() } });
        why.isNotEmpty())
        return say (reply, false, why);
    auto action = std::make_unique<AddResolvedPluginAction> (project, track->getId(), *chosen, asInstrument);
    auto* added = action.get();
    const bool ok = ctx.executor != nullptr && ctx.executor->perform (std::move (action));
    if (! ok)
        return say (reply, false, "Add plugin failed.");
    if (ctx.audioEngine != nullptr)
        ctx.audioEngine->rebuildProcessors();
    return say (reply, true, "Added '" + chosen->name + "' to " + track->getName()
                                 + (asInstrument ? juce::String (" as instrument.") : " as effect in slot " + juce::String (added->getSlot()) + "."));
}

bool handleMixerCommand (const juce::String& lower, const juce::String& trimmed, BuiltInCommandContext& ctx, Reply& reply)
{
    // The words are matched on the lower-cased request; names are taken from the request as
    // typed, so that a bus and a track keep the case the user gave them.
    const bool aux = lower.startsWith ("create aux bus ");
    if (aux || lower.startsWith ("create bus "))
    {
        const auto rest = trimmed.fromFirstOccurrenceOf (aux ? "create aux bus " : "create bus ", false, true).trim();
        if (rest.containsIgnoreCase (" and add send from "))
        {
            const auto busName = rest.upToFirstOccurrenceOf (" and add send from ", false, true).trim();
            const auto tail = rest.fromFirstOccurrenceOf (" and add send from ", false, true).trim();
            const auto trackName = tail.upToFirstOccurrenceOf (" to ", false, true).trim();
            const auto target = tail.fromFirstOccurrenceOf (" to ", false, true).trim();
            auto [sendBus, gain] = splitGain (target);
            // "… and add send from Lead to it": "it", "that bus" or "the new bus" is the bus just made.
            if (refersBack (sendBus))
                sendBus = busName;
            if (busName.isEmpty() || trackName.isEmpty() || sendBus.isEmpty() || ctx.executor == nullptr)
                return false;

            // One request, one undo step: the bus and its send come and go together.
            bool created = false, sent = false;
            juce::String whyNoSend;
            {
                const model::ActionExecutor::ScopedTransaction step (*ctx.executor, "Create bus with send");
                created = runCreateBus (ctx, busName, aux);
                sent = runAddSend (ctx, trackName, sendBus, gain, &whyNoSend);
            }

            // The answer names the bus and tracks as they are called now, not as typed.
            const auto kind = juce::String (aux ? "aux" : "submix");
            const auto madeName = created ? model::NameRule::capped (busName).name : busName;
            const auto sendText = "a send from " + quotedName (tracksCalled (*ctx.project, trackName)) + " to "
                                  + quotedName (busCalled (*ctx.project, sendBus)) + " ("
                                  + juce::String (gain, 1) + " dB)";
            if (created && sent)
                return say (reply, true, "Created " + kind + " bus " + quotedName (madeName) + " and added " + sendText + ".");
            const auto why = whyNoSend.isNotEmpty() ? ": " + whyNoSend : juce::String ("; check the track and bus names");
            if (created)
                return say (reply, false, "Created " + kind + " bus " + quotedName (madeName) + ", but could not add " + sendText + why + ".");
            if (sent)
                return say (reply, false, "Could not create bus " + quotedName (busName) + "; added " + sendText + ".");
            return say (reply, false, "Could not create bus " + quotedName (busName) + " or add " + sendText + why + ".");
        }
        if (rest.isNotEmpty())
        {
            juce::String whyNot;
            // The bus is stored by the name rule's cleaned text, which the answer gives.
            return runCreateBus (ctx, rest, aux, &whyNot)
                       ? say (reply, true, juce::String ("Created ") + (aux ? "aux" : "submix") + " bus '" + model::NameRule::capped (rest).name + "'.")
                       : say (reply, false, whyNot.isNotEmpty() ? whyNot + "." : juce::String ("Create bus failed."));
        }
    }

    if (! (lower.startsWith ("add send from ") && lower.contains (" to ")))
        return false;
    const auto rest = trimmed.fromFirstOccurrenceOf ("add send from ", false, true).trim();
    const auto trackName = rest.upToFirstOccurrenceOf (" to ", false, true).trim();
    const auto [busName, gain] = splitGain (rest.fromFirstOccurrenceOf (" to ", false, true).trim());
    juce::String whyNot;
    if (runAddSend (ctx, trackName, busName, gain, &whyNot))
        return say (reply, true, "Added send from '" + tracksCalled (*ctx.project, trackName) + "' to '" + busCalled (*ctx.project, busName)
                                     + "' (" + juce::String (gain, 1) + " dB).");
    return say (reply, false, "Could not add a send from " + quotedName (trackName) + " to " + quotedName (busName)
                                  + (whyNot.isNotEmpty() ? ": " + whyNot : juce::String ("; check the track and bus names")) + ".");
}
} // namespace kavrodaw::ai
