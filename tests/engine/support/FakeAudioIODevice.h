#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <vector>

namespace kavrodaw::test
{
/** An audio device that exists only for tests: it reports a fixed rate, block
    size and channel set, and a test drives its callback one block at a time.
*/
class FakeAudioIODevice final : public juce::AudioIODevice
{
public:
    FakeAudioIODevice (double sampleRate = 48000.0, int blockSize = 512, int numInputs = 2, int numOutputs = 2);

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback* cb) override { callback = cb; }
    void stop() override { callback = nullptr; }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override;
    int getOutputLatencyInSamples() override { return outputLatency; }
    int getInputLatencyInSamples() override { return inputLatency; }

    /** Calls audioDeviceAboutToStart on the callback. */
    void startWith (juce::AudioIODeviceCallback& cb);

    /** Runs one block of numSamples (the device block size when 0 or less). The
        inputs are the filler's values, or silence; the outputs can be read after.
    */
    void runBlock (int numSamples = 0);

    /** Runs blocks until at least totalSamples have been produced, appending
        every output channel into the recording.
    */
    void runAndRecord (int totalSamples, std::vector<std::vector<float>>& recording, int numSamplesPerBlock = 0);

    const float* getOutput (int channel) const { return outputs[(size_t) channel].data(); }
    float* getInputForWriting (int channel) { return inputs[(size_t) channel].data(); }

    double rate;
    int blockSize;
    int inputLatency = 0, outputLatency = 0;

    /** When set, fills every input sample before each block: the value for a channel
        at an absolute sample count (counted over every block run). */
    std::function<float (int channel, juce::int64 sample)> inputSignal;
    juce::int64 samplesRun = 0;

private:
    int numIns, numOuts;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
};
} // namespace kavrodaw::test
