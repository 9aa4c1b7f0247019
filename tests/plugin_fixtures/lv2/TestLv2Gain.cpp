// The processing part of the test LV2 gain: its one input times its "Gain" port.
#include <lv2/core/lv2.h>

#include <cstdint>

namespace
{
struct Gain
{
    const float* in = nullptr;
    float* out = nullptr;
    const float* gain = nullptr;
};

LV2_Handle instantiate (const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
{
    return new Gain();
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto& gain = *static_cast<Gain*> (handle);
    if (port == 0)
        gain.in = static_cast<const float*> (data);
    else if (port == 1)
        gain.out = static_cast<float*> (data);
    else if (port == 2)
        gain.gain = static_cast<const float*> (data);
}

void run (LV2_Handle handle, uint32_t numSamples)
{
    const auto& gain = *static_cast<Gain*> (handle);
    if (gain.in == nullptr || gain.out == nullptr)
        return;
    const float g = gain.gain != nullptr ? *gain.gain : 1.0f;
    for (uint32_t i = 0; i < numSamples; ++i)
        gain.out[i] = gain.in[i] * g;
}

void cleanup (LV2_Handle handle)
{
    delete static_cast<Gain*> (handle);
}

const LV2_Descriptor descriptor { "urn:kavro:test:lv2-gain", instantiate, connectPort, nullptr, run, nullptr, cleanup, nullptr };
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
