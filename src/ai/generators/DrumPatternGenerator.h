#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavrodaw::ai
{
/** The drum roles the generators, the sampler kits and the prompt-based MIDI
    tools speak of, by value. */
enum class GmRole : std::uint8_t
{
    unknown = 0,
    kick,
    eightOhEight,
    snare,
    clap,
    closedHat,
    openHat,
    pedalHat,
    lowTom,
    midTom,
    hiTom,
    crash,
    ride,
    perc,
    fx
};

struct GmRoleInfo
{
    GmRole role;
    const char* name;
    int gmNote; // -1: none
};

inline constexpr int numGmRoles = 15;

/** One row per role, in the order of the enumeration. */
inline constexpr std::array<GmRoleInfo, numGmRoles> kGmRoleTable { {
    { GmRole::unknown, "unknown", -1 },
    { GmRole::kick, "kick", 36 },
    { GmRole::eightOhEight, "808", 35 },
    { GmRole::snare, "snare", 38 },
    { GmRole::clap, "clap", 39 },
    { GmRole::closedHat, "closed_hat", 42 },
    { GmRole::openHat, "open_hat", 46 },
    { GmRole::pedalHat, "pedal_hat", 44 },
    { GmRole::lowTom, "low_tom", 41 },
    { GmRole::midTom, "mid_tom", 47 },
    { GmRole::hiTom, "hi_tom", 50 },
    { GmRole::crash, "crash", 49 },
    { GmRole::ride, "ride", 51 },
    { GmRole::perc, "perc", 37 },
    { GmRole::fx, "fx", 56 },
} };

/** The role's name; "unknown" for any value past the table. */
const char* gmRoleName (int roleValue) noexcept;

/** The MIDI note to play for each role, indexed by role value (-1: none). */
using DrumMap = std::array<int, numGmRoles>;

/** The General MIDI drum notes of the role table. */
DrumMap defaultGmDrumMap();

/** What to generate. Callers start from these defaults and overwrite what they read. */
struct DrumPatternRequest
{
    /** Matched exactly (callers lower-case it). */
    std::string style = "default";
    int bars = 4;
    /** 0 or less: derived from the style and the density. */
    int stepsPerBar = 0;
    float density = 1.0f;
    float velocityMin = 0.55f;
    float velocityMax = 0.95f;
    /** The grid every start is rounded to; at least 1/16 beat. */
    double quantizeBeats = 0.25;
    /** The largest random timing offset before rounding. */
    double humanizeBeats = 0.0;
    bool fills = true;
    bool phraseVariations = true;
    /** 0: a fresh seed from the system's generator. */
    juce::int64 seed = 0;
};

/** One generated note, laid out as the document model's MIDI note. */
struct MidiNoteSpec
{
    int noteNumber = 0;
    float velocity = 0.0f;
    double startBeat = 0.0;
    double lengthBeats = 0.0;
    int channel = 1;

    bool operator== (const MidiNoteSpec&) const = default;
};

/** A drum pattern by rule: kick, snare, clap and hi-hats on a step grid by
    style family (hip-hop, electronic, metal, anything else), with random extra
    kicks, fills at phrase ends, swing, humanised timing and velocity spread.

    Notes come in generation order, step by step, not sorted. The same request
    with the same non-zero seed gives the same notes. A bar count of 0 or below
    gives none. Only the kick, snare, clap, closed and pedal hat entries of the
    map are read; they must hold notes 0 to 127. Re-entrant.
*/
std::vector<MidiNoteSpec> generateDrumPattern (const DrumPatternRequest& request, const DrumMap& drumMap);
} // namespace kavrodaw::ai
