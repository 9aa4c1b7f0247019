#include "ui/editor/features/GameFeature.h"

#include "app/Logger.h"
#include "game/GameEngine.h"
#include "model/ActionExecutor.h"
#include "model/Clip.h"
#include "model/FilledTrackAction.h"
#include "model/PluginState.h"
#include "model/Track.h"
#include "model/TrackActions.h"
#include "plugins/PluginManager.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "stems/SeparationEngine.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/StemsFeature.h"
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

GameFeature::GameFeature (EditorHost& host) : host_ (host)
{
    // The engine lives with the assistant over the session's project and executor; the
    // panel is this feature's, the engine's only observer.
    gamePanel_ = std::make_unique<ui::GamePanel> (host_.getAssistant().getGameEngine());
    auto& panel = *gamePanel_;
    panel.onClose = [this] { showGamePanel (false); };
    host_.getEditorComponent().addChildComponent (panel);
    panel.showPanel (false);
    host_.setFloatingPanel (EditorHost::FloatingPanel::game, { &panel, [&panel] { return panel.isPanelShown(); },
                                                               [&panel] (bool show) { panel.showPanel (show); } });

    panel.onShowMarkerLane = [this] (bool visible)
    {
        if (auto* arrangement = host_.getArrangementView())
            arrangement->setMarkerLaneVisible (visible);
    };
    panel.onDownloadReference = [this] (const juce::String& url, ui::GamePanel::ImportDone done)
    {
        downloadGameReference (url, std::move (done));
    };
    panel.onAddReferenceTrack = [this] (const juce::File& wav, const juce::String& name) { addGameReferenceTrack (wav, name); };
    panel.onSplitReferenceStems = [this] (const juce::File& wav, const juce::String& modelId, ui::GamePanel::SplitDone done)
    {
        host_.getFeatures().stems().splitReferenceStems (wav, modelId, std::move (done));
    };
    refreshGamePanelStemModels();

    panel.getInstruments = [this]
    {
        std::vector<ui::GamePanel::InstrumentInfo> list;
        for (const auto& description : host_.getSession().getPluginManager().getInstruments())
            list.push_back ({ description.name, plugins::PluginManager::makeStablePluginStateId (description),
                              description.pluginFormatName });
        return list;
    };
    // Every track the game adds is an undo step of its own, on the one history.
    panel.onAddTrack = [this] (const juce::String& name, const juce::String& kind)
    {
        auto& session = host_.getSession();
        if (! session.getActionExecutor().perform (std::make_unique<model::AddTrackAction> (
                session.getProject(), name, kind == "midi" ? model::TrackType::midi : model::TrackType::audio)))
            return;
        session.getProject().markDirty();
        host_.rebuildEngineAfterProjectChange();
    };
    panel.onAddInstrumentTrack = [this] (const juce::String& trackName, const juce::String& pluginId, const juce::String& pluginName,
                                         const juce::String& format)
    {
        auto& session = host_.getSession();
        auto add = std::make_unique<model::AddFilledTrackAction> (
            "Add Instrument Track", session.getProject(), trackName, model::TrackType::instrument,
            [pluginId, pluginName, format] (model::Track& track)
            { track.setInstrumentPlugin (std::make_unique<model::PluginState> (pluginId, pluginName, format)); });
        if (! session.getActionExecutor().perform (std::move (add)))
            return;
        session.getProject().markDirty();
        host_.rebuildEngineAfterProjectChange();
    };
}

GameFeature::~GameFeature() = default;

void GameFeature::toggleGamePanel()         { host_.toggleFloatingPanel (EditorHost::FloatingPanel::game); }
void GameFeature::showGamePanel (bool v)    { host_.showFloatingPanel (EditorHost::FloatingPanel::game, v); }

void GameFeature::downloadGameReference (const juce::String& url, std::function<void (bool, const juce::File&, const juce::String&)> done)
{
    const auto videoId = youtube::usableVideoId (url);
    if (videoId.isEmpty())
    {
        if (done)
            done (false, {}, "Invalid YouTube URL");
        return;
    }
    if (shutDown_)
    {
        Logger::info ("Game: reference download of video " + videoId + " refused: YouTube import not available");
        if (done)
            done (false, {}, "YouTube import not available");
        return;
    }
    // The import manager answers on the message thread, and never after it is gone;
    // it goes with the assistant, so the feature outlives every answer it gives here.
    youtube::VideoResult video;
    video.videoId = videoId;
    video.title = "Reference";
    Logger::info ("Game: reference download of video " + videoId);
    host_.getAssistant().getYouTubeImportManager().startImport (video, [done = std::move (done)] (const juce::String& id, const juce::File& wav,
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

void GameFeature::addGameReferenceTrack (const juce::File& wav, const juce::String& name)
{
    auto& session = host_.getSession();
    auto& fileManager = session.getFileManager();
    if (! wav.existsAsFile() || ! fileManager.loadFile (wav))
        return;
    const auto* info = fileManager.getFileInfo (wav.getFullPathName());
    if (info == nullptr)
        return;
    const double lengthBeats = session.getProject().getTempoMap().secondsToBeats (info->durationSeconds);
    if (! (lengthBeats > 0.0))
        return;

    model::AudioClipData audio;
    audio.sourceFilePath = wav.getFullPathName();
    const auto beat = fileManager.getBeatInfo (wav.getFullPathName());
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
        "Add Reference Track", session.getProject(), name, model::TrackType::audio, [name, lengthBeats, audio] (model::Track& track)
        {
            model::TimeRange range;
            range.startBeat = 0.0;
            range.endBeat = lengthBeats;
            auto clip = std::make_unique<model::Clip> (name, model::ClipType::audio, range);
            clip->setColor (track.getColor());
            clip->setAudioData (audio);
            track.addClip (std::move (clip));
        });
    if (! session.getActionExecutor().perform (std::move (add)))
        return;
    session.getProject().markDirty();
    host_.rebuildEngineAfterProjectChange();
}

void GameFeature::refreshGamePanelStemModels()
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
    // The assistant's engine itself: the game is made before the stems, and its panel is gone before the assistant.
    if (const auto registry = host_.getAssistant().getSeparationEngine().getRegistry())
        for (const auto& [id, displayName] : StemsFeature::installedStemModels (registry->getModels()))
        {
            auto listId = id;
            if (gameStemChoices_.count (listId) > 0)
                listId = id + onDeviceSuffix;
            list.emplace_back (listId, displayName + " (on this computer)");
            gameStemChoices_[listId] = { id, true };
        }
    gamePanel_->setStemModels (list);
}

std::optional<GameFeature::GameStemChoice> GameFeature::gameStemChoiceFor (const juce::String& listId) const
{
    if (const auto it = gameStemChoices_.find (listId); it != gameStemChoices_.end())
        return it->second;
    return std::nullopt;
}

void GameFeature::shutdown()
{
    shutDown_ = true;
    if (gamePanel_ == nullptr)
        return;
    host_.setFloatingPanel (EditorHost::FloatingPanel::game, {});
    host_.getEditorComponent().removeChildComponent (gamePanel_.get());
    gamePanel_.reset();
}
} // namespace kavrodaw::ui
