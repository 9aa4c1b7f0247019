#include "engine/midi/MidiMappingStore.h"

#include "app/AppSettings.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::control
{
MidiBinding bindingFromLearnResult (const MidiLearnResult& result)
{
    MidiBinding b;
    b.device = result.deviceId;
    b.channel = result.channel;
    b.type = result.isController ? MidiBindingType::controller : MidiBindingType::note;
    b.number = result.number;
    return b;
}

MidiMappingStore::MidiMappingStore()
{
    auto loaded = parse (AppSettings::loadRoot().getProperty (settingsKey, juce::var()));
    const std::lock_guard<std::mutex> g (mapMutex);
    devices = std::move (loaded);
}

MidiMappingStore::~MidiMappingStore()
{
    selfAlive->store (false);
}

void MidiMappingStore::setAliveFlag (std::shared_ptr<const std::atomic<bool>> alive)
{
    const std::lock_guard<std::mutex> g (listenerMutex);
    ownerAlive = std::move (alive);
}

std::map<juce::String, MidiMappingStore::DeviceEntry> MidiMappingStore::parse (const juce::var& json)
{
    std::map<juce::String, DeviceEntry> result;
    auto* object = json.getDynamicObject();
    if (object == nullptr)
        return result;

    for (const auto& member : object->getProperties())
    {
        if (member.value.getDynamicObject() == nullptr)
            continue;

        DeviceEntry entry;
        entry.profileId = member.value.getProperty ("profileId", juce::var()).toString();
        if (const auto* list = member.value.getProperty ("assignments", juce::var()).getArray())
            for (const auto& item : *list)
                entry.assignments.push_back (Assignment::fromJson (item));

        result[member.name.toString()] = std::move (entry);
    }
    return result;
}

juce::var MidiMappingStore::toJson() const
{
    auto* root = new juce::DynamicObject();
    const std::lock_guard<std::mutex> g (mapMutex);
    for (const auto& [id, entry] : devices)
    {
        auto* device = new juce::DynamicObject();
        device->setProperty ("profileId", entry.profileId);
        juce::Array<juce::var> list;
        for (const auto& a : entry.assignments)
            list.add (a.toJson());
        device->setProperty ("assignments", list);
        root->setProperty (id, juce::var (device));
    }
    return juce::var (root);
}

//==============================================================================
std::vector<Assignment> MidiMappingStore::getAssignments (const juce::String& deviceId) const
{
    const std::lock_guard<std::mutex> g (mapMutex);
    const auto it = devices.find (deviceId);
    return it != devices.end() ? it->second.assignments : std::vector<Assignment>();
}

void MidiMappingStore::setAssignments (const juce::String& deviceId, std::vector<Assignment> assignments)
{
    {
        const std::lock_guard<std::mutex> g (mapMutex);
        devices[deviceId].assignments = std::move (assignments);
    }
    save();
    notifyChanged (deviceId);
}

void MidiMappingStore::upsertAssignment (const juce::String& deviceId, const Assignment& assignment)
{
    {
        const std::lock_guard<std::mutex> g (mapMutex);
        auto& list = devices[deviceId].assignments;
        const auto it = std::find_if (list.begin(), list.end(), [&] (const Assignment& a)
                                      { return a.action == assignment.action && a.trackIndex == assignment.trackIndex; });
        if (it != list.end())
            *it = assignment;
        else
            list.push_back (assignment);
    }
    save();
    notifyChanged (deviceId);
}

void MidiMappingStore::clearAssignment (const juce::String& deviceId, ControlSurfaceAction action, int trackIndex)
{
    {
        const std::lock_guard<std::mutex> g (mapMutex);
        const auto it = devices.find (deviceId);
        if (it == devices.end())
            return;

        auto& list = it->second.assignments;
        list.erase (std::remove_if (list.begin(), list.end(), [&] (const Assignment& a)
                                    { return a.action == action && a.trackIndex == trackIndex; }),
                    list.end());
    }
    save();
    notifyChanged (deviceId);
}

void MidiMappingStore::applyProfile (const juce::String& deviceId, const DeviceProfile& profile)
{
    auto assignments = profile.assignments;
    for (auto& a : assignments)
        a.binding.device = deviceId;

    {
        const std::lock_guard<std::mutex> g (mapMutex);
        auto& entry = devices[deviceId];
        entry.profileId = profile.id;
        entry.assignments = std::move (assignments);
    }
    save();
    notifyChanged (deviceId);
}

juce::String MidiMappingStore::autoDetectAndApply (const juce::String& deviceId, const juce::String& deviceName)
{
    if (! getAssignments (deviceId).empty())
        return {};

    const auto* profile = ProfileRegistry::instance().findForDeviceName (deviceName);
    if (profile == nullptr)
        return {};

    applyProfile (deviceId, *profile);
    return profile->id;
}

juce::String MidiMappingStore::getProfileId (const juce::String& deviceId) const
{
    const std::lock_guard<std::mutex> g (mapMutex);
    const auto it = devices.find (deviceId);
    return it != devices.end() ? it->second.profileId : juce::String();
}

void MidiMappingStore::setProfileId (const juce::String& deviceId, const juce::String& profileId)
{
    {
        const std::lock_guard<std::mutex> g (mapMutex);
        devices[deviceId].profileId = profileId;
    }
    save();
    notifyChanged (deviceId);
}

juce::StringArray MidiMappingStore::getDeviceIds() const
{
    const std::lock_guard<std::mutex> g (mapMutex);
    juce::StringArray ids;
    for (const auto& [id, entry] : devices)
        ids.add (id);
    return ids;
}

//==============================================================================
void MidiMappingStore::save()
{
    // The object is built inside the settings store's locked read-modify-write, so
    // of two changes racing on different threads the later save always writes the
    // later state, and every other key of the file stays as it is.
    AppSettings::modifyRoot ([this] (juce::DynamicObject& root)
    {
        root.setProperty (settingsKey, toJson());
        return true;
    });
}

int MidiMappingStore::addListener (Listener listener)
{
    const std::lock_guard<std::mutex> g (listenerMutex);
    const int id = nextListenerId++;
    listeners.emplace_back (id, std::move (listener));
    return id;
}

void MidiMappingStore::removeListener (int id)
{
    const std::lock_guard<std::mutex> g (listenerMutex);
    listeners.erase (std::remove_if (listeners.begin(), listeners.end(), [id] (const auto& l) { return l.first == id; }),
                     listeners.end());
}

bool MidiMappingStore::isListenerRegistered (int id) const
{
    const std::lock_guard<std::mutex> g (listenerMutex);
    return std::any_of (listeners.begin(), listeners.end(), [id] (const auto& l) { return l.first == id; });
}

void MidiMappingStore::notifyChanged (const juce::String& deviceId)
{
    std::vector<std::pair<int, Listener>> copies;
    std::shared_ptr<const std::atomic<bool>> owner;
    {
        const std::lock_guard<std::mutex> g (listenerMutex);
        copies = listeners;
        owner = ownerAlive;
    }

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        for (const auto& [id, callback] : copies)
            if (callback)
                callback (deviceId);
        return;
    }

    if (mm == nullptr)
        return;

    // Runs later on the message thread: only while the store (and its owner) still
    // live, and only for listeners that have not removed themselves meanwhile.
    juce::MessageManager::callAsync ([this, self = selfAlive, owner, copies = std::move (copies), deviceId]
    {
        if (! self->load() || (owner != nullptr && ! owner->load()))
            return;

        for (const auto& [id, callback] : copies)
            if (callback && isListenerRegistered (id))
                callback (deviceId);
    });
}
} // namespace kavrodaw::control
