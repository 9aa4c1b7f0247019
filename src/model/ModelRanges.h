#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

/** The ranges of the model's numbers, shared by the setters and the readers.

    Each function takes a candidate value and returns what the model stores:
    clamped to the range, and the default when the candidate is not finite. A
    setter and the reader of the same field call the same function, so a file
    can never put into the model what a setter would refuse.
*/
namespace kavrodaw::model::ranges
{
/** A finite value clamped to [lo, hi]; a non-finite one becomes fallback. */
template <typename T>
[[nodiscard]] constexpr T clampFinite (T value, T lo, T hi, T fallback) noexcept
{
    if (! std::isfinite (value))
        return fallback;
    return std::clamp (value, lo, hi);
}

/** A finite value, or fallback. */
template <typename T>
[[nodiscard]] constexpr T finiteOr (T value, T fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

template <typename T>
[[nodiscard]] constexpr T clampInt (T value, T lo, T hi) noexcept
{
    return std::clamp (value, lo, hi);
}

// Names (project, author, tracks, clips, buses, groups, markers): longer ones come only from
// damaged or hostile input; files are repaired to it and names from outside capped before use.
inline constexpr int maxNameLength = 1024;
// A name is read no further than this many characters before it is cleaned: what comes after
// could never be kept, and a name's road costs no more for a text of megabytes than for this.
// The margin over maxNameLength leaves room for characters the cleaning drops.
inline constexpr int longestNameRead = 4 * maxNameLength;
// The longest text an agent's call may send as a name at all: a longer one is refused whole
// before anything reads it (the chat's calls are bounded to as many bytes).
inline constexpr int longestNameText = 1024 * 1024;

// Tempo and time signature
inline constexpr double minBpm = 1.0;
// The slowest tempo an edit sets (transport bar, chat, tools, agents); a file may hold down to minBpm.
inline constexpr double minEditBpm = 20.0;
inline constexpr double maxBpm = 999.0;
inline constexpr double defaultBpm = 120.0;
inline constexpr int minNumerator = 1;
inline constexpr int maxNumerator = 64;
inline constexpr int minDenominator = 1;
inline constexpr int maxDenominator = 64;

// The time signatures an edit sets (the set_time_signature tool, the session builder): 1 to 32
// beats of a whole, half, quarter, eighth, sixteenth or thirty-second note.
inline constexpr int maxEditNumerator = 32;
inline constexpr int maxEditDenominator = 32;

[[nodiscard]] inline bool isEditTimeSignature (int numeratorValue, int denominatorValue) noexcept
{
    return numeratorValue >= minNumerator && numeratorValue <= maxEditNumerator && denominatorValue >= 1
           && denominatorValue <= maxEditDenominator && (denominatorValue & (denominatorValue - 1)) == 0;
}

[[nodiscard]] inline double bpm (double v) noexcept { return clampFinite (v, minBpm, maxBpm, defaultBpm); }
[[nodiscard]] inline int numerator (int v) noexcept { return clampInt (v, minNumerator, maxNumerator); }

/** Denominators are powers of two from 1 to 64; anything else takes the nearest one. */
[[nodiscard]] inline int denominator (int v) noexcept
{
    v = clampInt (v, minDenominator, maxDenominator);
    int best = 1;
    for (int p = 1; p <= maxDenominator; p *= 2)
        if (std::abs (p - v) <= std::abs (best - v)) // ties go to the larger power
            best = p;
    return best;
}

/** The furthest any position or length on the timeline reaches, in beats (almost six
    days at 120 BPM). Past it the conversions to seconds and samples lose every
    fraction of a beat and, near the largest doubles, overflow. */
inline constexpr double maxTimelineBeats = 1.0e6;

/** A timeline position in beats: finite, not negative and within maxTimelineBeats. */
[[nodiscard]] inline double timelineBeat (double v, double fallback = 0.0) noexcept
{
    return std::clamp (finiteOr (v, fallback), 0.0, maxTimelineBeats);
}

/** A position, offset or length in beats as a file gives it: finite and within
    maxTimelineBeats either way of zero. */
[[nodiscard]] inline double beats (double v, double fallback = 0.0) noexcept
{
    return clampFinite (v, -maxTimelineBeats, maxTimelineBeats, fallback);
}

/** True for a clip's placement the timeline can hold: both ends finite, the start not
    negative, the end after the start and within maxTimelineBeats. */
[[nodiscard]] inline bool isTimelineSpan (double startBeat, double endBeat) noexcept
{
    return std::isfinite (startBeat) && std::isfinite (endBeat) && startBeat >= 0.0 && endBeat > startBeat
           && endBeat <= maxTimelineBeats;
}

/** The shortest loop: what the arrangement's loop bar lets a drag or a menu make. A
    shorter one (a file may hold one of a few samples, or none) would wrap the playhead
    at nearly every sample. */
inline constexpr double minLoopBeats = 1.0 / 64.0;

/** The loop's end for a loop from startBeat: finite, and at least minLoopBeats after the
    start when it lies after it. An end at or before the start is kept: such a loop never
    wraps, the playhead runs on through it. */
[[nodiscard]] inline double loopEndBeat (double startBeat, double endBeat, double fallback) noexcept
{
    const double end = finiteOr (endBeat, fallback);
    return end > startBeat ? std::max (end, startBeat + minLoopBeats) : end;
}

// Mixer
[[nodiscard]] inline float pan (float v) noexcept { return clampFinite (v, -1.0f, 1.0f, 0.0f); }

/** Fader and send levels: the setters store any finite level; a file may not
    carry an infinite one, or one so large that its linear gain overflows. */
[[nodiscard]] inline float decibels (float v, float fallback = 0.0f) noexcept
{
    return clampFinite (v, -200.0f, 48.0f, fallback);
}

[[nodiscard]] inline float filterCutoffHz (float v, float fallback) noexcept
{
    return clampFinite (v, 20.0f, 20000.0f, fallback);
}

inline constexpr int minTrackHeight = 32;
inline constexpr int maxTrackHeight = 200;
[[nodiscard]] inline int trackHeight (int v) noexcept { return clampInt (v, minTrackHeight, maxTrackHeight); }

/** MIDI input channel of a track: 0 means every channel, 1 to 16 one channel. */
[[nodiscard]] inline int midiInputChannel (int v) noexcept { return clampInt (v, 0, 16); }

/** MIDI output channel of an external instrument: 0 (none chosen) or 1 to 16. */
[[nodiscard]] inline int midiOutputChannel (int v) noexcept { return clampInt (v, 0, 16); }

/** A MIDI channel of an event: 1 to 16. */
[[nodiscard]] inline int midiChannel (int v) noexcept { return clampInt (v, 1, 16); }

/** A 7-bit MIDI number: note, controller, program, pressure. */
[[nodiscard]] inline int midi7Bit (int v) noexcept { return clampInt (v, 0, 127); }

/** A device input channel; -1 where "none" is allowed. */
[[nodiscard]] inline int deviceChannel (int v, int lowest) noexcept { return clampInt (v, lowest, 255); }

[[nodiscard]] inline float externalLatencyMs (float v) noexcept { return clampFinite (v, 0.0f, 2000.0f, 0.0f); }

// Normalised values
[[nodiscard]] inline float unit (float v, float fallback = 0.0f) noexcept { return clampFinite (v, 0.0f, 1.0f, fallback); }
[[nodiscard]] inline float bipolar (float v, float fallback = 0.0f) noexcept { return clampFinite (v, -1.0f, 1.0f, fallback); }

/** Decibels to linear gain: 10^(dB / 20) above -100 dB, 0 at -100 dB or below. */
[[nodiscard]] inline float decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}
} // namespace kavrodaw::model::ranges
