#pragma once

#include "model/Bus.h"
#include "model/DAWAction.h"
#include "model/Track.h"

#include <optional>
#include <utility>
#include <vector>

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::model
{
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::ai
{
/** Appends tracks, one (name, type) pair each, in one structure batch ("Create
    tracks"). Undo removes them newest first; a redo puts the very same track
    objects back (ids and whatever they held), so later steps that name them
    still find them. Fails for an empty list. With a plug-in manager, each new
    instrument track gets its stock instrument (installStockInstrument).
*/
class CreateTracksAction final : public model::DAWAction
{
public:
    CreateTracksAction (model::Project& project, std::vector<std::pair<juce::String, model::TrackType>> tracks,
                        plugins::PluginManager* pluginManager = nullptr);

    bool perform() override;
    bool undo() override;
    /** The track list: the tracks come into it. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().trackList(); }

    /** What the caller is told, one line each: the tracks made, by name; how a name was changed
        to be kept (setNameNotes); why a new track got no stock instrument. */
    juce::String getToolResultText() const override;

    /** Only the lines after the first: names changed, stock instruments missing. Empty when none. */
    juce::String describeNotes() const;

    /** Lines on names changed before the tracks were made (a number added, a name shortened). */
    void setNameNotes (juce::StringArray notes) { nameNotes = std::move (notes); }

    /** What every new track gets when it is made: its output (a bus's id; null: the master)
        and, when given, its colour. */
    void setOutputAndColour (const juce::Uuid& outputBusId, std::optional<juce::Colour> colour)
    {
        output = outputBusId;
        colourToGive = colour;
    }

    /** The ids of the tracks the last perform put into the project, in list order. */
    const std::vector<juce::Uuid>& getCreatedTrackIds() const noexcept { return createdIds; }

private:
    model::Project& project;
    std::vector<std::pair<juce::String, model::TrackType>> pairs;
    plugins::PluginManager* pluginManager;
    juce::StringArray instrumentProblems, nameNotes;
    juce::Uuid output = juce::Uuid::null();
    std::optional<juce::Colour> colourToGive;
    std::vector<juce::Uuid> createdIds;
    std::vector<int> undoneIndexes;
    bool undone = false;
};

/** Mutes or unmutes the listed tracks, or with exclusive every other track
    ("Mute tracks" / "Unmute tracks"). Undo gives each track recorded by the
    last perform its own former state, found by id.
*/
class BatchMuteAction final : public model::DAWAction
{
public:
    BatchMuteAction (model::Project& project, std::vector<juce::Uuid> trackIds, bool mute, bool exclusive);

    bool perform() override;
    bool undo() override;
    /** The settings of the tracks listed (with exclusive, of every track). */
    model::EditTargets getTargets() const override;

    /** Names the tracks muted or unmuted (with exclusive, the ones left as they were). */
    juce::String getToolResultText() const override;
    juce::String getUnchangedText() const override;

private:
    model::Project& project;
    std::vector<juce::Uuid> ids;
    bool mute, exclusive;
    std::vector<std::pair<juce::Uuid, bool>> previous;
};

/** Appends a bus ("Create bus"). Undo removes it; a redo puts the same bus object back.
    note: what the caller is told beyond the step's name (a name that was shortened), or empty. */
class CreateBusAction final : public model::DAWAction
{
public:
    CreateBusAction (model::Project& project, const juce::String& name, model::BusType type, juce::String note = {},
                     std::optional<juce::Colour> colour = std::nullopt);

    bool perform() override;
    bool undo() override;
    /** The bus list: the bus comes into it. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().busList(); }

    /** Names the bus made, then the note. */
    juce::String getToolResultText() const override;

    juce::Uuid getCreatedBusId() const noexcept { return createdId; }

private:
    model::Project& project;
    juce::String name, note;
    model::BusType type;
    std::optional<juce::Colour> colour;
    juce::Uuid createdId;
    int undoneIndex = -1;
};

/** Sends a track's output to a bus, or to the master mix with the null id ("Route track"). */
class RouteTrackToBusAction final : public model::DAWAction
{
public:
    RouteTrackToBusAction (model::Project& project, const juce::Uuid& trackId, const juce::Uuid& busId);

    bool perform() override;
    bool undo() override;
    /** The track's own settings, its output among them. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().trackSettings (trackId); }

private:
    model::Project& project;
    juce::Uuid trackId, busId, previousBusId;
    bool captured = false;
};

/** Sets the time signature, each part clamped to 1..32 before the tempo map
    stores it ("Set time signature").

    Without a beat it sets the song's first meter; the old one is read at
    construction. With a beat it sets the meter in force there
    (TempoMap::setTimeSignatureAtBeat): the meter change in force at that beat, or
    the first meter when none comes before it, and undo gives each event it changed
    its meter back.
*/
class SetTimeSignatureAction final : public model::DAWAction
{
public:
    SetTimeSignatureAction (model::Project& project, int numerator, int denominator);
    SetTimeSignatureAction (model::Project& project, int numerator, int denominator, double atBeat);

    bool perform() override;
    bool undo() override;
    /** The project's own settings, where its meter and key are. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().projectSettings(); }
    /** Names the meter set, and the beat where it is set when one was given. */
    juce::String getToolResultText() const override;

private:
    bool apply (int numerator, int denominator);

    /** An event's meter as a perform found it, for undo. */
    struct ReplacedMeter
    {
        double positionBeats = 0.0;
        int numerator = 4, denominator = 4;
    };

    model::Project& project;
    int oldNumerator = 4, oldDenominator = 4, newNumerator, newDenominator;
    std::optional<double> atBeat;
    std::vector<ReplacedMeter> replaced;
};

/** Sets the key root and scale as the project normalises them ("Set musical key"). */
class SetMusicalKeyAction final : public model::DAWAction
{
public:
    SetMusicalKeyAction (model::Project& project, const juce::String& root, const juce::String& scale);

    bool perform() override;
    bool undo() override;
    /** The project's own settings, where its meter and key are. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts().projectSettings(); }
    /** Names the key as the project holds it. */
    juce::String getToolResultText() const override;

private:
    bool apply (const juce::String& root, const juce::String& scale);

    model::Project& project;
    juce::String oldRoot, oldScale, newRoot, newScale;
};

/** Sets the MIDI record-quantise switch and/or grid (clamped to 1/64..8 beats)
    ("Set record quantize"); undo restores both values read at construction. */
class SetRecordQuantizeAction final : public model::DAWAction
{
public:
    SetRecordQuantizeAction (model::Project& project, bool setEnabled, bool enabled, bool setGrid, double gridBeats);

    bool perform() override;
    bool undo() override;
    /** Names the switch and the grid as the project holds them. */
    juce::String getToolResultText() const override;
    /** Whether the perform changed the switch or the grid, which the project does not save. */
    bool changedOutsideTheProject() const override;
    /** Nothing of the song: the switch and the grid are judged by changedOutsideTheProject. */
    model::EditTargets getTargets() const override { return model::EditTargets::parts(); }

private:
    model::Project& project;
    bool setEnabled, setGrid;
    bool oldEnabled, newEnabled;
    double oldGrid, newGrid;
};
} // namespace kavrodaw::ai
