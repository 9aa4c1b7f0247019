#include "LanesTestSupport.h"

#include "ui/tracks/CrossfadeEditor.h"

namespace kavrodaw::ui::test
{
namespace
{
struct CrossfadeFixture : ProjectFixture
{
    model::Track& track = add ("Drums");
    model::Clip& a = addAudioClip (track, 0.0, 8.0);
    model::Clip& b = addAudioClip (track, 6.0, 12.0);
    model::CrossfadeRegion region { a.getId(), b.getId(), 6.0, 8.0 };

    model::AudioClipData dataOf (juce::Uuid id) { return *track.getClip (id)->getAudioData(); }
    void setStored (int curve, double length)
    {
        for (auto* c : { &a, &b })
        {
            c->getAudioData()->crossfadeCurveType = (model::ClipFadeType) curve;
            c->getAudioData()->crossfadeLength = length;
        }
    }
};
} // namespace

TEST (CrossfadeEditor, OpensOnTheStoredCurveAndLength)
{
    struct Case { int stored; int selected; };
    for (const auto& c : { Case { 0, 1 }, Case { 1, 1 }, Case { 2, 2 }, Case { 3, 3 } })
    {
        SCOPED_TRACE (c.stored);
        CrossfadeFixture f;
        f.setStored (c.stored, 1.25);
        CrossfadeEditor editor (f.project, &f.executor, f.region);
        EXPECT_EQ (editor.getCurveCombo().getSelectedId(), c.selected);
        EXPECT_DOUBLE_EQ (editor.getLengthSlider().getMinimum(), 0.01);
        EXPECT_DOUBLE_EQ (editor.getLengthSlider().getMaximum(), 2.0);
        EXPECT_DOUBLE_EQ (editor.getLengthSlider().getValue(), 1.25);
    }

    CrossfadeFixture unset; // no stored length: the whole overlap
    CrossfadeEditor editor (unset.project, &unset.executor, unset.region);
    EXPECT_DOUBLE_EQ (editor.getLengthSlider().getValue(), 2.0);
    EXPECT_EQ (editor.getWidth(), 400);
    EXPECT_EQ (editor.getHeight(), 250);
}

TEST (CrossfadeEditor, CurveChoiceIsOneStepOverBothClipsAndUndoKeepsOtherEdits)
{
    CrossfadeFixture f;
    f.setStored (2, 2.0);
    CrossfadeEditor editor (f.project, &f.executor, f.region);

    // An edit made elsewhere after the editor opened.
    f.a.getAudioData()->gainDb = -6.0f;

    editor.getCurveCombo().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.dataOf (f.a.getId()).crossfadeCurveType, model::ClipFadeType::sCurve);
    EXPECT_EQ (f.dataOf (f.b.getId()).crossfadeCurveType, model::ClipFadeType::sCurve);
    EXPECT_EQ (f.undoManager.getUndoDescriptions().size(), 1);
    EXPECT_EQ (f.undoManager.getUndoDescription(), "Set crossfade");

    f.executor.undo();
    EXPECT_EQ (f.dataOf (f.a.getId()).crossfadeCurveType, model::ClipFadeType::equalPower);
    EXPECT_EQ (f.dataOf (f.b.getId()).crossfadeCurveType, model::ClipFadeType::equalPower);
    EXPECT_FLOAT_EQ (f.dataOf (f.a.getId()).gainDb, -6.0f);
}

TEST (CrossfadeEditor, ASliderDragIsOneStepAndRoundTripsThroughUndo)
{
    CrossfadeFixture f;
    f.setStored (1, 2.0);
    CrossfadeEditor editor (f.project, &f.executor, f.region);
    OnDesktop desktop (editor);
    editor.resized();
    auto& slider = editor.getLengthSlider();
    slider.setSliderStyle (juce::Slider::LinearHorizontal);

    // Drag the thumb from the right end towards the middle with real mouse events.
    const auto y = slider.getHeight() / 2;
    const auto right = slider.getWidth() - 70;
    slider.mouseDown (mouseAt (slider, { right, y }));
    for (int x = right; x > right / 2; x -= 7)
        slider.mouseDrag (mouseAt (slider, { x, y }, left(), { right, y }));
    slider.mouseUp (mouseAt (slider, { right / 2, y }, {}, { right, y }));

    const auto length = f.dataOf (f.a.getId()).crossfadeLength;
    EXPECT_LT (length, 1.9);
    EXPECT_DOUBLE_EQ (f.dataOf (f.b.getId()).crossfadeLength, length);
    EXPECT_EQ (f.undoManager.getUndoDescriptions().size(), 1);

    f.executor.undo();
    EXPECT_DOUBLE_EQ (f.dataOf (f.a.getId()).crossfadeLength, 2.0);
    EXPECT_DOUBLE_EQ (f.dataOf (f.b.getId()).crossfadeLength, 2.0);
    f.executor.redo();
    EXPECT_DOUBLE_EQ (f.dataOf (f.b.getId()).crossfadeLength, length);

    // A typed value is one step too.
    slider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (f.dataOf (f.a.getId()).crossfadeLength, 0.5);
    EXPECT_EQ (f.undoManager.getUndoDescriptions().size(), 2);
}

TEST (CrossfadeEditor, DeletedClipsAndTinyOverlapsAreHandled)
{
    CrossfadeFixture f;
    f.region.overlapEnd = 6.005;
    CrossfadeEditor tiny (f.project, &f.executor, f.region);
    EXPECT_NEAR (tiny.getLengthSlider().getValue(), 0.005, 1.0e-9);
    EXPECT_FALSE (tiny.getLengthSlider().isEnabled());

    f.region.overlapEnd = 8.0;
    CrossfadeEditor editor (f.project, &f.executor, f.region);
    f.track.removeClip (f.b.getId());
    editor.getCurveCombo().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.undoManager.getUndoDescriptions().size(), 0);

    int closed = 0;
    editor.onClose = [&] { ++closed; };
    editor.getCloseButton().triggerClick();
    kavrodaw::test::pumpUntil ([&] { return closed == 1; });
    EXPECT_EQ (closed, 1);
}

TEST (CrossfadeEditor, CurvesMeetWhereTheyShould)
{
    EXPECT_NEAR (CrossfadeEditor::curveGain (2, true, 0.5f), 0.7071f, 1.0e-3f);
    EXPECT_NEAR (CrossfadeEditor::curveGain (2, false, 0.5f), 0.7071f, 1.0e-3f);
    EXPECT_FLOAT_EQ (CrossfadeEditor::curveGain (1, true, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (CrossfadeEditor::curveGain (3, false, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (CrossfadeEditor::curveGain (1, true, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (CrossfadeEditor::curveGain (3, false, 1.0f), 1.0f);
}
} // namespace kavrodaw::ui::test
