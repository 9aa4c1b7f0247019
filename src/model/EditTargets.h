#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kavrodaw::model
{
/** What of the project an action's perform may change: the parts the action executor reads
    before and after the perform to tell whether it changed anything (Project::snapshotContent).
    By default the whole project, plug-in states and all; an action that knows what it reaches
    names only that, so that judging it costs what it touches and reads no plug-in it does not
    touch. Whatever else such an action changes, it changes something among the parts it names
    whenever it changes anything. A part named that is missing reads as missing, so an object
    that comes or goes shows as a change.
*/
class EditTargets final
{
public:
    /** Everything the project saves, every plug-in's live state included. */
    static EditTargets wholeProject() { return EditTargets (true); }
    /** Nothing yet: the parts are added with the calls below. */
    static EditTargets parts() { return EditTargets (false); }

    /** The track's own settings: its name, level, pan, mute, solo, arm, modes, routing, folder
        and group membership and drum map; neither its clips nor its plug-ins. */
    EditTargets& trackSettings (const juce::Uuid& trackId) { return add (trackSettingIds, trackId); }
    /** The track's clips (compared as data) and take regions. */
    EditTargets& trackClips (const juce::Uuid& trackId) { return add (trackClipIds, trackId); }
    /** The track's insert chain, instrument and automation lanes, each plug-in's live state read. */
    EditTargets& trackPlugins (const juce::Uuid& trackId) { return add (trackPluginIds, trackId); }
    /** The track's automation lanes alone (what an automation point edits): no plug-in is read. */
    EditTargets& trackLanes (const juce::Uuid& trackId) { return add (trackLaneIds, trackId); }
    /** One plug-in record of the track (an insert or its instrument, by the record's id), its
        live state read: for an edit of that plug-in's state alone, which reads no other plug-in
        of the chain. */
    EditTargets& trackPlugin (const juce::Uuid& trackId, const juce::Uuid& stateId)
    {
        if (std::find (trackPluginRecords.begin(), trackPluginRecords.end(), std::make_pair (trackId, stateId)) == trackPluginRecords.end())
            trackPluginRecords.emplace_back (trackId, stateId);
        return *this;
    }
    /** The bus's own settings (the null id: the master bus's): level, pan, mute, solo, routing;
        not its plug-ins. */
    EditTargets& busSettings (const juce::Uuid& busId) { return add (busSettingIds, busId); }
    /** The bus's insert chain and automation lanes (the null id: the master bus's), each
        plug-in's live state read. */
    EditTargets& busPlugins (const juce::Uuid& busId) { return add (busPluginIds, busId); }
    /** What belongs to the project as a whole: metadata, transport settings, tempo map, markers,
        patterns, mappings and VCA groups; no track and no bus. */
    EditTargets& projectSettings()
    {
        settings = true;
        return *this;
    }
    /** The track list's order and membership (ids in order). */
    EditTargets& trackList()
    {
        trackOrder = true;
        return *this;
    }
    /** The bus list's order and membership (ids in order), the master bus aside. */
    EditTargets& busList()
    {
        busOrder = true;
        return *this;
    }

    /** Every part the other names as well (the whole project when the other is it): what an
        action made of several parts may change. */
    EditTargets& include (const EditTargets& other)
    {
        whole = whole || other.whole;
        for (const auto& id : other.trackSettingIds)
            add (trackSettingIds, id);
        for (const auto& id : other.trackClipIds)
            add (trackClipIds, id);
        for (const auto& id : other.trackPluginIds)
            add (trackPluginIds, id);
        for (const auto& id : other.trackLaneIds)
            add (trackLaneIds, id);
        for (const auto& id : other.busSettingIds)
            add (busSettingIds, id);
        for (const auto& id : other.busPluginIds)
            add (busPluginIds, id);
        for (const auto& record : other.trackPluginRecords)
            if (std::find (trackPluginRecords.begin(), trackPluginRecords.end(), record) == trackPluginRecords.end())
                trackPluginRecords.push_back (record);
        settings = settings || other.settings;
        trackOrder = trackOrder || other.trackOrder;
        busOrder = busOrder || other.busOrder;
        return *this;
    }

    [[nodiscard]] bool isWholeProject() const noexcept { return whole; }

    std::vector<juce::Uuid> trackSettingIds, trackClipIds, trackPluginIds, trackLaneIds, busSettingIds, busPluginIds;
    /** trackPlugin's parts: the track's id and the record's. */
    std::vector<std::pair<juce::Uuid, juce::Uuid>> trackPluginRecords;
    bool settings = false, trackOrder = false, busOrder = false;

private:
    explicit EditTargets (bool wholeProjectToUse) : whole (wholeProjectToUse) {}

    EditTargets& add (std::vector<juce::Uuid>& list, const juce::Uuid& id)
    {
        if (std::find (list.begin(), list.end(), id) == list.end())
            list.push_back (id);
        return *this;
    }

    bool whole;
};
} // namespace kavrodaw::model
