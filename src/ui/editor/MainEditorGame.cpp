#include "ui/editor/MainEditor.h"

#include "app/Logger.h"
#include "game/GameEngine.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/ClipActions.h"
#include "model/PluginState.h"
#include "model/Track.h"
#include "model/TrackActions.h"
#include "plugins/PluginManager.h"
#include "ui/game/GamePanel.h"
#include "ui/stems/StemSeparationPanel.h"
#include "youtube/ImportManager.h"
#include "youtube/VideoId.h"

#include <algorithm>

namespace kavrodaw::ui
{
void MainEditor::wireGame()
{
    // The engine lives with the assistant over the session's project and executor; the
    // panel is the editor's, the engine's only observer.
    gamePanel_ = std::make_unique<ui::GamePanel> (assistant_->getGameEngine());
    auto& panel = *gamePanel_;
    panel.onClose = [this] { showGamePanel (false); };
    addChildComponent (panel);
    panel.showPanel (false);
    setFloatingPanel (FloatingPanel::game, { &panel, [&panel] { return panel.isPanelShown(); },
                                             [&panel] (bool show) { panel.showPanel (show); } });

    panel.onShowMarkerLane = [this] (bool visible)
    {
        if (arrangementView_ != nullptr)
            arrangementView_->setMarkerLaneVisible (visible);
    };
    panel.onDownloadReference = [this] (const juce::String& url, ui::GamePanel::ImportDone done)
    {
        downloadGameReference (url, std::move (done));
    };
    panel.onAddReferenceTrack = [this] (const juce::File& wav, const juce::String& name) { addGameReferenceTrack (wav, name); };
    panel.onSplitReferenceStems = [this] (const juce::File& wav, const juce::String& modelId, ui::GamePanel::SplitDone done)
    {
        splitReferenceStems (wav, modelId, std::move (done));
    };
    refreshGamePanelStemModels();

    panel.getInstruments = [this]
    {
        std::vector<ui::GamePanel::InstrumentInfo> list;
        if (pluginManager_ != nullptr)
            for (const auto& description : pluginManager_->getInstruments())
                list.push_back ({ description.name, plugins::PluginManager::makeStablePluginStateId (description),
                                  description.pluginFormatName });
        return list;
    };
    panel.onAddTrack = [this] (const juce::String& name, const juce::String& kind)
    {
        if (project_ == nullptr)
            return;
        project_->addTrack (name, kind == "midi" ? model::TrackType::midi : model::TrackType::audio, -1);
        project_->markDirty();
        rebuildEngineAfterProjectChange();
    };
    panel.onAddInstrumentTrack = [this] (const juce::String& trackName, const juce::String& pluginId, const juce::String& pluginName,
                                         const juce::String& format)
    {
        if (project_ == nullptr)
            return;
        if (auto* track = project_->addTrack (trackName, model::TrackType::instrument, -1))
            track->setInstrumentPlugin (std::make_unique<model::PluginState> (pluginId, pluginName, format));
        project_->markDirty();
        rebuildEngineAfterProjectChange();
    };
}

void MainEditor::downloadGameReference (const juce::String& url, std::function<void (bool, const juce::File&, const juce::String&)> done)
{
    const auto videoId = youtube::usableVideoId (url);
    if (videoId.isEmpty())
    {
        if (done)
            done (false, {}, "Invalid YouTube URL");
        return;
    }
    if (assistant_ == nullptr)
    {
        Logger::info ("Game: reference download of video " + videoId + " refused: YouTube import not available");
        if (done)
            done (false, {}, "YouTube import not available");
        return;
    }
    // The import manager answers on the message thread, and never after it is gone;
    // it goes with the assistant, so the editor outlives every answer it gives here.
    youtube::VideoResult video;
    video.videoId = videoId;
    video.title = "Reference";
    Logger::info ("Game: reference download of video " + videoId);
    assistant_->getYouTubeImportManager().startImport (video, [done = std::move (done)] (const juce::String& id, const juce::File& wav,
                                                                                         const juce::String& error, const juce::String& title)
    {
        if (! done)
            return;
        if (error.isNotEmpty() || ! wav.existsAsFile())
        {
            Logger::info ("Game: reference download of video " + id + " failed: " + error);
            done (false, {}, error.isNotEmpty() ? error : juce::String ("the import left no audio file"));
            return;
        }
        done (true, wav, title.isNotEmpty() ? title : juce::String ("Reference"));
    });
}

void MainEditor::addGameReferenceTrack (const juce::File& wav, const juce::String& name)
{
    if (project_ == nullptr || ! wav.existsAsFile() || ! fileManager_.loadFile (wav))
        return;
    const auto* info = fileManager_.getFileInfo (wav.getFullPathName());
    if (info == nullptr)
        return;
    const double lengthBeats = project_->getTempoMap().secondsToBeats (info->durationSeconds);
    if (! (lengthBeats > 0.0))
        return;

    // The track and its clip are one undo step: redo brings the clip back with the track.
    auto& undo = actionExecutor_.getUndoManager();
    auto* trackAction = new model::AddTrackAction (*project_, name, model::TrackType::audio);
    undo.beginNewTransaction ("Add Reference Track");
    if (! undo.perform (trackAction)) // owned by the undo manager from here
        return;
    auto* track = project_->getTrack (trackAction->getCreatedTrackId());
    if (track == nullptr)
        return;

    model::TimeRange range;
    range.startBeat = 0.0;
    range.endBeat = lengthBeats;
    model::Clip clip (name, model::ClipType::audio, range);
    clip.setColor (track->getColor());
    model::AudioClipData audio;
    audio.sourceFilePath = wav.getFullPathName();
    const auto beat = fileManager_.getBeatInfo (wav.getFullPathName());
    audio.detectedBpm = beat.isValid ? beat.bpm : 0.0;
    audio.firstBeatOffsetSec = beat.phaseSeconds;
    if (info->key.confidence > 0.0f)
    {
        audio.detectedKeyRootPc = info->key.root;
        audio.detectedKeyScale = (int) info->key.scale;
        audio.keyDetectConfidence = info->key.confidence;
    }
    clip.setAudioData (audio);

    // The clip joins the same transaction, so undo and redo keep track and clip together.
    if (! undo.perform (new model::AddClipAction (*project_, track->getId(), clip.toValueTree())))
        Logger::warning ("Game: the reference clip could not be placed on its track");
    project_->markDirty();
    rebuildEngineAfterProjectChange();
}

void MainEditor::refreshGamePanelStemModels()
{
    if (gamePanel_ == nullptr)
        return;
    // The reference is split in the cloud: its models come first, then the models installed
    // on this machine that the cloud list does not already name.
    auto models = ui::StemSeparationPanel::getCloudModelList();
    if (separationEngine_ != nullptr)
        if (const auto registry = separationEngine_->getRegistry())
            for (const auto& installed : installedStemModels (registry->getModels()))
                if (std::none_of (models.begin(), models.end(), [&] (const auto& m) { return m.first == installed.first; }))
                    models.push_back (installed);
    gamePanel_->setStemModels (models);
}

void MainEditor::shutdownGame()
{
    if (gamePanel_ == nullptr)
        return;
    setFloatingPanel (FloatingPanel::game, {});
    removeChildComponent (gamePanel_.get());
    gamePanel_.reset();
}
} // namespace kavrodaw::ui
