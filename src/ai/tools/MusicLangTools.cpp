#include "ai/actions/GenerateMidiAdvancedAction.h"
#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/MessageThread.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/ToolGroups.h"
#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/Project.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::ai
{
namespace musiclang
{
namespace
{
constexpr const char* toolName = "generate_chords_musiclang";

/** Asks the backend for a progression on the caller's thread and, for a usable
    reply, returns the clip-writing action with the notes; the track is found
    or made when that action is performed. */
std::unique_ptr<juce::UndoableAction> makeAction (model::Project& project, plugins::PluginManager* pluginManager,
                                                  const juce::var& args)
{
    const bool isObject = tools::isObject (args);
    const auto read = [&] (const char* name) { return isObject && tools::has (args, name); };

    const auto trackName = tools::text (args, "track_name").trim();
    const auto key = read ("key") ? tools::text (args, "key").trim() : juce::String ("C");
    const auto scale = read ("scale") ? tools::text (args, "scale").trim().toLowerCase() : juce::String ("minor");
    const auto style = read ("style") ? tools::text (args, "style").trim() : juce::String();
    const int bars = read ("bars") ? tools::clampedInt (tools::number (args, "bars"), 1, 32).value_or (4) : 4;
    double position = -1.0;
    if (read ("position_beats"))
        if (const double p = tools::number (args, "position_beats"); std::isfinite (p))
            position = p;

    // The project is read once, on the message thread.
    double bpm = 120.0;
    int beatsPerBar = 4;
    if (! runOnMessageThread ([&]
        {
            bpm = project.getTempo();
            // The progression is asked in the meter in force where it is placed.
            beatsPerBar = project.getTempoMap().barAt (std::max (0.0, position)).beatsPerBar;
        }))
        return tools::refuse (juce::String (toolName) + ": Kavro did not answer in time; nothing was generated");

    juce::String description = "Generate a chord progression";
    if (style.isNotEmpty())
        description << " in " << style << " style";
    description << ". Key: " << key << " " << scale << ". " << juce::String (bars) << " bars.";

    auto* body = new juce::DynamicObject();
    const juce::var bodyVar (body);
    body->setProperty ("description", description);
    body->setProperty ("key", key);
    body->setProperty ("scale", scale);
    body->setProperty ("bars", bars);
    body->setProperty ("bpm", bpm);
    body->setProperty ("beats_per_bar", beatsPerBar);
    body->setProperty ("role", "chords");

    Logger::info (juce::String (toolName) + ": submitting backend request bars=" + juce::String (bars) + " key=" + key + "/"
                  + scale + " style=\"" + style + "\"");
    const auto response = cloud::BackendMidiClient::submit ({ "advanced", bodyVar }, {},
                                                                 GenerateMidiAdvancedAction::backendTimeoutMs, nullptr);

    if (! response.success)
    {
        Logger::warning (juce::String (toolName) + ": backend error -- " + response.message);
        // The client's message is the user's text already (said once, not wrapped again), and a
        // service that cannot serve the call is no fault of its arguments: a tool error.
        auto said = (response.message.isNotEmpty() ? response.message
                                                   : cloud::BackendMidiClient::formatUserFacingError (response.errorCode, {})).trim();
        if (! said.endsWithChar ('.'))
            said << ".";
        return ResultOnlyAction::error (toolName, said + " Nothing was generated.");
    }
    if (! response.output.isObject() || response.output.isArray())
    {
        Logger::warning (juce::String (toolName) + ": invalid output from backend");
        return ResultOnlyAction::error (toolName, "The chord service's answer held no notes object; nothing was generated");
    }
    const auto* root = response.output.getDynamicObject();
    if (root == nullptr)
        return ResultOnlyAction::error (toolName, "The chord service's answer held no notes object; nothing was generated");
    if (const auto error = root->getProperty ("error"); ! error.isVoid() && error.toString().isNotEmpty())
    {
        Logger::warning (juce::String (toolName) + ": backend error: " + error.toString());
        return ResultOnlyAction::error (toolName, "The chord service refused: " + error.toString() + "; nothing was generated");
    }
    const auto notesValue = root->getProperty ("notes");
    if (! notesValue.isArray() || notesValue.getArray()->isEmpty())
    {
        Logger::warning (juce::String (toolName) + ": backend returned no notes");
        return ResultOnlyAction::error (toolName, "The chord service returned no notes; nothing was generated");
    }

    auto notes = GenerateMidiAdvancedAction::parseNotes (notesValue);
    if (notes.empty())
    {
        Logger::warning (juce::String (toolName) + ": all notes filtered out");
        return ResultOnlyAction::error (toolName, "None of the chord service's notes could be used; nothing was generated");
    }
    Logger::info (juce::String (toolName) + ": parsed " + juce::String ((int) notes.size()) + " notes");

    int barCount = bars;
    if (root->hasProperty ("bars_actual"))
    {
        const double actual = (double) root->getProperty ("bars_actual");
        barCount = tools::clampedInt (std::isfinite (actual) ? actual : 1.0, 1, 64).value_or (1);
    }

    const juce::var names (juce::Array<juce::var> { trackName.isNotEmpty() ? trackName : juce::String ("Chords") });
    auto action = std::make_unique<GenerateMidiAdvancedAction> (project, names, std::move (notes), barCount, description, "chords",
                                                                juce::String(), position, false, beatsPerBar);
    action->setPluginManager (pluginManager);
    return action;
}
} // namespace
} // namespace musiclang

void registerMusicLangActions (ActionRegistry& registry)
{
    tools::addTool (registry, musiclang::toolName, ToolLevel::full,
                    "Generates a chord-progression MIDI clip via the Kavro backend's LLM->ABC Notation->music21 pipeline. "
                    "Places the clip at the current playhead position on the named instrument track (creates a new track "
                    "if the track does not exist or is an audio track). Requires the user to be signed in.",
                    R"j({"type":"object","properties":{
"track_name":{"type":"string","description":"Instrument track name. Created if absent or if the track is an audio track."},
"key":{"type":"string","description":"Root note: C, D, F#, Bb, etc. Default: C"},
"scale":{"type":"string","description":"Scale/mode: minor, major, pentatonic, dorian, phrygian, etc. Default: minor"},
"style":{"type":"string","description":"Genre/mood hint: dark techno, house, jazz, trance, etc."},
"bars":{"type":"integer","minimum":1,"maximum":32,"description":"Length in bars. Default: 4"},
"position_beats":{"type":"number","description":"Timeline position in beats (injected automatically from playhead if omitted)."}},"required":[]})j",
                    [] (model::Project& project, plugins::PluginManager* pluginManager, const juce::var& args)
                    { return musiclang::makeAction (project, pluginManager, args); },
                    ActionRegistry::FactoryThread::caller);
    // A call without a position writes at the playhead.
    registry.setCompletion (musiclang::toolName, [&registry] (model::Project&, plugins::PluginManager*, const juce::var& args, const CallContext&)
    {
        auto* engine = registry.getServices().audioEngine;
        auto* transport = engine != nullptr ? engine->getTransportController() : nullptr;
        if (transport == nullptr || ! tools::isObject (args) || tools::has (args, "position_beats"))
            return args;
        auto completed = args.clone();
        completed.getDynamicObject()->setProperty ("position_beats", transport->getPositionBeats());
        return completed;
    });
    registry.setPostStep (musiclang::toolName, PostStep::rebuildEngine);
    registry.setReadsTrackNamesItself (musiclang::toolName);
}
} // namespace kavrodaw::ai
