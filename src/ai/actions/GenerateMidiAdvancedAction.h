#pragma once

#include "ai/actions/SamplerPadMap.h"
#include "ai/actions/TrackResolution.h"
#include "cloud/BackendMidiClient.h"
#include "model/Clip.h"
#include "model/DAWAction.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <vector>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::ai
{
/** One note of a generation reply, already checked: note 0..127, start >= 0
    beats from the clip start, at least 1/16 beat long, velocity 1..127. */
struct AdvancedNoteEvent
{
    int noteNumber = 60;
    double startBeat = 0.0;
    double durationBeats = 0.0625;
    int velocity = 100;
};

/** Writes backend-generated notes as one new looping MIDI clip on every target
    MIDI or instrument track ("Generate MIDI (AI)").

    The notes come from the backend's MIDI service (mode "advanced"), from a
    submit override that a caller installed, or were injected when the action
    was built (the chord tool's form). The reply is fetched at most once:
    prepareOffMessageThread fetches it on the caller's worker thread, and
    perform fetches only for a caller that skipped that step; every later
    perform (a redo) replays the same reply, so a redo writes the same notes.

    Target tracks are named: perform makes an instrument track for every name
    that matches none, and those tracks belong to this undo step (undo removes
    them, redo brings the same ones back). A refused or failed perform leaves
    the project as it was. A success whose notes went to a track with no
    instrument says so in the result text.

    On failure perform returns false and the tool result is a one-line JSON
    object {"error", "detail", "actionable"} of the error kind; on success the
    result text is empty and the caller words the outcome.
*/
class GenerateMidiAdvancedAction final : public model::DAWAction
{
public:
    struct Params
    {
        juce::String description;
        juce::String key { "C" };
        juce::String scale { "minor" };
        juce::String role { "melody" };
        juce::String section;
        juce::String targetSamplerTrackName;
        int bars = 4;
        double bpm = 120.0;
        /** The meter the notes are asked in; each clip's bars are those of the meter in force where it starts. */
        int beatsPerBar = 4;
        /** Below 0: after the track's last clip (0 with replaceExisting). */
        double startBeat = -1.0;
        bool replaceExisting = false;
    };

    /** A target track as it was before the latest perform touched it. */
    struct TrackSnapshot
    {
        juce::Uuid trackId;
        juce::Colour colour;
        std::vector<model::Clip> clips;
    };

    using SubmitFunction = std::function<cloud::MidiBackendResponse (const cloud::MidiBackendRequest&)>;

    static constexpr int backendTimeoutMs = 120000;

    /** The tool's form. The pad map is that of the target sampler track when
        the action was built (empty: no drum map is sent, nothing remapped). */
    GenerateMidiAdvancedAction (model::Project& project, const juce::var& trackNames, Params params,
                                PadMapResult padMap = {});

    /** The form with notes already parsed: no request, none of the argument checks. */
    GenerateMidiAdvancedAction (model::Project& project, const juce::var& trackNames, std::vector<AdvancedNoteEvent> notes,
                                int bars, const juce::String& description, const juce::String& role,
                                const juce::String& section, double startBeat, bool replaceExisting, int beatsPerBar);

    /** While set, a perform that needs a reply asks this function instead of the
        backend, with the request the action built, and treats its answer exactly
        like the backend's. A caller that fetched the reply on its own worker
        installs a function returning that reply, and then creates the action
        with ActionRegistry::create (createPrepared would fetch once more). */
    void setSubmitOverride (SubmitFunction function);

    /** With a plug-in manager, the tracks perform makes get their stock instrument. */
    void setPluginManager (plugins::PluginManager* manager) noexcept { pluginManager = manager; }

    /** Fetches the reply (unless notes were injected, an override is set or
        the arguments are refused anyway); the cancel flag cuts the stream. */
    void prepareOffMessageThread (const std::atomic<bool>* cancel) override;

    bool perform() override;
    bool undo() override;
    /** The track order (tracks made for names that match none), and the clips and settings (the
        colour a track of the default colour takes) of the tracks named. */
    model::EditTargets getTargets() const override;

    juce::String getToolResultText() const override { return resultText; }
    ToolResultKind getToolResultKind() const override { return resultKind; }

    /** The request body: description, key, scale, bars, bpm, beats_per_bar, role
        and, when the pad map has entries, drum_map. */
    cloud::MidiBackendRequest buildRequest() const;

    const Params& getParams() const noexcept { return params; }

    /** True for "drums", "percussion" and "perc": the advanced mode writes pitched parts only. */
    static bool isRefusedRole (const juce::String& role);

    /** A reply read into notes and a bar count, or the failure's code and detail. */
    struct ParsedReply
    {
        bool ok = false;
        juce::String code, detail, actionable;
        std::vector<AdvancedNoteEvent> notes;
        int bars = 4;
    };

    /** Checks a response and reads its notes (remapped onto the pad map's
        pads first); "bars_actual" (clamped to 1..64) overrides requestedBars. */
    static ParsedReply parseResponse (const cloud::MidiBackendResponse& response, int requestedBars,
                                      const PadMapResult& padMap);

    /** Reads one notes array as the reply's "notes": objects only, each value
        clamped; other entries are skipped. */
    static std::vector<AdvancedNoteEvent> parseNotes (const juce::var& notes);

    /** The one-line error object: detail and actionable cut to 253 characters
        plus "..." when longer than 256, backslashes doubled, double quotes made
        single, line breaks made blanks. */
    static juce::String makeErrorJson (const juce::String& code, const juce::String& detail, const juce::String& actionable);

private:
    cloud::MidiBackendResponse fetch (const std::atomic<bool>* cancel) const;
    bool fail (const juce::String& code, const juce::String& detail, const juce::String& actionable);
    bool emitClipsFromNotes (const std::vector<AdvancedNoteEvent>& notes, int barCount);

    model::Project& project;
    plugins::PluginManager* pluginManager = nullptr;
    juce::var trackNames;
    TrackCreation trackCreation;
    Params params;
    PadMapResult padMap;
    std::vector<AdvancedNoteEvent> injectedNotes;
    int injectedBars = 0;
    bool hasInjectedNotes = false;
    juce::String resultText;
    ToolResultKind resultKind = ToolResultKind::normal;
    SubmitFunction submitOverride;
    std::optional<cloud::MidiBackendResponse> reply;
    std::vector<TrackSnapshot> snapshots;
};
} // namespace kavrodaw::ai
