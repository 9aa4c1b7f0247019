#include "model/BusActions.h"
#include "model/ActionExecutor.h"
#include "model/NameRule.h"

#include "app/NameText.h"
#include "model/ProjectNotify.h"
#include "model/TrackActions.h"

#include <cmath>
#include <utility>

namespace kavrodaw::model
{
SetBusOutputAction::SetBusOutputAction (Project& p, const juce::Uuid& bus, const juce::Uuid& output)
    : DAWAction ("Set bus output"), project (p), busId (bus), newOutputId (output)
{
}

bool SetBusOutputAction::perform()
{
    const auto* bus = project.getBus (busId);
    if (bus == nullptr)
        return false;

    const auto previous = bus->getRouting().getOutputBusId();
    if (! project.setBusOutput (busId, newOutputId))
        return false;

    oldOutputId = previous;
    return true;
}

bool SetBusOutputAction::undo()
{
    return project.setBusOutput (busId, oldOutputId);
}

//==============================================================================
AddBusAction::AddBusAction (Project& p, juce::String busName, BusType busType)
    : DAWAction ("Add bus"), project (p), name (std::move (busName)), type (busType)
{
}

bool AddBusAction::perform()
{
    if (busId.isNull())
    {
        auto* bus = project.addBus (name, type);
        if (bus == nullptr)
            return false;
        busId = bus->getId();
        name = bus->getName();
    }
    else
    {
        auto retired = project.takeRetiredBus (busId);
        if (retired == nullptr)
        {
            ActionExecutor::noteThatAStepsObjectIsGone ("the bus \"" + name + "\" cannot be brought back: it is no longer kept");
            return false;
        }
        if (project.insertBus (std::move (retired), index) == nullptr)
            return false;
    }
    project.markDirty();
    project.sendChangeMessage();
    return true;
}

bool AddBusAction::undo()
{
    if (project.getBus (busId) == nullptr)
    {
        ActionExecutor::noteThatAStepsObjectIsGone ("the bus \"" + name + "\" is no longer in the project");
        return false;
    }
    index = project.indexOfBus (busId);
    if (! project.removeBus (busId))
        return false;
    project.markDirty();
    project.sendChangeMessage();
    return true;
}

//==============================================================================
RemoveBusAction::RemoveBusAction (Project& p, const juce::Uuid& bus) : DAWAction ("Delete bus"), project (p), busId (bus)
{
    if (const auto* b = project.getBus (busId))
        busName = b->getName();
}

bool RemoveBusAction::perform()
{
    const auto* bus = project.getBus (busId);
    if (bus == nullptr)
    {
        ActionExecutor::noteThatAStepsObjectIsGone ("the bus \"" + busName + "\" is no longer in the project");
        return false;
    }
    busName = bus->getName();
    index = project.indexOfBus (busId);
    return project.removeBus (busId);
}

bool RemoveBusAction::undo()
{
    auto retired = project.takeRetiredBus (busId);
    if (retired == nullptr)
    {
        ActionExecutor::noteThatAStepsObjectIsGone ("the bus \"" + busName + "\" cannot be brought back: it is no longer kept");
        return false;
    }
    return project.insertBus (std::move (retired), index) != nullptr;
}

//==============================================================================
RenameBusAction::RenameBusAction (Project& p, const juce::Uuid& bus, const juce::String& name)
    : DAWAction ("Rename bus"), project (p), busId (bus), newName (name)
{
}

juce::String RenameBusAction::availableName (const Project& project, const juce::Uuid& busId, const juce::String& wanted)
{
    // The one name rule: a blank name or "Master" is refused (empty), another bus's name
    // (any case) is numbered.
    const auto chosen = NameRule::choose (project, NameRule::Kind::bus, wanted, NameRule::WhenTaken::number, { busId });
    return chosen.isRefused() ? juce::String() : chosen.name;
}

bool RenameBusAction::apply (const juce::String& name)
{
    auto* bus = project.getBus (busId);
    if (bus == nullptr || name.isEmpty())
        return false;
    bus->setName (name);
    markDirtyAndNotify (project);
    return true;
}

bool RenameBusAction::perform()
{
    const auto* bus = project.getBus (busId);
    if (bus == nullptr)
        return false;
    const auto previous = bus->getName();
    if (! apply (availableName (project, busId, newName)))
        return false;
    oldName = previous;
    return true;
}

bool RenameBusAction::undo()
{
    // A bus given the old name meanwhile keeps it: the rule holds on every road.
    return apply (availableName (project, busId, oldName));
}

//==============================================================================
namespace
{
    Bus* busOrMaster (Project& project, const juce::Uuid& id)
    {
        if (auto* master = project.getMasterBus(); master != nullptr && master->getId() == id)
            return master;
        return project.getBus (id);
    }

    juce::String describe (SetBusMixAction::Control control, float value)
    {
        if (control == SetBusMixAction::Control::mute)
            return value >= 0.5f ? "Mute bus" : "Unmute bus";
        return "Move fader";
    }
} // namespace

SetBusMixAction::SetBusMixAction (Project& p, const juce::Uuid& bus, Control c, float value, juce::uint64 gestureNumber)
    : DAWAction (describe (c, value)), project (p), busId (bus), control (c), newValue (value),
      timeStampMs (FaderMoveAction::currentTimeMs()), gesture (gestureNumber)
{
}

float SetBusMixAction::read (const Bus& bus, Control c) noexcept
{
    switch (c)
    {
        case Control::volume: return bus.getVolumeDb();
        case Control::pan:    return bus.getPan();
        case Control::mute:   return bus.isMuted() ? 1.0f : 0.0f;
    }
    return 0.0f;
}

void SetBusMixAction::write (Bus& bus, Control c, float value) noexcept
{
    switch (c)
    {
        case Control::volume: bus.setVolumeDb (value); break;
        case Control::pan:    bus.setPan (value); break;
        case Control::mute:   bus.setMuted (value >= 0.5f); break;
    }
}

bool SetBusMixAction::apply (float value)
{
    auto* bus = busOrMaster (project, busId);
    if (bus == nullptr || ! std::isfinite (value))
        return false;
    write (*bus, control, value);
    markDirtyAndNotify (project);
    return true;
}

bool SetBusMixAction::perform()
{
    const auto* bus = busOrMaster (project, busId);
    if (bus == nullptr)
        return false;
    // The live value is the step's "before", read again on every redo.
    const auto before = read (*bus, control);
    if (! apply (newValue))
        return false;
    oldValue = before;
    return true;
}

bool SetBusMixAction::undo()
{
    return oldValue.has_value() && apply (*oldValue);
}

bool SetBusMixAction::canMergeWith (const SetBusMixAction& later) const noexcept
{
    if (control == Control::mute || later.control != control || later.busId != busId)
        return false;
    if (gesture != 0 || later.gesture != 0)
        return gesture == later.gesture;
    return later.timeStampMs - timeStampMs <= FaderMoveAction::mergeWindowMs;
}

bool SetBusMixAction::continuesGestureOf (const DAWAction& earlier) const
{
    const auto* move = dynamic_cast<const SetBusMixAction*> (&earlier);
    return move != nullptr && move->canMergeWith (*this);
}

juce::UndoableAction* SetBusMixAction::createCoalescedAction (juce::UndoableAction* nextAction)
{
    auto* later = dynamic_cast<SetBusMixAction*> (nextAction);
    if (later == nullptr || ! oldValue.has_value() || ! canMergeWith (*later))
        return nullptr;

    // Ownership passes to the undo manager, which asked for the merged action.
    auto* merged = new SetBusMixAction (project, busId, control, later->newValue, gesture);
    merged->oldValue = oldValue;
    merged->timeStampMs = later->timeStampMs;
    return merged;
}
} // namespace kavrodaw::model
