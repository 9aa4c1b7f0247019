#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kavrodaw::model
{
/** What a lane drives; stored as its number. Values 3, 4, 5, 8 and 9 name no
    target but are kept when a file holds them. */
enum class AutomationTargetType : int
{
    volume = 0,
    pan = 1,
    mute = 2,
    pluginParameter = 6,
    instrumentParameter = 7,
    highPassCutoff = 10,
    lowPassCutoff = 11,
    vcaFader = 12,
    midiController = 13
};

/** How a track or bus plays its automation; stored as its number. Playback skips mode off (4). */
enum class AutomationMode : int
{
    read = 0,
    touch = 1,
    latch = 2,
    write = 3,
    off = 4
};

/** The parameter a lane drives, with its range and display details.

    Two targets are the same target when targetType, trackOrBusId,
    pluginSlotIndex, parameterIndex and sendIndex are equal (isSameTarget); for a
    plug-in parameter the insert's id stands in for the slot when both name one.

    A plug-in parameter lane drives the insert whose id it holds, in whatever slot
    that insert is now; once the insert is gone (removed or replaced) it drives
    nothing. pluginSlotIndex is then only what older readers of the file go by: the
    file holds the insert's slot at the time of writing, and a file that stored only
    a slot has it turned into the id of the insert in that slot when it is read.
*/
struct AutomationTarget
{
    AutomationTargetType targetType = AutomationTargetType::volume;
    juce::Uuid trackOrBusId;
    int pluginSlotIndex = -1;
    /** The insert a plug-in parameter lane drives; null for every other target. */
    juce::Uuid pluginInsertId = juce::Uuid::null();
    int parameterIndex = -1;
    juce::String parameterName;
    int sendIndex = -1;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    juce::String units;
    bool isDiscrete = false;
    int stepCount = 0;

    [[nodiscard]] bool isSameTarget (const AutomationTarget& other) const noexcept;

    /** True for a plug-in parameter target that names its insert by id. */
    [[nodiscard]] bool drivesInsert() const noexcept;

    /** The name a lane header shows. */
    [[nodiscard]] juce::String getDisplayName() const;

    bool operator== (const AutomationTarget&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads an "AutomationTarget" element; non-finite range values take their defaults. */
    [[nodiscard]] static AutomationTarget fromValueTree (const juce::ValueTree& tree);
};

/** The shape of the segment from a point to the next; other values interpolate linearly. */
enum class AutomationCurveType : int
{
    linear = 0,
    step = 1,
    bezier = 2,
    smoothstep = 3
};

/** One breakpoint: time in beats, value 0..1, the curve to the next point and its tension -1..1. */
struct AutomationPoint
{
    double time = 0.0;
    float value = 0.0f;
    AutomationCurveType curveType = AutomationCurveType::linear;
    float curveTension = 0.0f;

    bool operator== (const AutomationPoint&) const = default;

    [[nodiscard]] juce::ValueTree toValueTree() const;

    /** Reads an "AutomationPoint" element, clamping value and tension and replacing non-finite numbers. */
    [[nodiscard]] static AutomationPoint fromValueTree (const juce::ValueTree& tree);
};
} // namespace kavrodaw::model
