#include "ui/remix/RemixClipFiles.h"

#include "model/AtomicFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

bool writeMidiClipDataToFile (const model::MidiClipData& notes, const juce::File& file, std::optional<double> tempoBpm)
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
        return false;

    return model::AtomicFileWriter::write (file, [&bytes] (juce::OutputStream& out)
    {
        return out.write (bytes.getData(), bytes.getDataSize());
    }).wasOk();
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
