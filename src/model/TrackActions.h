#pragma once

#include "model/DAWAction.h"
#include "model/Project.h"
#include "model/RoutingConfig.h"

#include <functional>
#include <optional>
#include <vector>

namespace kavrodaw::model
{
/** Adds a track ("Add track"); undo removes it (it is retired, not destroyed).
    The first perform holds the name to NameRule: a taken name gets the first free
    number, a blank one is "Untitled Track".
    A redo puts that same track object back where it was, with its id and
    whatever it held when it was undone, so that later steps of the same
    transaction that name it by id still find it.
*/
class AddTrackAction final : public DAWAction
{
public:
    AddTrackAction (Project& project, const juce::String& name, TrackType type);
    AddTrackAction (Project& project, const juce::String& name, TrackType type, std::optional<juce::Colour> colour,
                    std::optional<int> midiInputChannel, int insertIndex);

    bool perform() override;
    bool undo() override;
    /** The track list: the track comes into it. */
    EditTargets getTargets() const override { return EditTargets::parts().trackList(); }

    juce::Uuid getCreatedTrackId() const { return createdTrackId; }
    int getCreatedTrackIndex() const { return createdTrackIndex; }

private:
    Project& project;
    juce::String name;
    TrackType type;
    std::optional<juce::Colour> colour;
    std::optional<int> midiInputChannel;
    juce::Uuid createdTrackId { juce::Uuid::null() };
    int createdTrackIndex = -1;
    int insertIndex = -1;
};

/** Moves a track in the list ("Move track"); the destination is clamped as the project clamps it. */
class MoveTrackAction final : public DAWAction
{
public:
    MoveTrackAction (Project& project, int fromIndex, int toIndex);

    bool perform() override;
    bool undo() override;
    /** The track order. */
    EditTargets getTargets() const override { return EditTargets::parts().trackList(); }

private:
    Project& project;
    int fromIndex, toIndex;
};

/** Renames a track, addressed by its id ("Rename track"). Marks the project dirty
    and sends its settings change message for the track both ways. Every perform (the
    first and each redo) holds the wanted name to NameRule (another track's name is
    numbered) and the undo holds the old name to it too (NameRule::settled: a track
    named so meanwhile keeps its name, and this one is numbered); a name blank once
    cleaned renames nothing and the perform fails.
*/
class RenameTrackAction final : public DAWAction
{
public:
    RenameTrackAction (Project& project, const juce::Uuid& trackId, const juce::String& newName);

    bool perform() override;
    bool undo() override;
    /** The track's settings, where its name is. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (trackId); }

private:
    bool apply (const juce::String& name);

    Project& project;
    juce::Uuid trackId;
    juce::String newName, oldName;
};

/** Gives a track the routing a gesture made (its sends, its output, its input channel), named
    by the gesture ("Edit send", "Route track"); undo gives it the routing it had before. Marks
    the project dirty and sends its change message both ways, so the engine hears the routing
    at once. Fails, changing nothing, when the track is gone.
*/
class SetTrackRoutingAction final : public DAWAction
{
public:
    SetTrackRoutingAction (Project& project, const juce::Uuid& trackId, RoutingConfig before, RoutingConfig after,
                           const juce::String& description);

    bool perform() override;
    bool undo() override;
    /** The track's settings, where its routing is. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (trackId); }

private:
    bool apply (const RoutingConfig& routing);

    Project& project;
    juce::Uuid trackId;
    RoutingConfig before, after;
};

/** Gives a track the input a choice made: its audio input's mode and channels and its MIDI input
    channel ("Set input"); undo gives it the input it had before. Marks the project dirty and
    sends its change message both ways, so the engine hears the input at once. Fails, changing
    nothing, when the track is gone.
*/
class SetTrackInputAction final : public DAWAction
{
public:
    struct Input
    {
        Track::AudioInputMode mode = Track::AudioInputMode::stereo;
        int left = 0, right = -1, midiChannel = 0;

        static Input of (const Track& track);
        /** This input made stereo: a mono one on the pair (1 and 2, 3 and 4, ...) that holds its
            channel, or the first pair when the device's numChannels (0 when unknown) hold no
            channel after it; a stereo one as it is. */
        [[nodiscard]] Input inStereo (int numChannels) const;
        void applyTo (Track& track) const;
        bool operator== (const Input&) const = default;
    };

    SetTrackInputAction (Project& project, const juce::Uuid& trackId, Input before, Input after);

    bool perform() override;
    bool undo() override;
    /** The track's settings, where its input is. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (trackId); }

private:
    bool apply (const Input& input);

    Project& project;
    juce::Uuid trackId;
    Input before, after;
};

/** Gives a track a colour ("Set track color"); undo gives it the colour it had. Marks the project
    dirty and sends its settings change message for the track both ways. Fails, changing
    nothing, when the track is gone.
*/
class SetTrackColourAction final : public DAWAction
{
public:
    SetTrackColourAction (Project& project, const juce::Uuid& trackId, juce::Colour colour);

    bool perform() override;
    bool undo() override;
    /** The track's settings, where its colour is. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (trackId); }

private:
    bool apply (juce::Colour colour);

    Project& project;
    juce::Uuid trackId;
    juce::Colour colour, previous;
};

/** Gives tracks a height: one track's from its header's "Track Size" ("Set track size"), or
    several at once under the name given (the track list's "Set All Tracks"); undo gives each
    track the height and size it had. Heights are saved with the song: marks the project dirty
    and sends its change message both ways, so the rows are laid out again. Fails, changing
    nothing, when a track is gone.
*/
class SetTrackHeightAction final : public DAWAction
{
public:
    SetTrackHeightAction (Project& project, const juce::Uuid& trackId, TrackHeightPreset preset);
    SetTrackHeightAction (Project& project, const std::vector<juce::Uuid>& trackIds, TrackHeightPreset preset, const juce::String& name);

    bool perform() override;
    bool undo() override;
    /** The tracks' settings, where their heights are. */
    EditTargets getTargets() const override;

private:
    struct Previous
    {
        juce::Uuid trackId;
        int height = 64;
        TrackHeightPreset preset = TrackHeightPreset::medium;
    };

    bool allTracksThere() const;

    Project& project;
    std::vector<Previous> tracks;
    TrackHeightPreset preset;
};

/** Bypasses or enables a track's instrument ("Bypass instrument", "Enable instrument"), its
    running plug-in with it; undo gives it the flag it had. Marks the project dirty and sends
    its insert change message both ways. Fails, changing nothing, when the track or its
    instrument is gone.
*/
class SetInstrumentBypassAction final : public DAWAction
{
public:
    SetInstrumentBypassAction (Project& project, const juce::Uuid& trackId, bool shouldBypass);

    bool perform() override;
    bool undo() override;
    /** The track's plug-ins, among them its instrument (whose record may have no id of its own). */
    EditTargets getTargets() const override { return EditTargets::parts().trackPlugins (trackId); }

private:
    bool apply (bool bypass);

    Project& project;
    juce::Uuid trackId;
    bool bypass, wasBypassed = false;
};

/** Makes a track play an external MIDI instrument or its instrument plug-in ("Use external MIDI
    instrument", "Use instrument plugin"); its external instrument's device, channel and return
    stay as they are. Undo gives it the mode it had. Marks the project dirty and sends its change
    message both ways, so the engine hears the mode at once. Fails, changing nothing, when the
    track is gone.
*/
class SetExternalInstrumentAction final : public DAWAction
{
public:
    SetExternalInstrumentAction (Project& project, const juce::Uuid& trackId, bool external);

    bool perform() override;
    bool undo() override;
    /** The track's settings, where its mode is. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (trackId); }

private:
    bool apply (bool external);

    Project& project;
    juce::Uuid trackId;
    bool external, wasExternal = false;
};

/** Sets where a track's external MIDI instrument is played ("Set MIDI output"): the output device
    (its identifier) and the channel (0 for all, 1 to 16 one). Undo gives it the output it had.
    Marks the project dirty and sends its change message both ways, so the engine hears the
    output at once. Fails, changing nothing, when the track is gone.
*/
class SetMidiOutputAction final : public DAWAction
{
public:
    SetMidiOutputAction (Project& project, const juce::Uuid& trackId, juce::String device, int channel);

    bool perform() override;
    bool undo() override;
    /** The track's settings, where its output is. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (trackId); }

private:
    bool apply (const juce::String& device, int channel);

    Project& project;
    juce::Uuid trackId;
    juce::String device, previousDevice;
    int channel, previousChannel = 0;
};

/** Sets how a track lets its input through ("Set monitoring"); undo gives it the mode it had.
    Marks the project dirty and sends its settings change message for the track both ways.
    Fails, changing nothing, when the track is gone.
*/
class SetMonitorModeAction final : public DAWAction
{
public:
    SetMonitorModeAction (Project& project, const juce::Uuid& trackId, Track::MonitorMode mode);

    bool perform() override;
    bool undo() override;
    /** The track's settings, where its mode is. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (trackId); }

private:
    bool apply (Track::MonitorMode mode);

    Project& project;
    juce::Uuid trackId;
    Track::MonitorMode mode, previous = Track::MonitorMode::automatic;
};

/** Moves a track's high-pass or low-pass cutoff, in Hz ("Move filter"). The moves of one knob
    drag (one gesture number, FaderMoveAction::newGesture, from mouse down to mouse up) merge into
    one step whose undo gives back the cutoff from before the first; moves of no drag merge when
    each comes at most FaderMoveAction::mergeWindowMs after the one before, on the fader clock.
    Marks the project dirty and sends its settings change message for the track both ways.
    Fails, changing nothing, when the track is gone or the cutoff is not a number.
*/
class MoveTrackFilterAction final : public DAWAction
{
public:
    enum class Filter
    {
        highPass,
        lowPass
    };

    MoveTrackFilterAction (Project& project, const juce::Uuid& trackId, Filter filter, float hz, juce::uint64 gesture = 0);

    bool perform() override;
    bool undo() override;
    bool continuesGestureOf (const DAWAction& earlier) const override;
    juce::uint64 getDragGesture() const noexcept override { return gesture; }
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;
    /** The track's settings, where its filters are. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (trackId); }

private:
    bool canMergeWith (const MoveTrackFilterAction& later) const noexcept;
    bool apply (float value);

    Project& project;
    juce::Uuid trackId;
    Filter filter;
    float hz;
    std::optional<float> previous;
    juce::uint32 timeStampMs;
    juce::uint64 gesture;
};

/** Takes a track's instrument away ("Remove instrument"): its running plug-in is unloaded, its
    record (with what the plug-in held when it went) cleared. Undo gives the track that record
    back, which the engine loads again at its next sync with the song. Marks the project dirty
    and sends its change message both ways. Fails, changing nothing, when the track or its
    instrument is gone.
*/
class RemoveInstrumentAction final : public DAWAction
{
public:
    RemoveInstrumentAction (Project& project, const juce::Uuid& trackId);

    bool perform() override;
    bool undo() override;
    /** The track's plug-ins, among them its instrument. */
    EditTargets getTargets() const override { return EditTargets::parts().trackPlugins (trackId); }

private:
    Project& project;
    juce::Uuid trackId;
    juce::ValueTree removed;
};

/** Gives a track the instrument a choice made ("Load instrument", or "Replace instrument" when it
    had one): the record given, which `load` (when given) loads into a running plug-in. Undo unloads
    it and gives the track the record it had (with what its plug-in held when it went), which the
    engine loads again at its next sync with the song; a redo gives it the chosen record again and
    loads it. A plug-in that does not load leaves its record, shown as not loaded, and the step.
    Marks the project dirty and sends its change message both ways. Fails, changing nothing, when
    the track is gone.
*/
class LoadInstrumentAction final : public DAWAction
{
public:
    using Load = std::function<bool (Track&)>;

    LoadInstrumentAction (Project& project, const juce::Uuid& trackId, juce::ValueTree record, Load load);

    bool perform() override;
    bool undo() override;
    /** The track's plug-ins, among them its instrument. */
    EditTargets getTargets() const override { return EditTargets::parts().trackPlugins (trackId); }

private:
    Project& project;
    juce::Uuid trackId;
    juce::ValueTree record, previous;
    Load load;
};

/** Sets one mixer property of a track ("Set track property"), reading the old
    value on every perform. Marks the project dirty and sends its change
    message, since every property it sets is saved: for a level or a pan its
    level change message (Project::sendLevelChangeMessage), for a mute, solo or
    arm its settings change message for the track.
*/
class SetTrackPropertyAction : public DAWAction
{
public:
    enum Property
    {
        mute = 0,
        solo = 1,
        arm = 2,
        volume = 3,
        pan = 4
    };

    SetTrackPropertyAction (Project& project, Track& track, Property property, double newValue);

    bool perform() override;
    bool undo() override;
    /** The track's settings. */
    EditTargets getTargets() const override { return EditTargets::parts().trackSettings (track.getId()); }

    static double readValue (const Track& track, int property);
    static void applyValue (Track& track, int property, double value);

protected:
    SetTrackPropertyAction (const juce::String& descriptionToUse, Project& project, Track& track, Property property,
                            double newValue);

    void applyAndNotify (double value);

    Project& project;
    Track& track;
    Property property;
    double newValue;
    double oldValue = 0.0;
};

/** A fader gesture step ("Move fader"). Runs of moves of the same track and
    property merge into one action whose undo restores the value from before the
    first move: the moves of one drag (one gesture number, from mouse down to mouse
    up, however long the mouse rests on the way), or moves made outside a drag, each
    at most 500 ms after the one before.
*/
class FaderMoveAction final : public SetTrackPropertyAction
{
public:
    static constexpr juce::uint32 mergeWindowMs = 500;

    /** Milliseconds, like juce::Time::getMillisecondCounter (which wraps). */
    using Clock = juce::uint32 (*)();

    /** gesture: the drag the move belongs to (newGesture), or 0 for a move made outside a drag. */
    FaderMoveAction (Project& project, Track& track, Property property, double newValue, juce::uint64 gesture = 0);

    /** A number for a drag that begins now (never 0), which its moves carry. Message thread. */
    static juce::uint64 newGesture() noexcept;

    /** The same track object and property, and the same drag; for moves of no drag, at most
        500 ms later (in wrapping 32-bit arithmetic). Moves of two drags never merge.
    */
    bool canMergeWith (const FaderMoveAction& later) const;
    bool continuesGestureOf (const DAWAction& earlier) const override;
    juce::uint64 getDragGesture() const noexcept override { return gesture; }

    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

    juce::uint32 getTimeStampMs() const { return timeStampMs; }

    /** Replaces the clock read at construction; null restores the real one. */
    static void setClockForTesting (Clock clock);
    /** The fader clock's time now: what every fader gesture's step is stamped with. */
    static juce::uint32 currentTimeMs();

private:
    FaderMoveAction (Project& project, Track& track, Property property, double oldValue, double newValue,
                     juce::uint32 timeStamp, juce::uint64 gesture);

    juce::uint32 timeStampMs;
    juce::uint64 gesture = 0;
};
} // namespace kavrodaw::model
