#include "ArrangementTestFixture.h"

#include "model/ClipActions.h"
#include "support/DemoProject.h"

namespace kavrodaw::ui
{
namespace
{
/** The tracks with each track's clips in id order: an undone deletion brings a clip
    back at the end of its track's list, so list order is not compared here. */
juce::String canonicalTracks (const model::Project& project)
{
    auto tracks = project.toValueTree().getChildWithName ("Tracks").createCopy();
    for (auto track : tracks)
    {
        auto list = track.getChildWithName ("Clips");
        juce::Array<juce::ValueTree> clips;
        for (auto child : list)
            clips.add (child);
        std::sort (clips.begin(), clips.end(), [] (const juce::ValueTree& a, const juce::ValueTree& b)
                   { return a.getProperty ("id").toString() < b.getProperty ("id").toString(); });
        list.removeAllChildren (nullptr);
        for (auto& c : clips)
            list.appendChild (c, nullptr);
    }
    return tracks.toXmlString();
}
/** Seeded random gestures over the demo song, with clips deleted by "another editor"
    between mouse events: nothing may crash, and undoing everything must bring the
    tracks back exactly, redoing everything must reach the same end state. */
void runRandomGestures (int seed)
{
    SCOPED_TRACE (seed);
    test::ScopedTheme theme ("dark", 1.0f);
    kavrodaw::test::DemoProjectInfo info;
    test::ArrangementFixture f (kavrodaw::test::makeDemoProject (&info));
    f.undo.setMaxNumberOfStoredUnits (0, 100000); // keep every step
    f.view->setSize (1200, 600);
    f.view->layoutTimelineScrollbars();
    ArrangementViewInspector inspect (*f.view);
    inspect.setZoom (40.0, 0.0);
    f.view->layoutTimelineScrollbars();

    const auto initial = canonicalTracks (*f.project);
    juce::Random random (seed);
    const juce::ModifierKeys modifierChoices[] {
        juce::ModifierKeys::leftButtonModifier,
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier),
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier),
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier),
    };

    for (int round = 0; round < 500; ++round)
    {
        SCOPED_TRACE (round);
        f.view->setToolMode (random.nextInt (12) == 0 ? ArrangementView::ToolMode::Cut : ArrangementView::ToolMode::Select);
        const auto mods = modifierChoices[random.nextInt (4)];
        const juce::Point<int> down { random.nextInt (900), 34 + random.nextInt (480) };
        f.view->mouseDown (f.event (down, mods, random.nextInt (10) == 0 ? 2 : 1));

        auto at = down;
        const auto steps = random.nextInt (4);
        for (int s = 0; s < steps; ++s)
        {
            at += juce::Point<int> (random.nextInt (160) - 80, random.nextInt (120) - 60);
            if (random.nextInt (25) == 0)
            {
                // Another editor deletes a clip in the middle of the gesture.
                const auto* track = f.project->getTrackByIndex (random.nextInt (f.project->getNumTracks()));
                if (track != nullptr && track->getNumClips() > 0)
                    (void) f.executor.perform (std::make_unique<model::DeleteClipAction> (
                        *f.project, track->getClips()[(size_t) random.nextInt (track->getNumClips())]->getId()));
            }
            f.view->mouseDrag (f.event (at, mods, 1, down));
        }
        f.view->mouseUp (f.event (at, mods.withoutMouseButtons(), 1, down));

    }

    const auto final = canonicalTracks (*f.project);
    int steps = 0;
    while (f.undo.undo())
        ++steps;
    EXPECT_GT (steps, 20);
    EXPECT_EQ (canonicalTracks (*f.project), initial);
    while (f.undo.redo())
    {
    }
    EXPECT_EQ (canonicalTracks (*f.project), final);
}

} // namespace

TEST (ArrangementViewFuzz, RandomGesturesStayUndoable)
{
    for (const auto seed : { 20261213, 7, 424242, 99, 1234567 })
        runRandomGestures (seed);
}
} // namespace kavrodaw::ui
