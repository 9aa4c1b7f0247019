#pragma once

#include "model/AutomationTarget.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kavrodaw::model
{
/** The time-ordered breakpoints of one automation target.

    Message thread only; playback works from copies. The operations keep the
    points sorted by time, and reading sorts them too (stably), so the binary
    search of getValueAtTime always holds.
*/
class AutomationLane final
{
public:
    AutomationLane();
    explicit AutomationLane (const AutomationTarget& target);

    [[nodiscard]] juce::Uuid getId() const noexcept { return id; }
    [[nodiscard]] const AutomationTarget& getTarget() const noexcept { return target; }
    void setTarget (const AutomationTarget& t) { target = t; }
    [[nodiscard]] bool isEnabled() const noexcept { return enabled; }
    void setEnabled (bool e) noexcept { enabled = e; }
    [[nodiscard]] bool isVisible() const noexcept { return visible; }
    void setVisible (bool v) noexcept { visible = v; }
    [[nodiscard]] juce::Colour getColor() const noexcept { return color; }
    void setColor (juce::Colour c) noexcept { color = c; }

    /** Inserts a point before every point at or after its time; value clamped to 0..1, tension to -1..1. */
    int addPoint (double time, float value, AutomationCurveType curve = AutomationCurveType::linear, float tension = 0.0f);
    void removePoint (int index);
    void movePoint (int index, double time, float value);
    void clearRange (double start, double end);
    void clearAll() { points.clear(); }
    [[nodiscard]] int getPointCount() const noexcept { return (int) points.size(); }

    /** The point at the index; the index must be in range (asserted). */
    [[nodiscard]] const AutomationPoint& getPoint (int index) const;
    [[nodiscard]] AutomationPoint& getPoint (int index);
    [[nodiscard]] const std::vector<AutomationPoint>& getPoints() const noexcept { return points; }

    /** The lane's value at a time in beats: the target's default without points. */
    [[nodiscard]] float getValueAtTime (double time) const noexcept;

    /** The value between a and b at the time, shaped by a's curve. */
    [[nodiscard]] static float interpolate (const AutomationPoint& a, const AutomationPoint& b, double time) noexcept;

    /** Value of the points' curve at a time, for a sorted point array (shared with playback). */
    [[nodiscard]] static float valueAtTime (const AutomationPoint* points, size_t numPoints, float defaultValue, double time) noexcept;

    void scaleValues (float factor);
    void offsetValues (float offset);
    void thinPoints (float tolerance);

    [[nodiscard]] static float lerp (float a, float b, float t) noexcept { return a + (b - a) * t; }
    [[nodiscard]] static float smoothstep (float t) noexcept { return t * t * (3.0f - 2.0f * t); }

    [[nodiscard]] juce::ValueTree toValueTree() const;
    [[nodiscard]] static AutomationLane fromValueTree (const juce::ValueTree& tree);

    bool operator== (const AutomationLane&) const = default;

private:
    juce::Uuid id = juce::Uuid::null();
    AutomationTarget target;
    std::vector<AutomationPoint> points;
    bool enabled = true;
    bool visible = true;
    juce::Colour color { juce::Colours::orange };
};
} // namespace kavrodaw::model
