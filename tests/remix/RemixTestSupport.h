#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

namespace kavrodaw::test::remix
{
inline constexpr double rate = 44100.0;

/** A temporary folder, deleted with everything in it. */
struct Folder
{
    juce::TemporaryFile temp;
    juce::File dir = temp.getFile();
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
};

inline juce::AudioBuffer<float> silence (double seconds, int channels = 1, double sampleRate = rate)
{
    juce::AudioBuffer<float> audio (channels, (int) (seconds * sampleRate));
    audio.clear();
    return audio;
}

/** Sines on the given MIDI notes, 0.2 each, on every channel. */
inline juce::AudioBuffer<float> chordAudio (std::initializer_list<int> notes, double seconds, int channels = 1, double sampleRate = rate)
{
    auto audio = silence (seconds, channels, sampleRate);
    for (auto n : notes)
    {
        const double step = juce::MathConstants<double>::twoPi * 440.0 * std::pow (2.0, (n - 69) / 12.0) / sampleRate;
        for (int c = 0; c < channels; ++c)
        {
            auto* out = audio.getWritePointer (c);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                out[i] += 0.2f * (float) std::sin (step * i);
        }
    }
    return audio;
}

/** A 16-bit WAV; true when written. */
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate = rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned) audio.getNumChannels(), 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace kavrodaw::test::remix
