#pragma once

namespace kavrodaw::model
{
/** Scale of a detected or chosen key, stored as its number; any value outside
    1 to 8 stands for no scale (chromatic). */
enum class NoteScale
{
    chromatic = 0,
    major = 1,
    minor = 2,
    dorian = 3,
    mixolydian = 4,
    pentatonic = 5,
    blues = 6,
    harmonicMinor = 7,
    melodicMinor = 8
};
} // namespace kavrodaw::model

namespace kavrodaw::revarev
{
/** A detected key: root pitch class 0..11, its scale and the detector's scores.
    The default is C major with all scores 0.
*/
struct KeyResult
{
    int root = 0;
    model::NoteScale scale = model::NoteScale::major;
    float score = 0.0f;
    float majorScore = 0.0f;
    float minorScore = 0.0f;
};
} // namespace kavrodaw::revarev
