#pragma once

#include "model/DAWAction.h"

#include <optional>
#include <vector>

namespace kavrodaw::model
{
class PluginState;
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::ai
{
/** An action that changes one stored plug-in record on each of a list of tracks
    and keeps each record's data from before, which undo puts back.

    A track that is gone or has no such record is passed over. A perform that
    changed no record, or whose changes `changedEnough` turns down, puts back
    what it changed and fails. perform and undo run on the message thread.
*/
class TrackPluginStateAction : public model::DAWAction
{
public:
    bool perform() override;
    bool undo() override;

protected:
    TrackPluginStateAction (const juce::String& description, model::Project& project, std::vector<juce::Uuid> trackIds);

    /** The record the action changes on a track; null when the track has none. */
    virtual model::PluginState* findState (model::Track& track) const = 0;

    /** Changes a record; returns its data from before, or none when it was left as it was. */
    virtual std::optional<juce::MemoryBlock> change (model::PluginState& state) = 0;

    /** Asked after a perform that changed at least one record: whether its changes stand. */
    virtual bool changedEnough() const { return true; }

    model::Project& project;

private:
    struct Snapshot
    {
        juce::Uuid trackId;
        juce::MemoryBlock previousState;
    };

    void restore();

    const std::vector<juce::Uuid> trackIds;
    std::vector<Snapshot> snapshots;
};
} // namespace kavrodaw::ai
