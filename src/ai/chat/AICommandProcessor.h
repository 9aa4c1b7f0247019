#pragma once

#include "ai/chat/BuiltInCommands.h"
#include "ai/chat/CommandParser.h"
#include "ai/registry/AITrace.h"
#include "cloud/LLMClient.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kavrodaw
{
class AudioEngine;
class Session;
} // namespace kavrodaw

namespace kavrodaw::model
{
class Project;
class ActionExecutor;
} // namespace kavrodaw::model

namespace kavrodaw::plugins
{
class PluginManager;
} // namespace kavrodaw::plugins

namespace kavrodaw::ai
{
class ActionRegistry;

/** The chat assistant's one entry point. Each request is answered by a built-in
    text command, by the local parser, or by the language-model loop, whose tool
    calls run on a worker thread and are performed on the message thread as one
    undo step per reply.

    One language-model request runs at a time: another that needs the model
    while one runs is answered at once with a refusal (built-in and local
    commands still run). Every answer goes through the request's callback,
    exactly once, on the message thread.

    Lifetime: the workers and posted steps of a request share a small state with
    the processor; once the processor is gone they do nothing more with it. The
    destructor cancels the running request, releases a worker waiting for the
    message thread and waits (bounded) for it to leave.
*/
class AICommandProcessor final
{
public:
    using Callback = std::function<void (bool, juce::String)>;
    using RequestHook = std::function<void (const juce::String&, Callback)>;

    /** What the tool-call runner returns for one reply. */
    struct LlmToolRoundOutcome
    {
        juce::String summary;
        bool anyExecuted = false;
        /** One (call id, result text) per call: the calls answered at once in
            reply order, then the queued ones in queue order. */
        std::vector<std::pair<juce::String, juce::String>> toolResults;
        /** "<tool>: <reason>" for every call that did nothing, in call order. */
        juce::StringArray failures;
    };

    /** Editor hooks; empty until the editor sets them. */
    RequestHook onYouTubeImport;
    RequestHook onCoverGeneration;
    RequestHook onStemSeparation;
    std::function<void (const SampleGenPrefill&, Callback)> onSampleGenPrefill;
    std::function<void (const juce::String& message, std::function<void (bool)> answer)> onConfirmCreateSession;

    /** Receives the trace events of the language-model road; not owned; null: no tracing. */
    AITraceListener* traceListener = nullptr;

    /** Over the session's project, action executor, plug-in manager and engine, with the registry given. */
    AICommandProcessor (Session& session, std::shared_ptr<ActionRegistry> registry);
    /** Over the parts given, with a registry of its own (no session: the tools that need one refuse). */
    AICommandProcessor (model::Project& project, model::ActionExecutor& executor, plugins::PluginManager* pluginManager,
                        AudioEngine* audioEngine);
    ~AICommandProcessor();

    /** Handles one typed or spoken request. */
    void processCommand (const juce::String& text, Callback callback);

    /** Asks the language model for one MIDI clip for the clip prompt bar; an
        empty track name asks for a new instrument track. */
    void processClipPrompt (const juce::String& prompt, const juce::String& trackName, double startBeat, int bars,
                            Callback callback);

    /** The running language-model request stops before its next round. */
    void cancelCurrentRequest();
    /** The program ends: the request in flight is cancelled and no tool step runs from now on
        (each is withdrawn, its call answered as not run). Message thread. */
    void endToolCalls();

    /** True while a language-model request runs. */
    bool isBusy() const noexcept;

    /** The session context as one line of JSON. */
    juce::String getSessionContextJson() const;

    /** The project the requests edit; its change messages say when the session context may have changed. */
    model::Project& getProject() const noexcept { return project; }

    ActionRegistry& getRegistry() noexcept;
    const ActionRegistry& getRegistry() const noexcept;
    cloud::LLMClient& getLLMClient() noexcept { return llmClient; }

    /** The conversation history across requests (message thread). */
    const std::vector<cloud::ConversationTurn>& getConversationHistory() const noexcept { return conversationHistory; }

    /** Offers the request to the built-in text commands; true when one took it. */
    bool tryHandleBuiltInTextCommand (const juce::String& text, Callback& callback);

    /** Executes every tool call of one reply; every project change runs on the
        message thread. Called on a worker thread by the loop, or directly. */
    LlmToolRoundOutcome runLlmToolCalls (const cloud::LLMClient::Response& reply, const juce::String& lowerText);

    /** Whether a session creation waits for the user, and whether the user agreed. */
    bool isCreateSessionAwaitingConfirmation() const noexcept;
    bool isCreateSessionConfirmed() const noexcept;

    /** The text of the mended refusal of a second language-model request. */
    static constexpr const char* busyText = "The assistant is still working on the previous request.";

    /** The tool calls one model reply may make; the rest are not run, and each gets refusedCallText. */
    static constexpr int maxToolCallsPerReply = 64;
    static constexpr const char* refusedCallText =
        "Refused: one reply may make at most 64 tool calls, and this one came after them; it was not run. "
        "Ask for it again in your next reply if it is still needed.";

    struct Shared;

private:
    struct Request;

    void invokeLlmWithConversation (const juce::String& userText, const juce::String& lowerText,
                                    const juce::String& systemPrompt, Callback callback);
    void appendUserTextToConversationHistory (const juce::String& text);
    void emitTrace (AITraceEvent::Type type, const juce::String& label, const juce::String& payload, bool isError,
                    int round) const;
    void runRound (std::shared_ptr<Request> request);
    void handleReply (std::shared_ptr<Request> request, int round, const cloud::LLMClient::Response& reply);
    void continueAfterTools (std::shared_ptr<Request> request, int round, const cloud::LLMClient::Response& reply,
                             const LlmToolRoundOutcome& outcome);
    void finish (const std::shared_ptr<Request>& request, bool success, const juce::String& message);
    void trimHistory();
    double currentBeat() const;

    model::Project& project;
    model::ActionExecutor& executor;
    plugins::PluginManager* pluginManager;
    AudioEngine* audioEngine;

    CommandParser commandParser;
    std::shared_ptr<Shared> shared;
    cloud::LLMClient llmClient;
    std::vector<cloud::ConversationTurn> conversationHistory;
    std::shared_ptr<Request> currentRequest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AICommandProcessor)
};
} // namespace kavrodaw::ai
