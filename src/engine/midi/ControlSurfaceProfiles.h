#pragma once

#include "engine/midi/ControlSurfaceActions.h"

#include <mutex>
#include <vector>

namespace kavrodaw::control
{
/** A ready-made set of assignments for one kind of controller. The bindings'
    device is empty; applying the profile to a device fills it in. */
struct DeviceProfile
{
    juce::String id;
    juce::String name;
    juce::StringArray deviceNamePatterns;
    std::vector<Assignment> assignments;
};

/** Controllers speaking the Mackie Control Universal protocol ("mcu", 58 assignments). */
DeviceProfile makeMcuProfile();

/** Komplete Kontrol S-Series MK2 keyboards in MIDI mode ("ni-s-series-mk2", 23 assignments). */
DeviceProfile makeKompleteKontrolMk2Profile();

/** The process-wide list of built-in profiles, in registration order. */
class ProfileRegistry final
{
public:
    /** Created thread-safely on first use, holding the Mackie and then the Komplete Kontrol profile. */
    static ProfileRegistry& instance();

    void registerProfile (DeviceProfile profile);

    /** A copy of the profiles in registration order. */
    std::vector<DeviceProfile> getProfiles() const;

    /** The first profile with exactly this id, or null. */
    const DeviceProfile* findById (const juce::String& id) const;

    /** The first profile (in registration order) one of whose patterns, compared
        without case, the device name contains; null when none does. */
    const DeviceProfile* findForDeviceName (const juce::String& deviceName) const;

    ProfileRegistry();

private:
    mutable std::mutex mutex;
    // Profiles are never removed, and a deque-like list of owned nodes keeps the
    // pointers handed out valid while others register.
    std::vector<std::unique_ptr<DeviceProfile>> profiles;
};
} // namespace kavrodaw::control
