#pragma once

#include "cloud/SynthDesignClient.h"

#include <functional>

namespace kavrodaw::ai
{
/** The synth-design service as the design and tweak tools reach it: the real
    client by default; tests put a scripted one in its place. */
struct SynthDesignService
{
    std::function<bool()> isAvailable;
    std::function<juce::String()> statusText;
    std::function<cloud::SynthDesignClient::Result (const cloud::SynthDesignClient::Request&, int timeoutMs)> generate;
};

/** Replaces the service (an empty one restores the real client). Not thread-safe: set it before tools run. */
void setSynthDesignService (SynthDesignService service);
const SynthDesignService& getSynthDesignService();
} // namespace kavrodaw::ai
