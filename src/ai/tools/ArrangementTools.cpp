#include "ai/actions/CoreActions.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/SessionTools.h"
#include "ai/tools/ToolGroups.h"
#include "app/NameText.h"
#include "app/JsonWriter.h"
#include "model/BarGrid.h"
#include "model/ClipActions.h"
#include "model/MarkerActions.h"
#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/Project.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kavrodaw::ai
{
namespace
{
using Action = std::unique_ptr<juce::UndoableAction>;

/** The clip a call names on a track: by clip_id when given (only then), else the one clip
    starting within the tolerance of start_beat. When several start within it, none is taken
    and why names them (a retried call whose clip went must not take its neighbour). */
model::Clip* resolveClip (model::Track& track, const juce::var& args, juce::String& why)
{
    if (tools::has (args, "clip_id"))
    {
        const juce::Uuid id (tools::text (args, "clip_id"));
        if (id.isNull())
            return nullptr;
        for (const auto& clip : track.getClips())
            if (clip->getId() == id)
                return clip.get();
        return nullptr;
    }

    if (! tools::has (args, "start_beat"))
        return nullptr;

    const double start = tools::number (args, "start_beat");
    const double tolerance = tools::has (args, "match_tolerance_beats") ? tools::number (args, "match_tolerance_beats") : 0.05;
    if (! std::isfinite (start) || std::isnan (tolerance))
        return nullptr;

    std::vector<model::Clip*> fits;
    for (const auto& clip : track.getClips())
        if (std::abs (clip->getRange().startBeat - start) <= tolerance)
            fits.push_back (clip.get());
    if (fits.size() == 1)
        return fits.front();
    if (fits.size() > 1)
    {
        juce::StringArray shown;
        for (const auto* clip : fits)
            shown.add ("clip " + clip->getId().toString() + " at beat " + juce::String (clip->getRange().startBeat));
        why = juce::String ((int) fits.size()) + " clips start within " + juce::String (tolerance) + " beats of beat " + juce::String (start)
              + ": " + shown.joinIntoString (", ") + ". Name the one meant by clip_id; nothing was changed";
    }
    return nullptr;
}

/** The track at an index argument, or null when out of range. */
model::Track* trackAt (model::Project& project, const juce::var& args, const char* name)
{
    const auto index = tools::integer (args, name);
    if (! index || *index < 0 || *index >= project.getNumTracks())
        return nullptr;
    return project.getTrackByIndex (*index);
}

/** A beat position argument on the timeline: finite, from 0 to the furthest beat the
    timeline holds. Any other is refused with the range, as the playhead's is: clamped,
    it would place the thing somewhere the caller did not ask for. */
std::optional<double> position (const juce::var& args, const char* name)
{
    const double beats = tools::number (args, name);
    if (! std::isfinite (beats) || beats < 0.0 || beats > model::ranges::maxTimelineBeats)
    {
        (void) tools::refuse (juce::String (name) + " must be from 0 to " + juce::String ((juce::int64) model::ranges::maxTimelineBeats)
                              + " beats (got " + JsonWriter::toString (args.getProperty (name, {}), true) + "); nothing was changed.");
        return std::nullopt;
    }
    return beats;
}

/** A marker colour: "RRGGBB" is opaque RGB, longer text ARGB; the default blue when blank. */
juce::Colour markerColour (const juce::String& text)
{
    const auto digits = text.trim();
    if (digits.isEmpty())
        return juce::Colour (0xff54a0ffu);

    const auto hex = digits.startsWithChar ('#') ? digits.substring (1) : digits;
    if (hex.length() == 6 && hex.containsOnly ("0123456789abcdefABCDEF"))
        return juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) hex.getHexValue32()));

    return juce::Colour::fromString (digits);
}

/** The marker marker_id names: by its id written out whole, else by its name (key-equal;
    markers' names are unique); never one whose id or name merely holds the text. */
model::Marker* markerFor (model::Project& project, const juce::var& args)
{
    auto* markers = project.getMarkerTrack();
    const auto text = tools::text (args, "marker_id").trim();
    if (markers == nullptr || text.isEmpty())
        return nullptr;
    const auto candidates = NameResolver::markersOf (project);
    const auto found = NameResolver::find (text, candidates, { "marker", "markers", {}, "marker_id" });
    return found.found() ? markers->getMarker (juce::Uuid (candidates[(size_t) found.index()].id)) : nullptr;
}

/** Why an index argument names no track. */
juce::String noTrackAt (const model::Project& project, const juce::var& args, const char* name)
{
    return juce::String (name) + " " + tools::text (args, name) + " names no track (the project has "
           + juce::String (project.getNumTracks()) + " tracks, counted from 0)";
}

/** The start of every clip tool: the track at track_index and the clip the call names on it,
    or why there is none. */
/** A document-model action with the answer that names what it changes; its step keeps the
    name a hand edit's has. */
std::unique_ptr<juce::UndoableAction> answered (model::Project& project, std::unique_ptr<model::DAWAction> action, juce::String answer)
{
    const auto description = action->getDescription();
    return std::make_unique<tools::ModelBackedAction> (description, project, std::move (action), std::move (answer));
}

struct ClipTarget
{
    model::Track* track = nullptr;
    model::Clip* clip = nullptr;
    juce::String why;
};

ClipTarget clipTarget (model::Project& project, const juce::var& args)
{
    ClipTarget target;
    if (! tools::isObject (args))
        return target;
    target.track = trackAt (project, args, "track_index");
    if (target.track == nullptr)
    {
        target.why = noTrackAt (project, args, "track_index");
        return target;
    }
    target.clip = resolveClip (*target.track, args, target.why);
    if (target.clip != nullptr || target.why.isNotEmpty())
        return target;

    const auto onTrack = " on track " + tools::text (args, "track_index") + " (\"" + target.track->getName() + "\")";
    if (tools::has (args, "clip_id"))
        target.why = "No clip with id \"" + tools::text (args, "clip_id") + "\"" + onTrack;
    else if (! tools::has (args, "start_beat"))
        target.why = "Name the clip with clip_id or start_beat";
    else
        target.why = "No clip starts within "
                     + juce::String (tools::has (args, "match_tolerance_beats") ? tools::number (args, "match_tolerance_beats") : 0.05)
                     + " beats of beat " + tools::text (args, "start_beat") + onTrack;
    return target;
}

/** Why a span runs past the timeline. */
juce::String pastTheTimeline (double startBeats, double lengthBeats)
{
    return "A clip from beat " + juce::String (startBeats) + " lasting " + juce::String (lengthBeats)
           + " beats runs past the end of the timeline; nothing was changed";
}

/** Why marker_id names no marker: the markers nearest to it by name, else the first few,
    each with its id. */
juce::String noMarker (const model::Project& project, const juce::var& args)
{
    const auto wanted = tools::text (args, "marker_id").trim();
    juce::StringArray names;
    std::map<juce::String, juce::String> idOf;
    if (const auto* markers = project.getMarkerTrack())
        for (const auto& marker : markers->getMarkers())
            if (marker != nullptr)
            {
                names.add (marker->getName());
                idOf[marker->getName()] = marker->getId().toString();
            }
    auto text = "No marker with id \"" + wanted.substring (0, 64) + "\"";
    if (names.isEmpty())
        return text + "; there are no markers";
    auto listed = nearestNames (names, wanted);
    const bool near = ! listed.isEmpty();
    if (! near)
        for (int i = 0; i < names.size() && i < 8; ++i)
            listed.add (names[i]);
    juce::StringArray shown;
    for (const auto& name : listed)
        shown.add (model::NameRule::quoted (name) + " (id " + idOf[name] + ")");
    return text + (near ? "; the nearest is " : "; the markers are ") + shown.joinIntoString (", ")
           + (! near && names.size() > 8 ? " and " + juce::String (names.size() - 8) + " more" : juce::String());
}

constexpr const char* clipIdentity =
    R"j("track_index":{"type":"integer","minimum":0},"clip_id":{"type":"string"},"start_beat":{"type":"number"},)j"
    R"j("match_tolerance_beats":{"type":"number","minimum":0.0,"maximum":4.0})j";

juce::String clipSchema (const juce::String& extraProperties, const juce::String& required)
{
    return juce::String (R"j({"type":"object","properties":{)j") + clipIdentity
           + (extraProperties.isEmpty() ? juce::String() : "," + extraProperties) + R"j(},"required":[)j" + required + "]}";
}
} // namespace

void registerArrangementActions (ActionRegistry& registry)
{
    tools::addTool (registry, "list_tracks", ToolLevel::read,
                    "Returns a structured list of all tracks (index, name, type, mute, solo, arm). Read-only; output is "
                    "produced by the AI command processor. Each name is between double quotes, a quote or a backslash in it "
                    "written \\\" and \\\\ as in JSON.",
                    tools::emptySchema, sessiontools::report (registry, "list_tracks"));

    tools::addTool (registry, "list_clips", ToolLevel::read,
                    "Returns clip ids, start/end beats, and types per track. Optional track_index limits to one track. "
                    "Read-only; output is produced by the AI command processor. Each name is between double quotes, a quote "
                    "or a backslash in it written \\\" and \\\\ as in JSON.",
                    R"j({"type":"object","properties":{"track_index":{"type":"integer","minimum":0},"max_clips_per_track":{"type":"integer","minimum":1,"maximum":500}},"required":[]})j",
                    sessiontools::report (registry, "list_clips"));

    tools::addTool (registry, "set_project_key", ToolLevel::edit, "Sets the global musical key (root note and scale) for the project.",
                    R"j({"type":"object","properties":{"key_root":{"type":"string"},"key_scale":{"type":"string","enum":["major","minor","pentatonic"]}},"required":["key_root","key_scale"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        if (! tools::isKeyRoot (tools::text (args, "key_root")))
                            return tools::refuse ("key_root \"" + tools::text (args, "key_root") + "\" is no key root; it is one of "
                                                  + tools::keyRootList);
                        return std::make_unique<SetMusicalKeyAction> (project, tools::text (args, "key_root"),
                                                                      tools::text (args, "key_scale"));
                    });

    tools::addTool (registry, "set_record_quantize", ToolLevel::edit,
                    "Sets MIDI record quantize: pass enabled and/or grid_beats (e.g. 0.25 for 1/16 notes). At least one "
                    "property must be provided.",
                    R"j({"type":"object","properties":{"enabled":{"type":"boolean"},"grid_beats":{"type":"number","minimum":0.015625,"maximum":8.0}},"required":[]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const bool hasEnabled = tools::has (args, "enabled");
                        const bool hasGrid = tools::has (args, "grid_beats");
                        if (! hasEnabled && ! hasGrid)
                            return tools::refuse ("set_record_quantize needs enabled, grid_beats or both; nothing was changed");
                        const bool enabled = hasEnabled ? tools::boolean (args, "enabled") : project.recordQuantizeEnabled;
                        const double grid = hasGrid ? tools::number (args, "grid_beats") : project.recordQuantizeGridBeats;
                        if (std::isnan (grid))
                            return nullptr;
                        return std::make_unique<SetRecordQuantizeAction> (project, hasEnabled, enabled, hasGrid, grid);
                    });

    tools::addTool (registry, "move_clip", ToolLevel::edit,
                    "Moves a clip on the timeline. Identify the clip with clip_id (preferred) or start_beat on track_index. "
                    "Optionally set target_track_index to move across tracks.",
                    clipSchema (R"j("new_start_beat":{"type":"number","minimum":0},"target_track_index":{"type":"integer","minimum":0})j",
                                R"j("track_index","new_start_beat")j"),
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        const auto target = clipTarget (project, args);
                        if (target.clip == nullptr)
                            return tools::refuse (target.why);
                        auto* destination = tools::has (args, "target_track_index") ? trackAt (project, args, "target_track_index")
                                                                                   : target.track;
                        if (destination == nullptr)
                            return tools::refuse (noTrackAt (project, args, "target_track_index"));
                        const auto start = position (args, "new_start_beat");
                        const auto& range = target.clip->getRange();
                        if (! start)
                            return nullptr;
                        if (! model::ranges::isTimelineSpan (*start, *start + range.getLengthBeats()))
                            return tools::refuse (pastTheTimeline (*start, range.getLengthBeats()));
                        const auto moved = "Moved the clip " + model::NameRule::quoted (target.clip->getName()) + " to beat " + juce::String (*start, 2)
                                           + (destination != target.track ? " of the track " + model::NameRule::quoted (destination->getName())
                                                                          : " on its track " + model::NameRule::quoted (target.track->getName()))
                                           + ".";
                        return answered (
                            project, std::make_unique<model::MoveClipAction> (project, target.clip->getId(), destination->getId(), *start),
                            moved);
                    });

    tools::addTool (registry, "resize_clip", ToolLevel::edit, "Resizes and optionally moves a clip. Identify the clip with clip_id or start_beat.",
                    clipSchema (R"j("new_start_beat":{"type":"number","minimum":0},"new_length_beats":{"type":"number","minimum":0.001,"maximum":100000})j",
                                R"j("track_index","new_start_beat","new_length_beats")j"),
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        const auto target = clipTarget (project, args);
                        if (target.clip == nullptr)
                            return tools::refuse (target.why);
                        const auto start = position (args, "new_start_beat");
                        const double length = tools::number (args, "new_length_beats");
                        // Each number alone may be in range while their sum runs past the timeline.
                        if (! start)
                            return nullptr;
                        if (! model::ranges::isTimelineSpan (*start, *start + length))
                            return tools::refuse (pastTheTimeline (*start, length));
                        const auto resized = "The clip " + model::NameRule::quoted (target.clip->getName()) + " of the track "
                                             + model::NameRule::quoted (target.track->getName()) + " now starts at beat " + juce::String (*start, 2)
                                             + " and is " + juce::String (length, 2) + " beats long.";
                        return answered (
                            project, std::make_unique<model::ResizeClipAction> (project, target.clip->getId(), *start, length), resized);
                    });

    tools::addTool (registry, "delete_clip", ToolLevel::edit, "Deletes a clip. Requires clip_id or start_beat plus track_index.",
                    clipSchema ({}, R"j("track_index")j"),
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        const auto target = clipTarget (project, args);
                        if (target.clip == nullptr)
                            return tools::refuse (target.why);
                        const auto deleted = "Deleted the clip " + model::NameRule::quoted (target.clip->getName()) + " (beats "
                                             + juce::String (target.clip->getRange().startBeat, 2) + " to " + juce::String (target.clip->getRange().endBeat, 2)
                                             + ") from the track " + model::NameRule::quoted (target.track->getName()) + ".";
                        return answered (
                            project, std::make_unique<model::DeleteClipAction> (project, target.clip->getId()), deleted);
                    });

    tools::addTool (registry, "duplicate_clip", ToolLevel::edit,
                    "Duplicates a clip on the same track. Default placement is immediately after the source clip, or the first "
                    "free place after it when another clip lies there; override with place_start_beat.",
                    clipSchema (R"j("place_start_beat":{"type":"number","minimum":0})j", R"j("track_index")j"),
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        const auto target = clipTarget (project, args);
                        if (target.clip == nullptr)
                            return tools::refuse (target.why);
                        const auto& range = target.clip->getRange();
                        const double length = range.endBeat - range.startBeat;
                        const bool placeAsked = tools::has (args, "place_start_beat");
                        auto place = placeAsked ? position (args, "place_start_beat") : std::optional<double> (range.endBeat);
                        if (! place)
                            return nullptr;

                        // The clips of the track the copy would sound over, beside the source itself.
                        const auto overlapped = [&] (double start)
                        {
                            std::vector<const model::Clip*> under;
                            for (const auto& other : target.track->getClips())
                                if (other != nullptr && other->getRange().startBeat < start + length - 1.0e-9
                                    && other->getRange().endBeat > start + 1.0e-9)
                                    under.push_back (other.get());
                            return under;
                        };

                        // By default the copy goes right after the source; where a clip follows
                        // there, it goes to the first gap after it that holds the copy whole.
                        juce::String where;
                        if (! placeAsked)
                        {
                            const auto first = overlapped (*place);
                            for (int guard = 0; guard < 100000; ++guard)
                            {
                                const auto under = overlapped (*place);
                                if (under.empty())
                                    break;
                                for (const auto* other : under)
                                    *place = std::max (*place, other->getRange().endBeat);
                            }
                            if (! first.empty())
                                where = ", the first free place after it (" + model::NameRule::quoted (first.front()->getName())
                                        + " lies at its end, beat " + juce::String (range.endBeat, 2) + ")";
                        }
                        if (! model::ranges::isTimelineSpan (*place, *place + length))
                            return tools::refuse (pastTheTimeline (*place, length));

                        juce::String overlap;
                        if (placeAsked)
                            if (const auto under = overlapped (*place); ! under.empty())
                            {
                                juce::StringArray names;
                                for (const auto* other : under)
                                    names.add (model::NameRule::quoted (other->getName()));
                                overlap = " It overlaps " + names.joinIntoString (" and ")
                                          + (under.size() == 1 ? ", and both sound where they overlap." : ", and all sound where they overlap.");
                            }

                        auto tree = target.clip->toValueTree().createCopy();
                        auto rangeTree = tree.getChildWithName (model::ids::Range);
                        if (! rangeTree.isValid())
                            return nullptr;
                        tree.setProperty (model::ids::id, juce::Uuid().toString(), nullptr);
                        tree.setProperty (model::ids::name, target.clip->getName() + " Copy", nullptr);
                        rangeTree.setProperty (model::ids::startBeat, *place, nullptr);
                        rangeTree.setProperty (model::ids::endBeat, *place + length, nullptr);
                        const auto copied = "Made " + model::NameRule::quoted (target.clip->getName() + " Copy") + ", a copy of "
                                            + model::NameRule::quoted (target.clip->getName()) + ", at beat " + juce::String (*place, 2)
                                            + where + " on the track " + model::NameRule::quoted (target.track->getName()) + "." + overlap;
                        return answered (
                            project, std::make_unique<model::AddClipAction> (project, target.track->getId(), tree), copied);
                    });

    tools::addTool (registry, "add_marker", ToolLevel::edit,
                    "Adds a section marker at a beat position. Optional length_in_beats (default several bars).",
                    R"j({"type":"object","properties":{"name":{"type":"string"},"position_beats":{"type":"number","minimum":0},"length_in_beats":{"type":"number","minimum":0},"color":{"type":"string"}},"required":["name","position_beats"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        const auto at = position (args, "position_beats");
                        if (! at)
                            return nullptr;
                        const auto name = model::NameRule::choose (project, model::NameRule::Kind::marker, tools::text (args, "name"),
                                                                   model::NameRule::WhenTaken::number);
                        if (name.isRefused())
                            return tools::refuse (name.refusal + "; no marker was added");

                        // A section that would reach past the timeline's end is refused when its
                        // length was asked for, and the default length (eight bars from the
                        // marker, each of the meter in force) ends at that end.
                        double length = std::min (model::beatBarsLater (project.getTempoMap(), *at, 8) - *at,
                                                  model::ranges::maxTimelineBeats - *at);
                        if (tools::has (args, "length_in_beats"))
                        {
                            length = tools::number (args, "length_in_beats");
                            if (! std::isfinite (length))
                                return nullptr;
                            length = std::max (0.0, length);
                            if (*at + length > model::ranges::maxTimelineBeats)
                                return tools::refuse ("The section would end at beat " + juce::String (*at + length, 1) + ", past the timeline's end at beat "
                                                      + juce::String ((juce::int64) model::ranges::maxTimelineBeats) + "; nothing was added.");
                        }

                        model::Marker marker (name.name, *at, length, markerColour (tools::text (args, "color")));
                        marker.setId (juce::Uuid());
                        return std::make_unique<tools::ModelBackedAction> (
                            "Add marker", project, std::make_unique<model::AddMarkerAction> (project, marker.toValueTree()),
                            "Added the marker " + model::NameRule::quoted (name.name) + " at beat " + juce::String (*at) + " (id "
                                + marker.getId().toString() + ")" + (name.note.isNotEmpty() ? " (" + name.note + ")" : juce::String()) + ".");
                    });

    tools::addTool (registry, "move_marker", ToolLevel::edit,
                    "Moves a marker or section to a new beat position. Pass marker_id (UUID string) from list_clips output.",
                    R"j({"type":"object","properties":{"marker_id":{"type":"string"},"new_position_beats":{"type":"number","minimum":0}},"required":["marker_id","new_position_beats"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        auto* marker = markerFor (project, args);
                        if (marker == nullptr)
                            return tools::refuse (noMarker (project, args));
                        const auto to = position (args, "new_position_beats");
                        if (! to)
                            return nullptr;
                        if (*to + marker->getLengthInBeats() > model::ranges::maxTimelineBeats)
                            return tools::refuse ("The section would end at beat " + juce::String (*to + marker->getLengthInBeats(), 1)
                                                  + ", past the timeline's end at beat " + juce::String ((juce::int64) model::ranges::maxTimelineBeats)
                                                  + "; nothing was moved.");
                        return std::make_unique<tools::ModelBackedAction> (
                            "Move marker", project, std::make_unique<model::MoveMarkerAction> (project, marker->getId(), marker->getPositionInBeats(), *to),
                            "Moved the marker " + model::NameRule::quoted (marker->getName()) + " to beat " + juce::String (*to) + ".");
                    });

    tools::addTool (registry, "rename_marker", ToolLevel::edit, "Renames an existing marker or section.",
                    R"j({"type":"object","properties":{"marker_id":{"type":"string"},"new_name":{"type":"string"}},"required":["marker_id","new_name"]})j",
                    [] (model::Project& project, plugins::PluginManager*, const juce::var& args) -> Action
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        auto* marker = markerFor (project, args);
                        if (marker == nullptr)
                            return tools::refuse (noMarker (project, args));
                        const auto name = model::NameRule::choose (project, model::NameRule::Kind::marker, tools::text (args, "new_name"),
                                                                   model::NameRule::WhenTaken::number, { marker->getId() });
                        if (name.isRefused())
                            return tools::refuse (name.refusal + "; the marker keeps its name");
                        return std::make_unique<tools::ModelBackedAction> (
                            "Rename marker", project, std::make_unique<model::RenameMarkerAction> (project, marker->getId(), marker->getName(), name.name),
                            "Renamed the marker " + model::NameRule::quoted (marker->getName()) + " to " + model::NameRule::quoted (name.name)
                                + (name.note.isNotEmpty() ? " (" + name.note + ")" : juce::String()) + ".");
                    });
    // The song's records alone: made at once while its plug-ins are still made in steps.
    registry.setChangesRecordsOnly ({ "set_project_key", "move_clip", "resize_clip", "delete_clip", "duplicate_clip",
                                      "add_marker", "move_marker", "rename_marker" });
}
} // namespace kavrodaw::ai
