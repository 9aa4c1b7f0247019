#include "PadSamplerTestSupport.h"

#include "../EditorTestSupport.h"
#include "app/Logger.h"
#include "stock_plugins/pad_sampler/KavroSamplerEditor.h"

namespace kavrodaw::test::pad
{
using model::KavroSamplerPlugin;
using ::kavrodaw::ui::stock_plugins::KavroSamplerEditor;
using ::kavrodaw::ui::stock_plugins::SamplerTab;

namespace
{
juce::MouseEvent eventWith (juce::Component& c, juce::Point<float> position, juce::Point<float> from, juce::ModifierKeys mods,
                            int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, from, now, clicks,
                             dragged);
}

const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

void dragWith (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
{
    c.mouseDown (eventWith (c, from, from, mods));

    for (int i = 1; i <= 8; ++i)
        c.mouseDrag (eventWith (c, from + (to - from) * ((float) i / 8.0f), from, mods, 1, true));

    c.mouseUp (eventWith (c, to, from, mods, 1, true));
}

struct SamplerEditor : EditorTest
{
    FixtureFolder folder;
    KavroSamplerPlugin plugin;
    std::unique_ptr<KavroSamplerEditor> editor;

    void SetUp() override
    {
        plugin.prepareToPlay (48000.0, 512);
        editor = std::make_unique<KavroSamplerEditor> (plugin);
    }

    void TearDown() override { editor.reset(); }

    /** Writes a PNG both into the build folder and into the worktree's shots folder. */
    void shoot (const juce::String& name)
    {
        const auto file = writeSnapshot (*editor, name);
        const auto shots = juce::File (KAVRO_TEST_OUTPUT_DIR).getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("shots");

        if (shots.isDirectory())
            file.copyFileTo (shots.getChildFile (file.getFileName()));
    }
};
} // namespace

TEST_F (SamplerEditor, LayoutAtDefaultAndMinimumSizes)
{
    ASSERT_EQ (editor->getWidth(), 1200);
    ASSERT_EQ (editor->getHeight(), 760);
    EXPECT_EQ (editor->getActiveTab(), SamplerTab::Envelope);

    struct Case { int w, h; juce::Rectangle<int> cell0, cell15, wave, velocity, tabBar, card, status; int peaks; };
    const Case cases[] = {
        { 1200, 760, { 16, 48, 59, 88 }, { 205, 324, 59, 88 }, { 298, 70, 892, 296 }, { 298, 374, 892, 44 }, { 0, 426, 1200, 32 },
          { 0, 464, 1200, 262 }, { 0, 732, 1200, 28 }, 1736 },
        { 960, 640, { 16, 48, 59, 71 }, {}, { 298, 70, 652, 230 }, {}, {}, { 0, 398, 960, 208 }, {}, 0 },
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.w, c.h);
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        EXPECT_EQ (editor->getPadCell (0).getBounds(), c.cell0);
        EXPECT_EQ (editor->getWaveformArea(), c.wave);
        EXPECT_EQ (editor->getTabContentArea(), c.card);

        if (c.peaks == 0)
            continue;

        EXPECT_EQ (editor->getPadCell (15).getBounds(), c.cell15);
        EXPECT_EQ (editor->getVelocityMapArea(), c.velocity);
        EXPECT_EQ (editor->getTabBarArea(), c.tabBar);
        EXPECT_EQ (editor->getStatusBarArea(), c.status);
        EXPECT_EQ (editor->getWavePeakCount(), c.peaks);
        EXPECT_EQ (editor->findChild ("Kit")->getBounds(), juce::Rectangle<int> (224, 6, 160, 24));
        EXPECT_EQ (editor->findChild ("Defaults")->getBounds(), juce::Rectangle<int> (392, 6, 80, 24));
        EXPECT_EQ (editor->findChild ("Bypass")->getBounds(), juce::Rectangle<int> (1120, 6, 72, 24));
        EXPECT_EQ (editor->findChild ("Mono")->getBounds(), juce::Rectangle<int> (1044, 6, 60, 24));
        EXPECT_EQ (editor->findChild ("Load")->getBounds(), juce::Rectangle<int> (1092, 42, 96, 26));
        EXPECT_EQ (editor->findChild ("SampleLabel")->getBounds(), juce::Rectangle<int> (300, 42, 784, 26));
    }
}

TEST_F (SamplerEditor, TabClicksSwitchControlsAndSlideTheUnderline)
{
    EXPECT_TRUE (editor->findChild ("Atk")->isVisible());
    EXPECT_FALSE (editor->findChild ("Cut")->isVisible());
    EXPECT_FLOAT_EQ (editor->getUnderlineX(), 208.0f);
    EXPECT_FLOAT_EQ (editor->getUnderlineWidth(), 184.0f);

    const juce::Point<float> filterTab (500.0f, 440.0f);
    editor->mouseDown (eventWith (*editor, filterTab, filterTab, left));
    EXPECT_EQ (editor->getActiveTab(), SamplerTab::Filter);
    EXPECT_FALSE (editor->findChild ("Atk")->isVisible());
    EXPECT_TRUE (editor->findChild ("Cut")->isVisible());
    EXPECT_FLOAT_EQ (editor->getUnderlineX(), 208.0f) << "the underline starts from the old tab";

    editor->tickForTest();
    EXPECT_NEAR (editor->getUnderlineX(), 208.0f + 200.0f * 0.25f, 0.01f);

    for (int i = 0; i < 40; ++i)
        editor->tickForTest();

    EXPECT_NEAR (editor->getUnderlineX(), 408.0f, 0.25f);

    // A click outside the bar changes nothing.
    const juce::Point<float> elsewhere (600.0f, 600.0f);
    editor->mouseDown (eventWith (*editor, elsewhere, elsewhere, left));
    EXPECT_EQ (editor->getActiveTab(), SamplerTab::Filter);

    const auto names = ::kavrodaw::ui::stock_plugins::samplerTabNames();

    for (int t = 0; t < 6; ++t)
    {
        const juce::Point<float> at ((float) (t * 200 + 100), 440.0f);
        editor->mouseDown (eventWith (*editor, at, at, left));
        EXPECT_EQ ((int) editor->getActiveTab(), t);

        for (int tick = 0; tick < 30; ++tick)
            editor->tickForTest();

        shoot ("pad-sampler-" + names[t].toLowerCase());
    }
}

TEST_F (SamplerEditor, PadClicksMenuKeysAndMidiLearn)
{
    plugin.loadSampleForPad (5, folder.sine ("Kick 01.wav", 60.0, 0.8f, 0.5));
    auto& cell = editor->getPadCell (5);
    const juce::Point<float> centre (20.0f, 20.0f);
    cell.mouseDown (eventWith (cell, centre, centre, left));
    EXPECT_EQ (editor->getSelectedPad(), 5);
    EXPECT_EQ (plugin.getSelectedPadIndex(), 5);
    EXPECT_EQ (editor->getFxStrip().getCurrentPad(), 5);
    EXPECT_TRUE (cell.isSelectedCell());

    // The pad menu on the right button: choke group 3 is item 403.
    std::function<void (int)> pick;
    cell.showMenu = [&] (juce::PopupMenu&, std::function<void (int)> done) { pick = std::move (done); };
    cell.mouseDown (eventWith (cell, centre, centre, right));
    ASSERT_TRUE (pick != nullptr);
    pick (403);
    EXPECT_EQ (plugin.getPadParams (5)->chokeGroup->get(), 3);

    // Keys: arrows move over the matrix, digits pick a pad, Ctrl+Z is not handled.
    struct Key { juce::KeyPress key; int expected; bool handled; };
    for (const auto& k : { Key { juce::KeyPress (juce::KeyPress::rightKey), 6, true }, Key { juce::KeyPress (juce::KeyPress::downKey), 10, true },
                           Key { juce::KeyPress (juce::KeyPress::upKey), 6, true }, Key { juce::KeyPress ('3'), 2, true },
                           Key { juce::KeyPress (juce::KeyPress::leftKey), 1, true },
                           Key { juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), 1, false } })
    {
        EXPECT_EQ (editor->keyPressed (k.key), k.handled) << k.key.getTextDescription();
        EXPECT_EQ (editor->getSelectedPad(), k.expected) << k.key.getTextDescription();
    }

    // MIDI learn on pad 5 (Ctrl+L), note 40 arrives: pad 5 answers E2.
    editor->selectPad (5);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('l', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (plugin.getMidiLearnPadIndex(), 5);
    render (plugin, 512, 512, Score().on (0, 40).asMidiAt());
    editor->tickForTest();
    EXPECT_EQ (plugin.getTriggerNoteForPad (5), 40);
    EXPECT_EQ (editor->getPadCell (5).getNoteName(), "E2");

    // Delete empties the pad without an error.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (plugin.getNumLayersForPad (5), 1);
    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadForUi (5, path, frames);
    EXPECT_EQ (path, "");
}

TEST_F (SamplerEditor, PadActivityFlashesAndDecays)
{
    plugin.loadSampleForPad (4, folder.dc ("d.wav", 0.2f, 4800));
    render (plugin, 512, 512, Score().on (0, 40, 127).on (1, 41, 1).asMidiAt());
    editor->tickForTest();
    EXPECT_NEAR (editor->getPadFlash (4), 0.85f, 1e-4f);
    EXPECT_EQ (editor->getPadFlash (5), 0.0f) << "a velocity of 0.01 or less raises no flash";

    int ticks = 1;
    while (editor->getPadFlash (4) > 0.0f && ticks < 100)
    {
        editor->tickForTest();
        ++ticks;
    }

    EXPECT_EQ (ticks, 26);
}

TEST_F (SamplerEditor, HostSelectionRetargetsTheEffectsStrip)
{
    setParam (plugin, "selected_pad", 7.0f);
    editor->tickForTest();
    EXPECT_EQ (editor->getSelectedPad(), 7);
    EXPECT_EQ (editor->getFxStrip().getCurrentPad(), 7);

    // The strip's knobs write pad 7's parameters.
    editor->getFxStrip().getKnob (0).setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (plugin.getPadParams (7)->driveAmount->get(), 0.5f, 1e-3f);
    EXPECT_EQ (plugin.getPadParams (0)->driveAmount->get(), 0.0f);
}

TEST_F (SamplerEditor, WaveformStripMarkersZoomAndInfo)
{
    plugin.loadSampleForPad (0, folder.write ("st.wav", 120000, 48000.0, 2,
                                              [] (int i, int) { return 0.5f * (float) std::sin (0.01 * i); }));
    editor->selectPad (0);
    auto& strip = editor->getWaveformStrip();
    strip.setZoom (4.0f);
    EXPECT_EQ (strip.getInfoText(), "Zoom 4.0x   48kHz   Stereo   2.50s");
    strip.resetView();

    const auto width = (float) strip.getWidth();
    auto xOf = [&] (float norm) { return norm * width; };

    // Dragging the end marker onto the start keeps a gap of 0.004.
    setParam (plugin, "p0_sample_start_norm", 0.2f);
    dragWith (strip, { xOf (1.0f) - 2.0f, 20.0f }, { xOf (0.1f), 20.0f }, left);
    EXPECT_NEAR (plugin.getPadParams (0)->sampleEndNorm->get(), 0.204f, 0.0002f);

    // Grabbing a loop marker lights "Loop".
    EXPECT_FALSE (plugin.getPadParams (0)->loopEnabled->get());
    const juce::Point<float> loopStart (xOf (0.25f), 20.0f);
    strip.mouseDown (eventWith (strip, loopStart, loopStart, left));
    EXPECT_EQ (strip.getDraggedMarker(), 2);
    strip.mouseUp (eventWith (strip, loopStart, loopStart, left));
    EXPECT_TRUE (plugin.getPadParams (0)->loopEnabled->get());
    editor->tickForTest();
    EXPECT_TRUE (static_cast<juce::ToggleButton*> (editor->findChild ("Loop"))->getToggleState()
                 || ! editor->findChild ("Loop")->isVisible());

    // Shift snaps to a zero crossing of the left channel (sin (0.01 i) crosses at multiples of 100 pi).
    dragWith (strip, loopStart, { xOf (0.1f), 20.0f }, shiftLeft);
    const auto frame = plugin.getPadParams (0)->loopStartNorm->get() * 120000.0f;
    EXPECT_NEAR (std::fmod (frame + 5.0f, 314.159f), 5.0f, 8.0f) << frame;

    shoot ("pad-sampler-waveform");
}

TEST_F (SamplerEditor, VelocityMapGrabsBoundariesWithinSixPixels)
{
    plugin.importVelocityLayersFromFolder (0, { folder.dc ("a.wav", 0.1f, 400), folder.dc ("b.wav", 0.2f, 400) });
    editor->selectPad (0);
    auto& map = editor->getVelocityMap();
    map.setSize (256, 44);

    // The boundary between 0..63 and 64..127 lies at x 128: x 123 grabs it, x 122 selects layer 0.
    dragWith (map, { 123.0f, 20.0f }, { 160.0f, 20.0f }, left);
    int lo, hi;
    plugin.getLayerVelocityRange (0, 0, lo, hi);
    EXPECT_EQ (hi, 79);
    plugin.getLayerVelocityRange (0, 1, lo, hi);
    EXPECT_EQ (lo, 80);

    plugin.setSelectedLayerForPad (0, 1);
    const juce::Point<float> at (122.0f, 20.0f);
    plugin.setLayerVelocityRange (0, 0, 0, 63);
    plugin.setLayerVelocityRange (0, 1, 64, 127);
    map.mouseDown (eventWith (map, at, at, left));
    map.mouseUp (eventWith (map, at, at, left));
    EXPECT_EQ (plugin.getSelectedLayerForPad (0), 0);
    plugin.getLayerVelocityRange (0, 0, lo, hi);
    EXPECT_EQ (hi, 63) << "a click off the boundary moves nothing";

    // A drag that would leave a layer under three velocities is ignored.
    dragWith (map, { 128.0f, 20.0f }, { 2.0f, 20.0f }, left);
    plugin.getLayerVelocityRange (0, 0, lo, hi);
    EXPECT_GE (hi - lo + 1, 3);

    // A file dropped on a layer replaces it; non-audio drops are ignored.
    map.filesDropped ({ folder.dc ("c.wav", 0.3f, 400).getFullPathName() }, 200, 20);
    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadLayerForUi (0, 1, path, frames);
    EXPECT_TRUE (path.endsWith ("c.wav"));
    EXPECT_FALSE (map.isInterestedInFileDrag ({ "/tmp/notes.txt" }));
}

TEST_F (SamplerEditor, DroppedFilesAndSampleDragsLoadIntoThePad)
{
    auto& cell = editor->getPadCell (3);
    const auto file = folder.dc ("Snare_Tight_Room_Long.wav", 0.2f, 4800);
    ASSERT_TRUE (cell.isInterestedInFileDrag ({ file.getFullPathName() }));
    cell.filesDropped ({ file.getFullPathName() }, 5, 5);
    EXPECT_EQ (editor->getSelectedPad(), 3);
    EXPECT_EQ (editor->makeStatusPadInfo(), "D#2: ...t_Room_Long");

    auto description = std::make_unique<juce::DynamicObject>();
    description->setProperty ("sampleFile", folder.dc ("clap.wav", 0.2f, 4800).getFullPathName());
    description->setProperty ("sampleName", "clap");
    juce::DragAndDropTarget::SourceDetails details (juce::var (description.release()), nullptr, {});
    auto& other = editor->getPadCell (8);
    ASSERT_TRUE (other.isInterestedInDragSource (details));
    other.itemDropped (details);
    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadForUi (8, path, frames);
    EXPECT_TRUE (path.endsWith ("clap.wav"));

    // A pad dropped on another swaps samples, layers and settings (trigger notes stay).
    setParam (plugin, "p3_pan", -0.5f);
    plugin.addLayerToPad (3);
    juce::DragAndDropTarget::SourceDetails padDrag (juce::var ("kavro-pad-3"), &cell, {});
    ASSERT_TRUE (other.isInterestedInDragSource (padDrag));
    other.itemDropped (padDrag);
    plugin.peekSampleForPadForUi (3, path, frames);
    EXPECT_TRUE (path.endsWith ("clap.wav"));
    plugin.peekSampleForPadForUi (8, path, frames);
    EXPECT_TRUE (path.endsWith ("Snare_Tight_Room_Long.wav"));
    EXPECT_EQ (plugin.getNumLayersForPad (8), 2);
    EXPECT_EQ (plugin.getNumLayersForPad (3), 1);
    EXPECT_NEAR (plugin.getPadParams (8)->pan->get(), -0.5f, 1e-3f);
    EXPECT_EQ (plugin.getTriggerNoteForPad (8), 44);
}

TEST_F (SamplerEditor, SampleLabels)
{
    struct Case { const char* path; int max; const char* expected; };
    for (const auto c : { Case { "/Samples/Drums/Kick 01.wav", 14, "Kick 01" }, Case { "Snare_Tight_Room_Long.wav", 14, "...t_Room_Long" },
                          Case { "clap.wav", 3, "...clap" }, Case { ".hidden", 14, ".hidden" }, Case { "a.b.c.wav", 14, "a.b.c" },
                          Case { "", 14, "" } })
        EXPECT_EQ (KavroSamplerEditor::formatPadSampleLabel (c.path, c.max), c.expected) << c.path;
}

TEST_F (SamplerEditor, FileChooserLoadsIntoThePadSelectedWhenItOpened)
{
    const auto file = folder.dc ("hat.wav", 0.2f, 4800);
    std::function<void (const juce::File&)> answer;
    juce::String title;
    editor->chooseFile = [&] (const juce::String& t, std::function<void (const juce::File&)> done)
    {
        title = t;
        answer = std::move (done);
    };

    editor->selectPad (2);
    editor->browseLoadSample();
    EXPECT_EQ (title, "Load sample for Pad 3");
    editor->selectPad (9);
    answer (file);

    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadForUi (2, path, frames);
    EXPECT_EQ (path, file.getFullPathName());
    plugin.peekSampleForPadForUi (9, path, frames);
    EXPECT_EQ (path, "");

    // Closed editor: the completion does nothing.
    editor->browseLoadSample();
    editor.reset();
    answer (file);
}

TEST_F (SamplerEditor, ShowsALoadedKit)
{
    const char* names[] = { "Kick", "Snare", "Clap", "Hat Closed", "Hat Open", "Tom Low", "Tom Mid", "Crash" };

    for (int i = 0; i < 8; ++i)
        plugin.loadSampleForPad (i, folder.write (juce::String (names[i]) + ".wav", 9600, 48000.0, 2, [i] (int n, int c)
        {
            const auto decay = std::exp (-(float) n / (600.0f + 300.0f * (float) i));
            return decay * (float) std::sin (0.02 * (i + 1) * n + c) * 0.8f;
        }));

    plugin.importVelocityLayersFromFolder (0, { folder.sine ("k1.wav", 60.0, 0.5f, 0.2), folder.sine ("k2.wav", 60.0, 0.7f, 0.2),
                                                folder.sine ("k3.wav", 60.0, 0.9f, 0.2) });
    setParam (plugin, "p1_choke_group", 1.0f);
    setParam (plugin, "p2_choke_group", 1.0f);
    editor->selectPad (0);
    editor->flashPad (3, 1.0f);
    editor->tickForTest();
    shoot ("pad-sampler-kit");
    EXPECT_EQ (editor->getPadCell (0).getNoteName(), "C2");
}
} // namespace kavrodaw::test::pad
