#include "model/VCAGroup.h"

#include "app/Logger.h"
#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"

namespace kavrodaw::model
{
VCAGroup::VCAGroup()
{
    Logger::info ("VCAGroup created: " + id.toString());
}

VCAGroup::VCAGroup (const juce::String& groupName) : name (NameText::clean (groupName))
{
    Logger::info ("VCAGroup created: " + name + " (" + id.toString() + ")");
}

VCAGroup::~VCAGroup()
{
    Logger::info ("VCAGroup destroyed: " + name + " (" + id.toString() + ")");
}

bool VCAGroup::addLinkedTrack (const juce::Uuid& trackId)
{
    if (hasLinkedTrack (trackId))
        return false;
    linkedTrackIds.push_back (trackId);
    return true;
}

bool VCAGroup::hasLinkedTrack (const juce::Uuid& trackId) const
{
    return std::find (linkedTrackIds.begin(), linkedTrackIds.end(), trackId) != linkedTrackIds.end();
}

bool VCAGroup::removeLinkedTrack (const juce::Uuid& trackId)
{
    const auto it = std::find (linkedTrackIds.begin(), linkedTrackIds.end(), trackId);
    if (it == linkedTrackIds.end())
        return false;
    linkedTrackIds.erase (it);
    return true;
}

AutomationLane* VCAGroup::getVolumeLane() const
{
    for (const auto& lane : lanes)
        if (lane->getTarget().targetType == AutomationTargetType::vcaFader)
            return lane.get();
    return nullptr;
}

AutomationTarget VCAGroup::makeVolumeLaneTarget() const
{
    AutomationTarget t;
    t.targetType = AutomationTargetType::vcaFader;
    t.trackOrBusId = id;
    t.minValue = -60.0f;
    t.maxValue = 12.0f;
    t.defaultValue = 0.0f;
    t.units = "dB";
    return t;
}

AutomationLane* VCAGroup::getOrCreateVolumeLane()
{
    if (auto* lane = getVolumeLane())
        return lane;
    lanes.push_back (std::make_unique<AutomationLane> (makeVolumeLaneTarget()));
    return lanes.back().get();
}

std::vector<AutomationLane*> VCAGroup::getAllLanes() const
{
    std::vector<AutomationLane*> out;
    for (const auto& lane : lanes)
        out.push_back (lane.get());
    return out;
}

juce::ValueTree VCAGroup::toValueTree() const
{
    juce::ValueTree t (ids::VCAGroup);
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::name, name, nullptr);
    t.setProperty (ids::color, (juce::int64) colour.getARGB(), nullptr);
    t.setProperty (ids::faderDb, (double) faderDb, nullptr);
    t.setProperty (ids::parentVcaId, parentVcaId.toString(), nullptr);

    juce::ValueTree linked (ids::LinkedTracks);
    for (const auto& trackId : linkedTrackIds)
    {
        juce::ValueTree ref (ids::TrackRef);
        ref.setProperty (ids::id, trackId.toString(), nullptr);
        linked.appendChild (ref, nullptr);
    }
    t.appendChild (linked, nullptr);

    juce::ValueTree laneList (ids::AutomationLanes);
    for (const auto& lane : lanes)
        laneList.appendChild (lane->toValueTree(), nullptr);
    t.appendChild (laneList, nullptr);
    return t;
}

std::unique_ptr<VCAGroup> VCAGroup::fromValueTree (const juce::ValueTree& t)
{
    auto group = std::make_unique<VCAGroup>();
    const auto storedId = values::readUuid (t, ids::id);
    if (! storedId.isNull())
        group->id = storedId;
    group->name = NameText::clean (values::readString (t, ids::name, "VCA Group"));
    group->colour = juce::Colour ((juce::uint32) values::readInt64 (t, ids::color, (juce::int64) juce::Colours::orange.getARGB()));
    group->faderDb = ranges::decibels (values::readFloat (t, ids::faderDb, 0.0f));
    group->parentVcaId = values::readUuid (t, ids::parentVcaId);

    for (const auto& ref : t.getChildWithName (ids::LinkedTracks))
        group->linkedTrackIds.push_back (values::readUuid (ref, ids::id));

    for (const auto& laneTree : t.getChildWithName (ids::AutomationLanes))
        group->lanes.push_back (std::make_unique<AutomationLane> (AutomationLane::fromValueTree (laneTree)));
    return group;
}
} // namespace kavrodaw::model
