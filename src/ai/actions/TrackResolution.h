#pragma once

#include "ai/actions/StockInstruments.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

/** Track names that may create tracks: tools that write new clips onto named
    tracks make an instrument track for every name that matches none. */
namespace kavrodaw::ai
{
/** The names, trimmed and in their own case, of the tracks a JSON array of
    track names lacks, in entry order. An entry matches a track when their names
    are key-equal (NameText::key), never when one holds the other ("Bass 2" is no
    "Bass"), or when it writes out the track's id; a name that an earlier entry
    will create counts as present, so "Lead" and "lead" need one track. Blank
    entries, entries longer than a name can be, entries that are not text,
    words that say every track ("*", "all": no name for a new track, nor one that
    reaches every track) and entries that refer back to a track ("it", "that
    track") need none. Anything but an array needs none. A
    track made for a name is named by model::NameRule. */
juce::StringArray missingTrackNames (const model::Project& project, const juce::var& names);

/** Creates an instrument track, appended, for each missing name at once, then
    resolves the names as resolveTrackIdsByNames does. Outside any undo step:
    undoable tools use TrackCreation instead. */
std::vector<juce::Uuid> resolveOrCreateTrackIdsByNames (model::Project& project, const juce::var& names);

/** resolveOrCreateTrackIdsByNames as a part of an undoable action: perform
    creates the missing instrument tracks in one structure batch and resolves
    the names; undo removes the tracks it created (they are retired, not
    destroyed); a later perform (a redo) puts those very tracks back at their
    places, ids and content included. With a plug-in manager, each track it
    makes gets its stock instrument (installStockInstrument). Message thread. */
class TrackCreation
{
public:
    /** kind: which stock instrument a track it makes gets (by default the one its name suggests). */
    explicit TrackCreation (const juce::var& trackNames, StockInstrumentKind kind = StockInstrumentKind::byTrackName);

    /** True when the names select a track now or would create one. */
    bool selectsAnything (const model::Project& project) const;

    std::vector<juce::Uuid> perform (model::Project& project, plugins::PluginManager* pluginManager = nullptr);
    void undo (model::Project& project);

    /** Why a track the last perform made got no stock instrument, one line each. */
    const juce::StringArray& getInstrumentProblems() const noexcept { return instrumentProblems; }

    /** The tracks the last perform made for names that matched none, one line each, naming the
        tracks nearest to the name: "Drum" beside "Drums" is a new track, and an answer that
        names only where it wrote would hide that the drums were not reached. */
    const juce::StringArray& getMadeTrackNotes() const noexcept { return madeTrackNotes; }

    const std::vector<juce::Uuid>& getCreatedTrackIds() const noexcept { return created; }

private:
    juce::var names;
    StockInstrumentKind instrumentKind = StockInstrumentKind::byTrackName;
    std::vector<juce::Uuid> created;
    std::vector<int> undoneIndexes;
    juce::StringArray instrumentProblems, madeTrackNotes;
    bool undone = false;
};
} // namespace kavrodaw::ai
