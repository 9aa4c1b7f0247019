#include "model/ActionExecutor.h"

#include <gtest/gtest.h>

namespace kavrodaw::model
{
namespace
{
/** Counts its calls into a shared log and answers as told. */
struct Probe final : DAWAction
{
    Probe (const juce::String& name, bool succeed, juce::StringArray& log) : DAWAction (name), ok (succeed), calls (log) {}

    bool perform() override
    {
        calls.add ("perform " + getDescription());
        if (! ok)
            say();
        return ok;
    }

    bool undo() override
    {
        calls.add ("undo " + getDescription());
        if (! undoOk)
            say();
        return undoOk;
    }

    /** How a refusal is worded: as one the user can mend, as an object gone, or not at all. */
    enum class Why { mendable, gone, unsaid };

    void say() const
    {
        if (why == Why::mendable)
            ActionExecutor::noteWhyAStepCannotBeDone ("every slot is taken");
        else if (why == Why::gone)
            ActionExecutor::noteThatAStepsObjectIsGone ("the bus \"Z1\" is no longer in the project");
    }

    bool ok;
    bool undoOk = true;
    Why why = Why::mendable;
    juce::StringArray& calls;
};

/** An action of another kind (as the document model's are). */
struct PlainAction final : juce::UndoableAction
{
    explicit PlainAction (int& v) : value (v) {}
    bool perform() override { ++value; return true; }
    bool undo() override { --value; return true; }
    int& value;
};

struct ExecutorTest : ::testing::Test
{
    std::unique_ptr<Probe> probe (const juce::String& name, bool ok = true) { return std::make_unique<Probe> (name, ok, log); }

    juce::StringArray log;
    juce::UndoManager undoManager { 30000, 30 };
    ActionExecutor executor { undoManager };
};
} // namespace

TEST_F (ExecutorTest, ExecuteNamesOneTransactionPerActionAndKeepsTheStackOnFailure)
{
    EXPECT_FALSE (executor.perform (nullptr));
    EXPECT_FALSE (undoManager.canUndo());

    EXPECT_TRUE (executor.perform (probe ("Set tempo")));
    EXPECT_TRUE (executor.perform (probe ("Set tempo")));
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1); // never merged
    EXPECT_EQ (executor.getUndoDescription(), "Set tempo");

    EXPECT_FALSE (executor.perform (probe ("Broken", false)));
    EXPECT_EQ (executor.getUndoDescription(), "Set tempo");

    int value = 0;
    EXPECT_TRUE (executor.perform (std::make_unique<PlainAction> (value)));
    EXPECT_EQ (value, 1);
    EXPECT_EQ (executor.getUndoDescription(), "");
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (value, 0);
    EXPECT_EQ (executor.getUndoDescription(), "Set tempo");
}

TEST_F (ExecutorTest, CompoundsOfNoneOneAndSeveralParts)
{
    EXPECT_FALSE (executor.endCompoundAction()); // not begun

    executor.beginCompoundAction ("AI: multiple tools");
    EXPECT_TRUE (executor.endCompoundAction());
    EXPECT_FALSE (undoManager.canUndo());

    executor.beginCompoundAction ("AI: multiple tools");
    executor.addCompoundPart (probe ("Create tracks"));
    executor.addCompoundPart (nullptr);
    EXPECT_TRUE (executor.endCompoundAction());
    EXPECT_EQ (executor.getUndoDescription(), "Create tracks");

    executor.beginCompoundAction ("AI: multiple tools");
    executor.addCompoundPart (probe ("a"));
    executor.addCompoundPart (probe ("b"));
    executor.addCompoundPart (probe ("c"));
    EXPECT_TRUE (executor.endCompoundAction());
    EXPECT_EQ (executor.getUndoDescription(), "AI: multiple tools");

    log.clear();
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (log, juce::StringArray ({ "undo c", "undo b", "undo a" }));
    EXPECT_EQ (executor.getUndoDescription(), "Create tracks");
}

TEST_F (ExecutorTest, ACompoundUndoesAndRedoesOnlyThePartsThatSucceeded)
{
    executor.beginCompoundAction ("AI: multiple tools");
    executor.addCompoundPart (probe ("first", false));
    executor.addCompoundPart (probe ("second"));
    executor.addCompoundPart (probe ("third", false));
    EXPECT_TRUE (executor.endCompoundAction());
    EXPECT_EQ (log, juce::StringArray ({ "perform first", "perform second", "perform third" }));

    log.clear();
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (log, juce::StringArray ({ "undo second" }));

    log.clear();
    EXPECT_TRUE (executor.redo());
    EXPECT_EQ (log, juce::StringArray ({ "perform second" }));

    // Every part failing records nothing.
    executor.beginCompoundAction ("AI: multiple tools");
    executor.addCompoundPart (probe ("x", false));
    executor.addCompoundPart (probe ("y", false));
    EXPECT_FALSE (executor.endCompoundAction());
    EXPECT_EQ (executor.getUndoDescription(), "AI: multiple tools");
}

TEST_F (ExecutorTest, BeginAndCancelDropHeldPartsUnperformed)
{
    executor.beginCompoundAction ("one");
    executor.addCompoundPart (probe ("dropped"));
    executor.beginCompoundAction ("two");
    executor.addCompoundPart (probe ("kept"));
    EXPECT_TRUE (executor.endCompoundAction());
    EXPECT_EQ (log, juce::StringArray ({ "perform kept" }));

    executor.beginCompoundAction ("three");
    executor.addCompoundPart (probe ("cancelled"));
    executor.cancelCompoundAction();
    EXPECT_FALSE (executor.endCompoundAction());
    EXPECT_EQ (log, juce::StringArray ({ "perform kept" }));
}

TEST_F (ExecutorTest, AlreadyPerformedSkipsItsFirstPerformAndPassesRedoOn)
{
    AlreadyPerformedDAWAction empty (nullptr);
    EXPECT_EQ (empty.getDescription(), "Action");
    EXPECT_TRUE (empty.perform());
    EXPECT_TRUE (empty.undo());

    EXPECT_TRUE (executor.perform (std::make_unique<AlreadyPerformedDAWAction> (probe ("Mute tracks"))));
    EXPECT_TRUE (log.isEmpty()); // recording changed nothing
    EXPECT_EQ (executor.getUndoDescription(), "Mute tracks");

    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (executor.redo());
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (log, juce::StringArray ({ "undo Mute tracks", "perform Mute tracks", "undo Mute tracks" }));
}
} // namespace kavrodaw::model

namespace kavrodaw::model
{
TEST_F (ExecutorTest, ANamedStepPerformsEachActionAtOnceAndUndoesThemAsOne)
{
    EXPECT_TRUE (executor.perform (probe ("Before")));
    {
        ActionExecutor::ScopedTransaction step (executor, "Set Up Challenge");
        EXPECT_TRUE (executor.perform (probe ("a")));
        EXPECT_EQ (log, juce::StringArray ({ "perform Before", "perform a" })) << "performed at once, not held";
        {
            ActionExecutor::ScopedTransaction inner (executor, "Inner");
            EXPECT_TRUE (executor.perform (probe ("b")));
        }
        EXPECT_FALSE (executor.perform (probe ("broken", false)));
        int value = 0;
        EXPECT_TRUE (executor.perform (std::make_unique<PlainAction> (value)));
    }
    EXPECT_EQ (undoManager.getUndoDescriptions(), juce::StringArray ({ "Set Up Challenge", "Before" }));

    // What follows the step is a step of its own.
    EXPECT_TRUE (executor.perform (probe ("After")));
    EXPECT_EQ (executor.getUndoDescription(), "After");
    EXPECT_TRUE (executor.undo());

    log.clear();
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (log, juce::StringArray ({ "undo b", "undo a" }));
    EXPECT_EQ (executor.getUndoDescription(), "Before");

    // An empty step records nothing; an end without a begin does nothing.
    executor.beginTransaction ("Nothing");
    executor.endTransaction();
    executor.endTransaction();
    EXPECT_EQ (executor.getUndoDescription(), "Before");
}

TEST_F (ExecutorTest, ARefusedStepTakesBackWhatItDidAndKeepsTheHistory)
{
    EXPECT_TRUE (executor.perform (probe ("Earlier")));
    auto refusing = probe ("refuses");
    auto second = probe ("b");
    auto* refuser = refusing.get();
    auto* b = second.get();
    {
        ActionExecutor::ScopedTransaction step (executor, "Step");
        EXPECT_TRUE (executor.perform (std::move (refusing)));
        EXPECT_TRUE (executor.perform (std::move (second)));
    }
    refuser->undoOk = false;
    log.clear();
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (log, juce::StringArray ({ "undo b", "undo refuses", "perform b" })) << "b is done again; nothing else is touched";
    EXPECT_EQ (executor.getLastStepFailure(), "every slot is taken");
    EXPECT_FALSE (executor.wasLastStepPassedOver());
    EXPECT_EQ (executor.describeLastStepFailure ("Undo", "Step"), "Undo of \"Step\" was not done: every slot is taken. The undo history is kept.");
    EXPECT_EQ (undoManager.getUndoDescriptions(), juce::StringArray ({ "Step", "Earlier" }));
    EXPECT_FALSE (undoManager.canRedo());

    // Once it can be undone, it is; then the earlier step.
    refuser->undoOk = true;
    log.clear();
    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (executor.getLastStepFailure().isEmpty());
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (log, juce::StringArray ({ "undo b", "undo refuses", "undo Earlier" }));

    // A refused redo: what was redone of the step is undone again, the step stays to redo.
    EXPECT_TRUE (executor.redo());
    b->ok = false;
    log.clear();
    EXPECT_TRUE (executor.redo());
    EXPECT_EQ (log, juce::StringArray ({ "perform refuses", "perform b", "undo refuses" }));
    EXPECT_EQ (executor.getLastStepFailure(), "every slot is taken");
    EXPECT_EQ (executor.getUndoDescription(), "Earlier");
    EXPECT_TRUE (undoManager.canRedo());
    EXPECT_FALSE (executor.undo() && executor.undo()) << "nothing before the earlier step";
}

// An undo whose object was gone answered false, and the step stood refused for the rest of
// the session: every older step was out of reach. A step with a part whose object is gone
// (said so, or refused without a reason) is now passed over: what was done of it is taken
// back, the history moves past it, and only the next undo reaches the older step.
TEST_F (ExecutorTest, AStepWhoseObjectIsGoneIsPassedOverAndTheNextUndoGoesOnToOlderSteps)
{
    for (const auto why : { Probe::Why::gone, Probe::Why::unsaid })
    {
        SCOPED_TRACE (why == Probe::Why::gone ? "said gone" : "refused without a reason");
        undoManager.clearUndoHistory();
        EXPECT_TRUE (executor.perform (probe ("Earlier")));
        auto owned = probe ("gone");
        auto* gone = owned.get();
        {
            ActionExecutor::ScopedTransaction step (executor, "Step");
            EXPECT_TRUE (executor.perform (probe ("a")));
            EXPECT_TRUE (executor.perform (std::move (owned)));
            EXPECT_TRUE (executor.perform (probe ("b")));
        }
        gone->undoOk = false;
        gone->why = why;

        log.clear();
        EXPECT_TRUE (executor.undo());
        EXPECT_EQ (log, juce::StringArray ({ "undo b", "undo gone", "perform b" })) << "nothing of the step is left undone, nothing older";
        EXPECT_TRUE (executor.wasLastStepPassedOver());
        const auto said = why == Probe::Why::gone ? juce::String ("the bus \"Z1\" is no longer in the project")
                                                  : juce::String ("what it changes is no longer in the project");
        EXPECT_EQ (executor.describeLastStepFailure ("Undo", "Step"),
                   "Undo of \"Step\" was not done: " + said + ". It is passed over: the next undo goes on to the steps before it.");
        EXPECT_EQ (executor.getUndoDescription(), "Earlier");

        log.clear();
        EXPECT_TRUE (executor.undo());
        EXPECT_EQ (log, juce::StringArray ({ "undo Earlier" }));
        EXPECT_TRUE (executor.getLastStepFailure().isEmpty());

        // The redo of the earlier step performs it; the step passed over was never undone, so
        // its redo changes nothing and says so.
        log.clear();
        EXPECT_TRUE (executor.redo());
        EXPECT_TRUE (executor.redo());
        EXPECT_EQ (log, juce::StringArray ({ "perform Earlier" }));
        EXPECT_TRUE (executor.wasLastStepPassedOver());
        EXPECT_EQ (executor.describeLastStepFailure ("Redo", "Step"),
                   "Redo of \"Step\" was not done: nothing of it had been undone: its undo passed it over. It is passed over: "
                   "the next redo goes on to the steps after it.");

        // With its object found again, the whole step undoes.
        gone->undoOk = true;
        log.clear();
        EXPECT_TRUE (executor.undo());
        EXPECT_EQ (log, juce::StringArray ({ "undo b", "undo gone", "undo a" }));
        EXPECT_FALSE (executor.wasLastStepPassedOver());
    }
}

// A hold (a recording's): the steps recorded before it are refused, undo and redo alike, with
// the hold's reason, calling none of their actions and leaving the history as it was; those
// recorded after it undo and redo as ever. Holding again moves the hold; once released, every
// step is reached again.
TEST_F (ExecutorTest, AHoldRefusesTheStepsRecordedBeforeItWithItsReasonAndNoOthers)
{
    EXPECT_TRUE (executor.perform (probe ("Old")));
    EXPECT_TRUE (executor.perform (probe ("Undone")));
    EXPECT_TRUE (executor.undo());
    executor.holdEarlierSteps ("a take is recording");
    EXPECT_TRUE (executor.areEarlierStepsHeld());

    const auto history = [this]
    { return undoManager.getUndoDescriptions().joinIntoString ("|") + "/" + undoManager.getRedoDescriptions().joinIntoString ("|"); };
    const auto refused = [&] (bool undoing, const juce::String& step)
    {
        SCOPED_TRACE ((undoing ? "undo of " : "redo of ") + step);
        const auto before = history();
        log.clear();
        EXPECT_TRUE (undoing ? executor.undo() : executor.redo());
        EXPECT_TRUE (log.isEmpty()) << log.joinIntoString (", ");
        EXPECT_EQ (executor.getLastStepFailure(), "a take is recording");
        EXPECT_FALSE (executor.wasLastStepPassedOver());
        EXPECT_EQ (executor.describeLastStepFailure (undoing ? "Undo" : "Redo", step),
                   (undoing ? "Undo of \"" : "Redo of \"") + step + "\" was not done: a take is recording. The undo history is kept.");
        EXPECT_EQ (history(), before);
    };
    refused (true, "Old");
    refused (false, "Undone");

    // A step of the hold's own time undoes and redoes; below it, "Old" is still held.
    EXPECT_TRUE (executor.perform (probe ("New")));
    log.clear();
    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (executor.getLastStepFailure().isEmpty());
    EXPECT_TRUE (executor.redo());
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (log, juce::StringArray ({ "undo New", "perform New", "undo New" }));
    refused (true, "Old");

    // Held again, the hold moves to now: "New", undone before it, waits too.
    executor.holdEarlierSteps ("a take is recording");
    refused (false, "New");

    // Released, every step is reached again.
    executor.releaseEarlierSteps();
    EXPECT_FALSE (executor.areEarlierStepsHeld());
    log.clear();
    EXPECT_TRUE (executor.redo());
    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (executor.undo());
    EXPECT_EQ (log, juce::StringArray ({ "perform New", "undo New", "undo Old" }));
}
} // namespace kavrodaw::model

#include "model/Project.h"
#include "model/TrackActions.h"

namespace kavrodaw::model
{
namespace
{
/** Sets a track's volume to a value, or only says it did (changes: false); an action that
    changes something outside the project, or restates a change made before it, as told. */
struct VolumeStep final : DAWAction
{
    VolumeStep (Project& p, Track& t, float db) : DAWAction ("Volume"), project (p), track (t), target (db) {}

    bool perform() override
    {
        before = track.getVolumeDb();
        track.setVolumeDb (target);
        project.markDirty();
        return true;
    }
    bool undo() override
    {
        if (undoRefusal.isNotEmpty())
        {
            ActionExecutor::noteWhyAStepCannotBeDone (undoRefusal);
            return false;
        }
        track.setVolumeDb (undoTo.value_or (before));
        project.markDirty();
        return true;
    }
    bool changedOutsideTheProject() const override { return outside; }

    Project& project;
    Track& track;
    float target, before = 0.0f;
    std::optional<float> undoTo; // a gesture's start, for a step that restates what it did
    bool outside = false;
    juce::String undoRefusal; // refuses its undo for this reason, when there is one
};

struct JudgedExecutorTest : ::testing::Test
{
    /** A track at -6 dB, a step to redo, and the project not marked changed. */
    void prepare()
    {
        track = project.addTrack ("Vox", TrackType::audio);
        track->setVolumeDb (-6.0f);
        // A step to redo, which a recorded step drops and one that changed nothing keeps.
        ASSERT_TRUE (executor.perform (std::make_unique<VolumeStep> (project, *project.addTrack ("Other", TrackType::audio), -3.0f)));
        ASSERT_TRUE (executor.undo());
        project.markClean();
    }

    Project project;
    Track* track = nullptr;
    juce::UndoManager undoManager { 30000, 30 };
    ActionExecutor executor { undoManager, project };
};
} // namespace

TEST_F (JudgedExecutorTest, AStepThatChangedNothingIsNotRecordedAndTheProjectIsNotMarked)
{
    struct Case
    {
        const char* label;
        float target;
        bool outside;
        std::optional<float> restatedFrom;
        bool recorded;
    };
    const Case cases[] = {
        { "the value it has", -6.0f, false, std::nullopt, false },
        { "another value", -9.0f, false, std::nullopt, true },
        // The project is as it was, but something the project does not hold changed.
        { "the value it has, a change outside", -6.0f, true, std::nullopt, true },
        // A gesture moved the fader to -6 as it went; the step it hands over restates that,
        // and its undo goes back to -12: a change.
        { "restating a gesture's change", -6.0f, false, -12.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        prepare();
        const auto stampBefore = project.getChangeStamp();
        auto step = std::make_unique<VolumeStep> (project, *track, c.target);
        step->outside = c.outside;
        step->undoTo = c.restatedFrom;
        ASSERT_TRUE (executor.perform (std::move (step)));
        EXPECT_EQ (executor.getLastOutcome(), c.recorded ? ActionExecutor::Outcome::recorded : ActionExecutor::Outcome::changedNothing);
        EXPECT_EQ (undoManager.canUndo(), c.recorded);
        EXPECT_EQ (undoManager.canRedo(), ! c.recorded) << "the redo step";
        EXPECT_EQ (project.isDirty(), c.recorded);
        if (! c.recorded)
        {
            EXPECT_EQ (project.getChangeStamp().modifiedTime, stampBefore.modifiedTime);
        }
        EXPECT_FLOAT_EQ (track->getVolumeDb(), c.target);
        if (c.recorded)
        {
            ASSERT_TRUE (executor.undo());
            EXPECT_FLOAT_EQ (track->getVolumeDb(), c.restatedFrom.value_or (-6.0f));
        }
        undoManager.clearUndoHistory();
    }
}

// A fader gesture's moves merge into one step; when the gesture comes back to where it began,
// the step goes and the redo steps it had set aside come back.
TEST_F (JudgedExecutorTest, AGestureThatEndsWhereItBeganLeavesNoStep)
{
    prepare();
    static juce::uint32 nowMs = 0;
    FaderMoveAction::setClockForTesting ([] { return nowMs; });
    nowMs = 1000;
    for (const double db : { -8.0, -12.0, -6.0 })
    {
        nowMs += 50;
        ASSERT_TRUE (executor.perform (std::make_unique<FaderMoveAction> (project, *track, SetTrackPropertyAction::volume, db)));
    }
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_TRUE (undoManager.canRedo());
    EXPECT_FALSE (project.isDirty());
    EXPECT_EQ (executor.getLastOutcome(), ActionExecutor::Outcome::changedNothing);

    // Moving on makes a step again, whose undo returns to the start.
    nowMs += 50;
    ASSERT_TRUE (executor.perform (std::make_unique<FaderMoveAction> (project, *track, SetTrackPropertyAction::volume, -10.0)));
    nowMs += 50;
    ASSERT_TRUE (executor.perform (std::make_unique<FaderMoveAction> (project, *track, SetTrackPropertyAction::volume, -11.0)));
    EXPECT_EQ (undoManager.getUndoDescriptions().size(), 1);
    EXPECT_FALSE (undoManager.canRedo());
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (track->getVolumeDb(), -6.0f);
    FaderMoveAction::setClockForTesting (nullptr);
}

// A redo step thrown away by a later edit stays thrown away: a gesture back to its start, made
// after steps that set none aside, brought it back (a redo then set the fader to a level the
// user had left two edits before).
TEST_F (JudgedExecutorTest, AGestureBackToItsStartBringsBackNoRedoStepThrownAwayBefore)
{
    prepare();
    static juce::uint32 nowMs = 0;
    FaderMoveAction::setClockForTesting ([] { return nowMs; });
    const juce::ScopeGuard clock { [] { FaderMoveAction::setClockForTesting (nullptr); } };

    ASSERT_TRUE (executor.perform (std::make_unique<VolumeStep> (project, *track, -9.0f)));
    ASSERT_TRUE (executor.undo()); // -9 is now a redo step
    ASSERT_TRUE (executor.perform (std::make_unique<VolumeStep> (project, *track, -7.0f))); // throws it away
    ASSERT_TRUE (executor.perform (std::make_unique<VolumeStep> (project, *track, -8.0f)));
    ASSERT_FALSE (undoManager.canRedo());

    nowMs = 1000;
    for (const double db : { -3.0, -8.0 }) // and back to where the drag began
    {
        nowMs += 50;
        ASSERT_TRUE (executor.perform (std::make_unique<FaderMoveAction> (project, *track, SetTrackPropertyAction::volume, db)));
    }
    EXPECT_EQ (executor.getLastOutcome(), ActionExecutor::Outcome::changedNothing);
    EXPECT_FALSE (undoManager.canRedo());
    EXPECT_EQ (undoManager.getUndoDescriptions().size(), 2);
    EXPECT_FALSE (executor.redo());
    EXPECT_FLOAT_EQ (track->getVolumeDb(), -8.0f);
}
} // namespace kavrodaw::model

namespace kavrodaw::model
{
// The song kept reading as changed after an undo back to where it was saved. Its flag now
// follows the history on every road a step is recorded by: a step of its own, a step its
// caller performed before (the chat's), a gesture's merged moves. A history trimmed from
// below, like a step recorded after undoing past the save point, leaves the save point out of
// reach, and a song recovered from its autosave copy has none; a refused undo leaves the flag
// as it was.
TEST_F (JudgedExecutorTest, TheDirtyFlagFollowsTheHistoryToAndFromTheSavePoint)
{
    prepare();
    ASSERT_FALSE (project.isDirty());
    static juce::uint32 nowMs = 0;
    FaderMoveAction::setClockForTesting ([] { return nowMs; });
    const juce::ScopeGuard clock { [] { FaderMoveAction::setClockForTesting (nullptr); } };

    // Saved after a step of its own, then the chat's step and a gesture.
    ASSERT_TRUE (executor.perform (std::make_unique<VolumeStep> (project, *track, -9.0f)));
    project.markClean(); // saved
    auto chats = std::make_unique<VolumeStep> (project, *track, -1.0f);
    ASSERT_TRUE (chats->perform());
    ASSERT_TRUE (executor.perform (std::make_unique<AlreadyPerformedDAWAction> (std::move (chats))));
    nowMs = 1000;
    for (const double db : { -2.0, -3.0 })
    {
        nowMs += 50;
        ASSERT_TRUE (executor.perform (std::make_unique<FaderMoveAction> (project, *track, SetTrackPropertyAction::volume, db)));
    }
    ASSERT_EQ (undoManager.getUndoDescriptions().size(), 3);

    const struct
    {
        bool undo;
        float volume;
        bool dirty;
    } walk[] = { { true, -1.0f, true }, { true, -9.0f, false }, { true, -6.0f, true }, { false, -9.0f, false },
                 { false, -1.0f, true }, { true, -9.0f, false } };
    for (const auto& step : walk)
    {
        SCOPED_TRACE (juce::String (step.volume));
        ASSERT_TRUE (step.undo ? executor.undo() : executor.redo());
        EXPECT_FLOAT_EQ (track->getVolumeDb(), step.volume);
        EXPECT_EQ (project.isDirty(), step.dirty);
    }

    // A refused undo changes nothing, the flag included.
    auto refusing = std::make_unique<VolumeStep> (project, *track, -4.0f);
    auto* refused = refusing.get();
    ASSERT_TRUE (executor.perform (std::move (refusing)));
    ASSERT_TRUE (executor.undo());
    ASSERT_FALSE (project.isDirty());
    ASSERT_TRUE (executor.redo());
    EXPECT_TRUE (project.isDirty());
    refused->undoRefusal = "every slot is taken";
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (executor.getLastStepFailure(), "every slot is taken");
    EXPECT_FLOAT_EQ (track->getVolumeDb(), -4.0f);
    EXPECT_TRUE (project.isDirty());

    // A history trimmed from below: the saved song had no step left, and the oldest kept is
    // not the first after it.
    Project trimmedSong;
    auto* vox = trimmedSong.addTrack ("Vox", TrackType::audio);
    juce::UndoManager shortHistory { 1, 2 }; // keeps the two newest steps only
    ActionExecutor trimming { shortHistory, trimmedSong };
    trimmedSong.markClean(); // saved with no step
    for (const float db : { -1.0f, -2.0f, -3.0f })
        ASSERT_TRUE (trimming.perform (std::make_unique<SetTrackPropertyAction> (trimmedSong, *vox, SetTrackPropertyAction::volume, db)));
    ASSERT_TRUE (trimming.undo());
    ASSERT_TRUE (trimming.undo());
    ASSERT_FALSE (shortHistory.canUndo());
    EXPECT_FLOAT_EQ (vox->getVolumeDb(), -1.0f);
    EXPECT_TRUE (trimmedSong.isDirty()) << "the saved song had no step of -1 dB";

    // A song recovered from its autosave copy is not what its file holds at any place in the
    // history, though the caller performed the step before handing it over.
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto copy = Project::getAutosaveFileForProjectFile (folder.getFile().getChildFile ("Song.kdaw"));
    ASSERT_TRUE (trimmedSong.saveAutosaveCopy (copy));
    Project recoveredSong;
    juce::UndoManager recoveredHistory { 30000, 30 };
    ActionExecutor recovering { recoveredHistory, recoveredSong };
    ASSERT_TRUE (recoveredSong.load (copy));
    ASSERT_TRUE (recoveredSong.isDirty());
    auto* recovered = recoveredSong.getTrackByIndex (0);
    ASSERT_NE (recovered, nullptr);
    auto handed = std::make_unique<VolumeStep> (recoveredSong, *recovered, -20.0f);
    ASSERT_TRUE (handed->perform());
    ASSERT_TRUE (recovering.perform (std::make_unique<AlreadyPerformedDAWAction> (std::move (handed))));
    ASSERT_TRUE (recovering.undo());
    EXPECT_TRUE (recoveredSong.isDirty()) << "the recovered song is not in its file yet";
}

} // namespace kavrodaw::model
