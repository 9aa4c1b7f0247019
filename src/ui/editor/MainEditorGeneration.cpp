#include "ui/editor/MainEditor.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "cloud/InferenceGatewayClient.h"
#include "generation/GenerationEngine.h"
#include "generation/GenerationServiceSettings.h"
#include "model/Clip.h"
#include "model/Track.h"
#include "ui/generation/AceStepDialog.h"
#include "ui/generation/GeneratePanel.h"
#include "ui/generation/SampleGenPanel.h"

namespace kavrodaw::ui
{
generation::GenerationEngine& MainEditor::getGenerationEngine() noexcept
{
    return assistant_->getGenerationEngine();
}

void MainEditor::reconnectSampleGenerationFromSettings()
{
    // The probes (up to 15 s for Lyria) run on the reconnection thread, never here.
    if (assistant_ != nullptr)
        assistant_->getGenerationReconnector().reconnectFromSettings();
}

void MainEditor::openAceStepDialog()
{
    ui::AceStepDialog::show (getProject(), getActionExecutor(), [this] (const juce::String& message)
    {
        getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", message, "OK");
    });
}

juce::String MainEditor::placeResult (const generation::GenerationResult& result)
{
    const auto notPlaced = addGeneratedSampleToArrangement (result);
    if (notPlaced.isNotEmpty())
        getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", notPlaced, "OK");
    return notPlaced;
}

void MainEditor::wireGameAndGeneration()
{
    // The game panel first; then the generation steps. The generation engine lives with
    // the assistant over the generation data folder, which asked for the first
    // reconnection from the settings when it made the engine.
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
                getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", notPlaced, "OK");
            }
            return;
        }
        const auto message = result.errorMessage.isNotEmpty() ? result.errorMessage : juce::String ("Unknown error during generation.");
        getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", message, "OK");
    };

    generatePanel_ = std::make_unique<ui::GeneratePanel> (engine);
    auto& panel = *generatePanel_;
    panel.getProjectTempo = [this] { return project_ != nullptr ? project_->getTempo() : 120.0; };
    panel.getAudioTracks = [this]
    {
        std::vector<std::pair<juce::String, juce::String>> tracks;
        if (project_ != nullptr)
            for (const auto& track : project_->getTracks())
                if (track != nullptr && track->isAudioTrack())
                    tracks.emplace_back (track->getId().toString(), track->getName());
        return tracks;
    };
    panel.getTrackAudioFile = [this] (const juce::String& trackId) -> juce::File
    {
        if (project_ == nullptr || trackId.isEmpty())
            return {};
        const auto* track = project_->getTrack (juce::Uuid (trackId));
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

    addChildComponent (panel);
    panel.showPanel (false);
    setFloatingPanel (FloatingPanel::generate, { &panel, [&panel] { return panel.isPanelShown(); },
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
        getDialogs().notify (juce::MessageBoxIconType::WarningIcon, "Generation failed", reason, "OK");
    };
    samples.onClose = [this] { showSampleGenPanel (false); };
    addChildComponent (samples);
    samples.showPanel (false);
    setFloatingPanel (FloatingPanel::sampleGen, { &samples, [&samples] { return samples.isPanelShown(); },
                                                  [&samples] (bool show) { samples.showPanel (show); } });
}

void MainEditor::shutdownGeneration()
{
    if (assistant_ != nullptr)
        getGenerationEngine().onGenerationComplete = nullptr;
    if (sampleGenPanel_ != nullptr)
    {
        // The panel cancels a running request on the gateway, which goes after it.
        setFloatingPanel (FloatingPanel::sampleGen, {});
        removeChildComponent (sampleGenPanel_.get());
        sampleGenPanel_.reset();
    }
    inferenceGatewayClient_.reset();
    if (generatePanel_ == nullptr)
        return;
    setFloatingPanel (FloatingPanel::generate, {});
    removeChildComponent (generatePanel_.get());
    generatePanel_.reset();
}
} // namespace kavrodaw::ui
