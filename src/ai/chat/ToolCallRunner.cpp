#include "ai/ActionExecutor.h"
#include "ai/ToolGroups.h"
#include "ai/chat/ChatInternals.h"
#include "ai/chat/InlineTools.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "engine/AudioEngine.h"

#include <set>

namespace kavrodaw::engine::ai::chat
{
bool hopToMessageThread (const std::shared_ptr<AICommandProcessor::Shared>& shared, const std::function<void()>& work)
{
    auto runGuarded = [] (const std::function<void()>& w)
    {
        try
        {
            w();
            return true;
        }
        catch (const std::exception& e)
        {
            Logger::error ("Chat tool step failed: " + juce::String (e.what()));
        }
        catch (...)
        {
            Logger::error ("Chat tool step failed");
        }
        return false;
    };

    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return false;
    if (manager->isThisTheMessageThread())
        return shared->alive && runGuarded (work);

    struct Hop
    {
        juce::WaitableEvent done;
        std::atomic<bool> ran { false };
    };
    auto hop = std::make_shared<Hop>();
    const bool posted = juce::MessageManager::callAsync ([shared, hop, work, runGuarded]
    {
        if (shared->alive)
            hop->ran = runGuarded (work);
        hop->done.signal();
    });
    if (! posted)
        return false;

    while (! hop->done.wait (20))
        if (! shared->alive)
            return false; // the work will find the processor gone and not run
    return hop->ran;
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

namespace
{
    const juce::StringArray rebuildTools { "set_plugin_parameters", "add_plugin", "remove_plugin", "bypass_plugin",
                                           "create_bus", "route_tracks_to_bus", "generate_chords_musiclang",
                                           "load_stock_preset", "load_vst_preset", "design_serum_sound",
                                           "design_synth_from_description", "tweak_synth_sound" };
} // namespace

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

void RoundState::queue (size_t index, const juce::String& name, std::unique_ptr<DAWAction> action)
{
    Pending p;
    p.action = std::move (action);
    p.index = index;
    p.name = name;
    pending.push_back (std::move (p));
    executed (name);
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
    auto& registry = *env.shared->registry;
    std::unique_ptr<juce::UndoableAction> action;

    if (registry.factoryRunsOnCallerThread (name) && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        try
        {
            action = registry.create (name, *env.project, env.pluginManager, args);
        }
        catch (...)
        {
            Logger::error ("Chat tool factory threw: " + name);
        }
    }
    else
    {
        onMessageThread ([&] { action = registry.create (name, *env.project, env.pluginManager, args); });
    }
    if (gone)
        return;

    if (auto* daw = dynamic_cast<DAWAction*> (action.get()))
    {
        try
        {
            daw->prepareOffMessageThread (env.cancel.get());
        }
        catch (...)
        {
            Logger::error ("Chat tool preparation threw: " + name);
        }
        action.release();
        queue (index, name, std::unique_ptr<DAWAction> (daw));
        return;
    }

    if (action != nullptr)
    {
        bool ok = false;
        onMessageThread ([&] { ok = env.executor->execute (std::move (action)); });
        if (ok)
        {
            executed (name);
            result (index, "Executed: " + name);
        }
        else
        {
            skipped (name + " (failed)");
            result (index, "Failed: " + name);
        }
        return;
    }

    if (registry.hasAction (name))
    {
        skipped (name + " (invalid args)");
        result (index, "Skipped: " + name + " (invalid args)");
    }
    else
    {
        skipped (name + " (unknown tool)");
        result (index, "Skipped: " + name + " (unknown tool)");
    }
}

void RoundState::runBatch()
{
    if (pending.empty())
        return;

    bool needsRebuild = false;
    for (const auto& p : pending)
        needsRebuild = needsRebuild || rebuildTools.contains (p.name);

    onMessageThread ([&]
    {
        std::vector<std::unique_ptr<DAWAction>> kept;
        for (auto& p : pending)
        {
            bool ok = false;
            try
            {
                ok = p.action->perform();
            }
            catch (...)
            {
                Logger::error ("Chat tool action threw: " + p.name);
            }
            p.success = ok;
            p.text = p.action->getToolResultText();
            p.kind = p.action->getToolResultKind();
            anySucceeded = anySucceeded || ok;
            if (ok && p.kind != DAWAction::ToolResultKind::error)
                kept.push_back (std::make_unique<AlreadyPerformedDAWAction> (std::move (p.action)));
        }

        if (kept.size() == 1)
        {
            env.executor->execute (std::move (kept.front()));
        }
        else if (kept.size() > 1)
        {
            env.executor->beginCompoundAction ("AI: multiple tools");
            for (auto& part : kept)
                env.executor->addCompoundPart (std::move (part));
            env.executor->endCompoundAction();
        }

        if (anySucceeded && needsRebuild && env.audioEngine != nullptr)
            env.audioEngine->rebuildProcessors();

        for (auto& p : pending)
            p.action.reset(); // the failed ones, on the message thread where they were performed
    });
}

void RoundState::appendBatchResults()
{
    const juce::String fallback = anySucceeded ? "Executed successfully." : "Execution failed.";
    for (auto& p : pending)
    {
        juce::String text;
        const bool failed = ! p.success || p.kind == DAWAction::ToolResultKind::error;
        if (auto it = overrides.find (p.index); it != overrides.end() && ! failed)
            text = it->second;
        else if (failed)
            text = "Failed: " + p.name + (p.text.isNotEmpty() ? " -- " + p.text : juce::String());
        else
            text = p.text.isNotEmpty() ? p.text : fallback;

        if (failed)
        {
            // A queued call that did not perform is reported as failed and not counted.
            if (const int at = executedNames.indexOf (p.name); at >= 0)
                executedNames.remove (at);
            --executedCount;
            skipped (p.name + " (failed)");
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
