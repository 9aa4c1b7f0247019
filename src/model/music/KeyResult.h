#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace kavrodaw::music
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
} // namespace kavrodaw::music

namespace kavrodaw::music
{
/** A detected key: root pitch class 0..11, its scale, the detector's confidence and
    the chromagram the decision was made from (largest value 1, all 0 for silence).
    The default is C major with confidence 0.
*/
struct KeyResult
{
    int root = 0;
    music::NoteScale scale = music::NoteScale::major;
    float confidence = 0.0f;
    std::array<float, 12> chroma {};

    /** The flat-spelled root ("Db", "Bb"; root taken modulo 12) followed by the scale's
        name for the scales that have one ("C Major", "A Harm. Minor"); pentatonic, blues
        and chromatic give the note alone.
    */
    juce::String getKeyName() const;
};
} // namespace kavrodaw::music
