#include "engine/transport/MetronomeGenerator.h"

#include <cmath>

namespace kavrodaw
{
void MetronomeGenerator::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    remaining = 0;
}

void MetronomeGenerator::stop() noexcept
{
    elapsed = 0.0;
    remaining = 0;
}

void MetronomeGenerator::processBlock (juce::AudioBuffer<float>& buffer, double startBeat, double endBeat,
                                       int beatsPerBar, bool enabled) noexcept
{
    render (buffer, startBeat, endBeat, nullptr, beatsPerBar, enabled);
}

void MetronomeGenerator::processBlock (juce::AudioBuffer<float>& buffer, double startBeat, double endBeat,
                                       const model::TempoMapSnapshot& meters, bool enabled) noexcept
{
    render (buffer, startBeat, endBeat, &meters, 4, enabled);
}

void MetronomeGenerator::render (juce::AudioBuffer<float>& buffer, double startBeat, double endBeat,
                                 const model::TempoMapSnapshot* meters, int beatsPerBar, bool enabled) noexcept
{
    if (! enabled || sampleRate <= 0.0)
        return;

    // A numerator of 0 can come from a file; it would divide by zero below.
    if (beatsPerBar < 1)
        beatsPerBar = 4;

    const int n = buffer.getNumSamples();

    if (startBeat < endBeat)
    {
        // The span is half-open: a beat on its start clicks here, one on its end
        // belongs to what plays next. Across a loop wrap that is the loop start,
        // so a loop end on a beat never clicks on its own, and a wrap onto an
        // off-beat start stays silent. Within a tolerance of 1e-9 a beat counts as
        // the start of the span that follows it.
        double boundary = 0.0;
        bool accent = false;
        if (meters != nullptr)
        {
            // The beats of the meter map, counted from each bar's start: after a meter change
            // off a whole beat they lie where the change put them, its bar accented.
            const auto line = meters->beatLineAtOrAfter (startBeat);
            boundary = line.beat;
            accent = line.startsBar();
        }
        else
        {
            // One meter from beat 0: its beats are the whole beats.
            const double f = std::floor (startBeat);
            boundary = startBeat - f >= 1.0e-9 ? f + 1.0 : f;
            const auto beatIndex = (juce::int64) boundary;
            accent = ((beatIndex % beatsPerBar) + beatsPerBar) % beatsPerBar == 0;
        }
        const bool inBlock = boundary <= startBeat || endBeat - boundary > 1.0e-9;

        if (inBlock)
        {
            frequency = accent ? 1200.0 : 800.0;
            amplitude = accent ? 0.7f : 0.5f;
            remaining = (int) (0.03 * sampleRate);
            elapsed = 0.0;

            const double span = endBeat - startBeat;
            startOffset = span > 0.0 ? juce::jlimit (0, juce::jmax (0, n - 1), (int) ((double) n * (boundary - startBeat) / span)) : 0;
        }
    }

    if (remaining <= 0)
        return;

    const int channels = buffer.getNumChannels();

    for (int i = 0; i < n && remaining > 0; ++i)
    {
        if (i < startOffset)
            continue;

        const double t = elapsed / sampleRate;
        const auto value = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * t) * std::exp (-5.0 * t / 0.03));

        for (int c = 0; c < channels; ++c)
            buffer.getWritePointer (c)[i] += value;

        elapsed += 1.0;
        --remaining;
    }

    if (startOffset > 0)
        startOffset = 0;
}
} // namespace kavrodaw
