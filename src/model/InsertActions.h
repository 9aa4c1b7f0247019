#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

namespace kavrodaw::model
{
/** One gesture's change of a track's or a bus's inserts, as the mixer makes it on the live
    chain (add, remove, replace, move, bypass, monitor-only, placing an insert that had no
    slot): the owner's whole insert list before and after, each insert with its id, slot
    and settings. The owner is found by its id (a bus's among the buses and the master).
    perform puts the list after in place, undo the list before: a removed insert comes back
    into its slot with its settings. Marks the project dirty and sends its change message,
    so that the engine brings the live chain in line. Fails, changing nothing, when the
    owner is gone.
*/
class SetInsertsAction final : public DAWAction
{
public:
    SetInsertsAction (Project& project, bool isBus, const juce::Uuid& ownerId, juce::ValueTree before, juce::ValueTree after,
                      const juce::String& name);

    bool perform() override;
    bool undo() override;

    /** The inserts of a track or bus as one tree, for a before or after; invalid when the owner is gone. */
    [[nodiscard]] static juce::ValueTree capture (Project& project, bool isBus, const juce::Uuid& ownerId);

private:
    bool apply (const juce::ValueTree& inserts);

    Project& project;
    bool bus;
    juce::Uuid ownerId;
    juce::ValueTree before, after;
};
} // namespace kavrodaw::model
