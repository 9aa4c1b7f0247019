#include "model/FilledTrackAction.h"

#include "model/Track.h"

namespace kavrodaw::model
{
AddFilledTrackAction::AddFilledTrackAction (const juce::String& description, Project& p, const juce::String& name,
                                            TrackType type, Filler f)
    : DAWAction (description), project (p), add (p, name, type), filler (std::move (f))
{
}

bool AddFilledTrackAction::perform()
{
    if (! add.perform())
        return false;
    if (! filled)
    {
        // Only the first perform fills: a redo brings back the track as undo retired it.
        filled = true;
        if (auto* track = project.getTrack (add.getCreatedTrackId()); track != nullptr && filler)
            filler (*track);
    }
    return true;
}

bool AddFilledTrackAction::undo()
{
    return add.undo();
}
} // namespace kavrodaw::model
