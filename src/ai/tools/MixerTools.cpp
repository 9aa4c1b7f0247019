#include "ai/actions/CoreActions.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/AgentNames.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/PluginTargets.h"
#include "ai/tools/ToolGroups.h"
#include "app/NameText.h"
#include "model/ModelRanges.h"
#include "model/Project.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kavrodaw::ai
{
namespace
{
/** What a batch sets: a level or a pan (the project's level change message), or else. */
enum class BatchSets
{
    setting,
    levels
};

/** Sets one value on each listed track that exists; undo gives each recorded track its own former value. */
template <typename Value, typename Read, typename Write>
class BatchTrackAction final : public model::DAWAction
{
public:
    BatchTrackAction (const juce::String& description, model::Project& p, std::vector<juce::Uuid> trackIds, Value v,
                      Read r, Write w, juce::String answerToGive, juce::String alreadyToGive, BatchSets setsWhat)
        : model::DAWAction (description), project (p), ids (std::move (trackIds)), value (v), read (r), write (w),
          answer (std::move (answerToGive)), already (std::move (alreadyToGive)), sets (setsWhat)
    {
    }

    juce::String getToolResultText() const override { return answer; }
    juce::String getUnchangedText() const override { return already; }
    /** The listed tracks' settings. */
    model::EditTargets getTargets() const override
    {
        auto targets = model::EditTargets::parts();
        for (const auto& id : ids)
            targets.trackSettings (id);
        return targets;
    }

    bool perform() override
    {
        previous.clear();
        for (const auto& id : ids)
        {
            if (auto* track = project.getTrack (id))
            {
                previous.emplace_back (id, read (*track));
                write (*track, value);
            }
        }
        notify();
        return true;
    }

    bool undo() override
    {
        for (const auto& [id, old] : previous)
            if (auto* track = project.getTrack (id))
                write (*track, old);
        notify();
        return true;
    }

private:
    model::Project& project;
    std::vector<juce::Uuid> ids;
    Value value;
    Read read;
    Write write;
    const juce::String answer, already;
    const BatchSets sets;
    std::vector<std::pair<juce::Uuid, Value>> previous;

    void notify()
    {
        if (sets == BatchSets::setting)
        {
            tools::touch (project);
            return;
        }
        project.markDirty();
        project.sendLevelChangeMessage();
    }
};

/** The batch; answer: what the caller is told, naming the tracks it changes; already: what
    it is told when every track already held the value ("Nothing was changed: ..."). */
template <typename Value, typename Read, typename Write>
std::unique_ptr<juce::UndoableAction> makeBatch (const juce::String& description, model::Project& project,
                                                 std::vector<juce::Uuid> ids, Value value, Read read, Write write, juce::String answer,
                                                 juce::String already, BatchSets sets = BatchSets::setting)
{
    return std::make_unique<BatchTrackAction<Value, Read, Write>> (description, project, std::move (ids), value, read, write,
                                                                   std::move (answer), std::move (already), sets);
}

/** "is" for one track, "are" for more. */
const char* isOrAre (const std::vector<juce::Uuid>& ids)
{
    return ids.size() == 1 ? "is" : "are";
}

/** Adds or updates one send on each listed track ("Add send"); undo gives each
    recorded track its former sends back. */
class AddSendAction final : public model::DAWAction
{
public:
    /** Each track's send as it is to be, one a track (a send it has to the bus already is
        updated in place). */
    AddSendAction (model::Project& p, std::vector<std::pair<juce::Uuid, model::SendConfig>> sendsOfTracks, juce::String answerToGive)
        : model::DAWAction ("Add send"), project (p), sends (std::move (sendsOfTracks)), answer (std::move (answerToGive))
    {
        for (const auto& [id, send] : sends)
            ids.push_back (id);
    }

    juce::String getToolResultText() const override { return answer; }

    /** The settings of the tracks listed, where their sends are. */
    model::EditTargets getTargets() const override
    {
        auto targets = model::EditTargets::parts();
        for (const auto& id : ids)
            targets.trackSettings (id);
        return targets;
    }

    bool perform() override
    {
        snapshots.clear();
        for (const auto& [id, send] : sends)
        {
            if (auto* track = project.getTrack (id))
            {
                snapshots.push_back ({ id, track->getRouting().getAllSends() });
                track->getRouting().addSend (send);
            }
        }
        tools::touch (project);
        return true;
    }

    bool undo() override
    {
        for (const auto& snapshot : snapshots)
        {
            if (auto* track = project.getTrack (snapshot.trackId))
            {
                auto& routing = track->getRouting();
                routing.clearAllSends();
                for (const auto& s : snapshot.sends)
                    routing.addSend (s);
            }
        }
        tools::touch (project);
        return true;
    }

private:
    struct Snapshot
    {
        juce::Uuid trackId;
        std::vector<model::SendConfig> sends;
    };

    model::Project& project;
    std::vector<std::pair<juce::Uuid, model::SendConfig>> sends;
    std::vector<juce::Uuid> ids;
    const juce::String answer;
    std::vector<Snapshot> snapshots;
};

/** A level as the model stores it: finite, within the fader range; none when not finite. */
std::optional<float> levelDb (double db)
{
    if (! std::isfinite (db))
        return std::nullopt;
    return model::ranges::decibels ((float) juce::jlimit (-1.0e6, 1.0e6, db));
}

/** Why a bus name names no bus, with the buses nearest to it: "No bus named "FX L"; there is "FX"". */
std::nullptr_t refuseBus (const model::Project& project, const juce::String& busName, bool masterToo)
{
    if (busName.isEmpty())
        return tools::refuse ("bus_name names no bus");
    return tools::refuse (noneNamed ("bus", "buses", busName, busNamesOf (project, masterToo)) + "; nothing was changed");
}

/** "-6.0 dB" */
juce::String dbText (float db)
{
    return juce::String (db, 1) + " dB";
}
} // namespace

void registerMixerActions (ActionRegistry& registry)
{
    tools::addTool (registry, "create_bus", ToolLevel::edit, "Creates a new bus.",
                    R"j({"type":"object","properties":{"name":{"type":"string"},"bus_type":{"type":"string","enum":["submix","aux"]},"color":{"type":"string"}},"required":["name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const auto type = tools::text (args, "bus_type").trim().toLowerCase() == "aux" ? model::BusType::auxSend
                                                                                                      : model::BusType::submix;
                        // A bus that no later call could tell apart by its name is not made.
                        const auto name = tools::cappedName (tools::text (args, "name"));
                        if (const auto why = tools::whyNotABusName (project, tools::text (args, "name")); why.isNotEmpty())
                            return tools::refuse (why);
                        std::optional<juce::Colour> colour;
                        if (const auto text = tools::text (args, "color").trim(); text.isNotEmpty())
                            if (! (colour = tools::colourFromText (text)))
                                return tools::refuse ("color is a colour as hex digits, \"RRGGBB\" or \"AARRGGBB\" (got \""
                                                      + text.substring (0, 32) + "\"); no bus was created");
                        return std::make_unique<CreateBusAction> (project, name.name, type, name.note,
                                                                  colour);
                    });

    tools::addTool (registry, "route_tracks_to_bus", ToolLevel::edit, "Routes tracks to a bus.",
                    juce::String (R"j({"type":"object","properties":{)j") + tools::trackNamesProperty
                        + R"j(,"bus_name":{"type":"string"}},"required":["track_names","bus_name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        // "Master" routes back to the master mix (the null output, as a new track has).
                        const auto busName = tools::text (args, "bus_name").trim();
                        auto* bus = busName.isEmpty() ? nullptr : findBusByStoredName (project, busName);
                        const bool toMaster = bus != nullptr && bus->isMaster();
                        if (bus == nullptr && ! toMaster)
                            return refuseBus (project, busName, true);
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        if (ids.empty())
                            return nullptr;
                        const auto target = toMaster ? juce::String ("the master bus") : "the bus \"" + bus->getName() + "\"";
                        const auto answer = "Routed " + describeTracks (project, ids) + " to " + target + ".";
                        const auto already = "Nothing was changed: " + describeTracks (project, ids) + " " + (ids.size() == 1 ? "goes" : "go")
                                             + " to " + target + " already.";
                        // A track already playing into the master (by no output, or by the master's
                        // own id as a template writes it) is left as it is: it changed nothing.
                        const auto masterId = toMaster ? bus->getId() : juce::Uuid::null();
                        return makeBatch ("Route tracks to bus", project, std::move (ids), toMaster ? juce::Uuid::null() : bus->getId(),
                                          [] (const model::Track& t) { return t.getRouting().getOutputBusId(); },
                                          [toMaster, masterId] (model::Track& t, const juce::Uuid& id)
                                          {
                                              const auto now = t.getRouting().getOutputBusId();
                                              if (toMaster && id.isNull() && (now.isNull() || now == masterId))
                                                  return;
                                              t.getRouting().setOutputBusId (id);
                                          },
                                          answer, already);
                    });

    tools::addTool (registry, "set_volume", ToolLevel::edit, "Sets volume for tracks in dB.",
                    juce::String (R"j({"type":"object","properties":{)j") + tools::trackNamesProperty
                        + R"j(,"volume_db":{"type":"number","minimum":-60,"maximum":18}},"required":["track_names","volume_db"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        const auto level = levelDb (tools::number (args, "volume_db"));
                        if (ids.empty() || ! level)
                            return nullptr;
                        const auto answer = "Set the volume of " + describeTracks (project, ids) + " to " + dbText (*level) + ".";
                        const auto already = "Nothing was changed: the volume of " + describeTracks (project, ids) + " " + isOrAre (ids)
                                             + " " + dbText (*level) + " already.";
                        return makeBatch ("Set volume", project, std::move (ids), *level,
                                          [] (const model::Track& t) { return t.getVolumeDb(); },
                                          [] (model::Track& t, const float& db) { t.setVolumeDb (db); }, answer, already,
                                          BatchSets::levels);
                    });

    tools::addTool (registry, "set_pan", ToolLevel::edit, "Sets pan for tracks (-1..1).",
                    juce::String (R"j({"type":"object","properties":{)j") + tools::trackNamesProperty
                        + R"j(,"pan":{"type":"number","minimum":-1.0,"maximum":1.0}},"required":["track_names","pan"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        const double pan = tools::number (args, "pan");
                        if (ids.empty() || std::isnan (pan))
                            return nullptr;
                        const auto value = (float) juce::jlimit (-1.0, 1.0, pan);
                        const auto answer = "Set the pan of " + describeTracks (project, ids) + " to " + juce::String (value, 2) + ".";
                        const auto already = "Nothing was changed: the pan of " + describeTracks (project, ids) + " " + isOrAre (ids) + " "
                                             + juce::String (value, 2) + " already.";
                        return makeBatch ("Set pan", project, std::move (ids), value,
                                          [] (const model::Track& t) { return t.getPan(); },
                                          [] (model::Track& t, const float& p) { t.setPan (p); }, answer, already,
                                          BatchSets::levels);
                    });

    tools::addTool (registry, "add_send", ToolLevel::edit, "Adds or updates sends from tracks to a bus.",
                    juce::String (R"j({"type":"object","properties":{)j") + tools::trackNamesProperty
                        + R"j(,"bus_name":{"type":"string"},"gain_db":{"type":"number","minimum":-60,"maximum":12},)j"
                          R"j("pre_fader":{"type":"boolean"},"enabled":{"type":"boolean"}},"required":["track_names","bus_name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        // The master bus is where every track's output goes already: a send to it would
                        // never be heard, so none is made.
                        const auto busName = tools::text (args, "bus_name").trim();
                        auto* bus = busName.isEmpty() ? nullptr : findBusByStoredName (project, busName);
                        if (bus != nullptr && bus->isMaster())
                            return tools::refuse ("The master bus is the output every track plays into, not a bus a send can feed (a send "
                                                  "to it would never be heard); route a track back to it with route_tracks_to_bus. "
                                                  "Nothing was changed");
                        if (bus == nullptr)
                            return refuseBus (project, busName, false);
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        if (ids.empty())
                            return nullptr;

                        const auto gain = tools::has (args, "gain_db") ? levelDb (tools::number (args, "gain_db"))
                                                                       : std::optional<float> (0.0f);
                        if (! gain)
                            return nullptr;

                        // A send the track has to the bus already keeps what the call leaves out; a new
                        // one starts at 0 dB, after the fader, enabled.
                        std::vector<std::pair<juce::Uuid, model::SendConfig>> sends;
                        for (const auto& id : ids)
                        {
                            const auto* track = project.getTrack (id);
                            if (track == nullptr)
                                continue;
                            const auto* existing = track->getRouting().getSend (bus->getId());
                            auto send = existing != nullptr ? *existing : model::SendConfig {};
                            send.destinationBusId = bus->getId();
                            if (tools::has (args, "gain_db") || existing == nullptr)
                                send.setGainDb (*gain);
                            if (tools::has (args, "pre_fader"))
                                send.preFader = tools::boolean (args, "pre_fader");
                            if (tools::has (args, "enabled"))
                                send.enabled = tools::boolean (args, "enabled");
                            sends.emplace_back (id, send);
                        }
                        if (sends.empty())
                            return nullptr;

                        const auto settingsOf = [] (const model::SendConfig& send)
                        { return dbText (send.gainDb) + (send.preFader ? ", pre-fader" : "") + (send.enabled ? "" : ", disabled"); };
                        const auto alike = std::all_of (sends.begin(), sends.end(), [&] (const auto& s)
                                                        { return settingsOf (s.second) == settingsOf (sends.front().second); });
                        juce::String answer;
                        if (alike)
                        {
                            answer = "Sent " + describeTracks (project, ids) + " to the bus \"" + bus->getName() + "\" at "
                                     + settingsOf (sends.front().second) + ".";
                        }
                        else
                        {
                            juce::StringArray each;
                            for (const auto& [id, send] : sends)
                                each.add (describeTracks (project, { id }) + " at " + settingsOf (send));
                            answer = "Sent to the bus \"" + bus->getName() + "\": " + each.joinIntoString ("; ") + ".";
                        }
                        return std::make_unique<AddSendAction> (project, std::move (sends), answer);
                    });
    registry.setPostStep ("create_bus", PostStep::rebuildEngine);
    registry.setPostStep ("route_tracks_to_bus", PostStep::rebuildEngine);
    // A level or a pan may go to every track, asked for as such: never by a word among the names.
    for (const auto* tool : { "set_volume", "set_pan" })
        registry.setOffersEveryTrack (tool);
    // The song's records alone: made at once while its plug-ins are still made in steps.
    registry.setChangesRecordsOnly ({ "set_volume", "set_pan" });
}
} // namespace kavrodaw::ai
