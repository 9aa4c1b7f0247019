#include "ai/clients/LoopBatchClient.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolSupport.h"
#include "ai/actions/StockInstruments.h"
#include "ai/tools/ToolGroups.h"
#include "ai/actions/TrackResolution.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "cloud/LoopPlanClient.h"
#include "cloud/LoopPlanParser.h"
#include "model/ModelRanges.h"
#include "model/Project.h"

#include <cmath>
#include <map>

namespace kavrodaw::ai
{
namespace loopgenerate
{
/** What the backend gave for one call: the checked plan and the batch, or why there is none. */
struct Fetched
{
    bool ok = false;
    juce::String failure;
    juce::var plan;
    ai::LoopBatchResult batch;
};

namespace
{
constexpr int planTimeoutMs = 30000;
constexpr int batchTimeoutMs = 270000;

juce::var parseJsonText (const juce::String& text)
{
    juce::var parsed;
    if (OutsideText::parseJson (text, OutsideText::JsonType::any, parsed, cloud::LoopPlanParser::maxPlanBytes).failed())
        return {};
    return parsed;
}

void applyOverrides (juce::var& plan, const juce::var& args)
{
    auto* object = plan.getDynamicObject();
    if (object == nullptr || plan.isArray())
        return;

    if (tools::has (args, "bars"))
        if (const auto bars = tools::integer (args, "bars"); bars == 8 || bars == 16)
            object->setProperty ("bars", *bars);
    if (tools::has (args, "bpm_override"))
        object->setProperty ("bpm", tools::clampedInt (tools::number (args, "bpm_override"), 40, 240).value_or (120));

    const bool keyOverride = tools::has (args, "key_override");
    const bool scaleOverride = tools::has (args, "scale_override");
    if (keyOverride)
        object->setProperty ("key", tools::text (args, "key_override").trim());
    if (scaleOverride)
        object->setProperty ("scale", tools::text (args, "scale_override").trim());

    if (keyOverride || scaleOverride)
        if (const auto* tracks = object->getProperty ("tracks").getArray())
            for (const auto& track : *tracks)
                if (auto* t = track.getDynamicObject(); t != nullptr && ! track.isArray())
                {
                    if (keyOverride)
                        t->setProperty ("key", object->getProperty ("key"));
                    if (scaleOverride)
                        t->setProperty ("scale", object->getProperty ("scale"));
                }
}

Fetched fetch (const juce::var& args, const std::atomic<bool>* cancel)
{
    Fetched fetched;
    const auto planText = tools::text (args, "loop_plan_json").trim();
    const auto prompt = tools::text (args, "prompt").trim();

    juce::var plan;
    if (planText.isNotEmpty())
    {
        plan = parseJsonText (planText);
        if (plan.isVoid())
        {
            fetched.failure = "loop_plan_json is not valid JSON.";
            return fetched;
        }
    }
    else if (prompt.isEmpty())
    {
        fetched.failure = "Provide either prompt or loop_plan_json.";
        return fetched;
    }
    else
    {
        Logger::info ("LoopGenerateAction: fetching LoopPlan via enhancer...");
        const auto planned = cloud::LoopPlanClient::submit (prompt, planTimeoutMs);
        if (! planned.success)
        {
            fetched.failure = "Failed to create loop plan: " + planned.userMessage;
            Logger::warning ("LoopGenerateAction: enhancer failed: " + planned.userMessage);
            return fetched;
        }
        plan = parseJsonText (planned.planJson);
    }

    applyOverrides (plan, args);
    const auto checked = cloud::LoopPlanParser::parse (JsonWriter::toString (plan, true));
    if (! checked.has_value())
    {
        fetched.failure = "AI returned an inconsistent loop plan -- try again.";
        Logger::warning ("LoopGenerateAction: LoopPlanParser rejected the plan.");
        return fetched;
    }
    fetched.plan = *checked;

    Logger::info ("LoopGenerateAction: submitting loop batch...");
    fetched.batch = ai::LoopBatchClient::submit (
        fetched.plan,
        [] (int, const juce::String&, const juce::String& stage, int percent)
        { Logger::throttled ("loop-batch-progress", 2000, "LoopBatch: stage=" + stage + " " + juce::String (percent) + "%"); },
        cancel, batchTimeoutMs);

    if (! fetched.batch.success)
    {
        fetched.failure = "Loop generation failed: " + fetched.batch.userMessage;
        Logger::warning ("LoopGenerateAction: batch failed: " + fetched.batch.userMessage);
        return fetched;
    }
    if (fetched.batch.tracks.empty())
    {
        fetched.failure = "Loop generation returned no tracks.";
        return fetched;
    }
    fetched.ok = true;
    return fetched;
}
} // namespace
} // namespace loopgenerate

/** One MIDI clip per generated track of a loop, on the track of the same name
    ("Generate song loop"). The plan and the batch are fetched once, off the
    message thread when the caller prepares the action (the cancel flag reaches
    the batch), else by the first perform; a redo replays them. Tracks made for
    the loop belong to the undo step. */
class LoopGenerateAction final : public model::DAWAction
{
public:
    using TrackSnapshot = tools::TrackClips;

    LoopGenerateAction (model::Project& p, plugins::PluginManager* pm, juce::var args)
        : model::DAWAction ("Generate song loop"), project (p), pluginManager (pm), arguments (std::move (args))
    {
    }

    void prepareOffMessageThread (const std::atomic<bool>* cancel) override
    {
        if (! fetched.has_value() && tools::isObject (arguments))
            fetched = loopgenerate::fetch (arguments, cancel);
    }

    bool perform() override
    {
        if (! tools::isObject (arguments))
            return false;
        snapshots.clear();

        if (! fetched.has_value())
            fetched = loopgenerate::fetch (arguments, nullptr); // a caller that skipped the worker step waits here
        if (! fetched->ok)
        {
            resultText = fetched->failure;
            return false;
        }

        const bool replace = tools::boolean (arguments, "replace_existing");
        double start = -1.0;
        if (tools::has (arguments, "start_beat"))
            if (const double s = tools::number (arguments, "start_beat"); std::isfinite (s) && s >= 0.0)
                start = s;

        juce::StringArray warnings;
        const int placed = placeClips (replace, start, warnings);
        tools::touch (project);

        const auto& batch = fetched->batch;
        resultText = "Generated " + juce::String (placed) + " track(s). ";
        if (batch.tracksFailed > 0)
            resultText << juce::String (batch.tracksFailed) << " track(s) failed. ";
        resultText << batch.summary;
        if (! warnings.isEmpty())
            resultText << " Warnings: " << warnings.joinIntoString (", ");

        if (placed == 0)
        {
            undoPlacement();
            return false;
        }
        return true;
    }

    bool undo() override
    {
        undoPlacement();
        tools::touch (project);
        return true;
    }

    juce::String getToolResultText() const override { return resultText; }

    /** The track order (tracks made for names that match none) and the clips of the tracks the
        fetched loop names; the whole project before the loop is fetched. */
    model::EditTargets getTargets() const override
    {
        if (! fetched.has_value() || ! fetched->ok)
            return fetched.has_value() ? model::EditTargets::parts() : model::EditTargets::wholeProject();
        juce::Array<juce::var> names;
        for (const auto& result : fetched->batch.tracks)
            if (result.name.isNotEmpty())
                names.add (result.name);
        return tools::clipsOfNamedTracks (project, juce::var (names));
    }

private:
    int placeClips (bool replace, double start, juce::StringArray& warnings)
    {
        const auto& plan = fetched->plan;
        const int bars = plan.hasProperty ("bars") ? tools::integer (plan, "bars").value_or (8) : 8;
        // A clip's bars are those of the meter in force where it starts.
        const auto lengthAt = [this, bars] (double beat) { return (double) project.getTempoMap().barAt (beat).beatsPerBar * bars; };
        if (start >= 0.0 && ! model::ranges::isTimelineSpan (start, start + lengthAt (start)))
        {
            warnings.add ("start_beat " + juce::String (start) + " puts the clips past the timeline's end");
            return 0;
        }

        int placed = 0;
        std::map<juce::String, std::vector<juce::Uuid>> resolved; // each name resolved (and its track made) once
        for (const auto& result : fetched->batch.tracks)
        {
            if (result.name.isEmpty())
                continue;

            auto found = resolved.find (result.name);
            if (found == resolved.end())
            {
                auto& creation = creations.try_emplace (result.name, juce::var (juce::Array<juce::var> { result.name })).first->second;
                found = resolved.emplace (result.name, creation.perform (project, pluginManager)).first;
                for (const auto& problem : creation.getInstrumentProblems())
                    warnings.add (problem);
            }
            const auto& ids = found->second;
            if (ids.empty())
            {
                warnings.add ("Could not create track: " + result.name);
                continue;
            }
            auto* track = project.getTrack (ids.front());
            if (track == nullptr)
                continue;

            const bool firstTouch = std::none_of (snapshots.begin(), snapshots.end(),
                                                  [&] (const TrackSnapshot& s) { return s.trackId == track->getId(); });
            if (firstTouch)
            {
                snapshots.push_back ({ track->getId(), tools::snapshotClips (*track).clips });
                // A track named by several results is cleared once, before its first clip.
                if (replace)
                    while (! track->getClips().empty())
                        if (track->getClips().front() == nullptr || ! track->removeClip (track->getClips().front()->getId()))
                            break;
            }

            double at = start;
            if (at < 0.0)
            {
                at = 0.0;
                for (const auto& clip : track->getClips())
                    if (clip != nullptr)
                        at = std::max (at, clip->getRange().endBeat);
            }

            const double length = lengthAt (at);
            if (! model::ranges::isTimelineSpan (at, at + length))
            {
                warnings.add ("No room after the last clip on " + result.name);
                continue;
            }

            auto clip = std::make_unique<model::Clip> ("Loop " + result.name, model::ClipType::midi,
                                                       model::TimeRange { at, 0, at + length, 0 });
            clip->setColor (track->getColor());
            auto& midi = clip->getOrCreateMidiData();
            midi.loopEnabled = true;
            midi.loopLength = length;
            midi.notes = result.notes;
            track->addClip (std::move (clip));
            if (const auto silent = silentTrackNote (*track); silent.isNotEmpty())
                warnings.addIfNotAlreadyThere (silent);
            ++placed;
        }
        return placed;
    }

    void undoPlacement()
    {
        tools::restoreClips (project, snapshots);
        for (auto& [name, creation] : creations)
            creation.undo (project);
    }

    model::Project& project;
    plugins::PluginManager* pluginManager;
    const juce::var arguments;
    std::optional<loopgenerate::Fetched> fetched;
    std::vector<TrackSnapshot> snapshots;
    std::map<juce::String, TrackCreation> creations;
    juce::String resultText;
};

void registerLoopGenerateAction (ActionRegistry& registry)
{
    tools::addTool (registry, "generate_song_loop", ToolLevel::full,
                    "Generates a complete multi-track MIDI loop. Provide a prompt (will call the AI enhancer to build the "
                    "arrangement plan) or a pre-built loop_plan_json to skip that step. Creates one MIDI clip per track in "
                    "the loop.",
                    R"j({"type":"object","properties":{
"prompt":{"type":"string","description":"Natural-language description of the loop. Required if loop_plan_json is not provided."},
"loop_plan_json":{"type":"string","description":"Optional pre-built LoopPlan JSON string. Skips the enhancer call."},
"bars":{"type":"integer","enum":[8,16]},
"bpm_override":{"type":"integer","minimum":40,"maximum":240},
"key_override":{"type":"string","description":"e.g. F# -- forces all tracks into this key."},
"scale_override":{"type":"string"},
"start_beat":{"type":"number","description":"Timeline beat to start clips at. Defaults to after existing clips."},
"replace_existing":{"type":"boolean"}},"required":[]})j",
                    [] (model::Project& project, plugins::PluginManager* pluginManager, const juce::var& args) -> std::unique_ptr<juce::UndoableAction>
                    {
                        if (! tools::isObject (args))
                            return nullptr;
                        if (tools::text (args, "prompt").trim().isEmpty() && tools::text (args, "loop_plan_json").trim().isEmpty())
                            return tools::refuse ("generate_song_loop needs a prompt or a loop_plan_json; nothing was generated");
                        return std::make_unique<LoopGenerateAction> (project, pluginManager, args.clone());
                    });
    registry.setPreparesOnWorker ("generate_song_loop");
}
} // namespace kavrodaw::ai
