#pragma once

namespace kavrodaw
{
/** The tempo found for a file or buffer: BPM, the time of the first beat within
    the first beat period (seconds from the start of the analysed audio) and
    whether the result can be trusted. The empty value is 0 BPM, phase 0, invalid.
*/
struct BeatInfo
{
    float bpm = 0.0f;
    float phaseSeconds = 0.0f;
    bool isValid = false;

    bool operator== (const BeatInfo&) const = default;
};
} // namespace kavrodaw
