#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::cloud
{
/** The outside services the AI clients call with the user's own keys. */
enum class OutsideService
{
    runPod,
    openAI,
    anthropic,
    freesound,
    gemini
};

/** The service's base address (no trailing slash): the environment's
    KAVRO_<SERVICE>_BASE_URL, else the setting ("runpodBaseUrl", "openaiBaseUrl",
    "anthropicBaseUrl", "freesoundBaseUrl", "geminiBaseUrl"), else the service's public HTTPS
    address. It is returned as given: callers check it with
    mayCarryKeyTo before a key goes there.
*/
juce::String serviceBaseUrl (OutsideService service);

/** The service's public HTTPS address. */
juce::String defaultServiceBaseUrl (OutsideService service);

/** True when a key may be sent to this address (https, or http on loopback);
    otherwise logs one warning naming the client and the address's origin.
*/
bool mayCarryKeyTo (const juce::String& url, const juce::String& clientName);
} // namespace kavrodaw::cloud
