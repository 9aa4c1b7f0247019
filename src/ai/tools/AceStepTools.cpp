#include "ai/actions/ResultOnlyAction.h"
#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ArgumentCheck.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/MessageThread.h"
#include "ai/registry/ToolSupport.h"
#include "ai/tools/AceStep.h"
#include "ai/actions/RoleColours.h"
#include "ai/tools/ToolGroups.h"
#include "app/NameText.h"
#include "app/OutsideAudio.h"
#include "cloud/AudioUpload.h"
#include "generation/BackendACEStepClient.h"
#include "generation/GenerationServiceSettings.h"
#include "model/ModelRanges.h"
#include "model/NameRule.h"
#include "model/Project.h"

#include <cmath>

namespace kavrodaw::ai
{
namespace acestep_impl
{
PlaceAudioClipAction::PlaceAudioClipAction (model::Project& p, juce::String track, juce::String clip, double start,
                                            juce::File file, double seconds)
    : model::DAWAction ("Generate audio (ACE-Step)"), project (p), trackName (std::move (track)), clipName (std::move (clip)),
      startBeat (start), audioFile (std::move (file)), durationSeconds (seconds)
{
}

model::EditTargets PlaceAudioClipAction::getTargets() const
{
    auto targets = model::EditTargets::parts().trackList();
    if (trackName.isNotEmpty())
        for (const auto& candidate : project.getTracks())
            if (candidate != nullptr && candidate->isAudioTrack() && NameText::sameName (candidate->getName(), trackName))
            {
                targets.trackClips (candidate->getId());
                break;
            }
    return targets;
}

bool PlaceAudioClipAction::perform()
{
    model::Track* track = nullptr;
    if (trackName.isNotEmpty())
        for (const auto& candidate : project.getTracks()) // the audio track of that whole name
            if (candidate != nullptr && candidate->isAudioTrack() && NameText::sameName (candidate->getName(), trackName))
            {
                track = candidate.get();
                break;
            }

    if (track == nullptr)
    {
        track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, trackName, "Generated"),
                                  model::TrackType::audio, -1);
        if (track == nullptr)
            return false;
        createdTrack = true;
        if (track->getColor().getARGB() == newTrackArgb)
            track->setColor (colorForRole (clipName));
    }
    trackId = track->getId();

    if (! (durationSeconds > 0.0))
    {
        // No length reported: the file's own (a clip of no length would be invisible).
        juce::String error;
        if (const auto reader = OutsideAudio::open (audioFile, error); reader != nullptr && reader->sampleRate > 0.0)
            durationSeconds = (double) reader->lengthInSamples / reader->sampleRate;
        else
            durationSeconds = 0.0;
    }

    const double lengthBeats = durationSeconds * project.getTempo() / 60.0;
    if (! model::ranges::isTimelineSpan (startBeat, startBeat + lengthBeats))
    {
        if (createdTrack)
            project.removeTrack (trackId);
        createdTrack = false;
        return false;
    }
    auto clip = std::make_unique<model::Clip> (clipName, model::ClipType::audio,
                                               model::TimeRange { startBeat, 0, startBeat + lengthBeats, 0 });
    clip->setColor (track->getColor());
    clip->getOrCreateAudioData().sourceFilePath = audioFile.getFullPathName();
    clipId = clip->getId();
    track->addClip (std::move (clip));
    tools::touch (project);
    return true;
}

bool PlaceAudioClipAction::undo()
{
    if (auto* track = project.getTrack (trackId))
        track->removeClip (clipId);
    if (createdTrack)
        project.removeTrack (trackId);
    tools::touch (project);
    return true;
}

juce::String PlaceAudioClipAction::getToolResultText() const
{
    return "Generated audio clip '" + clipName + "' (" + juce::String (durationSeconds, 1) + "s) on track '" + trackName + "'.";
}

juce::String resolveModel (const juce::DynamicObject& args, const juce::String& fallback)
{
    if (args.hasProperty ("model"))
    {
        const auto value = args.getProperty ("model");
        if (! value.isArray() && ! value.isObject())
            if (const auto model = value.toString().trim(); model.isNotEmpty())
                return model;
    }
    return fallback;
}

int inferenceStepsForModel (const juce::String& model)
{
    if (model == "acestep-v15-xl-base")
        return 50;
    if (model == "acestep-v15-xl-sft")
        return 27;
    return 8;
}

juce::File workingFolder()
{
    // Generated audio outlives a reboot: the generation data folder's "samples".
    return generation::defaultGenerationDataFolder().getChildFile ("samples");
}

juce::File findFirstAudioClipFile (model::Project& project, const juce::String& trackName)
{
    juce::File found;
    if (trackName.isEmpty())
        return found;

    runOnMessageThread ([&]
    {
        for (const auto& track : project.getTracks())
        {
            if (track == nullptr || ! track->isAudioTrack() || ! NameText::sameName (track->getName(), trackName))
                continue;
            for (const auto& clip : track->getClips())
            {
                const auto* audio = clip != nullptr && clip->isAudio() ? clip->getAudioData() : nullptr;
                if (audio == nullptr || audio->sourceFilePath.isEmpty() || ! juce::File::isAbsolutePath (audio->sourceFilePath))
                    continue;
                if (const juce::File file (audio->sourceFilePath); file.existsAsFile())
                {
                    found = file;
                    return;
                }
            }
            return; // only the first audio track of that name counts
        }
    });
    return found;
}

juce::String findFirstAudioClipBase64 (model::Project& project, const juce::String& trackName)
{
    const auto file = findFirstAudioClipFile (project, trackName);
    return file == juce::File() ? juce::String() : cloud::encodeAudioFileAsFlacBase64 (file);
}
} // namespace acestep_impl

namespace acestep
{
namespace
{
constexpr const char* modelsEnum = R"j("enum":["acestep-v15-xl-turbo","acestep-v15-xl-sft","acestep-v15-xl-base"])j";

std::unique_ptr<juce::UndoableAction> generateMusic (model::Project& project, const juce::var& args)
{
    if (! tools::isObject (args))
        return nullptr;

    const auto trackName = tools::text (args, "track_name").trim();
    const auto prompt = tools::text (args, "prompt").trim();
    if (prompt.isEmpty())
        return tools::refuse ("prompt is blank; say what music to generate");

    const auto lyrics = tools::has (args, "lyrics") ? tools::text (args, "lyrics") : juce::String ("[Instrumental]");
    double duration = 30.0;
    if (tools::has (args, "duration"))
        duration = tools::number (args, "duration");
    double start = 0.0;
    if (tools::has (args, "position_beats"))
        if (const double p = tools::number (args, "position_beats"); std::isfinite (p))
            start = p;

    generation::GenerationRequest request;
    request.requestId = juce::Uuid().toDashedString();
    request.taskType = "text2music";
    request.prompt = prompt;
    request.lyrics = lyrics;
    request.durationSeconds = std::isfinite (duration) ? duration : 30.0;
    if (! runOnMessageThread ([&] { request.bpm = project.getTempo(); }))
        return nullptr;
    request.model = acestep_impl::resolveModel (*args.getDynamicObject(), "acestep-v15-xl-turbo");
    request.seed = tools::has (args, "seed") ? tools::integer (args, "seed").value_or (-1) : -1;
    request.thinking = true;
    request.outputDirectory = acestep_impl::workingFolder();
    request.inferenceSteps = acestep_impl::inferenceStepsForModel (request.model);
    if (tools::has (args, "bpm"))
        if (const double bpm = tools::number (args, "bpm"); std::isfinite (bpm))
            request.bpm = bpm;
    if (tools::has (args, "key"))
        request.keyScale = tools::text (args, "key");
    if (tools::has (args, "vocal_language"))
        request.vocalLanguage = tools::text (args, "vocal_language");

    request.outputDirectory.createDirectory();
    const auto result = generation::BackendACEStepClient::generateViaBackend (request);
    if (! result.success)
        return ResultOnlyAction::error ("generate_music_acestep", "ACE-Step generated nothing: "
                                        + (result.errorMessage.isNotEmpty() ? result.errorMessage : juce::String ("the service gave no reason")));
    if (! result.audioFile.existsAsFile())
        return ResultOnlyAction::error ("generate_music_acestep", "ACE-Step reported success but its audio file is missing; nothing was placed");

    return std::make_unique<acestep_impl::PlaceAudioClipAction> (project, trackName, "Generated", start, result.audioFile,
                                                                 result.lengthInSeconds);
}
} // namespace
} // namespace acestep

void registerAceStepActions (ActionRegistry& registry)
{
    registry.registerAction (
        "generate_music_acestep", ToolLevel::full,
        makeToolDef ("generate_music_acestep",
                     "Generates an audio clip using ACE-Step AI music generation. Supports full songs with vocals and lyrics, "
                     "instrumentals, any genre. Places the clip on the named track. Defaults to xl-turbo for fast preview; "
                     "pass model=xl-sft or xl-base for higher-quality output.",
                     tools::schemaFromText (juce::String (R"j({"type":"object","properties":{
"track_name":{"type":"string","description":"Audio track name. Created if absent."},
"prompt":{"type":"string","description":"Music style description: genre, instruments, mood, tempo."},
"lyrics":{"type":"string","description":"Lyrics with structure tags [verse] [chorus] etc. Use '[Instrumental]' (literal, exact case) for instrumental."},
"duration":{"type":"number","minimum":5,"maximum":300,"description":"Length in seconds. Default: 30"},
"bpm":{"type":"integer","description":"Tempo in BPM. Optional."},
"key":{"type":"string","description":"Musical key, e.g. 'C major', 'A minor'. Optional."},
"vocal_language":{"type":"string","description":"Language code for vocals: en, zh, ko, ja, fr, es, etc. Default: en"},
"seed":{"type":"integer","description":"Random seed for reproducibility. -1 for random."},
"position_beats":{"type":"number","description":"Timeline position in beats."},
"model":{"type":"string",)j") + acestep::modelsEnum + R"j(,"description":"DiT model. xl-turbo = fast preview (~10s). xl-sft = balanced quality. xl-base = best quality (slowest). Default xl-turbo."}},"required":["prompt"]})j")),
        [] (model::Project& project, plugins::PluginManager*, const juce::var& args) { return acestep::generateMusic (project, args); },
        ActionRegistry::FactoryThread::caller);
    registry.setReadsTrackNamesItself ("generate_music_acestep");

    registerAceStepEditActions (registry);
}
} // namespace kavrodaw::ai
