#include "ui/arrangement/ArrangementView.h"

#include "engine/AudioEngine.h"
#include "engine/transport/TransportController.h"
#include "model/ActionExecutor.h"
#include "model/MarkerTrack.h"
#include "model/MarkerActions.h"
#include "ui/Theme.h"
#include "ui/tracks/AutomationLaneView.h"

#include <cmath>

namespace kavrodaw::ui
{
int ArrangementView::markerLaneHeight() const
{
    if (! markerLaneVisible)
        return 0;
    return juce::roundToInt (getTheme().uiScale * 26.0f);
}

void ArrangementView::toggleMarkerLane()
{
    markerLaneVisible = ! markerLaneVisible;
    layoutTimelineScrollbars();
    repaint();
    if (onHeaderLayoutChanged)
        onHeaderLayoutChanged();
}

void ArrangementView::setMarkerLaneVisible (bool shouldBeVisible)
{
    if (shouldBeVisible != markerLaneVisible)
        toggleMarkerLane();
}

void ArrangementView::setBottomInset (int inset)
{
    if (inset == bottomInset)
        return;
    bottomInset = inset;
    layoutTimelineScrollbars();
    repaint();
}

void ArrangementView::resized()
{
    layoutTimelineScrollbars();
}

double ArrangementView::contentLengthBeats() const
{
    return juce::jmax (256.0, project.getProjectLengthInBeats() + 64.0);
}

double ArrangementView::maxHorizontalOffsetBeats() const
{
    return juce::jmax (0.0, contentLengthBeats() - visibleBeats());
}

void ArrangementView::setRulerRange()
{
    const auto [numerator, denominator] = project.getTempoMap().getTimeSignature();
    ruler.setRange (horizontalOffsetBeats, pixelsPerBeat, numerator, denominator);
    ruler.setMeter (project.getTempoMap().getCurrentSnapshot());
    placePlayheadInView();
}

void ArrangementView::placePlayheadInView()
{
    // Every zoom and scroll comes through the ruler's range: the playhead moves with them
    // here, as an idle view's frame callback is not running to move it.
    auto* transport = audioEngine.getTransportController();
    if (transport == nullptr)
        return;
    const auto xf = (float) ((transport->getPositionBeats() - horizontalOffsetBeats) * pixelsPerBeat);
    if (std::abs (xf - playheadX) < 0.25f)
        return;
    const auto old = playheadPixel;
    playheadX = xf;
    playheadPixel = (int) std::lround (xf);
    repaint (old - 7, 0, 14, getHeight());
    repaint (playheadPixel - 7, 0, 14, getHeight());
}

void ArrangementView::layoutTimelineScrollbars()
{
    scrollBarThickness = juce::jmax (getLookAndFeel().getDefaultScrollbarWidth(), 12) + 8;

    const auto W = juce::jmax (1, getWidth());
    const auto H = juce::jmax (1, getHeight());
    const auto hh = headerHeight();
    const auto available = H - hh;

    int contentHeight = 0;
    for (const auto h : computeBandHeights())
        contentHeight += h;
    const auto lc = contentLengthBeats();

    auto width = W;
    auto height = juce::jmax (1, available - bottomInset);
    const auto needsHorizontal = [&] (int w) { return juce::jmax (0.0, lc - w / pixelsPerBeat) > 0.000001; };
    const auto needsVertical = [&] (int h) { return contentHeight > h; };

    auto horizontal = needsHorizontal (width);
    auto vertical = needsVertical (height);

    // Each bar takes room from the other direction, which may make the other bar
    // necessary; repeat until the decisions settle.
    for (int pass = 0; pass < 5 && (horizontal || vertical); ++pass)
    {
        width = juce::jmax (1, W - (vertical ? scrollBarThickness : 0));
        height = juce::jmax (1, available - bottomInset - (horizontal ? scrollBarThickness : 0));
        const auto nextHorizontal = needsHorizontal (width);
        const auto nextVertical = needsVertical (height);
        if (nextHorizontal == horizontal && nextVertical == vertical)
            break;
        horizontal = nextHorizontal;
        vertical = nextVertical;
    }

    viewportWidth = width;
    viewportHeight = height;

    verticalOffset = juce::jlimit (0, juce::jmax (0, contentHeight - viewportHeight), verticalOffset);
    horizontalOffsetBeats = juce::jlimit (0.0, juce::jmax (0.0, lc - viewportWidth / pixelsPerBeat), horizontalOffsetBeats);

    const juce::ScopedValueSetter<bool> guard (updatingScrollBars, true);
    if (horizontal)
    {
        horizontalScrollBar.setBounds (0, H - scrollBarThickness - bottomInset, viewportWidth, scrollBarThickness);
        horizontalScrollBar.setRangeLimits (0.0, lc, juce::dontSendNotification);
        horizontalScrollBar.setCurrentRange (horizontalOffsetBeats, viewportWidth / pixelsPerBeat, juce::dontSendNotification);
    }
    else
    {
        horizontalScrollBar.setBounds ({});
    }

    if (vertical)
    {
        verticalScrollBar.setBounds (W - scrollBarThickness, hh, scrollBarThickness, viewportHeight);
        verticalScrollBar.setRangeLimits (0.0, contentHeight, juce::dontSendNotification);
        verticalScrollBar.setCurrentRange (verticalOffset, viewportHeight, juce::dontSendNotification);
    }
    else
    {
        verticalScrollBar.setBounds ({});
    }

    setRulerRange();
    ruler.setBounds (0, 0, viewportWidth, rulerHeight());
    layoutToolStrip();

    updateZoomControlsFromState();

    bringControlsToFront();
    syncAutomationLaneViews();
}

void ArrangementView::layoutToolStrip()
{
    // The tools sit in the ruler's row, right-aligned, so that they never cover a clip; the
    // ruler leaves their part of the row empty. Sizes follow the UI scale. Where the row is
    // too narrow for all of them, the zoom slider goes first, then the zoom buttons.
    const auto scale = getTheme().uiScale;
    const auto px = [scale] (int base) { return Theme::scaleMetric (base, scale); };
    const auto rowHeight = rulerHeight();
    const auto controlHeight = rowHeight - 2 * px (4);
    const auto y = (rowHeight - controlHeight) / 2;

    struct Slot
    {
        juce::Component* control;
        int width, gapAfter;
        int dropOrder; // 0: always kept
    };
    const Slot slots[] = { { &selectToolButton, px (28), px (4), 0 }, { &cutToolButton, px (28), px (8), 0 },
                           { &snapButton, px (80), px (8), 0 },       { &gridComboBox, px (80), px (8), 0 },
                           { &zoomOutButton, px (24), px (4), 2 },    { &zoomSlider, px (110), px (4), 1 },
                           { &zoomInButton, px (24), px (8), 2 } };

    const auto widthWith = [&] (int dropped)
    {
        int total = 0;
        for (const auto& slot : slots)
            if (slot.dropOrder == 0 || slot.dropOrder > dropped)
                total += slot.width + slot.gapAfter;
        return total;
    };
    // At least a third of the ruler keeps its bar numbers.
    int dropped = 0;
    while (dropped < 2 && widthWith (dropped) > viewportWidth * 2 / 3)
        ++dropped;

    auto x = viewportWidth - widthWith (dropped);
    ruler.setToolStripStart (juce::jmax (0, x - px (4)));
    for (const auto& slot : slots)
    {
        const bool shown = slot.dropOrder == 0 || slot.dropOrder > dropped;
        slot.control->setVisible (shown);
        if (! shown)
        {
            slot.control->setBounds ({});
            continue;
        }
        slot.control->setBounds (x, y, slot.width, controlHeight);
        x += slot.width + slot.gapAfter;
    }
}

void ArrangementView::bringControlsToFront()
{
    // The scroll bars and the controls stay above the lane views.
    for (juce::Component* c : { (juce::Component*) &horizontalScrollBar, (juce::Component*) &verticalScrollBar,
                                (juce::Component*) &selectToolButton, (juce::Component*) &cutToolButton,
                                (juce::Component*) &snapButton, (juce::Component*) &gridComboBox,
                                (juce::Component*) &zoomOutButton, (juce::Component*) &zoomSlider,
                                (juce::Component*) &zoomInButton })
        c->toFront (false);
}

namespace
{
/** The visible lanes in arrangement order: (track index, lane), tracks shown in the hierarchy only. */
std::vector<std::pair<int, model::AutomationLane*>> visibleLanes (const model::Project& project, const std::vector<int>& bands)
{
    std::vector<std::pair<int, model::AutomationLane*>> lanes;
    const auto& tracks = project.getTracks();
    for (int i = 0; i < (int) tracks.size(); ++i)
        if (tracks[(size_t) i] != nullptr && bands[(size_t) i] > 0)
            for (auto* lane : tracks[(size_t) i]->getAllLanes())
                if (lane != nullptr && lane->isVisible())
                    lanes.emplace_back (i, lane);
    return lanes;
}
} // namespace

void ArrangementView::rebuildAutomationLaneViews()
{
    for (auto& view : automationLaneViews)
        removeChildComponent (view.get());
    automationLaneViews.clear();

    if (! createAutomationLaneView || project.getNumTracks() == 0)
        return;

    const auto bands = computeBandHeights();
    for (const auto& [index, lane] : visibleLanes (project, bands))
    {
        auto view = createAutomationLaneView (*lane, project.getTrackByIndex (index)->getId());
        if (view == nullptr)
            continue;
        if (updateAutomationLaneView)
            updateAutomationLaneView (*view, pixelsPerBeat, horizontalOffsetBeats);
        addChildComponent (*view);
        automationLaneViews.push_back (std::move (view));
    }
    bringControlsToFront();
    // Placed while hidden, then shown: placing a shown view asks the window whether it is
    // minimised, a round trip to the X server for each lane.
    syncAutomationLaneViews();
    for (auto& view : automationLaneViews)
        view->setVisible (true);
}

void ArrangementView::syncAutomationLaneViews()
{
    syncMarkerLane();
    if (! createAutomationLaneView)
        return;

    const auto bands = computeBandHeights();
    const auto lanes = visibleLanes (project, bands);
    // Views are matched to lanes by position: a change in their number or in the lane at
    // any place rebuilds them.
    const auto showsLaneAt = [&] (size_t k)
    {
        const auto* view = dynamic_cast<const AutomationLaneView*> (automationLaneViews[k].get());
        const auto* track = project.getTrackByIndex (lanes[k].first);
        return view == nullptr || (track != nullptr && view->showsLane (track->getId(), lanes[k].second->getTarget()));
    };
    bool matches = lanes.size() == automationLaneViews.size();
    for (size_t k = 0; matches && k < lanes.size(); ++k)
        matches = showsLaneAt (k);
    if (! matches)
    {
        rebuildAutomationLaneViews();
        return;
    }

    std::vector<int> starts (bands.size() + 1, 0);
    for (size_t i = 0; i < bands.size(); ++i)
        starts[i + 1] = starts[i] + bands[i];

    int previousTrack = -1, laneInTrack = 0;
    for (size_t k = 0; k < lanes.size(); ++k)
    {
        const auto index = lanes[k].first;
        laneInTrack = index == previousTrack ? laneInTrack + 1 : 0;
        previousTrack = index;

        auto& view = *automationLaneViews[k];
        if (updateAutomationLaneView)
            updateAutomationLaneView (view, pixelsPerBeat, horizontalOffsetBeats);
        const auto top = starts[(size_t) index] + scaledRowHeight (project.getTrackByIndex (index)->getHeight()) + headerHeight()
                         - verticalOffset + scaledLaneHeight() * laneInTrack;
        view.setBounds (0, top, viewportWidth, scaledLaneHeight());
    }
}

void ArrangementView::scrollBarMoved (juce::ScrollBar* bar, double newStart)
{
    if (updatingScrollBars)
        return;

    {
        const juce::ScopedValueSetter<bool> guard (updatingScrollBars, true);
        if (bar == &horizontalScrollBar)
        {
            horizontalOffsetBeats = juce::jlimit (0.0, maxHorizontalOffsetBeats(), newStart);
            horizontalScrollBar.setCurrentRange (horizontalOffsetBeats, viewportWidth / pixelsPerBeat,
                                                 juce::dontSendNotification);
        }
        else if (bar == &verticalScrollBar)
        {
            verticalOffset = juce::jlimit (0, maxVerticalOffset(), juce::roundToInt (newStart));
            verticalScrollBar.setCurrentRange (verticalOffset, viewportHeight, juce::dontSendNotification);
        }
    }

    if (bar == &verticalScrollBar && onVerticalScroll)
        onVerticalScroll (verticalOffset);

    setRulerRange();
    ruler.setBounds (0, 0, viewportWidth, rulerHeight());
    syncAutomationLaneViews();
    repaint();
}

void ArrangementView::setPixelsPerBeatKeepingReference (double ppb, int referenceX)
{
    const auto beat = beatAtX (referenceX);
    pixelsPerBeat = juce::jlimit (4.0, 400.0, ppb);
    horizontalOffsetBeats = juce::jmax (0.0, beat - referenceX / pixelsPerBeat);
}

void ArrangementView::updateZoomControlsFromState()
{
    const juce::ScopedValueSetter<bool> guard (updatingZoomControls, true);
    const auto value = juce::jlimit (0.0, 1.0, std::log (pixelsPerBeat * 0.25) / std::log (100.0));
    zoomSlider.setValue (value, juce::dontSendNotification);
}

void ArrangementView::commitSectionDuplicate (const SectionDuplicate& section, double targetBeat)
{
    if (actionExecutor == nullptr || ! section.active || section.clips.empty())
        return;

    const auto delta = targetBeat - section.sectionStart;
    if (std::abs (delta) < 0.001)
        return;

    const auto nameTaken = [this] (const juce::String& candidate)
    {
        if (const auto* markers = project.getMarkerTrack())
            for (const auto& m : markers->getMarkers())
                if (m != nullptr && m->getName() == candidate)
                    return true;
        return false;
    };
    auto name = section.name;
    for (int n = 2; nameTaken (name); ++n)
        name = section.name + " " + juce::String (n);

    const model::Marker marker (name, targetBeat, section.sectionLength, section.colour);

    std::vector<std::pair<juce::Uuid, juce::ValueTree>> copies;
    for (const auto& [trackId, tree] : section.clips)
    {
        auto copy = tree.createCopy();
        copy.setProperty ("id", juce::Uuid().toString(), nullptr);
        auto range = copy.getChildWithName ("Range");
        if (range.isValid())
        {
            const auto start = (double) range.getProperty ("startBeat", 0.0);
            const auto end = (double) range.getProperty ("endBeat", start + 4.0);
            range.setProperty ("startBeat", start + delta, nullptr);
            range.setProperty ("endBeat", end + delta, nullptr);
        }
        copy.setProperty ("name", tree.getProperty ("name").toString() + " Copy", nullptr);
        copies.emplace_back (trackId, copy);
    }

    (void) actionExecutor->perform (std::make_unique<model::DuplicateSectionAction> (project, marker.toValueTree(), copies));
    rebuildClipThumbnails();
    repaint();
}
} // namespace kavrodaw::ui
