// The processing part of the test LV2 instrument: it plays silence, whatever its controls hold.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>

namespace
{
struct Synth
{
    float* out = nullptr;
};

LV2_Handle instantiate (const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
{
    return new Synth();
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    if (port == 1)
        static_cast<Synth*> (handle)->out = static_cast<float*> (data);
}

void run (LV2_Handle handle, uint32_t numSamples)
{
    if (auto* out = static_cast<Synth*> (handle)->out)
        std::memset (out, 0, sizeof (float) * numSamples);
}

void cleanup (LV2_Handle handle)
{
    delete static_cast<Synth*> (handle);
}

const LV2_Descriptor descriptor { "urn:kavro:test:lv2-synth", instantiate, connectPort, nullptr, run, nullptr, cleanup, nullptr };
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
