#include "model/AutomationLane.h"

#include "model/ModelIds.h"
#include "model/ModelLists.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

#include <algorithm>
#include <cmath>

namespace kavrodaw::model
{
namespace
{
constexpr double sameTimeEpsilon = 1.0e-9;

float shapeSegment (const AutomationPoint& a, const AutomationPoint& b, double time) noexcept
{
    const auto span = b.time - a.time;
    if (span <= 0.0)
        return a.value;

    const auto f = std::clamp ((float) ((time - a.time) / span), 0.0f, 1.0f);
    const auto va = a.value;
    const auto vb = b.value;

    switch (a.curveType)
    {
        case AutomationCurveType::step:
            return va;
        case AutomationCurveType::bezier:
        {
            const auto k = (vb - va) * a.curveTension * 0.25f + (va + vb) * 0.5f;
            const auto g = 1.0f - f;
            return g * g * va + 2.0f * g * f * k + f * f * vb;
        }
        case AutomationCurveType::smoothstep:
            return va + (vb - va) * AutomationLane::smoothstep (f);
        case AutomationCurveType::linear:
        default:
            return AutomationLane::lerp (va, vb, f);
    }
}

bool earlier (const AutomationPoint& p, double time) noexcept { return p.time < time; }
} // namespace

AutomationLane::AutomationLane() = default;

AutomationLane::AutomationLane (const AutomationTarget& t) : target (t) {}

int AutomationLane::addPoint (double time, float value, AutomationCurveType curve, float tension)
{
    const AutomationPoint p { time, ranges::unit (value), curve, ranges::bipolar (tension) };
    const auto it = std::lower_bound (points.begin(), points.end(), time, earlier);
    // Inserted first: the insertion may move the points, so begin() is read after it.
    const auto inserted = points.insert (it, p);
    return (int) std::distance (points.begin(), inserted);
}

void AutomationLane::removePoint (int index)
{
    if (index >= 0 && index < getPointCount())
        points.erase (points.begin() + index);
}

void AutomationLane::movePoint (int index, double time, float value)
{
    if (index < 0 || index >= getPointCount())
        return;
    points[(size_t) index].time = time;
    points[(size_t) index].value = ranges::unit (value);
    std::sort (points.begin(), points.end(),
               [] (const AutomationPoint& a, const AutomationPoint& b) { return a.time < b.time; });
}

void AutomationLane::clearRange (double start, double end)
{
    points.erase (std::remove_if (points.begin(), points.end(),
                                  [&] (const AutomationPoint& p) { return start <= p.time && p.time <= end; }),
                  points.end());
}

const AutomationPoint& AutomationLane::getPoint (int index) const
{
    jassert (index >= 0 && index < getPointCount());
    return points[(size_t) index];
}

AutomationPoint& AutomationLane::getPoint (int index)
{
    jassert (index >= 0 && index < getPointCount());
    return points[(size_t) index];
}

float AutomationLane::valueAtTime (const AutomationPoint* pts, size_t n, float defaultValue, double time) noexcept
{
    if (n == 0)
        return defaultValue;
    if (time <= pts[0].time)
        return pts[0].value;
    if (time >= pts[n - 1].time)
        return pts[n - 1].value;

    const auto* p = std::lower_bound (pts, pts + n, time, earlier);
    if (std::abs (p->time - time) < sameTimeEpsilon)
        return p->value;
    return shapeSegment (*(p - 1), *p, time);
}

float AutomationLane::getValueAtTime (double time) const noexcept
{
    return valueAtTime (points.data(), points.size(), target.defaultValue, time);
}

float AutomationLane::interpolate (const AutomationPoint& a, const AutomationPoint& b, double time) noexcept
{
    return shapeSegment (a, b, time);
}

void AutomationLane::scaleValues (float factor)
{
    for (auto& p : points)
        p.value = ranges::unit (p.value * factor);
}

void AutomationLane::offsetValues (float offset)
{
    for (auto& p : points)
        p.value = ranges::unit (p.value + offset);
}

void AutomationLane::thinPoints (float tolerance)
{
    if (points.size() <= 2 || tolerance <= 0.0f)
        return;

    // Each interior point is judged against its neighbours as they were before
    // the pass, so the decisions are made first and the points compacted after.
    const auto n = points.size();
    std::vector<char> keep (n, 1);
    for (size_t i = 1; i + 1 < n; ++i)
    {
        const auto predicted = shapeSegment (points[i - 1], points[i + 1], points[i].time);
        if (std::abs (predicted - points[i].value) < tolerance)
            keep[i] = 0;
    }

    size_t out = 0;
    for (size_t i = 0; i < n; ++i)
        if (keep[i] != 0)
            points[out++] = points[i];
    points.resize (out);
}

juce::ValueTree AutomationLane::toValueTree() const
{
    juce::ValueTree t (ids::AutomationLane);
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::enabled, enabled, nullptr);
    t.setProperty (ids::visible, visible, nullptr);
    t.setProperty (ids::color, color.toString(), nullptr);
    t.appendChild (target.toValueTree(), nullptr);
    t.appendChild (lists::write (ids::Points, points), nullptr);
    return t;
}

AutomationLane AutomationLane::fromValueTree (const juce::ValueTree& t)
{
    AutomationLane lane;
    lane.id = values::readUuid (t, ids::id);
    lane.enabled = values::readBool (t, ids::enabled, true);
    lane.visible = values::readBool (t, ids::visible, true);
    lane.color = values::readColour (t, ids::color, juce::Colours::orange);

    const auto targetTree = t.getChildWithName (ids::AutomationTarget);
    if (targetTree.isValid())
        lane.target = AutomationTarget::fromValueTree (targetTree);

    lists::read (t, ids::Points, lane.points);

    // The value lookup is a binary search over time; a stable sort keeps the
    // document's order among points at the same time.
    std::stable_sort (lane.points.begin(), lane.points.end(),
                      [] (const AutomationPoint& a, const AutomationPoint& b) { return a.time < b.time; });
    return lane;
}
} // namespace kavrodaw::model
