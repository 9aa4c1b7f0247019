#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kavrodaw::cloud
{
/** One tool call the model asked for. The language-model client names this
    LLMClient::FunctionCall.
*/
struct LLMFunctionCall
{
    juce::String name;
    juce::var arguments;   // normally an object
    juce::String id;       // the provider's call id; empty when the reply gave none
};

/** A model's reply, or a failure. The language-model client names this LLMClient::Response. */
struct LLMResponse
{
    bool success = false;
    juce::String text;     // the model's text, or the failure message
    std::vector<LLMFunctionCall> functionCalls;
};

struct ToolCallRecord
{
    juce::String id;
    juce::String name;
    juce::var input;
};

struct ToolResultRecord
{
    juce::String toolUseId;
    juce::String content;
};

/** One turn of the chat history. */
struct ConversationTurn
{
    juce::String role;     // "user" or "assistant"
    juce::String text;
    std::vector<ToolCallRecord> toolCalls;
    std::vector<ToolResultRecord> toolResults;
};

/** Largest reply text parsed as JSON; a longer one is taken as plain text. */
inline constexpr juce::int64 maxReplyJsonBytes = 64 * 1024 * 1024;

/** Tool definitions ("name", "description", "input_schema" and/or "parameters") as Anthropic tools. */
juce::var convertToolsForAnthropic (const juce::var& toolDefinitions);

/** Tool definitions as OpenAI function tools. */
juce::var convertToolsForOpenAI (const juce::var& toolDefinitions);

juce::var makeAnthropicToolResultBlock (const juce::String& toolUseId, const juce::String& resultText);

/** The history as Anthropic-style messages, the system's one conversation format. */
juce::Array<juce::var> conversationTurnsToAnthropicMessages (const std::vector<ConversationTurn>& history);

/** Keeps the newest maxTurns turns, then drops leading turns until a plain user turn starts the history. */
void trimConversationHistory (std::vector<ConversationTurn>& history, int maxTurns);

/** Anthropic-style messages as OpenAI chat messages, after a system message. */
juce::Array<juce::var> buildOpenAiMessagesFromAnthropicStyle (const juce::var& messages, const juce::String& systemPrompt);

/** Gives every blank user message the content ".". */
void sanitizeOpenAiMessagesForUserContent (juce::Array<juce::var>& messages);

/** Any provider's or the backend's reply as a response; a reply that is not a
    JSON object is the answer text.
*/
LLMResponse parseLlmResponse (const juce::String& replyText);
} // namespace kavrodaw::cloud
