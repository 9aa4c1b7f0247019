#pragma once

#include <vector>

namespace kavrodaw::transcription
{
/** The pitched sources of one magnitude spectrum, strongest first, found by harmonic combs.

    Each MIDI note whose fundamental the spectrum resolves gets a salience: the weighted sum of the
    peaks at its first harmonics, counted only when its own fundamental is there (so the octaves and
    twelfths below a tone do not pass for it). The strongest note is taken and the smooth part of its
    harmonic series is taken out of the spectrum: a harmonic that stands above its neighbours keeps
    the excess, which is how a second note on one of its overtones shows. Then the next, until the
    salience falls below a share of the first. A note on the harmonic series of a stronger lower
    note must stand out further before it counts.
*/
class HarmonicSources final
{
public:
    struct Source
    {
        int note = 0;
        float salience = 0.0f;
    };

    struct Settings
    {
        int maxSources = 4;
        /** Salience, relative to the strongest source, below which the search stops. */
        float floor = 0.2f;
        /** Salience, relative to the lower note, that a note on that note's overtones needs. */
        float overtoneFloor = 0.4f;
        int lowestNote = 28, highestNote = 100;
    };

    /** Sources of magnitudes[0 … numBins) (bin 0 at DC, binHz apart), strongest first. */
    static std::vector<Source> find (const float* magnitudes, int numBins, double binHz, const Settings& settings);

    /** A note's salience in a spectrum, without taking anything out: how much of it sounds. */
    static float salienceOf (const float* magnitudes, int numBins, double binHz, int note);

private:
    HarmonicSources() = delete;
};
} // namespace kavrodaw::transcription
