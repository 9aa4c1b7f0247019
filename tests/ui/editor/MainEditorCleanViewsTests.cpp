#include "EditorTestSupport.h"

#include "ui/arrangement/ArrangementView.h"
#include "ui/pianoroll/PianoRollView.h"

namespace kavrodaw::test
{
// Open a saved song, double-click a MIDI clip, press Escape: nothing changed, so the
// project stays clean (no "*" in the title, no question at quit) and Undo History stays empty.
TEST (MainEditorCleanViews, OpeningAndClosingThePianoRollLeavesTheProjectClean)
{
    EditorHarness h;
    h.loadDemo();
    h.editor->resized();
    auto& project = h.editor->getProject();
    ASSERT_FALSE (project.hasUnsavedChanges());

    auto* keys = project.getTrack (h.demoInfo.keysTrack);
    ASSERT_NE (keys, nullptr);
    ASSERT_GT (keys->getNumClips(), 0);
    const auto& range = keys->getClip (0)->getRange();
    int keysIndex = 0;
    while (project.getTrackByIndex (keysIndex) != keys)
        ++keysIndex;

    auto& view = *h.editor->getArrangementView();
    const juce::Point<float> at ((float) view.xAtBeat ((range.startBeat + range.endBeat) * 0.5),
                                 (float) (view.headerHeight() + view.trackYStart (keysIndex) - view.getVerticalOffset() + 30));
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (const int clicks : { 1, 2 })
    {
        const juce::MouseEvent press (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &view, &view,
                                      juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), clicks, false);
        const juce::MouseEvent release (source, at, {}, 1.0f, 0, 0, 0, 0, &view, &view, juce::Time::getCurrentTime(), at,
                                        juce::Time::getCurrentTime(), clicks, false);
        view.mouseDown (press);
        view.mouseUp (release);
    }
    // Let the piano roll's timers and the focus hand-over run before looking.
    pumpFor (150);
    (void) pumpUntil ([&] { return h.editor->getPianoRollView() != nullptr; });

    auto* pianoRoll = h.editor->getPianoRollView();
    ASSERT_NE (pianoRoll, nullptr) << "the double-click opened the piano roll";
    EXPECT_FALSE (project.hasUnsavedChanges());

    EXPECT_TRUE (pianoRoll->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    pumpFor (150);
    EXPECT_TRUE (pumpUntil ([&] { return h.editor->getPianoRollView() == nullptr; }));
    EXPECT_FALSE (project.hasUnsavedChanges());
    EXPECT_TRUE (h.editor->getSession().getUndoManager().getUndoDescriptions().isEmpty());
}
} // namespace kavrodaw::test
