#include "remix/DrumTranscriber.h"

#include "key_detection/PowerSpectrum.h"
#include "remix/AudioInput.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace kavrodaw::remix
{
namespace
{
    constexpr int fftOrder = 10;
    constexpr int frameSize = 1 << fftOrder;
    constexpr int hop = 256;

    struct DrumClass
    {
        double lowHz, highHz;
        int note;
        float velocityScale, velocityOffset;
        double grid;
    };

    constexpr DrumClass classes[] {
        { 60.0, 200.0, 36, 100.0f, 27.0f, 0.25 },
        { 200.0, 2000.0, 38, 100.0f, 27.0f, 0.25 },
        { 6000.0, 16000.0, 42, 80.0f, 30.0f, 0.125 },
    };
} // namespace

double DrumTranscriber::quantizeToBeat (double timeSeconds, double bpm, double phaseSeconds, double gridBeats) noexcept
{
    return AudioInput::quantizeToBeat (timeSeconds, bpm, phaseSeconds, gridBeats);
}

std::vector<DrumTranscriber::OnsetEvent> DrumTranscriber::detectOnsets (const float* samples, int count, double sampleRate,
                                                                        double lowHz, double highHz)
{
    std::vector<OnsetEvent> onsets;
    if (samples == nullptr || count < frameSize || ! AudioInput::isUsableRate (sampleRate))
        return onsets;

    music::PowerSpectrum spectrum (fftOrder);
    std::vector<float> window ((size_t) frameSize), frame ((size_t) frameSize), power ((size_t) frameSize / 2 + 1);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (frameSize - 1)));

    const int high = std::min ((int) (highHz * frameSize / sampleRate), frameSize / 2 - 1);
    const int low = std::max ((int) (lowHz * frameSize / sampleRate), 1);

    std::vector<float> energy;
    energy.reserve ((size_t) (count / hop + 1));
    for (int start = 0; start + frameSize <= count; start += hop)
    {
        juce::FloatVectorOperations::multiply (frame.data(), samples + start, window.data(), frameSize);
        spectrum.compute (frame.data(), power.data());
        double sum = 0.0;
        for (int k = low; k <= high; ++k)
            sum += power[(size_t) k];
        energy.push_back (std::isfinite (sum) ? (float) std::sqrt (sum) : 0.0f);
    }
    if (energy.size() < 3)
        return onsets;

    const int hold = (int) (0.04 * sampleRate / hop);
    float average = 0.0f;
    int counter = 0;
    for (size_t i = 1; i < energy.size(); ++i)
    {
        const float flux = std::max (energy[i] - energy[i - 1], 0.0f);
        average = 0.95f * average + 0.05f * flux;
        if (counter > 0)
        {
            --counter;
            continue;
        }
        if (flux > 0.01f && flux > 3.0f * average)
        {
            const float strength = std::clamp (flux / (8.0f * average + 0.001f), 0.0f, 1.0f);
            onsets.push_back ({ (double) i * hop / sampleRate, strength });
            counter = hold;
        }
    }
    return onsets;
}

model::MidiClipData DrumTranscriber::transcribe (const juce::AudioBuffer<float>& audio, double sampleRate, const BeatInfo& beat)
{
    model::MidiClipData clip;
    if (audio.getNumSamples() <= 0 || ! AudioInput::isUsableRate (sampleRate))
        return clip;

    const auto mono = AudioInput::mono (audio);
    const double bpm = std::isfinite (beat.bpm) ? beat.bpm : 0.0;
    const double phase = std::isfinite (beat.phaseSeconds) ? beat.phaseSeconds : 0.0;

    for (const auto& drum : classes)
    {
        for (const auto& onset : detectOnsets (mono.data(), (int) mono.size(), sampleRate, drum.lowHz, drum.highHz))
        {
            model::MidiNote note;
            note.noteNumber = drum.note;
            note.velocity = std::clamp ((onset.strength * drum.velocityScale + drum.velocityOffset) / 127.0f, 0.0f, 1.0f);
            note.startBeat = quantizeToBeat (onset.time, bpm, phase, drum.grid);
            note.lengthBeats = drum.grid;
            note.channel = 10;
            clip.notes.push_back (note);
        }
    }
    std::stable_sort (clip.notes.begin(), clip.notes.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
    return clip;
}

model::MidiClipData DrumTranscriber::generateSnareRoll (double startBeat, double lengthBeats, double third, int subdivisionsPerBeat)
{
    model::MidiClipData clip;
    if (! (third > 0.0) || ! (lengthBeats > 0.0) || subdivisionsPerBeat <= 0 || ! std::isfinite (startBeat))
        return clip;
    const double step = 1.0 / subdivisionsPerBeat;
    const double wanted = std::floor (lengthBeats / step);
    const int count = (int) std::min (wanted, (double) maxRollNotes);
    for (int i = 0; i < count; ++i)
    {
        model::MidiNote note;
        note.noteNumber = 38;
        note.velocity = count > 1 ? 0.3f + 0.6f * (float) i / (float) (count - 1) : 0.9f;
        note.startBeat = startBeat + i * step;
        note.lengthBeats = step / 2.0;
        note.channel = 10;
        clip.notes.push_back (note);
    }
    return clip;
}
} // namespace kavrodaw::remix
