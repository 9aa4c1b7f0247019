#pragma once

#include "transcription/TranscriptionTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kavrodaw::transcription::groundtruth
{
/** A note a musician played: what a transcription should find. */
struct PlayedNote
{
    int note = 60;
    double start = 0.0, length = 0.5;
};

enum class Melody
{
    bass,
    bassFingeredLow,
    bassPickedLow,
    bassSlapLow,
    celloLow,
    bassoonLow,
    fluteDry,
    fluteReverb,
    squareLead,
    sineScaleLegato,
    sineScaleGapped,
    pianoOverlapping,
    pianoTwoVoices,
    vibrato,
    slide
};

constexpr Melody allMelodies[] { Melody::bass,           Melody::bassFingeredLow,  Melody::bassPickedLow,
                                 Melody::bassSlapLow,    Melody::celloLow,         Melody::bassoonLow,
                                 Melody::fluteDry,       Melody::fluteReverb,      Melody::squareLead,
                                 Melody::sineScaleLegato, Melody::sineScaleGapped, Melody::pianoOverlapping,
                                 Melody::pianoTwoVoices, Melody::vibrato,          Melody::slide };

const char* nameOf (Melody melody);
/** One line at a time (every melody but the two-voice piano). */
bool isMonophonic (Melody melody);
/** The notes as played. */
std::vector<PlayedNote> notesOf (Melody melody);

/** A melody as audio at 44.1 kHz, one channel. The soundfont melodies are written as a MIDI file and
    rendered by fluidsynth with the General MIDI soundfont; the sine and synthetic ones are made here.
    When the renderer or the soundfont is missing, audio is empty and problem says why.
*/
struct Rendering
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
    juce::String problem;
};
Rendering render (Melody melody, const juce::File& scratchFolder);

/** A note by note score: a found note matches one played note of the same pitch starting within
    50 ms (strict), or within a semitone and 100 ms (loose); each note matches at most once.
*/
struct Score
{
    int played = 0, found = 0, strictMatches = 0, looseMatches = 0;
    float strictF1() const noexcept;
    float looseF1() const noexcept;
};
Score score (const std::vector<PlayedNote>& played, const std::vector<MidiNote>& found);
} // namespace kavrodaw::transcription::groundtruth
