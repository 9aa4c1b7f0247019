#include "ai/actions/CoreActions.h"
#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/AgentNames.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/PluginTargets.h"
#include "ai/tools/SessionTools.h"
#include "app/NameText.h"
#include "ai/tools/ToolGroups.h"
#include "model/DuplicateTrackAction.h"
#include "model/ModelRanges.h"
#include "model/Project.h"
#include "model/RemoveTracksAction.h"
#include "model/Track.h"
#include "model/TrackActions.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::ai
{
namespace
{
constexpr int maxTracks = 256;
constexpr int maxTracksPerCall = 100;

juce::String singleNameArrayEntry (const juce::var& args, const char* name)
{
    return tools::text (args, name);
}

/** The first track a single name selects, as the resolver picks it; null with the reason
    (for the caller) when the name is too long to be a track's or names no track. */
model::Track* resolveOne (model::Project& project, const juce::var& args, const char* name, juce::String& refusal)
{
    const auto wanted = singleNameArrayEntry (args, name);
    if (wanted.length() > model::ranges::maxNameLength)
    {
        refusal = juce::String (name) + " is longer than a track name can be (" + juce::String (model::ranges::maxNameLength)
                  + " characters)";
        return nullptr;
    }

    if (wanted.trim().isEmpty())
    {
        refusal = juce::String (name) + " is blank; it names no track";
        return nullptr;
    }
    auto* track = findTrackNamed (project, wanted);
    if (track == nullptr)
        refusal = noneNamed ("track", "tracks", wanted, trackNamesOf (project));
    return track;
}

/** What a copy of the track's channel holds, for the answer of duplicate_track. */
juce::String describeChannel (const model::Track& track)
{
    const auto count = [] (int n, const char* one, const char* many)
    { return juce::String (n) + " " + (n == 1 ? one : many); };

    juce::StringArray parts;
    if (const auto* instrument = track.getInstrumentPlugin())
        parts.add ("the instrument \"" + instrument->getPluginName() + "\"");
    if (track.getNumPlugins() > 0)
        parts.add (count (track.getNumPlugins(), "insert", "inserts"));
    parts.add ("fader " + juce::String (track.getVolumeDb(), 1) + " dB, pan " + juce::String (track.getPan(), 2)
               + (track.isMuted() ? ", muted" : ""));
    if (const auto sends = track.getRouting().getNumSends(); sends > 0)
        parts.add (count (sends, "send", "sends"));
    if (const auto lanes = (int) track.getAllLanes().size(); lanes > 0)
        parts.add (count (lanes, "automation lane", "automation lanes"));
    parts.add (count (track.getNumClips(), "clip", "clips"));
    if (track.isFolderTrack() && track.hasChildren())
        parts.add ("none of the folder's tracks, which stay in it");
    return parts.joinIntoString (", ");
}

/** What to tell a caller whose track name matched nothing. */
constexpr const char* nameTheTrack = "Name an existing track (list_tracks lists them).";

std::unique_ptr<juce::UndoableAction> createTracks (model::Project& project, plugins::PluginManager* pluginManager,
                                                    const juce::var& args)
{
    if (! tools::isObject (args) || ! tools::has (args, "count") || ! tools::has (args, "track_type"))
        return nullptr;

    const int existing = project.getNumTracks();
    if (existing >= maxTracks)
        return tools::refuse ("A project holds at most " + juce::String (maxTracks) + " tracks, and this one has " + juce::String (existing)
                              + "; no track was created");

    // Clamped as a double, so that 1e300 or 2^32 + 1 ask for the most, not for a wrapped int.
    const double requested = std::trunc (tools::number (args, "count"));
    if (std::isnan (requested) || requested <= 0.0)
        return nullptr;

    const int count = (int) std::min ({ requested, (double) (maxTracks - existing), (double) maxTracksPerCall });
    juce::StringArray notes;
    if ((double) count < requested)
        notes.add ("Made " + juce::String (count) + " of the " + juce::String ((int) std::min (requested, 1.0e9)) + " tracks asked for: a project holds at most "
                   + juce::String (maxTracks) + " tracks.");

    const auto typeText = tools::text (args, "track_type").trim().toLowerCase();
    model::TrackType type;
    juce::String prefix;
    if (typeText == "audio")            { type = model::TrackType::audio;      prefix = "Audio "; }
    else if (typeText == "midi")        { type = model::TrackType::midi;       prefix = "MIDI "; }
    else if (typeText == "instrument")  { type = model::TrackType::instrument; prefix = "Instrument "; }
    else if (typeText == "folder")      { type = model::TrackType::folder;     prefix = "Folder "; }
    else return nullptr;

    const auto names = tools::get (args, "names");
    std::vector<std::pair<juce::String, model::TrackType>> pairs;
    pairs.reserve ((size_t) count);

    // Every new track gets a name no other track has, so that a later call can name it alone.
    juce::StringArray chosenNames;
    for (int i = 0; i < count; ++i)
    {
        juce::String wanted;
        const bool given = names.isArray() && i < names.size();
        if (given)
        {
            const auto& entry = names[i];
            if (! entry.isArray() && ! entry.isObject())
                wanted = entry.toString();
        }

        // Read as it will be stored: "\u0007" alone is as blank as "".
        juce::String name;
        if (tools::cappedName (wanted).name.isEmpty())
        {
            // The track's place, or the next number no track has.
            for (int number = existing + i + 1;; ++number)
            {
                name = prefix + juce::String (number);
                if (! chosenNames.contains (name, true) && tools::uniqueTrackName (project, name).note.isEmpty())
                    break;
            }
            // A name given blank is not the name asked for: the answer says what it is instead.
            if (given)
                notes.add ("Track " + juce::String (i + 1) + ": the name given is blank, so it is named \"" + name + "\".");
        }
        else
        {
            const auto stored = tools::uniqueTrackName (project, wanted, {}, chosenNames);
            name = stored.name;
            if (stored.note.isNotEmpty())
                notes.add ("Track " + juce::String (i + 1) + ": " + stored.note + ".");
        }

        chosenNames.add (name);
        pairs.emplace_back (name, type);
    }

    // The output and colour every new track gets: a bus by its name ("Master": the master mix, the null output a
    // new track has), a colour by its hex digits. A juce::Uuid made without a value is a fresh random id, not null.
    auto output = juce::Uuid::null();
    if (const auto busName = tools::text (args, "output_bus").trim(); busName.isNotEmpty())
    {
        const auto* bus = findBusByStoredName (project, busName);
        if (bus == nullptr)
            return tools::refuse (noneNamed ("bus", "buses", busName, busNamesOf (project, true)) + "; no track was created");
        if (! bus->isMaster())
            output = bus->getId();
    }
    std::optional<juce::Colour> colour;
    if (const auto text = tools::text (args, "color").trim(); text.isNotEmpty())
        if (! (colour = tools::colourFromText (text)))
            return tools::refuse ("color is a colour as hex digits, \"RRGGBB\" or \"AARRGGBB\" (got \"" + text.substring (0, 32)
                                  + "\"); no track was created");

    auto action = std::make_unique<CreateTracksAction> (project, std::move (pairs), pluginManager);
    action->setNameNotes (notes);
    action->setOutputAndColour (output, colour);
    return action;
}
} // namespace

void registerTrackActions (ActionRegistry& registry)
{
    tools::addTool (registry, "create_tracks", ToolLevel::edit, "Creates one or more tracks.",
                    R"j({"type":"object","properties":{)j"
                    R"j("count":{"type":"integer","minimum":1,"maximum":100},)j"
                    R"j("track_type":{"type":"string","enum":["audio","midi","instrument","folder"]},)j"
                    R"j("names":{"type":"array","items":{"type":"string"}},)j"
                    R"j("output_bus":{"type":"string"},)j"
                    R"j("color":{"type":"string"}},)j"
                    R"j("required":["count","track_type"]})j",
                    [] (model::Project& project, plugins::PluginManager* pluginManager, const juce::var& args)
                    { return createTracks (project, pluginManager, args); });

    registerTrackPropertyActions (registry);

    tools::addTool (registry, "delete_track", ToolLevel::edit, "Deletes tracks by name.",
                    R"j({"type":"object","properties":{"track_names":{"type":"array","items":{"type":"string"}}},"required":["track_names"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        auto ids = resolveTrackIdsByNames (project, tools::get (args, "track_names"));
                        if (ids.empty())
                            return nullptr;
                        // The removed tracks are retired whole: undo puts the very same tracks back.
                        const auto note = juce::String (ids.size() == 1 ? "Deleted the track " : "Deleted " + juce::String ((int) ids.size()) + " tracks: ")
                                          + describeTracks (project, ids, 12) + ".";
                        return std::make_unique<tools::ModelBackedAction> ("Delete track", project,
                                                                           std::make_unique<model::RemoveTracksAction> (project, std::move (ids)), note);
                    });

    tools::addTool (registry, "duplicate_track", ToolLevel::edit,
                    "Duplicates a track's whole channel after it: its instrument and inserts with their current settings, fader, pan, "
                    "mute, sends, routing, automation and clips.",
                    R"j({"type":"object","properties":{"track_name":{"type":"string"}},"required":["track_name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        juce::String refusal;
                        auto* source = resolveOne (project, args, "track_name", refusal);
                        if (source == nullptr)
                            return ResultOnlyAction::refusal ("duplicate_track", refusal, nameTheTrack);
                        // The same copy as Duplicate Track makes by hand; a redo brings back the same track.
                        const auto copyName = tools::uniqueTrackName (project, source->getName() + " Copy").name;
                        return std::make_unique<tools::ModelBackedAction> (
                            "Duplicate track", project, std::make_unique<model::DuplicateTrackAction> (project, source->getId()),
                            "Made \"" + copyName + "\" after \"" + source->getName() + "\": a copy of its channel with "
                                + describeChannel (*source) + ".");
                    });

    tools::addTool (registry, "reorder_track", ToolLevel::edit, "Moves a track to a new position (0-based index).",
                    R"j({"type":"object","properties":{"track_name":{"type":"string"},"to_index":{"type":"integer","minimum":0}},"required":["track_name","to_index"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        juce::String refusal;
                        auto* track = resolveOne (project, args, "track_name", refusal);
                        if (track == nullptr)
                            return ResultOnlyAction::refusal ("reorder_track", refusal, nameTheTrack);

                        const int from = track->getIndex();
                        const int last = std::max (0, project.getNumTracks() - 1);
                        const auto wanted = tools::integer (args, "to_index");
                        if (! wanted)
                            return nullptr;
                        const int to = juce::jlimit (0, last, *wanted);
                        if (to == from)
                            return tools::refuse ("The track \"" + track->getName().substring (0, 64) + "\" is at index " + juce::String (from)
                                                  + (to != *wanted ? ", the last place, already" : " already") + "; nothing was changed");
                        // A place past the last is the last place, and the answer says so.
                        const auto note = to != *wanted ? "Moved \"" + track->getName().substring (0, 64) + "\" to the last place, index "
                                                              + juce::String (to) + " (to_index " + juce::String (*wanted) + " is past it)."
                                                        : "Moved \"" + track->getName().substring (0, 64) + "\" to index " + juce::String (to) + ".";
                        return std::make_unique<tools::ModelBackedAction> ("Move track", project, std::make_unique<model::MoveTrackAction> (project, from, to),
                                                                           note);
                    });

    tools::addTool (registry, "route_track_to_bus", ToolLevel::edit, "Reserved: refuses every call and changes nothing; use route_tracks_to_bus.", tools::emptySchema,
                    sessiontools::reserved ("route_track_to_bus", "route_tracks_to_bus"));
}
} // namespace kavrodaw::ai
