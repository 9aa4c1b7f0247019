#pragma once

#include <juce_core/juce_core.h>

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
/** A detected key: root pitch class 0..11, its scale, the detector's scores and how
    sure it is (0..1). The default is C major with all scores 0.
*/
struct KeyResult
{
    int root = 0;
    model::NoteScale scale = model::NoteScale::major;
    float score = 0.0f;
    float majorScore = 0.0f;
    float minorScore = 0.0f;
    float confidence = 0.0f;

    /** The flat-spelled root ("C", "Db" ... "B"; root taken modulo 12) and the scale's
        name (" Major", " Minor", " Dorian", " Mixolydian", " Harm. Minor", " Mel. Minor"; nothing for other scales).
    */
    juce::String getKeyName() const
    {
        static const char* const roots[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
        const char* suffix = "";
        switch (scale)
        {
            case model::NoteScale::major: suffix = " Major"; break;
            case model::NoteScale::minor: suffix = " Minor"; break;
            case model::NoteScale::dorian: suffix = " Dorian"; break;
            case model::NoteScale::mixolydian: suffix = " Mixolydian"; break;
            case model::NoteScale::harmonicMinor: suffix = " Harm. Minor"; break;
            case model::NoteScale::melodicMinor: suffix = " Mel. Minor"; break;
            case model::NoteScale::chromatic:
            case model::NoteScale::pentatonic:
            case model::NoteScale::blues:
            default: break;
        }
        return juce::String (roots[((root % 12) + 12) % 12]) + suffix;
    }
};

/** The key detector of the remix assistant (stand-in until that subsystem lands: it
    always answers C major with confidence 0, so callers that need confidence keep no key).
    Static and pure.
*/
struct KeyDetector
{
    template <typename Buffer>
    static KeyResult detect (const Buffer&, double) { return {}; }
};
} // namespace kavrodaw::revarev
