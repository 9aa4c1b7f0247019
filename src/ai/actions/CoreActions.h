#pragma once

#include "ai/DAWAction.h"
#include "model/Bus.h"
#include "model/Track.h"

#include <utility>
#include <vector>

namespace kavrodaw::model
{
class PluginManager;
class Project;
} // namespace kavrodaw::model

namespace kavrodaw::engine::ai
{
/** Appends tracks, one (name, type) pair each, in one structure batch ("Create
    tracks"). Undo removes them newest first; a redo puts the very same track
    objects back (ids and whatever they held), so later steps that name them
    still find them. Fails for an empty list. With a plug-in manager, each new
    instrument track gets its stock instrument (installStockInstrument).
*/
class CreateTracksAction final : public DAWAction
{
public:
    CreateTracksAction (model::Project& project, std::vector<std::pair<juce::String, model::TrackType>> tracks,
                        model::PluginManager* pluginManager = nullptr);

    bool perform() override;
    bool undo() override;

    /** Empty, or why a new track got no stock instrument, one line each. */
    juce::String getToolResultText() const override { return instrumentProblems.joinIntoString ("\n"); }

    /** The ids of the tracks the last perform put into the project, in list order. */
    const std::vector<juce::Uuid>& getCreatedTrackIds() const noexcept { return createdIds; }

private:
    model::Project& project;
    std::vector<std::pair<juce::String, model::TrackType>> pairs;
    model::PluginManager* pluginManager;
    juce::StringArray instrumentProblems;
    std::vector<juce::Uuid> createdIds;
    std::vector<int> undoneIndexes;
    bool undone = false;
};

/** Sets one property of one track; the old value is read at construction.
    Neither marks the project dirty nor sends its change message. */
class SetTrackPropertyAction final : public DAWAction
{
public:
    enum Property : int
    {
        volume = 0,
        pan = 1,
        mute = 2,
        solo = 3
    };

    SetTrackPropertyAction (model::Track& track, Property property, double newValue, const juce::String& description);

    bool perform() override;
    bool undo() override;

private:
    bool apply (double value);

    model::Track& track;
    int property;
    double newValue, oldValue = 0.0;
};

/** Mutes or unmutes the listed tracks, or with exclusive every other track
    ("Mute tracks" / "Unmute tracks"). Undo gives each track recorded by the
    last perform its own former state, found by id.
*/
class BatchMuteAction final : public DAWAction
{
public:
    BatchMuteAction (model::Project& project, std::vector<juce::Uuid> trackIds, bool mute, bool exclusive);

    bool perform() override;
    bool undo() override;

private:
    model::Project& project;
    std::vector<juce::Uuid> ids;
    bool mute, exclusive;
    std::vector<std::pair<juce::Uuid, bool>> previous;
};

/** Appends a bus ("Create bus"). Undo removes it; a redo puts the same bus object back. */
class CreateBusAction final : public DAWAction
{
public:
    CreateBusAction (model::Project& project, const juce::String& name, model::BusType type);

    bool perform() override;
    bool undo() override;

    juce::Uuid getCreatedBusId() const noexcept { return createdId; }

private:
    model::Project& project;
    juce::String name;
    model::BusType type;
    juce::Uuid createdId;
    int undoneIndex = -1;
};

/** Sends a track's output to a bus, or to the master mix with the null id ("Route track"). */
class RouteTrackToBusAction final : public DAWAction
{
public:
    RouteTrackToBusAction (model::Project& project, const juce::Uuid& trackId, const juce::Uuid& busId);

    bool perform() override;
    bool undo() override;

private:
    model::Project& project;
    juce::Uuid trackId, busId, previousBusId;
    bool captured = false;
};

/** Sets the tempo, clamped to 20..300 BPM ("Set tempo"); the old tempo is read at construction. */
class SetTempoAction final : public DAWAction
{
public:
    SetTempoAction (model::Project& project, double bpm);

    bool perform() override;
    bool undo() override;

private:
    bool apply (double bpm);

    model::Project& project;
    double oldBpm, newBpm;
};

/** Sets the time signature, each part clamped to 1..32 before the tempo map
    stores it ("Set time signature"); the old one is read at construction. */
class SetTimeSignatureAction final : public DAWAction
{
public:
    SetTimeSignatureAction (model::Project& project, int numerator, int denominator);

    bool perform() override;
    bool undo() override;

private:
    bool apply (int numerator, int denominator);

    model::Project& project;
    int oldNumerator = 4, oldDenominator = 4, newNumerator, newDenominator;
};

/** Sets the key root and scale as the project normalises them ("Set musical key"). */
class SetMusicalKeyAction final : public DAWAction
{
public:
    SetMusicalKeyAction (model::Project& project, const juce::String& root, const juce::String& scale);

    bool perform() override;
    bool undo() override;

private:
    bool apply (const juce::String& root, const juce::String& scale);

    model::Project& project;
    juce::String oldRoot, oldScale, newRoot, newScale;
};

/** Sets the MIDI record-quantise switch and/or grid (clamped to 1/64..8 beats)
    ("Set record quantize"); undo restores both values read at construction. */
class SetRecordQuantizeAction final : public DAWAction
{
public:
    SetRecordQuantizeAction (model::Project& project, bool setEnabled, bool enabled, bool setGrid, double gridBeats);

    bool perform() override;
    bool undo() override;

private:
    model::Project& project;
    bool setEnabled, setGrid;
    bool oldEnabled, newEnabled;
    double oldGrid, newGrid;
};
} // namespace kavrodaw::engine::ai
