#include "ai/chat/ChatInternals.h"
#include "ai/registry/ToolCall.h"
#include "ai/tools/ToolGroups.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"

#include <algorithm>
#include <set>

namespace kavrodaw::ai::chat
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

std::vector<juce::String> effectiveCallIds (const cloud::LLMClient::Response& reply)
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

juce::var normaliseArguments (const juce::var& arguments, juce::String* whyNot)
{
    if (! arguments.isString())
        return arguments;
    juce::var parsed;
    const auto read = OutsideText::parseJson (arguments.toString(), OutsideText::JsonType::any, parsed, ActionRegistry::maxArgumentBytes);
    if (read.failed() && whyNot != nullptr)
        *whyNot = read.getErrorMessage();
    return parsed;
}

//==============================================================================
namespace
{
    /** The working state of one reply's tool calls (see runToolCalls). */
    struct RoundState
    {
        RoundState (const RunnerEnv& env, const cloud::LLMClient::Response& reply, const juce::String& lowerText);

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
        void queueCall (size_t index, std::unique_ptr<ToolCall> call);
        /** The call did nothing: the model hears the reason, the user a line under the answer. */
        void refused (size_t index, const juce::String& name, const juce::String& reason);

        /** Runs the work on the message thread; false (and gone set when the processor went) when it did not run. */
        bool onMessageThread (const std::function<void()>& work);

        /** The tool through the registry: prepared and queued, held for the user's consent, or refused with its reason. */
        void registryPath (size_t index, const juce::String& name, const juce::var& args);

        void runBatch();
        void appendBatchResults();
        AICommandProcessor::LlmToolRoundOutcome outcome() const;

        const RunnerEnv& env;
        const cloud::LLMClient::Response& reply;
        const juce::String lowerText;
        const std::vector<juce::String> ids;

        juce::StringArray executedNames, skippedNames;
        /** "<tool>: <reason>" for every call that did nothing. */
        juce::StringArray failures;
        int executedCount = 0;
        /** The answers of the calls that did nothing (refused, held for consent), by call index,
            which come first and in the reply's order; then those of the calls performed. */
        std::vector<std::pair<size_t, juce::String>> unperformed;
        std::vector<std::pair<juce::String, juce::String>> results;
        juce::String directReply;
        std::vector<Pending> pending;
        /** The processor went away: nothing more is done. */
        bool gone = false;
    };
} // namespace

RoundState::RoundState (const RunnerEnv& e, const cloud::LLMClient::Response& r, const juce::String& lower)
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
    unperformed.emplace_back (index, text);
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
    // The session build waits for the user's consent, which the processor asks for after this reply.
    CallContext context { lowerText, [shared = env.shared] (const juce::String&)
    {
        if (shared->createSessionConfirmed.exchange (false))
            return true;
        shared->createSessionAwaitingConfirmation = true;
        return false;
    } };
    auto call = std::make_unique<ToolCall> (*env.shared->registry, name, args, std::move (context));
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
    if (call->getStatus() == ToolCall::Status::awaitingConsent)
    {
        skipped (name + " (awaiting user confirmation)");
        result (index, call->getText());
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
    ToolCall::awaitSongBuild (calls, env.shared->hop, env.cancel.get());
    if (onMessageThread ([&] { ToolCall::performAll (calls, *env.executor, "AI: multiple tools"); }))
        ToolCall::awaitLaterAnswers (calls, env.shared->hop, env.cancel.get());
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
        // A call whose names fit nothing by the time it ran (an earlier call of the reply
        // renamed or deleted what it names) was refused there, as one refused before it ran.
        if (call.getStatus() == ToolCall::Status::refused || call.getStatus() == ToolCall::Status::unknownTool)
        {
            if (const int at = executedNames.indexOf (name); at >= 0)
                executedNames.remove (at);
            --executedCount;
            refused (p.index, name, call.getText());
            continue;
        }
        const bool failed = ! call.succeeded();
        // A tool's error answered as a JSON object is read out in words, as an agent hears it:
        // neither the model nor the user gets JSON inside the reason.
        const auto reason = failed && call.getText().trim().isNotEmpty() ? ToolCall::readErrorAnswer (call.getText()).words
                                                                         : juce::String();
        juce::String text;
        if (failed)
            text = "Failed: " + name + (reason.isNotEmpty() ? " -- " + reason : juce::String());
        else
            text = call.getText().isNotEmpty() ? call.getText() : fallback;

        if (failed)
        {
            // A queued call that did not perform is reported as failed and not counted.
            if (const int at = executedNames.indexOf (name); at >= 0)
                executedNames.remove (at);
            --executedCount;
            skipped (name + " (failed)");
            failures.add (name + ": " + (reason.isNotEmpty() ? reason : juce::String ("failed; nothing was changed")));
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
    // A call refused when it came to run (an earlier call deleted what it names) is answered
    // among the refused ones, in the reply's order.
    auto calls = unperformed;
    std::stable_sort (calls.begin(), calls.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, text] : calls)
        out.toolResults.emplace_back (ids[index], text);
    out.toolResults.insert (out.toolResults.end(), results.begin(), results.end());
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
    out.failures = failures;
    return out;
}

//==============================================================================
AICommandProcessor::LlmToolRoundOutcome runToolCalls (const RunnerEnv& env, const cloud::LLMClient::Response& reply,
                                                      const juce::String& lowerText)
{
    RoundState state (env, reply, lowerText);

    for (size_t i = 0; i < reply.functionCalls.size() && ! state.gone; ++i)
    {
        const auto& call = reply.functionCalls[i];
        // Arguments that are not JSON run nothing, and the model hears the reader's reason
        // (a member named twice, a trailing comma, ...), not just that they are no object.
        juce::String unreadable;
        const auto args = normaliseArguments (call.arguments, &unreadable);
        if (unreadable.isNotEmpty())
            state.refused (i, call.name, "the arguments are " + unreadable + "; nothing was changed");
        else
            state.registryPath (i, call.name, args);
    }

    if (! state.gone)
    {
        state.runBatch();
        state.appendBatchResults();
    }
    return state.outcome();
}
} // namespace kavrodaw::ai::chat
