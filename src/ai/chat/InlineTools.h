#pragma once

#include "ai/DAWAction.h"
#include "ai/chat/ChatInternals.h"

#include <unordered_map>

namespace kavrodaw::engine::ai::chat
{
/** The working state of one reply's tool calls (see runToolCalls). */
struct RoundState
{
    RoundState (const RunnerEnv& env, const LLMClient::Response& reply, const juce::String& lowerText);

    struct Pending
    {
        std::unique_ptr<DAWAction> action;
        size_t index = 0;
        juce::String name;
        juce::String text;
        DAWAction::ToolResultKind kind = DAWAction::ToolResultKind::normal;
        bool success = false;
    };

    /** The call counts as executed / as skipped (the name with its suffix). */
    void executed (const juce::String& name);
    void skipped (const juce::String& nameWithSuffix);
    /** One result for call index. */
    void result (size_t index, const juce::String& text);
    /** Into the pending batch; counts as executed until the batch says otherwise. */
    void queue (size_t index, const juce::String& name, std::unique_ptr<DAWAction> action);

    /** Runs the work on the message thread; false (and gone set when the processor went) when it did not run. */
    bool onMessageThread (const std::function<void()>& work);

    /** The tool through the registry: queued, executed at once, or skipped. */
    void registryPath (size_t index, const juce::String& name, const juce::var& args);

    void runBatch();
    void appendBatchResults();
    AICommandProcessor::LlmToolRoundOutcome outcome() const;

    const RunnerEnv& env;
    const LLMClient::Response& reply;
    const juce::String lowerText;
    const std::vector<juce::String> ids;

    juce::StringArray executedNames, skippedNames;
    int executedCount = 0;
    std::vector<std::pair<juce::String, juce::String>> results;
    juce::String directReply;
    std::vector<Pending> pending;
    std::unordered_map<size_t, juce::String> overrides;
    bool anySucceeded = false;
    /** The processor went away: nothing more is done. */
    bool gone = false;
};

/** Answers the call when it is one of the runner's own tools (transport,
    reports, listings, synth design, session creation, and the preparation of
    the MIDI generation tools, which then take the registry path themselves).
    False for every other tool. */
bool runInlineTool (RoundState& state, size_t index, const juce::String& name, const juce::var& args);

/** The guesses the runner makes from the request text for the MIDI generation tools. */
struct RequestGuesses
{
    juce::String role, genre, presetName;
    static RequestGuesses from (const juce::String& lowerText);
};
} // namespace kavrodaw::engine::ai::chat
