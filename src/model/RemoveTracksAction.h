#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

#include <vector>

namespace kavrodaw::model
{
/** Removes tracks from the project ("Delete track" for one, "Delete tracks" for
    several), in the given order. Each removed track keeps its clips, lanes and
    plug-in states; undo puts the very same track objects back at their former
    positions, with their ids, and restores the folder links the removal undid
    (the track's place in its parent's child list, and its children's parent
    link when it was a folder). Ids that name no track are skipped; perform
    fails only when none of them names a track.
*/
class RemoveTracksAction final : public DAWAction
{
public:
    RemoveTracksAction (Project& project, std::vector<juce::Uuid> trackIds);

    bool perform() override;
    bool undo() override;
    /** The track list: a removal takes tracks out of it. */
    EditTargets getTargets() const override { return EditTargets::parts().trackList(); }

    /** The ids the last perform removed, in removal order. */
    std::vector<juce::Uuid> getRemovedTrackIds() const;

private:
    struct Removed
    {
        juce::Uuid id;
        int index = -1;
        juce::Uuid parentId;
        std::vector<juce::Uuid> parentChildOrder;
    };

    Project& project;
    std::vector<juce::Uuid> ids;
    std::vector<Removed> removed;
};
} // namespace kavrodaw::model
