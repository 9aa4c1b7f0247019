#pragma once

#include "model/TempoMapSnapshot.h"

#include <utility>

namespace kavrodaw
{
/** The one conversion between song beats and seconds that the transport, clip
    playback and MIDI placement share for a block, so that a tempo change moves
    them all alike: a block advances the playhead by its length in seconds, audio
    clips are read by the seconds since their start, and MIDI events are placed at
    the sample of their own time.

    Without a tempo snapshot the song runs at 120 BPM. Beats before the first
    tempo event run at the first event's tempo. Real-time safe.
*/
struct TimeMapping
{
    const model::TempoMapSnapshot* snapshot = nullptr;

    double beatsToSeconds (double beats) const noexcept
    {
        if (snapshot == nullptr)
            return beats * 0.5;
        if (beats < 0.0)
            return beats * 60.0 / snapshot->getTempoAtBeat (0.0);
        return snapshot->beatsToSeconds (beats);
    }

    double secondsToBeats (double seconds) const noexcept
    {
        if (snapshot == nullptr)
            return seconds * 2.0;
        if (seconds < 0.0)
            return seconds * snapshot->getTempoAtBeat (0.0) / 60.0;
        return snapshot->secondsToBeats (seconds);
    }

    /** The beat reached numSamples after the given beat. */
    double advance (double beat, int numSamples, double sampleRate) const noexcept
    {
        if (sampleRate <= 0.0)
            return beat;
        return secondsToBeats (beatsToSeconds (beat) + (double) numSamples / sampleRate);
    }

    double getTempoAtBeat (double beat) const noexcept
    {
        const double tempo = snapshot != nullptr ? snapshot->getTempoAtBeat (beat) : 120.0;
        return tempo > 0.0 ? tempo : 120.0;
    }

    /** The time signature in force at the beat (4/4 without a snapshot). */
    std::pair<int, int> getTimeSignatureAtBeat (double beat) const noexcept
    {
        return snapshot != nullptr ? snapshot->getTimeSignatureAtBeat (beat) : std::pair<int, int> { 4, 4 };
    }

    int getNumerator() const noexcept { return snapshot != nullptr ? snapshot->getNumerator() : 4; }
    int getDenominator() const noexcept { return snapshot != nullptr ? snapshot->getDenominator() : 4; }
};
} // namespace kavrodaw
