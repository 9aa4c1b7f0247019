#pragma once

#include "engine/midi/ControlSurfaceProfiles.h"
#include "engine/midi/MidiDeviceManager.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrodaw::control
{
/** The binding a learned message stands for: a note or controller on the learned
    channel and number, from the learned device, read as a position, not inverted. */
MidiBinding bindingFromLearnResult (const MidiLearnResult& result);

/** For every MIDI input (keyed by its identifier), the control-surface
    assignments and the id of the built-in profile last applied to it.

    Read once from the settings file ("midi.controlSurface") at construction and
    saved after every change through the settings store's one locked
    read-modify-write, so other settings are never lost and a settings file that
    does not parse is kept aside, never replaced. Any thread may call it; no lock
    is held while listeners run, and a change made off the message thread reaches
    the listeners later on the message thread.
*/
class MidiMappingStore final
{
public:
    struct DeviceEntry
    {
        juce::String profileId;
        std::vector<Assignment> assignments;
    };

    using Listener = std::function<void (const juce::String& deviceId)>;

    static constexpr const char* settingsKey = "midi.controlSurface";

    MidiMappingStore();
    ~MidiMappingStore();

    /** Posted notifications also check this flag (the owner's lifetime) before they run. */
    void setAliveFlag (std::shared_ptr<const std::atomic<bool>> ownerAlive);

    std::vector<Assignment> getAssignments (const juce::String& deviceId) const;
    void setAssignments (const juce::String& deviceId, std::vector<Assignment> assignments);

    /** Replaces the first assignment with the same action and track index, or appends. */
    void upsertAssignment (const juce::String& deviceId, const Assignment& assignment);

    /** Removes every assignment with this action and track index (a device without an entry: nothing at all). */
    void clearAssignment (const juce::String& deviceId, ControlSurfaceAction action, int trackIndex);

    /** Copies the profile's assignments with every binding's device set to deviceId. */
    void applyProfile (const juce::String& deviceId, const DeviceProfile& profile);

    /** For a device without assignments: applies the profile its name matches and
        returns its id; otherwise (or when none matches) returns the empty string. */
    juce::String autoDetectAndApply (const juce::String& deviceId, const juce::String& deviceName);

    juce::String getProfileId (const juce::String& deviceId) const;
    void setProfileId (const juce::String& deviceId, const juce::String& profileId);

    /** The device identifiers with an entry, in identifier order. */
    juce::StringArray getDeviceIds() const;

    int addListener (Listener listener);
    void removeListener (int id);

    /** The whole "midi.controlSurface" object as it would be saved. */
    juce::var toJson() const;

    /** Reads a "midi.controlSurface" value: anything but an object gives nothing;
        members that are not objects are skipped. */
    static std::map<juce::String, DeviceEntry> parse (const juce::var& json);

private:
    void save();
    void notifyChanged (const juce::String& deviceId);
    bool isListenerRegistered (int id) const;

    mutable std::mutex mapMutex;
    std::map<juce::String, DeviceEntry> devices;

    mutable std::mutex listenerMutex;
    std::vector<std::pair<int, Listener>> listeners;
    int nextListenerId = 1;

    std::shared_ptr<std::atomic<bool>> selfAlive = std::make_shared<std::atomic<bool>> (true);
    std::shared_ptr<const std::atomic<bool>> ownerAlive;

    JUCE_DECLARE_NON_COPYABLE (MidiMappingStore)
};
} // namespace kavrodaw::control
