#include "remix/RevarevSynth.h"

#include "engine/files/CheckedAudioFileWriter.h"

#include <cmath>

namespace kavrodaw::remix
{
void PreviewVoice::startNote (int midiNote, float velocity, juce::SynthesiserSound*, int)
{
    frequency = juce::MidiMessage::getMidiNoteInHertz (midiNote, 440.0);
    level = velocity;
    phase = 0.0;
    envelope = initialEnvelope();
    releasing = false;
}

void PreviewVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    if (! (frequency > 0.0) || numSamples < 1)
        return;
    const double increment = frequency / getSampleRate();

    // θ = 2π × phase advances by a fixed angle each sample: sin θ and cos θ are turned by
    // that angle instead of being computed anew (taken afresh from the phase every block).
    const double step = juce::MathConstants<double>::twoPi * increment;
    const double stepSin = std::sin (step), stepCos = std::cos (step);
    double sinTheta = std::sin (juce::MathConstants<double>::twoPi * phase);
    double cosTheta = std::cos (juce::MathConstants<double>::twoPi * phase);

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        stepEnvelope();
        if (envelope < threshold())
        {
            clearCurrentNote();
            frequency = 0.0;
            return;
        }
        const auto s = (float) waveform (sinTheta, cosTheta);
        const float value = envelope * s * outputGain();
        for (int c = 0; c < output.getNumChannels(); ++c)
            output.addSample (c, i, value);
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
        const double nextSin = sinTheta * stepCos + cosTheta * stepSin;
        cosTheta = cosTheta * stepCos - sinTheta * stepSin;
        sinTheta = nextSin;
    }
}

namespace
{
    // The harmonics of θ from sin θ and cos θ.
    double sin2 (double s, double c) noexcept { return 2.0 * s * c; }
    double sin3 (double s) noexcept { return s * (3.0 - 4.0 * s * s); }
    double sin5 (double s) noexcept
    {
        const double s2 = s * s;
        return s * (5.0 - 20.0 * s2 + 16.0 * s2 * s2);
    }
} // namespace

void SimpleVoice::stepEnvelope() noexcept
{
    if (releasing)
        envelope *= 0.995f;
    else if (envelope < level)
        envelope += 0.01f;
}

double SimpleVoice::waveform (double s, double c) const noexcept { return 0.7 * s + 0.15 * sin2 (s, c) + 0.08 * sin3 (s); }

void BrightPadVoice::stepEnvelope() noexcept
{
    if (releasing)
        envelope *= 0.9992f;
    else if (envelope < level)
        envelope += 0.002f;
}

double BrightPadVoice::waveform (double s, double c) const noexcept
{
    return 0.45 * s + 0.28 * sin2 (s, c) + 0.18 * sin3 (s) + 0.12 * sin5 (s);
}

void SubBassVoice::stepEnvelope() noexcept
{
    if (releasing)
        envelope *= 0.996f;
    else if (envelope < level)
        envelope += 0.008f;
}

double SubBassVoice::waveform (double s, double c) const noexcept { return 0.88 * s + 0.08 * sin2 (s, c) + 0.03 * sin3 (s); }

void PluckVoice::stepEnvelope() noexcept
{
    envelope *= 0.9994f;
    if (releasing)
        envelope *= 0.98f;
}

double PluckVoice::waveform (double s, double c) const noexcept { return 0.55 * s + 0.25 * sin2 (s, c) + 0.12 * sin3 (s); }

juce::AudioBuffer<float> RevarevSynth::renderToBuffer (const model::MidiClipData& clip, double bpm, double sampleRate,
                                                       int numChannels, SynthPreset preset)
{
    if (! (bpm > 0.0) || ! std::isfinite (bpm) || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || clip.notes.empty()
        || numChannels < 1 || numChannels > maxChannels)
        return {};

    double endBeat = 0.0;
    for (const auto& n : clip.notes)
        if (std::isfinite (n.startBeat) && std::isfinite (n.lengthBeats))
            endBeat = std::max (endBeat, n.startBeat + n.lengthBeats);

    const double samplesPerBeat = 60.0 / bpm * sampleRate;
    const double total = std::trunc (endBeat * samplesPerBeat) + std::trunc (0.5 * sampleRate);
    if (! (total <= maxSeconds * sampleRate) || total > std::numeric_limits<int>::max())
        return {};
    const int length = (int) total;

    juce::Synthesiser synth;
    synth.addSound (new SimpleSound());
    for (int v = 0; v < 16; ++v)
    {
        switch (preset)
        {
            case SynthPreset::Piano: synth.addVoice (new SimpleVoice()); break;
            case SynthPreset::Pad: synth.addVoice (new BrightPadVoice()); break;
            case SynthPreset::SubBass: synth.addVoice (new SubBassVoice()); break;
            case SynthPreset::Pluck: synth.addVoice (new PluckVoice()); break;
            default: break;
        }
    }
    synth.setCurrentPlaybackSampleRate (sampleRate);

    // Note-ons and note-offs in the clip's order; equal positions keep that order.
    struct Event
    {
        juce::int64 position;
        juce::MidiMessage message;
    };
    std::vector<Event> events;
    events.reserve (clip.notes.size() * 2);
    for (const auto& n : clip.notes)
    {
        if (! std::isfinite (n.startBeat) || ! std::isfinite (n.lengthBeats))
            continue;
        const auto velocity = (juce::uint8) (std::clamp (std::isfinite (n.velocity) ? n.velocity : 0.0f, 0.0f, 1.0f) * 127.0f);
        const int number = std::clamp (n.noteNumber, 0, 127);
        // A note before the clip's start sounds from its start.
        const auto at = [&] (double beat) { return std::max<juce::int64> ((juce::int64) std::trunc (beat * samplesPerBeat), 0); };
        events.push_back ({ at (n.startBeat), juce::MidiMessage::noteOn (1, number, velocity) });
        events.push_back ({ at (n.startBeat + n.lengthBeats), juce::MidiMessage::noteOff (1, number, (juce::uint8) 0) });
    }
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.position < b.position; });

    juce::AudioBuffer<float> output (numChannels, length);
    output.clear();
    juce::AudioBuffer<float> scratch (numChannels, 512);
    juce::MidiBuffer blockEvents;
    size_t next = 0;
    for (int b = 0; b < length; b += 512)
    {
        const int n = std::min (512, length - b);
        blockEvents.clear();
        for (; next < events.size() && events[next].position < b + n; ++next)
            blockEvents.addEvent (events[next].message, (int) (events[next].position - b));
        scratch.setSize (numChannels, n, false, false, true);
        scratch.clear();
        synth.renderNextBlock (scratch, blockEvents, 0, n);
        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, b, scratch, c, 0, n);
    }
    return output;
}

bool RevarevSynth::renderToWav (const model::MidiClipData& clip, double bpm, double sampleRate, UserFileWriter::Grant& grant,
                                const juce::File& file, SynthPreset preset)
{
    const auto target = grant.fileFor (file);
    if (target == juce::File())
        return false;
    const auto buffer = renderToBuffer (clip, bpm, sampleRate, 2, preset);
    if (buffer.getNumSamples() == 0)
        return false;

    CheckedAudioFileWriter writer; // through its grant
    if (writer.open (target, "WAV", sampleRate, 2, 16, true).failed())
        return false;
    if (! writer.write (buffer.getArrayOfReadPointers(), buffer.getNumSamples()))
    {
        writer.abandon();
        return false;
    }
    if (writer.commit().failed())
        return false;
    grant.noteWritten (target);
    return true;
}
} // namespace kavrodaw::remix
