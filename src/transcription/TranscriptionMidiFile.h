#pragma once

#include "transcription/TranscriptionTypes.h"

namespace kavrodaw::transcription
{
/** A format-1 file at 480 ticks per beat: a tempo track, then the sequence. */
juce::MidiFile makeTranscriptionMidiFile (const juce::MidiMessageSequence& sequence, double bpm);

/** The first free name for an audio file's transcription in the folder:
    "<name>_transcribed.mid", then "<name>_transcribed_1.mid", "_2" and on.
*/
juce::File firstFreeTranscriptionFile (const juce::File& folder, const juce::File& audioFile);

/** Writes the result's events as a new file in the folder through the checked
    writer. The name is claimed before anything is written, so an existing file
    is never replaced (a name taken meanwhile moves on to the next number).
    Returns the file written, or an empty file when there was nothing to write
    or the write failed (the reason goes to the log).
*/
juce::File writeTranscriptionMidiFile (const TranscriptionResult& result, double bpm, const juce::File& folder,
                                       const juce::File& audioFile);
} // namespace kavrodaw::transcription
