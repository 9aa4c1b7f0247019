#include "transcription/TranscriptionMidiFile.h"

#include "app/AtomicFileWriter.h"
#include "app/Logger.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kavrodaw::transcription
{
namespace
{
constexpr int ticksPerBeat = 480;

juce::uint8 noteVelocity (float velocity) noexcept
{
    const float scaled = velocity * 127.0f;
    if (! std::isfinite (scaled))
        return (juce::uint8) (scaled > 0.0f ? 127 : 1);
    const float v = std::nearbyint (scaled);
    if (v < 2.0f)
        return 1;
    if (v > 127.0f)
        return 127;
    return (juce::uint8) v;
}

int wheelValue (float semitones) noexcept
{
    const float scaled = semitones * 0.5f * 8192.0f;
    if (std::isnan (scaled))
        return 8192;
    if (std::isinf (scaled))
        return scaled > 0.0f ? 16383 : 0;
    return juce::jlimit (0, 16383, (int) std::nearbyint (juce::jlimit (-20000.0f, 20000.0f, scaled)) + 8192);
}

bool finite (float v) noexcept { return std::isfinite (v); }

juce::String baseNameOf (const juce::File& audioFile)
{
    auto name = audioFile.getFileNameWithoutExtension();
    return name.isEmpty() ? juce::String ("transcription") : name;
}

/** Creates the file only when no file of that name exists; true when this call made it. */
bool claimName (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}
} // namespace

double sanitiseBpm (double bpm) noexcept
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return 120.0;
    return juce::jlimit (20.0, 999.0, bpm);
}

juce::String modeLabel (TranscriptionMode mode)
{
    switch (mode)
    {
        case TranscriptionMode::Studio: return "Studio";
        case TranscriptionMode::Smart: return "Smart";
        case TranscriptionMode::Local: return "Local";
        case TranscriptionMode::Quick:
        default: return "Quick";
    }
}

juce::String instrumentLabel (InstrumentType type)
{
    switch (type)
    {
        case InstrumentType::Monophonic: return "monophonic";
        case InstrumentType::Polyphonic: return "polyphonic";
        case InstrumentType::Percussive: return "percussive";
        case InstrumentType::Unknown:
        default: return "unknown";
    }
}

juce::MidiMessageSequence TranscriptionResult::toMidiSequence (double bpm) const
{
    const double ticksPerSecond = ticksPerBeat / (60.0 / sanitiseBpm (bpm));
    juce::MidiMessageSequence sequence;

    for (const auto& n : notes)
    {
        if (! finite (n.startTime) || ! finite (n.endTime))
            continue;
        const auto note = n.note & 0x7f;
        sequence.addEvent (juce::MidiMessage::noteOn (1, note, noteVelocity (n.velocity)), n.startTime * ticksPerSecond);
        sequence.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), n.endTime * ticksPerSecond);
    }
    for (const auto& h : percussionHits)
    {
        if (! finite (h.time))
            continue;
        const auto note = h.midiNote & 0x7f;
        const double tick = h.time * ticksPerSecond;
        sequence.addEvent (juce::MidiMessage::noteOn (10, note, noteVelocity (h.velocity)), tick);
        sequence.addEvent (juce::MidiMessage::noteOff (10, note, (juce::uint8) 0), tick + 10.0);
    }
    for (const auto& b : pitchBends)
        if (finite (b.time))
            sequence.addEvent (juce::MidiMessage::pitchWheel (1, wheelValue (b.semitones)), b.time * ticksPerSecond);

    sequence.sort();
    sequence.updateMatchedPairs();
    return sequence;
}

juce::MidiFile makeTranscriptionMidiFile (const juce::MidiMessageSequence& sequence, double bpm)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerBeat);
    juce::MidiMessageSequence tempo;
    const auto microseconds = (int) std::nearbyint (60000000.0 / sanitiseBpm (bpm));
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (microseconds), 0.0);
    file.addTrack (tempo);
    file.addTrack (sequence);
    return file;
}

juce::File firstFreeTranscriptionFile (const juce::File& folder, const juce::File& audioFile)
{
    const auto base = baseNameOf (audioFile);
    auto candidate = folder.getChildFile (base + "_transcribed.mid");
    for (int n = 1; candidate.exists(); ++n)
        candidate = folder.getChildFile (base + "_transcribed_" + juce::String (n) + ".mid");
    return candidate;
}

juce::File writeTranscriptionMidiFile (const TranscriptionResult& result, double bpm, const juce::File& folder,
                                       const juce::File& audioFile)
{
    const auto sequence = result.toMidiSequence (bpm);
    if (sequence.getNumEvents() == 0)
        return {};
    const auto midi = makeTranscriptionMidiFile (sequence, bpm);

    const auto base = baseNameOf (audioFile);
    juce::File target;
    for (int n = 0; n < 100000 && target == juce::File(); ++n)
    {
        const auto candidate = folder.getChildFile (base + (n == 0 ? juce::String ("_transcribed.mid")
                                                                   : "_transcribed_" + juce::String (n) + ".mid"));
        if (candidate.exists())
            continue;
        if (claimName (candidate))
            target = candidate;
        else if (errno != EEXIST)
        {
            Logger::warning ("Transcription MIDI file not written: cannot create " + candidate.getFullPathName() + " ("
                             + juce::String (std::strerror (errno)) + ")");
            return {};
        }
    }
    if (target == juce::File())
        return {};

    const auto written = AtomicFileWriter::write (target, [&midi] (juce::OutputStream& out) { return midi.writeTo (out, 1); });
    if (written.failed())
    {
        Logger::warning ("Transcription MIDI file not written: " + written.getErrorMessage());
        if (target.getSize() == 0)
            target.deleteFile(); // only the empty name this call claimed
        return {};
    }
    return target;
}
} // namespace kavrodaw::transcription
