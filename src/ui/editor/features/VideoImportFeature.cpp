#include "ui/editor/features/VideoImportFeature.h"

#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "services/AssistantServices.h"
#include "session/Session.h"
#include "ui/Theme.h"
#include "ui/editor/MainEditorMediaOps.h"
#include "ui/youtube/YouTubeImportPanel.h"

#include <cmath>
#include <optional>

namespace kavrodaw::ui
{
VideoImportFeature::VideoImportFeature (EditorHost& host) : host_ (host)
{
    // The import's tool manager and import manager belong to the assistant, which outlives the panel.
    auto& assistant = host_.getAssistant();
    youtubeImportPanel_ = std::make_unique<ui::YouTubeImportPanel> (assistant.getYouTubeDependencyManager(),
                                                                    assistant.getYouTubeImportManager());
    youtubeImportPanel_->setComponentID ("youtube.page");
    youtubeImportPanel_->onImportToTimeline = [this] (const juce::String& videoId, const juce::String& title, const juce::File& wav)
    {
        return performYouTubeImportToTimeline (videoId, title, wav);
    };

    // The tab shows the panel; the feature keeps owning it.
    if (auto* tabs = host_.getLeftTabs())
    {
        tabs->addTab ("YouTube", ui::getTheme().controlBackground, youtubeImportPanel_.get(), false);
        if (auto* button = tabs->getTabbedButtonBar().getTabButton (tabs->getNumTabs() - 1))
            button->setTooltip (button->getButtonText());
    }
}

VideoImportFeature::~VideoImportFeature() = default;

void VideoImportFeature::shutdown()
{
    youtubeImportPanel_.reset();
}

//==============================================================================
// Video audio on the timeline

juce::Result VideoImportFeature::performYouTubeImportToTimeline (const juce::String&, const juce::String& title, const juce::File& wav)
{
    auto& session = host_.getSession();
    model::Project* const project = &session.getProject();
    auto& fileManager = session.getFileManager();
    const auto refuse = [&title] (const juce::String& why)
    {
        Logger::error ("YouTubeImport: \"" + title + "\" not placed: " + why);
        return juce::Result::fail (why);
    };

    if (! fileManager.loadFile (wav))
        return refuse (fileManager.getLastError());
    const auto path = wav.getFullPathName();
    const auto* info = fileManager.getFileInfo (path);
    if (info == nullptr)
        return refuse ("no audio in " + path);

    double position = 0.0;
    if (auto* transport = session.getAudioEngine().getTransportController(); transport != nullptr)
        position = transport->getPositionBeats();
    position = std::isfinite (position) ? juce::jmax (0.0, position) : 0.0;
    // The track and its clip are one step of the one history, recorded through the executor:
    // undo takes both away, redo brings both back.
    auto addTrack = std::make_unique<model::AddTrackAction> (*project, title, model::TrackType::audio);
    if (! addTrack->perform())
        return refuse ("its track could not be added");
    auto* track = project->getTrack (addTrack->getCreatedTrackId());
    auto clip = track != nullptr ? std::optional (detail::audioClipForFile (title, wav, *info, position, project->getTempoMap()))
                                 : std::nullopt;
    if (clip.has_value())
        clip->setColor (track->getColor());
    auto addClip = clip.has_value() ? std::make_unique<model::AddClipAction> (*project, track->getId(), clip->toValueTree()) : nullptr;
    if (addClip == nullptr || ! addClip->perform())
    {
        // A track without its audio is not what was asked for: nothing stays.
        addTrack->undo();
        return refuse ("its clip could not be placed on a new track");
    }

    auto& executor = session.getActionExecutor();
    executor.beginCompoundAction ("Import from YouTube");
    executor.addCompoundPart (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (addTrack)));
    executor.addCompoundPart (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (addClip)));
    (void) executor.endCompoundAction(); // recording what was already performed cannot fail

    project->markDirty();
    host_.rebuildEngineAfterProjectChange();
    Logger::info ("YouTubeImport: added \"" + title + "\" at beat " + juce::String (position, 1));
    return juce::Result::ok();
}
} // namespace kavrodaw::ui
