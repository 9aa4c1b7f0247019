#include "engine/midi/ControlSurfaceRouter.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace kavrodaw::control
{
ControlSurfaceRouter::ControlSurfaceRouter (MidiMappingStore& s, ControlSurfaceTarget& t)
    : store (s), target (t)
{
    listenerId = store.addListener ([this] (const juce::String&) { invalidate(); });
}

ControlSurfaceRouter::~ControlSurfaceRouter()
{
    selfAlive->store (false);
    store.removeListener (listenerId);
}

void ControlSurfaceRouter::setAliveFlag (std::shared_ptr<const std::atomic<bool>> alive)
{
    const juce::SpinLock::ScopedLockType sl (snapshotLock);
    ownerAlive = std::move (alive);
}

void ControlSurfaceRouter::refreshSnapshotIfNeeded()
{
    if (! dirty.exchange (false))
        return;

    // Only the device names are read under the spin lock; the store's lock and the
    // copies of the assignments stay outside it.
    std::vector<juce::String> ids;
    {
        const juce::SpinLock::ScopedLockType sl (snapshotLock);
        ids.reserve (snapshot.size());
        for (const auto& entry : snapshot)
            ids.push_back (entry.first);
    }

    std::map<juce::String, std::vector<Assignment>> fresh;
    for (const auto& id : ids)
        fresh[id] = store.getAssignments (id);

    {
        const juce::SpinLock::ScopedLockType sl (snapshotLock);
        snapshot.swap (fresh);
    }
    // The old map goes here, outside the lock.
}

bool ControlSurfaceRouter::classify (const juce::MidiMessage& m, MidiBindingType& type, int& number, int& value,
                                     int& fullScale, bool& isNote, bool& noteOn) noexcept
{
    isNote = false;
    noteOn = false;
    fullScale = 127;

    // A truncated channel message (a status byte without its data bytes) is not ours.
    const auto size = m.getRawDataSize();
    if (size < 2)
        return false;

    if (m.isNoteOn (true) || m.isNoteOff (true))
    {
        if (size < 3)
            return false;
        type = MidiBindingType::note;
        number = m.getNoteNumber();
        isNote = true;
        noteOn = m.isNoteOn (false);
        value = noteOn ? (int) m.getVelocity() : 0;
        return true;
    }

    if (m.isController())
    {
        if (size < 3)
            return false;
        type = MidiBindingType::controller;
        number = m.getControllerNumber();
        value = m.getControllerValue();
        return true;
    }

    if (m.isPitchWheel())
    {
        if (size < 3)
            return false;
        type = MidiBindingType::pitchBend;
        number = 0;
        value = m.getPitchWheelValue();
        fullScale = 16383;
        return true;
    }

    if (m.isProgramChange())
    {
        type = MidiBindingType::programChange;
        number = m.getProgramChangeNumber();
        value = 0;
        return true;
    }

    return false;
}

ControlEvent ControlSurfaceRouter::makeEvent (const Assignment& a, bool isNote, bool noteOn, int value, int fullScale) noexcept
{
    ControlEvent e;
    e.action = a.action;
    e.trackIndex = a.trackIndex;

    if (isNote)
    {
        e.isButton = true;
        e.pressed = noteOn;
        return e;
    }

    const auto kind = defaultKindFor (a.action);
    if (kind == ControlKind::button)
    {
        e.isButton = true;
        e.pressed = value > 0;
    }
    else if (kind == ControlKind::absolute && a.binding.encoder == EncoderMode::absolute)
    {
        const float position = (float) value / (float) fullScale;
        e.isAbsolute = true;
        e.value = a.binding.invert ? 1.0f - position : position;
    }
    else
    {
        const int step = decodeRelative (a.binding.encoder, value);
        e.isRelative = true;
        e.delta = a.binding.invert ? -step : step;
    }
    return e;
}

bool ControlSurfaceRouter::dispatchMidi (const juce::String& deviceId, const juce::MidiMessage& message)
{
    refreshSnapshotIfNeeded();

    MidiBindingType type {};
    int number = 0, value = 0, fullScale = 127;
    bool isNote = false, noteOn = false;
    if (! classify (message, type, number, value, fullScale, isNote, noteOn))
        return false;

    const int channel = message.getChannel();

    // Fixed room for the matches of one message, so the usual path allocates nothing.
    constexpr int maxMatches = 16;
    ControlEvent events[maxMatches];
    int numEvents = 0;
    std::vector<Assignment> overflow;

    // A device's first message fetches its assignments before the spin lock is taken.
    std::optional<std::vector<Assignment>> firstFetch;
    {
        const juce::SpinLock::ScopedLockType sl (snapshotLock);
        if (snapshot.find (deviceId) == snapshot.end())
            firstFetch.emplace();
    }
    if (firstFetch.has_value())
        *firstFetch = store.getAssignments (deviceId);

    {
        const juce::SpinLock::ScopedLockType sl (snapshotLock);
        auto it = snapshot.find (deviceId);
        if (it == snapshot.end())
            it = snapshot.emplace (deviceId, firstFetch.has_value() ? std::move (*firstFetch) : store.getAssignments (deviceId)).first;

        for (const auto& a : it->second)
        {
            if (! a.binding.matches (type, channel, number))
                continue;
            if (numEvents < maxMatches)
                events[numEvents++] = makeEvent (a, isNote, noteOn, value, fullScale);
            else
                overflow.push_back (a);
        }
    }

    if (numEvents == 0)
        return false;

    for (int i = 0; i < numEvents; ++i)
        post (events[i]);
    for (const auto& a : overflow)
        post (makeEvent (a, isNote, noteOn, value, fullScale));
    return true;
}

void ControlSurfaceRouter::post (const ControlEvent& event)
{
    if (eventSink)
    {
        eventSink (event);
        return;
    }

    std::shared_ptr<const std::atomic<bool>> owner;
    {
        const juce::SpinLock::ScopedLockType sl (snapshotLock);
        owner = ownerAlive;
    }

    auto* targetPtr = &target;
    juce::MessageManager::callAsync ([targetPtr, event, self = selfAlive, owner]
    {
        if (! self->load() || (owner != nullptr && ! owner->load()))
            return;
        targetPtr->handleEvent (event);
    });
}
} // namespace kavrodaw::control
