#pragma once

#include "ai/chat/ChatInternals.h"
#include "ai/registry/ToolCall.h"
#include "model/DAWAction.h"

#include <unordered_map>

namespace kavrodaw::engine::ai::chat
{
/** The working state of one reply's tool calls (see runToolCalls). */
struct RoundState
{
    RoundState (const RunnerEnv& env, const LLMClient::Response& reply, const juce::String& lowerText);

    struct Pending
    {
        std::unique_ptr<ToolCall> call;
        size_t index = 0;
    };

    /** The call counts as executed / as skipped (the name with its suffix). */
    void executed (const juce::String& name);
    void skipped (const juce::String& nameWithSuffix);
    /** One result for call index. */
    void result (size_t index, const juce::String& text);
    /** Into the pending batch; counts as executed until the batch says otherwise. */
    void queue (size_t index, const juce::String& name, std::unique_ptr<model::DAWAction> action);
    void queueCall (size_t index, std::unique_ptr<ToolCall> call);
    /** The call did nothing: the model hears the reason, the user a line under the answer. */
    void refused (size_t index, const juce::String& name, const juce::String& reason);

    /** Runs the work on the message thread; false (and gone set when the processor went) when it did not run. */
    bool onMessageThread (const std::function<void()>& work);

    /** The tool through the registry: prepared and queued, or refused with its reason. */
    void registryPath (size_t index, const juce::String& name, const juce::var& args);

    void runBatch();
    void appendBatchResults();
    AICommandProcessor::LlmToolRoundOutcome outcome() const;

    const RunnerEnv& env;
    const LLMClient::Response& reply;
    const juce::String lowerText;
    const std::vector<juce::String> ids;

    juce::StringArray executedNames, skippedNames;
    /** "<tool>: <reason>" for every call that did nothing. */
    juce::StringArray failures;
    int executedCount = 0;
    std::vector<std::pair<juce::String, juce::String>> results;
    juce::String directReply;
    std::vector<Pending> pending;
    std::unordered_map<size_t, juce::String> overrides;
    /** The processor went away: nothing more is done. */
    bool gone = false;
};

/** Answers the call when the chat prepares it itself before the registry runs it:
    the MIDI generation tools (completed from the request text) and the session build
    (held until the user agreed). False for every other tool, which takes the
    registry path as it is. */
bool runInlineTool (RoundState& state, size_t index, const juce::String& name, const juce::var& args);

/** The guesses the runner makes from the request text for the MIDI generation tools. */
struct RequestGuesses
{
    juce::String role, genre, presetName;
    static RequestGuesses from (const juce::String& lowerText);
};
} // namespace kavrodaw::engine::ai::chat
