#pragma once

#include "ai/registry/ActionRegistry.h"
#include "ai/registry/LaterAnswer.h"
#include "model/DAWAction.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace kavrodaw
{
class MessageThreadHop;
}

namespace kavrodaw::model
{
class ActionExecutor;
}

namespace kavrodaw::ai
{
/** One call of a registry tool, the one road for the chat and for agents:

    1. prepare (on a worker as a rule): a tool that waits for the user's consent asks
       the context first, and the arguments are held to the tool's schema. Only a tool
       whose action prepares on the worker (ActionRegistry::Entry::preparesOnWorker) or
       whose factory runs on the caller's thread has its action made here: completed (on
       the message thread), made on the factory's thread and prepared here (network
       waits and the like). A call the tool refuses keeps the tool's reason.
    2. performAll (message thread): the ready calls of one reply perform in order
       through the executor as one undo transaction (a call's own name, or the
       compound's for several). A call made in the first step whose track names no
       longer reach the tracks they reached then is refused as one naming no track.
       Every other call is completed, has its names looked up
       and its action made right before it performs, in the same step: after the calls
       before it, with nothing of another caller's between, so that a name that no
       longer fits (renamed, deleted, made by an earlier call) is taken as it is then,
       and a call the tool refuses then ends refused. Answers, failures and calls that
       changed nothing leave no undo step, and the answer of one that changed nothing
       says so (the executor decides which). Each post-step (the engine rebuild) runs
       once afterwards, when a call changed something.
    3. awaitLaterAnswers (on the caller's thread): a call whose effect goes on after its
       perform (a song opened in steps) is answered once it is done, the message thread
       answering other calls meanwhile.
    4. The status and the text (the tool's result, or the reason it did nothing).

    A call prepared before the project was replaced is refused, never performed on
    the replacement; when a call replaces the project itself, the calls performed
    before it are not recorded (their tracks went with the old project's history).
*/
class ToolCall final
{
public:
    enum class Status
    {
        /** Prepared, waiting to be performed. */
        ready,
        /** Performed; the text is the tool's result. */
        done,
        /** Performed, and the tool reported a failure of its own (the text). */
        toolError,
        /** Performed and failed: nothing changed. */
        failed,
        /** The tool refused the arguments (the text says why); nothing performed. */
        refused,
        unknownTool,
        /** Kavro did not get to it (closing, cancelled, the project replaced); nothing performed. */
        notRun,
        /** The message thread did not take it in time; nothing performed. */
        timedOut,
        /** The tool waits for the user's consent, which has been asked for; nothing performed. */
        awaitingConsent
    };

    ToolCall (const ActionRegistry& registry, juce::String name, juce::var args, CallContext context = {});
    ~ToolCall();

    /** Creates and prepares the action; true when ready to perform. */
    bool prepare (MessageThreadHop& hop, model::Project& project, plugins::PluginManager* plugins, const std::atomic<bool>* cancel);

    /** Off the message thread, before the calls are performed: while a song opened meanwhile
        is still being made in steps, waits for them (see prepare) rather than have the step
        that performs the calls make the rest of it at once. */
    static void awaitSongBuild (const std::vector<ToolCall*>& calls, const MessageThreadHop& hop, const std::atomic<bool>* cancel);
    /** True while a call of the tool would wait for a song's steps (awaitSongBuild, prepare):
        they are under way and the call needs the song whole. Any thread. */
    static bool waitsForSongBuild (const ActionRegistry& registry, const juce::String& name);
    /** Message thread: performs the ready calls as one undo step (see above). The
        calls not ready are left as they are. */
    static void performAll (const std::vector<ToolCall*>& calls, model::ActionExecutor& executor, const juce::String& compoundName);
    /** Off the message thread, after performAll: each performed call whose action answers later
        (LaterAnswer) waits for its answer, which then becomes its status and text; it is told so
        when the answer will never come (a tool error: what it waited for went). A call whose wait ends
        first (the cancel flag, the hop closed, timeoutMs passed; 0 or less: no time limit) ends
        timed out, with the action's words for that. On the message thread nothing waits: the
        calls keep what their performs said. */
    static void awaitLaterAnswers (const std::vector<ToolCall*>& calls, const MessageThreadHop& hop,
                                   const std::atomic<bool>* cancel, int timeoutMs = 0);

    const juce::String& getName() const noexcept { return name; }
    Status getStatus() const noexcept { return status; }
    /** The tool's result text, or the reason nothing was done. */
    const juce::String& getText() const noexcept { return text; }
    /** The action's description (its undo step's name); empty before prepare. */
    const juce::String& getDescription() const noexcept { return description; }
    /** True for a call that changed something or answered (done). */
    bool succeeded() const noexcept { return status == Status::done; }
    /** True after performAll for a call whose answer comes later (awaitLaterAnswers). */
    bool waitsForLaterAnswer() const noexcept { return laterAnswer != nullptr; }
    /** True for a call whose action was performed (done or toolError). */
    bool wasPerformed() const noexcept { return status == Status::done || status == Status::toolError; }

    /** A tool's error answer as a caller passes it on: in words, with the object it came in
        when the tool answered one that says more than the words do. */
    struct ErrorAnswer
    {
        juce::String words;
        /** The tool's answer object, or void when it answered in words alone. */
        juce::var details;
    };

    /** Reads a tool's error text: an answer that is a JSON object ({"error", "detail",
        "message", "actionable"}) is read out in words ("detail, or error, or message (actionable)"),
        so that no caller passes on JSON inside an error's text; other text is the words. */
    static ErrorAnswer readErrorAnswer (const juce::String& text);

    /** What a call of the tool is answered when its action changed nothing (the executor
        recorded no step): the action's own words (DAWAction::getUnchangedText), or words
        naming the tool. */
    static juce::String unchangedAnswer (const juce::String& toolName, const model::DAWAction& action);

    /** The action, after prepare and before performAll (for callers that add to its arguments);
        null for a call whose action is made in the step that performs it. */
    model::DAWAction* getAction() const noexcept { return action.get(); }

private:
    void setOutcome (Status newStatus, juce::String newText);
    /** Message thread: completes the arguments, makes the action and takes it (false, the
        outcome set, when the tool refuses or a step throws). */
    bool makeActionHere();
    /** Takes the action a factory made (a plain undoable one under the tool's name). */
    void take (std::unique_ptr<juce::UndoableAction> created);

    const ActionRegistry& registry;
    const juce::String name;
    const juce::var args;
    const CallContext context;
    std::unique_ptr<model::DAWAction> action;
    /** Set for a call whose action is made in the step that performs it: what to make it of. */
    bool madeWhenPerformed = false;
    juce::var checkedArgs;
    /** For a call made before its step (on a worker), the tracks its track_names or track_name
        reached then: the step refuses it when they reach others by then (renamed, deleted). */
    std::optional<std::vector<juce::Uuid>> namedTracks;
    model::Project* callProject = nullptr;
    plugins::PluginManager* callPlugins = nullptr;
    std::optional<juce::uint32> generation;
    PostStep postStep = PostStep::none;
    /** Set by the perform of an action whose answer comes later, until it is taken in. */
    std::shared_ptr<LaterAnswer> laterAnswer;
    Status status = Status::notRun;
    juce::String text, description;

    JUCE_DECLARE_NON_COPYABLE (ToolCall)
};
} // namespace kavrodaw::ai
