#pragma once

#include "model/TrackActions.h"

#include <functional>

namespace kavrodaw::model
{
class Track;

/** Adds a track and fills it, as one step named by the description: the first
    perform adds the track and hands it once to the filler (its clips, its
    instrument); undo retires the track with everything it holds, and redo puts
    that same track back whole. The filler runs inside the action, so nothing it
    writes escapes the undo history.
*/
class AddFilledTrackAction final : public DAWAction
{
public:
    using Filler = std::function<void (Track&)>;

    AddFilledTrackAction (const juce::String& description, Project& project, const juce::String& name, TrackType type,
                          Filler filler);

    bool perform() override;
    bool undo() override;
    /** The track list: the track comes into it. */
    EditTargets getTargets() const override { return EditTargets::parts().trackList(); }

    juce::Uuid getCreatedTrackId() const { return add.getCreatedTrackId(); }

private:
    Project& project;
    AddTrackAction add;
    Filler filler;
    bool filled = false;
};
} // namespace kavrodaw::model
