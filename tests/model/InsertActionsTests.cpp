#include "model/ActionExecutor.h"
#include "model/InsertActions.h"
#include "model/Project.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavrodaw::model
{
namespace
{
    /** A track "T" with inserts "A" in slot 0 and "B" in slot 1, each with settings of its own,
        and the rack's way of recording a gesture: the list before, the change, the list after. */
    struct InsertSteps
    {
        InsertSteps()
        {
            track = project.addTrack ("T", TrackType::audio);
            a = add ("A", 0, "settings of A");
            b = add ("B", 1, "settings of B");
        }

        juce::Uuid add (const juce::String& name, int slot, const juce::String& settings)
        {
            auto state = std::make_unique<PluginState> ("Fake-" + name, name, "Fake");
            state->setSlotIndex (slot);
            state->setState (juce::MemoryBlock (settings.toRawUTF8(), settings.getNumBytesAsUTF8()));
            return track->getInsertChain().add (std::move (state))->getId();
        }

        PluginState* find (const juce::Uuid& id) { return track->getInsertChain().find (id); }

        /** Records a gesture made on the list by hand, as the mixer does after making it. */
        void gesture (const std::function<void()>& make, std::vector<juce::Uuid> renewed = {})
        {
            const auto before = SetInsertsAction::capture (project, false, track->getId());
            make();
            const auto after = SetInsertsAction::capture (project, false, track->getId());
            auto step = std::make_unique<SetInsertsAction> (project, false, track->getId(), before, after, "Insert step", renewed);
            ASSERT_TRUE (step->changesAnything());
            ASSERT_TRUE (executor.perform (std::make_unique<AlreadyPerformedDAWAction> (std::move (step))));
        }

        static juce::MemoryBlock data (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

        Project project;
        Track* track = nullptr;
        juce::Uuid a, b;
        juce::UndoManager undoManager;
        ActionExecutor executor { undoManager };
    };
} // namespace

// The whole insert list was put back: what another insert held since (a save copies an editor's
// change into the project) went back to the gesture's moment.
TEST (SetInsertsAction, AnUndoPutsBackOnlyWhatTheGestureChanged)
{
    InsertSteps s;
    s.gesture ([&] { s.find (s.a)->setBypassed (true); });
    s.find (s.b)->setState (InsertSteps::data ("B turned up since"));
    s.find (s.a)->setState (InsertSteps::data ("A turned up since"));

    ASSERT_TRUE (s.executor.undo());
    EXPECT_FALSE (s.find (s.a)->isBypassed());
    EXPECT_EQ (s.find (s.a)->getState(), InsertSteps::data ("A turned up since"));
    EXPECT_EQ (s.find (s.b)->getState(), InsertSteps::data ("B turned up since"));
    ASSERT_TRUE (s.executor.redo());
    EXPECT_TRUE (s.find (s.a)->isBypassed());
    EXPECT_EQ (s.find (s.b)->getState(), InsertSteps::data ("B turned up since"));

    // Settings read a moment apart from a plug-in the gesture kept are no part of it; those of
    // one it loaded anew are.
    InsertSteps t;
    t.gesture ([&]
    {
        t.find (t.a)->setMonitorOnly (true);
        t.find (t.b)->setState (InsertSteps::data ("B's meter moved"));
    });
    t.find (t.b)->setState (InsertSteps::data ("B now"));
    ASSERT_TRUE (t.executor.undo());
    EXPECT_EQ (t.find (t.b)->getState(), InsertSteps::data ("B now"));
    t.gesture ([&] { t.find (t.a)->setState (InsertSteps::data ("a fresh A")); }, { t.a });
    ASSERT_TRUE (t.executor.undo());
    EXPECT_EQ (t.find (t.a)->getState(), InsertSteps::data ("settings of A"));
}

TEST (SetInsertsAction, ARemovedInsertComesBackIntoAFreeSlotWhenItsOwnWasTakenAndARefusalSaysWhy)
{
    InsertSteps s;
    s.gesture ([&] { (void) s.track->getInsertChain().remove (s.a); });
    const auto c = s.add ("C", 0, "settings of C");
    ASSERT_TRUE (s.executor.undo());
    ASSERT_NE (s.find (s.a), nullptr);
    EXPECT_EQ (s.find (s.a)->getState(), InsertSteps::data ("settings of A"));
    EXPECT_EQ (s.find (c)->getSlotIndex(), 0) << "the insert put there since keeps its slot";
    EXPECT_EQ (s.find (s.a)->getSlotIndex(), 2);
    EXPECT_EQ (s.find (s.b)->getSlotIndex(), 1);

    // With every slot taken, the undo is refused as a whole, saying why, and changes nothing.
    ASSERT_TRUE (s.executor.redo());
    for (int slot = 2; slot < InsertChain::numSlots; ++slot)
        (void) s.add ("Filler", slot, {});
    const auto full = SetInsertsAction::capture (s.project, false, s.track->getId());
    EXPECT_TRUE (s.executor.undo());
    EXPECT_TRUE (s.executor.getLastStepFailure().contains ("Cannot put \"A\" back")) << s.executor.getLastStepFailure();
    EXPECT_TRUE (SetInsertsAction::capture (s.project, false, s.track->getId()).isEquivalentTo (full));
    EXPECT_EQ (s.executor.getUndoDescription(), "Insert step") << "the step stays in the history";

    // An insert the step changed that is gone by another road: nothing to put back, so refused.
    InsertSteps t;
    t.gesture ([&] { t.find (t.b)->setBypassed (true); });
    (void) t.track->getInsertChain().remove (t.b);
    EXPECT_TRUE (t.executor.undo());
    EXPECT_TRUE (t.executor.getLastStepFailure().contains ("\"B\"")) << t.executor.getLastStepFailure();
    EXPECT_TRUE (t.executor.getLastStepFailure().contains ("no longer on the track")) << t.executor.getLastStepFailure();
}
} // namespace kavrodaw::model
