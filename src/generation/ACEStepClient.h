#pragma once

#include "generation/GenerationRequest.h"

namespace kavrodaw::generation
{
/** A music generation backend: turns a request into a result. generate
    blocks and runs off the message thread; it reports every failure as a
    result with success false and an errorMessage, and throws nothing. */
class ACEStepClient
{
public:
    virtual ~ACEStepClient() = default;

    virtual ModelInfo getModelInfo() const = 0;
    virtual GenerationResult generate (const GenerationRequest& request) = 0;

    /** Asks a running generate on another thread to give up; does nothing by default. */
    virtual void cancelInFlightRequest() {}

    /** Probes or prepares the backend and remembers the outcome. */
    virtual bool connect() = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
};
} // namespace kavrodaw::generation
