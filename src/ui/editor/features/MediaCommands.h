#pragma once

#include "app/UserFileWriter.h"
#include "engine/files/AudioFileManager.h"
#include "model/TimeRange.h"
#include "ui/editor/features/EditorHost.h"

#include <atomic>
#include <memory>
#include <thread>

namespace kavrodaw
{
class AudioEngine;
} // namespace kavrodaw

namespace kavrodaw::model
{
class ActionExecutor;
class Clip;
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::transcription
{
class TranscriptionController;
struct TranscriptionResult;
} // namespace kavrodaw::transcription

namespace kavrodaw::ui::detail
{
struct BounceDialogControls;
struct ParsedMidiFile;
struct RenderJob;
} // namespace kavrodaw::ui::detail

namespace kavrodaw::ui
{
class MidiRenderProgressOverlay;

/** The media commands: imports, exports, renders and audio-to-MIDI, one job at a time.

    Message thread only; a render or export runs on a thread of its own that the
    commands join before the next job, at a quit and in the editor's teardown.
*/
class MediaCommands final : public EditorFeature
{
public:
    explicit MediaCommands (EditorHost& host);
    ~MediaCommands() override;

    /** A render or export still running stops and its thread is joined; the overlay goes. */
    void shutdown() override;

    //==============================================================================
    // MIDI and audio files
    void performImportMidiFiles();
    void performExportMidiFile();
    void performBounceExport();
    void performImportRecentMidiFile (const juce::File& file);
    /** File > Import > Audio File...: asks for files and imports them as below. */
    void performImportAudioFiles();
    /** Imports audio files (WAV, AIFF, FLAC, MP3, Ogg, each opened through the guarded
        readers) at the playhead as one undo step: one file onto the first selected
        audio track when there is one, otherwise each file onto a new audio track of its
        own. The files that cannot be read are named with their reasons in one message
        for the batch; nothing of theirs is made. Returns how many were imported. */
    int importAudioFilesAtPlayhead (const juce::Array<juce::File>& files);

    //==============================================================================
    // Render and export jobs
    void renderMidiTrackToNewAudioTrack (model::Track&);
    void renderMidiClipToNewAudioTrack (model::Track&, model::Clip&);
    void exportTrackStemToFile (model::Track&);
    void exportClipStemToFile (model::Track&, model::Clip&);

    /** The end of a render to a new track (message thread): on success a new audio
        track below the source holding the rendered clip, two undo steps ("Add track",
        "Add clip"); empty names pick the defaults. The rendered file enters the audio
        file cache from `decoded` when the job's worker read it already, else it is read here.
    */
    void finishMidiRenderToNewAudioTrack (bool success, const juce::File& renderedFile, juce::Uuid sourceTrackId, int sourceTrackIndex,
                                          const model::TimeRange& range, const juce::String& newTrackName,
                                          const juce::String& newClipName, AudioFileManager::DecodedFile decoded = {});

    /** True from a render or export job's acceptance to its end (one job at a time). */
    bool isMidiRenderInProgress() const noexcept { return midiRenderInProgress_.load(); }
    /** The progress overlay over the editor, made by the first job. */
    ui::MidiRenderProgressOverlay* getMidiRenderOverlay() noexcept { return midiRenderOverlay_.get(); }
    /** The quit goes ahead: a running job stops and its thread is joined, the overlay
        goes; should the quit not follow after all, jobs are taken again. */
    void stopRenderJobForQuit();

    //==============================================================================
    // Audio to MIDI
    void performAudioToMidi (const juce::File&, const juce::String& clipName, const juce::String& clipId,
                             const model::TimeRange&, double sourceOffsetSeconds, double durationSeconds, int mode);
    /** Cancels the clip's transcription, if one runs, and takes its overlay away at once. */
    void cancelAudioToMidi (const juce::String& clipId);

    /** Replaces the assistant's audio-to-MIDI controller; null brings back the backend one. */
    void setTranscriptionController (std::unique_ptr<transcription::TranscriptionController> controller);

    /** Builds a fresh audio-to-MIDI controller whose cloud provider is Kavro's
        backend service (used while the user is signed in). The AI settings
        call it after a change; jobs of the old controller are cancelled.
    */
    void resetTranscriptionController();

private:
    void startRenderJob (detail::RenderJob job, const juce::String& statusLine);
    /** An export of a track or clip into the grant's one file (its format from the name as chosen). */
    void startExportJob (detail::RenderJob job, UserFileWriter::Grant grant);
    void endRenderJob (bool success, const detail::RenderJob& job, AudioFileManager::DecodedFile decoded, juce::int64 writtenFrames);
    /** Stops a running render job and waits for its thread (teardown, quit). */
    void stopRenderJob();
    void placeRecentMidiFile (const detail::ParsedMidiFile& record);
    /** The toast of a conversion that failed: a failed service call names its reason. */
    static juce::String transcriptionFailureText (const transcription::TranscriptionResult& result);
    void finishAudioToMidi (const transcription::TranscriptionResult& result, const juce::String& clipName,
                            const juce::String& clipId, const model::TimeRange& range);

    EditorHost& host_;
    // The session's parts, which outlive the editor's features.
    model::Project* const project_;
    AudioFileManager& fileManager_;
    plugins::PluginManager* const pluginManager_;
    AudioEngine& audioEngine_;
    model::ActionExecutor& actionExecutor_;

    // The assistant's audio-to-MIDI controller, let go with the assistant.
    transcription::TranscriptionController* transcriptionController_ = nullptr;

    // Render and export jobs: one at a time, on a thread these commands own and join.
    std::unique_ptr<ui::MidiRenderProgressOverlay> midiRenderOverlay_;
    std::atomic<bool> midiRenderInProgress_ { false };
    std::atomic<bool> renderJobCancel_ { false }, renderJobFinished_ { true };
    std::thread renderJobThread_;

    // The bounce dialog opens as it was last answered (all but the output file, which
    // a chooser asks for, with its warning before replacing a file).
    std::unique_ptr<detail::BounceDialogControls> bounceChoices_;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MediaCommands)
    JUCE_DECLARE_NON_COPYABLE (MediaCommands)
};
} // namespace kavrodaw::ui
