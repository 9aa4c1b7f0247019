#include "engine/processors/ExternalInstrumentProcessor.h"

#include "engine/midi/MidiDeviceManager.h"

#include <cmath>

namespace kavrodaw
{
ExternalInstrumentProcessor::ExternalInstrumentProcessor (MidiDeviceManager* manager) : midiManager (manager)
{
    config.publish (std::make_shared<const Config>());
    for (size_t i = 0; i < inputMap.size(); ++i)
        inputMap[i].store ((int) i);
}

void ExternalInstrumentProcessor::setConfig (const Config& c)
{
    auto next = c;
    next.latency = juce::jmax (0, next.latency);
    config.publish (std::make_shared<const Config> (std::move (next)));
}

ExternalInstrumentProcessor::Config ExternalInstrumentProcessor::getConfig() const
{
    const auto& c = config.getShared();
    return c != nullptr ? *c : Config();
}

void ExternalInstrumentProcessor::setInputMap (const std::array<int, maxInputChannels>& map) noexcept
{
    for (size_t i = 0; i < map.size(); ++i)
        inputMap[i].store (map[i]);
    identityMap.store (false);
}

int ExternalInstrumentProcessor::msToSamples (float ms, double rate) noexcept
{
    if (! std::isfinite (ms) || ms <= 0.0f || ! (rate > 0.0))
        return 0;
    return (int) juce::jmin (std::round ((double) ms / 1000.0 * rate), (double) std::numeric_limits<int>::max());
}

void ExternalInstrumentProcessor::prepare (double rate, int)
{
    if (! (rate > 0.0))
        return;

    sampleRate.store (rate);
    const int length = juce::jmax (1, (int) rate);
    if (delayLine.getNumChannels() != 2 || delayLine.getNumSamples() != length)
        delayLine.setSize (2, length);
    delayLine.clear();
    writePosition = 0;
}

int ExternalInstrumentProcessor::callbackIndexFor (int channel, int numInputChannels) const noexcept
{
    if (channel < 0 || channel >= maxInputChannels)
        return -1;
    const int index = identityMap.load() ? channel : inputMap[(size_t) channel].load();
    return index >= 0 && index < numInputChannels ? index : -1;
}

void ExternalInstrumentProcessor::process (const juce::MidiBuffer& midi, const juce::AudioBuffer<float>* input,
                                           juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    const auto* c = config.get();
    if (midiManager != nullptr && c != nullptr && c->outputDevice.isNotEmpty())
    {
        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();
            if (c->midiChannel > 0 && message.getChannel() > 0)
                message.setChannel (juce::jlimit (1, 16, c->midiChannel));
            (void) midiManager->sendMidiMessage (c->outputDevice, message);
        }
    }

    processAudioReturn (input, output, numSamples);

    if (c != nullptr && c->latency > 0 && delayLine.getNumSamples() > 0)
        applyLatencyDelay (output, numSamples);
}

void ExternalInstrumentProcessor::processAudioReturn (const juce::AudioBuffer<float>* input, juce::AudioBuffer<float>& output,
                                                      int numSamples) noexcept
{
    numSamples = juce::jmin (numSamples, output.getNumSamples());
    const auto* c = config.get();
    const int inputs = input != nullptr ? input->getNumChannels() : 0;
    const int left = c != nullptr ? callbackIndexFor (c->returnLeft, inputs) : -1;

    if (left < 0 || numSamples > input->getNumSamples())
    {
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.clear (ch, 0, numSamples);
        return;
    }

    const int right = callbackIndexFor (c->returnRight, inputs);
    const int targets = juce::jmin (2, output.getNumChannels());
    for (int ch = 0; ch < targets; ++ch)
    {
        const int source = ch == 0 ? left : (right >= 0 ? right : left);
        if (input->hasBeenCleared())
            output.clear (ch, 0, numSamples);
        else
            output.copyFrom (ch, 0, *input, source, 0, numSamples);
    }
}

void ExternalInstrumentProcessor::applyLatencyDelay (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto* c = config.get();
    const int length = delayLine.getNumSamples();
    if (c == nullptr || length <= 0)
        return;

    const int d = juce::jmin (c->latency, length - 1);
    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* ring = delayLine.getWritePointer (ch);
        auto* x = buffer.getWritePointer (ch);
        int w = writePosition;
        for (int i = 0; i < numSamples; ++i)
        {
            ring[w] = x[i];
            int r = w - d;
            if (r < 0)
                r += length;
            x[i] = ring[r];
            if (++w == length)
                w = 0;
        }
    }
    writePosition = (writePosition + numSamples) % length;
}

void ExternalInstrumentProcessor::sendAllNotesOff()
{
    const auto c = getConfig();
    if (midiManager == nullptr || c.outputDevice.isEmpty())
        return;
    for (int channel = 1; channel <= 16; ++channel)
        (void) midiManager->sendMidiMessage (c.outputDevice, juce::MidiMessage::allNotesOff (channel));
}
} // namespace kavrodaw
