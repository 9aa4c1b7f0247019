#include "ai/actions/CoreActions.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/AgentNames.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "model/ModelRanges.h"
#include "model/Project.h"

#include <cmath>

namespace kavrodaw::ai
{
namespace
{
/** Sets one value on each listed track that exists; undo gives each recorded track its own former value. */
template <typename Value, typename Read, typename Write>
class BatchTrackAction final : public model::DAWAction
{
public:
    BatchTrackAction (const juce::String& description, model::Project& p, std::vector<juce::Uuid> trackIds, Value v,
                      Read r, Write w)
        : model::DAWAction (description), project (p), ids (std::move (trackIds)), value (v), read (r), write (w)
    {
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
        tools::touch (project);
        return true;
    }

    bool undo() override
    {
        for (const auto& [id, old] : previous)
            if (auto* track = project.getTrack (id))
                write (*track, old);
        tools::touch (project);
        return true;
    }

private:
    model::Project& project;
    std::vector<juce::Uuid> ids;
    Value value;
    Read read;
    Write write;
    std::vector<std::pair<juce::Uuid, Value>> previous;
};

template <typename Value, typename Read, typename Write>
std::unique_ptr<juce::UndoableAction> makeBatch (const juce::String& description, model::Project& project,
                                                 std::vector<juce::Uuid> ids, Value value, Read read, Write write)
{
    return std::make_unique<BatchTrackAction<Value, Read, Write>> (description, project, std::move (ids), value, read, write);
}

/** Adds or updates one send on each listed track ("Add send"); undo gives each
    recorded track its former sends back. */
class AddSendAction final : public model::DAWAction
{
public:
    AddSendAction (model::Project& p, std::vector<juce::Uuid> trackIds, model::SendConfig s)
        : model::DAWAction ("Add send"), project (p), ids (std::move (trackIds)), send (s)
    {
    }

    bool perform() override
    {
        snapshots.clear();
        for (const auto& id : ids)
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
    std::vector<juce::Uuid> ids;
    model::SendConfig send;
    std::vector<Snapshot> snapshots;
};

/** A level as the model stores it: finite, within the fader range; none when not finite. */
std::optional<float> levelDb (double db)
{
    if (! std::isfinite (db))
        return std::nullopt;
    return model::ranges::decibels ((float) juce::jlimit (-1.0e6, 1.0e6, db));
}

/** Why a bus name names no bus, with the buses there are: "No bus named "FX L"; the buses are "FX", "Verb"". */
std::nullptr_t refuseBus (const model::Project& project, const juce::String& busName, bool masterToo)
{
    juce::StringArray names;
    if (masterToo)
        names.add ("\"Master\"");
    for (const auto& bus : project.getBuses())
        if (bus != nullptr && names.size() < 12)
            names.add ("\"" + bus->getName() + "\"");
    if (project.getBuses().size() + (masterToo ? 1u : 0u) > (size_t) names.size())
        names.add ("...");
    if (busName.isEmpty())
        return tools::refuse ("bus_name names no bus");
    return tools::refuse ("No bus named \"" + busName + "\""
                          + (names.isEmpty() ? juce::String ("; the project has no buses")
                                             : "; the buses are " + names.joinIntoString (", ")));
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
                        return std::make_unique<CreateBusAction> (project, name.name, type,
                                                                  name.note.isNotEmpty() ? "Created bus: " + name.note : juce::String());
                    });

    tools::addTool (registry, "route_tracks_to_bus", ToolLevel::edit, "Routes tracks to a bus.",
                    juce::String (R"j({"type":"object","properties":{)j") + tools::trackNamesProperty
                        + R"j(,"bus_name":{"type":"string"}},"required":["track_names","bus_name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const auto busName = tools::text (args, "bus_name").trim();
                        auto* bus = busName.isNotEmpty() ? project.getBusByName (busName) : nullptr;
                        if (bus == nullptr)
                            return refuseBus (project, busName, false);
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        if (ids.empty())
                            return nullptr;
                        return makeBatch ("Route tracks to bus", project, std::move (ids), bus->getId(),
                                          [] (const model::Track& t) { return t.getRouting().getOutputBusId(); },
                                          [] (model::Track& t, const juce::Uuid& id) { t.getRouting().setOutputBusId (id); });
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
                        return makeBatch ("Set volume", project, std::move (ids), *level,
                                          [] (const model::Track& t) { return t.getVolumeDb(); },
                                          [] (model::Track& t, const float& db) { t.setVolumeDb (db); });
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
                        return makeBatch ("Set pan", project, std::move (ids), (float) juce::jlimit (-1.0, 1.0, pan),
                                          [] (const model::Track& t) { return t.getPan(); },
                                          [] (model::Track& t, const float& p) { t.setPan (p); });
                    });

    tools::addTool (registry, "add_send", ToolLevel::edit, "Adds or updates sends from tracks to a bus.",
                    juce::String (R"j({"type":"object","properties":{)j") + tools::trackNamesProperty
                        + R"j(,"bus_name":{"type":"string"},"gain_db":{"type":"number","minimum":-60,"maximum":12},)j"
                          R"j("pre_fader":{"type":"boolean"},"enabled":{"type":"boolean"}},"required":["track_names","bus_name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const auto busName = tools::text (args, "bus_name").trim();
                        auto* bus = busName.isEmpty()                     ? nullptr
                                    : busName.equalsIgnoreCase ("master") ? project.getMasterBus()
                                                                          : project.getBusByName (busName);
                        if (bus == nullptr)
                            return refuseBus (project, busName, true);
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        if (ids.empty())
                            return nullptr;

                        const auto gain = tools::has (args, "gain_db") ? levelDb (tools::number (args, "gain_db"))
                                                                       : std::optional<float> (0.0f);
                        if (! gain)
                            return nullptr;

                        model::SendConfig send;
                        send.destinationBusId = bus->getId();
                        send.setGainDb (*gain);
                        send.preFader = tools::has (args, "pre_fader") ? tools::boolean (args, "pre_fader") : false;
                        send.enabled = tools::has (args, "enabled") ? tools::boolean (args, "enabled") : true;
                        return std::make_unique<AddSendAction> (project, std::move (ids), send);
                    });
    registry.setPostStep ("create_bus", PostStep::rebuildEngine);
    registry.setPostStep ("route_tracks_to_bus", PostStep::rebuildEngine);
}
} // namespace kavrodaw::ai
