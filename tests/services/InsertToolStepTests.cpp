// The agents' insert tools as undo steps: a step's "before" is what the insert played, loaded
// or not; an undo that can restore nothing says so; a call that changes nothing leaves no step.

#include "ai/registry/ActionRegistry.h"
#include "ai/registry/ToolCall.h"
#include "ai/tools/ToolGroups.h"
#include "app/MessageThreadHop.h"
#include "engine/support/FakeAudioIODevice.h"
#include "model/ActionExecutor.h"
#include "model/Bus.h"
#include "model/Project.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginSlotChain.h"
#include "session/Session.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace kavrodaw::test
{
namespace inserttoolsteps
{
    /** A session with a track "T", its engine on a fake device, and the built-in tools over both. */
    struct Bench
    {
        Bench() : device (48000.0, 512, 0, 2)
        {
            session.startEngine (false);
            device.startWith (session.getAudioEngine());
            (void) session.getProject().addTrack ("T", model::TrackType::audio);
            session.getAudioEngine().rebuildProcessors();
            ai::registerBuiltInTools (registry);
        }

        ~Bench() { session.getAudioEngine().audioDeviceStopped(); }

        model::InsertChain chainOf (bool master)
        {
            auto& project = session.getProject();
            return master ? project.getMasterBus()->getInsertChain() : project.getTrackByIndex (0)->getInsertChain();
        }

        plugins::PluginSlotChain* liveChainOf (bool master)
        {
            auto& engine = session.getAudioEngine();
            if (master)
                return engine.getMasterPluginChain();
            for (const auto& p : engine.getProcessors())
                if (p->getTrack().getName() == "T")
                    return &p->getPluginChain();
            return nullptr;
        }

        /** A parameter of the plug-in running in the slot, in its own units; NaN when none runs there. */
        float heard (bool master, int slot, const juce::String& id)
        {
            auto* chain = liveChainOf (master);
            auto* host = chain != nullptr ? chain->getPluginHost (slot) : nullptr;
            for (int i = 0; host != nullptr && host->isLoaded() && i < host->getNumParameters(); ++i)
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (host->getParameter (i)); ranged != nullptr && ranged->getParameterID() == id)
                    return ranged->convertFrom0to1 (ranged->getValue());
            return std::nanf ("");
        }

        /** Creates the call's action and performs it through the executor, as a step of its own. */
        bool perform (const juce::String& tool, const juce::String& json)
        {
            juce::String why;
            auto action = registry.createFromJson (tool, session.getProject(), &session.getPluginManager(), json, &why);
            EXPECT_NE (action, nullptr) << tool << ": " << why;
            return action != nullptr && session.getActionExecutor().perform (std::move (action));
        }

        /** One call on the agents' and the chat's road: prepared, performed and recorded as they are. */
        std::unique_ptr<ai::ToolCall> call (const juce::String& tool, const juce::String& json)
        {
            auto c = std::make_unique<ai::ToolCall> (registry, tool, juce::JSON::parse (json));
            EXPECT_TRUE (c->prepare (hop, session.getProject(), &session.getPluginManager(), nullptr)) << c->getText();
            ai::ToolCall::performAll ({ c.get() }, session.getActionExecutor(), tool);
            return c;
        }

        void step (bool undoing)
        {
            auto& executor = session.getActionExecutor();
            EXPECT_TRUE (undoing ? executor.undo() : executor.redo());
            EXPECT_TRUE (executor.getLastStepFailure().isEmpty()) << executor.getLastStepFailure();
            session.getAudioEngine().rebuildProcessors();
        }

        TempAppData appData;
        Session session;
        FakeAudioIODevice device;
        ai::ActionRegistry registry { ai::ToolServices { &session.getAudioEngine(), &session } };
        MessageThreadHop hop { 30000 };
    };

    juce::String where (bool master) { return master ? R"("bus_name":"master")" : R"("track_names":["T"])"; }
} // namespace inserttoolsteps

using namespace inserttoolsteps;

// A gain plug-in added to the master bus and at once set to -6 dB, before the master chain
// had loaded it: Ctrl+Z changed nothing and the file kept -6, while a second Ctrl+Z removed
// the insert. The step's "before" had been copied only from plug-ins already loaded.
TEST (InsertToolSteps, AnUndoOfParametersSetOnAnInsertNotLoadedYetBringsBackWhatItPlayed)
{
    struct Road
    {
        const char* label;
        bool master;
        const char* tool;
        juce::String args;
        const char* parameter;
        float set, own;
        const char* step;
    };
    const Road roads[] = {
        { "parameters on the master bus", true, "set_plugin_parameters", R"("plugin_name":"Kavro Compressor","parameters":{"threshold_db":-30})",
          "threshold_db", -30.0f, -18.0f, "Set plugin parameters" },
        { "parameters on a track", false, "set_plugin_parameters", R"("plugin_name":"Kavro Compressor","parameters":{"threshold_db":-30})",
          "threshold_db", -30.0f, -18.0f, "Set plugin parameters" },
        { "sound character on a track", false, "apply_sound_character", R"("slot_index":0,"character":{"attack":"slow"})", "attack_ms",
          200.0f, 10.0f, "Apply sound character" },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.label);
        const bool master = road.master;
        Bench b;
        ASSERT_TRUE (b.perform ("add_plugin", "{" + where (master) + R"(,"plugin_name":"Kavro Compressor"})"));
        ASSERT_TRUE (b.perform (road.tool, "{" + where (master) + "," + road.args + "}"));
        ASSERT_EQ (b.chainOf (master).atSlot (0)->getPluginName(), "Kavro Compressor");
        const auto setData = b.chainOf (master).atSlot (0)->getState();
        b.session.getAudioEngine().rebuildProcessors();
        EXPECT_NEAR (b.heard (master, 0, road.parameter), road.set, 0.01f);

        b.step (true);
        EXPECT_NEAR (b.heard (master, 0, road.parameter), road.own, 0.01f) << "the compressor plays as it did when it came";
        ASSERT_NE (b.chainOf (master).atSlot (0), nullptr) << "only the parameters are undone";
        b.session.getAudioEngine().syncTrackPluginStatesToModel(); // as a save does first
        EXPECT_NE (b.chainOf (master).atSlot (0)->getState(), setData) << "and a save writes what plays";
        b.step (true);
        EXPECT_EQ (b.chainOf (master).atSlot (0), nullptr);

        b.step (false);
        b.step (false);
        EXPECT_NEAR (b.heard (master, 0, road.parameter), road.set, 0.01f);

        // Taken out by no step at all (a file of another build could do that), the insert is not
        // there for the undo to restore: it changes nothing, says why, and is passed over, so that
        // the steps before it stay within reach.
        (void) b.chainOf (master).remove (b.chainOf (master).atSlot (0)->getId());
        auto& executor = b.session.getActionExecutor();
        EXPECT_TRUE (executor.undo());
        EXPECT_TRUE (executor.getLastStepFailure().contains ("no longer")) << executor.getLastStepFailure();
        EXPECT_EQ (executor.getUndoDescription(), "Add plugin");
    }
}

// An agent removed an insert whose editor had moved a control; its undo brought the insert
// back as the project last stored it, not as it played.
TEST (InsertToolSteps, AnAgentsRemovalComesBackOnUndoAsTheInsertPlayedWithItsEditorsChanges)
{
    for (const bool master : { true, false })
    {
        SCOPED_TRACE (master ? "master bus" : "track");
        Bench b;
        ASSERT_TRUE (b.perform ("add_plugin", "{" + where (master) + R"(,"plugin_name":"Kavro Compressor"})"));
        b.session.getAudioEngine().rebuildProcessors();
        auto* host = b.liveChainOf (master)->getPluginHost (0);
        ASSERT_NE (host, nullptr);
        host->setParameter ("Threshold", 0.25f); // the editor moves it; the project does not know yet
        const float played = b.heard (master, 0, "threshold_db");
        ASSERT_GT (std::abs (played + 18.0f), 1.0f);

        ASSERT_TRUE (b.perform ("remove_plugin", "{" + where (master) + R"(,"slot_index":0})"));
        b.session.getAudioEngine().rebuildProcessors();
        ASSERT_TRUE (std::isnan (b.heard (master, 0, "threshold_db")));
        b.step (true);
        EXPECT_NEAR (b.heard (master, 0, "threshold_db"), played, 0.01f);
    }
}

// bypass_plugin false on an enabled insert and parameters set to the values they had each
// made an undo step that did nothing when undone (84 in a random run of 520 calls).
TEST (InsertToolSteps, ACallThatChangesNothingSaysSoAndLeavesNoUndoStep)
{
    for (const bool master : { true, false })
    {
        SCOPED_TRACE (master ? "master bus" : "track");
        Bench b;
        const auto added = b.call ("add_plugin", "{" + where (master) + R"(,"plugin_name":"Kavro Compressor"})");
        ASSERT_EQ (added->getStatus(), ai::ToolCall::Status::done) << added->getText();
        const auto set = b.call ("set_plugin_parameters", "{" + where (master) + R"(,"plugin_name":"Kavro Compressor","parameters":{"threshold_db":-30}})");
        ASSERT_EQ (set->getStatus(), ai::ToolCall::Status::done) << set->getText();
        auto& undo = b.session.getUndoManager();
        const auto steps = undo.getUndoDescriptions();
        ASSERT_EQ (steps.size(), 2);
        const auto stored = b.chainOf (master).atSlot (0)->getState();

        struct Case
        {
            const char* tool;
            juce::String args;
            const char* says;
        };
        const Case cases[] = {
            { "bypass_plugin", "{" + where (master) + R"(,"slot_index":0,"bypass":false})", "enabled already" },
            { "set_plugin_parameters", "{" + where (master) + R"(,"slot_index":0,"parameters":{"threshold_db":-30}})", "nothing was changed" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.tool);
            const auto answer = b.call (c.tool, c.args);
            EXPECT_EQ (answer->getStatus(), ai::ToolCall::Status::done) << answer->getText();
            EXPECT_TRUE (answer->getText().containsIgnoreCase (c.says)) << answer->getText();
            EXPECT_EQ (undo.getUndoDescriptions(), steps) << "no step of its own";
            EXPECT_EQ (b.chainOf (master).atSlot (0)->getState(), stored);
        }

        // A call that does change something is a step, and says what it did.
        const auto bypassed = b.call ("bypass_plugin", "{" + where (master) + R"(,"slot_index":0,"bypass":true})");
        EXPECT_EQ (bypassed->getStatus(), ai::ToolCall::Status::done) << bypassed->getText();
        EXPECT_EQ (undo.getUndoDescriptions().size(), 3);
        EXPECT_TRUE (b.chainOf (master).atSlot (0)->isBypassed());
    }
}
} // namespace kavrodaw::test
