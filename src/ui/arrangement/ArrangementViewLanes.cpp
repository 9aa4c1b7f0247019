#include "ui/arrangement/ArrangementView.h"

#include "ui/tracks/AutomationLaneView.h"
#include "ui/tracks/CrossfadeEditor.h"
#include "ui/tracks/MarkerLaneView.h"

namespace kavrodaw::ui
{
void ArrangementView::installLaneViews()
{
    createAutomationLaneView = [this] (model::AutomationLane& lane, const juce::Uuid& trackId)
    {
        auto view = std::make_unique<AutomationLaneView> (project, lane, trackId);
        view->actionExecutor = actionExecutor;
        view->snapFunction = [this] (double beat) { return snapToGrid (beat); };
        return std::unique_ptr<juce::Component> (std::move (view));
    };
    updateAutomationLaneView = [] (juce::Component& view, double ppb, double offset)
    {
        if (auto* lane = dynamic_cast<AutomationLaneView*> (&view))
            lane->updateViewState (ppb, offset);
    };
    createCrossfadeEditor = [this] (const model::CrossfadeRegion& region, std::function<void()> close)
    {
        auto editor = std::make_unique<CrossfadeEditor> (project, actionExecutor, region);
        editor->onClose = std::move (close);
        return std::unique_ptr<juce::Component> (std::move (editor));
    };

    markerLane = std::make_unique<MarkerLaneView> (project, actionExecutor);
    juce::Component::SafePointer<ArrangementView> safeThis (this);
    markerLane->onMarkersEdited = [safeThis]
    {
        if (safeThis != nullptr && safeThis->markerLaneVisible)
            safeThis->repaint (safeThis->markerLane->getBounds());
    };
    markerLane->onSectionDragStarted = [safeThis] (const MarkerLaneView::SectionDragState&)
    {
        if (safeThis != nullptr)
            safeThis->repaint();
    };
    markerLane->onSectionDragMoved = [safeThis] (double)
    {
        if (safeThis != nullptr)
            safeThis->repaint();
    };
    markerLane->onSectionDuplicateCommitted = [safeThis] (double beat)
    {
        if (safeThis == nullptr)
            return;
        const auto& drag = safeThis->markerLane->sectionDragState;
        SectionDuplicate section;
        section.active = drag.active;
        section.sectionStart = drag.sourceStartBeat;
        section.sectionLength = drag.lengthBeats;
        section.colour = drag.colour;
        section.name = drag.name;
        section.clips = drag.clips;
        safeThis->commitSectionDuplicate (section, beat);
    };
    addChildComponent (*markerLane);
    syncMarkerLane();
}

void ArrangementView::setActionExecutor (model::ActionExecutor* executor)
{
    actionExecutor = executor;
    if (markerLane != nullptr)
        markerLane->setActionExecutor (executor);
    for (auto& view : automationLaneViews)
        if (auto* lane = dynamic_cast<AutomationLaneView*> (view.get()))
            lane->actionExecutor = executor;
}

void ArrangementView::syncMarkerLane()
{
    if (markerLane == nullptr)
        return;
    markerLane->setBounds (0, 32, viewportWidth, markerLaneHeight());
    markerLane->setVisible (markerLaneVisible);
    markerLane->setScrollState (horizontalOffsetBeats, pixelsPerBeat);
    markerLane->setSnapEnabled (snapEnabled, snapGridBeats);
}
} // namespace kavrodaw::ui
