#include "ArrangementTestFixture.h"

#include "app/HotkeyManager.h"
#include "engine/transport/TransportController.h"
#include "model/ClipActions.h"
#include "model/TrackActions.h"
#include "support/TempAppData.h"

namespace kavrodaw::ui
{
using test::addClip;
using test::ArrangementFixture;

namespace keys_tests
{
juce::KeyPress keyFor (int command) { return HotkeyManager::getInstance().getKeyForCommand (command); }

/** A fixture whose shortcut table holds the defaults and whose settings live in a temp folder. */
struct KeysFixture : ArrangementFixture
{
    KeysFixture() { HotkeyManager::getInstance().registerDefaults(); }
    ~KeysFixture() { HotkeyManager::getInstance().resetAllToDefaults(); }

    bool press (int command) { return view->keyPressed (keyFor (command)); }

    kavrodaw::test::TempAppData appData;
    ArrangementViewInspector inspect { *view };
};
} // namespace keys_tests

using keys_tests::keyFor;
using keys_tests::KeysFixture;

TEST (ArrangementViewKeys, ToolKeysAndEscapeFollowTheTable)
{
    KeysFixture f;
    ASSERT_TRUE (f.press (HotkeyCommand::cutTool));
    EXPECT_EQ (f.view->getToolMode(), ArrangementView::ToolMode::Cut);
    EXPECT_TRUE (f.inspect.cutToolButton().getToggleState());

    EXPECT_TRUE (f.view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (f.view->getToolMode(), ArrangementView::ToolMode::Select);
    EXPECT_TRUE (f.inspect.selectToolButton().getToggleState());

    // Escape in the select tool goes on (and nothing takes it).
    EXPECT_FALSE (f.view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

    // Command+C is copy, not the cut tool: with nothing selected nobody takes it.
    EXPECT_FALSE (f.view->keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (f.view->getToolMode(), ArrangementView::ToolMode::Select);

    // A rebound key applies, the old one no longer does.
    HotkeyManager::getInstance().setUserOverride (HotkeyCommand::cutTool, juce::KeyPress ('k'));
    EXPECT_FALSE (f.view->keyPressed (juce::KeyPress ('c')));
    EXPECT_TRUE (f.view->keyPressed (juce::KeyPress ('k')));
    EXPECT_EQ (f.view->getToolMode(), ArrangementView::ToolMode::Cut);

    int aiToggles = 0;
    f.view->onToggleAIPanel = [&] { ++aiToggles; };
    EXPECT_TRUE (f.press (HotkeyCommand::toggleAIPanel));
    EXPECT_EQ (aiToggles, 1);
    EXPECT_FALSE (f.view->isMarkerLaneVisible());
    EXPECT_TRUE (f.press (HotkeyCommand::toggleMarkerLane));
    EXPECT_TRUE (f.view->isMarkerLaneVisible());
}

TEST (ArrangementViewKeys, ZoomKeysZoomAndGoBack)
{
    KeysFixture f;
    f.addTrack ("A", model::TrackType::midi);
    addClip (*f.project->getTrackByIndex (0), "long", model::ClipType::midi, 0.0, 400.0);
    f.inspect.setZoom (20.0, 0.0);

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (f.press (HotkeyCommand::zoomIn));
    EXPECT_NEAR (f.view->getPixelsPerBeat(), 41.472, 1.0e-9);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (f.press (HotkeyCommand::zoomBack));
    EXPECT_NEAR (f.view->getPixelsPerBeat(), 20.0, 1.0e-9);

    // Command with the zoom key is not a zoom.
    const auto commandZoom = juce::KeyPress (keyFor (HotkeyCommand::zoomIn).getKeyCode(), juce::ModifierKeys::commandModifier, 0);
    f.view->keyPressed (commandZoom);
    EXPECT_NEAR (f.view->getPixelsPerBeat(), 20.0, 1.0e-9);

    ASSERT_TRUE (f.press (HotkeyCommand::zoomOut));
    EXPECT_NEAR (f.view->getPixelsPerBeat(), 20.0 / 1.2, 1.0e-9);
}

TEST (ArrangementViewKeys, ZoomToSelectionFramesTheClipsWithPadding)
{
    KeysFixture f;
    auto& track = f.addTrack ("A", model::TrackType::midi);
    auto* clip = addClip (track, "c", model::ClipType::midi, 8.0, 12.0);
    addClip (track, "far", model::ClipType::midi, 200.0, 204.0);
    f.inspect.setViewport (1000, 400);

    // Empty selection: the key goes on ("z" is not taken by later handlers).
    EXPECT_FALSE (f.press (HotkeyCommand::zoomToSelection));

    f.inspect.selection() = { clip->getId().toString() };
    ASSERT_TRUE (f.press (HotkeyCommand::zoomToSelection));
    EXPECT_NEAR (f.view->getPixelsPerBeat(), 1000.0 / 5.2, 1.0e-9);
    EXPECT_NEAR (f.view->getPixelsPerBeat(), 192.3, 0.05);
    EXPECT_NEAR (f.view->getHorizontalOffsetBeats(), 7.4, 1.0e-9);

    // Gone clips: one history entry, nothing else.
    const auto history = f.view->getZoomHistorySize();
    f.inspect.selection() = { juce::Uuid().toString() };
    EXPECT_TRUE (f.press (HotkeyCommand::zoomToSelection));
    EXPECT_EQ (f.view->getZoomHistorySize(), history + 1);
    EXPECT_NEAR (f.view->getHorizontalOffsetBeats(), 7.4, 1.0e-9);
}

TEST (ArrangementViewKeys, TrackHeightsSectionsAndPlayheadJumps)
{
    KeysFixture f;
    for (int i = 0; i < 12; ++i)
        f.addTrack ("T" + juce::String (i), model::TrackType::audio);
    f.inspect.setViewport (1000, 400);
    ASSERT_TRUE (f.press (HotkeyCommand::optimizeTrackHeight));
    for (const auto& t : f.project->getTracks())
        EXPECT_EQ (t->getHeight(), 40);

    auto* markers = f.project->getMarkerTrack();
    markers->addMarkerFromTree (model::Marker ("Verse", 0.0, 8.0, juce::Colours::red).toValueTree());
    markers->addMarkerFromTree (model::Marker ("Chorus", 8.0, 8.0, juce::Colours::blue).toValueTree());
    auto* transport = f.engine.getTransportController();
    ASSERT_NE (transport, nullptr);

    struct Case { double from; int command; double to; };
    const Case cases[] {
        { 8.05, HotkeyCommand::jumpToPrevSection, 0.0 },  // just after a start: the one before
        { 12.0, HotkeyCommand::jumpToPrevSection, 8.0 },
        { 4.0, HotkeyCommand::jumpToNextSection, 8.0 },   // inside a section: its end
        { 20.0, HotkeyCommand::jumpToNextSection, 20.0 }, // after the last: stays
    };
    for (const auto& c : cases)
    {
        transport->setPosition (c.from);
        EXPECT_TRUE (f.press (c.command));
        EXPECT_NEAR (transport->getPositionBeats(), c.to, 1.0e-9) << "from " << c.from;
    }

    transport->setPosition (2.0);
    f.inspect.setZoom (20.0, 30.0); // 1000 px: 50 visible beats
    EXPECT_TRUE (f.press (HotkeyCommand::scrollToPlayhead));
    EXPECT_EQ (f.view->getHorizontalOffsetBeats(), 0.0);

    EXPECT_TRUE (f.press (HotkeyCommand::jumpToStart));
    EXPECT_EQ (transport->getPositionBeats(), 0.0);
}

TEST (ArrangementViewKeys, SplitAtPlayheadIsOneUndoStep)
{
    KeysFixture f;
    auto& track = f.addTrack ("Keys", model::TrackType::instrument);
    auto* clip = addClip (track, "Riff", model::ClipType::midi, 0.0, 8.0);
    model::MidiNote crossing;
    crossing.noteNumber = 60;
    crossing.startBeat = 3.0;
    crossing.lengthBeats = 3.0;
    model::MidiNote endsAtSplit;
    endsAtSplit.noteNumber = 62;
    endsAtSplit.startBeat = 2.0;
    endsAtSplit.lengthBeats = 2.0;
    clip->getMidiData()->notes = { endsAtSplit, crossing };
    const auto before = f.tracksXml();

    f.inspect.selection() = { clip->getId().toString() };
    f.engine.getTransportController()->setPosition (4.0);
    ASSERT_TRUE (f.press (HotkeyCommand::splitAtPlayhead));

    ASSERT_EQ (track.getNumClips(), 2);
    const auto* left = track.getClip (clip->getId());
    EXPECT_EQ (left->getRange().endBeat, 4.0);
    ASSERT_EQ (left->getMidiData()->notes.size(), 2u);
    EXPECT_EQ (left->getMidiData()->notes[0].lengthBeats, 2.0); // ends at the split: whole
    EXPECT_NEAR (left->getMidiData()->notes[1].lengthBeats, 1.0, 1.0e-9);
    const auto* right = track.getClips().back().get();
    EXPECT_EQ (right->getName(), "Riff (R)");
    ASSERT_EQ (right->getMidiData()->notes.size(), 1u);
    EXPECT_NEAR (right->getMidiData()->notes[0].startBeat, 0.0, 1.0e-9);
    EXPECT_NEAR (right->getMidiData()->notes[0].lengthBeats, 2.0, 1.0e-9);

    EXPECT_EQ (f.undoNames()[0], "Split clip");
    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);
}

// On the bar grid a nudge moves each clip one bar of the meter map: 3/4 to beat 6, 4/4 after.
TEST (ArrangementViewKeys, NudgesOnTheBarGridMoveByTheBarsOfTheMeterMap)
{
    KeysFixture f;
    f.project->getTempoMap().setTimeSignature (3, 4);
    f.project->getTempoMap().addTempoChange ({ 6.0, 120.0, 4, 4 });
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    auto* a = addClip (track, "a", model::ClipType::audio, 3.0, 4.0);
    auto* b = addClip (track, "b", model::ClipType::audio, 7.5, 8.0);
    const auto aId = a->getId(), bId = b->getId();
    f.inspect.setSnapIndex (0);
    f.inspect.selection() = { aId.toString(), bId.toString() };

    const struct
    {
        int command;
        double aStart, bStart;
    } steps[] {
        { HotkeyCommand::nudgeClipRight, 6.0, 11.5 }, // a to the 4/4 bar line; b a 4/4 bar on
        { HotkeyCommand::nudgeClipLeft, 3.0, 7.5 },
        { HotkeyCommand::nudgeClipLeft, 0.0, 4.5 },   // b 1.5 beats into the 3/4 bar at 3
    };
    for (const auto& s : steps)
    {
        ASSERT_TRUE (f.press (s.command));
        EXPECT_DOUBLE_EQ (track.getClip (aId)->getRange().startBeat, s.aStart);
        EXPECT_DOUBLE_EQ (track.getClip (bId)->getRange().startBeat, s.bStart);
        EXPECT_DOUBLE_EQ (track.getClip (bId)->getRange().getLengthBeats(), 0.5);
    }
}

TEST (ArrangementViewKeys, AnUndoOfASplitWhoseHalfIsGoneIsPassedOverAndTheEarlierHistoryStaysWithinReach)
{
    KeysFixture f;
    auto& track = f.addTrack ("Keys", model::TrackType::instrument);
    auto* clip = addClip (track, "Riff", model::ClipType::midi, 0.0, 8.0);
    const auto clipId = clip->getId();

    ASSERT_TRUE (f.executor.perform (std::make_unique<model::SetTrackPropertyAction> (*f.project, track,
                                                                                      model::SetTrackPropertyAction::mute, 1.0)));
    f.inspect.selection() = { clipId.toString() };
    f.engine.getTransportController()->setPosition (4.0);
    ASSERT_TRUE (f.press (HotkeyCommand::splitAtPlayhead));
    ASSERT_EQ (track.getNumClips(), 2);
    const auto rightId = track.getClips().back()->getId();
    ASSERT_EQ (f.undoNames().size(), 2);

    // The left half goes by another road, so the split's undo cannot put it back: what it
    // had done is taken back, and the undo passes over the split without touching the mute.
    const auto leftTree = track.getClip (clipId)->toValueTree().createCopy();
    track.removeClip (clipId);
    ASSERT_TRUE (f.executor.undo());
    EXPECT_TRUE (f.executor.wasLastStepPassedOver());
    EXPECT_TRUE (f.executor.getLastStepFailure().isNotEmpty());
    EXPECT_EQ (f.undoNames().size(), 1);
    EXPECT_NE (track.getClip (rightId), nullptr);
    EXPECT_TRUE (track.isMuted());

    // With the half back, the split's redo (which changes nothing: it was never undone), then
    // its undo and the earlier mute's, in turn.
    track.addClip (std::make_unique<model::Clip> (model::Clip::fromValueTree (leftTree)));
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (track.getNumClips(), 2);
    ASSERT_TRUE (f.executor.undo());
    EXPECT_TRUE (f.executor.getLastStepFailure().isEmpty());
    EXPECT_EQ (track.getNumClips(), 1);
    EXPECT_EQ (track.getClip (clipId)->getRange().endBeat, 8.0);
    ASSERT_TRUE (f.executor.undo());
    EXPECT_FALSE (track.isMuted());
}

TEST (ArrangementViewKeys, ClipEditKeysEditThroughUndo)
{
    KeysFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    auto* a = addClip (track, "a", model::ClipType::audio, 0.5, 2.5);
    auto* b = addClip (track, "b", model::ClipType::audio, 4.0, 5.0);
    const auto aId = a->getId(), bId = b->getId();
    f.inspect.setSnapIndex (2); // 1 beat

    // Nothing selected: copy, cut, duplicate and nudges are not handled.
    for (const auto command : { HotkeyCommand::copySelection, HotkeyCommand::cutSelection, HotkeyCommand::duplicateSelection,
                                HotkeyCommand::nudgeClipLeft })
        EXPECT_FALSE (f.press (command)) << command;

    f.inspect.selection() = { aId.toString(), bId.toString() };
    const auto original = f.tracksXml();

    struct Case { int command; double aStart; bool muted; bool reversed; const char* undoName; };
    const Case cases[] {
        { HotkeyCommand::nudgeClipLeft, 0.0, false, false, "Nudge clip" },     // 0.5 - 1 stops at 0
        { HotkeyCommand::nudgeClipRightBeat, 1.0, false, false, "Nudge clip" },
        { HotkeyCommand::toggleMuteClip, 1.0, true, false, "Mute clip" },
        { HotkeyCommand::reverseAudioClip, 1.0, true, true, "Reverse clip" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (f.press (c.command));
        const auto* clipA = track.getClip (aId);
        EXPECT_NEAR (clipA->getRange().startBeat, c.aStart, 1.0e-9);
        EXPECT_NEAR (clipA->getRange().getLengthBeats(), 2.0, 1.0e-9);
        EXPECT_EQ (clipA->isMuted(), c.muted);
        EXPECT_EQ (clipA->getAudioData()->reversed, c.reversed);
        EXPECT_EQ (f.undoNames()[0], juce::String (c.undoName));
    }
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), original);

    // Backspace with Shift does not delete; without it, it does, one step per clip.
    EXPECT_FALSE (f.view->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (f.view->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (track.getNumClips(), 0);
    EXPECT_TRUE (f.view->getSelectedClipIds().empty());
    f.executor.undo();
    f.executor.undo();
    EXPECT_EQ (track.getNumClips(), 2);

    // Select all, copy, paste at the playhead.
    ASSERT_TRUE (f.press (HotkeyCommand::selectAllClips));
    EXPECT_EQ (f.view->getSelectedClipIds().size(), 2u);
    ASSERT_TRUE (f.press (HotkeyCommand::copySelection));
    f.engine.getTransportController()->setPosition (16.0);
    ASSERT_TRUE (f.press (HotkeyCommand::pasteSelection));
    EXPECT_EQ (track.getNumClips(), 4);

    // Cut removes the selection into the clipboard.
    ASSERT_TRUE (f.press (HotkeyCommand::selectAllClips));
    ASSERT_TRUE (f.press (HotkeyCommand::cutSelection));
    EXPECT_EQ (track.getNumClips(), 0);
    EXPECT_EQ (f.view->getClipClipboard().getNumChildren(), 4);
}

// Duplicating a selection is one gesture and one undo step, however many clips it copies; the
// edit before it stays.
TEST (ArrangementViewKeys, DuplicatingSeveralClipsIsOneUndoStep)
{
    KeysFixture f;
    auto& audio = f.addTrack ("Audio", model::TrackType::audio);
    auto& keys = f.addTrack ("Keys", model::TrackType::midi);
    auto* a = addClip (audio, "a", model::ClipType::audio, 0.0, 2.0);
    auto* b = addClip (audio, "b", model::ClipType::audio, 4.0, 5.0);
    auto* c = addClip (keys, "c", model::ClipType::midi, 1.0, 3.0);
    ASSERT_TRUE (f.executor.perform (std::make_unique<model::AddClipAction> (*f.project, keys.getId(),
                                                                           model::Clip ("before", model::ClipType::midi, { 8.0, 0, 9.0, 0 }).toValueTree())));
    const auto before = f.tracksXml();
    const auto steps = f.undoNames().size();

    f.inspect.selection() = { a->getId().toString(), b->getId().toString(), c->getId().toString() };
    ASSERT_TRUE (f.press (HotkeyCommand::duplicateSelection));
    EXPECT_EQ (audio.getNumClips() + keys.getNumClips(), 7);
    EXPECT_EQ (f.view->getSelectedClipIds().size(), 3u) << "the copies are selected";
    ASSERT_EQ (f.undoNames().size(), steps + 1) << f.undoNames().joinIntoString (", ");
    EXPECT_EQ (f.undoNames()[0], "Duplicate clips");

    ASSERT_TRUE (f.executor.undo());
    EXPECT_EQ (f.tracksXml(), before);
    ASSERT_TRUE (f.executor.redo());
    EXPECT_EQ (audio.getNumClips() + keys.getNumClips(), 7);
}

TEST (ArrangementViewKeys, GridSnapAndTrackKeys)
{
    KeysFixture f;
    f.inspect.setSnapIndex (5);
    EXPECT_TRUE (f.press (HotkeyCommand::narrowGrid)); // finest already: handled, unchanged
    EXPECT_EQ (f.view->getSnapGridIndex(), 5);
    EXPECT_TRUE (f.press (HotkeyCommand::widenGrid));
    EXPECT_EQ (f.view->getSnapGridIndex(), 4);
    EXPECT_EQ (f.view->getSnapGridBeats(), 0.25);
    f.inspect.setSnapIndex (0);
    EXPECT_TRUE (f.press (HotkeyCommand::widenGrid));
    EXPECT_EQ (f.view->getSnapGridIndex(), 0);

    EXPECT_TRUE (f.press (HotkeyCommand::toggleSnap));
    EXPECT_EQ (f.inspect.snapButton().getButtonText(), "Snap: OFF");

    EXPECT_TRUE (f.press (HotkeyCommand::addMIDITrack));
    ASSERT_EQ (f.project->getNumTracks(), 1);
    EXPECT_EQ (f.project->getTrackByIndex (0)->getName(), "MIDI 1");
    EXPECT_EQ (f.undoNames()[0], "Add track");

    // "New MIDI Clip" before any press: first track, beat 0.
    EXPECT_TRUE (f.press (HotkeyCommand::newMIDIClip));
    ASSERT_EQ (f.project->getTrackByIndex (0)->getNumClips(), 1);
    EXPECT_EQ (f.project->getTrackByIndex (0)->getClips()[0]->getRange().startBeat, 0.0);
    EXPECT_FALSE (f.view->keyPressed (juce::KeyPress (keyFor (HotkeyCommand::newMIDIClip).getKeyCode(),
                                                      juce::ModifierKeys::shiftModifier, 0)));

    int quantizeToggles = 0;
    EXPECT_FALSE (f.press (HotkeyCommand::toggleRecordQuantize)); // no receiver: passes up
    f.view->onToggleRecordQuantize = [&] { ++quantizeToggles; };
    EXPECT_TRUE (f.press (HotkeyCommand::toggleRecordQuantize));
    EXPECT_EQ (quantizeToggles, 1);
}
// Ctrl+V pastes at the playhead, not where the last right-click was; a second Ctrl+V
// stacks no identical clip, and a paste that adds nothing says why.
TEST (ArrangementViewKeys, KeyboardPastePastesAtThePlayheadAndSaysWhyWhenNothingIsAdded)
{
    KeysFixture f;
    auto& first = f.addTrack ("Keys", model::TrackType::midi);
    auto& second = f.addTrack ("Bass", model::TrackType::midi);
    auto* riff = addClip (first, "Riff", model::ClipType::midi, 0.0, 4.0);
    riff->getMidiData()->addNote ({ 60, 0.8f, 0.0, 1.0, 1 });
    juce::StringArray status;
    f.view->onStatusMessage = [&] (const juce::String& text) { status.add (text); };
    auto& transport = *f.engine.getTransportController();

    ASSERT_TRUE (f.press (HotkeyCommand::pasteSelection)) << "handled, to say why nothing came";
    ASSERT_EQ (status.size(), 1);
    EXPECT_EQ (status[0], "Nothing to paste: copy a clip first.");

    f.inspect.selection() = { riff->getId().toString() };
    ASSERT_TRUE (f.press (HotkeyCommand::copySelection));

    // A right-click at beat 10 of the second track sets the menu's place; the playhead is at 4.
    f.inspect.setContext (1, 10.0);
    transport.setPosition (4.0);
    ASSERT_TRUE (f.press (HotkeyCommand::pasteSelection));
    ASSERT_EQ (second.getNumClips(), 1);
    EXPECT_DOUBLE_EQ (second.getClips()[0]->getRange().startBeat, 4.0);
    const auto steps = f.undoNames().size();

    ASSERT_TRUE (f.press (HotkeyCommand::pasteSelection));
    EXPECT_EQ (second.getNumClips(), 1) << "no identical clip stacked on the first";
    EXPECT_EQ (f.undoNames().size(), steps);
    ASSERT_EQ (status.size(), 2);
    EXPECT_EQ (status[1], "Nothing pasted: the same clip is already there.");

    // A click in the ruler moves the playhead and leaves no track under the pointer:
    // the paste still goes to the playhead, on the track the clip was copied from.
    KeysFixture g;
    auto& only = g.addTrack ("Keys", model::TrackType::midi);
    auto* clip = addClip (only, "Riff", model::ClipType::midi, 0.0, 4.0);
    g.inspect.selection() = { clip->getId().toString() };
    ASSERT_TRUE (g.press (HotkeyCommand::copySelection));
    const juce::Point<int> inRuler { g.view->xAtBeat (12.0), g.view->rulerHeight() / 2 };
    g.view->mouseDown (g.event (inRuler, juce::ModifierKeys::leftButtonModifier, 1, inRuler));
    g.view->mouseUp (g.event (inRuler, {}, 1, inRuler));
    ASSERT_EQ (g.inspect.contextTrack(), -1);
    const auto playhead = g.engine.getTransportController()->getPositionBeats();
    ASSERT_GT (playhead, 8.0);
    ASSERT_TRUE (g.press (HotkeyCommand::pasteSelection));
    ASSERT_EQ (only.getNumClips(), 2);
    EXPECT_DOUBLE_EQ (only.getClips()[1]->getRange().startBeat, playhead);
}

// Stopped and idle, the playhead line stays at the transport's beat through every zoom and
// scroll, and the frame callback stays gone.
TEST (ArrangementViewKeys, AnIdlePlayheadFollowsZoomAndScroll)
{
    KeysFixture f;
    auto& track = f.addTrack ("A", model::TrackType::midi);
    addClip (track, "long", model::ClipType::midi, 0.0, 400.0);
    f.view->layoutTimelineScrollbars();
    auto& inspect = f.inspect;
    auto* transport = f.engine.getTransportController();
    ASSERT_NE (transport, nullptr);
    transport->setPosition (8.0);
    transport->dispatchPendingMessages();
    for (int i = 0; i < 40 && inspect.frameCallbackAttached(); ++i)
        f.view->timerCallback();
    ASSERT_FALSE (inspect.frameCallbackAttached());
    const auto expectedX = [&] { return (float) ((8.0 - f.view->getHorizontalOffsetBeats()) * f.view->getPixelsPerBeat()); };
    ASSERT_NEAR (inspect.playheadX(), expectedX(), 0.25f);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -1.0f;
    const struct
    {
        const char* step;
        std::function<void()> take;
    } steps[] = {
        { "zoom in", [&] { EXPECT_TRUE (f.press (HotkeyCommand::zoomIn)); } },
        { "zoom in again", [&] { EXPECT_TRUE (f.press (HotkeyCommand::zoomIn)); } },
        { "zoom out", [&] { EXPECT_TRUE (f.press (HotkeyCommand::zoomOut)); } },
        { "Shift+wheel", [&] { f.view->mouseWheelMove (f.event ({ 300, 200 }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)), wheel); } },
        { "scroll to the playhead", [&] { EXPECT_TRUE (f.press (HotkeyCommand::scrollToPlayhead)); } },
        { "zoom slider", [&] { inspect.zoomSlider().setValue (0.8, juce::sendNotificationSync); } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.step);
        const auto before = std::make_pair (f.view->getPixelsPerBeat(), f.view->getHorizontalOffsetBeats());
        step.take();
        EXPECT_NE (before, std::make_pair (f.view->getPixelsPerBeat(), f.view->getHorizontalOffsetBeats())) << "the view moved";
        EXPECT_NEAR (inspect.playheadX(), expectedX(), 0.25f);
        EXPECT_EQ (inspect.playheadPixel(), (int) std::lround (expectedX()));
        EXPECT_FALSE (inspect.frameCallbackAttached()) << "nothing wakes";
    }
}

} // namespace kavrodaw::ui
