#include "ai/registry/ActionRegistry.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "ai/actions/SamplerPadMap.h"
#include "ai/tools/ToolGroups.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "model/ModelRanges.h"
#include "model/Project.h"

namespace kavrodaw::ai
{
namespace drumforsampler
{
namespace
{
constexpr const char* toolName = "generate_drum_pattern_for_sampler";

struct PadOverride
{
    int padIndex = 0;
    GmRole role = GmRole::unknown;
    int triggerNote = 0;
};

/** A drum clip from the rule-based generator on the pad sampler's own trigger
    notes, placed after the track's last clip. */
class Action final : public model::DAWAction
{
public:
    Action (model::Project& p, juce::Uuid track, int index, DrumPatternRequest r, DrumMap map, std::vector<PadOverride> o)
        : model::DAWAction ("Generate drum pattern for sampler"), project (p), trackId (track), trackIndex (index),
          request (std::move (r)), drumMap (map), overrides (std::move (o))
    {
    }

    bool perform() override
    {
        auto* track = project.getTrack (trackId);
        if (track == nullptr)
            return false;

        const auto notes = generateDrumPattern (request, drumMap);
        double start = 0.0;
        for (const auto& clip : track->getClips())
            if (clip != nullptr)
                start = std::max (start, clip->getRange().endBeat);

        const double length = 4.0 * request.bars;
        if (! model::ranges::isTimelineSpan (start, start + length))
            return false;
        auto clip = std::make_unique<model::Clip> ("AI Drum " + juce::String (request.style) + " " + juce::String (request.bars) + "b",
                                                   model::ClipType::midi, model::TimeRange { start, 0, start + length, 0 });
        clip->setColor (track->getColor());
        auto& midi = clip->getOrCreateMidiData();
        midi.loopEnabled = true;
        midi.loopLength = length;
        midi.notes.reserve (notes.size());
        for (const auto& n : notes)
            midi.notes.push_back ({ n.noteNumber, n.velocity, n.startBeat, n.lengthBeats, 1 });

        clipId = clip->getId();
        track->addClip (std::move (clip));

        auto* map = new juce::DynamicObject();
        const juce::var mapVar (map);
        for (const auto role : { GmRole::kick, GmRole::snare, GmRole::clap, GmRole::closedHat, GmRole::openHat, GmRole::pedalHat })
            map->setProperty (roleName (role), drumMap[(size_t) role]);

        juce::var overrideList;
        for (const auto& o : overrides)
        {
            auto* object = new juce::DynamicObject();
            const juce::var item (object);
            object->setProperty ("pad_index", o.padIndex);
            object->setProperty ("role", roleName (o.role));
            object->setProperty ("midi", o.triggerNote);
            overrideList.append (item);
        }

        auto* answer = new juce::DynamicObject();
        const juce::var answerVar (answer);
        answer->setProperty ("track_index", trackIndex);
        answer->setProperty ("track_name", track->getName());
        answer->setProperty ("bars", request.bars);
        answer->setProperty ("style", juce::String (request.style));
        answer->setProperty ("seed", request.seed);
        answer->setProperty ("note_count", (int) notes.size());
        answer->setProperty ("drum_map", mapVar);
        answer->setProperty ("overrides", overrideList);
        resultText = JsonWriter::toString (answerVar, true);

        tools::touch (project);
        return true;
    }

    /** The track's clips: the pattern is a clip added to it. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().trackClips (trackId); }

    bool undo() override
    {
        if (auto* track = project.getTrack (trackId))
            track->removeClip (clipId);
        tools::touch (project);
        return true;
    }

    juce::String getToolResultText() const override { return resultText; }

private:
    model::Project& project;
    const juce::Uuid trackId;
    const int trackIndex;
    const DrumPatternRequest request;
    const DrumMap drumMap;
    const std::vector<PadOverride> overrides;
    juce::String resultText;
    juce::Uuid clipId;
};

std::unique_ptr<juce::UndoableAction> makeAction (const ActionRegistry& registry, model::Project& project, const juce::var& args)
{
    if (! tools::isObject (args))
        return nullptr;

    const auto name = tools::text (args, "track_name").trim();
    model::Track* track = nullptr;
    std::optional<SamplerPads> pads;
    if (name.isNotEmpty())
    {
        track = findTrackNamed (project, name);
        if (track != nullptr)
            pads = readSamplerPads (*track);
    }
    else
    {
        for (const auto& candidate : project.getTracks())
            if (candidate != nullptr && (pads = readSamplerPads (*candidate)).has_value())
            {
                track = candidate.get();
                break;
            }
    }

    if (track == nullptr)
    {
        Logger::warning (juce::String (toolName) + ": track not found: " + name);
        return tools::refuse (name.isNotEmpty() ? "No track named \"" + name.substring (0, 64) + "\""
                                                : juce::String ("No track plays a Kavro Sampler; load one (load_samples_into_sampler) "
                                                                "or name the track with track_name"));
    }
    if (! pads.has_value())
    {
        Logger::warning (juce::String (toolName) + ": no Kavro Sampler on track: " + track->getName());
        return tools::refuse ("The track \"" + track->getName() + "\" plays no Kavro Sampler; a drum pattern for the sampler needs one");
    }

    // The pads are a copy, taken first; the library is asked afterwards.
    const auto padMap = buildPadMap (*pads, registry.getSampleLibraryDatabase());
    std::vector<PadOverride> overrides;
    for (const auto& entry : padMap.entries)
        if (entry.triggerNote != kGmRoleTable[(size_t) entry.role].gmNote)
            overrides.push_back ({ entry.padIndex, entry.role, entry.triggerNote });

    DrumPatternRequest request;
    if (tools::has (args, "style"))
        request.style = tools::text (args, "style").trim().toLowerCase().toStdString();
    if (tools::has (args, "bars"))
        request.bars = tools::clampedInt (tools::number (args, "bars"), 1, 32).value_or (4);
    if (tools::has (args, "density"))
        request.density = (float) tools::clamped (tools::number (args, "density"), 0.25, 2.0).value_or (1.0);
    if (tools::has (args, "velocity_min"))
        request.velocityMin = (float) tools::clamped (tools::number (args, "velocity_min"), 0.0, 1.0).value_or (0.55);
    if (tools::has (args, "velocity_max"))
        request.velocityMax = (float) tools::clamped (tools::number (args, "velocity_max"), 0.0, 1.0).value_or (0.95);
    if (tools::has (args, "seed"))
        request.seed = std::max (0, tools::integer (args, "seed").value_or (0));

    int trackIndex = -1;
    const auto& tracks = project.getTracks();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i] != nullptr && tracks[i]->getId() == track->getId())
            trackIndex = (int) i;

    Logger::info (juce::String (toolName) + ": track='" + track->getName() + "' style=" + juce::String (request.style)
                  + " bars=" + juce::String (request.bars) + " overrides=" + juce::String ((int) overrides.size()));
    return std::make_unique<Action> (project, track->getId(), trackIndex, std::move (request), padMap.notesByRole,
                                     std::move (overrides));
}
} // namespace
} // namespace drumforsampler

void registerDrumForSamplerActions (ActionRegistry& registry)
{
    tools::addTool (registry, drumforsampler::toolName, ToolLevel::edit,
                    "Generates a drum MIDI clip on the given track, using the actual MIDI trigger notes of the loaded Kavro "
                    "Sampler pads instead of the General-MIDI defaults. Required when the sampler has been retuned via "
                    "load_samples_into_sampler with gm_role or via manual pad edits. Calls describe_sampler_track first "
                    "internally; you do not need to call it explicitly. Deterministic when seed != 0.",
                    R"j({"type":"object","properties":{
"track_name":{"type":"string"},
"style":{"type":"string","default":"default"},
"bars":{"type":"integer","minimum":1,"maximum":32,"default":4},
"density":{"type":"number","minimum":0.25,"maximum":2.0,"default":1.0},
"swing":{"type":"number","minimum":0.0,"maximum":1.0,"default":0.0},
"velocity_min":{"type":"number","minimum":0.0,"maximum":1.0,"default":0.55},
"velocity_max":{"type":"number","minimum":0.0,"maximum":1.0,"default":0.95},
"seed":{"type":"integer","minimum":0,"default":0}},"required":[]})j",
                    [&registry] (model::Project& project, plugins::PluginManager*, const juce::var& args)
                    { return drumforsampler::makeAction (registry, project, args); });
}
} // namespace kavrodaw::ai
