#pragma once

#include "stock_plugins/StockEffectPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace kavrodaw::test
{
/** A stereo signal of the given length. */
struct Signal
{
    std::vector<float> left, right;

    explicit Signal (int length = 0) : left ((size_t) length, 0.0f), right ((size_t) length, 0.0f) {}
    int size() const noexcept { return (int) left.size(); }
};

inline Signal sine (double hz, float amplitude, int length, double sampleRate)
{
    Signal s (length);

    for (int i = 0; i < length; ++i)
        s.left[(size_t) i] = s.right[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);

    return s;
}

/** A square wave: its magnitude is the amplitude at every sample, a steady level for a peak detector. */
inline Signal square (double hz, float amplitude, int length, double sampleRate)
{
    Signal s (length);

    for (int i = 0; i < length; ++i)
    {
        const auto phase = std::fmod (hz * i / sampleRate, 1.0);
        s.left[(size_t) i] = s.right[(size_t) i] = phase < 0.5 ? amplitude : -amplitude;
    }

    return s;
}

/** Runs the signal through the plug-in in blocks of the given size (the last may be shorter). */
inline Signal render (juce::AudioProcessor& plugin, const Signal& input, int blockSize,
                      const std::function<void (int startSample)>& beforeBlock = {})
{
    Signal out = input;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.size(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, input.size() - start);

        if (beforeBlock)
            beforeBlock (start);

        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, input.left.data() + start, n);
        buffer.copyFrom (1, 0, input.right.data() + start, n);
        plugin.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.begin() + start);
    }

    return out;
}

inline double rms (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;

    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];

    return std::sqrt (sum / juce::jmax (1, to - from));
}

inline double toDb (double gain) { return 20.0 * std::log10 (juce::jmax (1.0e-12, gain)); }

/** Sets a parameter to a value in its own units. */
inline void setParameter (stock::StockEffectPlugin& plugin, const juce::String& id, float value)
{
    auto* p = plugin.findParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

/** The current value of a parameter in its own units. */
inline float valueOf (stock::StockEffectPlugin& plugin, const juce::String& id)
{
    auto* p = plugin.findParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : std::nanf ("");
}

/** The sample rates and block sizes every DSP behaviour is checked at. */
struct RenderSetup { double sampleRate; int blockSize; };
inline const RenderSetup renderSetups[] = { { 44100.0, 1 }, { 48000.0, 64 }, { 44100.0, 317 }, { 48000.0, 512 } };

inline juce::String describe (const RenderSetup& s)
{
    return juce::String (s.sampleRate) + " Hz, blocks of " + juce::String (s.blockSize);
}
} // namespace kavrodaw::test
