#pragma once

#include "generation/GenerationRequest.h"
#include "model/DAWAction.h"

namespace kavrodaw::model
{
class Project;
}

/** What the ACE-Step tools share: the clip placement of a generated file, the
    model choice and the source audio of the edit tools. */
namespace kavrodaw::ai::acestep_impl
{
/** Places a generated audio file as a clip on the named audio track, or on a
    new audio track ("Generated" without a name), at a beat ("Generate audio
    (ACE-Step)"). Undo removes the clip, and the track when this made it; the
    file stays. A duration of 0 or less takes the file's own length. */
class PlaceAudioClipAction final : public model::DAWAction
{
public:
    PlaceAudioClipAction (model::Project& project, juce::String trackName, juce::String clipName, double startBeat,
                          juce::File audioFile, double durationSeconds);

    bool perform() override;
    bool undo() override;
    juce::String getToolResultText() const override;
    /** The track order (a track made when no audio track has the name) and the clips of the
        audio tracks of that name: it places its clip on one of the two. */
    model::EditTargets getTargets() const override;

    const juce::File& getAudioFile() const noexcept { return audioFile; }

private:
    model::Project& project;
    const juce::String trackName, clipName;
    const double startBeat;
    const juce::File audioFile;
    double durationSeconds;
    bool createdTrack = false;
    juce::Uuid trackId, clipId;
};

/** The "model" argument, trimmed, when it is present and not blank; else the fallback. */
juce::String resolveModel (const juce::DynamicObject& args, const juce::String& fallback);

/** Inference steps for a model id: 50 for the base model, 27 for sft, else 8. */
int inferenceStepsForModel (const juce::String& model);

/** The working folder of generated audio: the generation data folder's "samples". */
juce::File workingFolder();

/** The source file of the first audio clip with an existing file on the first
    audio track of that name (trimmed, case ignored); none otherwise. Reads the
    project on the message thread (waits for it when called elsewhere). */
juce::File findFirstAudioClipFile (model::Project& project, const juce::String& trackName);

/** findFirstAudioClipFile encoded with cloud::encodeAudioFileAsFlacBase64 (on the calling thread); empty for none. */
juce::String findFirstAudioClipBase64 (model::Project& project, const juce::String& trackName);

} // namespace kavrodaw::ai::acestep_impl
