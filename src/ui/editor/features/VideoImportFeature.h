#pragma once

#include "ui/editor/features/EditorHost.h"

#include <memory>

namespace kavrodaw::ui
{
class YouTubeImportPanel;

/** The video import tab of the left column and the placing of its audio on the timeline. */
class VideoImportFeature final : public EditorFeature
{
public:
    /** Makes the import panel and adds it as the "YouTube" tab of the left column. */
    explicit VideoImportFeature (EditorHost& host);
    ~VideoImportFeature() override;

    /** The panel goes first: it listens to the assistant's import manager. */
    void shutdown() override;

    /** The import panel, null once the feature shut down. */
    ui::YouTubeImportPanel* getYouTubeImportPanel() noexcept { return youtubeImportPanel_.get(); }
    /** The imported audio on a new audio track at the playhead, as one undo step "Import from YouTube".
        A file that is gone or that the guarded readers refuse adds nothing; the result says why. */
    juce::Result performYouTubeImportToTimeline (const juce::String& url, const juce::String& title, const juce::File& wav);

private:
    EditorHost& host_;
    std::unique_ptr<ui::YouTubeImportPanel> youtubeImportPanel_;

    JUCE_DECLARE_NON_COPYABLE (VideoImportFeature)
};
} // namespace kavrodaw::ui
