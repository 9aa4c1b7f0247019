#include "ui/editor/features/StemsFeature.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/FilledTrackAction.h"
#include "model/NameRule.h"
#include "model/Project.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "stems/OrtRuntimeManager.h"
#include "stems/SeparationEngine.h"
#include "ui/ClipPalette.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/RemixFeature.h"
#include "ui/remix/VeriZudozPanel.h"
#include "ui/stems/StemSeparationPanel.h"

#include <algorithm>

namespace kavrodaw::ui
{
namespace
{
    /** An audio clip of the whole stem from beat 0, in the track's colour. */
    std::unique_ptr<model::Clip> makeStemClip (const model::Track& track, const juce::String& name, double lengthBeats,
                                               const juce::File& file, double sourceOffset)
    {
        model::TimeRange range;
        range.startBeat = 0.0;
        range.endBeat = lengthBeats;
        auto clip = std::make_unique<model::Clip> (name, model::ClipType::audio, range);
        clip->setColor (track.getColor());
        model::AudioClipData audio;
        audio.sourceFilePath = file.getFullPathName();
        audio.sourceOffset = sourceOffset;
        clip->setAudioData (audio);
        return clip;
    }
} // namespace

StemsFeature::StemsFeature (EditorHost& host)
    : host_ (host), separationEngine_ (&host.getAssistant().getSeparationEngine())
{
    // The panels that offer a separation model hear when the models are in.
    host_.getAssistant().onStemModelsLoaded = [this] { refreshStemModelDependentUIs(); };
}

StemsFeature::~StemsFeature() = default;

StemsFeature::StemPlacement StemsFeature::placeStem (const AudioFileManager::CachedFile* info)
{
    const double duration = info != nullptr && info->durationSeconds > 0.0 ? info->durationSeconds : 4.0;
    const bool beats = info != nullptr && info->beatInfo.isValid && info->beatInfo.phaseSeconds > 0.0005f;
    const double beatOffset = beats ? (double) info->beatInfo.phaseSeconds : 0.0;

    // The first detected beat lands on beat 0, unless almost nothing would be left.
    if (duration - beatOffset < 0.05)
        return { duration, 0.0 };
    return { duration - beatOffset, beatOffset };
}

void StemsFeature::reloadStemSeparationEngineAsync (bool)
{
    // The assistant's loader joins the previous load first; its notice refreshes the panels.
    // Without the engine the feature has shut down and the assistant is going.
    if (separationEngine_ != nullptr)
        host_.getAssistant().reloadStemModelsAsync();
}

std::vector<std::pair<juce::String, juce::String>> StemsFeature::installedStemModels (const std::vector<stems::ModelConfig>& models)
{
    std::vector<std::pair<juce::String, juce::String>> list;
    for (const auto& config : models)
        if (config.modelFile.existsAsFile())
            list.emplace_back (config.modelId, config.displayName.isNotEmpty() ? config.displayName : config.modelId);
    return list;
}

void StemsFeature::refreshStemModelDependentUIs()
{
    host_.getFeatures().game().refreshGamePanelStemModels();
    // A remix panel opened while the models were still loading lists them now.
    if (auto* remixPanel = host_.getFeatures().remix().getVeriZudozPanel())
        remixPanel->refreshStemConfigBarModels();
    if (stemSeparationPanel_ != nullptr)
        stemSeparationPanel_->refreshModelList();
}

void StemsFeature::openStemSeparation (const juce::File& file, const juce::String& displayName)
{
    if (separationEngine_ == nullptr)
        return;

    if (stemSeparationPanel_ == nullptr)
    {
        stemSeparationPanel_ = std::make_unique<ui::StemSeparationPanel> (*separationEngine_);
        stemSeparationPanel_->onClose = [this] { closeStemSeparation(); };
        stemSeparationPanel_->onToggleMaximise = [this]
        {
            stemSeparationMaximised_ = ! stemSeparationMaximised_;
            host_.getEditorComponent().resized();
        };
        stemSeparationPanel_->onApplyStems = [this] (const std::vector<stems::StemFile>& stemFiles)
        {
            addStemTracksToArrangement (stemFiles);
        };
        host_.getEditorComponent().addAndMakeVisible (*stemSeparationPanel_);
    }

    stemSeparationPanel_->setSource (file, displayName);
    host_.setViewMode (EditorHost::ViewMode::StemSeparation);
    host_.getEditorComponent().resized();
}

void StemsFeature::closeStemSeparation()
{
    stemSeparationMaximised_ = false;
    if (stemSeparationPanel_ != nullptr)
        stemSeparationPanel_->reset();
    // The panel may be calling from its own close button: hidden now, deleted on the next loop turn.
    retirePanel();
    host_.setViewMode (EditorHost::ViewMode::Arrangement);
}

void StemsFeature::retirePanel()
{
    if (stemSeparationPanel_ == nullptr)
        return;
    stemSeparationPanel_->setVisible (false);
    if (auto* parent = stemSeparationPanel_->getParentComponent())
        parent->removeChildComponent (stemSeparationPanel_.get());
    retiredPanels_.push_back (std::move (stemSeparationPanel_));

    juce::MessageManager::callAsync ([this, alive = std::weak_ptr<bool> (alive_)]
    {
        if (alive.lock() != nullptr)
            retiredPanels_.clear();
    });
}

void StemsFeature::addStemTracksToArrangement (const std::vector<stems::StemFile>& stemFiles)
{
    auto& project = host_.getSession().getProject();
    auto& fileManager = host_.getSession().getFileManager();

    double tempo = project.getTempoMap().getTempoAtBeat (0.0);
    if (! (tempo > 0.0))
        tempo = 120.0;

    for (const auto& stem : stemFiles)
    {
        if (! fileManager.loadFile (stem.file))
            continue; // a stem that cannot be read adds nothing

        const auto* info = fileManager.getFileInfo (stem.file.getFullPathName());
        const BeatInfo beat = info != nullptr ? info->beatInfo : BeatInfo {};
        const auto [length, sourceOffset] = placeStem (info);

        // A second separation of one song adds "VOCALS 2", never a second "VOCALS".
        const auto name = stems::stemTypeWord (stem.type).toUpperCase();
        auto* track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, name, "Stem"), model::TrackType::audio, -1);
        if (track == nullptr)
            continue;
        track->setColor (ui::nextPaletteColor());

        auto clip = makeStemClip (*track, name, length * tempo / 60.0, stem.file, sourceOffset);
        if (beat.isValid)
        {
            auto audio = *clip->getAudioData();
            audio.detectedBpm = beat.bpm;
            audio.firstBeatOffsetSec = sourceOffset > 0.0 ? 0.0f : beat.phaseSeconds;
            clip->setAudioData (audio);
        }
        track->addClip (std::move (clip));
    }

    if (auto* arrangement = host_.getArrangementView())
        arrangement->repaint();
    project.markDirty();
    project.sendChangeMessage();
}

void StemsFeature::splitReferenceStems (const juce::File& wav, const juce::String& modelId,
                                      std::function<void (bool, const std::vector<juce::File>&, const juce::String&)> done)
{
    const auto fail = [&done] (const juce::String& why)
    {
        Logger::warning ("Game: the reference's stem split failed: " + why);
        if (done)
            done (false, {}, why);
    };
    if (! wav.existsAsFile())
        return fail ("the reference audio file is missing");
    if (separationEngine_ == nullptr)
        return fail ("stem separation is not available");

    // The list's choice says which engine runs the model; an id the list never held is taken
    // for a cloud model when the cloud offers it, else for one installed here.
    auto choice = host_.getFeatures().game().gameStemChoiceFor (modelId);
    if (! choice.has_value())
    {
        const auto cloud = ui::StemSeparationPanel::getCloudModelList();
        const bool inCloud = std::any_of (cloud.begin(), cloud.end(), [&] (const auto& m) { return m.first == modelId; });
        choice = GameFeature::GameStemChoice { modelId, ! inCloud };
    }

    stems::SeparationRequest request;
    request.sourceFile = wav;
    request.modelId = choice->modelId;
    request.outputDirectory = wav.getParentDirectory().getChildFile (wav.getFileNameWithoutExtension() + "_stems");

    // The engine is shared: its mode is the game's for this one request and then what it was
    // (the request takes its road when it is made).
    const auto previousMode = separationEngine_->getMode();
    separationEngine_->setMode (choice->onDevice ? stems::SeparationMode::Local : stems::SeparationMode::Cloud);
    if (! choice->onDevice)
        separationEngine_->configureCloud (AppSettings::getRunPodApiKey(), AppSettings::getRunPodEndpointId ("stemsplit"));
    Logger::info ("Game: splitting the reference with " + choice->modelId + (choice->onDevice ? " on this computer" : " in the cloud"));

    separationEngine_->requestSeparation (request, {}, [this, alive = std::weak_ptr<bool> (alive_), done] (stems::SeparationResult result)
    {
        if (alive.lock() == nullptr)
            return;
        auto& session = host_.getSession();
        if (result.status != stems::JobStatus::Completed || result.stems.empty())
        {
            auto why = result.errorMessage.trim();
            if (why.isEmpty())
                why = result.status == stems::JobStatus::Cancelled ? "the separation was cancelled"
                    : result.status == stems::JobStatus::Completed ? "the separation gave no stems"
                                                                   : "the separation ended without a reason";
            Logger::warning ("Game: the reference's stem split failed: " + why);
            if (done)
                done (false, {}, why);
            return;
        }

        // Only stems whose audio the guarded readers take are placed; the others are named with their reason.
        std::vector<juce::File> placed;
        juce::StringArray notPlaced;
        {
            // Every stem track is part of one step: one undo takes the split's tracks away.
            model::ActionExecutor::ScopedTransaction step (session.getActionExecutor(), "Add Stem Tracks");
            for (const auto& stem : result.stems)
            {
                const auto name = stems::stemTypeWord (stem.type).toUpperCase();
                auto& files = session.getFileManager();
                if (! files.loadFile (stem.file))
                {
                    notPlaced.add (name + " (" + files.getLastError() + ")");
                    continue;
                }
                const auto* info = files.getFileInfo (stem.file.getFullPathName());
                const double beats = info != nullptr ? session.getProject().getTempoMap().secondsToBeats (info->durationSeconds) : 0.0;
                if (! (beats > 0.0))
                {
                    notPlaced.add (name + " (no audio in " + stem.file.getFullPathName() + ")");
                    continue;
                }
                if (! session.getActionExecutor().perform (std::make_unique<model::AddFilledTrackAction> (
                        "Add Stem Tracks", session.getProject(), name, model::TrackType::audio,
                        [name, beats, file = stem.file] (model::Track& track) { track.addClip (makeStemClip (track, name, beats, file, 0.0)); })))
                {
                    notPlaced.add (name + " (its track could not be added)");
                    continue;
                }
                placed.push_back (stem.file);
            }
        }

        const auto failedList = notPlaced.joinIntoString (", ");
        if (placed.empty())
        {
            const auto why = "no stem could be added: " + failedList;
            Logger::warning ("Game: the reference's stem split failed: " + why);
            if (done)
                done (false, {}, why);
            return;
        }

        session.getProject().markDirty();
        host_.rebuildEngineAfterProjectChange();
        if (notPlaced.isEmpty())
        {
            if (done)
                done (true, placed, {});
            return;
        }
        Logger::warning ("Game: stems not added from the reference's split: " + failedList);
        if (done)
            done (true, placed, "not added: " + failedList);
    });
    separationEngine_->setMode (previousMode);
}

void StemsFeature::shutdown()
{
    if (stemSeparationPanel_ != nullptr)
        stemSeparationPanel_->reset();
    stemSeparationPanel_.reset();
    retiredPanels_.clear(); // a closed panel waiting for its deletion still refers to the engine

    // The engine itself, its model loader and its player go with the assistant.
    host_.getAssistant().onStemModelsLoaded = nullptr;
    separationEngine_ = nullptr;
}
} // namespace kavrodaw::ui
