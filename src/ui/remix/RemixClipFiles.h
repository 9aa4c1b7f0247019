#pragma once

#include "app/AtomicFileWriter.h"
#include "model/MidiClipData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace kavrodaw::ui
{
/** The microseconds per quarter note of the remix MIDI files: the tempo limited to
    at most 299 BPM, 20 BPM for anything slower; 500000 (120 BPM) without a tempo or
    for one that is not a positive finite number. */
int remixMidiMicrosecondsPerQuarter (std::optional<double> tempoBpm) noexcept;

/** Writes a note list as a Standard MIDI File of type 0 at 480 ticks per quarter note:
    at tick 0 the tempo (remixMidiMicrosecondsPerQuarter) and a 4/4 time signature,
    then one note-on and note-off per note, all on channel 1. A note starts at tick
    round(start × 480), never before 0, and ends at least one tick later; its
    velocity is round(velocity × 127) limited to 1..127, so a quiet note is never
    a note-off. Notes outside 0..127 or with a start or length that is not a finite
    number are left out; controllers and pitch bends are not written.

    The bytes go through the checked writer: false when the file could not be
    written, and then the file that was there is left as it was. The options are the
    writer's (a file in a private folder takes AtomicFileWriter::privateFileOptions()).
    For the remix assistant's own files: a file the user chooses is written through the
    UserFileWriter grant that asked about it (midiClipDataFileBytes). Message thread. */
bool writeMidiClipDataToFile (const model::MidiClipData& notes, const juce::File& file, std::optional<double> tempoBpm,
                              const AtomicFileWriter::Options& options = {});

/** The bytes writeMidiClipDataToFile writes; empty when the file cannot be made. */
juce::MemoryBlock midiClipDataFileBytes (const model::MidiClipData& notes, std::optional<double> tempoBpm);

/** The bytes writeWavFile writes; empty for an empty buffer. */
juce::MemoryBlock wavFileBytes (const juce::AudioBuffer<float>& audio, double sampleRate);

/** Writes the buffer as a 16-bit WAV file of its channels through the checked writer
    with the options; false (the old file left as it was) for an empty buffer or a
    failed write. */
bool writeWavFile (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file,
                   const AtomicFileWriter::Options& options);

/** n peaks of the buffer: each the largest absolute sample of the first two channels
    in the n-th equal slice; all 0 for a buffer without channels; empty for n ≤ 0 or a
    buffer without samples. Samples that are not finite numbers count as 0. */
std::vector<float> peaksFromAudioBuffer (const juce::AudioBuffer<float>& buffer, int n);
} // namespace kavrodaw::ui
