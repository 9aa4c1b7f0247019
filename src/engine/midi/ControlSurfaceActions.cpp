#include "engine/midi/ControlSurfaceActions.h"

namespace kavrodaw::control
{
using A = ControlSurfaceAction;
using K = ControlKind;

const ActionEntry kEntries[numControlSurfaceActions] = {
    { A::none,                  "none",                    "(unassigned)",                K::button,   false },
    { A::transportPlay,         "transport.play",          "Transport: Play",             K::button,   false },
    { A::transportStop,         "transport.stop",          "Transport: Stop",             K::button,   false },
    { A::transportPause,        "transport.pause",         "Transport: Pause",            K::button,   false },
    { A::transportRecord,       "transport.record",        "Transport: Record",           K::button,   false },
    { A::transportToggle,       "transport.toggle",        "Transport: Play/Stop Toggle", K::button,   false },
    { A::transportRewind,       "transport.rewind",        "Transport: Rewind",           K::button,   false },
    { A::transportFastForward,  "transport.ffwd",          "Transport: Fast Forward",     K::button,   false },
    { A::transportLoop,         "transport.loop",          "Transport: Loop Toggle",      K::button,   false },
    { A::transportReturnToZero, "transport.rtz",           "Transport: Return to Zero",   K::button,   false },
    { A::metronome,             "global.metronome",        "Metronome Toggle",            K::button,   false },
    { A::undo,                  "global.undo",             "Undo",                        K::button,   false },
    { A::redo,                  "global.redo",             "Redo",                        K::button,   false },
    { A::markerPrevious,        "global.marker.prev",      "Marker: Previous",            K::button,   false },
    { A::markerNext,            "global.marker.next",      "Marker: Next",                K::button,   false },
    { A::tempoTap,              "global.tempoTap",         "Tempo Tap",                   K::button,   false },
    { A::trackSelectNext,       "global.trackSelectNext",  "Track: Select Next",          K::button,   false },
    { A::trackSelectPrevious,   "global.trackSelectPrev",  "Track: Select Prev",          K::button,   false },
    { A::playheadScrub,         "global.playheadScrub",    "Playhead Scrub (Wheel)",      K::relative, false },
    { A::masterVolume,          "global.masterVolume",     "Master Volume",               K::absolute, false },
    { A::selectedMute,          "selected.mute",           "Selected Track: Mute",        K::button,   false },
    { A::selectedSolo,          "selected.solo",           "Selected Track: Solo",        K::button,   false },
    { A::selectedArm,           "selected.arm",            "Selected Track: Arm",         K::button,   false },
    { A::selectedVolume,        "selected.volume",         "Selected Track: Volume",      K::absolute, false },
    { A::selectedPan,           "selected.pan",            "Selected Track: Pan",         K::absolute, false },
    { A::trackMute,             "track.mute",              "Track Mute",                  K::button,   true },
    { A::trackSolo,             "track.solo",              "Track Solo",                  K::button,   true },
    { A::trackArm,              "track.arm",               "Track Arm",                   K::button,   true },
    { A::trackSelect,           "track.select",            "Track Select",                K::button,   true },
    { A::trackVolume,           "track.volume",            "Track Volume",                K::absolute, true },
    { A::trackPan,              "track.pan",               "Track Pan",                   K::absolute, true },
};

namespace
{
    const ActionEntry& entryFor (ControlSurfaceAction action) noexcept
    {
        const auto i = (int) action;
        return (i >= 0 && i < numControlSurfaceActions) ? kEntries[i] : kEntries[0];
    }

    const char* typeName (MidiBindingType type) noexcept
    {
        switch (type)
        {
            case MidiBindingType::note:          return "note";
            case MidiBindingType::pitchBend:     return "pb";
            case MidiBindingType::programChange: return "pc";
            case MidiBindingType::controller:
            default:                             return "cc";
        }
    }

    const char* encoderName (EncoderMode mode) noexcept
    {
        switch (mode)
        {
            case EncoderMode::signedBit:    return "signedBit";
            case EncoderMode::twosComp:     return "twosComp";
            case EncoderMode::binaryOffset: return "binaryOffset";
            case EncoderMode::absolute:
            default:                        return "absolute";
        }
    }

    /** A member read as the Parts read a missing one: void converts to empty, 0 or false. */
    juce::var member (const juce::var& json, const char* name)
    {
        return json.getProperty (juce::Identifier (name), juce::var());
    }

    int toInt (const juce::var& v) noexcept
    {
        if (v.isDouble())
        {
            const double d = (double) v;
            if (! std::isfinite (d))
                return 0;
            return (int) juce::jlimit (-2147483648.0, 2147483647.0, d);
        }
        return (int) v;
    }
} // namespace

ControlKind defaultKindFor (ControlSurfaceAction action) noexcept { return entryFor (action).defaultKind; }
juce::String displayNameFor (ControlSurfaceAction action) { return entryFor (action).displayName; }
juce::String persistIdFor (ControlSurfaceAction action) { return entryFor (action).persistId; }
bool actionUsesTrackIndex (ControlSurfaceAction action) noexcept { return entryFor (action).usesTrackIndex; }

ControlSurfaceAction actionFromPersistId (const juce::String& persistId)
{
    for (const auto& entry : kEntries)
        if (persistId == entry.persistId)
            return entry.action;
    return ControlSurfaceAction::none;
}

int decodeRelative (EncoderMode mode, int value) noexcept
{
    switch (mode)
    {
        case EncoderMode::twosComp:     return value < 64 ? value : value - 128;
        case EncoderMode::binaryOffset: return value - 64;
        case EncoderMode::absolute:
        case EncoderMode::signedBit:
        default:                        return (value & 64) != 0 ? -(value & 63) : (value & 63);
    }
}

//==============================================================================
bool MidiBinding::matches (MidiBindingType messageType, int messageChannel, int messageNumber) const noexcept
{
    return messageType == type && (channel == 0 || channel == messageChannel)
           && (type == MidiBindingType::pitchBend || messageNumber == number);
}

juce::String MidiBinding::describe() const
{
    juce::String text;
    switch (type)
    {
        case MidiBindingType::note:          text << "Note " << number; break;
        case MidiBindingType::controller:    text << "CC " << number; break;
        case MidiBindingType::pitchBend:     text << "PitchBend"; break;
        case MidiBindingType::programChange: text << "PC " << number; break;
        default:                             break;
    }

    text << " ch " << (channel == 0 ? juce::String ("any") : juce::String (channel));

    if (encoder != EncoderMode::absolute)
    {
        text << " (rel:";
        switch (encoder)
        {
            case EncoderMode::signedBit:    text << "sb)"; break;
            case EncoderMode::twosComp:     text << "2c)"; break;
            case EncoderMode::binaryOffset: text << "bo)"; break;
            case EncoderMode::absolute:
            default:                        text << ")"; break;
        }
    }

    if (invert)
        text << " inv";
    return text;
}

juce::var MidiBinding::toJson() const
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("device", device);
    obj->setProperty ("channel", channel);
    obj->setProperty ("type", typeName (type));
    obj->setProperty ("number", number);
    obj->setProperty ("encoder", encoderName (encoder));
    obj->setProperty ("invert", invert);
    return juce::var (obj);
}

MidiBinding MidiBinding::fromJson (const juce::var& json)
{
    MidiBinding b;
    if (json.getDynamicObject() == nullptr)
        return b;

    b.device = member (json, "device").toString();
    b.channel = toInt (member (json, "channel"));
    b.number = toInt (member (json, "number"));
    b.invert = (bool) member (json, "invert");

    const auto type = member (json, "type").toString();
    b.type = type == "note" ? MidiBindingType::note
           : type == "pb"   ? MidiBindingType::pitchBend
           : type == "pc"   ? MidiBindingType::programChange
                            : MidiBindingType::controller;

    const auto encoder = member (json, "encoder").toString();
    b.encoder = encoder == "signedBit"    ? EncoderMode::signedBit
              : encoder == "twosComp"     ? EncoderMode::twosComp
              : encoder == "binaryOffset" ? EncoderMode::binaryOffset
                                          : EncoderMode::absolute;
    return b;
}

//==============================================================================
juce::var Assignment::toJson() const
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("action", persistIdFor (action));
    obj->setProperty ("trackIndex", trackIndex);
    obj->setProperty ("binding", binding.toJson());
    return juce::var (obj);
}

Assignment Assignment::fromJson (const juce::var& json)
{
    Assignment a;
    if (json.getDynamicObject() == nullptr)
        return a;

    a.action = actionFromPersistId (member (json, "action").toString());
    a.trackIndex = toInt (member (json, "trackIndex"));
    a.binding = MidiBinding::fromJson (member (json, "binding"));
    return a;
}
} // namespace kavrodaw::control
