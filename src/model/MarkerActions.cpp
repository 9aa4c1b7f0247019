#include "model/MarkerActions.h"
#include "model/ProjectNotify.h"

#include "model/NameRule.h"
#include "model/ProjectIds.h"

namespace kavrodaw::model
{
namespace
{
juce::Uuid readId (const juce::ValueTree& element)
{
    return element.hasProperty (ids::id) ? juce::Uuid (element[ids::id].toString()) : juce::Uuid::null();
}

/** The marker element as it may come back into the lane: with the name the one name rule
    lets it keep now (numbered when another marker has taken it since it left). */
juce::ValueTree withSettledName (const Project& project, const juce::ValueTree& element)
{
    if (! element.isValid() || ! element.hasProperty (ids::name))
        return element;
    const auto name = element[ids::name].toString();
    const auto settled = NameRule::settled (project, NameRule::Kind::marker, name, {}, { readId (element) });
    if (settled.name == name)
        return element;
    auto copy = element.createCopy();
    copy.setProperty (ids::name, settled.name, nullptr);
    return copy;
}
} // namespace

//==============================================================================
AddMarkerAction::AddMarkerAction (Project& p, const juce::ValueTree& markerElement)
    : DAWAction ("Add marker"), project (p), element (markerElement.createCopy()), markerId (readId (element))
{
    // A marker made without an id gets its own here, once, so that undo and redo reach it.
    if (markerId.isNull() && element.isValid())
    {
        markerId = juce::Uuid();
        element.setProperty (ids::id, markerId.toString(), nullptr);
    }
}

bool AddMarkerAction::perform()
{
    // A marker of that id is already there: this adds nothing, and says so.
    auto* lane = project.getMarkerTrack();
    if (lane == nullptr || ! element.isValid() || lane->getMarker (markerId) != nullptr)
        return false;

    auto* added = lane->addMarkerFromTree (withSettledName (project, element));
    if (added == nullptr)
        return false;

    markerId = added->getId();
    markDirtyAndNotify (project);
    return true;
}

bool AddMarkerAction::undo()
{
    if (! project.getMarkerTrack()->removeMarker (markerId))
        return false;

    markDirtyAndNotify (project);
    return true;
}

//==============================================================================
RemoveMarkerAction::RemoveMarkerAction (Project& p, juce::Uuid id) : DAWAction ("Remove marker"), project (p), markerId (id) {}

bool RemoveMarkerAction::perform()
{
    auto* lane = project.getMarkerTrack();
    auto* marker = lane->getMarker (markerId);
    if (marker == nullptr)
        return false;

    saved = marker->toValueTree().createCopy();
    if (! lane->removeMarker (markerId))
        return false;

    markDirtyAndNotify (project);
    return true;
}

bool RemoveMarkerAction::undo()
{
    if (! saved.isValid() || project.getMarkerTrack()->addMarkerFromTree (withSettledName (project, saved)) == nullptr)
        return false;

    markDirtyAndNotify (project);
    return true;
}

//==============================================================================
MoveMarkerAction::MoveMarkerAction (Project& p, juce::Uuid id, double oldPos, double newPos)
    : DAWAction ("Move marker"), project (p), markerId (id), oldPosition (oldPos), newPosition (newPos)
{
}

bool MoveMarkerAction::perform()
{
    const bool ok = project.getMarkerTrack()->moveMarker (markerId, newPosition);
    if (ok)
        markDirtyAndNotify (project);
    return ok;
}

bool MoveMarkerAction::undo()
{
    const bool ok = project.getMarkerTrack()->moveMarker (markerId, oldPosition);
    if (ok)
        markDirtyAndNotify (project);
    return ok;
}

//==============================================================================
ResizeMarkerAction::ResizeMarkerAction (Project& p, juce::Uuid id, double oldLen, double newLen)
    : DAWAction ("Resize marker"), project (p), markerId (id), oldLength (oldLen), newLength (newLen)
{
}

bool ResizeMarkerAction::perform()
{
    const bool ok = project.getMarkerTrack()->resizeMarker (markerId, newLength);
    if (ok)
        markDirtyAndNotify (project);
    return ok;
}

bool ResizeMarkerAction::undo()
{
    const bool ok = project.getMarkerTrack()->resizeMarker (markerId, oldLength);
    if (ok)
        markDirtyAndNotify (project);
    return ok;
}

//==============================================================================
RenameMarkerAction::RenameMarkerAction (Project& p, juce::Uuid id, const juce::String& oldN, const juce::String& newN)
    : DAWAction ("Rename marker"), project (p), markerId (id), oldName (oldN), newName (newN)
{
}

bool RenameMarkerAction::perform()
{
    auto* lane = project.getMarkerTrack();
    const auto* marker = lane != nullptr ? lane->getMarker (markerId) : nullptr;
    if (marker == nullptr)
        return false;
    const auto chosen = NameRule::choose (project, NameRule::Kind::marker, newName, NameRule::WhenTaken::number, { markerId });
    if (chosen.isRefused())
        return false;
    oldName = marker->getName();
    const bool ok = lane->renameMarker (markerId, chosen.name);
    if (ok)
        markDirtyAndNotify (project);
    return ok;
}

bool RenameMarkerAction::undo()
{
    const auto name = NameRule::settled (project, NameRule::Kind::marker, oldName, {}, { markerId }).name;
    const bool ok = project.getMarkerTrack()->renameMarker (markerId, name);
    if (ok)
        markDirtyAndNotify (project);
    return ok;
}

//==============================================================================
DuplicateSectionAction::DuplicateSectionAction (Project& p, const juce::ValueTree& section,
                                                const std::vector<std::pair<juce::Uuid, juce::ValueTree>>& clips)
    : DAWAction ("Duplicate section"), project (p), sectionElement (section.createCopy()), sectionId (readId (sectionElement))
{
    for (const auto& [trackId, element] : clips)
        clipElements.emplace_back (trackId, element.createCopy());

    // A section marker made without an id gets its own here, once, so that undo and redo reach it.
    if (sectionId.isNull() && sectionElement.isValid())
    {
        sectionId = juce::Uuid();
        sectionElement.setProperty (ids::id, sectionId.toString(), nullptr);
    }
}

bool DuplicateSectionAction::perform()
{
    auto* lane = project.getMarkerTrack();
    if (lane->getMarker (sectionId) == nullptr)
        if (auto* added = lane->addMarkerFromTree (withSettledName (project, sectionElement))) // an invalid element adds nothing; the clips still come
            sectionId = added->getId();

    addedClipIds.clear();
    for (const auto& [trackId, element] : clipElements)
    {
        auto* track = project.getTrack (trackId);
        if (track == nullptr || ! element.isValid())
            continue;

        auto clip = std::make_unique<Clip> (Clip::fromValueTree (element));
        if (track->getClip (clip->getId()) != nullptr)
            continue;

        addedClipIds.push_back (clip->getId());
        track->addClip (std::move (clip));
    }

    markDirtyAndNotify (project);
    return true;
}

bool DuplicateSectionAction::undo()
{
    for (const auto& clipId : addedClipIds)
        if (auto* owner = project.findTrackOwningClip (clipId))
            owner->removeClip (clipId);

    addedClipIds.clear();
    project.getMarkerTrack()->removeMarker (sectionId);
    markDirtyAndNotify (project);
    return true;
}

EditTargets DuplicateSectionAction::getTargets() const
{
    auto targets = EditTargets::parts().projectSettings();
    for (const auto& [trackId, element] : clipElements)
        targets.trackClips (trackId);
    return targets;
}

//==============================================================================
AutomationPointAction::AutomationPointAction (const juce::String& text, Project& p, juce::Uuid track, const AutomationTarget& t)
    : DAWAction (text), project (p), trackId (track), target (t)
{
}

AutomationLane* AutomationPointAction::findLane (bool create) const
{
    auto* track = project.getTrack (trackId);
    if (track == nullptr)
        return nullptr;

    return create ? track->getOrCreateLane (target) : track->getLane (target);
}

//==============================================================================
AddAutomationPointAction::AddAutomationPointAction (Project& p, juce::Uuid track, const AutomationTarget& t, double tm, float v)
    : AutomationPointAction ("Add automation point", p, track, t), time (tm), value (v)
{
}

bool AddAutomationPointAction::perform()
{
    createdLane = findLane (false) == nullptr;
    auto* lane = findLane (true);
    if (lane == nullptr)
        return false;

    addedIndex = lane->addPoint (time, value, AutomationCurveType::linear, 0.0f);
    markDirtyAndNotify (project);
    return true;
}

bool AddAutomationPointAction::undo()
{
    auto* lane = findLane (false);
    if (lane == nullptr || ! juce::isPositiveAndBelow (addedIndex, lane->getPointCount()))
        return false;

    lane->removePoint (addedIndex);
    // The lane this point brought goes with it; a lane that was there before stays.
    if (createdLane && lane->getPointCount() == 0)
        if (auto* track = project.getTrack (trackId))
            (void) track->removeLane (target);
    markDirtyAndNotify (project);
    return true;
}

//==============================================================================
MoveAutomationPointAction::MoveAutomationPointAction (Project& p, juce::Uuid track, const AutomationTarget& t, int i,
                                                      double oldT, float oldV, double newT, float newV)
    : AutomationPointAction ("Move automation point", p, track, t), index (i), oldTime (oldT), oldValue (oldV),
      newTime (newT), newValue (newV)
{
}

bool MoveAutomationPointAction::perform()
{
    auto* lane = findLane (false);
    if (lane == nullptr || ! juce::isPositiveAndBelow (index, lane->getPointCount()))
        return false;

    lane->movePoint (index, newTime, newValue);

    float best = 1.0e9f;
    movedIndex = -1;
    for (int i = 0; i < lane->getPointCount(); ++i)
    {
        const float distance = std::abs ((float) (lane->getPoint (i).time - newTime));
        if (distance < best)
        {
            best = distance;
            movedIndex = i;
        }
    }

    markDirtyAndNotify (project);
    return true;
}

bool MoveAutomationPointAction::undo()
{
    auto* lane = findLane (false);
    if (lane == nullptr)
        return false;

    const int i = juce::isPositiveAndBelow (movedIndex, lane->getPointCount()) ? movedIndex : index;
    if (! juce::isPositiveAndBelow (i, lane->getPointCount()))
        return false;

    lane->movePoint (i, oldTime, oldValue);
    // The lane re-sorts: a redo moves the point from where the undo put it, not whichever
    // point now holds the index it had before.
    float best = 1.0e9f;
    for (int p = 0; p < lane->getPointCount(); ++p)
        if (const auto& point = lane->getPoint (p); point.value == oldValue)
            if (const float distance = std::abs ((float) (point.time - oldTime)); distance < best)
            {
                best = distance;
                index = p;
            }
    markDirtyAndNotify (project);
    return true;
}

//==============================================================================
DeleteAutomationPointAction::DeleteAutomationPointAction (Project& p, juce::Uuid track, const AutomationTarget& t, int i)
    : AutomationPointAction ("Delete automation point", p, track, t), index (i)
{
}

bool DeleteAutomationPointAction::perform()
{
    auto* lane = findLane (false);
    if (lane == nullptr || ! juce::isPositiveAndBelow (index, lane->getPointCount()))
        return false;

    removed = lane->getPoint (index);
    hasRemoved = true;
    lane->removePoint (index);
    markDirtyAndNotify (project);
    return true;
}

bool DeleteAutomationPointAction::undo()
{
    auto* lane = hasRemoved ? findLane (true) : nullptr;
    if (lane == nullptr)
        return false;

    lane->addPoint (removed.time, removed.value, removed.curveType, removed.curveTension);
    markDirtyAndNotify (project);
    return true;
}
} // namespace kavrodaw::model
