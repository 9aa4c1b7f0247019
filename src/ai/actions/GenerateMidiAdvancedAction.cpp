#include "ai/actions/GenerateMidiAdvancedAction.h"

#include "ai/registry/ToolSupport.h"
#include "ai/actions/RoleColours.h"
#include "ai/actions/StockInstruments.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "model/ModelRanges.h"
#include "model/Project.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::ai
{
namespace generatemidi
{
namespace
{
constexpr const char* logPrefix = "generate_midi_from_prompt: ";

bool isPlainValue (const juce::var& v)
{
    return ! (v.isVoid() || v.isUndefined() || v.isArray() || v.isObject());
}

/** A member read as a number; none when absent, not a plain value or not finite. */
std::optional<double> finiteMember (const juce::DynamicObject& object, const char* name)
{
    const auto value = object.getProperty (name);
    if (! isPlainValue (value))
        return std::nullopt;
    const double d = (double) value;
    return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
}

juce::String cutAndEscape (juce::String text)
{
    if (text.length() > 256)
        text = text.substring (0, 253) + "...";
    return text.replace ("\\", "\\\\").replaceCharacter ('"', '\'').replaceCharacter ('\n', ' ').replaceCharacter ('\r', ' ');
}
} // namespace
} // namespace generatemidi

GenerateMidiAdvancedAction::GenerateMidiAdvancedAction (model::Project& p, const juce::var& names, Params paramsToUse,
                                                        PadMapResult map)
    : model::DAWAction ("Generate MIDI (AI)"), project (p), trackNames (names), trackCreation (names),
      params (std::move (paramsToUse)), padMap (std::move (map))
{
}

GenerateMidiAdvancedAction::GenerateMidiAdvancedAction (model::Project& p, const juce::var& names,
                                                        std::vector<AdvancedNoteEvent> notes, int bars,
                                                        const juce::String& description, const juce::String& role,
                                                        const juce::String& section, double startBeat,
                                                        bool replaceExisting, int beatsPerBar)
    : model::DAWAction ("Generate MIDI (AI)"), project (p), trackNames (names), trackCreation (names),
      injectedNotes (std::move (notes)), injectedBars (bars), hasInjectedNotes (true)
{
    params.description = description;
    params.role = role;
    params.section = section;
    params.startBeat = startBeat;
    params.replaceExisting = replaceExisting;
    params.beatsPerBar = beatsPerBar;
    params.bars = bars;
}

void GenerateMidiAdvancedAction::setSubmitOverride (SubmitFunction function)
{
    submitOverride = std::move (function);
}

bool GenerateMidiAdvancedAction::isRefusedRole (const juce::String& role)
{
    return role == "drums" || role == "percussion" || role == "perc";
}

cloud::MidiBackendRequest GenerateMidiAdvancedAction::buildRequest() const
{
    auto* body = new juce::DynamicObject();
    const juce::var bodyVar (body);
    body->setProperty ("description", params.description);
    body->setProperty ("key", params.key);
    body->setProperty ("scale", params.scale);
    body->setProperty ("bars", params.bars);
    body->setProperty ("bpm", params.bpm);
    body->setProperty ("beats_per_bar", params.beatsPerBar);
    body->setProperty ("role", params.role);
    if (const auto drumMap = buildDrumMapBodyObject (padMap); drumMap.isObject())
        body->setProperty ("drum_map", drumMap);
    return { "advanced", bodyVar };
}

cloud::MidiBackendResponse GenerateMidiAdvancedAction::fetch (const std::atomic<bool>* cancel) const
{
    const auto request = buildRequest();
    Logger::info (juce::String (generatemidi::logPrefix) + "submitting backend request role=\"" + params.role + "\" bars="
                  + juce::String (params.bars) + " key=" + params.key + "/" + params.scale);

    if (submitOverride)
        return submitOverride (request);
    return cloud::BackendMidiClient::submit (request, {}, backendTimeoutMs, cancel);
}

void GenerateMidiAdvancedAction::prepareOffMessageThread (const std::atomic<bool>* cancel)
{
    if (hasInjectedNotes || submitOverride || reply.has_value())
        return;
    if (isRefusedRole (params.role) || params.description.isEmpty())
        return; // perform refuses these without asking anyone

    reply = fetch (cancel);
}

std::vector<AdvancedNoteEvent> GenerateMidiAdvancedAction::parseNotes (const juce::var& notes)
{
    std::vector<AdvancedNoteEvent> parsed;
    const auto* list = notes.getArray();
    if (list == nullptr)
        return parsed;

    parsed.reserve ((size_t) list->size());
    for (const auto& element : *list)
    {
        const auto* object = element.getDynamicObject();
        if (object == nullptr || element.isArray())
            continue;

        AdvancedNoteEvent note;
        note.noteNumber = (int) juce::jlimit (0.0, 127.0, std::trunc (generatemidi::finiteMember (*object, "note").value_or (0.0)));
        note.startBeat = std::max (0.0, generatemidi::finiteMember (*object, "beat").value_or (0.0));
        note.durationBeats = std::max (0.0625, generatemidi::finiteMember (*object, "duration").value_or (0.0));
        note.velocity = (int) juce::jlimit (1.0, 127.0, std::trunc (generatemidi::finiteMember (*object, "velocity").value_or (0.0)));
        // A duration of "infinity" stays out: the longest note lasts a day at any tempo.
        note.durationBeats = std::min (note.durationBeats, 1.0e6);
        note.startBeat = std::min (note.startBeat, 1.0e6);
        parsed.push_back (note);
    }
    return parsed;
}

GenerateMidiAdvancedAction::ParsedReply GenerateMidiAdvancedAction::parseResponse (
    const cloud::MidiBackendResponse& response, int requestedBars, const PadMapResult& padMap)
{
    ParsedReply parsed;
    const auto failWith = [&parsed] (const char* code, const juce::String& detail, const char* actionable)
    {
        parsed.code = code;
        parsed.detail = detail;
        parsed.actionable = actionable;
        return parsed;
    };

    if (! response.success)
        return failWith ("backend_unavailable", response.message.isNotEmpty() ? response.message : "backend call failed",
                         "check sign-in / try again in a moment");
    if (response.output.isVoid() || response.output.isUndefined() || ! response.output.isObject()
        || response.output.isArray())
        return failWith ("invalid_backend_response", "backend returned non-object body", "retry the request");

    const auto* root = response.output.getDynamicObject();
    if (root == nullptr)
        return failWith ("invalid_backend_response", "missing object root", "retry the request");

    if (const auto error = root->getProperty ("error"); ! error.isVoid() && error.toString().isNotEmpty())
        return failWith ("backend_error", error.toString(), "retry or simplify the description");

    auto notes = root->getProperty ("notes");
    if (! notes.isArray() || notes.getArray()->isEmpty())
        return failWith ("empty_notes", "backend returned no notes", "retry with a more concrete description");

    // The reply is kept for a redo: the remap works on a copy, so it never runs twice.
    notes = notes.clone();
    applyPadRemap (notes, padMap);

    parsed.notes = parseNotes (notes);
    if (parsed.notes.empty())
        return failWith ("empty_notes", "all returned notes were filtered out", "retry with a more concrete description");

    parsed.bars = requestedBars;
    if (root->hasProperty ("bars_actual"))
        parsed.bars = tools::clampedInt (generatemidi::finiteMember (*root, "bars_actual").value_or (1.0), 1, 64).value_or (1);
    parsed.ok = true;
    return parsed;
}

juce::String GenerateMidiAdvancedAction::makeErrorJson (const juce::String& code, const juce::String& detail,
                                                        const juce::String& actionable)
{
    // Each text through the JSON writer, so a tab or a control character still gives valid JSON.
    const auto quoted = [] (const juce::String& s) { return JsonWriter::toString (juce::var (s)); };
    return "{\"error\":" + quoted (code) + ",\"detail\":" + quoted (generatemidi::cutAndEscape (detail)) + ",\"actionable\":"
           + quoted (generatemidi::cutAndEscape (actionable)) + "}";
}

bool GenerateMidiAdvancedAction::fail (const juce::String& code, const juce::String& detail, const juce::String& actionable)
{
    resultText = makeErrorJson (code, detail, actionable);
    resultKind = ToolResultKind::error;
    Logger::warning (juce::String (generatemidi::logPrefix) + code + " -- " + detail);
    return false;
}

model::EditTargets GenerateMidiAdvancedAction::getTargets() const
{
    auto targets = tools::clipsOfNamedTracks (project, trackNames);
    for (const auto& id : targets.trackClipIds)
        targets.trackSettings (id);
    return targets;
}

bool GenerateMidiAdvancedAction::perform()
{
    resultText.clear();
    resultKind = ToolResultKind::normal;

    if (hasInjectedNotes)
        return emitClipsFromNotes (injectedNotes, injectedBars);

    if (isRefusedRole (params.role))
        return fail ("unsupported_role", "role=" + params.role + " is not supported by the advanced endpoint",
                     "use generate_midi_pattern or generate_drum_pattern_for_sampler for drums");
    if (params.description.isEmpty())
        return fail ("invalid_args", "description is required and must be non-empty",
                     "supply a natural-language description of the desired pattern");
    if (! trackCreation.selectsAnything (project))
        return fail ("no_target_track", "no instrument or MIDI track resolved from track_names",
                     "call list_tracks to verify the target track names");

    if (! reply.has_value())
        reply = fetch (nullptr); // a caller that skipped the worker step waits here

    const auto parsed = parseResponse (*reply, params.bars, padMap);
    if (! parsed.ok)
        return fail (parsed.code, parsed.detail, parsed.actionable);

    Logger::info (juce::String (generatemidi::logPrefix) + "parsed " + juce::String ((int) parsed.notes.size()) + " notes, role="
                  + params.role);
    return emitClipsFromNotes (parsed.notes, parsed.bars);
}

bool GenerateMidiAdvancedAction::emitClipsFromNotes (const std::vector<AdvancedNoteEvent>& notes, int barCount)
{
    snapshots.clear();
    const auto sectionColour = colorForSection (params.section);
    const auto roleColour = colorForRole (params.role);

    const auto targets = trackCreation.perform (project, pluginManager);
    juce::StringArray problems (trackCreation.getMadeTrackNotes());
    problems.addArray (trackCreation.getInstrumentProblems());
    int added = 0;

    for (const auto& id : targets)
    {
        auto* track = project.getTrack (id);
        if (track == nullptr || ! (track->isMidiTrack() || track->isInstrumentTrack()))
            continue;

        snapshots.push_back ({ id, track->getColor(), tools::snapshotClips (*track).clips });

        if (track->getColor().getARGB() == newTrackArgb)
            track->setColor (roleColour);

        double start = params.startBeat;
        if (! (start >= 0.0))
        {
            start = 0.0;
            if (! params.replaceExisting)
                for (const auto& clip : track->getClips())
                    if (clip != nullptr)
                        start = std::max (start, clip->getRange().endBeat);
        }
        // The clip's bars are those of the meter in force where it starts.
        const double length = (double) barCount * (double) project.getTempoMap().barAt (start).beatsPerBar;
        if (! model::ranges::isTimelineSpan (start, start + length))
            continue;

        if (params.replaceExisting)
            while (! track->getClips().empty())
                if (track->getClips().front() == nullptr || ! track->removeClip (track->getClips().front()->getId()))
                    break;

        const auto section = params.section;
        const auto name = section.isNotEmpty()
                              ? section.substring (0, 1).toUpperCase() + section.substring (1) + " - "
                                    + params.description.substring (0, 24)
                              : "AI " + params.description.substring (0, 32);

        auto clip = std::make_unique<model::Clip> (name, model::ClipType::midi,
                                                   model::TimeRange { start, 0, start + length, 0 });
        clip->setColor (sectionColour.getARGB() == 0 ? roleColour : sectionColour);

        auto& midi = clip->getOrCreateMidiData();
        midi.loopEnabled = true;
        midi.loopLength = length;
        for (const auto& note : notes)
            if (note.startBeat < length)
                midi.notes.push_back ({ note.noteNumber, (float) note.velocity / 127.0f, note.startBeat,
                                        note.durationBeats, 1 });

        track->addClip (std::move (clip));
        problems.addIfNotAlreadyThere (silentTrackNote (*track));
        ++added;
    }

    if (added == 0)
    {
        // Nothing was written: the tracks made for this call go again.
        trackCreation.undo (project);
        trackCreation = TrackCreation (trackNames);
        return fail ("clip_emit_failed", "no target track accepted a MIDI clip",
                     "check track exists, is MIDI/instrument, and is not locked");
    }

    problems.removeEmptyStrings();
    resultText = problems.joinIntoString ("\n");
    tools::touch (project);
    return true;
}

bool GenerateMidiAdvancedAction::undo()
{
    for (auto& snap : snapshots)
    {
        if (auto* track = project.getTrack (snap.trackId))
        {
            track->setColor (snap.colour);
            tools::restoreClips (*track, std::move (snap.clips));
        }
    }
    snapshots.clear();
    trackCreation.undo (project);
    tools::touch (project);
    return true;
}
} // namespace kavrodaw::ai
