#include "ai/chat/AICommandProcessor.h"

#include "ai/registry/TextMatch.h"

#include "ai/chat/ChatInternals.h"
#include "ai/chat/SystemPrompts.h"
#include "ai/context/SessionContextBuilder.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/MarkdownStripper.h"
#include "app/OutsideText.h"
#include "cloud/LlmFormats.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "model/Project.h"
#include "session/Session.h"
#include "ai/tools/ToolGroups.h"

#include <chrono>
#include <thread>

namespace kavrodaw::ai
{
namespace
{

    constexpr int maxRounds = 14;
    constexpr int historyTurns = 10;
    constexpr int destructorWaitMs = 5000;

    const char* const confirmSessionText = "Create Session is a heavyweight operation that can take up to 15 minutes. "
                                           "It will scaffold a full session with tracks, instruments, buses, and routing. "
                                           "Do you want to proceed?";

    enum class Route
    {
        plain,
        loop,
        creative
    };

    Route classify (const juce::String& lower)
    {
        if (lower.startsWith ("create ") && lower.contains (" and generate "))
            return Route::plain;

        if (containsAny (lower, { "loop", "arrangement", "full beat", "song idea", "multi-track", "multitrack" })
            && containsAny (lower, { "bar loop", "bars", "with parts", "drums and", "bass and", "tracks" }))
            return Route::loop;

        if (! containsAny (lower, { "generate", "write", "compose", "create a midi", "create midi", "make a midi",
                                    "add notes", "bars of", "bar pattern" }))
            return Route::plain;

        if (containsAny (lower, { "style of", "in the style", "genre", "vibe", "inspired by", "like ", "dark", "melancholic",
                                  "euphoric", "cinematic", "sparse", "dense", "post-rock", "synthwave", "shoegaze", "piano",
                                  "composition", "intricate", "melody", "bassline", "verse", "chorus", "structure",
                                  "progression", "arpeggio", "lead", "ambient", "jazz", "classical" }))
            return Route::creative;
        return Route::plain;
    }

    juce::String oneLineJson (const juce::var& value)
    {
        return JsonWriter::toString (value, true, 15);
    }

    /** What the model said in a reply. A provider reply without any text (only
        tool calls, or an empty content list) comes from the client as the whole
        reply object; that is not the model speaking, so it is neither shown,
        traced as its words nor written into the conversation: the reply then
        has no text. */
    juce::String modelWords (const cloud::LLMClient::Response& reply)
    {
        const auto trimmed = reply.text.trim();
        if (! trimmed.startsWithChar ('{'))
            return reply.text;

        juce::var parsed;
        if (OutsideText::parseJson (trimmed, OutsideText::JsonType::object, parsed, cloud::maxReplyJsonBytes).failed())
            return reply.text;
        auto* object = parsed.getDynamicObject();

        if (const auto* blocks = object->getProperty ("content").getArray())
        {
            for (const auto& block : *blocks)
                if (auto* b = block.getDynamicObject(); b != nullptr && ! block.isArray() && b->getProperty ("type").toString() == "text")
                    return reply.text;
            return {};
        }
        if (object->getProperty ("function_calls").isArray() && ! object->hasProperty ("message"))
            return {};
        return reply.text;
    }
} // namespace

//==============================================================================
struct AICommandProcessor::Request
{
    juce::String userText, lowerText, systemPrompt;
    juce::var tools, context;
    Callback callback;
    int round = 0;
    /** Where this request's own turns start in the history; the trim keeps them. */
    size_t historyStart = 0;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>> (false);
    bool ended = false;
    /** "<tool>: <reason>" for every call of this request that did nothing. */
    juce::StringArray failures;
    bool anyPerformed = false;
};

namespace
{
    /** The answer with one line per call that did nothing under it. */
    juce::String withFailureLines (juce::String answer, const juce::StringArray& failures)
    {
        if (failures.isEmpty())
            return answer;
        answer << "\n";
        for (const auto& line : failures)
            answer << "\nNot done: " << line;
        return answer;
    }
} // namespace

//==============================================================================
AICommandProcessor::AICommandProcessor (Session& session, std::shared_ptr<ActionRegistry> registry)
    : project (session.getProject()), executor (session.getActionExecutor()), pluginManager (&session.getPluginManager()),
      audioEngine (&session.getAudioEngine()), shared (std::make_shared<Shared>())
{
    jassert (registry != nullptr);
    shared->registry = std::move (registry);
}

AICommandProcessor::AICommandProcessor (model::Project& p, model::ActionExecutor& e, plugins::PluginManager* pm, AudioEngine* engine)
    : project (p), executor (e), pluginManager (pm), audioEngine (engine), shared (std::make_shared<Shared>())
{
    shared->registry = std::make_shared<ActionRegistry> (ToolServices { audioEngine, nullptr });
    registerBuiltInTools (*shared->registry);
}

AICommandProcessor::~AICommandProcessor()
{
    shared->alive = false;
    if (currentRequest != nullptr)
        currentRequest->cancel->store (true);
    shared->hop.close(); // queued steps are withdrawn, never run
    shared->dying.signal();

    std::unique_lock<std::mutex> guard (shared->lock);
    if (! shared->idle.wait_for (guard, std::chrono::milliseconds (destructorWaitMs), [this] { return shared->workers == 0; }))
        Logger::warning ("AICommandProcessor: a tool worker is still busy; it will stop on its own");
}

void AICommandProcessor::endToolCalls()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentRequest != nullptr)
        currentRequest->cancel->store (true);
    shared->hop.close(); // queued steps are withdrawn, never run
}

ActionRegistry& AICommandProcessor::getRegistry() noexcept { return *shared->registry; }
const ActionRegistry& AICommandProcessor::getRegistry() const noexcept { return *shared->registry; }
bool AICommandProcessor::isBusy() const noexcept { return currentRequest != nullptr; }
bool AICommandProcessor::isCreateSessionAwaitingConfirmation() const noexcept { return shared->createSessionAwaitingConfirmation; }
bool AICommandProcessor::isCreateSessionConfirmed() const noexcept { return shared->createSessionConfirmed; }

//==============================================================================
void AICommandProcessor::processCommand (const juce::String& text, Callback callback)
{
    const auto lower = text.toLowerCase();
    const auto route = classify (lower);

    if (tryHandleBuiltInTextCommand (text, callback))
        return;

    if (route == Route::loop)
        return invokeLlmWithConversation (text, lower, prompts::multiTrackLoop(), std::move (callback));
    if (route == Route::creative)
        return invokeLlmWithConversation (text, lower, prompts::creativeMidi(), std::move (callback));

    auto parsed = commandParser.parse (text, project, pluginManager);
    if (parsed.kind == ParsedCommand::Kind::Command && parsed.confidence >= 0.8 && parsed.refusal.isNotEmpty())
    {
        if (callback)
            callback (false, parsed.refusal);
        return;
    }
    if (parsed.kind == ParsedCommand::Kind::Command && parsed.confidence >= 0.8 && parsed.action != nullptr)
    {
        const bool ok = executor.perform (std::move (parsed.action));
        // A command the project already held changed nothing, and the answer says so.
        const bool unchanged = ok && executor.getLastOutcome() == model::ActionExecutor::Outcome::changedNothing;
        if (callback)
            callback (ok, unchanged ? "Nothing was changed: the project already was as \"" + parsed.description + "\" asks; no undo step was recorded."
                          : ok      ? (parsed.describeOutcome ? parsed.describeOutcome() : juce::String ("Done."))
                                    : parsed.description + " failed: nothing was changed.");
        return;
    }

    invokeLlmWithConversation (text, lower, prompts::actionPlanner(), std::move (callback));
}

void AICommandProcessor::processClipPrompt (const juce::String& prompt, const juce::String& trackName, double startBeat,
                                            int bars, Callback callback)
{
    invokeLlmWithConversation (prompt, prompt.toLowerCase(), prompts::clipPrompt (trackName, startBeat, bars),
                               std::move (callback));
}

void AICommandProcessor::cancelCurrentRequest()
{
    if (currentRequest != nullptr)
        currentRequest->cancel->store (true);
}

bool AICommandProcessor::tryHandleBuiltInTextCommand (const juce::String& text, Callback& callback)
{
    BuiltInCommandContext context;
    context.project = &project;
    context.executor = &executor;
    context.pluginManager = pluginManager;
    context.audioEngine = audioEngine;
    context.registry = shared->registry.get();
    context.onYouTubeImport = onYouTubeImport;
    context.onCoverGeneration = onCoverGeneration;
    context.onStemSeparation = onStemSeparation;
    context.onSampleGenPrefill = onSampleGenPrefill;

    auto copy = callback;
    return handleBuiltInCommand (text, context, copy);
}

AICommandProcessor::LlmToolRoundOutcome AICommandProcessor::runLlmToolCalls (const cloud::LLMClient::Response& reply,
                                                                          const juce::String& lowerText)
{
    chat::RunnerEnv env { shared, &project, &executor, pluginManager, audioEngine,
                          currentRequest != nullptr ? currentRequest->cancel : std::make_shared<std::atomic<bool>> (false) };
    return chat::runToolCalls (env, reply, lowerText);
}

double AICommandProcessor::currentBeat() const
{
    if (audioEngine != nullptr)
        if (auto* transport = audioEngine->getTransportController())
            return transport->getPositionBeats();
    return 0.0;
}

juce::String AICommandProcessor::getSessionContextJson() const
{
    return oneLineJson (SessionContextBuilder::build (project, pluginManager, currentBeat()));
}

void AICommandProcessor::emitTrace (AITraceEvent::Type type, const juce::String& label, const juce::String& payload,
                                    bool isError, int round) const
{
    if (traceListener == nullptr)
        return;
    AITraceEvent event;
    event.type = type;
    event.label = label;
    event.payload = payload;
    event.isError = isError;
    event.timestamp = juce::Time::getCurrentTime();
    event.round = round;
    traceListener->onAITraceEvent (event);
}

//==============================================================================
void AICommandProcessor::trimHistory()
{
    // Only turns of earlier requests are dropped: the running request keeps all
    // of its own, so a long tool exchange is never cut off in the middle.
    auto keepFrom = currentRequest != nullptr ? juce::jmin (currentRequest->historyStart, conversationHistory.size())
                                              : conversationHistory.size();
    if ((int) conversationHistory.size() > historyTurns)
    {
        const auto drop = juce::jmin (conversationHistory.size() - (size_t) historyTurns, keepFrom);
        conversationHistory.erase (conversationHistory.begin(), conversationHistory.begin() + (std::ptrdiff_t) drop);
        keepFrom -= drop;
        while (keepFrom > 0 && ! conversationHistory.empty()
               && ! (conversationHistory.front().role == "user" && conversationHistory.front().toolResults.empty()))
        {
            conversationHistory.erase (conversationHistory.begin());
            --keepFrom;
        }
    }
    if (currentRequest != nullptr)
        currentRequest->historyStart = keepFrom;
}

void AICommandProcessor::appendUserTextToConversationHistory (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return;
    if (currentRequest != nullptr)
        currentRequest->historyStart = conversationHistory.size();
    conversationHistory.push_back ({ "user", trimmed, {}, {} });
    trimHistory();
}

void AICommandProcessor::finish (const std::shared_ptr<Request>& request, bool success, const juce::String& message)
{
    if (request->ended)
        return;
    request->ended = true;
    if (currentRequest == request)
        currentRequest.reset();
    auto callback = std::move (request->callback);
    if (callback)
        callback (success, message);
}

void AICommandProcessor::invokeLlmWithConversation (const juce::String& userText, const juce::String& lowerText,
                                                    const juce::String& systemPrompt, Callback callback)
{
    const auto trimmed = userText.trim();
    if (trimmed.isEmpty())
    {
        if (callback)
            callback (false, "Please type a command. Empty requests cannot be sent to the AI.");
        return;
    }

    // One language-model request at a time: two would interleave their turns in
    // the one history and share one cancel.
    if (currentRequest != nullptr)
    {
        if (callback)
            callback (false, busyText);
        return;
    }

    auto request = std::make_shared<Request>();
    request->userText = trimmed;
    request->lowerText = lowerText;
    request->systemPrompt = systemPrompt;
    request->callback = std::move (callback);
    currentRequest = request;

    appendUserTextToConversationHistory (userText);
    emitTrace (AITraceEvent::userPrompt, "User", trimmed, false, 0);

    request->tools = shared->registry->getFunctionDefinitions();
    request->context = SessionContextBuilder::build (project, pluginManager, currentBeat());
    if (traceListener != nullptr)
        emitTrace (AITraceEvent::sessionContext, "Session Context", oneLineJson (request->context), false, 0);

    runRound (request);
}

void AICommandProcessor::runRound (std::shared_ptr<Request> request)
{
    if (request->ended)
        return;

    if (request->cancel->load())
    {
        emitTrace (AITraceEvent::finalResponse, "Cancelled", "User cancelled request.", true, 0);
        return finish (request, false, "Cancelled.");
    }

    if (request->round >= maxRounds)
    {
        emitTrace (AITraceEvent::finalResponse, "Stopped", "Stopped: too many assistant tool rounds.", true, 0);
        return finish (request, false, "Stopped: too many assistant tool rounds.");
    }

    const int round = request->round++;

    auto messages = cloud::conversationTurnsToAnthropicMessages (conversationHistory);
    const auto& first = messages.isEmpty() ? juce::var() : messages.getReference (0);
    if (! (ai::isObject (first) && first.getProperty ("role", {}).toString() == "user"))
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("role", "user");
        object->setProperty ("content", request->userText.isNotEmpty() ? request->userText : juce::String ("Continue."));
        messages.insert (0, juce::var (object));
    }

    if (traceListener != nullptr)
        emitTrace (AITraceEvent::llmRequest, "LLM Request (round " + juce::String (round + 1) + ")",
                   oneLineJson (juce::var (messages)), false, round);

    std::weak_ptr<Shared> weak = shared;
    llmClient.sendChat (messages, request->systemPrompt, request->tools, request->context,
                        [this, weak, request, round] (const cloud::LLMClient::Response& reply)
                        {
                            const auto alive = weak.lock();
                            if (alive == nullptr || ! alive->alive)
                                return;
                            handleReply (request, round, reply);
                        });
}

void AICommandProcessor::handleReply (std::shared_ptr<Request> request, int round, const cloud::LLMClient::Response& reply)
{
    if (request->ended)
        return;

    // Stop was pressed while this reply was on its way: it is neither shown nor
    // recorded, and its tool calls do not run. A request stopped before its first
    // answer also takes its own question out of the conversation, so that the
    // model does not act on it with the next request.
    if (request->cancel->load())
    {
        if (round == 0)
        {
            const auto start = juce::jmin (request->historyStart, conversationHistory.size());
            conversationHistory.erase (conversationHistory.begin() + (std::ptrdiff_t) start, conversationHistory.end());
        }
        emitTrace (AITraceEvent::finalResponse, "Cancelled", "User cancelled request.", true, 0);
        return finish (request, false, "Cancelled.");
    }

    const auto roundLabel = "LLM Response (round " + juce::String (round + 1) + ")";
    const auto words = modelWords (reply);

    if (! reply.success)
    {
        emitTrace (AITraceEvent::finalResponse, "Error", reply.text, true, round);
        return finish (request, false, reply.text);
    }

    if (reply.functionCalls.empty())
    {
        emitTrace (AITraceEvent::llmResponse, roundLabel, words, false, round);
        conversationHistory.push_back ({ "assistant", words, {}, {} });
        trimHistory();
        // Calls that did nothing are listed under the answer; when every call failed
        // the answer is not a success, whatever the model says.
        const bool allFailed = ! request->failures.isEmpty() && ! request->anyPerformed;
        const auto said = words.isEmpty() ? juce::String (allFailed ? "Nothing was done." : "Done.") : words;
        const auto answer = withFailureLines (MarkdownStripper::sanitizeForDisplay (said), request->failures);
        emitTrace (AITraceEvent::finalResponse, "Final Response", answer, allFailed, round);
        return finish (request, ! allFailed, answer);
    }

    const auto k = juce::String ((int) reply.functionCalls.size());
    emitTrace (AITraceEvent::llmResponse, roundLabel + " -- " + k + " tool call(s)",
               words.isNotEmpty() ? words : k + " tool call(s) requested.", false, round);

    const auto ids = chat::effectiveCallIds (reply);
    cloud::ConversationTurn turn { "assistant", words, {}, {} };
    for (size_t i = 0; i < reply.functionCalls.size(); ++i)
    {
        const auto& call = reply.functionCalls[i];
        const auto input = chat::normaliseArguments (call.arguments);
        emitTrace (AITraceEvent::toolCall, call.name, oneLineJson (input), false, round);
        turn.toolCalls.push_back ({ ids[i], call.name, input });
    }
    conversationHistory.push_back (std::move (turn));

    chat::RunnerEnv env { shared, &project, &executor, pluginManager, audioEngine, request->cancel };

    // Only the first calls of a reply run; continueAfterTools answers the rest with a refusal.
    auto toRun = reply;
    if (toRun.functionCalls.size() > (size_t) maxToolCallsPerReply)
    {
        toRun.functionCalls.resize ((size_t) maxToolCallsPerReply);
        emitTrace (AITraceEvent::toolResult, "Tool calls refused",
                   juce::String ((int) (reply.functionCalls.size() - toRun.functionCalls.size())) + " tool call(s) past "
                       + juce::String (maxToolCallsPerReply) + " in one reply were not run.",
                   true, round);
    }

    if (cloud::LLMClient::hasPerformRequestHook())
    {
        const auto outcome = chat::runToolCalls (env, toRun, request->lowerText);
        return continueAfterTools (request, round, reply, outcome);
    }

    {
        std::lock_guard<std::mutex> guard (shared->lock);
        ++shared->workers;
    }

    std::thread ([this, env, request, round, reply, toRun]
    {
        const auto outcome = chat::runToolCalls (env, toRun, request->lowerText);
        auto s = env.shared;
        juce::MessageManager::callAsync ([this, s, request, round, reply, outcome]
        {
            if (s->alive)
                continueAfterTools (request, round, reply, outcome);
        });
        std::lock_guard<std::mutex> guard (s->lock);
        --s->workers;
        s->idle.notify_all();
    }).detach();
}

void AICommandProcessor::continueAfterTools (std::shared_ptr<Request> request, int round, const cloud::LLMClient::Response& reply,
                                             const LlmToolRoundOutcome& outcome)
{
    if (request->ended)
        return;

    request->anyPerformed = request->anyPerformed || outcome.anyExecuted;
    request->failures.addArray (outcome.failures);

    const auto ids = chat::effectiveCallIds (reply);
    cloud::ConversationTurn results { "user", {}, {}, {} };
    for (const auto& [id, text] : outcome.toolResults)
    {
        auto name = id;
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
            {
                name = reply.functionCalls[i].name;
                break;
            }
        emitTrace (AITraceEvent::toolResult, name + " result", text, text.startsWith ("Failed") || text.startsWith ("Skipped") || text.startsWith ("Refused")
                                                                 || text.startsWith ("Unknown tool"),
                   round);
        results.toolResults.push_back ({ id, text });
    }
    // Every call of the reply gets its answer: those past the limit are refused, not run.
    for (size_t i = (size_t) maxToolCallsPerReply; i < ids.size(); ++i)
        results.toolResults.push_back ({ ids[i], refusedCallText });
    conversationHistory.push_back (std::move (results));
    trimHistory();

    if (conversationHistory.empty())
    {
        emitTrace (AITraceEvent::finalResponse, "Complete", "All actions executed.", false, round);
        return finish (request, true, "Done.");
    }

    if (shared->createSessionAwaitingConfirmation && onConfirmCreateSession)
    {
        std::weak_ptr<Shared> weak = shared;
        auto answered = std::make_shared<bool> (false);
        onConfirmCreateSession (confirmSessionText, [this, weak, request, answered] (bool yes)
        {
            const auto s = weak.lock();
            if (s == nullptr || ! s->alive || *answered)
                return;
            *answered = true;
            s->createSessionAwaitingConfirmation = false;
            if (! yes)
                return finish (request, false, "Session creation cancelled by user.");
            s->createSessionConfirmed = true;
            runRound (request);
        });
        return;
    }

    runRound (request);
}
} // namespace kavrodaw::ai
