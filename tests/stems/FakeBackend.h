#pragma once

#include "stems/InferenceBackend.h"

#include <atomic>
#include <functional>
#include <vector>

namespace kavrodaw::stems::test
{
/** A backend without a runtime: each stem is a gain times the input.

    Waveform and layout-0 models: output block (stem s, channel j) = gains[s] x
    input block j. Equal input and output sizes (layout 1): output = gains[0] x
    input. Gains of 1 make it the identity. failAtCall makes the call with that
    number (0 first) fail; onRun sees every call's number before it runs.
*/
class FakeBackend : public IInferenceBackend
{
public:
    explicit FakeBackend (std::vector<float> stemGains = { 1.0f }) : gains (std::move (stemGains)) {}

    std::atomic<int> calls { 0 };
    int failAtCall = -1;
    std::function<void (int)> onRun;
    juce::String loadError;

    bool loadModel (const juce::File&) override
    {
        loaded = loadError.isEmpty();
        lastError = loadError;
        return loaded;
    }
    bool warmUp (const TensorShape&) override { return loaded; }
    void unloadModel() override { loaded = false; }
    bool isModelLoaded() const override { return loaded; }

    bool runInference (InferenceIO& io) override
    {
        const int call = calls++;
        if (onRun)
            onRun (call);
        if (call == failAtCall)
        {
            lastError = "fake failure";
            return false;
        }
        const auto& in = io.inputs.at (0);
        auto& out = io.outputs.at (0);
        const auto inCount = in.shape.elementCount();
        const auto outCount = out.shape.elementCount();
        if (inCount == outCount)
        {
            for (std::int64_t i = 0; i < outCount; ++i)
                out.data[i] = gains[0] * in.data[i];
            return true;
        }
        const auto channels = in.shape.dims.size() >= 2 ? in.shape.dims[1] : 1;
        const auto block = inCount / channels;
        const auto stems = outCount / inCount;
        for (std::int64_t s = 0; s < stems; ++s)
            for (std::int64_t j = 0; j < channels; ++j)
                for (std::int64_t k = 0; k < block; ++k)
                    out.data[(s * channels + j) * block + k] = gain (s) * in.data[j * block + k];
        return true;
    }

    BackendInfo getInfo() const override { return {}; }
    juce::String getLastError() const override { return lastError; }
    std::vector<std::string> getInputNames() const override { return {}; }
    std::vector<std::string> getOutputNames() const override { return {}; }
    TensorShape getInputShape (const std::string&) const override { return {}; }
    TensorShape getOutputShape (const std::string&) const override { return {}; }

private:
    float gain (std::int64_t s) const { return gains[(size_t) std::min<std::int64_t> (s, (std::int64_t) gains.size() - 1)]; }

    std::vector<float> gains;
    bool loaded = false;
    juce::String lastError;
};
} // namespace kavrodaw::stems::test
