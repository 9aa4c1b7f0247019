#pragma once

#include "ai/registry/ActionRegistry.h"
#include "model/ActionExecutor.h"
#include "support/DemoProject.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kavrodaw::test
{
/** The demo song with a registry, the editor's kind of undo manager and the AI
    executor over it; tools are called by name with JSON argument text. */
class ToolHarness
{
public:
    explicit ToolHarness (ai::ToolServices services = {});

    /** Creates the tool's action from JSON text; null when refused. */
    std::unique_ptr<juce::UndoableAction> create (const juce::String& tool, const juce::String& json);

    /** create, then the executor's execute: the path of the MCP server. */
    bool execute (const juce::String& tool, const juce::String& json);

    /** Each call created and performed directly, then every success recorded as
        already performed, several in one "AI: multiple tools" transaction: the
        path of the chat assistant. False when any call is refused or fails. */
    bool performThenRecord (const std::vector<std::pair<juce::String, juce::String>>& calls);

    /** The project as text, its modification stamps left out; with clipOrderFree,
        each track's clips sorted by id. */
    juce::String tree (bool clipOrderFree = false) const;

    model::Track& track (const juce::String& name) const;
    model::Track& track (const juce::Uuid& id) const;

    TempAppData appData;
    DemoProjectInfo info;
    std::unique_ptr<model::Project> project;
    juce::UndoManager undoManager { 30000, 30 };
    model::ActionExecutor executor { undoManager, *project };
    ai::ActionRegistry registry;
    juce::String lastResultText;
    /** The text of the last action whose perform failed (empty after one that did not). */
    juce::String lastFailureText;
    /** Why the last create gave no action (empty when it gave one). */
    juce::String lastRefusal;
    /** Handed to every factory; tools that need the catalogue refuse without one. */
    plugins::PluginManager* pluginManager = nullptr;
};

/** Runs the calls through execute, then undoes and redoes: the tree after undo
    is the tree from before, and after redo the tree after the first perform.
    Then the same round on the other caller path. Returns the tree after. beforeEachRoad
    runs before the calls are made on each path (e.g. a save, for a tool that asks for one). */
juce::String expectUndoRedoRoundTrip (ToolHarness& harness, const std::vector<std::pair<juce::String, juce::String>>& calls,
                                      bool clipOrderFree = false, const std::function<void()>& beforeEachRoad = {});
} // namespace kavrodaw::test
