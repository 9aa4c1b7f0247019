#include "ArrangementTestFixture.h"

#include "engine/transport/TransportController.h"
#include "support/DemoProject.h"
#include "support/ShotFiles.h"
#include "ui/arrangement/ClipColourPicker.h"

#include <iostream>

namespace kavrodaw::ui
{
using test::ArrangementFixture;

namespace drop_shots_tests
{
juce::File shotsFolder()
{
    return kavrodaw::test::shotsFolderFrom ("KAVRO_SHOTS_DIR", "kavro-arrangement-shots");
}

void writePng (const juce::Image& image, const juce::File& file)
{
    ASSERT_TRUE (kavrodaw::test::writePng (image, file));
    std::cout << "wrote " << file.getFullPathName() << std::endl;
}
} // namespace drop_shots_tests

/** The view over the demo song while a MIDI file and a stem are dragged over it;
    written to KAVRO_SHOTS_DIR (a folder beside the test program otherwise). */
TEST (ArrangementViewDropShots, MidiAndStemDropPreviews)
{
    test::ScopedTheme theme ("dark", 1.0f);
    const auto files = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro_shot_" + juce::Uuid().toString());
    files.createDirectory();
    {
        kavrodaw::test::DemoProjectInfo info;
        ArrangementFixture f (kavrodaw::test::makeDemoProject (&info, files));
        f.view->setSize (1400, 620);
        ArrangementViewInspector inspect (*f.view);
        inspect.setZoom (40.0, 0.0);
        f.view->layoutTimelineScrollbars();
        f.view->rebuildClipThumbnails();

        const auto keysIndex = f.project->getTrack (info.keysTrack)->getIndex();
        const auto keysY = f.view->trackYStart (keysIndex) + f.view->headerHeight() + 20;
        f.view->fileDragEnter ({ "/tmp/song.mid" }, 18 * 40, keysY);
        EXPECT_TRUE (inspect.midiTargetValid());
        EXPECT_FALSE (inspect.midiPreview().isEmpty());

        const auto stemFolder = files.getChildFile ("stems");
        stemFolder.createDirectory();
        const auto stem = kavrodaw::test::writeDemoLoop (stemFolder, 4.0);
        f.files.loadFile (stem);
        auto* description = new juce::DynamicObject();
        description->setProperty ("stemFile", stem.getFullPathName());
        description->setProperty ("stemType", 0);
        const auto vocalsIndex = f.project->getTrack (info.vocalsTrack)->getIndex();
        const juce::DragAndDropTarget::SourceDetails details (juce::var (description), nullptr,
                                                              { 4 * 40, f.view->trackYStart (vocalsIndex) + f.view->headerHeight() + 20 });
        f.view->itemDragEnter (details);
        EXPECT_TRUE (inspect.stemDragActive());
        EXPECT_EQ (inspect.dropPreview().getWidth(), 8 * 40); // 4 s at 120 BPM

        drop_shots_tests::writePng (f.view->createComponentSnapshot (f.view->getLocalBounds(), true, 1.0f),
                                    drop_shots_tests::shotsFolder().getChildFile ("arrangement-drop-previews.png"));
    }
    files.deleteRecursively();
}

TEST (ArrangementViewDropShots, ColourPickerWithAHoveredSwatch)
{
    ClipColourPickerComponent picker;
    picker.updateHover ({ 10 + 26 * 3 + 5, 44 + 26 + 5 }); // palette swatch 13
    EXPECT_EQ (picker.getHoveredIndex(), 23);
    const auto image = picker.createComponentSnapshot (picker.getLocalBounds(), true, 2.0f);
    drop_shots_tests::writePng (image, drop_shots_tests::shotsFolder().getChildFile ("clip-colour-picker.png"));
    // The hovered swatch has its white ring; a plain swatch's corner pixel is the background.
    EXPECT_GT (image.getPixelAt (2 * (10 + 26 * 3), 2 * (44 + 26 + 11)).getBrightness(), 0.6f);
}
} // namespace kavrodaw::ui
