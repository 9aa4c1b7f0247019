#pragma once

#include "stock_plugins/synth/KavroSynthPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace kavrodaw::test::synth
{
using stock::KavroSynthPlugin;

/** Sets a parameter to a value in its own units (choices by index, bools as 0 or 1). */
inline void set (KavroSynthPlugin& s, const juce::String& id, float plain)
{
    auto* p = s.findParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

inline float get (KavroSynthPlugin& s, const juce::String& id)
{
    auto* p = s.findParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : std::nanf ("");
}

/** A plain voice: one sine or other shape, no sub, no envelope shaping, filter wide open, no LFO. */
inline void plainVoice (KavroSynthPlugin& s, int engine = 3)
{
    set (s, "osc_engine", (float) engine);
    set (s, "sub_level_db", -96);
    set (s, "amp_attack_ms", 0.5f);
    set (s, "amp_decay_ms", 0);
    set (s, "amp_sustain_pct", 100);
    set (s, "amp_release_ms", 5);
    set (s, "filter_cutoff_hz", 20000);
    set (s, "filter_resonance", 0);
    set (s, "filt_env_amount_semis", 0);
    set (s, "lfo_depth_filter_semis", 0);
    set (s, "lfo2_depth_wt", 0);
    set (s, "unison_spread_pct", 0);
    set (s, "master_volume_db", 0);
}

struct Event { int sample; juce::MidiMessage message; };

/** Renders length samples in blocks of blockSize, delivering each event at its own sample. */
struct Rendered { std::vector<float> left, right; };

inline Rendered render (KavroSynthPlugin& s, int length, int blockSize, const std::vector<Event>& events = {},
                        const std::function<void (int start)>& beforeBlock = {})
{
    Rendered out { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - start);

        if (beforeBlock)
            beforeBlock (start);

        midi.clear();

        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);

        buffer.setSize (2, n, false, false, true);
        s.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.begin() + start);
    }

    return out;
}

inline juce::MidiMessage on (int note, juce::uint8 velocity = 127) { return juce::MidiMessage::noteOn (1, note, velocity); }
inline juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }

/** The fundamental in Hz from the mean spacing of rising zero crossings (with interpolation). */
inline double measureFrequency (const std::vector<float>& x, int from, int to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = from + 1; i < to; ++i)
    {
        const auto a = x[(size_t) i - 1], b = x[(size_t) i];

        if (a < 0.0f && b >= 0.0f)
        {
            const auto t = (i - 1) + (double) -a / (double) (b - a);
            if (first < 0.0) first = t; else ++crossings;
            last = t;
        }
    }

    return crossings > 0 ? sampleRate * crossings / (last - first) : 0.0;
}

/** Magnitude of x at one frequency (Goertzel), normalised so a sine of amplitude A reads A. */
inline double magnitudeAt (const std::vector<float>& x, int from, int to, double hz, double sampleRate)
{
    const auto n = to - from;
    double re = 0.0, im = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1));
        const auto angle = juce::MathConstants<double>::twoPi * hz * i / sampleRate;
        re += w * x[(size_t) (from + i)] * std::cos (angle);
        im -= w * x[(size_t) (from + i)] * std::sin (angle);
    }

    return 2.0 * std::sqrt (re * re + im * im) / (n * 0.5);
}

inline float peak (const std::vector<float>& x, int from, int to)
{
    float p = 0.0f;
    for (int i = from; i < to; ++i)
        p = juce::jmax (p, std::abs (x[(size_t) i]));
    return p;
}

inline float maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float d = a.size() == b.size() ? 0.0f : 1.0e9f;
    for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
        d = juce::jmax (d, std::abs (a[i] - b[i]));
    return d;
}

/** The signal through two band-passes around hz, so that zero crossings count the fundamental only. */
inline std::vector<float> bandPassed (std::vector<float> x, double hz, double sampleRate)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        juce::dsp::IIR::Filter<float> f (juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, (float) hz, 2.0f));
        for (auto& v : x)
            v = f.processSample (v);
    }
    return x;
}

inline int firstNonZero (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return (int) i;
    return -1;
}
} // namespace kavrodaw::test::synth
