#include "ui/editor/features/GenerationFeature.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "app/OutsideAudio.h"
#include "cloud/InferenceGatewayClient.h"
#include "generation/GenerationEngine.h"
#include "generation/GenerationServiceSettings.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/ClipActions.h"
#include "model/Track.h"
#include "model/TrackActions.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "model/BarGrid.h"
#include "ui/ClipPalette.h"
#include "ui/editor/EditorDialogs.h"
#include "ui/editor/MainEditorDocumentController.h"
#include "ui/generation/AceStepDialog.h"
#include "ui/generation/GeneratePanel.h"
#include "ui/generation/SampleGenPanel.h"

namespace kavrodaw::ui
{
GenerationFeature::GenerationFeature (EditorHost& host) : host_ (host)
{
    // The generation engine lives with the assistant over the generation data folder,
    // which asked for the first reconnection from the settings when it made the engine.
    auto& engine = getGenerationEngine();
    engine.onGenerationComplete = [this] (const generation::GenerationResult& result)
    {
        if (result.success)
        {
            // The panel said "Done!" as the job ended; a file that cannot be placed turns that into a failure.
            if (const auto notPlaced = addGeneratedSampleToArrangement (result); notPlaced.isNotEmpty())
            {
                if (generatePanel_ != nullptr)
                    generatePanel_->showFailure (notPlaced);
                host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", notPlaced, "OK");
            }
            return;
        }
        const auto message = result.errorMessage.isNotEmpty() ? result.errorMessage : juce::String ("Unknown error during generation.");
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", message, "OK");
    };

    generatePanel_ = std::make_unique<ui::GeneratePanel> (engine);
    auto& panel = *generatePanel_;
    auto& project = host_.getSession().getProject();
    panel.getProjectTempo = [&project] { return project.getTempo(); };
    panel.beatsInBars = [&project] (int bars)
    {
        // The result is placed at the playhead: its bars are the meters' from there.
        const double start = juce::jmax (0.0, project.getTransportState().getPositionBeats());
        return model::beatBarsLater (project.getTempoMap(), start, bars) - start;
    };
    panel.getAudioTracks = [&project]
    {
        std::vector<std::pair<juce::String, juce::String>> tracks;
        for (const auto& track : project.getTracks())
            if (track != nullptr && track->isAudioTrack())
                tracks.emplace_back (track->getId().toString(), track->getName());
        return tracks;
    };
    panel.getTrackAudioFile = [&project] (const juce::String& trackId) -> juce::File
    {
        if (trackId.isEmpty())
            return {};
        const auto* track = project.getTrack (juce::Uuid (trackId));
        if (track == nullptr || track->getId().toString() != trackId.toLowerCase())
            return {}; // not a track id
        for (const auto& clip : track->getClips())
        {
            const auto* audio = clip != nullptr ? clip->getAudioData() : nullptr;
            if (audio != nullptr && audio->sourceFilePath.isNotEmpty())
                return juce::File::isAbsolutePath (audio->sourceFilePath) ? juce::File (audio->sourceFilePath) : juce::File();
        }
        return {};
    };
    panel.onGenerationSettingsChanged = [this] { reconnectSampleGenerationFromSettings(); };
    const auto placeFile = [this] (const juce::File& file, double seconds, double sampleRate)
    {
        generation::GenerationResult result;
        result.success = true;
        result.audioFile = file;
        result.sampleRate = sampleRate;
        result.numChannels = 2;
        result.lengthInSeconds = seconds;
        return placeResult (result);
    };
    panel.onMiniMaxAudioReady = [placeFile] (const juce::File& file, double seconds) { return placeFile (file, seconds, 44100.0); };
    panel.onAceStepAudioReady = [placeFile] (const juce::File& file, double seconds) { return placeFile (file, seconds, 48000.0); };
    panel.onCloseRequested = [this] { showGeneratePanel (false); };

    host_.getEditorComponent().addChildComponent (panel);
    panel.showPanel (false);
    host_.setFloatingPanel (EditorHost::FloatingPanel::generate, { &panel, [&panel] { return panel.isPanelShown(); },
                                                                   [&panel] (bool show) { panel.showPanel (show); } });

    // Sample generation runs on the user's own serverless account; without a key or an
    // endpoint the panel's status says which is missing when Generate is pressed.
    inferenceGatewayClient_ = std::make_unique<cloud::InferenceGatewayClient>();
    inferenceGatewayClient_->configure (AppSettings::getRunPodApiKey());
    inferenceGatewayClient_->setEndpointId ("samplegen", AppSettings::getRunPodEndpointId ("samplegen"));

    sampleGenPanel_ = std::make_unique<ui::SampleGenPanel> (*inferenceGatewayClient_);
    auto& samples = *sampleGenPanel_;
    samples.onSampleGenerated = [this] (const generation::GenerationResult& result) { return placeResult (result); };
    samples.alertNotPlaced = [this] (const juce::String& reason)
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", reason, "OK");
    };
    samples.onClose = [this] { showSampleGenPanel (false); };
    host_.getEditorComponent().addChildComponent (samples);
    samples.showPanel (false);
    host_.setFloatingPanel (EditorHost::FloatingPanel::sampleGen, { &samples, [&samples] { return samples.isPanelShown(); },
                                                                    [&samples] (bool show) { samples.showPanel (show); } });
}

GenerationFeature::~GenerationFeature() = default;

void GenerationFeature::shutdown()
{
    getGenerationEngine().onGenerationComplete = nullptr;
    auto& editor = host_.getEditorComponent();
    if (sampleGenPanel_ != nullptr)
    {
        // The panel cancels a running request on the gateway, which goes after it.
        host_.setFloatingPanel (EditorHost::FloatingPanel::sampleGen, {});
        editor.removeChildComponent (sampleGenPanel_.get());
        sampleGenPanel_.reset();
    }
    inferenceGatewayClient_.reset();
    if (generatePanel_ == nullptr)
        return;
    host_.setFloatingPanel (EditorHost::FloatingPanel::generate, {});
    editor.removeChildComponent (generatePanel_.get());
    generatePanel_.reset();
}

//==============================================================================
void GenerationFeature::toggleGeneratePanel()      { host_.toggleFloatingPanel (EditorHost::FloatingPanel::generate); }
void GenerationFeature::showGeneratePanel (bool v) { host_.showFloatingPanel (EditorHost::FloatingPanel::generate, v); }
void GenerationFeature::toggleSampleGenPanel()     { host_.toggleFloatingPanel (EditorHost::FloatingPanel::sampleGen); }
void GenerationFeature::showSampleGenPanel (bool v) { host_.showFloatingPanel (EditorHost::FloatingPanel::sampleGen, v); }

generation::GenerationEngine& GenerationFeature::getGenerationEngine() noexcept
{
    return host_.getAssistant().getGenerationEngine();
}

void GenerationFeature::reconnectSampleGenerationFromSettings()
{
    // The probes (up to 15 s for Lyria) run on the reconnection thread, never here.
    host_.getAssistant().getGenerationReconnector().reconnectFromSettings();
}

void GenerationFeature::openAceStepDialog()
{
    auto& session = host_.getSession();
    ui::AceStepDialog::show (session.getProject(), session.getActionExecutor(), [this] (const juce::String& message)
    {
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", message, "OK");
    });
}

juce::String GenerationFeature::placeResult (const generation::GenerationResult& result)
{
    const auto notPlaced = addGeneratedSampleToArrangement (result);
    if (notPlaced.isNotEmpty())
        host_.getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", notPlaced, "OK");
    return notPlaced;
}

//==============================================================================
// Generated material
juce::String GenerationFeature::addGeneratedSampleToArrangement (const generation::GenerationResult& result)
{
    auto& session = host_.getSession();
    model::Project* const project = &session.getProject();
    auto& fileManager = session.getFileManager();
    const auto file = result.audioFile;
    Logger::info (juce::String ("addGeneratedSampleToArrangement: entry success=") + (result.success ? "true" : "false")
                  + " file=" + file.getFullPathName());

    const bool exists = file.existsAsFile();
    if (project == nullptr || ! result.success || ! exists)
    {
        Logger::info (juce::String ("addGeneratedSampleToArrangement: early exit -- project=") + (project != nullptr ? "yes" : "null")
                      + " success=" + (result.success ? "yes" : "no") + " fileExists=" + (exists ? "yes" : "no"));
        if (project == nullptr)
            return "No project is open to place the generated audio in.";
        if (! result.success)
            return result.errorMessage.isNotEmpty() ? result.errorMessage : juce::String ("The generation failed.");
        return "The generated file " + file.getFileName() + " is missing.";
    }

    if (! fileManager.loadFile (file))
    {
        Logger::error ("addGeneratedSampleToArrangement: fileManager_.loadFile FAILED for " + file.getFullPathName());
        return "Kavro cannot load the generated file " + file.getFileName() + ", so nothing was placed.";
    }
    Logger::info ("addGeneratedSampleToArrangement: file loaded OK");
    const auto path = file.getFullPathName();
    const auto* info = fileManager.getFileInfo (path);

    juce::String readError;
    const auto reader = OutsideAudio::open (file, readError);
    const bool readable = reader != nullptr && reader->sampleRate > 0.0;
    const double trim = readable ? detail::findLeadingSilenceSeconds (reader.get()) : 0.0;
    if (trim > 0.0)
        Logger::info ("addGeneratedSampleToArrangement: trimming " + juce::String (trim * 1000.0, 1) + " ms leading silence");

    double duration = 2.0;
    if (result.lengthInSeconds > 0.0)
        duration = result.lengthInSeconds;
    else if (info != nullptr && info->durationSeconds > 0.0)
        duration = info->durationSeconds;
    else if (readable)
        duration = (double) reader->lengthInSamples / reader->sampleRate;

    auto& tempo = project->getTempoMap();
    const double lengthBeats = tempo.secondsToBeats (juce::jmax (duration - trim, 0.01));
    const double startBeat = juce::jmax (0.0, project->getTransportState().getPositionBeats());
    auto name = result.originalPrompt.trim().substring (0, 48);
    if (name.isEmpty())
        name = "AI Sample";

    // The track and its clip are made here and recorded through the action executor as one
    // step, so that one undo takes both away.
    auto addTrack = std::make_unique<model::AddTrackAction> (*project, name, model::TrackType::audio, ui::nextPaletteColor(), std::nullopt, -1);
    model::Track* track = addTrack->perform() ? project->getTrack (addTrack->getCreatedTrackId()) : nullptr;
    if (track == nullptr)
    {
        Logger::error ("addGeneratedSampleToArrangement: AddTrackAction failed");
        return "Could not add a track for the generated audio.";
    }

    model::TimeRange range;
    range.startBeat = startBeat;
    range.endBeat = startBeat + lengthBeats;
    model::Clip clip (name, model::ClipType::audio, range);
    clip.setColor (track->getColor());
    model::AudioClipData audio;
    audio.sourceFilePath = path;
    audio.sourceOffset = trim;
    audio.timeStretchRatio = 1.0;
    const auto beat = fileManager.getBeatInfo (path);
    audio.detectedBpm = beat.isValid ? beat.bpm : 0.0f;
    audio.firstBeatOffsetSec = beat.phaseSeconds;
    if (info != nullptr && info->key.confidence > 0.0f)
    {
        audio.detectedKeyRootPc = info->key.root;
        audio.detectedKeyScale = (int) info->key.scale;
        audio.keyDetectConfidence = info->key.confidence;
    }
    clip.setAudioData (audio);

    auto addClip = std::make_unique<model::AddClipAction> (*project, track->getId(), clip.toValueTree());
    if (! addClip->perform())
    {
        addTrack->undo();
        Logger::error ("addGeneratedSampleToArrangement: AddClipAction failed");
        return "Could not place the generated audio on its track.";
    }

    auto& actionExecutor = session.getActionExecutor();
    actionExecutor.beginCompoundAction ("Add generated sample");
    actionExecutor.addCompoundPart (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (addTrack)));
    actionExecutor.addCompoundPart (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (addClip)));
    actionExecutor.endCompoundAction();

    project->markDirty();
    Logger::info ("addGeneratedSampleToArrangement: SUCCESS -- track + clip added");
    host_.rebuildEngineAfterProjectChange();
    return {};
}
} // namespace kavrodaw::ui
