#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

#include <optional>

namespace kavrodaw::model
{
/** Sends a bus's output to another bus, or to the master mix with the null id
    ("Set bus output"). The previous output is read on every perform. Fails, and
    changes nothing, for an unknown bus and for a route that would make a bus
    feed itself (the project refuses it with a warning).
*/
class SetBusOutputAction final : public DAWAction
{
public:
    SetBusOutputAction (Project& project, const juce::Uuid& busId, const juce::Uuid& outputBusId);

    bool perform() override;
    bool undo() override;
    /** The bus's settings, where its output is. */
    EditTargets getTargets() const override { return EditTargets::parts().busSettings (busId); }

private:
    Project& project;
    juce::Uuid busId, newOutputId, oldOutputId;
};

/** Deletes a bus ("Delete bus"), found by its id. The bus leaves whole: its inserts, its
    own output routing and its automation lanes go with the object, which the project keeps
    retired. What names the bus (tracks routed to it, sends to it, buses that feed it) is left
    as it is: meanwhile those play on the master, and they find the bus again when undo puts
    the very same bus object back at its former place. A redo deletes it again. Fails,
    changing nothing, when the bus is not in the project (a redo or an undo whose bus is
    gone says so to the executor).
*/
/** Adds a bus of a kind ("Add bus"), its name settled by the one name rule as the project adds it.
    Undo removes it (retired, with its plug-ins' states); a redo puts that very bus back at its
    place, under its id, so that a send to it made in the same step finds it again. Marks the
    project dirty and sends its change message both ways.
*/
class AddBusAction final : public DAWAction
{
public:
    AddBusAction (Project& project, juce::String name, BusType type);

    bool perform() override;
    bool undo() override;
    /** The bus list: the bus comes into it. */
    EditTargets getTargets() const override { return EditTargets::parts().busList(); }

    /** The bus the first perform added (null before it). */
    const juce::Uuid& getBusId() const noexcept { return busId; }

private:
    Project& project;
    juce::String name;
    BusType type;
    juce::Uuid busId { juce::Uuid::null() };
    int index = -1;
};

class RemoveBusAction final : public DAWAction
{
public:
    RemoveBusAction (Project& project, const juce::Uuid& busId);

    bool perform() override;
    bool undo() override;
    /** The bus list: the bus goes out of it. */
    EditTargets getTargets() const override { return EditTargets::parts().busList(); }

private:
    Project& project;
    juce::Uuid busId;
    juce::String busName;
    int index = -1;
};

/** Renames a bus ("Rename bus"), found by its id. A bus name is not blank, is not the
    master's, and is no other bus's in any case: a blank name (or the master bus) is
    refused, the perform failing and changing nothing; a name another bus or the master
    has becomes the first free "<name> <n>" from 2 on, read on every perform. Marks the
    project dirty and sends its change message.
*/
class RenameBusAction final : public DAWAction
{
public:
    RenameBusAction (Project& project, const juce::Uuid& busId, const juce::String& newName);

    bool perform() override;
    bool undo() override;
    /** The bus's own settings, its name among them. */
    EditTargets getTargets() const override { return EditTargets::parts().busSettings (busId); }

    /** The name a bus would take when given this one: cleaned and trimmed, numbered past
        the names other buses and the master hold; empty for a blank name. */
    [[nodiscard]] static juce::String availableName (const Project& project, const juce::Uuid& busId, const juce::String& wanted);

private:
    bool apply (const juce::String& name);

    Project& project;
    juce::Uuid busId;
    juce::String newName, oldName;
};

/** Sets one mixer control of a bus, the master bus included, found by its id: its fader
    level in dB, its pan (-1..+1, clamped) or its mute ("Move fader" for a level or a pan,
    "Mute bus" or "Unmute bus"). The value before is read on every perform, so undo puts
    back what the control held then and leaves the bus's other values as they are. A level
    or pan gesture (the moves of one drag of the same bus and control, from mouse down to
    mouse up; outside a drag, a run of them each at most FaderMoveAction::mergeWindowMs after
    the one before, on the fader clock) undoes as one step. Marks the project dirty and sends its change message: the engine hears the master
    bus's values from it. Fails, changing nothing, for a bus that is not there and for a
    level that is not a number.
*/
class SetBusMixAction final : public DAWAction
{
public:
    enum class Control
    {
        volume,
        pan,
        mute
    };

    /** gesture: the drag the move belongs to (FaderMoveAction::newGesture), or 0 for none. */
    SetBusMixAction (Project& project, const juce::Uuid& busId, Control control, float newValue, juce::uint64 gesture = 0);

    bool perform() override;
    bool undo() override;

    bool continuesGestureOf (const DAWAction& earlier) const override;
    juce::uint64 getDragGesture() const noexcept override { return gesture; }
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;
    /** The bus's settings. */
    EditTargets getTargets() const override { return EditTargets::parts().busSettings (busId); }

    /** The control's value on the bus: a level in dB, a pan, or 1 for muted and 0 for not. */
    [[nodiscard]] static float read (const Bus& bus, Control control) noexcept;
    /** Sets the control on the bus, as the action does but with no undo step and no message. */
    static void write (Bus& bus, Control control, float value) noexcept;

private:
    bool canMergeWith (const SetBusMixAction& later) const noexcept;
    bool apply (float value);

    Project& project;
    juce::Uuid busId;
    Control control;
    float newValue;
    std::optional<float> oldValue;
    juce::uint32 timeStampMs;
    juce::uint64 gesture = 0;
};
} // namespace kavrodaw::model
