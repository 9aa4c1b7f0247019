#pragma once

#include "generation/ACEStepClient.h"
#include "generation/InFlightCall.h"

#include <atomic>

namespace kavrodaw::generation
{
/** A backend over a plain HTTP generation server: GET "/health" to connect,
    POST "/generate" with a JSON body, and the audio back inline as base64
    (written into the request's folder) or as the path of a file the server
    wrote inside that folder. The local flavour has no key; the hosted one sends
    its key as a bearer token, only to https or to this machine.

    generate runs on a worker thread; cancelInFlightRequest, from any thread,
    cuts the request in flight at once.
*/
class LocalACEStepClient final : public ACEStepClient
{
public:
    static constexpr int probeTimeoutMs = 3000;
    static constexpr int generateTimeoutMs = 120000;

    /** The largest reply read: inline audio of several minutes. */
    static constexpr size_t maxReplyBytes = (size_t) 64 * 1024 * 1024;

    LocalACEStepClient (juce::String baseUrl, juce::String apiKey, bool hosted);

    ModelInfo getModelInfo() const override;
    GenerationResult generate (const GenerationRequest& request) override;
    void cancelInFlightRequest() override;
    bool connect() override;
    void disconnect() override;
    bool isConnected() const override;

    /** "Content-Type: application/json", then the bearer line when there is a key
        and the address may carry it. */
    juce::String extraHeaders() const;

    juce::String buildRequestJson (const GenerationRequest& request) const;

    /** The result a reply body gives; audio is written into the request's folder. */
    GenerationResult parseResponse (juce::String body, const GenerationRequest& request) const;

    juce::String getBaseUrl() const { return baseUrl; }

private:
    juce::String baseUrl, apiKey;
    bool hosted = false;
    std::atomic<bool> connected { false };
    InFlightCall calls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalACEStepClient)
};
} // namespace kavrodaw::generation
