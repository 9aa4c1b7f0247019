#pragma once

#include "net/HttpServer.h"
#include "backend/ModelConfig.h"

#include <juce_core/juce_core.h>

namespace kavrodaw::cloud
{
class RequestCanceller;
}

namespace kavrodaw::backend
{
/** The language-model calls: "/inference/llm/chat" hands the app's
    Anthropic-style request to the configured provider (converted for OpenAI)
    and answers {"data": the provider's reply}; "/inference/llm/midi_enhance"
    asks the model for a loop plan and answers {"data": plan} once the plan
    has passed the loop-plan checks, else 422 with the reason's code.

    Upstream answers are read through the same strict reader as requests (16 MiB,
    nesting), within 110 s (below the app's 120 s); an upstream that refuses
    the key gives 502 "upstream_auth", never 401, so the app keeps its session.
*/
class LlmProxy final
{
public:
    static constexpr int upstreamTimeoutMs = 110000;
    static constexpr size_t maxReplyBytes = 16 << 20;
    /** The most tokens a chat request may ask for ("max_tokens"); more, or a number that is
        not whole, is refused. */
    static constexpr int maxTokensPerAnswer = 16384;

    explicit LlmProxy (ModelConfig::Llm config);

    net::HttpResponse chat (const juce::var& request, cloud::RequestCanceller* canceller) const;
    net::HttpResponse midiEnhance (const juce::var& request, cloud::RequestCanceller* canceller) const;

    /** The system prompt that asks for a loop plan. */
    static juce::String loopPlanSystemPrompt();

private:
    ModelConfig::Llm config;

    /** One provider call with an Anthropic-style request; the parsed reply, or a failure answer. */
    bool call (const juce::var& system, const juce::var& messages, const juce::var& tools, int maxTokens,
               cloud::RequestCanceller* canceller, juce::var& reply, net::HttpResponse& failure) const;
};
} // namespace kavrodaw::backend
