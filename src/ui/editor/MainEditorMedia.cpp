#include "ui/editor/MainEditor.h"

#include "app/Logger.h"
#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "session/Session.h"
#include "ui/editor/MainEditorMediaOps.h"

#include <cmath>
#include <optional>

namespace kavrodaw::ui
{
//==============================================================================
// Video audio on the timeline

void MainEditor::performYouTubeImportToTimeline (const juce::String&, const juce::String& title, const juce::File& wav)
{
    if (project_ == nullptr || ! wav.existsAsFile())
        return;

    if (! fileManager_.loadFile (wav))
    {
        Logger::error ("YouTubeImport: failed to load " + wav.getFullPathName());
        return;
    }
    const auto path = wav.getFullPathName();
    const auto* info = fileManager_.getFileInfo (path);
    if (info == nullptr)
        return;

    double position = 0.0;
    if (auto* transport = audioEngine_.getTransportController(); transport != nullptr)
        position = transport->getPositionBeats();
    position = std::isfinite (position) ? juce::jmax (0.0, position) : 0.0;
    // The track and its clip are one step of the one history, recorded through the executor:
    // undo takes both away, redo brings both back.
    auto addTrack = std::make_unique<model::AddTrackAction> (*project_, title, model::TrackType::audio);
    if (! addTrack->perform())
    {
        Logger::error ("YouTubeImport: could not add a track for \"" + title + "\"");
        return;
    }
    auto* track = project_->getTrack (addTrack->getCreatedTrackId());
    auto clip = track != nullptr ? std::optional (detail::audioClipForFile (title, wav, *info, position, project_->getTempoMap()))
                                 : std::nullopt;
    if (clip.has_value())
        clip->setColor (track->getColor());
    auto addClip = clip.has_value() ? std::make_unique<model::AddClipAction> (*project_, track->getId(), clip->toValueTree()) : nullptr;
    if (addClip == nullptr || ! addClip->perform())
    {
        // A track without its audio is not what was asked for: nothing stays.
        addTrack->undo();
        Logger::error ("YouTubeImport: could not place \"" + title + "\" on a new track");
        return;
    }

    auto& executor = session_.getActionExecutor();
    executor.beginCompoundAction ("Import from YouTube");
    executor.addCompoundPart (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (addTrack)));
    executor.addCompoundPart (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (addClip)));
    (void) executor.endCompoundAction(); // recording what was already performed cannot fail

    project_->markDirty();
    rebuildEngineAfterProjectChange();
    Logger::info ("YouTubeImport: added \"" + title + "\" at beat " + juce::String (position, 1));
}
} // namespace kavrodaw::ui
