#pragma once

#include "model/Project.h"
#include "ui/ShowingTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
class AudioFileManager;
} // namespace kavrodaw

namespace kavrodaw::model
{
class ActionExecutor;
class Clip;
class Track;
struct AudioClipData;
} // namespace kavrodaw::model

namespace kavrodaw::ui
{
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
/** The docked editor of one audio clip: its source file as a zoomable waveform
    (time in source seconds) with transients, selection, click-to-locate and a
    playhead, and a sidebar of non-destructive clip settings (gain, transpose,
    fades, reverse, beat sync and match, preserve pitch, clip tempo).

    The inspector is bound by track and clip id and keeps no clip pointer between
    calls: every entry point (timer, paint, edits, menus, Beat Match, tempo entry)
    finds the clip again, because an edit, its undo or another view may replace or
    delete the clip object at any time. Every setting change is one "Edit clip"
    step through the executor (direct, unrecorded edits without one); a slider
    drag writes the clip live and records one step at the release. The audio file
    is never modified.

    The owner (the main editor) creates it, sets actionExecutor and the three
    callbacks, calls setClip each time an audio clip is opened and gives it the
    keyboard focus; it removes and deletes it from onClose. Message thread only.
*/
class AudioClipInspector final : public juce::Component,
                                 public juce::ChangeListener,
                                 public juce::ScrollBar::Listener
{
public:
    /** The thin value slider of the sidebar: absolute pointer value, snapping, wheel. */
    class InspectorSlider final : public juce::Component
    {
    public:
        InspectorSlider();

        std::function<void()> onValueChange;
        /** A press starts a drag (before the value moves); the release ends it. */
        std::function<void()> onDragStart;
        std::function<void()> onDragEnd;

        double minValue = 0.0, maxValue = 1.0, step = 0.0, value = 0.0;
        juce::String suffix;
        juce::Colour accentColour { 0xff8866ee };
        bool isHovered = false, isDragging = false;

        void setRange (double min, double max, double step);
        void setValue (double v, bool notify);
        [[nodiscard]] double getValue() const noexcept { return value; }
        [[nodiscard]] double valueToNorm (double v) const noexcept;
        [[nodiscard]] double normToValue (double n) const noexcept;
        [[nodiscard]] double snap (double v) const noexcept;
        [[nodiscard]] juce::String getValueText() const;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

    private:
        void setFromPointer (float x);
    };

    /** The vector-icon button of the toolbar and sidebar; its label is kept, not painted. */
    class InspectorIconButton final : public juce::Component
    {
    public:
        enum Icon
        {
            Close = 0,
            Fullscreen,
            Menu,
            ZoomIn,
            ZoomOut,
            Reverse,
            BeatMatch,
            BeatSync
        };

        InspectorIconButton (Icon icon, const juce::String& label);

        std::function<void()> onClick;
        Icon icon;
        juce::String label;
        bool isHovered = false, isPressed = false, isActive = false, isEnabled = true;
        juce::Colour accentColour { 0xff8866ee };

        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

    /** The scrolled sidebar body; paints the captions through onPaint. */
    class SidebarContent final : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> onPaint;
        void paint (juce::Graphics& g) override
        {
            if (onPaint)
                onPaint (g);
        }
    };

    /** One canvas column of the waveform summary (L is channel 0, R channel 1). */
    struct WaveColumn
    {
        float minL = 0, maxL = 0, rmsL = 0, minR = 0, maxR = 0, rmsR = 0;
        bool clipped = false;
    };

    AudioClipInspector (model::Project& project, AudioEngine& engine, AudioFileManager& fileManager);
    ~AudioClipInspector() override;

    model::ActionExecutor* actionExecutor = nullptr;
    std::function<void()> onClose;
    std::function<void()> onToggleFullscreen;
    std::function<void()> onClipEdited;

    void setClip (juce::Uuid trackId, juce::Uuid clipId);
    [[nodiscard]] juce::Uuid getTrackId() const noexcept { return trackId; }
    [[nodiscard]] juce::Uuid getClipId() const noexcept { return clipId; }

    void refreshControlsFromClip();
    void applyEdit (std::function<void (model::AudioClipData&)> edit);
    void commitClipEdit (const juce::ValueTree& before, const juce::ValueTree& after);
    void commitBpmEdit();
    void beatMatch();
    void fitWaveformToView();
    void rebuildTransients();
    void rebuildWaveColumns();

    [[nodiscard]] double xToSec (float x) const noexcept;
    [[nodiscard]] float secToX (double t) const noexcept;
    [[nodiscard]] double visibleDurationSec() const noexcept;
    [[nodiscard]] double maxScrollOffsetSec() const noexcept;

    [[nodiscard]] bool hasSelection() const noexcept;
    void clearSelection();
    void zoomToSelection();
    void showCanvasContextMenu (juce::Point<int> position);
    void showClipContextMenu();
    /** The two menus as shown (their ids are handled by handleClipMenuResult and handleCanvasMenuResult). */
    juce::PopupMenu buildClipMenu();
    juce::PopupMenu buildCanvasMenu();
    void handleClipMenuResult (int id);
    void handleCanvasMenuResult (int id);

    /** Onset times in seconds of a decoded buffer: 5 ms hop, 10 ms window, 80 ms hold-off, at most 500. */
    static std::vector<float> detectTransients (const juce::AudioBuffer<float>& buffer, double sampleRate);
    /** The ruler's tick step in seconds for a zoom (ticks at least 60 px apart, bounded at any zoom). */
    static double rulerStepFor (double pixelsPerSecond);
    /** The ruler label of a time for a step ("2.50", "1:05.0"). */
    static juce::String rulerLabel (double t, double step);
    /** The hover read-out of a time ("12.345s", "1:05.25"). */
    static juce::String hoverLabel (double t);
    /** The selection length label ("250.0 ms", "1.500 s"). */
    static juce::String selectionLabel (double lengthSec);
    /** The toolbar chips' texts and their x positions (left, width) for the toolbar width; dropped ones are absent. */
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> layoutChips (juce::Rectangle<int> toolbar) const;

    // Read-outs of the view state, for the owner and for tests.
    [[nodiscard]] double getPixelsPerSecond() const noexcept { return pixelsPerSecond; }
    [[nodiscard]] double getScrollOffsetSec() const noexcept { return scrollOffsetSec; }
    [[nodiscard]] double getViewStartSec() const noexcept { return viewStartSec; }
    [[nodiscard]] double getViewEndSec() const noexcept { return viewEndSec; }
    [[nodiscard]] double getSelectionStartSec() const noexcept { return selectionStartSec; }
    [[nodiscard]] double getSelectionEndSec() const noexcept { return selectionEndSec; }
    [[nodiscard]] int getDragMode() const noexcept { return dragMode; }
    [[nodiscard]] const std::vector<float>& getTransientTimes() const noexcept { return transientTimes; }
    [[nodiscard]] const std::vector<WaveColumn>& getWaveColumns() const noexcept { return waveColumns; }
    [[nodiscard]] juce::Rectangle<int> getCanvasArea() const noexcept { return canvasArea; }
    /** The rendered waveform (canvas-sized, without playhead, hover or selection); empty before the first paint. */
    [[nodiscard]] const juce::Image& getWaveformImage() const noexcept { return waveformImage; }
    [[nodiscard]] juce::Rectangle<int> getToolbarArea() const noexcept { return toolbarArea; }
    [[nodiscard]] juce::String getFileNameText() const { return fileNameLabel.getText(); }
    void setViewForTesting (double pps, double scroll) { pixelsPerSecond = pps; scrollOffsetSec = scroll; }

    InspectorIconButton closeButton { InspectorIconButton::Close, "Close (Esc)" };
    InspectorIconButton fullscreenButton { InspectorIconButton::Fullscreen, "Fullscreen" };
    InspectorIconButton menuButton { InspectorIconButton::Menu, "Menu" };
    InspectorIconButton zoomInButton { InspectorIconButton::ZoomIn, "Zoom In" };
    InspectorIconButton zoomOutButton { InspectorIconButton::ZoomOut, "Zoom Out" };
    InspectorSlider gainSlider, transposeSlider, fadeInSlider, fadeOutSlider;
    InspectorIconButton reverseButton { InspectorIconButton::Reverse, "Reverse" };
    InspectorIconButton beatMatchButton { InspectorIconButton::BeatMatch, "Beat Match" };
    InspectorIconButton beatSyncButton { InspectorIconButton::BeatSync, "Beat Sync" };
    juce::ToggleButton preservePitchToggle { "Preserve Pitch" };
    juce::TextEditor bpmEditor;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** One tick of the 30 Hz playhead clock, which runs while the inspector shows. */
    void timerCallback();
    bool isPlayheadClockRunning() const noexcept { return playheadClock.isRunning(); }
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

private:
    /** The inspected clip when it is an audio clip, found again by id; null otherwise. */
    model::Clip* resolveClip() const;
    void computeSourceSpan (const model::Clip&);
    void refreshAfterZoomOrScroll();
    void clampScroll();
    void sliderDragStarted();
    void sliderDragEnded();
    void sliderChanged (InspectorSlider&, std::function<void (model::AudioClipData&, double)> write);
    [[nodiscard]] double playheadSourceTime (const model::Clip&) const;
    /** Sizes the clip to the file length after its source offset, at the given file tempo. */
    void sizeClipToFile (model::Clip& working, const model::AudioClipData& data, double fileBpm) const;

    void paintToolbar (juce::Graphics&);
    void paintRuler (juce::Graphics&);
    void paintCanvas (juce::Graphics&);
    void paintSidebar (juce::Graphics&);
    void renderWaveformImage();
    void paintChannel (juce::Graphics&, int channel, juce::Rectangle<int> area);
    void paintOverlays (juce::Graphics&);
    void paintTransientMarkers (juce::Image& image, const std::vector<float>& times, juce::Colour bright) const;
    void paintCursorAndHover (juce::Graphics&);
    void paintSelection (juce::Graphics&);

    model::Project& project;
    AudioEngine& engine;
    AudioFileManager& fileManager;
    juce::Uuid trackId = juce::Uuid::null(), clipId = juce::Uuid::null();
    juce::String cachedSourcePath;

    juce::Label fileNameLabel;
    juce::ScrollBar scrollBar { false };
    SidebarContent sidebarContent;
    juce::Viewport sidebarViewport;

    juce::Rectangle<int> toolbarArea, sidebarArea, waveArea, rulerArea, canvasArea, scrollBarArea;

    double pixelsPerSecond = 100.0;
    double scrollOffsetSec = 0.0;
    double viewStartSec = 0.0, viewEndSec = 0.0;
    bool updatingScrollBar = false;
    float hoverX = -1.0f;
    double selectionStartSec = -1.0, selectionEndSec = -1.0;
    bool isSelecting = false;
    int dragMode = 0;
    juce::Point<int> dragStartPos;
    double dragStartPixelsPerSecond = 100.0;
    double dragStartScrollSec = 0.0;
    bool pressInCanvas = false;
    float lastPlayheadX = -1.0f;

    // A slider drag: the clip as it was at the press, recorded once at the release.
    juce::ValueTree sliderDragBefore;
    bool sliderDragActive = false;

    /** Per-block minima, maxima and sums of squares of the source (blocks of blockSize
        samples), built once per file so that zoomed-out rebuilds read blocks, not samples. */
    struct BlockSummary
    {
        static constexpr int blockSize = 256;
        std::shared_ptr<const void> source; // keeps the summarised file alive, so its identity is exact
        std::vector<float> minima[2], maxima[2], squares[2];
    };
    void ensureBlockSummary (const juce::String& path);
    BlockSummary blockSummary;

    std::vector<WaveColumn> waveColumns;
    int waveColumnCount = 0;
    bool columnsDirty = true;
    std::vector<float> transientTimes;
    juce::Image waveformImage;
    bool imageDirty = true;

    ShowingTimer playheadClock { *this, 1000 / 30, [this] { timerCallback(); }, nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClipInspector)
};
} // namespace kavrodaw::ui
