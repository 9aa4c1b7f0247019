#pragma once

#include "ui/editor/slots/PanelPlaceholder.h"

#include "model/TimeRange.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
class AudioFileManager;
namespace model
{
    class ActionExecutor;
    class Clip;
    class Project;
    class Track;
}

namespace ui
{
/** Holds the arrangement slot of the main editor until the arrangement view is
    part of the build. It has the arrangement's construction arguments, pointers
    and callback members, so the editor's wiring is the same for both. It shows
    the project read-only: a bar ruler, one row per track with its clips and the
    playhead. A click selects a track (Ctrl adds a clip to the clip selection), a
    double click on a clip asks the editor to open its docked editor.
*/
class ArrangementPlaceholder final : public PanelPlaceholder,
                                     private juce::Timer
{
public:
    ArrangementPlaceholder (model::Project&, AudioEngine&, AudioFileManager&);
    ~ArrangementPlaceholder() override;

    static constexpr int rulerHeight = 32;
    static constexpr int trackRowHeight = 64;
    static constexpr double pixelsPerBeat = 22.0;

    model::ActionExecutor* actionExecutor = nullptr;
    std::set<juce::Uuid>* selectedTrackIds = nullptr;

    void setBottomInset (int pixels);
    int getBottomInset() const noexcept { return bottomInset; }
    void layoutTimelineScrollbars();
    void setVerticalOffset (int pixels);
    int getVerticalOffset() const noexcept { return verticalOffset; }

    /** The selected clips as (track index, clip) in selection order. */
    std::vector<std::pair<int, model::Clip*>> getSelectedClips() const;
    void setSelectedClips (std::vector<std::pair<int, model::Clip*>> clips) { selectedClips = std::move (clips); repaint(); }

    void toggleMarkerLane();
    void setMarkerLaneVisible (bool shouldBeVisible);
    bool isMarkerLaneVisible() const noexcept { return markerLaneVisible; }
    int markerLaneHeight() const;

    void clearClipTranscriptionOverlay (const juce::String& clipId);
    void refreshClipDisplayFromExternalEdit() { repaint(); }

    std::function<bool()> shouldFollowPlayhead;
    std::function<void()> onHeaderLayoutChanged;
    std::function<void()> onTrackSelectionChanged;
    std::function<void (int)> onVerticalScroll;
    std::function<void (model::Track&, model::Clip&)> onOpenPianoRoll;
    std::function<void (model::Track&, model::Clip&)> onOpenAudioInspector;
    std::function<void (const juce::File&, const juce::String&)> onOpenStemSeparation;
    std::function<void (const juce::File&, const juce::String&, const juce::String&, const model::TimeRange&, double, double, int)> onAudioToMidi;
    std::function<void (const juce::String&)> onCancelTranscription;
    std::function<void (const juce::File&)> onOpenRevarev;
    std::function<void (const juce::File&, int)> onOpenRevarevInputLane;
    std::function<void (model::Track&, model::Clip&)> onRenderMidiClipToNewAudioTrack;
    std::function<void (model::Track&, model::Clip&)> onExportClipStemToFile;
    std::function<void()> onToggleAIPanel;
    std::function<void()> onToggleRecordQuantize;
    std::function<void (juce::String, juce::String, double, int)> onClipAIPrompt;

    /** The track row and clip under a point, for the mouse and for tests. */
    struct Hit
    {
        int trackIndex = -1;
        model::Clip* clip = nullptr;
    };
    Hit hitTestTimeline (juce::Point<int> position) const;
    juce::Rectangle<int> getClipBounds (int trackIndex, const model::Clip& clip) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void timerCallback() override;
    int tracksTop() const { return rulerHeight + markerLaneHeight(); }

    model::Project& project;
    AudioEngine& engine;
    int bottomInset = 0;
    int verticalOffset = 0;
    bool markerLaneVisible = false;
    double lastPlayheadBeat = -1.0;
    std::vector<std::pair<int, model::Clip*>> selectedClips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangementPlaceholder)
};
} // namespace ui
} // namespace kavrodaw
