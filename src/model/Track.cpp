#include "model/Track.h"

#include "model/ModelIds.h"
#include "model/ModelRanges.h"
#include "model/ModelValues.h"
#include "model/OwnedLists.h"

#include <algorithm>

namespace kavrodaw::model
{
namespace
{
template <typename Enum>
Enum readEnum (const juce::ValueTree& t, const juce::Identifier& name, int fallback, int lo, int hi)
{
    const auto v = values::readInt (t, name, fallback);
    return (Enum) (v >= lo && v <= hi ? v : fallback);
}

juce::ValueTree idList (const juce::Identifier& listName, const juce::Identifier& itemName, const std::vector<juce::Uuid>& list)
{
    juce::ValueTree tree (listName);
    for (const auto& id : list)
    {
        juce::ValueTree item (itemName);
        item.setProperty (ids::id, id.toString(), nullptr);
        tree.appendChild (item, nullptr);
    }
    return tree;
}

void readIdList (const juce::ValueTree& parent, const juce::Identifier& listName, std::vector<juce::Uuid>& out)
{
    for (const auto& item : parent.getChildWithName (listName))
        out.push_back (values::readUuid (item, ids::id));
}
} // namespace

Track::Track() = default;

Track::Track (const juce::String& trackName, TrackType trackType) : name (NameText::clean (trackName)), type (trackType) {}

Track::~Track() = default;

//==============================================================================
// The values below are read by the audio thread while the message thread may set
// them: each is a relaxed atomic, stored already brought into its range.
void Track::setVolumeDb (float db) noexcept { volumeDb.store (ranges::finiteOr (db, 0.0f), std::memory_order_relaxed); }
void Track::setPan (float p) noexcept { pan.store (ranges::pan (p), std::memory_order_relaxed); }
void Track::setFilterHPCutoff (float hz) noexcept { filterHPCutoff.store (ranges::filterCutoffHz (hz, 20.0f), std::memory_order_relaxed); }
void Track::setFilterLPCutoff (float hz) noexcept { filterLPCutoff.store (ranges::filterCutoffHz (hz, 20000.0f), std::memory_order_relaxed); }
void Track::setAudioInputChannelLeft (int c) noexcept { audioInputChannelLeft.store (ranges::deviceChannel (c, 0), std::memory_order_relaxed); }
void Track::setAudioInputChannelRight (int c) noexcept { audioInputChannelRight.store (ranges::deviceChannel (c, 0), std::memory_order_relaxed); }
void Track::setMidiInputChannel (int c) noexcept { midiInputChannel.store (ranges::midiInputChannel (c), std::memory_order_relaxed); }
void Track::setMidiOutputChannel (int c) noexcept { midiOutputChannel.store (ranges::midiOutputChannel (c), std::memory_order_relaxed); }
void Track::setExternalAudioReturnLeft (int c) noexcept { externalAudioReturnLeft.store (ranges::deviceChannel (c, -1), std::memory_order_relaxed); }
void Track::setExternalAudioReturnRight (int c) noexcept { externalAudioReturnRight.store (ranges::deviceChannel (c, -1), std::memory_order_relaxed); }
void Track::setExternalLatencyMs (float ms) noexcept { externalLatencyMs.store (ranges::externalLatencyMs (ms), std::memory_order_relaxed); }

void Track::setHeight (int h) noexcept
{
    height = ranges::trackHeight (h);
    switch (height)
    {
        case 32:  heightPreset = TrackHeightPreset::small; break;
        case 64:  heightPreset = TrackHeightPreset::medium; break;
        case 120: heightPreset = TrackHeightPreset::large; break;
        default:  heightPreset = TrackHeightPreset::custom; break;
    }
}

void Track::setHeightPreset (TrackHeightPreset p) noexcept
{
    heightPreset = p;
    switch (p)
    {
        case TrackHeightPreset::small:  height = 32; break;
        case TrackHeightPreset::medium: height = 64; break;
        case TrackHeightPreset::large:  height = 120; break;
        case TrackHeightPreset::custom:
        default: break;
    }
}

//==============================================================================
void Track::addChildTrackId (const juce::Uuid& childId)
{
    if (std::find (childTrackIds.begin(), childTrackIds.end(), childId) == childTrackIds.end())
        childTrackIds.push_back (childId);
}

bool Track::removeChildTrackId (const juce::Uuid& childId)
{
    const auto it = std::find (childTrackIds.begin(), childTrackIds.end(), childId);
    if (it == childTrackIds.end())
        return false;
    childTrackIds.erase (it);
    return true;
}

bool Track::addVCAGroupId (const juce::Uuid& groupId)
{
    if (isInVCAGroup (groupId))
        return false;
    vcaGroupIds.push_back (groupId);
    return true;
}

bool Track::isInVCAGroup (const juce::Uuid& groupId) const
{
    return std::find (vcaGroupIds.begin(), vcaGroupIds.end(), groupId) != vcaGroupIds.end();
}

bool Track::removeVCAGroupId (const juce::Uuid& groupId)
{
    const auto it = std::find (vcaGroupIds.begin(), vcaGroupIds.end(), groupId);
    if (it == vcaGroupIds.end())
        return false;
    vcaGroupIds.erase (it);
    return true;
}

void Track::setInstrumentPlugin (std::unique_ptr<PluginState> state)
{
    instrumentPlugin = std::move (state);
}

//==============================================================================
Clip* Track::addClip (std::unique_ptr<Clip> clip)
{
    if (clip == nullptr)
        return nullptr;
    clips.push_back (std::move (clip));
    return clips.back().get();
}

bool Track::removeClip (juce::Uuid clipId)
{
    const auto before = clips.size();
    clips.erase (std::remove_if (clips.begin(), clips.end(), [&] (const auto& c) { return c->getId() == clipId; }),
                 clips.end());
    return clips.size() != before;
}

std::unique_ptr<Clip> Track::releaseClip (juce::Uuid clipId)
{
    const auto found = std::find_if (clips.begin(), clips.end(), [&] (const auto& c) { return c->getId() == clipId; });
    if (found == clips.end())
        return {};

    auto released = std::move (*found);
    clips.erase (found);
    return released;
}

Clip* Track::getClip (juce::Uuid clipId) const
{
    for (const auto& c : clips)
        if (c->getId() == clipId)
            return c.get();
    return nullptr;
}

Clip* Track::getClip (int i) const
{
    return i >= 0 && i < getNumClips() ? clips[(size_t) i].get() : nullptr;
}

std::vector<Clip*> Track::getClipsInRange (const TimeRange& range) const
{
    std::vector<Clip*> out;
    for (const auto& c : clips)
        if (c->getRange().startBeat < range.endBeat && c->getRange().endBeat > range.startBeat)
            out.push_back (c.get());
    return out;
}

Clip* Track::getClipAt (double beat) const
{
    for (const auto& c : clips)
        if (c->getRange().startBeat <= beat && beat < c->getRange().endBeat)
            return c.get();
    return nullptr;
}

TakeRegion* Track::addTakeRegion (std::unique_ptr<TakeRegion> region)
{
    if (region == nullptr)
        return nullptr;
    takeRegions.push_back (std::move (region));
    return takeRegions.back().get();
}

bool Track::removeTakeRegion (juce::Uuid regionId)
{
    const auto before = takeRegions.size();
    takeRegions.erase (std::remove_if (takeRegions.begin(), takeRegions.end(),
                                       [&] (const auto& r) { return r->getId() == regionId; }),
                       takeRegions.end());
    return takeRegions.size() != before;
}

TakeRegion* Track::getTakeRegion (juce::Uuid regionId) const
{
    for (const auto& r : takeRegions)
        if (r->getId() == regionId)
            return r.get();
    return nullptr;
}

TakeRegion* Track::getTakeRegionAt (double beat) const
{
    for (const auto& r : takeRegions)
        if (r->getPositionBeat() <= beat && beat < r->getPositionBeat() + r->getLengthBeats())
            return r.get();
    return nullptr;
}

PluginState* Track::addPlugin (std::unique_ptr<PluginState> state) { return owned::addPlugin (plugins, std::move (state)); }

void Track::takeLivePluginStates() const
{
    for (const auto& state : plugins)
        if (state != nullptr)
            (void) state->takeLiveState();
    if (instrumentPlugin != nullptr)
        (void) instrumentPlugin->takeLiveState();
}
bool Track::removePlugin (int i) { return owned::removePlugin (plugins, i); }
bool Track::movePlugin (int from, int to) { return owned::movePlugin (plugins, from, to); }
PluginState* Track::getPlugin (int i) const { return owned::getPlugin (plugins, i); }

AutomationLane* Track::getOrCreateLane (const AutomationTarget& target) { return owned::getOrCreateLane (lanes, target); }
AutomationLane* Track::getLane (const AutomationTarget& target) const { return owned::findLane (lanes, target); }
bool Track::removeLane (const AutomationTarget& target) { return owned::removeLane (lanes, target); }
std::vector<AutomationLane*> Track::getAllLanes() const { return owned::allLanes (lanes); }
std::vector<AutomationLane*> Track::getVisibleLanes() const { return owned::visibleLanes (lanes); }

std::vector<AutomationTarget> Track::getAutomatableParameters() const
{
    auto targets = owned::mixerTargets (id);

    const auto filter = [&] (AutomationTargetType t, const char* label, float def)
    {
        AutomationTarget a;
        a.targetType = t;
        a.trackOrBusId = id;
        a.parameterName = label;
        a.minValue = 20.0f;
        a.maxValue = 20000.0f;
        a.defaultValue = def;
        a.units = "Hz";
        return a;
    };
    targets.push_back (filter (AutomationTargetType::highPassCutoff, "HP Cutoff", 20.0f));
    targets.push_back (filter (AutomationTargetType::lowPassCutoff, "LP Cutoff", 20000.0f));

    if (isMidiTrack() || isInstrumentTrack())
    {
        static const std::pair<int, const char*> controllers[] = {
            { 1, "Mod Wheel" }, { 7, "Volume" }, { 10, "Pan" }, { 11, "Expression" },
            { 64, "Sustain" }, { 71, "Resonance" }, { 74, "Filter Cutoff" }
        };
        for (const auto& [cc, label] : controllers)
        {
            AutomationTarget a;
            a.targetType = AutomationTargetType::midiController;
            a.trackOrBusId = id;
            a.pluginSlotIndex = 1;
            a.parameterIndex = cc;
            a.parameterName = "CC " + juce::String (cc) + " - " + label;
            a.minValue = 0.0f;
            a.maxValue = 127.0f;
            a.defaultValue = 0.0f;
            a.isDiscrete = true;
            a.stepCount = 128;
            targets.push_back (a);
        }
    }
    return targets;
}

//==============================================================================
void Track::writeSettingProperties (juce::ValueTree& t) const
{
    t.setProperty (ids::id, id.toString(), nullptr);
    t.setProperty (ids::index, index, nullptr);
    t.setProperty (ids::name, name, nullptr);
    t.setProperty (ids::color, colour.toString(), nullptr);
    t.setProperty (ids::type, (int) getType(), nullptr);
    t.setProperty (ids::channelConfig, channelConfig, nullptr);
    t.setProperty (ids::volumeDb, (double) getVolumeDb(), nullptr);
    t.setProperty (ids::pan, (double) getPan(), nullptr);
    t.setProperty (ids::muted, isMuted(), nullptr);
    t.setProperty (ids::soloed, isSoloed(), nullptr);
    t.setProperty (ids::armed, isArmed(), nullptr);
    t.setProperty (ids::phaseInverted, isPhaseInverted(), nullptr);
    t.setProperty (ids::visible, visible, nullptr);
    t.setProperty (ids::height, height, nullptr);
    t.setProperty (ids::heightPreset, (int) heightPreset, nullptr);
    t.setProperty (ids::automationMode, (int) getAutomationMode(), nullptr);
    t.setProperty (ids::monitorMode, (int) getMonitorMode(), nullptr);
    t.setProperty (ids::audioInputMode, (int) getAudioInputMode(), nullptr);
    t.setProperty (ids::audioInputChannelLeft, getAudioInputChannelLeft(), nullptr);
    t.setProperty (ids::audioInputChannelRight, getAudioInputChannelRight(), nullptr);
    t.setProperty (ids::recordOffsetSamples, getRecordOffsetSamples(), nullptr);
    t.setProperty (ids::filterHPCutoff, (double) getFilterHPCutoff(), nullptr);
    t.setProperty (ids::filterLPCutoff, (double) getFilterLPCutoff(), nullptr);
    t.setProperty (ids::midiInputChannel, getMidiInputChannel(), nullptr);
    t.setProperty (ids::midiInputDevice, midiInputDevice, nullptr);
    t.setProperty (ids::midiOutputTarget, midiOutputTarget.toString(), nullptr);
    t.setProperty (ids::midiOutputChannel, getMidiOutputChannel(), nullptr);
    t.setProperty (ids::midiOutputDevice, midiOutputDevice, nullptr);
    t.setProperty (ids::externalInstrument, isExternalInstrument(), nullptr);
    t.setProperty (ids::externalAudioReturnLeft, getExternalAudioReturnLeft(), nullptr);
    t.setProperty (ids::externalAudioReturnRight, getExternalAudioReturnRight(), nullptr);
    t.setProperty (ids::externalLatencyMs, (double) getExternalLatencyMs(), nullptr);
    t.setProperty (ids::parentTrackId, parentTrackId.toString(), nullptr);
    t.setProperty (ids::folderCollapsed, folderCollapsed, nullptr);
    t.setProperty (ids::folderSummingMode, (int) folderSummingMode, nullptr);
}

juce::ValueTree Track::settingsToValueTree() const
{
    juce::ValueTree t (ids::Track);
    writeSettingProperties (t);
    t.appendChild (routing.toValueTree(), nullptr);
    if (drumMap.has_value())
        t.appendChild (drumMap->toValueTree(), nullptr);
    t.appendChild (idList (ids::ChildTrackIds, ids::Child, childTrackIds), nullptr);
    if (! vcaGroupIds.empty())
        t.appendChild (idList (ids::VCAGroupIds, ids::GroupRef, vcaGroupIds), nullptr);
    return t;
}

juce::ValueTree Track::toValueTree (bool withClips) const
{
    juce::ValueTree t (ids::Track);
    writeSettingProperties (t);

    if (withClips)
    {
        juce::ValueTree clipList (ids::Clips);
        for (const auto& c : clips)
            clipList.appendChild (c->toValueTree(), nullptr);
        t.appendChild (clipList, nullptr);
    }

    if (! takeRegions.empty())
    {
        juce::ValueTree regionList (ids::TakeRegions);
        for (const auto& r : takeRegions)
            regionList.appendChild (r->toValueTree(), nullptr);
        t.appendChild (regionList, nullptr);
    }

    owned::appendChainLanesAndRouting (t, plugins, lanes, routing);

    if (instrumentPlugin != nullptr)
        t.appendChild (instrumentPlugin->toValueTree(), nullptr);
    if (drumMap.has_value())
        t.appendChild (drumMap->toValueTree(), nullptr);

    t.appendChild (idList (ids::ChildTrackIds, ids::Child, childTrackIds), nullptr);
    if (! vcaGroupIds.empty())
        t.appendChild (idList (ids::VCAGroupIds, ids::GroupRef, vcaGroupIds), nullptr);
    return t;
}

std::unique_ptr<Track> Track::fromValueTree (const juce::ValueTree& t)
{
    IdRegistry registry;
    return fromValueTree (t, registry);
}

std::unique_ptr<Track> Track::fromValueTree (const juce::ValueTree& t, IdRegistry& registry)
{
    auto track = std::make_unique<Track>();
    auto& tr = *track;

    // Every number goes through the range its setter uses, so the engine never
    // sees from a file what the model would refuse from a user.
    tr.id = registry.claim (values::readUuid (t, ids::id));
    tr.index = std::max (0, values::readInt (t, ids::index, 0));
    tr.name = NameText::clean (values::readString (t, ids::name, "Untitled Track"));
    tr.colour = values::readColour (t, ids::color, juce::Colour (0xff6a5acd));
    tr.type = readEnum<TrackType> (t, ids::type, 0, 0, 3);
    tr.channelConfig = values::readInt (t, ids::channelConfig, 0);
    tr.volumeDb = ranges::decibels (values::readFloat (t, ids::volumeDb, 0.0f));
    tr.pan = ranges::pan (values::readFloat (t, ids::pan, 0.0f));
    tr.muted = values::readBool (t, ids::muted, false);
    tr.soloed = values::readBool (t, ids::soloed, false);
    tr.armed = values::readBool (t, ids::armed, false);
    tr.phaseInverted = values::readBool (t, ids::phaseInverted, false);
    tr.visible = values::readBool (t, ids::visible, true);
    tr.height = ranges::trackHeight (values::readInt (t, ids::height, 64));
    tr.heightPreset = readEnum<TrackHeightPreset> (t, ids::heightPreset, 1, 0, 3);
    tr.automationMode = readEnum<AutomationMode> (t, ids::automationMode, 0, 0, 4);
    tr.monitorMode = readEnum<MonitorMode> (t, ids::monitorMode, 2, 0, 2);
    tr.audioInputMode = readEnum<AudioInputMode> (t, ids::audioInputMode, 1, 0, 1);
    tr.audioInputChannelLeft = ranges::deviceChannel (values::readInt (t, ids::audioInputChannelLeft, 0), 0);
    tr.audioInputChannelRight = ranges::deviceChannel (values::readInt (t, ids::audioInputChannelRight, 1), 0);
    tr.recordOffsetSamples = values::readInt (t, ids::recordOffsetSamples, 0);
    tr.filterHPCutoff = ranges::filterCutoffHz (values::readFloat (t, ids::filterHPCutoff, 20.0f), 20.0f);
    tr.filterLPCutoff = ranges::filterCutoffHz (values::readFloat (t, ids::filterLPCutoff, 20000.0f), 20000.0f);
    tr.midiInputChannel = ranges::midiInputChannel (values::readInt (t, ids::midiInputChannel, 0));
    tr.midiInputDevice = values::readString (t, ids::midiInputDevice);
    tr.midiOutputTarget = values::readUuid (t, ids::midiOutputTarget);
    tr.midiOutputChannel = ranges::midiOutputChannel (values::readInt (t, ids::midiOutputChannel, 0));
    tr.midiOutputDevice = values::readString (t, ids::midiOutputDevice);
    tr.externalInstrument = values::readBool (t, ids::externalInstrument, false);
    tr.externalAudioReturnLeft = ranges::deviceChannel (values::readInt (t, ids::externalAudioReturnLeft, -1), -1);
    tr.externalAudioReturnRight = ranges::deviceChannel (values::readInt (t, ids::externalAudioReturnRight, -1), -1);
    tr.externalLatencyMs = ranges::externalLatencyMs (values::readFloat (t, ids::externalLatencyMs, 0.0f));
    tr.parentTrackId = values::readUuid (t, ids::parentTrackId);
    tr.folderCollapsed = values::readBool (t, ids::folderCollapsed, false);
    tr.folderSummingMode = readEnum<FolderSummingMode> (t, ids::folderSummingMode, 0, 0, 1);

    for (const auto& c : t.getChildWithName (ids::Clips))
        tr.clips.push_back (std::make_unique<Clip> (Clip::fromValueTree (c, registry)));

    for (const auto& r : t.getChildWithName (ids::TakeRegions))
        tr.takeRegions.push_back (std::make_unique<TakeRegion> (TakeRegion::fromValueTree (r)));

    owned::readChainLanesAndRouting (t, tr.plugins, tr.lanes, tr.routing);
    if (const auto instrumentTree = t.getChildWithName (ids::PluginState); instrumentTree.isValid())
        tr.instrumentPlugin = std::make_unique<PluginState> (PluginState::fromValueTree (instrumentTree));
    if (const auto drumTree = t.getChildWithName (ids::DrumMap); drumTree.isValid())
        tr.drumMap = DrumMap::fromValueTree (drumTree);

    readIdList (t, ids::ChildTrackIds, tr.childTrackIds);
    readIdList (t, ids::VCAGroupIds, tr.vcaGroupIds);
    return track;
}
} // namespace kavrodaw::model
