#pragma once

#include "cloud/LlmFormats.h"

#include <functional>
#include <utility>

namespace kavrodaw::cloud
{
class RequestCanceller;
}

namespace kavrodaw::cloud
{
/** The one road to a language model: the backend's proxy for a signed-in user,
    or OpenAI's or Anthropic's API with the user's own key. Holds no state;
    every object behaves the same.

    sendCommand and sendChat resolve the provider on the caller's thread, run
    the request on a worker of the process-wide set (cancelled at quit) and call
    the callback once, on the message thread. A session context that is not void
    is appended to the system prompt, on every road, as one line of JSON.
*/
class LLMClient
{
public:
    using Response = LLMResponse;
    using FunctionCall = LLMFunctionCall;
    using Callback = std::function<void (const Response&)>;
    using RequestHook = std::function<Response (const juce::String& requestJson)>;

    /** One backend POST: the response part, 1 when the backend answered 401, and the reply object on success. */
    struct BackendPostResult : Response
    {
        int unauthorized = 0;
        juce::var body;
    };

    /** Replies larger than this are refused. */
    static constexpr size_t maxReplyBytes = 16 * 1024 * 1024;
    static constexpr int requestTimeoutMs = 120000;

    void sendCommand (const juce::String& userText, const juce::String& systemPrompt, const juce::var& toolDefinitions,
                      const juce::var& sessionContext, Callback callback) const;

    void sendChat (const juce::Array<juce::var>& messages, const juce::String& systemPrompt,
                   const juce::var& toolDefinitions, const juce::var& sessionContext, Callback callback) const;

    /** Blocking; no tools, no context. */
    Response sendCommandSync (const juce::String& userText, const juce::String& systemPrompt) const;

    /** ("backend", "") when signed in, else the preferred direct provider with a key, else the other, else ("", ""). */
    static std::pair<juce::String, juce::String> resolveProvider();

    static Response performRequest (const juce::String& requestJson, const juce::String& provider, const juce::String& apiKey);
    static Response performBackendRequest (const juce::var& request);
    static BackendPostResult postToBackend (const juce::String& bodyJson, const juce::String& authHeader);

    /** Replaces requestTimeoutMs for the requests that start afterwards; 0 restores it. For tests. */
    static void setRequestTimeoutForTesting (int timeoutMs);

    static void setPerformRequestHook (RequestHook hook);
    static void clearPerformRequestHook();
    static bool hasPerformRequestHook();

    static juce::var convertToolsForAnthropic (const juce::var& toolDefinitions);
    static juce::var convertToolsForOpenAI (const juce::var& toolDefinitions);
    static Response parseResponse (const juce::String& replyText);

    /** The system prompt with the session context appended (unchanged for a void context). */
    static juce::String systemPromptWithContext (const juce::String& systemPrompt, const juce::var& sessionContext);

private:
    static Response performRequest (const juce::String& requestJson, const juce::String& provider,
                                    const juce::String& apiKey, cloud::RequestCanceller* canceller);
    static Response performBackendRequest (const juce::var& request, cloud::RequestCanceller* canceller);
    static BackendPostResult postToBackend (const juce::String& bodyJson, const juce::String& authHeader,
                                            cloud::RequestCanceller* canceller);
    static void sendAsync (juce::var request, Callback callback);
};
} // namespace kavrodaw::cloud
