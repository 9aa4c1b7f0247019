#include "ToolHarness.h"

#include "ai/registry/ToolCall.h"
#include "ai/tools/ToolGroups.h"
#include "model/Project.h"

namespace kavrodaw::test
{
namespace
{
void stripStamps (juce::ValueTree tree)
{
    for (const auto* name : { "modifiedAt", "modifiedAtMs" })
        tree.removeProperty (name, nullptr);
    for (auto child : tree)
        stripStamps (child);
}
void sortClips (juce::ValueTree tree)
{
    if (tree.hasType ("Clips"))
    {
        struct ById
        {
            int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
            {
                return a["id"].toString().compare (b["id"].toString());
            }
        } byId;
        tree.sort (byId, nullptr, true);
    }
    for (auto child : tree)
        sortClips (child);
}

/** Equal texts, or a failure that shows the first lines that differ. */
void expectSameTree (const juce::String& actual, const juce::String& expected, const juce::String& what)
{
    if (actual == expected)
        return;

    const auto a = juce::StringArray::fromLines (actual);
    const auto e = juce::StringArray::fromLines (expected);
    int i = 0;
    while (i < a.size() && i < e.size() && a[i] == e[i])
        ++i;
    ADD_FAILURE() << what << ": the project differs from line " << i << "\n  got:      " << a[i].trim()
                  << "\n  expected: " << e[i].trim() << "\n  (lines " << a.size() << " against " << e.size() << ")";
}
} // namespace

ToolHarness::ToolHarness (ai::ToolServices services)
    : project (makeDemoProject (&info)), registry (services)
{
    ai::registerBuiltInTools (registry);
}

std::unique_ptr<juce::UndoableAction> ToolHarness::create (const juce::String& tool, const juce::String& json)
{
    lastRefusal = {};
    auto action = registry.createFromJson (tool, *project, pluginManager, json, &lastRefusal);
    if (action != nullptr)
        lastRefusal = {};
    return action;
}

bool ToolHarness::execute (const juce::String& tool, const juce::String& json)
{
    auto action = create (tool, json);
    if (action == nullptr)
        return false;

    lastResultText = {};
    lastFailureText = {};
    // The text is read once the action was performed and judged, as the tool call does.
    return executor.perform (std::move (action), [this, &tool] (const juce::UndoableAction& performed, model::ActionExecutor::Outcome outcome)
    {
        const auto* ai = dynamic_cast<const model::DAWAction*> (&performed);
        if (ai != nullptr && outcome == model::ActionExecutor::Outcome::notDone)
            lastFailureText = ai->getToolResultText();
        if (ai == nullptr || outcome == model::ActionExecutor::Outcome::notDone)
            return;
        const bool error = ai->getToolResultKind() == model::DAWAction::ToolResultKind::error;
        lastResultText = outcome == model::ActionExecutor::Outcome::changedNothing && ! error ? ai::ToolCall::unchangedAnswer (tool, *ai)
                                                                                           : ai->getToolResultText();
    });
}

bool ToolHarness::performThenRecord (const std::vector<std::pair<juce::String, juce::String>>& calls)
{
    std::vector<std::unique_ptr<model::DAWAction>> performed;
    bool allOk = true;

    for (const auto& [tool, json] : calls)
    {
        auto action = create (tool, json);
        auto* ai = dynamic_cast<model::DAWAction*> (action.get());
        if (ai == nullptr)
        {
            // A document-model action runs at once on its own.
            allOk = executor.perform (std::move (action)) && allOk;
            continue;
        }

        action.release();
        std::unique_ptr<model::DAWAction> owned (ai);
        if (! owned->perform())
        {
            allOk = false;
            continue;
        }
        lastResultText = owned->getToolResultText();
        performed.push_back (std::move (owned));
    }

    if (performed.size() == 1)
        return executor.perform (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (performed.front()))) && allOk;

    executor.beginCompoundAction ("AI: multiple tools");
    for (auto& action : performed)
        executor.addCompoundPart (std::make_unique<model::AlreadyPerformedDAWAction> (std::move (action)));
    return executor.endCompoundAction() && allOk;
}

juce::String ToolHarness::tree (bool clipOrderFree) const
{
    auto copy = project->toValueTree().createCopy();
    stripStamps (copy);
    if (clipOrderFree)
        sortClips (copy);
    return copy.toXmlString();
}

model::Track& ToolHarness::track (const juce::String& name) const
{
    auto* t = project->getTrackByName (name);
    if (t == nullptr)
        throw std::runtime_error (("no track " + name).toStdString());
    return *t;
}

model::Track& ToolHarness::track (const juce::Uuid& id) const
{
    auto* t = project->getTrack (id);
    if (t == nullptr)
        throw std::runtime_error ("no track with that id");
    return *t;
}

juce::String expectUndoRedoRoundTrip (ToolHarness& harness, const std::vector<std::pair<juce::String, juce::String>>& calls,
                                      bool clipOrderFree, const std::function<void()>& beforeEachRoad)
{
    if (beforeEachRoad)
        beforeEachRoad();
    const auto before = harness.tree (clipOrderFree);

    for (const auto& [tool, json] : calls)
        EXPECT_TRUE (harness.execute (tool, json)) << tool << " " << json;
    const auto after = harness.tree (clipOrderFree);

    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_TRUE (harness.executor.undo());
    expectSameTree (harness.tree (clipOrderFree), before, "undo of " + calls.front().first);

    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_TRUE (harness.executor.redo());
    expectSameTree (harness.tree (clipOrderFree), after, "redo of " + calls.front().first);

    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_TRUE (harness.executor.undo());
    expectSameTree (harness.tree (clipOrderFree), before, "second undo of " + calls.front().first);

    // The chat assistant's path: performed directly, recorded afterwards.
    if (beforeEachRoad)
        beforeEachRoad();
    EXPECT_TRUE (harness.performThenRecord (calls)) << calls.front().first;
    const auto afterRecorded = harness.tree (clipOrderFree);
    EXPECT_TRUE (harness.executor.undo());
    expectSameTree (harness.tree (clipOrderFree), before, "undo of the recorded " + calls.front().first);
    EXPECT_TRUE (harness.executor.redo());
    expectSameTree (harness.tree (clipOrderFree), afterRecorded, "redo of the recorded " + calls.front().first);

    return after;
}
} // namespace kavrodaw::test
