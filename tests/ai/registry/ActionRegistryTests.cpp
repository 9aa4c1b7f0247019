#include "ai/registry/ActionRegistry.h"
#include "model/DAWAction.h"
#include "model/Project.h"
#include "ai/tools/ToolGroups.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavrodaw::ai
{
namespace
{
struct Marked final : model::DAWAction
{
    explicit Marked (const juce::String& name) : model::DAWAction (name) {}
    bool perform() override { return true; }
    bool undo() override { return true; }

    void prepareOffMessageThread (const std::atomic<bool>* cancel) override
    {
        ++prepares;
        seenCancel = cancel;
        preparedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    int prepares = 0;
    const std::atomic<bool>* seenCancel = nullptr;
    bool preparedOnMessageThread = true;
};

ActionRegistry::Factory makeMarked (const juce::String& name)
{
    return [name] (model::Project&, plugins::PluginManager*, const juce::var&) -> std::unique_ptr<juce::UndoableAction>
    { return std::make_unique<Marked> (name); };
}
} // namespace

TEST (ActionRegistry, RefusedCallsAndUnknownNamesBothGiveNoAction)
{
    model::Project project;
    ActionRegistry registry;
    registerBuiltInTools (registry);

    juce::var array;
    array.append (120);
    for (const auto& args : { juce::var(), array, juce::var ("120") })
        EXPECT_EQ (registry.create ("set_tempo", project, nullptr, args), nullptr);
    EXPECT_TRUE (registry.hasAction ("set_tempo"));

    for (const auto* name : { "Set_Tempo", "SET_TEMPO", "set_tempo ", "no_such_tool" })
    {
        EXPECT_FALSE (registry.hasAction (name)) << name;
        EXPECT_EQ (registry.createFromJson (name, project, nullptr, R"({"bpm":100})"), nullptr) << name;
    }

    // A refusal says why; without an engine or a session the tools that need one say so.
    juce::String why;
    EXPECT_EQ (registry.createFromJson ("set_tempo", project, nullptr, "[120]", &why), nullptr);
    EXPECT_EQ (why, "set_tempo takes an object of arguments");
    struct Refused
    {
        const char* tool;
        const char* args;
        const char* reason;
    };
    for (const auto& [name, args, reason] : std::vector<Refused> {
             { "transport_play", "{}", "No audio engine available." },
             { "project_load", R"({"path":"/tmp/a.kdaw"})", "Project loading must be done through the UI (File > Open Project...) for safety." },
             { "route_track_to_bus", "{}", "route_track_to_bus is reserved and does nothing yet; use route_tracks_to_bus." },
             { "no_such_tool", "{}", "Unknown tool: no_such_tool" },
             // A member the tool does not take is refused by name, never dropped unheard.
             { "set_tempo", R"({"bpm":120,"bmp":30})", "\"bmp\" is no argument of set_tempo; the nearest is \"bpm\" (set_tempo takes bpm)" },
             { "transport_play", R"({"record":true})", "\"record\" is no argument of transport_play, which takes none" } })
    {
        EXPECT_EQ (registry.createFromJson (name, project, nullptr, args, &why), nullptr) << name;
        EXPECT_EQ (why, juce::String (reason)) << name;
    }
    EXPECT_NE (registry.createFromJson ("list_tracks", project, nullptr, "{}"), nullptr);
}

TEST (ActionRegistry, ArgumentTextIsGuarded)
{
    model::Project project;
    ActionRegistry registry;
    registerBuiltInTools (registry);

    EXPECT_NE (registry.createFromJson ("set_tempo", project, nullptr, R"({"bpm":100})"), nullptr);
    EXPECT_NE (registry.createFromJson ("project_new", project, nullptr, "  "), nullptr); // blank: no arguments
    EXPECT_EQ (registry.createFromJson ("set_tempo", project, nullptr, R"({"bpm":)"), nullptr);
    EXPECT_EQ (registry.createFromJson ("set_tempo", project, nullptr, "[1,2]"), nullptr);

    const auto deep = juce::String::repeatedString ("[", 10000) + juce::String::repeatedString ("]", 10000);
    EXPECT_EQ (registry.createFromJson ("set_tempo", project, nullptr, deep), nullptr);

    const auto huge = R"({"bpm":100,"pad":")" + juce::String::repeatedString ("x", (int) ActionRegistry::maxArgumentBytes) + "\"}";
    EXPECT_EQ (registry.createFromJson ("set_tempo", project, nullptr, huge), nullptr);
}

TEST (ActionRegistry, ReRegistrationReplacesFactoryAndDefinition)
{
    model::Project project;
    ActionRegistry registry;
    registerBuiltInTools (registry);
    const auto countBefore = registry.getFunctionDefinitions().size();

    registry.registerAction ("set_tempo", ToolLevel::edit, makeToolDef ("set_tempo", "replaced", juce::JSON::parse ("{}")), makeMarked ("Marked"));

    EXPECT_EQ (registry.getFunctionDefinitions().size(), countBefore);
    auto action = registry.createFromJson ("set_tempo", project, nullptr, "{}");
    ASSERT_NE (dynamic_cast<Marked*> (action.get()), nullptr);

    bool found = false;
    const auto definitions = registry.getFunctionDefinitions(); // the list must outlive the loop
    for (const auto& def : *definitions.getArray())
        if (def["name"] == "set_tempo")
            found = def["description"] == "replaced";
    EXPECT_TRUE (found);
}

TEST (ActionRegistry, FactoriesRunOnTheMessageThreadUnlessFlaggedForTheCaller)
{
    model::Project project;
    ActionRegistry registry;
    registerBuiltInTools (registry);
    std::atomic<bool> ranOnMessageThread { false }, callerRanOnMessageThread { true };

    registry.registerAction ("where_message", ToolLevel::read, juce::var(),
                             [&] (model::Project&, plugins::PluginManager*, const juce::var&) -> std::unique_ptr<juce::UndoableAction>
                             {
                                 ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                 return std::make_unique<Marked> ("m");
                             });
    registry.registerAction ("where_caller", ToolLevel::read, juce::var(),
                             [&] (model::Project&, plugins::PluginManager*, const juce::var&) -> std::unique_ptr<juce::UndoableAction>
                             {
                                 callerRanOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                 return std::make_unique<Marked> ("c");
                             },
                             ActionRegistry::FactoryThread::caller);

    EXPECT_FALSE (registry.factoryRunsOnCallerThread ("where_message"));
    EXPECT_TRUE (registry.factoryRunsOnCallerThread ("where_caller"));
    EXPECT_FALSE (registry.factoryRunsOnCallerThread ("set_tempo"));
    EXPECT_FALSE (registry.factoryRunsOnCallerThread ("nothing"));

    std::atomic<bool> done { false };
    std::unique_ptr<juce::UndoableAction> fromMessage, fromCaller;
    std::thread worker ([&]
    {
        fromMessage = registry.create ("where_message", project, nullptr, juce::var());
        fromCaller = registry.create ("where_caller", project, nullptr, juce::var());
        done = true;
    });

    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    worker.join();

    EXPECT_NE (fromMessage, nullptr);
    EXPECT_NE (fromCaller, nullptr);
    EXPECT_TRUE (ranOnMessageThread);
    EXPECT_FALSE (callerRanOnMessageThread);
}

TEST (ActionRegistry, CreatePreparedPreparesOnceOnTheCallersThreadWithTheCancelFlag)
{
    model::Project project;
    ActionRegistry registry;
    registerBuiltInTools (registry);
    registry.registerAction ("slow_tool", ToolLevel::edit, juce::var(), makeMarked ("Slow"), ActionRegistry::FactoryThread::caller);

    std::atomic<bool> cancel { false };
    std::unique_ptr<juce::UndoableAction> action;
    std::thread worker ([&] { action = registry.createPrepared ("slow_tool", project, nullptr, juce::var(), &cancel); });
    worker.join();

    auto* marked = dynamic_cast<Marked*> (action.get());
    ASSERT_NE (marked, nullptr);
    EXPECT_EQ (marked->prepares, 1);
    EXPECT_EQ (marked->seenCancel, &cancel);
    EXPECT_FALSE (marked->preparedOnMessageThread);

    cancel = true;
    EXPECT_EQ (registry.createPrepared ("slow_tool", project, nullptr, juce::var(), &cancel), nullptr);
}
} // namespace kavrodaw::ai
