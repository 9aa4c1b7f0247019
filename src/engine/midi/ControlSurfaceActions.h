#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::control
{
/** What a hardware control can trigger. Stored by its persist id, never by its value. */
enum class ControlSurfaceAction : int
{
    none = 0,
    transportPlay,
    transportStop,
    transportPause,
    transportRecord,
    transportToggle,
    transportRewind,
    transportFastForward,
    transportLoop,
    transportReturnToZero,
    metronome,
    undo,
    redo,
    markerPrevious,
    markerNext,
    tempoTap,
    trackSelectNext,
    trackSelectPrevious,
    playheadScrub,
    masterVolume,
    selectedMute,
    selectedSolo,
    selectedArm,
    selectedVolume,
    selectedPan,
    trackMute,
    trackSolo,
    trackArm,
    trackSelect,
    trackVolume,
    trackPan
};

inline constexpr int numControlSurfaceActions = 31;

/** How a control moves: pressed or released, a position from 0 to 1, or signed steps. */
enum class ControlKind : int
{
    button = 0,
    absolute = 1,
    relative = 2
};

enum class MidiBindingType : int
{
    note = 0,
    controller = 1,
    pitchBend = 2,
    programChange = 3
};

/** How a controller value is read: a position, or a relative step in one of three codings. */
enum class EncoderMode : int
{
    absolute = 0,
    signedBit = 1,
    twosComp = 2,
    binaryOffset = 3
};

/** One row of the action table. */
struct ActionEntry
{
    ControlSurfaceAction action;
    const char* persistId;
    const char* displayName;
    ControlKind defaultKind;
    bool usesTrackIndex;
};

/** The action table, one row per value in value order. */
extern const ActionEntry kEntries[numControlSurfaceActions];

// Table lookups: a value outside the table reads the first row ("none").
ControlKind defaultKindFor (ControlSurfaceAction action) noexcept;
juce::String displayNameFor (ControlSurfaceAction action);
juce::String persistIdFor (ControlSurfaceAction action);
bool actionUsesTrackIndex (ControlSurfaceAction action) noexcept;

/** Exact, case-sensitive match of a persist id; anything else is "none". */
ControlSurfaceAction actionFromPersistId (const juce::String& persistId);

/** A controller value 0..127 read as a signed step in the given coding (absolute reads as signedBit). */
int decodeRelative (EncoderMode mode, int value) noexcept;

/** Which incoming MIDI message drives an action. */
struct MidiBinding
{
    juce::String device;                         // the input the binding was made for
    int channel = 0;                             // 1..16; 0 matches any channel
    MidiBindingType type = MidiBindingType::controller;
    int number = 0;                              // note, controller or program; ignored for pitch bend
    EncoderMode encoder = EncoderMode::absolute;
    bool invert = false;

    /** True for a message of this type on a matching channel with the same number
        (any number for pitch bend). The device is not compared. */
    bool matches (MidiBindingType messageType, int messageChannel, int messageNumber) const noexcept;

    /** A short text such as "CC 16 ch 1 (rel:sb)" or "PitchBend ch 9". */
    juce::String describe() const;

    juce::var toJson() const;
    static MidiBinding fromJson (const juce::var& json);

    bool operator== (const MidiBinding& other) const noexcept
    {
        return device == other.device && channel == other.channel && type == other.type && number == other.number
               && encoder == other.encoder && invert == other.invert;
    }
    bool operator!= (const MidiBinding& other) const noexcept { return ! operator== (other); }
};

/** An action paired with its binding, optionally for one track (by zero-based index). */
struct Assignment
{
    ControlSurfaceAction action = ControlSurfaceAction::none;
    int trackIndex = -1;
    MidiBinding binding;

    juce::var toJson() const;
    static Assignment fromJson (const juce::var& json);

    bool operator== (const Assignment& other) const noexcept
    {
        return action == other.action && trackIndex == other.trackIndex && binding == other.binding;
    }
    bool operator!= (const Assignment& other) const noexcept { return ! operator== (other); }
};

/** One event for the target: exactly one of isButton, isRelative and isAbsolute is set. */
struct ControlEvent
{
    ControlSurfaceAction action = ControlSurfaceAction::none;
    int trackIndex = -1;
    bool isButton = false;
    bool pressed = false;
    bool isRelative = false;
    int delta = 0;
    bool isAbsolute = false;
    float value = 0.0f;
};
} // namespace kavrodaw::control
