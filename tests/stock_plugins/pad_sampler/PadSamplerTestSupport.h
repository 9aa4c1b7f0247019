#pragma once

#include "stock_plugins/pad_sampler/KavroSamplerPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace kavrodaw::test::pad
{
/** A private temporary folder for WAV fixtures, removed with the object. */
struct FixtureFolder
{
    juce::TemporaryFile holder;
    juce::File dir;

    FixtureFolder() : dir (holder.getFile())
    {
        dir.createDirectory();
    }

    ~FixtureFolder() { dir.deleteRecursively(); }

    /** Writes a mono or stereo 24-bit WAV whose samples come from fn (frame, channel). */
    juce::File write (const juce::String& name, int frames, double rate, int channels,
                      const std::function<float (int, int)>& fn) const
    {
        auto file = dir.getChildFile (name);
        file.deleteFile();
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, fn (i, c));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, 24, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (buffer, 0, frames);

        return file;
    }

    juce::File sine (const juce::String& name, double hz, float amplitude, double seconds, double rate = 48000.0) const
    {
        return write (name, (int) (seconds * rate), rate, 1,
                      [=] (int i, int) { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); });
    }

    juce::File dc (const juce::String& name, float level, int frames, double rate = 48000.0) const
    {
        return write (name, frames, rate, 1, [=] (int, int) { return level; });
    }
};

/** Renders the plug-in block by block; midiAt gives each block's MIDI from its start sample. */
struct Rendered
{
    std::vector<float> left, right;

    float peak (int from = 0, int to = -1) const
    {
        if (to < 0)
            to = (int) left.size();

        float p = 0.0f;

        for (int i = from; i < to; ++i)
            p = juce::jmax (p, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]));

        return p;
    }

    int firstNonSilent (float threshold = 1.0e-6f) const
    {
        for (size_t i = 0; i < left.size(); ++i)
            if (std::abs (left[i]) > threshold || std::abs (right[i]) > threshold)
                return (int) i;

        return -1;
    }
};

using MidiAt = std::function<void (int blockStart, int blockSize, juce::MidiBuffer&)>;

inline Rendered render (juce::AudioProcessor& plugin, int totalSamples, int blockSize, const MidiAt& midiAt = {})
{
    Rendered out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < totalSamples; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, totalSamples - start);
        buffer.setSize (2, n, false, false, true);
        midi.clear();

        if (midiAt)
            midiAt (start, n, midi);

        plugin.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
        {
            out.left.push_back (buffer.getSample (0, i));
            out.right.push_back (buffer.getSample (1, i));
        }
    }

    return out;
}

/** MIDI events at absolute sample times, delivered into the block that holds them. */
struct Score
{
    std::vector<std::pair<int, juce::MidiMessage>> events;

    Score& on (int when, int note, juce::uint8 velocity = 127)
    {
        events.emplace_back (when, juce::MidiMessage::noteOn (1, note, velocity));
        return *this;
    }

    Score& off (int when, int note)
    {
        events.emplace_back (when, juce::MidiMessage::noteOff (1, note));
        return *this;
    }

    Score& cc (int when, int controller, int value)
    {
        events.emplace_back (when, juce::MidiMessage::controllerEvent (1, controller, value));
        return *this;
    }

    MidiAt asMidiAt() const
    {
        return [events = events] (int start, int n, juce::MidiBuffer& midi)
        {
            for (const auto& [when, m] : events)
                if (when >= start && when < start + n)
                    midi.addEvent (m, when - start);
        };
    }
};

inline void setParam (stock::KavroSamplerPlugin& plugin, const juce::String& id, float value)
{
    for (auto* p : plugin.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r != nullptr && r->getParameterID() == id)
            r->setValueNotifyingHost (r->convertTo0to1 (value));
}

inline float getParam (stock::KavroSamplerPlugin& plugin, const juce::String& id)
{
    for (auto* p : plugin.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r != nullptr && r->getParameterID() == id)
            return r->convertFrom0to1 (r->getValue());

    return std::nanf ("");
}

/** Zero crossings (upward) of the left channel over a range. */
inline int upwardCrossings (const std::vector<float>& x, int from, int to)
{
    int count = 0;

    for (int i = from + 1; i < to; ++i)
        if (x[(size_t) i - 1] < 0.0f && x[(size_t) i] >= 0.0f)
            ++count;

    return count;
}
} // namespace kavrodaw::test::pad
