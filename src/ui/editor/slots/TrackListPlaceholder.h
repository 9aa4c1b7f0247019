#pragma once

#include "ui/editor/slots/PanelPlaceholder.h"

#include <functional>
#include <set>

namespace kavrodaw
{
class AudioEngine;
namespace model
{
    class ActionExecutor;
    class PluginManager;
    class Project;
    class Track;
}

namespace ui
{
/** Holds the track list slot (the "Tracks" tab) until the track list panel is
    part of the build, with the panel's setters, shared selection pointer and
    callback members. It lists the tracks read-only, one header per row at the
    arrangement stand-in's row height; a click selects a track.
*/
class TrackListPlaceholder final : public PanelPlaceholder
{
public:
    explicit TrackListPlaceholder (model::Project&);

    void setPluginManager (model::PluginManager* manager) { pluginManager = manager; }
    void setActionExecutor (model::ActionExecutor* executor) { actionExecutor = executor; }
    void setAudioEngine (AudioEngine* engine) { audioEngine = engine; }

    std::set<juce::Uuid>* selectedTrackIds = nullptr;

    void syncHeaderSelectionFromModel() { repaint(); }

    /** Scrolls without reporting; a clamped position is reported as taken. */
    void setVerticalOffset (int pixels);
    int getVerticalOffset() const noexcept { return verticalOffset; }

    void setTopMargin (int pixels);
    int getTopMargin() const noexcept { return topMargin; }

    std::function<void (model::Track&)> onRenderTrackToNewAudioTrack;
    std::function<void (model::Track&)> onExportTrackStemToFile;
    std::function<void()> onTrackSelectionChanged;
    std::function<void (int)> onVerticalScroll;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    int headersTop() const;
    int maxOffset() const;

    model::Project& project;
    model::PluginManager* pluginManager = nullptr;
    model::ActionExecutor* actionExecutor = nullptr;
    AudioEngine* audioEngine = nullptr;
    int verticalOffset = 0;
    int topMargin = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackListPlaceholder)
};
} // namespace ui
} // namespace kavrodaw
