#include "model/DuplicateTrackAction.h"

#include "model/ModelIds.h"
#include "model/NameRule.h"
#include "model/Track.h"
#include "model/VCAGroup.h"

#include <algorithm>
#include <map>

namespace kavrodaw::model
{
namespace
{
    /** Every "id" the element and its children carry, each with a fresh one to take its place. */
    void collectOwnedIds (const juce::ValueTree& tree, std::map<juce::String, juce::String>& fresh)
    {
        if (const auto old = tree.getProperty (ids::id).toString(); old.isNotEmpty() && fresh.count (old) == 0)
            fresh[old] = juce::Uuid().toString();
        for (const auto& child : tree)
            collectOwnedIds (child, fresh);
    }

    /** Replaces every property that names an id of the map by the id that takes its place. */
    void renameIds (juce::ValueTree tree, const std::map<juce::String, juce::String>& fresh)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            const auto& value = tree.getProperty (name);
            if (! value.isString())
                continue;
            if (const auto it = fresh.find (value.toString()); it != fresh.end())
                tree.setProperty (name, it->second, nullptr);
        }
        for (auto child : tree)
            renameIds (child, fresh);
    }

    bool isWithin (const Project& project, const Track& track, const juce::Uuid& ancestorId)
    {
        const auto* at = &track;
        for (int depth = 0; at != nullptr && at->hasParent() && depth < 64; ++depth)
        {
            if (at->getParentTrackId() == ancestorId)
                return true;
            at = project.getTrack (at->getParentTrackId());
        }
        return false;
    }
} // namespace

DuplicateTrackAction::DuplicateTrackAction (Project& p, const juce::Uuid& sourceId, std::optional<juce::Colour> c)
    : DAWAction ("Duplicate track"), project (p), sourceTrackId (sourceId), colour (c)
{
}

juce::ValueTree DuplicateTrackAction::copiedTrackTree (const Track& source)
{
    // What its plug-ins play now, not what they were last given.
    source.takeLivePluginStates();
    auto tree = source.toValueTree().createCopy();

    // The folder's children and the groups' links are the source's; the copy is linked by perform.
    tree.removeChild (tree.getChildWithName (ids::ChildTrackIds), nullptr);
    tree.removeChild (tree.getChildWithName (ids::VCAGroupIds), nullptr);
    tree.setProperty (ids::armed, false, nullptr);

    std::map<juce::String, juce::String> fresh;
    collectOwnedIds (tree, fresh);
    renameIds (tree, fresh);
    return tree;
}

void DuplicateTrackAction::link (Track& copy)
{
    if (auto* parent = parentId.isNull() ? nullptr : project.getTrack (parentId))
    {
        parent->clearChildTrackIds();
        for (const auto& childId : parentChildOrder)
            if (childId == copy.getId() || project.getTrack (childId) != nullptr)
                parent->addChildTrackId (childId);
        copy.setParentTrackId (parentId);
    }
    else
    {
        copy.setParentTrackId (juce::Uuid::null());
    }

    for (const auto& groupId : vcaGroupIds)
        if (auto* group = project.getVCAGroup (groupId))
        {
            group->addLinkedTrack (copy.getId());
            copy.addVCAGroupId (groupId);
        }
}

bool DuplicateTrackAction::perform()
{
    if (! createdTrackId.isNull())
    {
        // A redo: the copy undo retired comes back as it was.
        auto retired = project.takeRetiredTrack (createdTrackId);
        if (retired == nullptr)
            return false;
        project.beginStructureBatch();
        auto* restored = project.insertTrack (std::move (retired), createdTrackIndex);
        createdTrackIndex = restored->getIndex();
        link (*restored);
        project.endStructureBatch();
        return true;
    }

    const auto* source = project.getTrack (sourceTrackId);
    if (source == nullptr)
        return false;

    auto copy = Track::fromValueTree (copiedTrackTree (*source));
    if (copy == nullptr)
        return false;

    auto chosen = NameRule::forTrack (project, source->getName() + " Copy");
    if (chosen.isRefused())
        chosen = NameRule::forTrack (project, "Untitled Track");
    copy->setName (chosen.name);
    if (colour.has_value())
        copy->setColor (*colour);

    // After the source, and after everything a folder holds.
    int index = source->getIndex() + 1;
    while (const auto* next = project.getTrackByIndex (index))
    {
        if (! isWithin (project, *next, sourceTrackId))
            break;
        ++index;
    }

    parentId = source->getParentTrackId();
    parentChildOrder.clear();
    if (const auto* parent = parentId.isNull() ? nullptr : project.getTrack (parentId))
    {
        for (const auto& childId : parent->getChildTrackIds())
        {
            parentChildOrder.push_back (childId);
            if (childId == sourceTrackId)
                parentChildOrder.push_back (copy->getId());
        }
        if (std::find (parentChildOrder.begin(), parentChildOrder.end(), copy->getId()) == parentChildOrder.end())
            parentChildOrder.push_back (copy->getId());
    }
    else
    {
        parentId = juce::Uuid::null();
    }
    vcaGroupIds = source->getVCAGroupIds();

    createdTrackId = copy->getId();
    project.beginStructureBatch();
    auto* placed = project.insertTrack (std::move (copy), index);
    if (placed != nullptr)
    {
        createdTrackIndex = placed->getIndex();
        link (*placed);
    }
    else
    {
        createdTrackId = juce::Uuid::null();
    }
    project.endStructureBatch();
    return placed != nullptr;
}

bool DuplicateTrackAction::undo()
{
    const auto* copy = project.getTrack (createdTrackId);
    if (copy == nullptr)
        return false;
    createdTrackIndex = copy->getIndex();
    for (const auto& groupId : vcaGroupIds)
        if (auto* group = project.getVCAGroup (groupId))
            group->removeLinkedTrack (createdTrackId);
    return project.removeTrack (createdTrackId);
}
} // namespace kavrodaw::model
