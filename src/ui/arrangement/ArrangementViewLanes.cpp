#include "ui/arrangement/ArrangementView.h"

#include "ui/tracks/AutomationLaneView.h"
#include "ui/tracks/CrossfadeEditor.h"
#include "ui/tracks/MarkerLaneView.h"
#include "ui/tracks/PatternDropDialog.h"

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

    createPatternDropDialog = [] (std::function<bool (const PatternDrop&)> apply, std::function<void()> cancel)
    {
        // Its bars take the meter of the drop position, set when the dialog is shown there.
        auto dialog = std::make_unique<PatternDropDialog>();
        dialog->onApply = [apply = std::move (apply)] (const PatternDropResult& result)
        {
            PatternDrop drop;
            drop.sampleFile = result.sampleFile;
            drop.hitBeats = result.hitBeats;
            drop.patternBars = result.lengthBars;
            drop.bars = result.bars;
            drop.variation = (double) result.variation;
            (void) apply (drop); // a refused drop leaves the dialog open
        };
        dialog->onCancel = std::move (cancel);
        return std::unique_ptr<juce::Component> (std::move (dialog));
    };

    markerLane = std::make_unique<MarkerLaneView> (project, actionExecutor);
    markerLane->setComponentID ("arrangement.markers");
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

void ArrangementView::projectContentAboutToBeReplaced (model::Project&)
{
    // Removed now and destroyed on the next turn of the message loop, as the replace may
    // come from inside one of their own handlers.
    auto retired = std::make_shared<std::vector<std::unique_ptr<juce::Component>>> (std::move (automationLaneViews));
    automationLaneViews.clear();
    for (auto& view : *retired)
        removeChildComponent (view.get());
    juce::MessageManager::callAsync ([retired] {});
    dismissCrossfadeEditor();
    if (markerLane != nullptr)
        markerLane->cancelSectionDrag();

    activeClip = nullptr;
    activeTrack = -1;
    cutPreviewClip = nullptr;
    draggedClip = nullptr;
    resizeClip = nullptr;
    fadeDragClip = nullptr;
    gainDragClip = nullptr;
    descendantsCache.clear();
    descendantsCacheDirty = true;
}

void ArrangementView::projectContentReplaced (model::Project&)
{
    // Another document's End stands where that document put it.
    pushedEndBeat = -1.0;
    syncAutomationLaneViews();
    repaint();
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
    markerLane->setBounds (0, rulerHeight(), viewportWidth, markerLaneHeight());
    markerLane->setVisible (markerLaneVisible);
    markerLane->setScrollState (horizontalOffsetBeats, pixelsPerBeat);
    markerLane->setSnapEnabled (snapEnabled, snapGridBeats, snapGridIndex == 0);
}
} // namespace kavrodaw::ui
