#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

#include <optional>
#include <vector>

namespace kavrodaw::model
{
class Track;

/** Duplicates a track's whole channel ("Duplicate track"): a new track after it (after its
    folder's children, for a folder) holding what the source holds and plays: its instrument
    and inserts with the states their plug-ins play now (the live states are taken first,
    PluginState::takeLiveState), fader, pan, mute, solo, inputs, sends, output routing,
    automation lanes, clips, take regions and drum map, in the source's folder and VCA groups.
    Everything the copy owns gets an id of its own, and its references to what it owns (a
    lane's track and insert, a clip's crossfade partner) follow to the copies. The copy is not
    armed (two tracks recording one input), and a folder's copy is an empty folder: its
    children stay with the source. Its name is the source's with " Copy" (NameRule numbers a
    taken one); its colour is the given one, else the source's.

    Undo retires the copy; redo brings the same track object back to its place, folder and
    groups. Message thread.
*/
class DuplicateTrackAction final : public DAWAction
{
public:
    DuplicateTrackAction (Project& project, const juce::Uuid& sourceTrackId, std::optional<juce::Colour> colour = std::nullopt);

    bool perform() override;
    bool undo() override;
    /** The track list: the copy comes into it. */
    EditTargets getTargets() const override { return EditTargets::parts().trackList(); }

    [[nodiscard]] juce::Uuid getCreatedTrackId() const noexcept { return createdTrackId; }
    [[nodiscard]] juce::Uuid getSourceTrackId() const noexcept { return sourceTrackId; }

    /** The track's element with every id it owns fresh and every reference to one of them
        following: what the copy is read from. Exposed for its tests. */
    [[nodiscard]] static juce::ValueTree copiedTrackTree (const Track& source);

private:
    void link (Track& copy);

    Project& project;
    juce::Uuid sourceTrackId;
    std::optional<juce::Colour> colour;
    juce::Uuid createdTrackId { juce::Uuid::null() };
    int createdTrackIndex = -1;
    juce::Uuid parentId { juce::Uuid::null() };
    std::vector<juce::Uuid> parentChildOrder;
    std::vector<juce::Uuid> vcaGroupIds;
};
} // namespace kavrodaw::model
