#pragma once

#include "engine/midi/ControlSurfaceTarget.h"
#include "engine/midi/MidiDeviceManager.h"
#include "engine/midi/MidiMappingStore.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace kavrodaw::control
{
/** Decides, for each incoming MIDI message, whether it drives control-surface actions.

    Runs on the MIDI input thread: looks the message up in its own copy of the
    device's assignments, builds one event per matching assignment and posts each
    to the message thread, where the target carries it out. A match consumes the
    message (it reaches neither the tracks nor the listeners). The copy is renewed
    at the next message after the store changes; the input thread never waits for
    the message thread.
*/
class ControlSurfaceRouter final : public MidiDispatchTarget
{
public:
    ControlSurfaceRouter (MidiMappingStore& store, ControlSurfaceTarget& target);
    ~ControlSurfaceRouter() override;

    /** Posted events also check this flag (the owner's lifetime) before they run. */
    void setAliveFlag (std::shared_ptr<const std::atomic<bool>> ownerAlive);

    void invalidate() noexcept { dirty.store (true); }
    void refreshSnapshotIfNeeded();

    /** True when the message matched at least one assignment; the events are posted. */
    bool dispatchMidi (const juce::String& deviceId, const juce::MidiMessage& message) override;

    /** Reads a message as the binding table does: false for kinds the router ignores
        (aftertouch, system messages) and for truncated messages. */
    static bool classify (const juce::MidiMessage& message, MidiBindingType& type, int& number, int& value, int& fullScale,
                          bool& isNote, bool& noteOn) noexcept;
    /** The event one matching assignment makes of a classified message. */
    static ControlEvent makeEvent (const Assignment& assignment, bool isNote, bool noteOn, int value, int fullScale) noexcept;

    /** Where events go; by default posted to the message thread. Tests and
        benchmarks may take them directly. */
    void setEventSinkForTesting (std::function<void (const ControlEvent&)> sink) { eventSink = std::move (sink); }

private:
    void post (const ControlEvent& event);

    MidiMappingStore& store;
    ControlSurfaceTarget& target;
    int listenerId = 0;
    std::atomic<bool> dirty { true };

    std::map<juce::String, std::vector<Assignment>> snapshot;
    juce::SpinLock snapshotLock;

    std::shared_ptr<std::atomic<bool>> selfAlive = std::make_shared<std::atomic<bool>> (true);
    std::shared_ptr<const std::atomic<bool>> ownerAlive;
    std::function<void (const ControlEvent&)> eventSink;

    JUCE_DECLARE_NON_COPYABLE (ControlSurfaceRouter)
};
} // namespace kavrodaw::control
