#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"

namespace kavrodaw::model
{
/** Moves a clip to a start beat, possibly onto another track ("Move clip").
    The before state is captured on the first perform unless given.
*/
class MoveClipAction final : public DAWAction
{
public:
    MoveClipAction (Project& project, juce::Uuid clipId, juce::Uuid destinationTrackId, double newStart);
    MoveClipAction (Project& project, juce::Uuid clipId, juce::Uuid sourceTrackId, double oldStart,
                    juce::Uuid destinationTrackId, double newStart);

    bool perform() override;
    bool undo() override;
    /** The clips of the track that holds the clip (and of the track it goes to). */
    EditTargets getTargets() const override;

private:
    bool moveTo (const juce::Uuid& trackId, double start);
    Track* findTrack (const juce::Uuid& trackId, int& indexHint) const;
    Clip* findClip (Track*& owner);

    Project& project;
    juce::Uuid clipId, sourceTrackId, destinationTrackId;
    double oldStart = 0.0, newStart = 0.0, length = 0.0;
    bool captured = false;
    // Where the tracks were last seen: a move of thousands of clips in one gesture
    // must not scan the whole project for every clip.
    int sourceIndexHint = -1, destinationIndexHint = -1;
};

/** Changes a clip's start and length, optionally its source offset ("Resize clip").
    Lengths below 0.001 beats become 0.001.
*/
class ResizeClipAction final : public DAWAction
{
public:
    ResizeClipAction (Project& project, juce::Uuid clipId, double newStart, double newLength);
    ResizeClipAction (Project& project, juce::Uuid clipId, double oldStart, double oldLength, double newStart,
                      double newLength);

    void setSourceOffsetChange (double oldOffset, double newOffset);

    bool perform() override;
    bool undo() override;
    /** The clips of the track that holds the clip. */
    EditTargets getTargets() const override;

private:
    bool apply (double start, double length, double offset);

    Project& project;
    juce::Uuid clipId;
    double oldStart = 0.0, oldLength = 0.0, newStart = 0.0, newLength = 0.0;
    double oldSourceOffset = 0.0, newSourceOffset = 0.0;
    bool changesOffset = false, captured = false;
};

/** Replaces a MIDI clip's data ("Edit MIDI notes"). */
class EditMidiNotesAction final : public DAWAction
{
public:
    EditMidiNotesAction (Project& project, juce::Uuid clipId, const MidiClipData& before, const MidiClipData& after);

    bool perform() override;
    bool undo() override;
    /** The clips of the track that holds the clip. */
    EditTargets getTargets() const override;

private:
    bool apply (const MidiClipData& data);

    Project& project;
    juce::Uuid clipId;
    MidiClipData before, after;
};

/** Deletes a clip ("Delete clip"); undo puts the same clip (same id) back at
    the end of its track's clip list.
*/
class DeleteClipAction final : public DAWAction
{
public:
    DeleteClipAction (Project& project, juce::Uuid clipId);

    bool perform() override;
    bool undo() override;
    /** The clips of the track that holds the clip. */
    EditTargets getTargets() const override;

private:
    Project& project;
    juce::Uuid clipId, trackId;
    juce::ValueTree savedClip;
};

/** Adds a clip built from a Clip element ("Add clip"); every redo recreates the same id. */
class AddClipAction final : public DAWAction
{
public:
    AddClipAction (Project& project, juce::Uuid trackId, const juce::ValueTree& clipElement);

    bool perform() override;
    bool undo() override;
    /** The clips of the track that holds the clip. */
    EditTargets getTargets() const override;

    juce::Uuid getClipId() const { return clipId; }

private:
    Project& project;
    juce::Uuid trackId, clipId;
    juce::ValueTree element;
};

/** Replaces a clip by one built from an element, in the same slot ("Edit clip").
    An element carrying another clip id is refused.
*/
class EditClipAction final : public DAWAction
{
public:
    EditClipAction (Project& project, juce::Uuid clipId, const juce::ValueTree& before, const juce::ValueTree& after);

    bool perform() override;
    bool undo() override;
    /** The clips of the track that holds the clip. */
    EditTargets getTargets() const override;

private:
    bool apply (const juce::ValueTree& element);

    Project& project;
    juce::Uuid clipId;
    juce::ValueTree before, after;
};
/** Points every audio clip that plays one file at another file ("Locate audio file"):
    the clips keep their positions and lengths and are no longer marked missing. Undo
    gives each the path and missing mark it had. Marks the project dirty and sends its
    change message both ways.
*/
class RelinkAudioFileAction final : public DAWAction
{
public:
    RelinkAudioFileAction (Project& project, const juce::String& oldPath, const juce::String& newPath);

    bool perform() override;
    bool undo() override;
    /** The clips of each track holding an audio clip that plays the old file. */
    EditTargets getTargets() const override;

    /** How many clips the last perform changed. */
    int getNumRelinked() const noexcept { return (int) changed.size(); }

private:
    Project& project;
    juce::String oldPath, newPath;
    struct Before
    {
        juce::Uuid clipId;
        bool wasMissing = false;
    };
    std::vector<Before> changed;
};
} // namespace kavrodaw::model
