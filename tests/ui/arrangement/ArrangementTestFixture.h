#pragma once

#include "app/Logger.h"
#include "engine/AudioEngine.h"
#include "engine/files/AudioFileManager.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "support/MessagePump.h"
#include "ui/UiTestHelpers.h"
#include "ui/arrangement/ArrangementView.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrodaw::ui
{
/** Reads and sets the view's gesture state for tests. */
struct ArrangementViewInspector
{
    explicit ArrangementViewInspector (ArrangementView& v) : view (v) {}

    std::set<juce::String>& selection() { return view.selectedClipIds; }
    juce::Rectangle<int> selectedClipsBounds() const { return view.computeSelectedClipsBounds(); }
    void setZoom (double ppb, double offset) { view.pixelsPerBeat = ppb; view.horizontalOffsetBeats = offset; }
    void setViewport (int w, int h) { view.viewportWidth = w; view.viewportHeight = h; }
    void setVerticalOffsetRaw (int offset) { view.verticalOffset = offset; }
    void setSnap (bool on, double grid) { view.snapEnabled = on; view.snapGridBeats = grid; }
    void setMarkerLaneVisibleRaw (bool visible) { view.markerLaneVisible = visible; }
    int playheadPixel() const { return view.playheadPixel; }
    float playheadX() const { return view.playheadX; }
    double songEndBeat() const { return view.songEndBeat; }
    bool frameCallbackAttached() const { return view.vblankAttached; }
    int rulerDragMode() const { return view.rulerDragMode; }
    int zoomDragMode() const { return view.zoomDragMode; }
    bool resizeArmed() const { return view.resizeClip != nullptr; }
    bool fadeArmed() const { return view.fadeDragClip != nullptr; }
    bool gainArmed() const { return view.gainDragClip != nullptr; }
    bool clipDragArmed() const { return view.draggedClip != nullptr; }
    bool stretchResize() const { return view.stretchResize; }
    bool rubberBandActive() const { return view.rubberBandActive; }
    int dragDeltaTracks() const { return view.dragDeltaTracks; }
    double dragDeltaBeats() const { return view.dragDeltaBeats; }
    int contextTrack() const { return view.contextTrack; }
    double contextBeat() const { return view.contextBeat; }
    bool promptBarVisible() const { return view.promptBarVisible; }
    int promptBars() const { return view.promptBars; }
    ClipAIPromptBar& promptBar() { return view.promptBar; }
    juce::Uuid stretchHover() const { return view.stretchHoverClipId; }
    int cutPreviewX() const { return view.cutPreviewX; }
    juce::ScrollBar& verticalBar() { return view.verticalScrollBar; }
    juce::ScrollBar& horizontalBar() { return view.horizontalScrollBar; }
    juce::Component& control (int index)
    {
        juce::Component* controls[] { &view.selectToolButton, &view.cutToolButton, &view.snapButton, &view.gridComboBox,
                                      &view.zoomOutButton, &view.zoomSlider, &view.zoomInButton };
        return *controls[index];
    }
    juce::Slider& zoomSlider() { return view.zoomSlider; }
    juce::Button& zoomInButton() { return view.zoomInButton; }
    juce::Button& zoomOutButton() { return view.zoomOutButton; }
    const std::map<juce::String, ArrangementView::ClipThumbnail>& thumbnails() const { return view.clipThumbnails; }
    bool thumbnailReaderRunning() const { return view.thumbnailCache.getTimeSliceThread().isThreadRunning(); }

    bool midiDragActive() const { return view.midiFileDragActive; }
    bool midiTargetValid() const { return view.midiDropTargetValid; }
    juce::Rectangle<int> midiPreview() const { return view.midiDropPreviewRect; }
    bool stemDragActive() const { return view.stemDragActive; }
    bool audioDragActive() const { return view.audioDragActive; }
    juce::String audioDragName() const { return view.audioDragName; }
    juce::Rectangle<int> dropPreview() const { return view.dropPreviewRect; }
    juce::Colour dropPreviewColour() const { return view.dropPreviewColour; }
    juce::Button& selectToolButton() { return view.selectToolButton; }
    juce::Button& cutToolButton() { return view.cutToolButton; }
    juce::Button& snapButton() { return view.snapButton; }
    void setContext (int track, double beat) { view.contextTrack = track; view.contextBeat = beat; }
    void setSnapIndex (int index) { view.snapGridIndex = index; view.snapGridBeats = view.snapGridValues[(size_t) index]; }
    void setStretchHover (const juce::Uuid& id) { view.stretchHoverClipId = id; }
    void setRowLayersEnabled (bool enabled) { view.rowLayersEnabled = enabled; }
    int rowLayerRenders() const { return view.rowLayerRenders; }
    size_t rowLayerCount() const { return view.rowLayers.size(); }

    ArrangementView& view;
};

namespace test
{
/** A track and clip builder for small projects. */
inline model::Clip* addClip (model::Track& track, const juce::String& name, model::ClipType type, double start, double end)
{
    model::TimeRange range;
    range.startBeat = start;
    range.endBeat = end;
    auto clip = std::make_unique<model::Clip> (name, type, range);
    if (type == model::ClipType::audio)
        clip->getOrCreateAudioData();
    else
        clip->getOrCreateMidiData();
    return track.addClip (std::move (clip));
}

/** The view over a project with its own engine, file cache and undo, sized 1000 x 600. */
struct ArrangementFixture
{
    explicit ArrangementFixture (std::unique_ptr<model::Project> p = std::make_unique<model::Project>())
        : project (std::move (p))
    {
        engine.setProject (project.get());
        view = std::make_unique<ArrangementView> (*project, engine, files);
        view->setActionExecutor (&executor);
        view->setSize (1000, 600);
        // The drops of these tests come from no press of the mouse, whatever other tests pressed.
        view->dropGesturePressTime = [] { return juce::Time(); };
    }

    ~ArrangementFixture()
    {
        view.reset();
        engine.setProject (nullptr);
    }

    model::Track& addTrack (const juce::String& name, model::TrackType type, int height = 80)
    {
        auto* track = project->addTrack (name, type);
        track->setHeight (height);
        return *track;
    }

    /** A real mouse event at a view position. */
    juce::MouseEvent event (juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                            int clicks = 1, juce::Point<int> downAt = { -1, -1 })
    {
        const auto now = juce::Time::getCurrentTime();
        const auto down = downAt.x < 0 ? at : downAt;
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, view.get(), view.get(), now, down.toFloat(), now,
                                 clicks, down != at);
    }

    /** Press at one point, drag through the others, release at the last. */
    void gesture (std::initializer_list<juce::Point<int>> points,
                  juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto first = *points.begin();
        view->mouseDown (event (first, mods, 1, first));
        juce::Point<int> last = first;
        for (auto it = std::next (points.begin()); it != points.end(); ++it)
        {
            view->mouseDrag (event (*it, mods, 1, first));
            last = *it;
        }
        view->mouseUp (event (last, mods.withoutMouseButtons(), 1, first));
    }

    /** The tracks part of the project tree, which undo and redo must restore exactly. */
    juce::String tracksXml() const
    {
        return project->toValueTree().getChildWithName ("Tracks").toXmlString();
    }

    /** Undo step names, most recent first. */
    juce::StringArray undoNames() const { return undo.getUndoDescriptions(); }

    /** Captures log lines for the life of the object. */
    struct LogCapture
    {
        LogCapture() { Logger::setSink ([this] (const juce::String& line) { lines.add (line); }); }
        ~LogCapture() { Logger::setSink ({}); }
        bool contains (const juce::String& text) const
        {
            for (const auto& line : lines)
                if (line.contains (text))
                    return true;
            return false;
        }
        juce::StringArray lines;
    };

    std::unique_ptr<model::Project> project;
    AudioEngine engine;
    AudioFileManager files;
    juce::UndoManager undo { 30000, 30 };
    model::ActionExecutor executor { undo };
    std::unique_ptr<ArrangementView> view;
};
} // namespace test
} // namespace kavrodaw::ui
