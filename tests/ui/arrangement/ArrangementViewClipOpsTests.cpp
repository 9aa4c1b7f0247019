#include "ArrangementTestFixture.h"

#include "ui/ClipPalette.h"

namespace kavrodaw::ui
{
using test::addClip;
using test::ArrangementFixture;

namespace
{
struct FiveTracks : ArrangementFixture
{
    FiveTracks()
    {
        for (int i = 0; i < 5; ++i)
            tracks.push_back (&addTrack ("T" + juce::String (i), model::TrackType::midi));
    }

    double startOf (int track, const juce::String& name) const
    {
        for (const auto& c : tracks[(size_t) track]->getClips())
            if (c->getName() == name)
                return c->getRange().startBeat;
        return -1.0;
    }

    std::vector<model::Track*> tracks;
};
} // namespace

TEST (ArrangementViewClipOps, SelectionPastesKeepTheirRelativePlaces)
{
    FiveTracks f;
    auto* a = addClip (*f.tracks[2], "a", model::ClipType::midi, 8.0, 10.0);
    auto* b = addClip (*f.tracks[4], "b", model::ClipType::midi, 6.0, 7.0);
    EXPECT_FALSE (f.view->pasteClipFromClipboard (0, 16.0)); // nothing copied yet

    auto& selection = ArrangementViewInspector (*f.view).selection();
    selection = { a->getId().toString(), b->getId().toString() };
    f.view->copySelectionToClipboard();
    EXPECT_EQ ((int) f.view->getClipClipboard().getProperty ("baseTrack"), 2);
    EXPECT_DOUBLE_EQ ((double) f.view->getClipClipboard().getProperty ("baseBeat"), 6.0);

    ASSERT_TRUE (f.view->pasteClipFromClipboard (0, 16.0));
    EXPECT_DOUBLE_EQ (f.startOf (0, "a Copy"), 18.0);
    EXPECT_DOUBLE_EQ (f.startOf (2, "b Copy"), 16.0);
    EXPECT_EQ (f.view->getSelectedClipIds().size(), 2u);
    ASSERT_EQ (f.undoNames().size(), 1) << "one paste, one undo step";
    EXPECT_EQ (f.undoNames()[0], "Paste clips");

    // At the last track only the first row fits: the other is not piled onto it, no tracks are
    // made, and the view says what found no track.
    juce::StringArray status;
    f.view->onStatusMessage = [&] (const juce::String& text) { status.add (text); };
    ASSERT_TRUE (f.view->pasteClipFromClipboard (4, 0.0));
    EXPECT_DOUBLE_EQ (f.startOf (4, "a Copy"), 2.0);
    EXPECT_EQ (f.tracks[4]->getNumClips(), 2);
    EXPECT_EQ (f.project->getNumTracks(), 5);
    ASSERT_EQ (status.size(), 1);
    EXPECT_EQ (status[0], "Pasted 1 clip; 1 MIDI clip found no MIDI or instrument track from \"T4\" down, so it was not pasted.");

    // A single copied clip lands where it is pasted.
    f.view->copyClipToClipboard (*b);
    ASSERT_TRUE (f.view->pasteClipFromClipboard (1, 3.0));
    EXPECT_DOUBLE_EQ (f.startOf (1, "b Copy"), 3.0);
}

TEST (ArrangementViewClipOps, NewMidiClipsAndDuplicates)
{
    FiveTracks f;
    f.view->createMidiClipAt (0, 2.6);
    f.view->createMidiClipAt (1, -3.0);
    f.view->createMidiClipAt (7, 0.0); // no such track
    EXPECT_DOUBLE_EQ (f.tracks[0]->getClips()[0]->getRange().startBeat, 2.5);
    EXPECT_DOUBLE_EQ (f.tracks[0]->getClips()[0]->getRange().endBeat, 6.5);
    EXPECT_DOUBLE_EQ (f.tracks[1]->getClips()[0]->getRange().startBeat, 0.0);
    f.view->createMidiClipAt (0, 10.0);
    EXPECT_EQ (f.tracks[0]->getClips()[1]->getName(), "MIDI Clip 2");

    auto* source = addClip (*f.tracks[2], "Riff", model::ClipType::midi, 4.0, 6.0);
    source->getOrCreateMidiData().addNote ({ 60, 0.8f, 0.5, 1.0, 1 });
    f.view->duplicateClip (2, *source);
    const auto* copy = f.tracks[2]->getClips()[1].get();
    EXPECT_EQ (copy->getName(), "Riff Copy");
    EXPECT_DOUBLE_EQ (copy->getRange().startBeat, 6.0);
    EXPECT_DOUBLE_EQ (copy->getRange().endBeat, 8.0);
    EXPECT_EQ (copy->getMidiData()->notes.size(), 1u);
    f.view->duplicateClip (2, *f.tracks[2]->getClips()[1]);
    EXPECT_EQ (f.tracks[2]->getClips()[2]->getName(), "Riff Copy Copy");
}

TEST (ArrangementViewClipOps, PaletteRotationIsSharedAndWraps)
{
    const auto& palette = getClipPalette();
    ASSERT_EQ (palette.size(), 42u);
    FiveTracks f;
    const auto first = nextPaletteColor();
    const auto index = (size_t) std::distance (palette.begin(), std::find (palette.begin(), palette.end(), first));
    EXPECT_EQ (f.view->getNextClipColor(), palette[(index + 1) % 42]);
    for (int i = 0; i < 40; ++i)
        (void) nextPaletteColor();
    EXPECT_EQ (nextPaletteColor(), first);
}

TEST (ArrangementViewClipOps, PromptBarCountsBarsAndHandsThePromptOn)
{
    struct Case
    {
        const char* text;
        int bars;
    };
    const Case cases[] { { "a 16 bar groove", 16 }, { "3 bars of piano", 8 }, { "32 bars then 4 bars", 32 },
                         { "4-bar loop", 4 }, { "12 BARS", 12 } };
    for (const auto& c : cases)
        EXPECT_EQ (ArrangementView::parsePromptBars (c.text, 8), c.bars) << c.text;

    FiveTracks f;
    juce::String gotText, gotTrack;
    double gotBeat = -1.0;
    int gotBars = 0;
    f.view->onClipAIPrompt = [&] (juce::String text, juce::String track, double beat, int bars)
    {
        gotText = text;
        gotTrack = track;
        gotBeat = beat;
        gotBars = bars;
    };

    f.view->showClipAIPromptBar (3, 16.0);
    ArrangementViewInspector inspect (*f.view);
    auto& bar = inspect.promptBar();
    EXPECT_EQ (bar.getParentComponent(), f.view.get());
    EXPECT_EQ (bar.getHintText(), "T3  |  beat 16.0   Enter generate  |  esc dismiss");
    bar.getPromptEditor().setText ("  dark 16 bar bassline  ");
    bar.getPromptEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    kavrodaw::test::pumpUntil ([&] { return gotText.isNotEmpty(); });
    EXPECT_EQ (gotText, "dark 16 bar bassline");
    EXPECT_EQ (gotTrack, "T3");
    EXPECT_DOUBLE_EQ (gotBeat, 16.0);
    EXPECT_EQ (gotBars, 16);
    EXPECT_FALSE (inspect.promptBarVisible());
}

TEST (ArrangementViewClipOps, CrossfadeRegionsAndTheEditorPlacement)
{
    ArrangementFixture f;
    auto& track = f.addTrack ("Audio", model::TrackType::audio);
    addClip (track, "a", model::ClipType::audio, 0.0, 4.0);
    addClip (track, "b", model::ClipType::audio, 3.0, 8.0);
    f.view->layoutTimelineScrollbars();

    EXPECT_TRUE (f.view->crossfadeRegionAtPosition (60, 60).has_value()); // beat 3: on the edge counts
    EXPECT_TRUE (f.view->crossfadeRegionAtPosition (80, 60).has_value());
    EXPECT_FALSE (f.view->crossfadeRegionAtPosition (100, 60).has_value());
    EXPECT_FALSE (f.view->crossfadeRegionAtPosition (70, 300).has_value());

    int made = 0;
    f.view->createCrossfadeEditor = [&] (const model::CrossfadeRegion&, std::function<void()>)
    {
        ++made;
        return std::make_unique<juce::Component>();
    };
    const auto region = *f.view->crossfadeRegionAtPosition (70, 60);
    f.view->showCrossfadeEditor (region, 150, 100);
    ASSERT_NE (f.view->getCrossfadeEditor(), nullptr);
    EXPECT_EQ (f.view->getCrossfadeEditor()->getBounds(), juce::Rectangle<int> (0, 0, 400, 250));
    f.view->showCrossfadeEditor (region, 900, 500); // replaces the open one
    EXPECT_EQ (made, 2);
    EXPECT_EQ (f.view->getCrossfadeEditor()->getBounds(), juce::Rectangle<int> (600, 240, 400, 250));
    f.view->dismissCrossfadeEditor();
    EXPECT_EQ (f.view->getCrossfadeEditor(), nullptr);
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
TEST (ArrangementViewClipOps, SectionDuplicatesGetFreeNamesAndUndoAsOneStep)
{
    test::ArrangementFixture f;
    auto& track = f.addTrack ("Keys", model::TrackType::midi);
    auto* clip = test::addClip (track, "Riff", model::ClipType::midi, 8.0, 12.0);
    auto* markers = f.project->getMarkerTrack();
    markers->addSection ("Verse", 8.0, 8.0, juce::Colours::blue);
    markers->addMarker ("Verse 2", 40.0, juce::Colours::blue);
    const auto before = f.tracksXml();

    ArrangementView::SectionDuplicate section;
    section.active = true;
    section.sectionStart = 8.0;
    section.sectionLength = 8.0;
    section.colour = juce::Colours::blue;
    section.name = "Verse";
    section.clips.emplace_back (track.getId(), clip->toValueTree().createCopy());

    f.view->commitSectionDuplicate (section, 8.0005); // no real move
    EXPECT_EQ (track.getNumClips(), 1);

    f.view->commitSectionDuplicate (section, 24.0);
    ASSERT_EQ (track.getNumClips(), 2);
    const auto* copy = track.getClips()[1].get();
    EXPECT_EQ (copy->getName(), "Riff Copy");
    EXPECT_NE (copy->getId(), clip->getId());
    EXPECT_DOUBLE_EQ (copy->getRange().startBeat, 24.0);
    EXPECT_DOUBLE_EQ (copy->getRange().endBeat, 28.0);
    EXPECT_NE (f.view->findMarkerByName ("Verse 3"), nullptr);
    ASSERT_EQ (f.undoNames().size(), 1);
    EXPECT_EQ (f.undoNames()[0], "Duplicate section");

    ASSERT_TRUE (f.undo.undo());
    EXPECT_EQ (f.tracksXml(), before);
    EXPECT_EQ (f.view->findMarkerByName ("Verse 3"), nullptr);
    EXPECT_NE (f.view->findMarkerByName ("Verse 2"), nullptr);
}
} // namespace kavrodaw::ui
