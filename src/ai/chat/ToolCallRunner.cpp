#include "ai/chat/ChatInternals.h"
#include "ai/chat/InlineTools.h"
#include "ai/registry/ToolCall.h"
#include "ai/tools/ToolGroups.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"

#include <set>

namespace kavrodaw::engine::ai::chat
{
bool hopToMessageThread (const std::shared_ptr<AICommandProcessor::Shared>& shared, const std::function<void()>& work)
{
    if (! shared->alive)
        return false;
    bool ran = false;
    const auto outcome = shared->hop.run ([&]
    {
        if (! shared->alive)
            return;
        work();
        ran = true;
    });
    return outcome == MessageThreadHop::Outcome::ran && ran;
}

std::vector<juce::String> effectiveCallIds (const LLMClient::Response& reply)
{
    std::vector<juce::String> ids;
    std::set<juce::String> used;
    for (size_t i = 0; i < reply.functionCalls.size(); ++i)
    {
        auto id = reply.functionCalls[i].id;
        if (id.isEmpty())
            id = "auto_" + juce::String ((int) i);
        while (used.count (id) > 0)
            id = "auto_" + juce::String ((int) i) + "_" + juce::String ((int) used.size());
        used.insert (id);
        ids.push_back (id);
    }
    return ids;
}

juce::var normaliseArguments (const juce::var& arguments)
{
    if (! arguments.isString())
        return arguments;
    juce::var parsed;
    if (OutsideText::parseJson (arguments.toString(), OutsideText::JsonType::any, parsed, ActionRegistry::maxArgumentBytes)
            .wasOk())
        return parsed;
    return {};
}

//==============================================================================
RoundState::RoundState (const RunnerEnv& e, const LLMClient::Response& r, const juce::String& lower)
    : env (e), reply (r), lowerText (lower), ids (effectiveCallIds (r))
{
}

void RoundState::executed (const juce::String& name)
{
    executedNames.add (name);
    ++executedCount;
}

void RoundState::skipped (const juce::String& nameWithSuffix)
{
    skippedNames.add (nameWithSuffix);
}

void RoundState::result (size_t index, const juce::String& text)
{
    results.emplace_back (ids[index], text);
}

void RoundState::queue (size_t index, const juce::String& name, std::unique_ptr<model::DAWAction> action)
{
    queueCall (index, ToolCall::adopt (*env.shared->registry, name, std::move (action)));
}

void RoundState::queueCall (size_t index, std::unique_ptr<ToolCall> call)
{
    executed (call->getName());
    Pending p;
    p.call = std::move (call);
    p.index = index;
    pending.push_back (std::move (p));
}

bool RoundState::onMessageThread (const std::function<void()>& work)
{
    if (gone)
        return false;
    if (! hopToMessageThread (env.shared, work))
    {
        gone = ! env.shared->alive;
        return false;
    }
    return true;
}

void RoundState::registryPath (size_t index, const juce::String& name, const juce::var& args)
{
    auto call = std::make_unique<ToolCall> (*env.shared->registry, name, args);
    if (call->prepare (env.shared->hop, *env.project, env.pluginManager, env.cancel.get()))
    {
        queueCall (index, std::move (call));
        return;
    }
    if (! env.shared->alive)
    {
        gone = true;
        return;
    }
    // The model hears the real reason; the user gets one line per failure under the answer.
    refused (index, name, call->getText());
}

void RoundState::refused (size_t index, const juce::String& name, const juce::String& reason)
{
    skipped (name + " (" + reason + ")");
    failures.add (name + ": " + reason);
    result (index, reason.startsWith ("Unknown tool") ? reason : "Refused: " + name + " -- " + reason);
}

void RoundState::runBatch()
{
    if (pending.empty())
        return;
    std::vector<ToolCall*> calls;
    for (auto& p : pending)
        calls.push_back (p.call.get());
    onMessageThread ([&] { ToolCall::performAll (calls, *env.executor, "AI: multiple tools"); });
}

void RoundState::appendBatchResults()
{
    bool anySucceeded = false;
    for (const auto& p : pending)
        anySucceeded = anySucceeded || p.call->succeeded();
    const juce::String fallback = anySucceeded ? "Executed successfully." : "Execution failed.";

    for (auto& p : pending)
    {
        const auto& call = *p.call;
        const auto& name = call.getName();
        const bool failed = ! call.succeeded();
        juce::String text;
        if (auto it = overrides.find (p.index); it != overrides.end() && ! failed)
            text = it->second;
        else if (failed)
            text = "Failed: " + name + (call.getText().isNotEmpty() ? " -- " + call.getText() : juce::String());
        else
            text = call.getText().isNotEmpty() ? call.getText() : fallback;

        if (failed)
        {
            // A queued call that did not perform is reported as failed and not counted.
            if (const int at = executedNames.indexOf (name); at >= 0)
                executedNames.remove (at);
            --executedCount;
            skipped (name + " (failed)");
            failures.add (name + ": " + (call.getText().isNotEmpty() ? call.getText() : juce::String ("failed; nothing was changed")));
        }
        else if (name == "list_preset_mappings" || name == "list_sample_mappings")
        {
            directReply = text; // the listing is the answer
        }
        results.emplace_back (ids[p.index], text);
    }
}

AICommandProcessor::LlmToolRoundOutcome RoundState::outcome() const
{
    AICommandProcessor::LlmToolRoundOutcome out;
    const auto skippedText = skippedNames.joinIntoString (", ");
    if (directReply.isNotEmpty() || executedCount > 0)
    {
        out.summary = directReply.isNotEmpty()
                          ? directReply
                          : "Executed " + juce::String (executedCount) + " AI action(s): " + executedNames.joinIntoString (", ");
        if (executedCount > 0 && ! skippedNames.isEmpty())
            out.summary << ". Skipped " << skippedNames.size() << " action(s): " << skippedText;
    }
    else
    {
        out.summary = skippedNames.isEmpty() ? juce::String ("No AI actions were applied.")
                                             : "No AI actions were applied. Skipped: " + skippedText;
        if (reply.text.isNotEmpty())
            out.summary << " " << reply.text;
    }
    out.anyExecuted = executedCount > 0;
    out.toolResults = results;
    out.failures = failures;
    return out;
}

//==============================================================================
AICommandProcessor::LlmToolRoundOutcome runToolCalls (const RunnerEnv& env, const LLMClient::Response& reply,
                                                      const juce::String& lowerText)
{
    RoundState state (env, reply, lowerText);

    for (size_t i = 0; i < reply.functionCalls.size() && ! state.gone; ++i)
    {
        const auto& call = reply.functionCalls[i];
        auto args = normaliseArguments (call.arguments);
        if (! runInlineTool (state, i, call.name, args))
            state.registryPath (i, call.name, args);
    }

    if (! state.gone)
    {
        state.runBatch();
        state.appendBatchResults();
    }
    return state.outcome();
}
} // namespace kavrodaw::engine::ai::chat
