#include "ai/ActionRegistry.h"

#include "ai/DAWAction.h"
#include "ai/MessageThread.h"
#include "ai/ToolGroups.h"
#include "app/Logger.h"
#include "app/OutsideText.h"

#include <juce_events/juce_events.h>

namespace kavrodaw::engine::ai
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

ActionRegistry::ActionRegistry (ToolServices servicesToUse) : services (servicesToUse)
{
    registerDefaults();
}

ActionRegistry::~ActionRegistry() = default;

void ActionRegistry::registerDefaults()
{
    registerTransportActions (*this);
    registerTransportControlActions (*this);
    registerProjectActions (*this);
    registerArrangementActions (*this);
    registerTrackActions (*this);
    registerMidiActions (*this);
    registerMixerActions (*this);
    registerPluginActions (*this);
    registerStockPresetActions (*this);
    registerSoundCharacterActions (*this);
    registerVstPresetActions (*this);
    registerSynthDesignActions (*this);
    registerSynthTweakActions (*this);
    registerSessionActions (*this);
    registerSpatialActions (*this);
    registerFlagActions (*this);
    registerFolderActions (*this);
    registerVCAActions (*this);
    registerExternalInstrumentActions (*this);
    registerMidiAdvancedActions (*this);
    registerSampleLibraryActions (*this);
    registerSamplerKitActions (*this);
    registerDrumForSamplerActions (*this); // last of all
}

void ActionRegistry::setSampleLibrary (model::SampleLibraryDatabase* database, analysis::EmbeddingIndex* index) noexcept
{
    sampleLibrary.store (database);
    embeddingIndex.store (index);
}

void ActionRegistry::registerAction (const juce::String& name, const juce::var& definition, Factory factory,
                                     FactoryThread factoryThread)
{
    entries[name.toStdString()] = Entry { std::move (factory), definition, factoryThread };
}

const ActionRegistry::Entry* ActionRegistry::find (const juce::String& name) const
{
    const auto it = entries.find (name.toStdString());
    return it != entries.end() ? &it->second : nullptr;
}

namespace
{
std::unique_ptr<juce::UndoableAction> runFactory (const ActionRegistry::Entry& entry, const juce::String& name,
                                                  model::Project& project, model::PluginManager* pluginManager,
                                                  const juce::var& args)
{
    try
    {
        return entry.factory (project, pluginManager, args);
    }
    catch (const std::exception& e)
    {
        Logger::error ("AI tool " + name + ": factory threw: " + e.what());
    }
    catch (...)
    {
        Logger::error ("AI tool " + name + ": factory threw");
    }
    return nullptr;
}
} // namespace

std::unique_ptr<juce::UndoableAction> ActionRegistry::create (const juce::String& name, model::Project& project,
                                                              model::PluginManager* pluginManager,
                                                              const juce::var& args) const
{
    const auto* entry = find (name);
    if (entry == nullptr || ! entry->factory)
        return nullptr;

    if (entry->factoryThread == FactoryThread::caller)
        return runFactory (*entry, name, project, pluginManager, args);

    std::unique_ptr<juce::UndoableAction> result;
    runOnMessageThread ([&] { result = runFactory (*entry, name, project, pluginManager, args); });
    return result;
}

std::unique_ptr<juce::UndoableAction> ActionRegistry::createFromJson (const juce::String& name, model::Project& project,
                                                                      model::PluginManager* pluginManager,
                                                                      const juce::String& argsJson) const
{
    if (! hasAction (name))
        return nullptr;

    juce::var args;
    if (argsJson.trim().isEmpty())
    {
        args = juce::var (new juce::DynamicObject()); // owned by the var
    }
    else if (const auto parsed = OutsideText::parseJson (argsJson, OutsideText::JsonType::any, args, maxArgumentBytes);
             parsed.failed())
    {
        return nullptr;
    }

    return create (name, project, pluginManager, args);
}

std::unique_ptr<juce::UndoableAction> ActionRegistry::createPrepared (const juce::String& name, model::Project& project,
                                                                      model::PluginManager* pluginManager,
                                                                      const juce::var& args,
                                                                      const std::atomic<bool>* cancel) const
{
    auto action = create (name, project, pluginManager, args);

    if (auto* aiAction = dynamic_cast<DAWAction*> (action.get()))
        aiAction->prepareOffMessageThread (cancel);

    if (cancel != nullptr && cancel->load())
        return nullptr;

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
} // namespace kavrodaw::engine::ai
