#include "ui/editor/MainEditor.h"

#include "app/Logger.h"
#include "game/GameEngine.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/FilledTrackAction.h"
#include "model/PluginState.h"
#include "model/Track.h"
#include "model/TrackActions.h"
#include "plugins/PluginManager.h"
#include "ui/game/GamePanel.h"
#include "ui/stems/StemSeparationPanel.h"
#include "youtube/ImportManager.h"
#include "youtube/VideoId.h"

namespace kavrodaw::ui
{
namespace
{
    /** Marks the list id of an on-device model whose id the cloud list already holds. */
    constexpr const char* onDeviceSuffix = "@device";
} // namespace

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
    // Every track the game adds is an undo step of its own, on the one history.
    panel.onAddTrack = [this] (const juce::String& name, const juce::String& kind)
    {
        if (project_ == nullptr)
            return;
        if (! actionExecutor_.perform (std::make_unique<model::AddTrackAction> (
                *project_, name, kind == "midi" ? model::TrackType::midi : model::TrackType::audio)))
            return;
        project_->markDirty();
        rebuildEngineAfterProjectChange();
    };
    panel.onAddInstrumentTrack = [this] (const juce::String& trackName, const juce::String& pluginId, const juce::String& pluginName,
                                         const juce::String& format)
    {
        if (project_ == nullptr)
            return;
        auto add = std::make_unique<model::AddFilledTrackAction> (
            "Add Instrument Track", *project_, trackName, model::TrackType::instrument,
            [pluginId, pluginName, format] (model::Track& track)
            { track.setInstrumentPlugin (std::make_unique<model::PluginState> (pluginId, pluginName, format)); });
        if (! actionExecutor_.perform (std::move (add)))
            return;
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

    // The track and its clip are one undo step: undo retires the track with its clip, redo brings both back.
    auto add = std::make_unique<model::AddFilledTrackAction> (
        "Add Reference Track", *project_, name, model::TrackType::audio, [name, lengthBeats, audio] (model::Track& track)
        {
            model::TimeRange range;
            range.startBeat = 0.0;
            range.endBeat = lengthBeats;
            auto clip = std::make_unique<model::Clip> (name, model::ClipType::audio, range);
            clip->setColor (track.getColor());
            clip->setAudioData (audio);
            track.addClip (std::move (clip));
        });
    if (! actionExecutor_.perform (std::move (add)))
        return;
    project_->markDirty();
    rebuildEngineAfterProjectChange();
}

void MainEditor::refreshGamePanelStemModels()
{
    if (gamePanel_ == nullptr)
        return;
    // The cloud's models first, then those installed on this computer; each entry remembers the
    // engine that runs it. A model offered both ways gets a second id for its on-device entry.
    std::vector<std::pair<juce::String, juce::String>> list;
    gameStemChoices_.clear();
    for (const auto& [id, displayName] : ui::StemSeparationPanel::getCloudModelList())
    {
        list.emplace_back (id, displayName);
        gameStemChoices_[id] = { id, false };
    }
    if (separationEngine_ != nullptr)
        if (const auto registry = separationEngine_->getRegistry())
            for (const auto& [id, displayName] : installedStemModels (registry->getModels()))
            {
                auto listId = id;
                if (gameStemChoices_.count (listId) > 0)
                    listId = id + onDeviceSuffix;
                list.emplace_back (listId, displayName + " (on this computer)");
                gameStemChoices_[listId] = { id, true };
            }
    gamePanel_->setStemModels (list);
}

std::optional<MainEditor::GameStemChoice> MainEditor::gameStemChoiceFor (const juce::String& listId) const
{
    if (const auto it = gameStemChoices_.find (listId); it != gameStemChoices_.end())
        return it->second;
    return std::nullopt;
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
