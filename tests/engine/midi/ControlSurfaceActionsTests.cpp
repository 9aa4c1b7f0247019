#include "engine/midi/ControlSurfaceActions.h"

#include <gtest/gtest.h>

using namespace kavrodaw::control;

TEST (ControlSurfaceActions, TableLookupsAndPersistIds)
{
    // Every row is in value order and its persist id reads back to its value.
    for (int i = 0; i < numControlSurfaceActions; ++i)
    {
        const auto action = (ControlSurfaceAction) i;
        EXPECT_EQ ((int) kEntries[i].action, i);
        EXPECT_EQ (actionFromPersistId (persistIdFor (action)), action) << persistIdFor (action);
    }

    struct Row { int value; const char* id; const char* name; ControlKind kind; bool usesTrack; };
    const Row rows[] = {
        { 1,  "transport.play",         "Transport: Play",             ControlKind::button,   false },
        { 5,  "transport.toggle",       "Transport: Play/Stop Toggle", ControlKind::button,   false },
        { 17, "global.trackSelectPrev", "Track: Select Prev",          ControlKind::button,   false },
        { 18, "global.playheadScrub",   "Playhead Scrub (Wheel)",      ControlKind::relative, false },
        { 19, "global.masterVolume",    "Master Volume",               ControlKind::absolute, false },
        { 24, "selected.pan",           "Selected Track: Pan",         ControlKind::absolute, false },
        { 28, "track.select",           "Track Select",                ControlKind::button,   true },
        { 30, "track.pan",              "Track Pan",                   ControlKind::absolute, true },
        { 31, "none",                   "(unassigned)",                ControlKind::button,   false }, // outside the table
        { -1, "none",                   "(unassigned)",                ControlKind::button,   false },
    };
    for (const auto& r : rows)
    {
        const auto action = (ControlSurfaceAction) r.value;
        EXPECT_EQ (persistIdFor (action), r.id) << r.value;
        EXPECT_EQ (displayNameFor (action), r.name) << r.value;
        EXPECT_EQ (defaultKindFor (action), r.kind) << r.value;
        EXPECT_EQ (actionUsesTrackIndex (action), r.usesTrack) << r.value;
    }

    EXPECT_EQ (actionFromPersistId ("transport.play"), ControlSurfaceAction::transportPlay);
    EXPECT_EQ (actionFromPersistId ("Transport.play"), ControlSurfaceAction::none);
    EXPECT_EQ (actionFromPersistId ("transport.play "), ControlSurfaceAction::none);
    EXPECT_EQ (actionFromPersistId (""), ControlSurfaceAction::none);
}

TEST (ControlSurfaceActions, RelativeDecodingFollowsTheTable)
{
    struct Row { int value, signedBit, twosComp, binaryOffset; };
    // Value 1 in binaryOffset is 1 - 64 = -63, as the coding's table says.
    const Row rows[] = {
        { 0, 0, 0, -64 }, { 1, 1, 1, -63 }, { 63, 63, 63, -1 }, { 64, 0, -64, 0 },
        { 65, -1, -63, 1 }, { 127, -63, -1, 63 },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ (decodeRelative (EncoderMode::signedBit, r.value), r.signedBit) << r.value;
        EXPECT_EQ (decodeRelative (EncoderMode::twosComp, r.value), r.twosComp) << r.value;
        EXPECT_EQ (decodeRelative (EncoderMode::binaryOffset, r.value), r.binaryOffset) << r.value;
        EXPECT_EQ (decodeRelative (EncoderMode::absolute, r.value), r.signedBit) << r.value;
    }
}

TEST (ControlSurfaceActions, BindingsMatchByTypeChannelAndNumber)
{
    MidiBinding anyChannel;
    anyChannel.number = 7;
    EXPECT_TRUE (anyChannel.matches (MidiBindingType::controller, 1, 7));
    EXPECT_TRUE (anyChannel.matches (MidiBindingType::controller, 16, 7));
    EXPECT_FALSE (anyChannel.matches (MidiBindingType::controller, 16, 8));
    EXPECT_FALSE (anyChannel.matches (MidiBindingType::note, 1, 7));

    MidiBinding bend;
    bend.type = MidiBindingType::pitchBend;
    bend.channel = 9;
    bend.number = 5;
    EXPECT_TRUE (bend.matches (MidiBindingType::pitchBend, 9, 0));
    EXPECT_TRUE (bend.matches (MidiBindingType::pitchBend, 9, 123));
    EXPECT_FALSE (bend.matches (MidiBindingType::pitchBend, 8, 0));
}

TEST (ControlSurfaceActions, DescribeNamesTypeChannelCodingAndInversion)
{
    struct Row { MidiBindingType type; int channel, number; EncoderMode encoder; bool invert; const char* text; };
    const Row rows[] = {
        { MidiBindingType::controller,    1, 16, EncoderMode::signedBit,    false, "CC 16 ch 1 (rel:sb)" },
        { MidiBindingType::note,          1, 94, EncoderMode::absolute,     false, "Note 94 ch 1" },
        { MidiBindingType::pitchBend,     9, 3,  EncoderMode::absolute,     false, "PitchBend ch 9" },
        { MidiBindingType::controller,    0, 7,  EncoderMode::absolute,     true,  "CC 7 ch any inv" },
        { MidiBindingType::programChange, 2, 5,  EncoderMode::twosComp,     false, "PC 5 ch 2 (rel:2c)" },
        { MidiBindingType::controller,    3, 1,  EncoderMode::binaryOffset, true,  "CC 1 ch 3 (rel:bo) inv" },
        { (MidiBindingType) 9,            1, 1,  (EncoderMode) 7,           false, " ch 1 (rel:)" },
    };
    for (const auto& r : rows)
    {
        MidiBinding b;
        b.type = r.type;
        b.channel = r.channel;
        b.number = r.number;
        b.encoder = r.encoder;
        b.invert = r.invert;
        EXPECT_EQ (b.describe(), r.text);
    }
}

TEST (ControlSurfaceActions, JsonRoundTripsAndReadsBadInputAsDefaults)
{
    Assignment a;
    a.action = ControlSurfaceAction::trackPan;
    a.trackIndex = 3;
    a.binding = { "20:0", 4, MidiBindingType::controller, 19, EncoderMode::twosComp, true };
    EXPECT_EQ (Assignment::fromJson (a.toJson()), a);

    const auto text = juce::JSON::toString (a.toJson(), true);
    EXPECT_EQ (text, R"({"action": "track.pan", "trackIndex": 3, "binding": {"device": "20:0", "channel": 4, "type": "cc", )"
                     R"("number": 19, "encoder": "twosComp", "invert": true}})");

    // Values outside the enumerations are written as "cc" and "absolute".
    MidiBinding odd;
    odd.type = (MidiBindingType) 7;
    odd.encoder = (EncoderMode) 9;
    EXPECT_EQ (odd.toJson().getProperty ("type", {}).toString(), "cc");
    EXPECT_EQ (odd.toJson().getProperty ("encoder", {}).toString(), "absolute");

    for (const auto& notAnObject : { juce::var ("text"), juce::var(), juce::var (3), juce::var (juce::Array<juce::var> { 1, 2 }) })
    {
        EXPECT_EQ (MidiBinding::fromJson (notAnObject), MidiBinding());
        const auto read = Assignment::fromJson (notAnObject);
        EXPECT_EQ (read.action, ControlSurfaceAction::none);
        EXPECT_EQ (read.trackIndex, -1);
    }

    // Members missing or of the wrong kind: empty, 0, false, "cc", "absolute";
    // a missing track index reads 0 and an unknown action "none".
    const auto parsed = Assignment::fromJson (juce::JSON::parse (
        R"({"action": "Transport.Play", "binding": {"channel": 1e300, "type": "sysex", "number": "x", "encoder": 5, "invert": "yes"}})"));
    EXPECT_EQ (parsed.action, ControlSurfaceAction::none);
    EXPECT_EQ (parsed.trackIndex, 0);
    EXPECT_EQ (parsed.binding.type, MidiBindingType::controller);
    EXPECT_EQ (parsed.binding.encoder, EncoderMode::absolute);
    EXPECT_EQ (parsed.binding.number, 0);
    EXPECT_TRUE (parsed.binding.device.isEmpty());

    // An out-of-range channel reads as stored and matches nothing a message can carry.
    const auto far = MidiBinding::fromJson (juce::JSON::parse (R"({"type": "note", "channel": 99, "number": 60})"));
    EXPECT_EQ (far.type, MidiBindingType::note);
    for (int ch = 1; ch <= 16; ++ch)
        EXPECT_FALSE (far.matches (MidiBindingType::note, ch, 60));
}
