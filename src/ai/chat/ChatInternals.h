#pragma once

#include "ai/chat/AICommandProcessor.h"
#include "ai/registry/ActionRegistry.h"
#include "app/MessageThreadHop.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <mutex>

namespace kavrodaw::ai
{
/** What the processor shares with its workers and posted steps: they keep it
    alive, and see through alive whether the processor still exists. */
struct AICommandProcessor::Shared
{
    std::atomic<bool> alive { true };
    /** Signalled once by the destructor: releases workers waiting for the message thread. */
    juce::WaitableEvent dying { true };
    std::shared_ptr<ActionRegistry> registry;
    /** Every step of the tool calls on the message thread goes through this; closed by the destructor. */
    MessageThreadHop hop { 30000 };
    std::atomic<bool> createSessionAwaitingConfirmation { false };
    std::atomic<bool> createSessionConfirmed { false };

    std::mutex lock;
    std::condition_variable idle;
    int workers = 0;
};

namespace chat
{
    /** What the tool-call runner works with. The project, executor, plug-in
        manager and engine are touched only inside hopToMessageThread. */
    struct RunnerEnv
    {
        std::shared_ptr<AICommandProcessor::Shared> shared;
        model::Project* project = nullptr;
        model::ActionExecutor* executor = nullptr;
        plugins::PluginManager* pluginManager = nullptr;
        AudioEngine* audioEngine = nullptr;
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    /** Runs the work on the message thread through the processor's hop and waits
        for it: at once when called there. False, without running it, when the
        processor is gone (or goes while the caller waits), when the work cannot be
        posted or waited more than the hop's time-out, or when it threw (the
        exception stops there). */
    bool hopToMessageThread (const std::shared_ptr<AICommandProcessor::Shared>& shared, const std::function<void()>& work);

    /** The id each call of a reply is answered under: its own, "auto_" and its
        index when it has none, and a fresh one when an earlier call of the
        reply already used it, so that every call gets exactly one result. */
    std::vector<juce::String> effectiveCallIds (const cloud::LLMClient::Response& reply);

    AICommandProcessor::LlmToolRoundOutcome runToolCalls (const RunnerEnv& env, const cloud::LLMClient::Response& reply,
                                                          const juce::String& lowerText);

    /** Arguments as the runner hands them on: JSON text read through the guarded
        reader (with the registry's size cap), anything else as given. Text that is not
        JSON is nothing, with the reader's reason in whyNot when one is asked for. */
    juce::var normaliseArguments (const juce::var& arguments, juce::String* whyNot = nullptr);
} // namespace chat
} // namespace kavrodaw::ai
