#pragma once

#include "model/DAWAction.h"
#include "model/PluginState.h"
#include "model/Project.h"

#include <optional>
#include <vector>

namespace kavrodaw::model
{
/** One gesture's change of a track's or a bus's inserts, as the mixer makes it on the live
    chain (add, remove, replace, move, bypass, monitor-only, placing an insert that had no
    slot). Made from the owner's insert list before and after the gesture, it keeps only what
    the gesture changed, insert by insert, each found by its id:
    - an insert the gesture added or removed, whole (its plug-in, slot, flags and settings);
    - of an insert on both sides, its slot, placement, bypass and monitor-only flags where
      they differ, and its plug-in and settings only where the gesture renewed its instance
      (a replacement by the same plug-in).
    What any other insert holds, and what this one holds beyond those, is never put back by
    it: a change made since in an editor, saved or not, stays as it is.

    perform puts the "after" values in place, undo the "before" ones. A removed insert comes
    back into its own slot, or into a free one when that was taken since; an insert whose slot
    another insert took since goes to a free slot, and the other keeps its own. Marks the
    project dirty and sends its insert change message, so that the engine brings the live
    chain in line. Fails, changing nothing and saying why
    (ActionExecutor::noteWhyAStepCannotBeDone), when the owner is gone, when none of the
    inserts it changed is there to change, or when an insert it must put back finds no free
    slot.
*/
class SetInsertsAction final : public DAWAction
{
public:
    /** before and after: capture()s of the owner's inserts around the gesture. renewed: the
        inserts whose plug-in instance the gesture made anew; their plug-in and settings are
        part of the step. */
    SetInsertsAction (Project& project, bool isBus, const juce::Uuid& ownerId, const juce::ValueTree& before,
                      const juce::ValueTree& after, const juce::String& name, const std::vector<juce::Uuid>& renewed = {});

    bool perform() override;
    bool undo() override;
    /** The owner's plug-ins (its insert chain), nothing of any other track or bus. */
    EditTargets getTargets() const override
    {
        return bus ? EditTargets::parts().busPlugins (ownerId) : EditTargets::parts().trackPlugins (ownerId);
    }

    /** True when the gesture changed anything this step would put back. */
    [[nodiscard]] bool changesAnything() const noexcept { return ! changes.empty(); }

    /** The inserts of a track or bus as one tree, for a before or after; invalid when the owner is gone. */
    [[nodiscard]] static juce::ValueTree capture (Project& project, bool isBus, const juce::Uuid& ownerId);

private:
    /** What the gesture changed of one insert. A side without the insert is empty. */
    struct Change
    {
        juce::Uuid id;
        std::optional<PluginState> before, after;
        bool slot = false, placement = false, bypass = false, monitorOnly = false, plugin = false;
    };

    bool apply (bool toAfter);

    Project& project;
    bool bus;
    juce::Uuid ownerId;
    std::vector<Change> changes;
};
} // namespace kavrodaw::model
