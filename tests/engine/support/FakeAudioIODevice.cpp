#include "engine/support/FakeAudioIODevice.h"

namespace kavrodaw::test
{
FakeAudioIODevice::FakeAudioIODevice (double sampleRate, int block, int numInputs, int numOutputs)
    : juce::AudioIODevice ("Fake Device", "Fake"),
      rate (sampleRate), blockSize (block), numIns (numInputs), numOuts (numOutputs)
{
    const int capacity = 8192;
    inputs.assign ((size_t) numIns, std::vector<float> ((size_t) capacity, 0.0f));
    outputs.assign ((size_t) numOuts, std::vector<float> ((size_t) capacity, 0.0f));
    for (auto& in : inputs)
        inputPointers.push_back (in.data());
    for (auto& out : outputs)
        outputPointers.push_back (out.data());
}

juce::StringArray FakeAudioIODevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < numOuts; ++i)
        names.add ("Out " + juce::String (i + 1));
    return names;
}

juce::StringArray FakeAudioIODevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < numIns; ++i)
        names.add ("In " + juce::String (i + 1));
    return names;
}

juce::BigInteger FakeAudioIODevice::getActiveOutputChannels() const
{
    juce::BigInteger bits;
    bits.setRange (0, numOuts, true);
    return bits;
}

juce::BigInteger FakeAudioIODevice::getActiveInputChannels() const
{
    juce::BigInteger bits;
    bits.setRange (0, numIns, true);
    return bits;
}

void FakeAudioIODevice::startWith (juce::AudioIODeviceCallback& cb)
{
    callback = &cb;
    cb.audioDeviceAboutToStart (this);
}

void FakeAudioIODevice::runBlock (int numSamples)
{
    jassert (callback != nullptr);
    if (numSamples <= 0)
        numSamples = blockSize;

    jassert (numSamples <= (int) (outputs.empty() ? 8192 : outputs[0].size()));
    if (inputSignal)
        for (int c = 0; c < numIns; ++c)
            for (int i = 0; i < numSamples; ++i)
                inputs[(size_t) c][(size_t) i] = inputSignal (c, samplesRun + i);
    samplesRun += numSamples;
    callback->audioDeviceIOCallbackWithContext (inputPointers.data(), numIns, outputPointers.data(), numOuts,
                                                numSamples, {});
}

void FakeAudioIODevice::runAndRecord (int totalSamples, std::vector<std::vector<float>>& recording, int numSamplesPerBlock)
{
    if (numSamplesPerBlock <= 0)
        numSamplesPerBlock = blockSize;

    recording.resize ((size_t) numOuts);
    int produced = 0;

    while (produced < totalSamples)
    {
        runBlock (numSamplesPerBlock);
        for (int c = 0; c < numOuts; ++c)
            recording[(size_t) c].insert (recording[(size_t) c].end(), outputs[(size_t) c].begin(),
                                          outputs[(size_t) c].begin() + numSamplesPerBlock);
        produced += numSamplesPerBlock;
    }
}
} // namespace kavrodaw::test
