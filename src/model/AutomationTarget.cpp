#include "model/AutomationTarget.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

namespace kavrodaw::model
{
bool AutomationTarget::drivesInsert() const noexcept
{
    return targetType == AutomationTargetType::pluginParameter && ! pluginInsertId.isNull();
}

bool AutomationTarget::isSameTarget (const AutomationTarget& other) const noexcept
{
    // A lane on an insert stays that insert's wherever the insert moves: the slot it
    // was made for says nothing once both sides know the insert.
    const bool sameInsert = drivesInsert() && other.drivesInsert() ? pluginInsertId == other.pluginInsertId
                                                                   : pluginSlotIndex == other.pluginSlotIndex;
    return targetType == other.targetType
        && trackOrBusId == other.trackOrBusId
        && sameInsert
        && parameterIndex == other.parameterIndex
        && sendIndex == other.sendIndex;
}

juce::String AutomationTarget::getDisplayName() const
{
    switch (targetType)
    {
        case AutomationTargetType::volume: return "Volume";
        case AutomationTargetType::pan:    return "Pan";
        case AutomationTargetType::mute:   return "Mute";
        case AutomationTargetType::midiController:
            return parameterName.isNotEmpty() ? parameterName : "CC " + juce::String (parameterIndex);
        default:
            return parameterName.isNotEmpty() ? parameterName : juce::String ("Param");
    }
}

juce::ValueTree AutomationTarget::toValueTree() const
{
    juce::ValueTree t (ids::AutomationTarget);
    t.setProperty (ids::targetType, (int) targetType, nullptr);
    t.setProperty (ids::trackOrBusId, trackOrBusId.toString(), nullptr);
    t.setProperty (ids::pluginSlotIndex, pluginSlotIndex, nullptr);
    if (drivesInsert())
        t.setProperty (ids::pluginInsertId, pluginInsertId.toString(), nullptr);
    t.setProperty (ids::parameterIndex, parameterIndex, nullptr);
    t.setProperty (ids::parameterName, parameterName, nullptr);
    t.setProperty (ids::sendIndex, sendIndex, nullptr);
    t.setProperty (ids::minValue, (double) minValue, nullptr);
    t.setProperty (ids::maxValue, (double) maxValue, nullptr);
    t.setProperty (ids::defaultValue, (double) defaultValue, nullptr);
    t.setProperty (ids::units, units, nullptr);
    t.setProperty (ids::isDiscrete, isDiscrete, nullptr);
    t.setProperty (ids::stepCount, stepCount, nullptr);
    return t;
}

AutomationTarget AutomationTarget::fromValueTree (const juce::ValueTree& t)
{
    AutomationTarget a;
    a.targetType = (AutomationTargetType) values::readInt (t, ids::targetType, 0);
    a.trackOrBusId = values::readUuid (t, ids::trackOrBusId);
    a.pluginSlotIndex = values::readInt (t, ids::pluginSlotIndex, -1);
    if (a.targetType == AutomationTargetType::pluginParameter)
        a.pluginInsertId = values::readUuid (t, ids::pluginInsertId);
    a.parameterIndex = values::readInt (t, ids::parameterIndex, -1);
    a.parameterName = values::readString (t, ids::parameterName);
    a.sendIndex = values::readInt (t, ids::sendIndex, -1);
    a.minValue = values::readFloat (t, ids::minValue, 0.0f);
    a.maxValue = values::readFloat (t, ids::maxValue, 1.0f);
    a.defaultValue = values::readFloat (t, ids::defaultValue, 0.0f);
    a.units = values::readString (t, ids::units);
    a.isDiscrete = values::readBool (t, ids::isDiscrete, false);
    a.stepCount = std::max (0, values::readInt (t, ids::stepCount, 0));
    return a;
}

juce::ValueTree AutomationPoint::toValueTree() const
{
    juce::ValueTree t (ids::AutomationPoint);
    t.setProperty (ids::time, time, nullptr);
    t.setProperty (ids::value, (double) value, nullptr);
    t.setProperty (ids::curveType, (int) curveType, nullptr);
    t.setProperty (ids::curveTension, (double) curveTension, nullptr);
    return t;
}

AutomationPoint AutomationPoint::fromValueTree (const juce::ValueTree& t)
{
    AutomationPoint p;
    p.time = ranges::beats (values::readDouble (t, ids::time, 0.0));
    p.value = ranges::unit (values::readFloat (t, ids::value, 0.0f));
    p.curveType = (AutomationCurveType) values::readInt (t, ids::curveType, 0);
    p.curveTension = ranges::bipolar (values::readFloat (t, ids::curveTension, 0.0f));
    return p;
}
} // namespace kavrodaw::model
