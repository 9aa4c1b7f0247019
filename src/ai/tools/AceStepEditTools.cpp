#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ArgumentCheck.h"
#include "ai/registry/MessageThread.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/AceStep.h"
#include "ai/tools/ToolGroups.h"
#include "app/JsonWriter.h"
#include "generation/BackendACEStepClient.h"
#include "model/Project.h"
#include "model/Track.h"

#include <cmath>

namespace kavrodaw::ai
{
namespace acestepedit
{
namespace
{
/** What differs between the five edit tools. */
struct EditTool
{
    const char* name;
    const char* taskType;
    const char* defaultModel;
    /** The texts the factory insists on, besides "track_name". */
    std::vector<const char*> needed;
    /** Fills the task's fields and says where the result goes. */
    std::function<void (const juce::var& args, const juce::String& source, generation::GenerationRequest&,
                        juce::String& outputTrack, juce::String& clipName)> fill;
};

juce::String outputTrackOr (const juce::var& args, const juce::String& fallback)
{
    // A present value is used even when trimming leaves it empty.
    return tools::has (args, "output_track") ? tools::text (args, "output_track").trim() : fallback;
}

/** Why the source track gives no audio to send: no audio track of that name (the audio
    tracks named), or none of its clips has a file. Read on the message thread. */
juce::String whyNoSourceAudio (model::Project& project, const juce::String& source)
{
    juce::String why = "Kavro is closing; nothing was sent";
    runOnMessageThread ([&]
    {
        juce::StringArray audioTracks;
        for (const auto& track : project.getTracks())
            if (track != nullptr && track->isAudioTrack())
                audioTracks.add ("\"" + track->getName() + "\"");
        const auto others = " (" + (audioTracks.isEmpty() ? juce::String ("the project has no audio track")
                                                           : "the audio tracks are " + audioTracks.joinIntoString (", "))
                            + "); nothing was sent";
        // The track of that whole name, whatever its kind: one that is there is never said to be missing.
        if (const auto* track = findTrackNamed (project, source))
            why = track->isAudioTrack() ? "The audio track \"" + track->getName() + "\" holds no audio clip with a file to send; nothing was sent"
                                        : "The track \"" + track->getName() + "\" is no audio track, and only audio is sent" + others;
        else
            why = "No track named \"" + source.substring (0, 64) + "\"" + others;
    });
    return why;
}

std::unique_ptr<juce::UndoableAction> runEdit (const EditTool& tool, model::Project& project, const juce::var& args)
{
    if (! tools::isObject (args))
        return nullptr;

    const auto source = tools::text (args, "track_name").trim();
    if (source.isEmpty())
        return tools::refuse ("track_name is blank; name the audio track to send");
    for (const auto* name : tool.needed)
        if (tools::text (args, name).trim().isEmpty())
            return tools::refuse (juce::String (name) + " is blank");

    double start = 0.0;
    if (tools::has (args, "position_beats"))
        if (const double p = tools::number (args, "position_beats"); std::isfinite (p))
            start = p;

    const auto encoded = acestep_impl::findFirstAudioClipBase64 (project, source);
    if (encoded.isEmpty())
        return tools::refuse (whyNoSourceAudio (project, source)); // nothing is sent

    generation::GenerationRequest request;
    request.requestId = juce::Uuid().toDashedString();
    request.outputDirectory = acestep_impl::workingFolder();
    request.srcAudioBase64 = encoded;
    request.taskType = tool.taskType;
    request.model = acestep_impl::resolveModel (*args.getDynamicObject(), tool.defaultModel);
    request.inferenceSteps = acestep_impl::inferenceStepsForModel (request.model);
    if (! runOnMessageThread ([&] { request.bpm = project.getTempo(); }))
        return tools::refuse ("Kavro is closing; nothing was sent");

    juce::String outputTrack, clipName;
    tool.fill (args, source, request, outputTrack, clipName);

    const auto result = generation::BackendACEStepClient::generateViaBackend (request);
    if (! result.success)
        return ResultOnlyAction::error (tool.name, "ACE-Step made nothing: "
                                        + (result.errorMessage.isNotEmpty() ? result.errorMessage : juce::String ("the service gave no reason")));
    if (! result.audioFile.existsAsFile())
        return ResultOnlyAction::error (tool.name, "ACE-Step reported success but its audio file is missing; nothing was placed");

    return std::make_unique<acestep_impl::PlaceAudioClipAction> (project, outputTrack, clipName, start, result.audioFile,
                                                                 result.lengthInSeconds);
}

const juce::String modelProperty (const char* description)
{
    return juce::String (R"j("model":{"type":"string","enum":["acestep-v15-xl-turbo","acestep-v15-xl-sft","acestep-v15-xl-base"],"description":)j")
           + JsonWriter::toString (juce::String (description)) + "}";
}

const juce::String positionProperty = R"j("position_beats":{"type":"number","description":"Timeline position in beats."})j";

void add (ActionRegistry& registry, const char* description, const juce::String& properties, const char* required,
          EditTool tool)
{
    const auto schema = tools::schemaFromText ("{\"type\":\"object\",\"properties\":{" + properties + "},\"required\":[" + required + "]}");
    const juce::String name (tool.name);
    registry.registerAction (name, ToolLevel::full, makeToolDef (name, description, schema),
                             [tool = std::move (tool)] (model::Project& project, plugins::PluginManager*, const juce::var& args)
                             { return runEdit (tool, project, args); },
                             ActionRegistry::FactoryThread::caller);
}
} // namespace
} // namespace acestepedit

void registerAceStepEditActions (ActionRegistry& registry)
{
    using namespace acestepedit;
    using Request = generation::GenerationRequest;

    add (registry,
         "Generates a cover/remix of existing audio using ACE-Step. Maintains the structure and melody while changing style "
         "and timbre. Defaults to xl-turbo (fast); pass model=xl-base for highest quality.",
         R"j("track_name":{"type":"string","description":"Source audio track name."},
"prompt":{"type":"string","description":"New style description for the cover."},
"cover_strength":{"type":"number","minimum":0,"maximum":1,"description":"How closely to follow source structure (1.0=strict, 0.0=free). Default: 0.8"},)j"
             + modelProperty ("DiT model. xl-turbo for fast preview, xl-sft for balanced, xl-base for best. Default xl-turbo.") + ","
             + positionProperty,
         R"j("track_name","prompt")j",
         { "generate_cover_acestep", "cover", "acestep-v15-xl-turbo", { "prompt" },
           [] (const juce::var& args, const juce::String& source, Request& request, juce::String& track, juce::String& clip)
           {
               request.prompt = tools::text (args, "prompt").trim();
               request.coverStrength = tools::has (args, "cover_strength") ? (float) tools::number (args, "cover_strength") : 0.8f;
               track = source + " Cover";
               clip = "Cover";
           } });

    add (registry,
         "Locally edits a section of existing audio using ACE-Step repaint. Regenerates a specific time range while "
         "maintaining context continuity. Defaults to xl-turbo (fast); pass model=xl-base for highest quality.",
         R"j("track_name":{"type":"string","description":"Audio track to edit."},
"prompt":{"type":"string","description":"Description of what the edited section should sound like."},
"start_seconds":{"type":"number","description":"Start of section to repaint, in seconds."},
"end_seconds":{"type":"number","description":"End of section to repaint, in seconds."},)j"
             + modelProperty ("DiT model. xl-turbo for fast preview, xl-sft for balanced, xl-base for best. Default xl-turbo.") + ","
             + positionProperty,
         R"j("track_name","prompt","start_seconds","end_seconds")j",
         { "repaint_audio_acestep", "repaint", "acestep-v15-xl-turbo", { "prompt" },
           [] (const juce::var& args, const juce::String& source, Request& request, juce::String& track, juce::String& clip)
           {
               request.prompt = tools::text (args, "prompt").trim();
               request.repaintingStart = (float) tools::number (args, "start_seconds");
               request.repaintingEnd = (float) tools::number (args, "end_seconds");
               track = source;
               clip = "Repainted";
           } });

    add (registry,
         "Extracts (isolates) a single instrument stem from a mixed audio track using ACE-Step v1.5. Defaults to the xl-base "
         "model (50 steps) since stem editing is its native capability. Available stems: vocals, drums, bass, guitar, "
         "keyboard, strings, synth, etc.",
         R"j("track_name":{"type":"string","description":"Source audio track containing the mix."},
"stem":{"type":"string","description":"Stem to extract: vocals, backing_vocals, drums, bass, guitar, keyboard, percussion, strings, synth, fx, brass, woodwinds."},
"output_track":{"type":"string","description":"Name for the new track with the isolated stem."},)j"
             + modelProperty ("DiT model. Stem extraction works best with xl-base (default).") + "," + positionProperty,
         R"j("track_name","stem")j",
         { "extract_stem_acestep", "extract", "acestep-v15-xl-base", { "stem" },
           [] (const juce::var& args, const juce::String&, Request& request, juce::String& track, juce::String& clip)
           {
               const auto stem = tools::text (args, "stem").trim().toLowerCase();
               request.inferenceSteps = 50;
               request.thinking = false;
               request.bpm = 120.0;
               request.prompt = stem + " stem extraction";
               request.instruction = "Extract the " + stem + " track from the audio:";
               track = outputTrackOr (args, stem + " (extracted)");
               clip = stem;
           } });

    add (registry,
         "Generates a new instrument track in the context of existing audio using ACE-Step v1.5 lego mode. Defaults to the "
         "xl-base model (50 steps); the turbo variants do not support stem editing. Like an add-a-layer feature: it adds "
         "drums, bass, guitar or another instrument over a backing track.",
         R"j("track_name":{"type":"string","description":"Backing audio track to generate a new instrument over."},
"instrument":{"type":"string","description":"Instrument to generate: drums, bass, guitar, keyboard, strings, synth, vocals, etc."},
"prompt":{"type":"string","description":"Style description for the new instrument, e.g. 'punchy rock drums'."},
"output_track":{"type":"string","description":"Name for the new instrument track."},)j"
             + modelProperty ("DiT model. Lego layer generation requires xl-base (default) for stem-aware output.") + ","
             + positionProperty,
         R"j("track_name","instrument","prompt")j",
         { "add_track_acestep", "lego", "acestep-v15-xl-base", { "instrument", "prompt" },
           [] (const juce::var& args, const juce::String&, Request& request, juce::String& track, juce::String& clip)
           {
               const auto instrument = tools::text (args, "instrument").trim().toLowerCase();
               request.inferenceSteps = 50;
               request.prompt = tools::text (args, "prompt").trim();
               request.instruction = "Generate the " + instrument + " track based on the audio context:";
               track = outputTrackOr (args, instrument + " layer");
               clip = instrument;
           } });

    add (registry,
         "Generates full accompaniment for a vocal or partial track using ACE-Step v1.5 complete mode. Defaults to the "
         "xl-base model (50 steps); turbo variants do not support stem-aware completion. Automatically adds backing "
         "instruments to match the source recording.",
         R"j("track_name":{"type":"string","description":"Vocal or sparse track to generate full backing for."},
"instruments":{"type":"string","description":"Comma-separated instruments to add, e.g. 'drums, bass, guitar'."},
"prompt":{"type":"string","description":"Style of the accompaniment, e.g. 'warm acoustic folk backing'."},
"output_track":{"type":"string","description":"Name for the new accompaniment track."},)j"
             + modelProperty ("DiT model. Accompaniment generation requires xl-base (default) for stem-aware output.") + ","
             + positionProperty,
         R"j("track_name","prompt")j",
         { "generate_accompaniment_acestep", "complete", "acestep-v15-xl-base", { "prompt" },
           [] (const juce::var& args, const juce::String& source, Request& request, juce::String& track, juce::String& clip)
           {
               const auto instruments = tools::has (args, "instruments") ? tools::text (args, "instruments").trim()
                                                                          : juce::String ("drums, bass, guitar");
               request.inferenceSteps = 50;
               request.prompt = tools::text (args, "prompt").trim();
               request.instruction = "Complete the input track with " + instruments + ":";
               track = outputTrackOr (args, source + " Accompaniment");
               clip = "Accompaniment";
           } });
}
} // namespace kavrodaw::ai
