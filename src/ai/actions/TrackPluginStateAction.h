#pragma once

#include "model/DAWAction.h"

#include <optional>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
} // namespace kavrodaw

namespace kavrodaw::model
{
class PluginState;
class Project;
class Track;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::ai
{
/** An action that changes one stored plug-in record on each of a list of tracks
    and keeps each record's data from before, which undo puts back.

    The first perform finds each track's record (findState) and remembers it: the
    track's instrument, or an insert by its id. Undo and every redo act on those
    same records, wherever the mixer has moved an insert since; an insert that is
    gone is passed over, never another in its place. With an engine, the first
    perform starts from what the live plug-ins hold (their editors' changes), so
    that an undo returns to the sound that was heard; a record that holds no data
    yet (a plug-in just added, loaded or not) played its plug-in's own settings,
    which the engine gives it back when the undo empties the record again.

    A track that is gone or has no such record is passed over. A perform that
    changed no record, or whose changes `changedEnough` turns down, puts back
    what it changed and fails. A first perform whose changes leave every record
    as it played (compared through the catalogue, when one is given) is an answer
    that changed nothing: it puts back the records' data and leaves no undo step
    (isResultOnly). An undo that finds none of its records is refused, saying why.
    The answer names each record changed and its track, and says why each named
    track left as it was was not changed (no such record, or what `change` noted);
    a failed perform's answer says only why, track by track. perform and
    undo run on the message thread.
*/
class TrackPluginStateAction : public model::DAWAction
{
public:
    bool perform() override;
    bool undo() override;
    bool isResultOnly() const noexcept override { return changedNothing; }
    juce::String getToolResultText() const override;
    /** The plug-ins of the tracks named: the records it changes are theirs. */
    model::EditTargets getTargets() const override;

protected:
    TrackPluginStateAction (const juce::String& description, model::Project& project, std::vector<juce::Uuid> trackIds,
                            AudioEngine* engine = nullptr, plugins::PluginManager* catalogue = nullptr);

    /** The record the action changes on a track; null when the track has none. */
    virtual model::PluginState* findState (model::Track& track) const = 0;

    /** Changes a record; returns its data from before, or none when it was left as it was. */
    virtual std::optional<juce::MemoryBlock> change (model::PluginState& state) = 0;

    /** Asked after a perform that changed at least one record: whether its changes stand. */
    virtual bool changedEnough() const { return true; }

    /** What a track lacks when findState finds nothing on it, in words: "no instrument". */
    virtual juce::String whatIsMissing() const { return "no instrument"; }

    /** From change: why the record it was given was not changed as asked, for the answer. */
    void noteUnchanged (const juce::String& why);

    model::Project& project;

private:
    /** A record found by the first perform: a track's instrument, or one of its inserts by id. */
    struct Address
    {
        juce::Uuid trackId;
        bool instrument = false;
        juce::Uuid insertId;
    };

    struct Snapshot
    {
        Address where;
        juce::MemoryBlock previousState;
    };

    model::PluginState* locate (const Address& address) const;
    void copyLiveStatesToModel() const;
    /** Gives each record found its data from before; true when any was found. */
    bool restore();

    const std::vector<juce::Uuid> trackIds;
    AudioEngine* const engine;
    plugins::PluginManager* const manager;
    bool changedNothing = false;
    std::optional<std::vector<Address>> addressed;
    std::vector<Snapshot> snapshots;
    juce::String current;               // the record change is working on, in words
    juce::StringArray reached, unchanged; // what the last perform changed, and why it left records as they were
    bool failed = false;
};
} // namespace kavrodaw::ai
