#include "ui/tracks/AutomationLaneView.h"

#include "model/ActionExecutor.h"
#include "model/MarkerActions.h"
#include "model/Track.h"
#include "ui/Theme.h"
#include "ui/tracks/AutomationLaneName.h"

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    constexpr int hitRadius = 6;

    float curveValue (const model::AutomationPoint& a, const model::AutomationPoint& b, double beat) noexcept
    {
        const auto span = b.time - a.time;
        auto w = span <= 1.0e-9 ? 0.0f : (float) juce::jlimit (0.0, 1.0, (beat - a.time) / span);
        const auto va = a.value, vb = b.value;
        switch (a.curveType)
        {
            case model::AutomationCurveType::step: return va;
            case model::AutomationCurveType::bezier:
            {
                const auto c = (va + vb) * 0.5f + (vb - va) * a.curveTension * 0.25f;
                return (1.0f - w) * (1.0f - w) * va + 2.0f * (1.0f - w) * w * c + w * w * vb;
            }
            case model::AutomationCurveType::smoothstep: return va + (vb - va) * w * w * (3.0f - 2.0f * w);
            case model::AutomationCurveType::linear:
            default: return va + w * (vb - va);
        }
    }
} // namespace

AutomationLaneView::AutomationLaneView (model::Project& p, const model::AutomationLane& l, juce::Uuid track)
    : project (p), target (l.getTarget()), trackId (track)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

AutomationLaneView::~AutomationLaneView() = default;

juce::String AutomationLaneView::targetLabel() const
{
    switch ((int) target.targetType)
    {
        case 0: return "Volume";
        case 1: return "Pan";
        case 2: return "Mute";
        case 3: return "Send";
        case 6:
        {
            // The same words as the lane's header in the track list: which insert, or that it is gone.
            const auto name = target.parameterName.isNotEmpty() ? target.parameterName : "Param " + juce::String (target.parameterIndex);
            const auto* track = project.getTrack (trackId);
            return track != nullptr ? name + automationLaneInsertNote (*track, target) : name;
        }
        case 7:
            return target.parameterName.isNotEmpty() ? target.parameterName
                                                     : "Param " + juce::String (target.parameterIndex);
        default: return "Automation";
    }
}

void AutomationLaneView::updateViewState (double ppb, double scrollBeats)
{
    if (ppb == pixelsPerBeat && scrollBeats == scrollOffset)
        return;
    pixelsPerBeat = ppb;
    scrollOffset = scrollBeats;
    repaint();
}

void AutomationLaneView::insertsChanged()
{
    if (target.drivesInsert())
        repaint (labelBounds());
}

juce::Rectangle<int> AutomationLaneView::labelBounds() const noexcept
{
    return { 4, 2, juce::jmax (80, juce::jmin (getWidth() - 8, 260)), 14 };
}

double AutomationLaneView::beatAtX (int x) const noexcept { return x / pixelsPerBeat + scrollOffset; }

int AutomationLaneView::xAtBeat (double beat) const noexcept { return (int) ((beat - scrollOffset) * pixelsPerBeat); }

float AutomationLaneView::yToNormalized (int y) const noexcept
{
    if (getHeight() < 17)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, 1.0f - (float) (y - 8) / (float) (getHeight() - 16));
}

int AutomationLaneView::normalizedToY (float value) const noexcept
{
    return (int) ((float) (getHeight() - 16) * (1.0f - value)) + 8;
}

double AutomationLaneView::snapBeat (double beat) const { return snapFunction ? snapFunction (beat) : beat; }

bool AutomationLaneView::showsLane (juce::Uuid track, const model::AutomationTarget& laneTarget) const noexcept
{
    return track == trackId && laneTarget.isSameTarget (target);
}

int AutomationLaneView::findPointNear (int x, int y, int radius) const
{
    const auto* modelLane = findModelLane();
    if (modelLane == nullptr)
        return -1;
    int best = -1;
    auto bestDistance = (juce::int64) radius * radius;
    const auto& points = modelLane->getPoints();
    for (int i = 0; i < (int) points.size(); ++i)
    {
        const auto dx = (juce::int64) (xAtBeat (points[(size_t) i].time) - x);
        const auto dy = (juce::int64) (normalizedToY (points[(size_t) i].value) - y);
        const auto d = dx * dx + dy * dy;
        if (d < bestDistance || (d == bestDistance && best < 0))
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

model::AutomationLane* AutomationLaneView::findModelLane() const
{
    auto* track = project.getTrack (trackId);
    return track != nullptr ? track->getLane (target) : nullptr;
}

//==============================================================================
void AutomationLaneView::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto w = getWidth(), h = getHeight();

    g.fillAll (theme.windowBackground.withMultipliedAlpha (0.85f));
    g.setColour (theme.border.withMultipliedAlpha (0.5f));
    g.fillRect (0, 0, w, 1);
    g.setColour (theme.border);
    g.fillRect (0, h - 1, w, 1);

    g.setColour (theme.textMuted);
    g.setFont (theme.typography.tiny.withHeight (11.0f));
    // Worked out as it is drawn: the note on the lane's insert follows the chain's edits.
    g.drawText (targetLabel(), labelBounds(), juce::Justification::topLeft, true);

    const auto* modelLane = findModelLane();
    if (modelLane == nullptr)
        return;
    const auto& points = modelLane->getPoints();
    if (points.empty())
    {
        const auto& shown = modelLane->getTarget();
        const auto range = shown.maxValue - shown.minValue;
        const auto norm = range > 0.000001f ? juce::jlimit (0.0f, 1.0f, (shown.defaultValue - shown.minValue) / range) : 0.0f;
        g.setColour (theme.accent.withMultipliedAlpha (0.3f));
        g.fillRect (0, normalizedToY (norm), w, 1);
        return;
    }

    // One pass over the columns and one over the points: the segment search resumes where it stopped.
    juce::Path curve;
    size_t segment = 0;
    const auto n = points.size();
    for (int x = 0; x <= w; ++x)
    {
        const auto beat = x / pixelsPerBeat + scrollOffset;
        float v;
        if (beat <= points.front().time)
            v = points.front().value;
        else if (beat >= points.back().time)
            v = points.back().value;
        else
        {
            while (segment + 1 < n && points[segment + 1].time < beat)
                ++segment;
            v = curveValue (points[segment], points[segment + 1], beat);
        }
        const auto y = (float) normalizedToY (v);
        if (x == 0)
            curve.startNewSubPath (0.0f, y);
        else
            curve.lineTo ((float) x, y);
    }
    curve.lineTo ((float) w, (float) h);
    curve.lineTo (0.0f, (float) h);
    curve.closeSubPath();
    g.setColour (theme.accent.withMultipliedAlpha (0.08f));
    g.fillPath (curve);
    g.setColour (theme.accent.withMultipliedAlpha (0.7f));
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    // Handles sit on whole pixels, so at one physical pixel per unit a stamp of the
    // handle is exactly the drawn circle; scaled contexts draw each one.
    const auto stamp = std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) < 1.0e-6f;
    for (int i = 0; i < (int) n; ++i)
    {
        const auto& p = points[(size_t) i];
        const auto x = xAtBeat (p.time);
        if (x < -4 || x > w + 4)
            continue;
        const auto top = (int) ((1.0f - p.value) * (float) (h - 16)) + 4;
        const auto fill = i == dragIndex ? theme.accent.brighter (0.4f) : theme.accent;
        if (stamp)
        {
            g.setOpacity (1.0f);
            g.drawImageAt (handleImage (i == dragIndex, fill), x - 4, top);
            continue;
        }
        g.setColour (fill);
        g.fillEllipse ((float) (x - 4), (float) top, 8.0f, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawEllipse ((float) x - 3.5f, (float) top + 0.5f, 7.0f, 7.0f, 1.0f);
    }
}

const juce::Image& AutomationLaneView::handleImage (bool dragged, juce::Colour fill)
{
    auto& image = handleImages[dragged ? 1 : 0];
    auto& colour = handleColours[dragged ? 1 : 0];
    if (! image.isValid() || colour != fill)
    {
        colour = fill;
        image = juce::Image (juce::Image::ARGB, 9, 9, true);
        juce::Graphics g (image);
        g.setColour (fill);
        g.fillEllipse (0.0f, 0.0f, 8.0f, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawEllipse (0.5f, 0.5f, 7.0f, 7.0f, 1.0f);
    }
    return image;
}

//==============================================================================
juce::PopupMenu AutomationLaneView::buildPointMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Delete Point");
    menu.addSeparator();
    menu.addItem (10, "Linear");
    menu.addItem (11, "Stepped");
    menu.addItem (12, "S-Curve");
    return menu;
}

void AutomationLaneView::deletePoint (int index)
{
    auto* modelLane = findModelLane();
    if (modelLane == nullptr || index < 0 || index >= modelLane->getPointCount())
        return;
    if (actionExecutor != nullptr)
    {
        (void) actionExecutor->perform (
            std::make_unique<model::DeleteAutomationPointAction> (project, trackId, target, index));
    }
    else
    {
        modelLane->removePoint (index);
        project.sendChangeMessage();
    }
}

void AutomationLaneView::applyPointMenuResult (int result, int pointIndex)
{
    if (result == 0)
        return;
    auto* modelLane = findModelLane();
    if (modelLane == nullptr || pointIndex < 0 || pointIndex >= modelLane->getPointCount())
        return;

    if (result == 1)
    {
        deletePoint (pointIndex);
        repaint();
        return;
    }

    model::AutomationCurveType curve;
    switch (result)
    {
        case 10: curve = model::AutomationCurveType::linear; break;
        case 11: curve = model::AutomationCurveType::step; break;
        case 12: curve = model::AutomationCurveType::smoothstep; break;
        default: return;
    }
    modelLane->getPoint (pointIndex).curveType = curve;
    project.sendChangeMessage();
    repaint();
}

void AutomationLaneView::mouseDown (const juce::MouseEvent& e)
{
    const auto hit = findPointNear (e.x, e.y, hitRadius);

    if (e.mods.isPopupMenu())
    {
        if (hit < 0)
            return;
        juce::Component::SafePointer<AutomationLaneView> safeThis (this);
        const auto screen = localPointToGlobal (e.getPosition());
        buildPointMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                                        [safeThis, hit] (int result)
                                        {
                                            // A view rebuilt by its owner while the menu was open is gone: nothing to do.
                                            if (safeThis != nullptr)
                                                safeThis->applyPointMenuResult (result, hit);
                                        });
        return;
    }

    if (e.mods.isAltDown())
    {
        if (hit >= 0)
        {
            deletePoint (hit);
            repaint();
        }
        return;
    }

    if (hit >= 0)
    {
        // findPointNear found the point in the model's lane, so the lane is there.
        dragIndex = hit;
        const auto& p = findModelLane()->getPoint (hit);
        dragStartTime = dragCurrentTime = p.time;
        dragStartValue = dragCurrentValue = p.value;
        moved = false;
        return;
    }

    dragIndex = -1;
    const auto beat = snapBeat (beatAtX (e.x));
    const auto value = yToNormalized (e.y);
    if (actionExecutor != nullptr)
    {
        (void) actionExecutor->perform (
            std::make_unique<model::AddAutomationPointAction> (project, trackId, target, beat, value));
    }
    else if (auto* track = project.getTrack (trackId))
    {
        if (auto* modelLane = track->getOrCreateLane (target))
        {
            modelLane->addPoint (beat, value, model::AutomationCurveType::linear, 0.0f);
            project.sendChangeMessage();
        }
    }
    repaint();
}

void AutomationLaneView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragIndex < 0)
        return;

    const auto beat = snapBeat (e.x / pixelsPerBeat + scrollOffset);
    const auto value = yToNormalized (e.y);
    auto* modelLane = findModelLane();
    if (modelLane == nullptr || dragIndex >= modelLane->getPointCount())
        return;

    const auto clamped = juce::jlimit (0.0f, 1.0f, value);
    modelLane->movePoint (dragIndex, beat, clamped);

    // The lane re-sorts after a move: follow the moved point to its new index, so
    // the next step and the committed action address the same point.
    int follow = -1;
    const auto& points = modelLane->getPoints();
    for (int i = 0; i < (int) points.size(); ++i)
        if (points[(size_t) i].time == beat && points[(size_t) i].value == clamped
            && (follow < 0 || std::abs (i - dragIndex) < std::abs (follow - dragIndex)))
            follow = i;
    if (follow >= 0)
        dragIndex = follow;

    dragCurrentTime = beat;
    dragCurrentValue = clamped;
    moved = true;
    repaint();
}

void AutomationLaneView::mouseUp (const juce::MouseEvent&)
{
    if (dragIndex >= 0 && moved)
    {
        if (actionExecutor != nullptr)
            (void) actionExecutor->perform (std::make_unique<model::MoveAutomationPointAction> (
                project, trackId, target, dragIndex, dragStartTime, dragStartValue, dragCurrentTime,
                dragCurrentValue));
        else
            project.sendChangeMessage();
    }
    dragIndex = -1;
    moved = false;
}

void AutomationLaneView::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (findPointNear (e.x, e.y, hitRadius) >= 0 ? juce::MouseCursor::PointingHandCursor
                                                             : juce::MouseCursor::CrosshairCursor);
}
} // namespace kavrodaw::ui
