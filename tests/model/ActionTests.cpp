#include "ProjectTestHelpers.h"

#include "model/ActionExecutor.h"
#include "model/BusActions.h"
#include "model/ClipActions.h"
#include "model/CrossfadeManager.h"
#include "model/MarkerActions.h"
#include "model/TrackActions.h"
#include "support/MessagePump.h"

#include <vector>

using namespace kavrodaw::model;
using namespace kavrodaw::model::test;

namespace
{
juce::uint32 fakeNowMs = 0;
juce::uint32 fakeClock() { return fakeNowMs; }

class ActionTest : public ::testing::Test
{
protected:
    void SetUp() override { FaderMoveAction::setClockForTesting (&fakeClock); }
    void TearDown() override { FaderMoveAction::setClockForTesting (nullptr); }

    bool moveFader (Track& t, SetTrackPropertyAction::Property prop, double value, juce::uint32 atMs)
    {
        fakeNowMs = atMs;
        return executor.perform (std::make_unique<FaderMoveAction> (project, t, prop, value));
    }

    Clip* addClip (Track& t, const juce::String& name, ClipType type, double start, double end)
    {
        return t.addClip (std::make_unique<Clip> (name, type, TimeRange { start, 0, end, 0 }));
    }

    Project project;
    juce::UndoManager undoManager { 30000, 30 };
    ActionExecutor executor { undoManager, project };
};
} // namespace

TEST_F (ActionTest, FaderMovesMergeWithin500msAndOpenTheirOwnTransactionOtherwise)
{
    auto* t = project.addTrack ("Vox", TrackType::audio);
    t->setVolumeDb (-10.0f);

    // 0 ms and 400 ms: one action whose undo restores the value before the first move.
    ASSERT_TRUE (moveFader (*t, SetTrackPropertyAction::volume, -8.0, 1000));
    ASSERT_TRUE (moveFader (*t, SetTrackPropertyAction::volume, -6.0, 1400));
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (t->getVolumeDb(), -10.0f);
    EXPECT_FALSE (undoManager.canUndo());

    // 600 ms apart: two transactions, undone one at a time.
    ASSERT_TRUE (moveFader (*t, SetTrackPropertyAction::volume, -8.0, 5000));
    ASSERT_TRUE (moveFader (*t, SetTrackPropertyAction::volume, -6.0, 5600));
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (t->getVolumeDb(), -8.0f);
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (t->getVolumeDb(), -10.0f);
    ASSERT_TRUE (executor.redo());
    EXPECT_FLOAT_EQ (t->getVolumeDb(), -8.0f);
}

TEST_F (ActionTest, FaderMovesNeverMergeAcrossPropertiesTracksOrOtherActions)
{
    auto* a = project.addTrack ("A", TrackType::audio);
    auto* b = project.addTrack ("B", TrackType::audio);
    auto* clip = addClip (*a, "c", ClipType::audio, 0.0, 4.0);

    ASSERT_TRUE (moveFader (*a, SetTrackPropertyAction::volume, -3.0, 100));
    ASSERT_TRUE (moveFader (*a, SetTrackPropertyAction::pan, 0.5, 200));
    ASSERT_TRUE (moveFader (*b, SetTrackPropertyAction::volume, -2.0, 300));
    ASSERT_TRUE (executor.perform (std::make_unique<MoveClipAction> (project, clip->getId(), a->getId(), 8.0)));
    ASSERT_TRUE (moveFader (*a, SetTrackPropertyAction::volume, -1.0, 400));

    // Each step undoes on its own, newest first.
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (a->getVolumeDb(), -3.0f);
    EXPECT_DOUBLE_EQ (a->getClip (clip->getId())->getRange().startBeat, 8.0);
    ASSERT_TRUE (executor.undo());
    EXPECT_DOUBLE_EQ (a->getClip (clip->getId())->getRange().startBeat, 0.0);
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (b->getVolumeDb(), 0.0f);
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (a->getPan(), 0.0f);
    EXPECT_EQ (undoManager.getUndoDescription(), "Move fader");
}

TEST_F (ActionTest, TrackPropertyEditsMarkDirtyAndNotify)
{
    auto* t = project.addTrack ("T", TrackType::audio);
    ChangeCounter counter (project);

    // None moves the content change count; ownSetting: a mute, solo or arm, told as a setting
    // of the track (a level or a pan is told as a level).
    const struct { SetTrackPropertyAction::Property prop; double value; bool ownSetting; } cases[] = {
        { SetTrackPropertyAction::mute, 1.0, true }, { SetTrackPropertyAction::solo, 1.0, true },
        { SetTrackPropertyAction::arm, 1.0, true }, { SetTrackPropertyAction::volume, -7.5, false },
        { SetTrackPropertyAction::pan, 3.0, false },
    };
    const auto toldAsSettingOfT = [&] (juce::uint64 settingsBefore)
    {
        return project.getTrackSettingsChangeCount() != settingsBefore
               && project.getTracksWithSettingsChangedSince (settingsBefore) == std::vector<juce::Uuid> { t->getId() };
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.prop);
        project.markClean();
        const int before = counter.count;
        const auto contentBefore = project.getContentChangeCount();
        const auto settingsBefore = project.getTrackSettingsChangeCount();
        ASSERT_TRUE (executor.perform (std::make_unique<SetTrackPropertyAction> (project, *t, c.prop, c.value)));
        EXPECT_TRUE (project.isDirty());
        kavrodaw::test::pumpUntil ([&] { return counter.count > before; });
        EXPECT_GT (counter.count, before);
        EXPECT_EQ (project.getContentChangeCount(), contentBefore);
        EXPECT_EQ (toldAsSettingOfT (settingsBefore), c.ownSetting);
        EXPECT_EQ (project.getTrackSettingsChangeCount() == settingsBefore, ! c.ownSetting);
    }

    EXPECT_FLOAT_EQ (t->getPan(), 1.0f); // the track clamps
    for (int i = 4; i >= 0; --i)
    {
        SCOPED_TRACE (cases[i].prop);
        project.markClean();
        const int before = counter.count;
        const auto contentBefore = project.getContentChangeCount();
        const auto settingsBefore = project.getTrackSettingsChangeCount();
        ASSERT_TRUE (executor.undo());
        EXPECT_TRUE (project.isDirty());
        kavrodaw::test::pumpUntil ([&] { return counter.count > before; });
        EXPECT_GT (counter.count, before) << "an undo is told too";
        EXPECT_EQ (project.getContentChangeCount(), contentBefore);
        EXPECT_EQ (toldAsSettingOfT (settingsBefore), cases[i].ownSetting);
    }
    EXPECT_FALSE (t->isMuted() || t->isSoloed() || t->isArmed());
    EXPECT_FLOAT_EQ (t->getVolumeDb(), 0.0f);

    // A fader drag's moves, merged into one step, are level changes each.
    const auto contentBefore = project.getContentChangeCount();
    const auto gesture = FaderMoveAction::newGesture();
    for (const auto db : { -3.0, -4.0, -5.0 })
    {
        const int before = counter.count;
        ASSERT_TRUE (executor.perform (std::make_unique<FaderMoveAction> (project, *t, SetTrackPropertyAction::volume, db, gesture)));
        kavrodaw::test::pumpUntil ([&] { return counter.count > before; });
        EXPECT_GT (counter.count, before);
    }
    EXPECT_FLOAT_EQ (t->getVolumeDb(), -5.0f);
    EXPECT_EQ (project.getContentChangeCount(), contentBefore);

    // A rename and its undo are the track's own settings too.
    for (const bool undoing : { false, true })
    {
        SCOPED_TRACE (undoing ? "the undo of a rename" : "a rename");
        const auto settingsBefore = project.getTrackSettingsChangeCount();
        ASSERT_TRUE (undoing ? executor.undo() : executor.perform (std::make_unique<RenameTrackAction> (project, t->getId(), "Lead")));
        EXPECT_EQ (t->getName(), undoing ? "T" : "Lead");
        EXPECT_EQ (project.getContentChangeCount(), contentBefore);
        EXPECT_TRUE (toldAsSettingOfT (settingsBefore));
    }

    // Any other edit moves the count, and so does content put in its place, which forgets
    // which tracks' settings changed.
    project.addTrack ("Another", TrackType::midi);
    EXPECT_GT (project.getContentChangeCount(), contentBefore);
    const auto afterAdding = project.getContentChangeCount();
    project.createNewEmpty ("Fresh");
    EXPECT_GT (project.getContentChangeCount(), afterAdding);
    EXPECT_TRUE (project.getTracksWithSettingsChangedSince (0).empty());
}

TEST_F (ActionTest, AddAndMoveTrackUndoRedo)
{
    project.addTrack ("A", TrackType::audio);
    project.addTrack ("B", TrackType::audio);

    ASSERT_TRUE (executor.perform (std::make_unique<AddTrackAction> (project, "New", TrackType::midi, juce::Colours::red, 3, 0)));
    EXPECT_EQ (trackNames (project), (std::vector<juce::String> { "New", "A", "B" }));
    EXPECT_EQ (project.getTrackByIndex (0)->getMidiInputChannel(), 3);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackNames (project), (std::vector<juce::String> { "A", "B" }));
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (trackNames (project)[0], "New");

    ASSERT_TRUE (executor.perform (std::make_unique<MoveTrackAction> (project, 0, 99)));
    EXPECT_EQ (trackNames (project), (std::vector<juce::String> { "A", "B", "New" }));
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (trackNames (project), (std::vector<juce::String> { "New", "A", "B" }));
}

TEST_F (ActionTest, MovingAClipKeepsTheVeryObjectThatViewsHold)
{
    auto* a = project.addTrack ("A", TrackType::audio);
    auto* b = project.addTrack ("B", TrackType::audio);
    auto* held = addClip (*a, "held", ClipType::audio, 0.0, 4.0);
    const auto id = held->getId();

    ASSERT_TRUE (executor.perform (std::make_unique<MoveClipAction> (project, id, b->getId(), 8.0)));
    EXPECT_EQ (b->getClip (id), held);
    EXPECT_EQ (a->getClip (id), nullptr);
    EXPECT_EQ (held->getRange().startBeat, 8.0); // the pointer still leads to the live clip

    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (a->getClip (id), held);
    EXPECT_EQ (b->getClip (id), nullptr);
    EXPECT_EQ (held->getRange().startBeat, 0.0);

    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (b->getClip (id), held);
    EXPECT_EQ (held->getName(), "held");
}

TEST_F (ActionTest, AMoveFindsItsClipWhereverLaterEditsLeftItAndTheTracks)
{
    auto* a = project.addTrack ("A", TrackType::audio);
    auto* b = project.addTrack ("B", TrackType::audio);
    auto* c = project.addTrack ("C", TrackType::audio);
    auto* held = addClip (*a, "held", ClipType::audio, 0.0, 4.0);
    const auto id = held->getId();

    MoveClipAction move (project, id, b->getId(), 8.0);
    ASSERT_TRUE (move.perform());
    ASSERT_EQ (b->getClip (id), held);

    // Another edit reorders the tracks and puts the clip on a track the move never knew.
    ASSERT_TRUE (executor.perform (std::make_unique<MoveTrackAction> (project, 0, 99)));
    ASSERT_EQ (project.getTrackByIndex (2), a);
    c->addClip (b->releaseClip (id));

    ASSERT_TRUE (move.undo());
    EXPECT_EQ (a->getClip (id), held);
    EXPECT_EQ (c->getClip (id), nullptr);
    EXPECT_DOUBLE_EQ (held->getRange().startBeat, 0.0);
    EXPECT_DOUBLE_EQ (held->getRange().getLengthBeats(), 4.0);

    ASSERT_TRUE (move.perform());
    EXPECT_EQ (b->getClip (id), held);
    EXPECT_EQ (a->getClip (id), nullptr);
    EXPECT_DOUBLE_EQ (held->getRange().startBeat, 8.0);

    // A clip that is gone, or a destination that is gone, fails without a change.
    ASSERT_NE (b->releaseClip (id), nullptr);
    EXPECT_FALSE (move.undo());
    auto* other = addClip (*b, "other", ClipType::audio, 2.0, 3.0);
    MoveClipAction toNowhere (project, other->getId(), b->getId(), 2.0, juce::Uuid(), 5.0);
    EXPECT_FALSE (toNowhere.perform());
    EXPECT_EQ (b->getClip (other->getId()), other);
    EXPECT_DOUBLE_EQ (other->getRange().startBeat, 2.0);
}

TEST_F (ActionTest, ClipActionsUndoAndRedo)
{
    auto* a = project.addTrack ("A", TrackType::audio);
    auto* b = project.addTrack ("B", TrackType::midi);
    auto* first = addClip (*a, "first", ClipType::audio, 0.0, 4.0);
    addClip (*a, "second", ClipType::audio, 8.0, 12.0);
    const auto firstId = first->getId();

    // Move to another track; undo appends it back at the end of its former track.
    ASSERT_TRUE (executor.perform (std::make_unique<MoveClipAction> (project, firstId, b->getId(), 16.0)));
    EXPECT_EQ (b->getClip (firstId)->getRange().startBeat, 16.0);
    EXPECT_DOUBLE_EQ (b->getClip (firstId)->getRange().getLengthBeats(), 4.0);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (a->getClips().back()->getId(), firstId);
    EXPECT_EQ (a->getClip (firstId)->getRange().startBeat, 0.0);

    // A missing destination fails and changes nothing.
    EXPECT_FALSE (executor.perform (std::make_unique<MoveClipAction> (project, firstId, juce::Uuid(), 3.0)));
    EXPECT_EQ (a->getClip (firstId)->getRange().startBeat, 0.0);

    // Resize to 0 gives 0.001 beats; the source offset follows.
    auto resize = std::make_unique<ResizeClipAction> (project, firstId, 1.0, 0.0);
    resize->setSourceOffsetChange (0.0, 2.5);
    ASSERT_TRUE (executor.perform (std::move (resize)));
    EXPECT_NEAR (a->getClip (firstId)->getRange().getLengthBeats(), 0.001, 1e-12);
    EXPECT_DOUBLE_EQ (a->getClip (firstId)->getAudioData()->sourceOffset, 2.5);
    ASSERT_TRUE (executor.undo());
    EXPECT_DOUBLE_EQ (a->getClip (firstId)->getRange().getLengthBeats(), 4.0);
    EXPECT_DOUBLE_EQ (a->getClip (firstId)->getAudioData()->sourceOffset, 0.0);

    // Delete and undo restore the same id.
    ASSERT_TRUE (executor.perform (std::make_unique<DeleteClipAction> (project, firstId)));
    EXPECT_EQ (a->getClip (firstId), nullptr);
    ASSERT_TRUE (executor.undo());
    EXPECT_NE (a->getClip (firstId), nullptr);

    // Add: the same id on every redo, and never twice.
    Clip extra ("extra", ClipType::midi, TimeRange { 0.0, 0, 2.0, 0 });
    auto add = std::make_unique<AddClipAction> (project, b->getId(), extra.toValueTree());
    ASSERT_TRUE (executor.perform (std::move (add)));
    ASSERT_TRUE (executor.perform (std::make_unique<AddClipAction> (project, b->getId(), extra.toValueTree())));
    EXPECT_EQ (b->getNumClips(), 1);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (b->getNumClips(), 0);
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (b->getClip (extra.getId())->getName(), "extra");

    // MIDI edit and clip edit; an edit carrying another id fails.
    auto* midi = b->getClip (extra.getId());
    MidiClipData after;
    after.addNote (MidiNote {});
    ASSERT_TRUE (executor.perform (std::make_unique<EditMidiNotesAction> (project, extra.getId(), *midi->getMidiData(), after)));
    EXPECT_EQ (b->getClip (extra.getId())->getMidiData()->notes.size(), 1u);
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (b->getClip (extra.getId())->getMidiData()->notes.empty());

    auto renamed = b->getClip (extra.getId())->toValueTree().createCopy();
    renamed.setProperty ("name", "renamed", nullptr);
    ASSERT_TRUE (executor.perform (std::make_unique<EditClipAction> (project, extra.getId(), b->getClip (extra.getId())->toValueTree(), renamed)));
    EXPECT_EQ (b->getClip (extra.getId())->getName(), "renamed");
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (b->getClip (extra.getId())->getName(), "extra");

    Clip stranger ("stranger", ClipType::midi, TimeRange {});
    EXPECT_FALSE (executor.perform (std::make_unique<EditClipAction> (project, extra.getId(), renamed, stranger.toValueTree())));
    EXPECT_EQ (b->getClip (extra.getId())->getName(), "extra");
}

// A step whose clip went by another road walled off the history: the undo was refused, and
// so was every later one. It is passed over, and the next undo reaches the earlier step.
TEST_F (ActionTest, AnUndoThatCannotFindItsClipIsPassedOverAndTheEarlierStepsStayReachable)
{
    auto* a = project.addTrack ("A", TrackType::audio);
    ASSERT_TRUE (executor.perform (std::make_unique<SetTrackPropertyAction> (project, *a, SetTrackPropertyAction::volume, -6.0)));
    auto* clip = addClip (*a, "c", ClipType::audio, 0.0, 4.0);
    ASSERT_TRUE (executor.perform (std::make_unique<MoveClipAction> (project, clip->getId(), a->getId(), 2.0)));
    const auto saved = clip->toValueTree();
    const auto clipId = clip->getId();
    ASSERT_TRUE (a->removeClip (clipId));
    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (executor.wasLastStepPassedOver()) << "the user hears that nothing was undone";
    EXPECT_TRUE (executor.getLastStepFailure().isNotEmpty());
    EXPECT_FLOAT_EQ (a->getVolumeDb(), -6.0f) << "nothing else is undone in its place";
    EXPECT_EQ (executor.getUndoDescription(), "Set track property");

    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (executor.getLastStepFailure().isEmpty());
    EXPECT_FLOAT_EQ (a->getVolumeDb(), 0.0f);

    // The clip back where the move left it: the redos bring the history up to it, the move's
    // redo changing nothing (it was never undone), and its undo now moves the clip back.
    a->addClip (std::make_unique<Clip> (Clip::fromValueTree (saved)));
    EXPECT_TRUE (executor.redo());
    EXPECT_TRUE (executor.redo());
    EXPECT_DOUBLE_EQ (a->getClip (clipId)->getRange().startBeat, 2.0);
    EXPECT_TRUE (executor.undo());
    EXPECT_TRUE (executor.getLastStepFailure().isEmpty());
    EXPECT_DOUBLE_EQ (a->getClip (clipId)->getRange().startBeat, 0.0);
}

TEST_F (ActionTest, MarkerAndSectionActions)
{
    auto* lane = project.getMarkerTrack();
    Marker verse ("Verse", 8.0, 4.0, juce::Colours::blue);
    verse.setId (juce::Uuid());
    const auto verseId = verse.getId();

    ASSERT_TRUE (executor.perform (std::make_unique<AddMarkerAction> (project, verse.toValueTree())));
    ASSERT_TRUE (executor.perform (std::make_unique<MoveMarkerAction> (project, verseId, 8.0, 12.0)));
    ASSERT_TRUE (executor.perform (std::make_unique<ResizeMarkerAction> (project, verseId, 4.0, 0.0)));
    ASSERT_TRUE (executor.perform (std::make_unique<RenameMarkerAction> (project, verseId, "Verse", "V1")));
    EXPECT_EQ (lane->getMarker (verseId)->getName(), "V1");
    EXPECT_FALSE (lane->getMarker (verseId)->isSection());
    ASSERT_TRUE (executor.perform (std::make_unique<RemoveMarkerAction> (project, verseId)));
    EXPECT_EQ (lane->getMarker (verseId), nullptr);

    ASSERT_TRUE (executor.undo());
    ASSERT_NE (lane->getMarker (verseId), nullptr);
    ASSERT_TRUE (executor.undo());
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (lane->getMarker (verseId)->isSection());
    ASSERT_TRUE (executor.undo());
    EXPECT_DOUBLE_EQ (lane->getMarker (verseId)->getPositionInBeats(), 8.0);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (lane->getNumMarkers(), 0);

    // Section duplicate: a removed destination track is skipped; undo removes only what was added.
    auto* keep = project.addTrack ("Keep", TrackType::audio);
    auto* gone = project.addTrack ("Gone", TrackType::audio);
    Clip c1 ("c1 Copy", ClipType::audio, TimeRange { 16.0, 0, 20.0, 0 });
    Clip c2 ("c2 Copy", ClipType::audio, TimeRange { 16.0, 0, 20.0, 0 });
    Marker section ("Verse 2", 16.0, 4.0, juce::Colours::blue);
    section.setId (juce::Uuid());
    const auto goneId = gone->getId();
    project.removeTrack (goneId);

    ASSERT_TRUE (executor.perform (std::make_unique<DuplicateSectionAction> (
        project, section.toValueTree(),
        std::vector<std::pair<juce::Uuid, juce::ValueTree>> { { keep->getId(), c1.toValueTree() }, { goneId, c2.toValueTree() } })));
    EXPECT_EQ (keep->getNumClips(), 1);
    EXPECT_NE (lane->getMarker (section.getId()), nullptr);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (keep->getNumClips(), 0);
    EXPECT_EQ (lane->getMarker (section.getId()), nullptr);
}

// "Add Marker Here" makes its markers without an id: each one added gets its own, and an add
// that would repeat an id already in the lane adds nothing and says so (no undo step).
TEST_F (ActionTest, MarkersMadeWithoutAnIdEachGetTheirOwnAndARepeatedIdAddsNothing)
{
    auto* lane = project.getMarkerTrack();
    const Marker atBar3 ("Marker", 8.0, juce::Colours::yellow), atBar9 ("Marker", 32.0, juce::Colours::yellow);
    ASSERT_TRUE (atBar3.getId().isNull());

    ASSERT_TRUE (executor.perform (std::make_unique<AddMarkerAction> (project, atBar3.toValueTree())));
    ASSERT_TRUE (executor.perform (std::make_unique<AddMarkerAction> (project, atBar9.toValueTree())));
    ASSERT_EQ (lane->getNumMarkers(), 2);
    const auto first = lane->getMarker (0)->getId(), second = lane->getMarker (1)->getId();
    EXPECT_FALSE (first.isNull());
    EXPECT_FALSE (second.isNull());
    EXPECT_NE (first, second);

    EXPECT_FALSE (executor.perform (std::make_unique<AddMarkerAction> (project, lane->getMarker (0)->toValueTree())));
    EXPECT_EQ (lane->getNumMarkers(), 2);

    // Undo and redo reach each marker by the id it was given.
    ASSERT_TRUE (executor.undo());
    ASSERT_EQ (lane->getNumMarkers(), 1);
    EXPECT_EQ (lane->getMarker (0)->getId(), first);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (lane->getNumMarkers(), 0);
    ASSERT_TRUE (executor.redo());
    ASSERT_TRUE (executor.redo());
    ASSERT_EQ (lane->getNumMarkers(), 2);
    EXPECT_EQ (lane->getMarker (0)->getId(), first);
    EXPECT_EQ (lane->getMarker (1)->getId(), second);

    // Added straight from an element, a missing or repeated id is replaced as well.
    auto* copy = lane->addMarkerFromTree (lane->getMarker (1)->toValueTree());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->getId(), second);
    EXPECT_FALSE (lane->addMarkerFromTree (atBar3.toValueTree())->getId().isNull());
    EXPECT_EQ (lane->getNumMarkers(), 4);
}

TEST_F (ActionTest, AutomationPointActions)
{
    auto* t = project.addTrack ("T", TrackType::audio);
    const auto target = t->getAutomatableParameters()[0];

    ASSERT_TRUE (executor.perform (std::make_unique<AddAutomationPointAction> (project, t->getId(), target, 0.0, 0.2f)));
    ASSERT_TRUE (executor.perform (std::make_unique<AddAutomationPointAction> (project, t->getId(), target, 4.0, 0.8f)));
    auto* lane = t->getLane (target);
    ASSERT_NE (lane, nullptr);

    // Moving the first point past its neighbour re-sorts; undo moves that point back.
    ASSERT_TRUE (executor.perform (std::make_unique<MoveAutomationPointAction> (project, t->getId(), target, 0, 0.0, 0.2f, 6.0, 0.5f)));
    EXPECT_DOUBLE_EQ (lane->getPoint (1).time, 6.0);
    ASSERT_TRUE (executor.undo());
    EXPECT_DOUBLE_EQ (lane->getPoint (0).time, 0.0);
    EXPECT_FLOAT_EQ (lane->getPoint (0).value, 0.2f);

    lane->getPoint (1).curveType = AutomationCurveType::bezier;
    lane->getPoint (1).curveTension = 0.5f;
    ASSERT_TRUE (executor.perform (std::make_unique<DeleteAutomationPointAction> (project, t->getId(), target, 1)));
    EXPECT_EQ (lane->getPointCount(), 1);
    ASSERT_TRUE (executor.undo());
    ASSERT_EQ (lane->getPointCount(), 2);
    EXPECT_EQ (lane->getPoint (1).curveType, AutomationCurveType::bezier);
    EXPECT_FLOAT_EQ (lane->getPoint (1).curveTension, 0.5f);

    EXPECT_FALSE (executor.perform (std::make_unique<DeleteAutomationPointAction> (project, t->getId(), target, 7)));

    // A point that brought its lane takes the lane away when undone, and a redo brings both back;
    // an empty lane that was there before the point stays.
    const auto pan = t->getAutomatableParameters()[1];
    ASSERT_FALSE (pan.isSameTarget (target));
    ASSERT_EQ (t->getLane (pan), nullptr);
    ASSERT_TRUE (executor.perform (std::make_unique<AddAutomationPointAction> (project, t->getId(), pan, 2.0, 0.5f)));
    ASSERT_NE (t->getLane (pan), nullptr);
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (t->getLane (pan), nullptr);
    EXPECT_EQ (t->getAllLanes(), std::vector<AutomationLane*> { lane });
    ASSERT_TRUE (executor.redo());
    ASSERT_NE (t->getLane (pan), nullptr);
    EXPECT_EQ (t->getLane (pan)->getPointCount(), 1);
    ASSERT_TRUE (executor.undo());

    auto* opened = t->getOrCreateLane (pan);
    ASSERT_TRUE (executor.perform (std::make_unique<AddAutomationPointAction> (project, t->getId(), pan, 2.0, 0.5f)));
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (t->getLane (pan), opened);
    EXPECT_EQ (opened->getPointCount(), 0);
}

TEST_F (ActionTest, CrossfadesAreFoundAppliedAndUndone)
{
    auto* t = project.addTrack ("T", TrackType::audio);
    auto* first = addClip (*t, "1", ClipType::audio, 0.0, 8.0);
    auto* second = addClip (*t, "2", ClipType::audio, 6.0, 14.0);
    auto* third = addClip (*t, "3", ClipType::audio, 12.0, 20.0);
    addClip (*t, "midi", ClipType::midi, 0.0, 20.0);
    addClip (*t, "touching", ClipType::audio, 20.0, 24.0);

    const auto regions = CrossfadeManager::findOverlaps (*t);
    ASSERT_EQ (regions.size(), 2u);
    EXPECT_EQ (regions[0].firstClipId, first->getId());
    EXPECT_DOUBLE_EQ (regions[0].overlapStart, 6.0);
    EXPECT_DOUBLE_EQ (regions[0].overlapEnd, 8.0);

    project.markClean();
    ASSERT_TRUE (executor.perform (std::make_unique<UpdateTrackCrossfadesAction> (project, t->getId())));
    EXPECT_TRUE (project.isDirty());
    EXPECT_EQ (first->getAudioData()->crossfadeLinkedClipId, second->getId());
    EXPECT_TRUE (first->getAudioData()->crossfadeIsOutgoing);
    EXPECT_EQ (second->getAudioData()->crossfadeLinkedClipId, third->getId());
    EXPECT_EQ (third->getAudioData()->crossfadeLinkedClipId, second->getId());
    EXPECT_FALSE (third->getAudioData()->crossfadeIsOutgoing);

    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (first->getAudioData()->crossfadeLinkedClipId.isNull());
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (first->getAudioData()->crossfadeLinkedClipId, second->getId());

    auto aAfter = *first->getAudioData();
    aAfter.crossfadeCurveType = ClipFadeType::sCurve;
    ASSERT_TRUE (executor.perform (std::make_unique<SetCrossfadeAction> (project, first->getId(), *first->getAudioData(), aAfter,
                                                                          second->getId(), *second->getAudioData(), *second->getAudioData())));
    CrossfadeManager::updateCrossfadesForTrack (*t);
    EXPECT_EQ (first->getAudioData()->crossfadeCurveType, ClipFadeType::sCurve);
}

// The arrangement drew a crossfade mark over every overlap of two heard clips, also where no
// link made either fade: both played at full level under it. A crossfade plays, and is
// found, only where a heard clip is linked to the heard clip it overlaps.
TEST_F (ActionTest, ACrossfadePlaysOnlyWhereAHeardClipIsLinkedToTheOneItOverlaps)
{
    auto* t = project.addTrack ("T", TrackType::audio);
    auto* first = addClip (*t, "1", ClipType::audio, 0.0, 8.0);
    auto* second = addClip (*t, "2", ClipType::audio, 6.0, 14.0);
    const auto playing = [t]
    {
        juce::StringArray found;
        for (const auto& r : CrossfadeManager::findPlayingCrossfades (*t))
            found.add (t->getClip (r.firstClipId)->getName() + "-" + t->getClip (r.secondClipId)->getName() + " "
                       + juce::String (r.overlapStart) + ".." + juce::String (r.overlapEnd));
        return found.joinIntoString (", ");
    };
    EXPECT_EQ (playing(), "") << "overlapping, unlinked: both play whole";

    CrossfadeManager::updateCrossfadesForTrack (*t);
    EXPECT_EQ (playing(), "1-2 6..8");

    // Muted, a clip sounds nowhere, and the one linked to it plays on at its own level.
    second->setMuted (true);
    EXPECT_EQ (playing(), "");
    second->setMuted (false);

    // A link that names another clip, or has no length, plays no crossfade here.
    auto data = *first->getAudioData();
    data.crossfadeLinkedClipId = juce::Uuid();
    first->setAudioData (data);
    auto other = *second->getAudioData();
    other.crossfadeLength = 0.0;
    second->setAudioData (other);
    EXPECT_EQ (playing(), "");
}

TEST_F (ActionTest, AddedAndRenamedTracksTakeANameNoOtherTrackHas)
{
    project.addTrack ("Lead Vox", TrackType::audio);
    auto* keys = project.addTrack ("Keys", TrackType::midi);

    // Any road's add: a taken name (any case, a tab for a space, a control inside) is numbered;
    // a blank one is "Untitled Track".
    ASSERT_TRUE (executor.perform (std::make_unique<AddTrackAction> (project, "lead\tvox", TrackType::audio)));
    ASSERT_TRUE (executor.perform (std::make_unique<AddTrackAction> (project, "Lead Vox\a", TrackType::audio)));
    ASSERT_TRUE (executor.perform (std::make_unique<AddTrackAction> (project, "\a ", TrackType::audio)));
    EXPECT_EQ (trackNames (project), (std::vector<juce::String> { "Lead Vox", "Keys", "lead vox 2", "Lead Vox 3", "Untitled Track" }));
    ASSERT_TRUE (executor.undo());
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (trackNames (project).back(), "Untitled Track");

    // A rename onto another track's name is numbered, and its redo gives the same name; a
    // track keeps its own name in another case; a blank rename changes nothing.
    ASSERT_TRUE (executor.perform (std::make_unique<RenameTrackAction> (project, keys->getId(), "LEAD VOX")));
    EXPECT_EQ (keys->getName(), "LEAD VOX 4");
    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (keys->getName(), "Keys");
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (keys->getName(), "LEAD VOX 4");
    ASSERT_TRUE (executor.perform (std::make_unique<RenameTrackAction> (project, keys->getId(), "lead vox 4")));
    EXPECT_EQ (keys->getName(), "lead vox 4");
    EXPECT_FALSE (executor.perform (std::make_unique<RenameTrackAction> (project, keys->getId(), "\t\a")));
    EXPECT_EQ (keys->getName(), "lead vox 4");
}

// A bus's fader, pan and mute, the master bus's too, found by id: a step puts back only the
// control it moved, marks the project changed, and tells its listeners (the engine hears the
// master bus from them). A fader or pan gesture undoes as one step; mute steps never merge.
TEST_F (ActionTest, BusMixStepsSetOneControlOfTheBusTheyNameAndUndoOnlyThat)
{
    auto* master = project.getMasterBus();
    auto* drums = project.addBus ("Drums", BusType::submix);
    ChangeCounter counter (project);
    using Control = SetBusMixAction::Control;

    const struct
    {
        Bus* bus;
        Control control;
        float value, stored;
    } cases[] = {
        { master, Control::volume, -12.0f, -12.0f }, { master, Control::pan, 0.4f, 0.4f }, { master, Control::mute, 1.0f, 1.0f },
        { master, Control::pan, -3.0f, -1.0f },      { drums, Control::volume, -6.0f, -6.0f }, { drums, Control::mute, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bus->getName() + " " + juce::String ((int) c.control) + " " + juce::String (c.value));
        // Every control away from its default, so that an undo that put back more would show.
        for (auto* bus : { master, drums })
        {
            bus->setVolumeDb (-3.0f);
            bus->setPan (-0.2f);
            bus->setMuted (false);
        }
        project.markClean();
        const int before = counter.count;
        fakeNowMs += 10000;
        ASSERT_TRUE (executor.perform (std::make_unique<SetBusMixAction> (project, c.bus->getId(), c.control, c.value)));
        EXPECT_FLOAT_EQ (SetBusMixAction::read (*c.bus, c.control), c.stored);
        EXPECT_TRUE (project.isDirty());
        EXPECT_TRUE (kavrodaw::test::pumpUntil ([&] { return counter.count > before; }));

        ASSERT_TRUE (executor.undo());
        for (auto* bus : { master, drums })
        {
            EXPECT_FLOAT_EQ (bus->getVolumeDb(), -3.0f);
            EXPECT_FLOAT_EQ (bus->getPan(), -0.2f);
            EXPECT_FALSE (bus->isMuted());
        }
        ASSERT_TRUE (executor.redo());
        EXPECT_FLOAT_EQ (SetBusMixAction::read (*c.bus, c.control), c.stored);
        ASSERT_TRUE (executor.undo());
    }

    // A gesture: moves of one fader within the merge window are one step back to the start;
    // a pause, another bus or another control starts a step of its own; mutes never merge.
    master->setVolumeDb (0.0f);
    master->setMuted (false);
    undoManager.clearUndoHistory();
    const auto move = [&] (Bus& bus, Control control, float value, juce::uint32 atMs)
    {
        fakeNowMs = atMs;
        return executor.perform (std::make_unique<SetBusMixAction> (project, bus.getId(), control, value));
    };
    ASSERT_TRUE (move (*master, Control::volume, -4.0f, 100000));
    ASSERT_TRUE (move (*master, Control::volume, -8.0f, 100400));
    ASSERT_TRUE (move (*master, Control::volume, -12.0f, 100800));
    ASSERT_TRUE (move (*drums, Control::volume, -1.0f, 100900));
    ASSERT_TRUE (move (*master, Control::mute, 1.0f, 101000));
    ASSERT_TRUE (move (*master, Control::mute, 0.0f, 101100));
    EXPECT_EQ (undoManager.getUndoDescription(), "Unmute bus");
    ASSERT_TRUE (executor.undo());
    EXPECT_TRUE (master->isMuted());
    ASSERT_TRUE (executor.undo());
    EXPECT_FALSE (master->isMuted());
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (drums->getVolumeDb(), -3.0f);
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -12.0f);
    EXPECT_EQ (undoManager.getUndoDescription(), "Move fader");
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (master->getVolumeDb(), 0.0f);
    EXPECT_FALSE (undoManager.canUndo());
    ASSERT_TRUE (executor.redo());
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -12.0f);
    ASSERT_TRUE (move (*master, Control::volume, -20.0f, 200000));
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -12.0f) << "a move after a pause is a step of its own";

    // The "before" is the live value at each perform: a level another road set (a control
    // surface) between an undo and its redo is what the next undo puts back.
    ASSERT_TRUE (move (*master, Control::volume, -6.0f, 300000));
    ASSERT_TRUE (executor.undo());
    master->setVolumeDb (-9.0f);
    ASSERT_TRUE (executor.redo());
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -6.0f);
    ASSERT_TRUE (executor.undo());
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -9.0f);

    // A bus that is not there, or a level that is no number: refused, nothing recorded.
    const auto steps = undoManager.getUndoDescriptions().size();
    EXPECT_FALSE (executor.perform (std::make_unique<SetBusMixAction> (project, juce::Uuid(), Control::volume, -6.0f)));
    EXPECT_FALSE (executor.perform (std::make_unique<SetBusMixAction> (project, master->getId(), Control::volume, std::nanf (""))));
    EXPECT_FLOAT_EQ (master->getVolumeDb(), -9.0f);
    EXPECT_EQ (undoManager.getUndoDescriptions().size(), steps);

    // The master bus of a new project is another one: the old history goes with the content.
    project.createNewEmpty ("Fresh");
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_FLOAT_EQ (project.getMasterBus()->getVolumeDb(), 0.0f);
}
