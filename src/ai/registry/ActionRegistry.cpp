#include "ai/registry/ActionRegistry.h"

#include "ai/registry/ArgumentCheck.h"
#include "ai/registry/MessageThread.h"
#include "ai/registry/ToolSupport.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "model/DAWAction.h"
#include "model/Project.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::ai
{
juce::var makeToolDef (const juce::String& name, const juce::String& description, const juce::var& schema)
{
    auto* def = new juce::DynamicObject(); // owned by the var below
    juce::var result (def);
    def->setProperty ("name", name);
    def->setProperty ("description", description);
    def->setProperty ("input_schema", schema);
    def->setProperty ("parameters", schema);
    return result;
}

ActionRegistry::ActionRegistry() : ActionRegistry (ToolServices {}) {}

ActionRegistry::ActionRegistry (ToolServices servicesToUse) : services (servicesToUse) {}

ActionRegistry::~ActionRegistry() = default;

void ActionRegistry::setSampleLibrary (library::SampleLibraryDatabase* database, library::EmbeddingIndex* index) noexcept
{
    sampleLibrary.store (database);
    embeddingIndex.store (index);
}

void ActionRegistry::registerAction (const juce::String& name, ToolLevel level, const juce::var& definition, Factory factory,
                                     FactoryThread factoryThread)
{
    // A tool takes the members its schema lists and no others, in every object of its
    // arguments, and the numbers its fields hold; it says so to whoever reads the schema: a
    // member it does not know is refused, never dropped unheard.
    auto schema = definition["parameters"];
    tools::completeSchema (schema);
    entries[name.toStdString()] = Entry { std::move (factory), definition, factoryThread, level, PostStep::none };
}

void ActionRegistry::setPostStep (const juce::String& name, PostStep step)
{
    const auto it = entries.find (name.toStdString());
    jassert (it != entries.end()); // a post-step for a tool that is not registered
    if (it != entries.end())
        it->second.postStep = step;
}

void ActionRegistry::setCompletion (const juce::String& name, Completion completion)
{
    const auto it = entries.find (name.toStdString());
    jassert (it != entries.end()); // a tool that is not registered
    if (it != entries.end())
        it->second.completion = std::move (completion);
}

void ActionRegistry::setAsksConsent (const juce::String& name, const juce::String& reason)
{
    const auto it = entries.find (name.toStdString());
    jassert (it != entries.end()); // a tool that is not registered
    if (it != entries.end())
        it->second.asksConsentBecause = reason;
}

void ActionRegistry::setReadsTrackNamesItself (const juce::String& name)
{
    const auto it = entries.find (name.toStdString());
    jassert (it != entries.end()); // a tool that is not registered
    if (it != entries.end())
        it->second.readsTrackNamesItself = true;
}

void ActionRegistry::setPreparesOnWorker (const juce::String& name)
{
    const auto it = entries.find (name.toStdString());
    jassert (it != entries.end()); // a tool that is not registered
    if (it != entries.end())
        it->second.preparesOnWorker = true;
}

void ActionRegistry::setReadsPlayingPlugins (const juce::String& name)
{
    const auto it = entries.find (name.toStdString());
    jassert (it != entries.end()); // a tool that is not registered
    if (it != entries.end())
        it->second.readsPlayingPlugins = true;
}

void ActionRegistry::setChangesRecordsOnly (const juce::StringArray& names)
{
    for (const auto& name : names)
    {
        const auto it = entries.find (name.toStdString());
        jassert (it != entries.end()); // a tool that is not registered
        if (it != entries.end())
            it->second.changesRecordsOnly = true;
    }
}

void ActionRegistry::setAlsoReads (const juce::String& name, const juce::StringArray& members)
{
    const auto it = entries.find (name.toStdString());
    jassert (it != entries.end()); // a tool that is not registered
    if (it != entries.end())
        it->second.alsoReads = members;
}

void ActionRegistry::setAgentsOnly (const juce::String& name, bool answersJson)
{
    const auto it = entries.find (name.toStdString());
    jassert (it != entries.end()); // a tool that is not registered
    if (it != entries.end())
    {
        it->second.agentsOnly = true;
        it->second.answersJson = answersJson;
    }
}

const ActionRegistry::Entry* ActionRegistry::find (const juce::String& name) const
{
    const auto it = entries.find (name.toStdString());
    return it != entries.end() ? &it->second : nullptr;
}

void ActionRegistry::setOffersEveryTrack (const juce::String& name)
{
    const auto it = entries.find (name.toStdString());
    if (it == entries.end())
        return;
    it->second.offersEveryTrack = true;
    const auto schema = it->second.definition["parameters"];
    if (auto* properties = schema["properties"].getDynamicObject())
    {
        auto* member = new juce::DynamicObject(); // owned by the schema
        member->setProperty ("type", "boolean");
        member->setProperty ("description", "true: every track of the project, in track order, in place of track_names (give one or the other). "
                                            "No name in track_names stands for every track.");
        properties->setProperty ("all_tracks", juce::var (member));
    }
    if (auto* required = schema["required"].getArray())
        required->removeFirstMatchingValue ("track_names");
}

namespace
{
/** The arguments with all_tracks true read as the list of every track (by id), or why they
    name no tracks at all; the arguments as given otherwise. */
juce::var everyTrackRead (const juce::String& name, const model::Project& project, const juce::var& args, juce::String& refusal)
{
    const bool every = tools::boolean (args, "all_tracks");
    const auto names = tools::get (args, "track_names");
    const bool named = names.isArray() && names.size() > 0;
    if (every && named)
    {
        refusal = "Give track_names or all_tracks, not both; nothing was changed";
        return {};
    }
    if (! every)
    {
        if (! named)
            refusal = name + " needs track_names (the tracks by name), or all_tracks true for every track";
        return args;
    }
    juce::Array<juce::var> ids;
    for (const auto& track : project.getTracks())
        if (track != nullptr)
            ids.add (track->getId().toString());
    if (ids.isEmpty())
    {
        refusal = "There are no tracks; nothing was changed";
        return {};
    }
    auto* copy = new juce::DynamicObject(); // owned by the var
    const juce::var read (copy);
    for (const auto& member : args.getDynamicObject()->getProperties())
        if (member.name.toString() != "all_tracks")
            copy->setProperty (member.name, member.value);
    copy->setProperty ("track_names", ids);
    return read;
}

std::unique_ptr<juce::UndoableAction> runFactoryOn (const ActionRegistry::Entry& entry, const juce::String& name,
                                                    model::Project& project, plugins::PluginManager* pluginManager,
                                                    const juce::var& args, juce::String* whyNot)
{
    tools::takeRefusal(); // none left from an earlier call on this thread
    try
    {
        // A name that is no track's reaches no track: the call is refused before the tool
        // sees it, naming the tracks nearest to it. A tool that makes the tracks it is
        // named lacks, or takes a bus by a name, reads the names itself.
        if (! entry.readsTrackNamesItself && (tools::has (args, "track_names") || tools::has (args, "track_name")))
        {
            juce::String noTrack;
            const auto check = [&] { noTrack = whyNoTrackNamed (project, args); };
            if (juce::MessageManager::existsAndIsCurrentThread())
                check();
            else if (! runOnMessageThread (check))
                noTrack = "Kavro is shutting down; " + name + " was not run";
            if (noTrack.isNotEmpty())
            {
                if (whyNot != nullptr)
                    *whyNot = noTrack;
                return nullptr;
            }
        }

        auto action = entry.factory (project, pluginManager, args);
        auto reason = tools::takeRefusal();
        if (action == nullptr && whyNot != nullptr)
            *whyNot = reason.isNotEmpty() ? reason
                                          : tools::explainRefusal (name, entry.definition["parameters"], args,
                                                                   juce::MessageManager::existsAndIsCurrentThread() ? &project : nullptr);
        return action;
    }
    catch (const std::exception& e)
    {
        Logger::error ("AI tool " + name + ": factory threw: " + e.what());
        if (whyNot != nullptr)
            *whyNot = name + " failed: " + e.what();
    }
    catch (...)
    {
        Logger::error ("AI tool " + name + ": factory threw");
        if (whyNot != nullptr)
            *whyNot = name + " failed";
    }
    tools::takeRefusal();
    return nullptr;
}

/** runFactoryOn, with all_tracks read first for a tool that offers it (on the message thread,
    where the project's tracks are read). */
std::unique_ptr<juce::UndoableAction> runFactory (const ActionRegistry::Entry& entry, const juce::String& name,
                                                  model::Project& project, plugins::PluginManager* pluginManager,
                                                  const juce::var& args, juce::String* whyNot)
{
    if (! entry.offersEveryTrack)
        return runFactoryOn (entry, name, project, pluginManager, args, whyNot);
    juce::String refusal;
    juce::var read;
    const auto readOnce = [&] { read = everyTrackRead (name, project, args, refusal); };
    if (juce::MessageManager::existsAndIsCurrentThread())
        readOnce();
    else if (! runOnMessageThread (readOnce))
        refusal = "Kavro is shutting down; " + name + " was not run";
    if (refusal.isNotEmpty())
    {
        tools::takeRefusal();
        if (whyNot != nullptr)
            *whyNot = refusal;
        return nullptr;
    }
    return runFactoryOn (entry, name, project, pluginManager, read, whyNot);
}
} // namespace

std::unique_ptr<juce::UndoableAction> ActionRegistry::create (const juce::String& name, model::Project& project,
                                                              plugins::PluginManager* pluginManager,
                                                              const juce::var& args, juce::String* whyNot) const
{
    const auto* entry = find (name);
    if (entry == nullptr || ! entry->factory)
    {
        if (whyNot != nullptr)
            *whyNot = "Unknown tool: " + name;
        return nullptr;
    }

    // No tool sees arguments its published schema refuses; it sees them as they were meant.
    const auto checked = tools::checkArguments (name, entry->definition["parameters"], args, true, entry->alsoReads);
    if (! checked.fits())
    {
        if (whyNot != nullptr)
            *whyNot = checked.refusal;
        return nullptr;
    }

    if (entry->factoryThread == FactoryThread::caller)
        return runFactory (*entry, name, project, pluginManager, checked.args, whyNot);

    std::unique_ptr<juce::UndoableAction> result;
    juce::String reason;
    if (! runOnMessageThread ([&] { result = runFactory (*entry, name, project, pluginManager, checked.args, &reason); }))
        reason = "Kavro is shutting down; " + name + " was not run";
    if (whyNot != nullptr)
        *whyNot = reason;
    return result;
}

std::unique_ptr<juce::UndoableAction> ActionRegistry::createFromJson (const juce::String& name, model::Project& project,
                                                                      plugins::PluginManager* pluginManager,
                                                                      const juce::String& argsJson, juce::String* whyNot) const
{
    if (! hasAction (name))
    {
        if (whyNot != nullptr)
            *whyNot = "Unknown tool: " + name;
        return nullptr;
    }

    juce::var args;
    if (argsJson.trim().isEmpty())
    {
        args = juce::var (new juce::DynamicObject()); // owned by the var
    }
    else if (const auto parsed = OutsideText::parseJson (argsJson, OutsideText::JsonType::any, args, maxArgumentBytes);
             parsed.failed())
    {
        if (whyNot != nullptr)
            *whyNot = "The arguments of " + name + " are not JSON: " + parsed.getErrorMessage();
        return nullptr;
    }

    return create (name, project, pluginManager, args, whyNot);
}

std::unique_ptr<juce::UndoableAction> ActionRegistry::createPrepared (const juce::String& name, model::Project& project,
                                                                      plugins::PluginManager* pluginManager,
                                                                      const juce::var& args,
                                                                      const std::atomic<bool>* cancel,
                                                                      juce::String* whyNot) const
{
    auto action = create (name, project, pluginManager, args, whyNot);

    if (auto* aiAction = dynamic_cast<model::DAWAction*> (action.get()))
        aiAction->prepareOffMessageThread (cancel);

    if (cancel != nullptr && cancel->load())
    {
        if (whyNot != nullptr)
            *whyNot = "The call of " + name + " was cancelled; nothing was changed";
        return nullptr;
    }

    return action;
}

bool ActionRegistry::hasAction (const juce::String& name) const
{
    return find (name) != nullptr;
}

bool ActionRegistry::factoryRunsOnCallerThread (const juce::String& name) const
{
    const auto* entry = find (name);
    return entry != nullptr && entry->factoryThread == FactoryThread::caller;
}

juce::var ActionRegistry::getFunctionDefinitions() const
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) entries.size());
    for (const auto& [name, entry] : entries)
        if (! entry.agentsOnly)
            list.add (entry.definition);
    return juce::var (list);
}

juce::var ActionRegistry::getAgentToolDefinitions() const
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) entries.size());
    for (const auto& [name, entry] : entries)
        list.add (entry.definition);
    return juce::var (list);
}

juce::StringArray ActionRegistry::getToolNames() const
{
    juce::StringArray names;
    for (const auto& [name, entry] : entries)
        names.add (juce::String::fromUTF8 (name.c_str()));
    names.sort (false);
    return names;
}
} // namespace kavrodaw::ai
