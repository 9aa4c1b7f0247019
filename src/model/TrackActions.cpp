#include "model/TrackActions.h"

#include "model/NameRule.h"
#include "model/PluginState.h"
#include "model/ProjectNotify.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace kavrodaw::model
{
//==============================================================================
AddTrackAction::AddTrackAction (Project& p, const juce::String& n, TrackType t)
    : DAWAction ("Add track"), project (p), name (n), type (t)
{
}

AddTrackAction::AddTrackAction (Project& p, const juce::String& n, TrackType t, std::optional<juce::Colour> c,
                                std::optional<int> channel, int index)
    : DAWAction ("Add track"), project (p), name (n), type (t), colour (c), midiInputChannel (channel), insertIndex (index)
{
}

bool AddTrackAction::perform()
{
    if (! createdTrackId.isNull())
    {
        // A redo: the track undo retired comes back as it was.
        if (auto retired = project.takeRetiredTrack (createdTrackId))
        {
            auto* restored = project.insertTrack (std::move (retired), createdTrackIndex);
            createdTrackIndex = restored->getIndex();
            return true;
        }

        return false;
    }

    // The track takes a name no other track has (NameRule), whatever road made the action:
    // a taken name is numbered, a blank one is "Untitled Track".
    auto chosen = NameRule::forTrack (project, name);
    if (chosen.isRefused())
        chosen = NameRule::forTrack (project, "Untitled Track");
    name = chosen.name;

    auto* track = project.addTrack (name, type, insertIndex);
    if (track == nullptr)
        return false;

    if (colour.has_value())
        track->setColor (*colour);

    if (midiInputChannel.has_value())
        track->setMidiInputChannel (*midiInputChannel);

    createdTrackId = track->getId();
    createdTrackIndex = track->getIndex();
    return true;
}

bool AddTrackAction::undo()
{
    if (const auto* track = project.getTrack (createdTrackId))
        createdTrackIndex = track->getIndex();

    return project.removeTrack (createdTrackId);
}

//==============================================================================
MoveTrackAction::MoveTrackAction (Project& p, int from, int to) : DAWAction ("Move track"), project (p), fromIndex (from), toIndex (to) {}

RenameTrackAction::RenameTrackAction (Project& p, const juce::Uuid& id, const juce::String& name)
    : DAWAction ("Rename track"), project (p), trackId (id), newName (name)
{
}

bool RenameTrackAction::apply (const juce::String& name)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    track->setName (name);
    markDirtyAndNotifySettingsOf (project, { trackId });
    return true;
}

bool RenameTrackAction::perform()
{
    const auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    // A redo is held to the rule as the first perform was: a track may have taken the name meanwhile.
    const auto chosen = NameRule::forTrack (project, newName, { trackId });
    if (chosen.isRefused())
        return false; // a blank name: the track keeps its own
    oldName = track->getName();
    return apply (chosen.name);
}

bool RenameTrackAction::undo()
{
    return apply (NameRule::settled (project, NameRule::Kind::track, oldName, {}, { trackId }).name);
}

SetTrackRoutingAction::SetTrackRoutingAction (Project& p, const juce::Uuid& id, RoutingConfig routingBefore, RoutingConfig routingAfter,
                                              const juce::String& descriptionToUse)
    : DAWAction (descriptionToUse), project (p), trackId (id), before (std::move (routingBefore)), after (std::move (routingAfter))
{
}

bool SetTrackRoutingAction::apply (const RoutingConfig& routing)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    track->getRouting() = routing;
    project.markDirty();
    project.sendChangeMessage();
    return true;
}

bool SetTrackRoutingAction::perform() { return apply (after); }
bool SetTrackRoutingAction::undo() { return apply (before); }

//==============================================================================
SetTrackInputAction::Input SetTrackInputAction::Input::of (const Track& track)
{
    return { track.getAudioInputMode(), track.getAudioInputChannelLeft(), track.getAudioInputChannelRight(), track.getMidiInputChannel() };
}

SetTrackInputAction::Input SetTrackInputAction::Input::inStereo (int numChannels) const
{
    if (mode == Track::AudioInputMode::stereo)
        return *this;
    auto stereo = *this;
    stereo.mode = Track::AudioInputMode::stereo;
    stereo.left = juce::jmax (0, left) - juce::jmax (0, left) % 2;
    if (numChannels > 0 && stereo.left + 1 >= numChannels)
        stereo.left = 0;
    stereo.right = stereo.left + 1;
    return stereo;
}

void SetTrackInputAction::Input::applyTo (Track& track) const
{
    track.setAudioInputMode (mode);
    track.setAudioInputChannelLeft (left);
    track.setAudioInputChannelRight (right);
    track.setMidiInputChannel (midiChannel);
}

SetTrackInputAction::SetTrackInputAction (Project& p, const juce::Uuid& id, Input inputBefore, Input inputAfter)
    : DAWAction ("Set input"), project (p), trackId (id), before (inputBefore), after (inputAfter)
{
}

bool SetTrackInputAction::apply (const Input& input)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    input.applyTo (*track);
    project.markDirty();
    project.sendChangeMessage();
    return true;
}

bool SetTrackInputAction::perform() { return apply (after); }
bool SetTrackInputAction::undo() { return apply (before); }

//==============================================================================
SetTrackColourAction::SetTrackColourAction (Project& p, const juce::Uuid& id, juce::Colour c)
    : DAWAction ("Set track color"), project (p), trackId (id), colour (c)
{
}

bool SetTrackColourAction::apply (juce::Colour c)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    track->setColor (c);
    markDirtyAndNotifySettingsOf (project, { trackId });
    return true;
}

bool SetTrackColourAction::perform()
{
    const auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    previous = track->getColor();
    return apply (colour);
}

bool SetTrackColourAction::undo() { return apply (previous); }

//==============================================================================
SetTrackHeightAction::SetTrackHeightAction (Project& p, const juce::Uuid& id, TrackHeightPreset size)
    : SetTrackHeightAction (p, std::vector<juce::Uuid> { id }, size, "Set track size")
{
}

SetTrackHeightAction::SetTrackHeightAction (Project& p, const std::vector<juce::Uuid>& ids, TrackHeightPreset size, const juce::String& name)
    : DAWAction (name), project (p), preset (size)
{
    for (const auto& id : ids)
        tracks.push_back ({ id });
}

bool SetTrackHeightAction::allTracksThere() const
{
    return std::all_of (tracks.begin(), tracks.end(), [this] (const Previous& t) { return project.getTrack (t.trackId) != nullptr; });
}

EditTargets SetTrackHeightAction::getTargets() const
{
    auto targets = EditTargets::parts();
    for (const auto& t : tracks)
        targets.trackSettings (t.trackId);
    return targets;
}

bool SetTrackHeightAction::perform()
{
    if (! allTracksThere())
        return false;
    for (auto& t : tracks)
    {
        auto* track = project.getTrack (t.trackId);
        t.height = track->getHeight();
        t.preset = track->getHeightPreset();
        track->setHeightPreset (preset);
    }
    markDirtyAndNotify (project);
    return true;
}

bool SetTrackHeightAction::undo()
{
    if (! allTracksThere())
        return false;
    for (const auto& t : tracks)
    {
        auto* track = project.getTrack (t.trackId);
        // The height first (it names its own size), then a custom size kept at that height.
        track->setHeight (t.height);
        if (t.preset == TrackHeightPreset::custom)
            track->setHeightPreset (t.preset);
    }
    markDirtyAndNotify (project);
    return true;
}

//==============================================================================
SetInstrumentBypassAction::SetInstrumentBypassAction (Project& p, const juce::Uuid& id, bool shouldBypass)
    : DAWAction (shouldBypass ? "Bypass instrument" : "Enable instrument"), project (p), trackId (id), bypass (shouldBypass)
{
}

bool SetInstrumentBypassAction::apply (bool shouldBypass)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || ! track->setInstrumentBypassed (shouldBypass))
        return false;
    markDirtyAndNotifyInserts (project);
    return true;
}

bool SetInstrumentBypassAction::perform()
{
    const auto* track = project.getTrack (trackId);
    const auto* instrument = track != nullptr ? track->getInstrumentPlugin() : nullptr;
    if (instrument == nullptr)
        return false;
    wasBypassed = instrument->isBypassed();
    return apply (bypass);
}

bool SetInstrumentBypassAction::undo() { return apply (wasBypassed); }

//==============================================================================
SetExternalInstrumentAction::SetExternalInstrumentAction (Project& p, const juce::Uuid& id, bool shouldBeExternal)
    : DAWAction (shouldBeExternal ? "Use external MIDI instrument" : "Use instrument plugin"), project (p), trackId (id),
      external (shouldBeExternal)
{
}

bool SetExternalInstrumentAction::apply (bool shouldBeExternal)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    track->setExternalInstrument (shouldBeExternal);
    markDirtyAndNotify (project);
    return true;
}

bool SetExternalInstrumentAction::perform()
{
    const auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    wasExternal = track->isExternalInstrument();
    return apply (external);
}

bool SetExternalInstrumentAction::undo() { return apply (wasExternal); }

//==============================================================================
SetMidiOutputAction::SetMidiOutputAction (Project& p, const juce::Uuid& id, juce::String d, int c)
    : DAWAction ("Set MIDI output"), project (p), trackId (id), device (std::move (d)), channel (c)
{
}

bool SetMidiOutputAction::apply (const juce::String& d, int c)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    track->setMidiOutputDevice (d);
    track->setMidiOutputChannel (c);
    markDirtyAndNotify (project);
    return true;
}

bool SetMidiOutputAction::perform()
{
    const auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    previousDevice = track->getMidiOutputDevice();
    previousChannel = track->getMidiOutputChannel();
    return apply (device, channel);
}

bool SetMidiOutputAction::undo() { return apply (previousDevice, previousChannel); }

//==============================================================================
SetMonitorModeAction::SetMonitorModeAction (Project& p, const juce::Uuid& id, Track::MonitorMode m)
    : DAWAction ("Set monitoring"), project (p), trackId (id), mode (m)
{
}

bool SetMonitorModeAction::apply (Track::MonitorMode m)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    track->setMonitorMode (m);
    markDirtyAndNotifySettingsOf (project, { trackId });
    return true;
}

bool SetMonitorModeAction::perform()
{
    const auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    previous = track->getMonitorMode();
    return apply (mode);
}

bool SetMonitorModeAction::undo() { return apply (previous); }

//==============================================================================
MoveTrackFilterAction::MoveTrackFilterAction (Project& p, const juce::Uuid& id, Filter f, float value, juce::uint64 gestureNumber)
    : DAWAction ("Move filter"), project (p), trackId (id), filter (f), hz (value), timeStampMs (FaderMoveAction::currentTimeMs()),
      gesture (gestureNumber)
{
}

bool MoveTrackFilterAction::apply (float value)
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || ! std::isfinite (value))
        return false;
    if (filter == Filter::highPass)
        track->setFilterHPCutoff (value);
    else
        track->setFilterLPCutoff (value);
    markDirtyAndNotifySettingsOf (project, { trackId });
    return true;
}

bool MoveTrackFilterAction::perform()
{
    const auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    // The live cutoff is the step's "before", read again on every redo.
    const auto before = filter == Filter::highPass ? track->getFilterHPCutoff() : track->getFilterLPCutoff();
    if (! apply (hz))
        return false;
    previous = before;
    return true;
}

bool MoveTrackFilterAction::undo() { return previous.has_value() && apply (*previous); }

bool MoveTrackFilterAction::canMergeWith (const MoveTrackFilterAction& later) const noexcept
{
    if (later.filter != filter || later.trackId != trackId)
        return false;
    if (gesture != 0 || later.gesture != 0)
        return gesture == later.gesture;
    return later.timeStampMs - timeStampMs <= FaderMoveAction::mergeWindowMs;
}

bool MoveTrackFilterAction::continuesGestureOf (const DAWAction& earlier) const
{
    const auto* move = dynamic_cast<const MoveTrackFilterAction*> (&earlier);
    return move != nullptr && move->canMergeWith (*this);
}

juce::UndoableAction* MoveTrackFilterAction::createCoalescedAction (juce::UndoableAction* nextAction)
{
    auto* later = dynamic_cast<MoveTrackFilterAction*> (nextAction);
    if (later == nullptr || ! previous.has_value() || ! canMergeWith (*later))
        return nullptr;

    // Ownership passes to the undo manager, which asked for the merged action.
    auto* merged = new MoveTrackFilterAction (project, trackId, filter, later->hz, gesture);
    merged->previous = previous;
    merged->timeStampMs = later->timeStampMs;
    return merged;
}

//==============================================================================
RemoveInstrumentAction::RemoveInstrumentAction (Project& p, const juce::Uuid& id) : DAWAction ("Remove instrument"), project (p), trackId (id) {}

bool RemoveInstrumentAction::perform()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || track->getInstrumentPlugin() == nullptr)
        return false;
    // Unloading takes what the plug-in holds into the record first: the undo brings back what was heard.
    track->unloadInstrumentPlugin();
    removed = track->getInstrumentPlugin()->toValueTree();
    track->setInstrumentPlugin (nullptr);
    markDirtyAndNotify (project);
    return true;
}

bool RemoveInstrumentAction::undo()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || ! removed.isValid())
        return false;
    track->setInstrumentPlugin (std::make_unique<PluginState> (PluginState::fromValueTree (removed)));
    markDirtyAndNotify (project);
    return true;
}

//==============================================================================
namespace
{
juce::String loadStepName (const Project& project, const juce::Uuid& trackId)
{
    const auto* track = project.getTrack (trackId);
    return track != nullptr && track->getInstrumentPlugin() != nullptr ? "Replace instrument" : "Load instrument";
}
} // namespace

LoadInstrumentAction::LoadInstrumentAction (Project& p, const juce::Uuid& id, juce::ValueTree chosen, Load loadHook)
    : DAWAction (loadStepName (p, id)), project (p), trackId (id), record (std::move (chosen)), load (std::move (loadHook))
{
}

bool LoadInstrumentAction::perform()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr || ! record.isValid())
        return false;
    // Unloading takes what the plug-in holds into the record first: the undo brings back what was heard.
    track->unloadInstrumentPlugin();
    const auto* had = track->getInstrumentPlugin();
    previous = had != nullptr ? had->toValueTree() : juce::ValueTree();
    track->setInstrumentPlugin (std::make_unique<PluginState> (PluginState::fromValueTree (record)));
    markDirtyAndNotify (project);
    if (load != nullptr)
        (void) load (*track); // a plug-in that does not load keeps its record, shown as not loaded
    return true;
}

bool LoadInstrumentAction::undo()
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return false;
    track->unloadInstrumentPlugin();
    track->setInstrumentPlugin (previous.isValid() ? std::make_unique<PluginState> (PluginState::fromValueTree (previous)) : nullptr);
    markDirtyAndNotify (project);
    return true;
}

bool MoveTrackAction::perform()
{
    project.moveTrack (fromIndex, toIndex);
    return true;
}

bool MoveTrackAction::undo()
{
    const int landedAt = juce::jlimit (0, juce::jmax (0, project.getNumTracks() - 1), toIndex);
    project.moveTrack (landedAt, fromIndex);
    return true;
}

//==============================================================================
SetTrackPropertyAction::SetTrackPropertyAction (Project& p, Track& t, Property prop, double value)
    : SetTrackPropertyAction ("Set track property", p, t, prop, value)
{
}

SetTrackPropertyAction::SetTrackPropertyAction (const juce::String& descriptionToUse, Project& p, Track& t, Property prop,
                                                double value)
    : DAWAction (descriptionToUse), project (p), track (t), property (prop), newValue (value)
{
}

double SetTrackPropertyAction::readValue (const Track& t, int prop)
{
    switch (prop)
    {
        case mute:   return t.isMuted() ? 1.0 : 0.0;
        case solo:   return t.isSoloed() ? 1.0 : 0.0;
        case arm:    return t.isArmed() ? 1.0 : 0.0;
        case volume: return (double) t.getVolumeDb();
        case pan:    return (double) t.getPan();
        default:     return 0.0;
    }
}

void SetTrackPropertyAction::applyValue (Track& t, int prop, double value)
{
    switch (prop)
    {
        case mute:   t.setMuted (value >= 0.5); break;
        case solo:   t.setSoloed (value >= 0.5); break;
        case arm:    t.setArmed (value >= 0.5); break;
        case volume: t.setVolumeDb ((float) value); break;
        case pan:    t.setPan ((float) value); break;
        default:     break;
    }
}

void SetTrackPropertyAction::applyAndNotify (double value)
{
    applyValue (track, property, value);

    if (property >= mute && property <= pan)
    {
        project.markDirty();
        // A level or a pan shows in the mixer and the headers only; the views that draw
        // neither need not redraw for each move of a drag. A mute, solo or arm is the track's
        // own: what shows that track alone redraws.
        if (property == volume || property == pan)
            project.sendLevelChangeMessage();
        else
            project.sendTrackSettingsChangeMessage ({ track.getId() });
    }
}

bool SetTrackPropertyAction::perform()
{
    oldValue = readValue (track, property);
    applyAndNotify (newValue);
    return true;
}

bool SetTrackPropertyAction::undo()
{
    applyAndNotify (oldValue);
    return true;
}

//==============================================================================
namespace
{
std::atomic<FaderMoveAction::Clock> faderClock { nullptr };

juce::uint32 readFaderClock()
{
    if (auto clock = faderClock.load())
        return clock();

    return juce::Time::getMillisecondCounter();
}
} // namespace

void FaderMoveAction::setClockForTesting (Clock clock)
{
    faderClock = clock;
}

juce::uint32 FaderMoveAction::currentTimeMs()
{
    return readFaderClock();
}

FaderMoveAction::FaderMoveAction (Project& p, Track& t, Property prop, double value, juce::uint64 gestureNumber)
    : SetTrackPropertyAction ("Move fader", p, t, prop, value), timeStampMs (readFaderClock()), gesture (gestureNumber)
{
}

FaderMoveAction::FaderMoveAction (Project& p, Track& t, Property prop, double oldV, double newV, juce::uint32 timeStamp,
                                  juce::uint64 gestureNumber)
    : SetTrackPropertyAction ("Move fader", p, t, prop, newV), timeStampMs (timeStamp), gesture (gestureNumber)
{
    oldValue = oldV;
}

juce::uint64 FaderMoveAction::newGesture() noexcept
{
    static juce::uint64 last = 0;
    return ++last;
}

bool FaderMoveAction::canMergeWith (const FaderMoveAction& later) const
{
    if (&later.track != &track || later.property != property)
        return false;
    if (gesture != 0 || later.gesture != 0)
        return gesture == later.gesture;
    return later.timeStampMs <= (juce::uint32) (timeStampMs + mergeWindowMs);
}

bool FaderMoveAction::continuesGestureOf (const DAWAction& earlier) const
{
    const auto* move = dynamic_cast<const FaderMoveAction*> (&earlier);
    return move != nullptr && move->canMergeWith (*this);
}

juce::UndoableAction* FaderMoveAction::createCoalescedAction (juce::UndoableAction* nextAction)
{
    auto* later = dynamic_cast<FaderMoveAction*> (nextAction);
    if (later == nullptr || ! canMergeWith (*later))
        return nullptr;

    // Ownership passes to the undo manager, which asked for the merged action.
    return new FaderMoveAction (project, track, property, oldValue, later->newValue, later->timeStampMs, gesture);
}
} // namespace kavrodaw::model
