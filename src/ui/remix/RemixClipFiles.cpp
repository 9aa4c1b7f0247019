#include "ui/remix/RemixClipFiles.h"


#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace kavrodaw::ui
{
namespace
{
    constexpr int ticksPerQuarter = 480;

    int tickOf (double beat) noexcept
    {
        // A start before the clip is written at its first tick; a huge one at the last tick a file can carry.
        return (int) std::llround (juce::jlimit (0.0, (double) 0x0fffffff, beat * ticksPerQuarter));
    }
} // namespace

int remixMidiMicrosecondsPerQuarter (std::optional<double> tempoBpm) noexcept
{
    if (! tempoBpm.has_value() || ! std::isfinite (*tempoBpm) || *tempoBpm <= 0.0)
        return 500000;
    const auto bpm = juce::jlimit (20.0, 299.0, *tempoBpm);
    return (int) (60000000.0 / bpm);
}

juce::MemoryBlock midiClipDataFileBytes (const model::MidiClipData& notes, std::optional<double> tempoBpm)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (remixMidiMicrosecondsPerQuarter (tempoBpm)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);

    // Note-offs go in before note-ons, so that the stable sort puts a note's end before
    // the next start at the same tick: a chord repeated on the beat keeps sounding.
    juce::MidiMessageSequence offs, ons;
    for (const auto& note : notes.notes)
    {
        if (note.noteNumber < 0 || note.noteNumber > 127 || ! std::isfinite (note.startBeat) || ! std::isfinite (note.lengthBeats))
            continue;
        const auto velocity = std::isfinite (note.velocity) ? juce::jlimit (1, 127, (int) (note.velocity * 127.0f + 0.5f)) : 1;
        const auto on = tickOf (note.startBeat);
        const auto off = juce::jmax (on + 1, tickOf (note.startBeat + note.lengthBeats));
        ons.addEvent (juce::MidiMessage::noteOn (1, note.noteNumber, (juce::uint8) velocity), (double) on);
        offs.addEvent (juce::MidiMessage::noteOff (1, note.noteNumber, (juce::uint8) 0), (double) off);
    }
    track.addSequence (offs, 0.0);
    track.addSequence (ons, 0.0);
    track.sort();
    track.updateMatchedPairs();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ticksPerQuarter);
    midiFile.addTrack (track);

    juce::MemoryOutputStream bytes;
    if (! midiFile.writeTo (bytes, 0))
        return {};
    return bytes.getMemoryBlock();
}

bool writeMidiClipDataToFile (const model::MidiClipData& notes, const juce::File& file, std::optional<double> tempoBpm,
                              const AtomicFileWriter::Options& options)
{
    const auto bytes = midiClipDataFileBytes (notes, tempoBpm);
    if (bytes.isEmpty())
        return false;
    // own file: the remix assistant's private folder
    return AtomicFileWriter::write (file, [&bytes] (juce::OutputStream& out)
    {
        return out.write (bytes.getData(), bytes.getSize());
    }, options).wasOk();
}

juce::MemoryBlock wavFileBytes (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (audio.getNumChannels() <= 0 || audio.getNumSamples() <= 0 || ! (sampleRate > 0.0))
        return {};

    // Encoded in memory first, so that the checked writer sees the whole file at once.
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    } // the writer's end fills in the header's sizes
    return bytes;
}

bool writeWavFile (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file, const AtomicFileWriter::Options& options)
{
    const auto bytes = wavFileBytes (audio, sampleRate);
    if (bytes.isEmpty())
        return false;
    // own file: the remix assistant's private folder
    return AtomicFileWriter::write (file, [&bytes] (juce::OutputStream& out)
    {
        return out.write (bytes.getData(), bytes.getSize());
    }, options).wasOk();
}

std::vector<float> peaksFromAudioBuffer (const juce::AudioBuffer<float>& buffer, int n)
{
    const auto samples = buffer.getNumSamples();
    if (n <= 0 || samples <= 0)
        return {};

    std::vector<float> peaks ((size_t) n, 0.0f);
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* data = buffer.getReadPointer (channel);
        for (int k = 0; k < n; ++k)
        {
            const auto from = (int) ((juce::int64) samples * k / n);
            const auto to = (int) ((juce::int64) samples * (k + 1) / n);
            auto peak = peaks[(size_t) k];
            for (int i = from; i < to; ++i)
                if (const auto v = std::abs (data[i]); v > peak && std::isfinite (v))
                    peak = v;
            peaks[(size_t) k] = peak;
        }
    }
    return peaks;
}
} // namespace kavrodaw::ui
