#pragma once

#include <juce_core/juce_core.h>

namespace kavrodaw::ai
{
/** One step of the chat assistant's language-model road, reported to the
    diagnostics and to the MCP event bus. A plain copyable record. */
struct AITraceEvent
{
    enum Type : int
    {
        userPrompt = 0,
        sessionContext = 1,
        llmRequest = 2,
        llmResponse = 3,
        toolCall = 4,
        toolResult = 5,
        finalResponse = 6,
        /** No pipeline step: a log line as the diagnostics record it. */
        logLine = 7
    };

    int type = logLine;
    juce::String label;
    juce::String payload;
    bool isError = false;
    juce::Time timestamp = juce::Time::getCurrentTime();
    /** The language-model round, from 0; 0 outside a round. */
    int round = 0;
};

/** Receives trace events; the sender does not own it. */
class AITraceListener
{
public:
    virtual ~AITraceListener() = default;
    virtual void onAITraceEvent (const AITraceEvent& event) = 0;
};
} // namespace kavrodaw::ai
