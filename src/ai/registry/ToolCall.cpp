#include "ai/registry/ToolCall.h"

#include "ai/registry/ArgumentCheck.h"
#include "ai/registry/NameResolver.h"
#include "ai/registry/ToolSupport.h"
#include "app/Logger.h"
#include "app/MessageThreadHop.h"
#include "app/JsonWriter.h"
#include "app/OutsideText.h"
#include "engine/AudioEngine.h"
#include "model/ActionExecutor.h"
#include "session/Session.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <optional>

namespace kavrodaw::ai
{
namespace
{
    /** A tool's plain undoable action under the tool's name. */
    class PlainActionAdapter final : public model::DAWAction
    {
    public:
        PlainActionAdapter (const juce::String& toolName, std::unique_ptr<juce::UndoableAction> a)
            : model::DAWAction (toolName), inner (std::move (a))
        {
        }
        bool perform() override { return inner->perform(); }
        bool undo() override { return inner->undo(); }
        model::EditTargets getTargets() const override
        {
            if (const auto* action = dynamic_cast<const model::DAWAction*> (inner.get()))
                return action->getTargets();
            return model::EditTargets::wholeProject();
        }

    private:
        std::unique_ptr<juce::UndoableAction> inner;
    };

    std::optional<juce::uint32> documentGeneration (const ActionRegistry& registry)
    {
        if (auto* session = registry.getServices().session)
            return session->getDocuments().getGeneration();
        return std::nullopt;
    }

    constexpr const char* closingText = "Kavro is closing or busy elsewhere; nothing was changed";
    constexpr const char* askingBeforeQuitText
        = "Kavro is asking the user whether to save the song before it quits, so changes are not taken meanwhile; nothing was changed";
    constexpr const char* savingBeforeQuitText
        = "Kavro is saving the song before it quits, so changes are not taken meanwhile; nothing was changed";

    juce::String quitRefusalText (const ActionRegistry& registry)
    {
        auto* session = registry.getServices().session;
        if (session != nullptr && session->getDocuments().isOpening())
            return "Kavro is opening the song \"" + session->getDocuments().getOpeningName()
                   + "\", which takes the open one's place once it is read, so changes are not taken meanwhile; nothing was changed";
        return session != nullptr && session->getDocuments().isSavingBeforeQuit() ? savingBeforeQuitText : askingBeforeQuitText;
    }

    /** While the user is asked whether to save before the quit, the song stays as the question
        shows it, and while a song is being read to take its place, what changes the song that
        stands would be lost: a call that would change it is not run (a read answers). Any thread. */
    bool heldForQuitQuestion (const ActionRegistry& registry, const juce::String& name)
    {
        auto* session = registry.getServices().session;
        if (session == nullptr || ! (session->getDocuments().isAskingBeforeQuit() || session->getDocuments().isOpening()))
            return false;
        const auto* entry = registry.find (name);
        return entry == nullptr || entry->level != ToolLevel::read;
    }

    /** The tracks a call's track_names and track_name reach, in that order. */
    std::vector<juce::Uuid> tracksNamedIn (const model::Project& project, const juce::var& args)
    {
        auto ids = resolveTrackIdsByNames (project, args.getProperty ("track_names", {}));
        if (const auto one = args.getProperty ("track_name", {}); one.isString())
        {
            juce::Array<juce::var> single;
            single.add (one);
            for (const auto& id : resolveTrackIdsByNames (project, juce::var (single)))
                if (std::find (ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back (id);
        }
        return ids;
    }
    constexpr const char* replacedText = "The project was replaced before this call ran; nothing was changed";
} // namespace

ToolCall::ToolCall (const ActionRegistry& r, juce::String n, juce::var a, CallContext c)
    : registry (r), name (std::move (n)), args (std::move (a)), context (std::move (c))
{
}

ToolCall::~ToolCall() = default;

ToolCall::ErrorAnswer ToolCall::readErrorAnswer (const juce::String& text)
{
    ErrorAnswer plain { text, {} };
    juce::var answered;
    if (OutsideText::parseJson (text, OutsideText::JsonType::object, answered).failed())
        return plain;
    const auto said = [&answered] (const char* key) { return answered[key].isString() ? answered[key].toString().trim() : juce::String(); };
    auto words = said ("detail").isNotEmpty() ? said ("detail") : said ("error");
    if (words.isEmpty())
        words = said ("message");
    if (words.isEmpty())
        return plain;
    if (said ("actionable").isNotEmpty())
        words << " (" << said ("actionable") << ")";
    ErrorAnswer read { words, {} };
    // The object goes along when it says more than the words do.
    if (answered.getDynamicObject()->getProperties().size() > 1)
        read.details = answered;
    return read;
}

juce::String ToolCall::unchangedAnswer (const juce::String& toolName, const model::DAWAction& action)
{
    if (const auto own = action.getUnchangedText(); own.isNotEmpty())
        return own;
    const auto answer = action.getToolResultText().trim();
    // A JSON answer stays one, saying so in members of its own.
    juce::var object;
    if (answer.startsWithChar ('{') && OutsideText::parseJson (answer, OutsideText::JsonType::object, object).wasOk())
    {
        object.getDynamicObject()->setProperty ("changed", false);
        object.getDynamicObject()->setProperty ("note", "Nothing was changed: the project already held what " + toolName
                                                            + " asks for, so no undo step was recorded.");
        return JsonWriter::toString (object, true);
    }
    return "Nothing was changed (no undo step was recorded): the project already held what " + toolName + " asks for"
           + (answer.isNotEmpty() ? ": " + answer : juce::String ("."));
}

void ToolCall::setOutcome (Status newStatus, juce::String newText)
{
    status = newStatus;
    text = std::move (newText);
}

namespace
{
/** A call that changes the song's plug-ins or its graph, or asks its playing plug-ins, finds
    the song whole: the plug-ins of one still being made in steps are all made first. A read of
    the song's records (its tracks, the transport) answers at once, and so does a change of
    those records alone (a level, a clip, notes): the steps go on, and the graph they publish
    reads the song as it is then. Any thread: the registry is only read. */
bool needsWholeSong (const ActionRegistry& registry, const juce::String& name)
{
    const auto* entry = registry.find (name);
    if (entry == nullptr || entry->readsPlayingPlugins)
        return true;
    return entry->level != ToolLevel::read && ! entry->changesRecordsOnly;
}

/** On the message thread, for a step of a call: true when it may go on there. A caller that
    waited for the song (mayWait) finds its steps under way again only when another song was put
    in place since: false, and it waits once more, the window answering. One that could not wait
    (on the message thread itself, or its wait gave up) has the rest made at once. */
bool songWholeFor (const ActionRegistry& registry, const juce::String& name, bool mayWait)
{
    auto* engine = registry.getServices().audioEngine;
    if (engine == nullptr || ! engine->isBuildingInSteps() || ! needsWholeSong (registry, name))
        return true;
    if (mayWait)
    {
        Logger::info ("AI tool " + name + ": another song is being made; the call waits for it");
        return false;
    }
    engine->finishBuildInSteps();
    return true;
}

/** Off the message thread, such a call waits while the steps make the song, the window
    answering meanwhile, instead of holding the window while the rest is made at once: that is
    left to the steps that do not end within a while (a window held by something else). True
    when the caller may wait again: off the message thread, its wait not given up. */
bool awaitSongBuildFor (const ActionRegistry& registry, const juce::String& name, const MessageThreadHop& hop,
                        const std::atomic<bool>* cancel)
{
    constexpr double longestWaitMs = 10000.0;
    auto* engine = registry.getServices().audioEngine;
    if (juce::MessageManager::existsAndIsCurrentThread())
        return false;
    if (engine == nullptr || ! needsWholeSong (registry, name))
        return true;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    while (engine->areStepsUnderWay() && (cancel == nullptr || ! cancel->load()) && ! hop.isClosed()
           && juce::Time::getMillisecondCounterHiRes() - started < longestWaitMs)
        juce::Thread::sleep (5);
    return ! engine->areStepsUnderWay();
}
} // namespace

bool ToolCall::waitsForSongBuild (const ActionRegistry& registry, const juce::String& name)
{
    const auto* engine = registry.getServices().audioEngine;
    return engine != nullptr && engine->areStepsUnderWay() && needsWholeSong (registry, name);
}

void ToolCall::awaitSongBuild (const std::vector<ToolCall*>& calls, const MessageThreadHop& hop, const std::atomic<bool>* cancel)
{
    for (const auto* call : calls)
        if (call != nullptr && call->status == Status::ready)
            (void) awaitSongBuildFor (call->registry, call->name, hop, cancel);
}

bool ToolCall::prepare (MessageThreadHop& hop, model::Project& project, plugins::PluginManager* plugins,
                        const std::atomic<bool>* cancel)
{
    const auto* entry = registry.find (name);
    if (entry == nullptr || ! entry->factory)
    {
        setOutcome (Status::unknownTool, "Unknown tool: " + name);
        return false;
    }
    postStep = entry->postStep;
    generation = documentGeneration (registry);
    if (heldForQuitQuestion (registry, name))
    {
        setOutcome (Status::notRun, quitRefusalText (registry));
        return false;
    }

    if (entry->asksConsentBecause.isNotEmpty() && context.consent && ! context.consent (name))
    {
        setOutcome (Status::awaitingConsent, "BLOCKED: " + name + " requires user confirmation because it is " + entry->asksConsentBecause
                                                 + ". The user has been asked to confirm. Do NOT retry this tool call. Wait for the user to respond.");
        return false;
    }

    // Each step on the message thread: false (the outcome set) when it did not run there.
    const auto onMessageThread = [&] (const std::function<void()>& work)
    {
        switch (hop.run (work))
        {
            case MessageThreadHop::Outcome::ran: return true;
            case MessageThreadHop::Outcome::threw: setOutcome (Status::failed, name + " failed; nothing was changed"); return false;
            case MessageThreadHop::Outcome::timedOut:
                setOutcome (Status::timedOut, "The call timed out waiting for Kavro; nothing was changed");
                return false;
            case MessageThreadHop::Outcome::unavailable: setOutcome (Status::notRun, closingText); return false;
        }
        return false;
    };

    // Arguments the schema refuses never reach the tool, nor its completion (which may load an
    // instrument): what is given is checked first, the required members once completed.
    const auto& schema = entry->definition["parameters"];
    const auto given = tools::checkArguments (name, schema, args, entry->completion == nullptr, entry->alsoReads);
    if (! given.fits())
    {
        setOutcome (Status::refused, given.refusal);
        return false;
    }

    // A step that needs the whole song runs once it is: should steps be under way again as it
    // comes to the message thread (another song put in place since the wait), the wait goes on.
    const auto onWholeSong = [&] (const std::function<void()>& work)
    {
        for (;;)
        {
            const bool mayWait = awaitSongBuildFor (registry, name, hop, cancel);
            bool ran = false;
            if (! onMessageThread ([&]
                {
                    if (! songWholeFor (registry, name, mayWait))
                        return;
                    ran = true;
                    work();
                }))
                return false;
            if (ran)
                return true;
        }
    };

    (void) awaitSongBuildFor (registry, name, hop, cancel);

    // A call made of names is looked up in the step that performs it (see performAll).
    if (entry->factoryThread == ActionRegistry::FactoryThread::message && ! entry->preparesOnWorker)
    {
        if (hop.isClosed())
        {
            setOutcome (Status::notRun, closingText);
            return false;
        }
        madeWhenPerformed = true;
        checkedArgs = given.args;
        callProject = &project;
        callPlugins = plugins;
        status = Status::ready;
        return true;
    }

    auto completed = given.args;
    if (entry->completion && ! onWholeSong ([&] { completed = entry->completion (project, plugins, given.args, context); }))
        return false;

    if (const auto whole = tools::checkArguments (name, schema, completed, true, entry->alsoReads); ! whole.fits())
    {
        setOutcome (Status::refused, whole.refusal);
        return false;
    }

    std::unique_ptr<juce::UndoableAction> created;
    juce::String why;
    const auto create = [&] { created = registry.create (name, project, plugins, completed, &why); };
    if (entry->factoryThread == ActionRegistry::FactoryThread::caller)
        create();
    else if (! onWholeSong (create))
        return false;

    if (created == nullptr)
    {
        setOutcome (Status::refused, why.isNotEmpty() ? why : name + " refused these arguments; nothing was changed");
        return false;
    }
    take (std::move (created));

    // The tracks its names reach now, which they must still reach when it performs.
    checkedArgs = completed;
    callProject = &project;
    callPlugins = plugins;
    if (! entry->readsTrackNamesItself && tools::isObject (completed)
        && (tools::has (completed, "track_names") || tools::has (completed, "track_name")))
    {
        std::vector<juce::Uuid> reached;
        if (! onMessageThread ([&] { reached = tracksNamedIn (project, completed); }))
            return false;
        namedTracks = std::move (reached);
    }

    try
    {
        action->prepareOffMessageThread (cancel);
    }
    catch (const std::exception& e)
    {
        Logger::error ("AI tool " + name + ": preparation threw: " + e.what());
    }
    catch (...)
    {
        Logger::error ("AI tool " + name + ": preparation threw");
    }
    description = action->getDescription();
    status = Status::ready;
    return true;
}

void ToolCall::take (std::unique_ptr<juce::UndoableAction> created)
{
    if (auto* daw = dynamic_cast<model::DAWAction*> (created.get()))
    {
        created.release();
        action.reset (daw);
    }
    else
    {
        action = std::make_unique<PlainActionAdapter> (name, std::move (created));
    }
}

bool ToolCall::makeActionHere()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto* entry = registry.find (name);
    if (entry == nullptr || callProject == nullptr)
    {
        setOutcome (Status::unknownTool, "Unknown tool: " + name);
        return false;
    }
    std::unique_ptr<juce::UndoableAction> created;
    juce::String why;
    try
    {
        auto completed = checkedArgs;
        if (entry->completion)
            completed = entry->completion (*callProject, callPlugins, checkedArgs, context);
        // create holds the completed arguments to the whole schema before the factory reads them.
        created = registry.create (name, *callProject, callPlugins, completed, &why);
    }
    catch (const std::exception& e)
    {
        Logger::error ("AI tool " + name + ": making the action threw: " + e.what());
        setOutcome (Status::failed, name + " failed; nothing was changed");
        return false;
    }
    catch (...)
    {
        Logger::error ("AI tool " + name + ": making the action threw");
        setOutcome (Status::failed, name + " failed; nothing was changed");
        return false;
    }
    if (created == nullptr)
    {
        setOutcome (Status::refused, why.isNotEmpty() ? why : name + " refused these arguments; nothing was changed");
        return false;
    }
    take (std::move (created));
    description = action->getDescription();
    return true;
}

void ToolCall::performAll (const std::vector<ToolCall*>& calls, model::ActionExecutor& executor, const juce::String& compoundName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::vector<std::unique_ptr<model::DAWAction>> finished;
    bool rebuild = false;
    // The tracks and buses whose plug-ins' states alone a call changed (PostStep::syncTargetPlugins).
    std::vector<juce::Uuid> pluginTracks, pluginBuses;
    AudioEngine* engine = nullptr;

    // A change prepared before the quit's question came up is not run while it is up.
    for (auto* call : calls)
        if (call != nullptr && call->status == Status::ready && heldForQuitQuestion (call->registry, call->name))
        {
            call->setOutcome (Status::notRun, quitRefusalText (call->registry));
            finished.push_back (std::move (call->action));
        }

    // The calls of one reply are one step: a lone call's under its own name (the executor
    // names it), several under the compound's. The executor decides what is recorded: a
    // call that changed nothing leaves no step and the project as unchanged as it was.
    const auto ready = std::count_if (calls.begin(), calls.end(), [] (const ToolCall* c) { return c != nullptr && c->status == Status::ready; });
    std::optional<model::ActionExecutor::ScopedTransaction> step;
    if (ready > 1)
        step.emplace (executor, compoundName);
    // The song is made whole for the calls performed on it: one prepared against a song
    // replaced since is refused below, and has nothing made for it.
    for (const auto* call : calls)
    {
        if (call == nullptr || call->status != Status::ready)
            continue;
        const auto* entry = call->registry.find (call->name);
        const bool madeAgainHere = entry != nullptr && entry->level == ToolLevel::read && call->callProject != nullptr;
        if (call->generation == documentGeneration (call->registry) || madeAgainHere)
            (void) songWholeFor (call->registry, call->name, false);
    }

    for (auto* call : calls)
    {
        if (call == nullptr || call->status != Status::ready)
            continue;
        engine = call->registry.getServices().audioEngine;
        if (call->generation != documentGeneration (call->registry))
        {
            // A read (its answer is its whole effect) answers of the song as it is now: made
            // again here, on the song that replaced the one it was prepared against. Anything
            // else is never performed on a song it was not meant for.
            const auto* entry = call->registry.find (call->name);
            if (entry == nullptr || entry->level != ToolLevel::read || call->callProject == nullptr)
            {
                call->setOutcome (Status::notRun, replacedText);
                finished.push_back (std::move (call->action));
                continue;
            }
            finished.push_back (std::move (call->action));
            call->namedTracks.reset();
            call->generation = documentGeneration (call->registry);
            if (! call->makeActionHere())
                continue;
        }
        // Its names are looked up now, after the calls before it, in the step that performs it.
        if (call->madeWhenPerformed && call->action == nullptr && ! call->makeActionHere())
            continue;
        // One made before: its names must reach what they reached then.
        if (call->namedTracks.has_value() && call->callProject != nullptr
            && tracksNamedIn (*call->callProject, call->checkedArgs) != *call->namedTracks)
        {
            auto why = whyNoTrackNamed (*call->callProject, call->checkedArgs);
            if (why.isEmpty())
                why = "The tracks the call names are not the ones they named when it was prepared (one was renamed or replaced); "
                      "nothing was changed";
            call->setOutcome (Status::refused, why);
            finished.push_back (std::move (call->action));
            continue;
        }

        const int noticesBefore = engine != nullptr ? engine->getRecordingNoticeCount() : 0;
        auto outcome = model::ActionExecutor::Outcome::notDone;
        juce::String resultText, unchangedText;
        bool toolError = false, resultOnly = false;
        std::optional<model::EditTargets> targets;
        std::shared_ptr<LaterAnswer> later;
        const auto told = [&] (const juce::UndoableAction& performed, model::ActionExecutor::Outcome o)
        {
            outcome = o;
            if (const auto* giver = dynamic_cast<const LaterAnswer::Giver*> (&performed))
                later = giver->getLaterAnswer();
            if (const auto* daw = dynamic_cast<const model::DAWAction*> (&performed))
            {
                if (call->postStep == PostStep::syncTargetPlugins)
                    targets = daw->getTargets();
                resultText = daw->getToolResultText();
                unchangedText = unchangedAnswer (call->name, *daw);
                toolError = daw->getToolResultKind() == model::DAWAction::ToolResultKind::error;
                resultOnly = daw->isResultOnly();
            }
        };
        try
        {
            (void) executor.perform (std::move (call->action), told);
        }
        catch (const std::exception& e)
        {
            Logger::error ("AI tool " + call->name + ": perform threw: " + e.what());
        }
        catch (...)
        {
            Logger::error ("AI tool " + call->name + ": perform threw");
        }

        const bool ok = outcome != model::ActionExecutor::Outcome::notDone;
        const bool unchanged = outcome == model::ActionExecutor::Outcome::changedNothing;
        if (unchanged && ! toolError)
            resultText = unchangedText;
        // A take the call ended (a track removed while it recorded) is told in its answer, as
        // the window tells it; a tool that answers JSON tells it in its own answer.
        if (const auto* entry = call->registry.find (call->name);
            ok && engine != nullptr && engine->getRecordingNoticeCount() != noticesBefore && (entry == nullptr || ! entry->answersJson))
            for (const auto& line : engine->getRecordingNotices())
                if (! resultText.contains (line))
                    resultText = (resultText.isNotEmpty() ? resultText : call->description + ".") + "\n" + line;
        if (! ok)
            call->setOutcome (Status::failed, resultText);
        else if (toolError)
            call->setOutcome (Status::toolError, resultText);
        else
            call->setOutcome (Status::done, resultText);
        call->laterAnswer = ok && ! toolError ? std::move (later) : nullptr;

        // A call that changed nothing (an answer) leaves the engine as it is.
        const bool changed = outcome == model::ActionExecutor::Outcome::recorded && ! resultOnly;
        rebuild = rebuild || (changed && call->postStep == PostStep::rebuildEngine);
        if (changed && call->postStep == PostStep::syncTargetPlugins)
        {
            // Only tracks' and buses' plug-ins are brought in line alone; anything else takes the rebuild.
            const bool pluginsOnly = targets.has_value() && ! targets->isWholeProject() && targets->busSettingIds.empty()
                                     && ! targets->settings && ! targets->trackOrder && ! targets->busOrder;
            const auto add = [] (std::vector<juce::Uuid>& ids, const juce::Uuid& id)
            {
                if (std::find (ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back (id);
            };
            if (pluginsOnly)
            {
                for (const auto& id : targets->trackPluginIds)
                    add (pluginTracks, id);
                for (const auto& record : targets->trackPluginRecords)
                    add (pluginTracks, record.first);
                for (const auto& id : targets->busPluginIds)
                    add (pluginBuses, id);
            }
            rebuild = rebuild || ! pluginsOnly;
        }
    }

    step.reset();
    if (engine != nullptr && ! rebuild && ! pluginTracks.empty() && ! engine->syncPluginsOfTracks (pluginTracks))
        rebuild = true;
    if (engine != nullptr && ! rebuild && ! pluginBuses.empty() && ! engine->syncPluginsOfBuses (pluginBuses))
        rebuild = true;
    if (rebuild && engine != nullptr)
        engine->rebuildProcessors();

    finished.clear(); // on the message thread, where they were performed
}

void ToolCall::awaitLaterAnswers (const std::vector<ToolCall*>& calls, const MessageThreadHop& hop, const std::atomic<bool>* cancel,
                                  int timeoutMs)
{
    // The message thread gives the answers: waiting there would never see one.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (auto* call : calls)
    {
        if (call == nullptr || call->laterAnswer == nullptr)
            continue;
        const auto answer = std::exchange (call->laterAnswer, nullptr);
        const auto takeGiven = [call, &answer]
        {
            const auto given = answer->getGiven();
            if (given.has_value())
                call->setOutcome (given->isError ? Status::toolError : Status::done, given->text);
            return given.has_value();
        };
        while (! takeGiven())
        {
            if (const auto dropped = answer->getDropped())
            {
                // Given just before what it waited for went, the answer still counts.
                if (! takeGiven())
                    call->setOutcome (Status::toolError, *dropped);
                break;
            }
            if ((cancel != nullptr && cancel->load()) || hop.isClosed()
                || (timeoutMs > 0 && juce::Time::getMillisecondCounterHiRes() - started >= timeoutMs))
            {
                Logger::warning ("AI tool " + call->name + ": the call stopped waiting for its answer");
                call->setOutcome (Status::timedOut, answer->getGivenUpText());
                break;
            }
            juce::Thread::sleep (5);
        }
    }
}
} // namespace kavrodaw::ai
