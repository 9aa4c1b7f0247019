#pragma once

#include "transcription/OnsetDetector.h"
#include "transcription/TranscriptionTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace kavrodaw::transcription::test
{
constexpr double testRate = 44100.0;

inline int samplesAt (double seconds, double rate = testRate) { return (int) std::lround (seconds * rate); }

/** Adds a sine of the given MIDI note from start for length seconds, with 5 ms fades. */
inline void addTone (juce::AudioBuffer<float>& buffer, int midiNote, double start, double length, float gain = 0.5f,
                     double rate = testRate)
{
    const double hz = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    const int first = samplesAt (start, rate), count = samplesAt (length, rate), fade = samplesAt (0.005, rate);
    for (int i = 0; i < count && first + i < buffer.getNumSamples(); ++i)
    {
        const float ramp = (float) std::min ({ 1.0, (double) i / fade, (double) (count - 1 - i) / fade });
        const float v = gain * ramp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.addSample (ch, first + i, v);
    }
}

/** Adds a tone of the given MIDI note with partials at the given amplitudes (the fundamental first). */
inline void addHarmonicTone (juce::AudioBuffer<float>& buffer, int midiNote, double start, double length,
                             std::initializer_list<float> partials, double rate = testRate)
{
    const double hz = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    const int first = samplesAt (start, rate), count = samplesAt (length, rate), fade = samplesAt (0.005, rate);
    for (int i = 0; i < count && first + i < buffer.getNumSamples(); ++i)
    {
        const float ramp = (float) std::min ({ 1.0, (double) i / fade, (double) (count - 1 - i) / fade });
        double v = 0.0, h = 1.0;
        for (const float a : partials)
            v += a * std::sin (2.0 * juce::MathConstants<double>::pi * hz * h++ * i / rate);
        buffer.addSample (0, first + i, ramp * (float) v);
    }
}

inline void addSineHz (juce::AudioBuffer<float>& buffer, double hz, double start, double length, float gain,
                       double rate = testRate)
{
    const int first = samplesAt (start, rate), count = samplesAt (length, rate), fade = samplesAt (0.005, rate);
    for (int i = 0; i < count && first + i < buffer.getNumSamples(); ++i)
    {
        const float ramp = (float) std::min ({ 1.0, (double) i / fade, (double) (count - 1 - i) / fade });
        buffer.addSample (0, first + i, gain * ramp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    }
}

inline juce::AudioBuffer<float> silence (double seconds, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, samplesAt (seconds));
    b.clear();
    return b;
}

/** The C major scale from C4, each note 0.3 s with 0.2 s of silence after it, from 0.2 s on. */
struct Scale
{
    static constexpr int notes[8] { 60, 62, 64, 65, 67, 69, 71, 72 };
    static double onset (int i) { return 0.2 + 0.5 * i; }
    static juce::AudioBuffer<float> render()
    {
        auto b = silence (4.4);
        for (int i = 0; i < 8; ++i)
            addTone (b, notes[i], onset (i), 0.3);
        return b;
    }
};

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate = testRate, int bits = 16)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace kavrodaw::transcription::test
