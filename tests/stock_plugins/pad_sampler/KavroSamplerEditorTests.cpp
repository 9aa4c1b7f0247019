#include "PadSamplerTestSupport.h"

#include "../EditorTestSupport.h"
#include "app/Logger.h"
#include "stock_plugins/pad_sampler/KavroSamplerEditor.h"

namespace kavrodaw::test::pad
{
using stock::KavroSamplerPlugin;
using ::kavrodaw::stock::ui::KavroSamplerEditor;
using ::kavrodaw::stock::ui::SamplerTab;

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

    /** Writes a PNG of the editor into the build folder. */
    void shoot (const juce::String& name) { writeSnapshot (*editor, name); }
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

    const auto names = ::kavrodaw::stock::ui::samplerTabNames();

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

    // Keys: arrows move over the matrix and wrap over all 16 pads, digits pick a pad, Ctrl+Z is not handled.
    struct Key { juce::KeyPress key; int expected; bool handled; };
    const auto shift = juce::ModifierKeys::shiftModifier, command = juce::ModifierKeys::commandModifier,
               alt = juce::ModifierKeys::altModifier;
    for (const auto& k : { Key { juce::KeyPress (juce::KeyPress::rightKey), 6, true }, Key { juce::KeyPress (juce::KeyPress::downKey), 10, true },
                           Key { juce::KeyPress (juce::KeyPress::upKey), 6, true }, Key { juce::KeyPress ('3'), 2, true },
                           Key { juce::KeyPress (juce::KeyPress::leftKey), 1, true }, Key { juce::KeyPress (juce::KeyPress::upKey), 13, true },
                           Key { juce::KeyPress ('2'), 1, true }, Key { juce::KeyPress (juce::KeyPress::leftKey), 0, true },
                           Key { juce::KeyPress (juce::KeyPress::leftKey), 15, true }, Key { juce::KeyPress (juce::KeyPress::rightKey), 0, true },
                           Key { juce::KeyPress ('0'), 9, true }, Key { juce::KeyPress ('1', shift, 0), 10, true },
                           Key { juce::KeyPress ('6', shift, 0), 15, true }, Key { juce::KeyPress ('7', shift, 0), 15, false },
                           Key { juce::KeyPress ('1', command, 0), 15, false }, Key { juce::KeyPress ('4', alt, 0), 3, true },
                           Key { juce::KeyPress ('z', command, 0), 3, false } })
    {
        EXPECT_EQ (editor->keyPressed (k.key), k.handled) << k.key.getTextDescription();
        EXPECT_EQ (editor->getSelectedPad(), k.expected) << k.key.getTextDescription();
    }

    // Ctrl+L opens the sample chooser for the selected pad.
    juce::String chooserTitle;
    editor->chooseFile = [&] (const juce::String& t, std::function<void (const juce::File&)>) { chooserTitle = t; };
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('l', command, 0)));
    EXPECT_EQ (chooserTitle, "Load sample for Pad 4");

    // MIDI learn on pad 5 (menu item "MIDI Learn"), note 40 arrives: pad 5 answers E2.
    editor->selectPad (5);
    cell.mouseDown (eventWith (cell, centre, centre, right));
    pick (7);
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

    const auto width = (float) strip.getWidth() - 16.0f;
    auto xOf = [&] (float norm) { return 8.0f + norm * width; };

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
    setParam (plugin, "p0_sample_start_norm", 0.0f);
    setParam (plugin, "p0_sample_end_norm", 1.0f);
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

    // The boundary between 0..63 and 64..127 lies at x 129: x 123 grabs it, x 122 selects layer 0.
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

    // Dragged to a velocity: the lower layer keeps at least one velocity, the upper at least two.
    struct Drag { float toX; int lowerHi, upperLo; };
    for (const auto d : { Drag { map.velToX (10), 9, 10 }, Drag { map.velToX (0), 0, 1 }, Drag { 300.0f, 125, 126 } })
    {
        plugin.setLayerVelocityRange (0, 0, 0, 63);
        plugin.setLayerVelocityRange (0, 1, 64, 127);
        dragWith (map, { 129.0f, 20.0f }, { d.toX, 20.0f }, left);
        int lo0, hi0, lo1, hi1;
        plugin.getLayerVelocityRange (0, 0, lo0, hi0);
        plugin.getLayerVelocityRange (0, 1, lo1, hi1);
        EXPECT_EQ (juce::Array<int> ({ lo0, hi0, lo1, hi1 }), juce::Array<int> ({ 0, d.lowerHi, d.upperLo, 127 })) << d.toX;
        EXPECT_EQ (map.getDragBoundary(), -1);
    }

    // Two neighbours sharing only two velocities have no valid split: their boundary stays.
    plugin.setLayerVelocityRange (0, 0, 0, 0);
    plugin.setLayerVelocityRange (0, 1, 1, 1);
    dragWith (map, { map.velToX (1), 20.0f }, { 200.0f, 20.0f }, left);
    plugin.getLayerVelocityRange (0, 0, lo, hi);
    EXPECT_EQ (hi, 0);
    plugin.getLayerVelocityRange (0, 1, lo, hi);
    EXPECT_EQ (juce::Array<int> ({ lo, hi }), juce::Array<int> ({ 1, 1 }));
    plugin.setLayerVelocityRange (0, 0, 0, 63);
    plugin.setLayerVelocityRange (0, 1, 64, 127);

    // A file dropped on a layer replaces it; non-audio drops are ignored.
    map.filesDropped ({ folder.dc ("c.wav", 0.3f, 400).getFullPathName() }, 200, 20);
    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadLayerForUi (0, 1, path, frames);
    EXPECT_TRUE (path.endsWith ("c.wav"));
    EXPECT_FALSE (map.isInterestedInFileDrag ({ "/tmp/notes.txt" }));

    // The layer menu: items present only when they apply; a variation comes from the chooser.
    std::function<void (int)> pick;
    juce::StringArray texts;
    map.showMenu = [&] (juce::PopupMenu& menu, std::function<void (int)> done)
    {
        texts.clear();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                texts.add (it.getItem().text);
        pick = std::move (done);
    };
    const auto variation = folder.dc ("c2.wav", 0.3f, 400);
    editor->chooseFile = [&] (const juce::String& title, std::function<void (const juce::File&)> done)
    {
        EXPECT_EQ (title, "Add round-robin variation for Layer 2");
        done (variation);
    };
    const juce::Point<float> onLayer2 (200.0f, 20.0f);
    map.mouseDown (eventWith (map, onLayer2, onLayer2, right));
    EXPECT_EQ (texts.joinIntoString ("|"), "Add layer|Remove layer 2|Add round-robin variation...|Import velocity layers from folder...");
    pick (4);
    EXPECT_EQ (plugin.getNumRoundRobinsForLayer (0, 1), 2);
    map.mouseDown (eventWith (map, onLayer2, onLayer2, right));
    EXPECT_TRUE (texts.contains ("Remove last round-robin variation"));
    pick (5);
    EXPECT_EQ (plugin.getNumRoundRobinsForLayer (0, 1), 1);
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

    // A pad dropped on another swaps the two pads' settings; samples, layers and trigger notes stay.
    setParam (plugin, "p3_pan", -0.5f);
    plugin.addLayerToPad (3);
    auto reorder = std::make_unique<juce::DynamicObject>();
    reorder->setProperty ("padReorder", true);
    reorder->setProperty ("fromPad", 3);
    juce::DragAndDropTarget::SourceDetails padDrag (juce::var (reorder.release()), &cell, {});
    ASSERT_TRUE (other.isInterestedInDragSource (padDrag));
    EXPECT_FALSE (other.isInterestedInDragSource ({ juce::var ("some text"), nullptr, {} }));
    other.itemDropped (padDrag);
    plugin.peekSampleForPadForUi (3, path, frames);
    EXPECT_TRUE (path.endsWith ("Snare_Tight_Room_Long.wav"));
    plugin.peekSampleForPadForUi (8, path, frames);
    EXPECT_TRUE (path.endsWith ("clap.wav"));
    EXPECT_EQ (plugin.getNumLayersForPad (3), 2);
    EXPECT_NEAR (plugin.getPadParams (8)->pan->get(), -0.5f, 1e-3f);
    EXPECT_NEAR (plugin.getPadParams (3)->pan->get(), 0.0f, 1e-3f);
    EXPECT_EQ (plugin.getTriggerNoteForPad (8), 44);
    EXPECT_EQ (plugin.getTriggerNoteForPad (3), 39);
}

TEST_F (SamplerEditor, PadClipboardCopyPasteDuplicateSwapAndReset)
{
    auto* p2 = plugin.getPadParams (2);
    auto* p9 = plugin.getPadParams (9);

    // Paste before any copy does nothing.
    editor->pastePadSettings (4);
    EXPECT_FALSE (editor->getPadClipboard().hasData);

    // The pad menu offers "Paste Pad Settings" only once something was copied.
    auto& cell = editor->getPadCell (2);
    bool pasteEnabled = true;
    std::function<void (int)> pick;
    cell.showMenu = [&] (juce::PopupMenu& menu, std::function<void (int)> done)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 4)
                pasteEnabled = it.getItem().isEnabled;
        pick = std::move (done);
    };
    const juce::Point<float> centre (20.0f, 20.0f);
    cell.mouseDown (eventWith (cell, centre, centre, right));
    EXPECT_FALSE (pasteEnabled);

    setParam (plugin, "p2_attack_ms", 250.0f);
    setParam (plugin, "p2_filter_cutoff_hz", 1500.0f);
    setParam (plugin, "p2_pan", -0.4f);
    setParam (plugin, "p2_reverse", 1.0f);
    setParam (plugin, "p2_filter_type", 2.0f);
    setParam (plugin, "p2_choke_group", 5.0f);
    setParam (plugin, "p2_rr_mode", 1.0f);
    setParam (plugin, "p2_drive_amount", 0.7f); // not a pad setting: never copied
    setParam (plugin, "p9_attack_ms", 40.0f);
    setParam (plugin, "p9_lfo_target", 0.0f);

    pick (3); // "Copy Pad Settings"
    ASSERT_TRUE (editor->getPadClipboard().hasData);
    cell.mouseDown (eventWith (cell, centre, centre, right));
    EXPECT_TRUE (pasteEnabled);

    editor->pastePadSettings (4);
    auto* p4 = plugin.getPadParams (4);
    EXPECT_NEAR (p4->attackMs->get(), 250.0f, 0.1f);
    EXPECT_NEAR (p4->filterCutoffHz->get(), 1500.0f, 1.0f);
    EXPECT_NEAR (p4->pan->get(), -0.4f, 1e-3f);
    EXPECT_TRUE (p4->reverse->get());
    EXPECT_EQ (p4->filterType->getIndex(), 2);
    EXPECT_EQ (p4->chokeGroup->get(), 5);
    EXPECT_EQ (p4->rrMode->getIndex(), 1);
    EXPECT_EQ (p4->driveAmount->get(), 0.0f);
    EXPECT_EQ (p4->triggerNote->get(), 40);

    // Ctrl+D duplicates pad 15 onto pad 0 and leaves pad 15's settings in the clipboard.
    setParam (plugin, "p15_release_ms", 900.0f);
    editor->selectPad (15);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('d', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_NEAR (plugin.getPadParams (0)->releaseMs->get(), 900.0f, 0.5f);
    EXPECT_NEAR (editor->getPadClipboard().floats[4], 900.0f, 0.5f);
    EXPECT_EQ (editor->getSelectedPad(), 15);

    // Swapping a pad with itself or with pad 16 does nothing.
    const auto before = plugin.getPadParams (4)->attackMs->get();
    editor->swapPadSettings (4, 4);
    editor->swapPadSettings (3, 16);
    EXPECT_EQ (plugin.getPadParams (4)->attackMs->get(), before);
    EXPECT_NEAR (editor->getPadClipboard().floats[4], 900.0f, 0.5f);

    // Swapping 2 and 9 exchanges settings, not samples or notes, and leaves pad 2's former settings in the clipboard.
    plugin.loadSampleForPad (2, folder.dc ("two.wav", 0.2f, 4800));
    editor->swapPadSettings (2, 9);
    EXPECT_NEAR (p2->attackMs->get(), 40.0f, 0.1f);
    EXPECT_EQ (p2->lfoTarget->getIndex(), 0);
    EXPECT_NEAR (p9->attackMs->get(), 250.0f, 0.1f);
    EXPECT_EQ (p9->chokeGroup->get(), 5);
    EXPECT_NEAR (p2->driveAmount->get(), 0.7f, 1e-3f);
    EXPECT_EQ (p2->triggerNote->get(), 38);
    EXPECT_EQ (p9->triggerNote->get(), 45);
    EXPECT_NEAR (editor->getPadClipboard().floats[1], 250.0f, 0.1f);
    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadForUi (2, path, frames);
    EXPECT_TRUE (path.endsWith ("two.wav"));

    // Reset pad 7 through its menu: defaults, note 43, LFO target "Filter"; its sample stays.
    plugin.loadSampleForPad (7, folder.dc ("seven.wav", 0.2f, 4800));
    setParam (plugin, "p7_trigger_note", 60.0f);
    setParam (plugin, "p7_lfo_target", 0.0f);
    setParam (plugin, "p7_volume_db", -12.0f);
    setParam (plugin, "p7_send_reverb", 0.5f);
    auto& seven = editor->getPadCell (7);
    seven.showMenu = cell.showMenu;
    seven.mouseDown (eventWith (seven, centre, centre, right));
    pick (9);
    auto* p7 = plugin.getPadParams (7);
    EXPECT_EQ (p7->triggerNote->get(), 43);
    EXPECT_EQ (p7->lfoTarget->getIndex(), 2);
    EXPECT_EQ (p7->volumeDb->get(), 0.0f);
    EXPECT_NEAR (p7->sendReverb->get(), 0.5f, 1e-3f);
    plugin.peekSampleForPadForUi (7, path, frames);
    EXPECT_TRUE (path.endsWith ("seven.wav"));

    // "Defaults" applies the first factory kit again.
    plugin.setCurrentProgram (0);
    const auto kitAttack = plugin.getPadParams (1)->attackMs->get();
    setParam (plugin, "p1_attack_ms", 3000.0f);
    static_cast<juce::Button*> (editor->findChild ("Defaults"))->onClick();
    EXPECT_EQ (plugin.getPadParams (1)->attackMs->get(), kitAttack);
}

TEST_F (SamplerEditor, ImportVelocityLayersSortsFilesForThePadOfTheDialog)
{
    std::function<void (const juce::Array<juce::File>&)> answer;
    juce::String title;
    editor->chooseFiles = [&] (const juce::String& t, std::function<void (const juce::Array<juce::File>&)> done)
    {
        title = t;
        answer = std::move (done);
    };

    // A cancelled dialog changes nothing.
    editor->importVelocityLayersForPad (6);
    EXPECT_EQ (title, "Select audio files for velocity layers");
    EXPECT_EQ (editor->getSelectedPad(), 6);
    const auto layersBefore = plugin.getNumLayersForPad (6);
    answer ({});
    EXPECT_EQ (plugin.getNumLayersForPad (6), layersBefore);

    // Three files in any order reach pad 6 sorted by path, even with pad 1 selected meanwhile.
    const auto c = folder.dc ("c_hard.wav", 0.3f, 4800), a = folder.dc ("a_soft.wav", 0.1f, 4800), b = folder.dc ("b_mid.wav", 0.2f, 4800);
    editor->importVelocityLayersForPad (6);
    editor->selectPad (1);
    answer ({ c, a, b });
    ASSERT_EQ (plugin.getNumLayersForPad (6), 3);
    EXPECT_EQ (plugin.getNumLayersForPad (1), layersBefore);
    const char* expected[] = { "a_soft.wav", "b_mid.wav", "c_hard.wav" };

    for (int layer = 0; layer < 3; ++layer)
    {
        juce::String path;
        int frames = 0;
        plugin.peekSampleForPadLayerForUi (6, layer, path, frames);
        EXPECT_TRUE (path.endsWith (expected[layer])) << layer << " " << path;
    }

    EXPECT_EQ (plugin.getSelectedLayerForPad (6), 0);

    // The completion after the editor closed does nothing.
    editor->importVelocityLayersForPad (6);
    editor.reset();
    answer ({ a });
    EXPECT_EQ (plugin.getNumLayersForPad (6), 3);
}

TEST_F (SamplerEditor, WaveformSelectionBecomesLoopOrTrimAndZoomMenu)
{
    plugin.loadSampleForPad (0, folder.write ("sel.wav", 48000, 48000.0, 1, [] (int i, int) { return 0.5f * (float) std::sin (0.01 * i); }));
    editor->selectPad (0);
    auto& strip = editor->getWaveformStrip();
    const auto width = (float) strip.getWidth() - 16.0f;
    auto xOf = [&] (float norm) { return 8.0f + norm * width; };

    // Press at 0.5, drag to 0.3 then back to 0.4: the selection is 0.4..0.5.
    const juce::Point<float> press (xOf (0.5f), 30.0f);
    strip.mouseDown (eventWith (strip, press, press, left));
    strip.mouseDrag (eventWith (strip, { xOf (0.3f), 30.0f }, press, left, 1, true));
    strip.mouseDrag (eventWith (strip, { xOf (0.4f), 30.0f }, press, left, 1, true));
    strip.mouseUp (eventWith (strip, { xOf (0.4f), 30.0f }, press, left, 1, true));
    EXPECT_NEAR (strip.getSelectionStart(), 0.4f, 0.002f);
    EXPECT_NEAR (strip.getSelectionEnd(), 0.5f, 0.002f);

    // Ctrl+Shift+L sets the loop and switches it on; Ctrl+Shift+S trims.
    const auto cmdShift = juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier;
    EXPECT_TRUE (strip.keyPressed (juce::KeyPress ('l', cmdShift, 0)));
    auto* p0 = plugin.getPadParams (0);
    EXPECT_NEAR (p0->loopStartNorm->get(), 0.4f, 0.002f);
    EXPECT_NEAR (p0->loopEndNorm->get(), 0.5f, 0.002f);
    EXPECT_TRUE (p0->loopEnabled->get());
    EXPECT_TRUE (strip.keyPressed (juce::KeyPress ('S', cmdShift, 0)));
    EXPECT_NEAR (p0->sampleStartNorm->get(), 0.4f, 0.002f);
    EXPECT_NEAR (p0->sampleEndNorm->get(), 0.5f, 0.002f);
    shoot ("pad-sampler-waveform-selection");

    // The menu zooms to the selection, to the loop and back to full.
    std::function<void (int)> pick;
    juce::StringArray texts;
    strip.showMenu = [&] (juce::PopupMenu& menu, std::function<void (int)> done)
    {
        texts.clear();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                texts.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
        pick = std::move (done);
    };
    strip.mouseDown (eventWith (strip, press, press, right));
    EXPECT_EQ (texts.joinIntoString ("|"), "Zoom to Full|Zoom to Loop Region|Zoom to Selection|Set Loop to Selection|Set Start/End to Selection|"
                                           "Clear Selection|Set Start to Zero Crossing|Set End to Zero Crossing");
    pick (5);
    EXPECT_NEAR (strip.getViewStart(), 0.4f, 0.002f);
    EXPECT_NEAR (strip.getZoom(), 10.0f, 0.2f);
    pick (1);
    EXPECT_EQ (strip.getViewStart(), 0.0f);
    EXPECT_EQ (strip.getViewEnd(), 1.0f);
    EXPECT_FALSE (strip.hasSelection());

    // "Zoom to Selection" on a one-pixel selection goes past 100x; one Ctrl+wheel step from there gives 100x.
    const juce::Point<float> tiny (xOf (0.7f), 30.0f);
    strip.mouseDown (eventWith (strip, tiny, tiny, left));
    strip.mouseDrag (eventWith (strip, { xOf (0.702f) + 0.5f, 30.0f }, tiny, left, 1, true));
    strip.mouseDown (eventWith (strip, press, press, right));
    pick (5);
    EXPECT_GT (strip.getZoom(), 300.0f) << "menu zooms reach past the wheel's 100x";
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    strip.mouseWheelMove (eventWith (strip, tiny, tiny, juce::ModifierKeys::commandModifier), wheel);
    EXPECT_NEAR (strip.getZoom(), 100.0f, 0.5f);
    strip.mouseWheelMove (eventWith (strip, tiny, tiny, juce::ModifierKeys::commandModifier), wheel);
    EXPECT_NEAR (strip.getZoom(), 100.0f, 0.5f) << "the wheel stops at 100x";

    // A plain vertical wheel does not scroll; Shift + wheel-down moves right by half a span.
    const auto viewStart = strip.getViewStart();
    wheel.deltaY = -1.0f;
    strip.mouseWheelMove (eventWith (strip, tiny, tiny, {}), wheel);
    EXPECT_EQ (strip.getViewStart(), viewStart);
    strip.mouseWheelMove (eventWith (strip, tiny, tiny, juce::ModifierKeys::shiftModifier), wheel);
    EXPECT_NEAR (strip.getViewStart(), viewStart + 0.005f, 1e-4f);

    // Delete clears a selection; without one the strip leaves the key to the editor.
    EXPECT_TRUE (strip.hasSelection());
    EXPECT_TRUE (strip.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_FALSE (strip.hasSelection());
    EXPECT_FALSE (strip.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (strip.keyPressed (juce::KeyPress ('l', cmdShift, 0)));
    EXPECT_NEAR (p0->loopStartNorm->get(), 0.4f, 0.002f) << "without a selection the loop stays";
}

TEST_F (SamplerEditor, EffectsStripEmbeddedAndAccordion)
{
    using Strip = ::kavrodaw::stock::ui::KavroSamplerFXStrip;
    stock::ui::KavroPluginLookAndFeel lookAndFeel;

    // Embedded, 400 px wide: u = 50, Drive and EQ 150 px, columns raised to 64 px and starting at x + 6.
    Strip embedded (plugin, lookAndFeel, Strip::Mode::Embedded);
    embedded.setSize (400, 120);
    EXPECT_EQ (embedded.getCaption (0).getX(), 4);
    EXPECT_EQ (embedded.getKnob (0).getX(), 6);
    EXPECT_EQ (embedded.getKnob (1).getX(), 70);
    EXPECT_EQ (embedded.getKnob (0).getWidth(), 60);
    EXPECT_EQ (embedded.getSectionTitle (1).getX(), 154);
    EXPECT_EQ (embedded.getKnob (2).getTooltip(), "EQ Low shelf (200 Hz)");
    embedded.setExpanded (true);
    EXPECT_FALSE (embedded.getFxToggle().isShowing() || embedded.getFxToggle().getParentComponent() != nullptr);

    // The knobs write the wired pad's parameters; syncing writes nothing.
    embedded.wireToPad (3);
    embedded.syncToPad (3);
    embedded.getKnob (2).setValue (6.0, juce::sendNotificationSync);
    EXPECT_NEAR (plugin.getPadParams (3)->eqLowDb->get(), 6.0f, 0.05f);
    EXPECT_EQ (plugin.getPadParams (5)->eqLowDb->get(), 0.0f);
    embedded.wireToPad (5);
    embedded.syncToPad (5);
    EXPECT_NEAR (plugin.getPadParams (3)->eqLowDb->get(), 6.0f, 0.05f);
    embedded.getKnob (2).setValue (-3.0, juce::sendNotificationSync);
    EXPECT_NEAR (plugin.getPadParams (5)->eqLowDb->get(), -3.0f, 0.05f);
    embedded.getDriveTypeBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (plugin.getPadParams (5)->driveType->getIndex(), 2);

    // Accordion: closed it shows only "FX [+]"; open, the controls; 28 px high shows only the button.
    Strip accordion (plugin, lookAndFeel, Strip::Mode::Accordion);
    accordion.setSize (300, 80);
    EXPECT_EQ (accordion.getFxToggle().getButtonText(), "FX [+]");
    EXPECT_FALSE (accordion.getKnob (0).isVisible());
    accordion.getFxToggle().onClick();
    EXPECT_TRUE (accordion.isExpanded());
    EXPECT_EQ (accordion.getFxToggle().getButtonText(), "FX [-]");
    EXPECT_TRUE (accordion.getKnob (0).isVisible());
    EXPECT_EQ (accordion.getKnob (0).getBounds(), juce::Rectangle<int> (2, 44, 29, 28));
    EXPECT_EQ (accordion.getDriveTypeBox().getBounds(), juce::Rectangle<int> (68, 46, 30, 24));
    accordion.setSize (300, 28);
    EXPECT_EQ (accordion.getKnob (0).getHeight(), 0);
}

TEST_F (SamplerEditor, PadHoverAnimatesAndCurvesFollowTheirTables)
{
    auto& cell = editor->getPadCell (2);
    const juce::Point<float> centre (10.0f, 10.0f);
    cell.mouseEnter (eventWith (cell, centre, centre, {}));

    for (int i = 0; i < 3; ++i)
        cell.tickAnimations (1.0f);

    EXPECT_NEAR (cell.getHoverAmount(), 0.45f, 1e-5f);

    for (int i = 0; i < 5; ++i)
        cell.tickAnimations (1.0f);

    EXPECT_EQ (cell.getHoverAmount(), 1.0f);
    cell.mouseExit (eventWith (cell, centre, centre, {}));
    cell.tickAnimations (1.0f);
    EXPECT_NEAR (cell.getHoverAmount(), 0.85f, 1e-5f);

    // The LFO picture: two cycles, the random steps table twice.
    using ::kavrodaw::stock::ui::detail::samplerLfoSample;
    struct Case { int shape; float t, value; };
    for (const auto c : { Case { 0, 0.125f, 1.0f }, Case { 1, 0.0f, -1.0f }, Case { 1, 0.125f, 0.0f }, Case { 1, 0.25f, 1.0f },
                          Case { 2, 0.1f, -1.0f }, Case { 2, 0.3f, 1.0f }, Case { 3, 0.25f, 0.0f }, Case { 4, 0.0f, 0.55f },
                          Case { 4, 0.07f, -0.32f }, Case { 4, 0.5f, 0.55f }, Case { 9, 0.3f, 0.0f } })
        EXPECT_NEAR (samplerLfoSample (c.shape, c.t), c.value, 1e-4f) << c.shape << " " << c.t;

    // Every tab paints (the curves only on their own tabs).
    editor->setActiveTab (SamplerTab::Filter);
    setParam (plugin, "p0_filter_type", 2.0f);
    setParam (plugin, "p0_filter_resonance", 0.8f);
    setParam (plugin, "p0_filter_cutoff_hz", 800.0f);
    shoot ("pad-sampler-filter-curve");
    editor->setActiveTab (SamplerTab::Lfo);
    setParam (plugin, "p0_lfo_shape", 4.0f);
    shoot ("pad-sampler-lfo-curve");
    editor->setActiveTab (SamplerTab::Envelope);
    setParam (plugin, "p0_attack_ms", 80.0f);
    setParam (plugin, "p0_decay_ms", 300.0f);
    setParam (plugin, "p0_sustain_pct", 60.0f);
    setParam (plugin, "p0_release_ms", 900.0f);
    shoot ("pad-sampler-envelope-curve");
}

TEST_F (SamplerEditor, SampleLabels)
{
    // The sample label over the waveform: file name, three spaces, frames.
    plugin.loadSampleForPad (0, folder.dc ("kick.wav", 0.2f, 44100, 44100.0));
    editor->selectPad (0);
    auto* label = dynamic_cast<juce::Label*> (editor->findChild ("SampleLabel"));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "kick.wav   44100 smp");
    editor->selectPad (1);
    EXPECT_EQ (label->getText(), "No sample -- drop file or Load...");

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

TEST_F (SamplerEditor, TabBarAndStatusBarPaintersFollowTheirRules)
{
    using ::kavrodaw::stock::ui::detail::samplerTabRect;
    using R = juce::Rectangle<int>;

    // Whole pixels that tile the bar without gaps, widths differing by at most one.
    struct Case { R bar; int index, count; R expected; };
    for (const auto c : { Case { { 0, 426, 1200, 32 }, 0, 6, { 0, 426, 200, 32 } }, Case { { 0, 426, 1200, 32 }, 5, 6, { 1000, 426, 200, 32 } },
                          Case { { 0, 0, 1000, 32 }, 0, 6, { 0, 0, 166, 32 } }, Case { { 0, 0, 1000, 32 }, 1, 6, { 166, 0, 167, 32 } },
                          Case { { 0, 0, 1000, 32 }, 5, 6, { 833, 0, 167, 32 } }, Case { { 10, 5, 7, 20 }, 0, 3, { 10, 5, 2, 20 } },
                          Case { { 10, 5, 7, 20 }, 2, 3, { 14, 5, 3, 20 } }, Case { { 0, 0, 1000, 32 }, 6, 6, {} },
                          Case { { 0, 0, 1000, 32 }, -1, 6, {} }, Case { { 0, 0, 1000, 32 }, 0, 0, {} }, Case { { 0, 0, 0, 32 }, 0, 6, {} } })
        EXPECT_EQ (samplerTabRect (c.bar, c.index, c.count), c.expected) << c.bar.toString() << " " << c.index << "/" << c.count;

    // The underline target and the tab clicks use the same rectangles, also at a width that does not divide by six.
    editor->setSize (1000, 700);
    const auto bar = editor->getTabBarArea();
    ASSERT_EQ (bar.getWidth(), 1000);

    for (int t = 0; t < 6; ++t)
    {
        const auto tab = samplerTabRect (bar, t, 6);
        const juce::Point<float> lastPixel ((float) tab.getRight() - 1.0f, (float) tab.getCentreY());
        editor->mouseDown (eventWith (*editor, lastPixel, lastPixel, left));
        EXPECT_EQ ((int) editor->getActiveTab(), t);
        editor->resized();
        EXPECT_FLOAT_EQ (editor->getUnderlineX(), (float) tab.getX() + 8.0f);
        EXPECT_FLOAT_EQ (editor->getUnderlineWidth(), (float) tab.getWidth() - 16.0f);
    }

    const juce::Colour tabBar (0xff111122), status (0xff0e0e18), outline (0xff2e2e4a), green (0xff2ed573), blue (0xff5b7fff);
    auto paintInto = [] (int w, int h, std::function<void (juce::Graphics&)> fn)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        fn (g);
        return image;
    };
    auto inked = [] (const juce::Image& image, R area, juce::Colour background)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += isNear (image.getPixelAt (x, y), background, 6) ? 0 : 1;
        return n;
    };

    using namespace kavrodaw::stock::ui::detail;
    const juce::StringArray titles { "ONE", "TWO", "THREE" };
    const juce::Array<juce::Colour> accents { blue, green };

    // Without a sliding underline the active tab gets a fixed one 8 pixels in from its sides; a title
    // without an accent falls back to blue.
    auto fixed = paintInto (600, 32, [&] (juce::Graphics& g) { paintSamplerTabBar (g, { 0, 0, 600, 32 }, 1, titles, accents, {}); });
    EXPECT_TRUE (isNear (fixed.getPixelAt (210, 30), green));
    EXPECT_TRUE (isNear (fixed.getPixelAt (205, 30), tabBar.overlaidWith (green.withAlpha (0.06f)), 3)) << "the fixed underline starts 8 px in";
    EXPECT_TRUE (isNear (fixed.getPixelAt (5, 10), tabBar, 2));
    EXPECT_TRUE (isNear (fixed.getPixelAt (5, 31), outline, 2));
    EXPECT_TRUE (isNear (fixed.getPixelAt (300, 3), tabBar.overlaidWith (green.withAlpha (0.06f)), 2));
    EXPECT_GT (inked (fixed, { 200, 0, 200, 28 }, tabBar.overlaidWith (green.withAlpha (0.06f))), 20) << "the active title is drawn";
    auto third = paintInto (600, 32, [&] (juce::Graphics& g) { paintSamplerTabBar (g, { 0, 0, 600, 32 }, 2, titles, accents, {}); });
    EXPECT_TRUE (isNear (third.getPixelAt (420, 30), blue));

    // A sliding underline: its glow two pixels wider on each side, the line itself in the active accent.
    auto sliding = paintInto (600, 32, [&] (juce::Graphics& g) { paintSamplerTabBar (g, { 0, 0, 600, 32 }, 1, titles, accents, { 100.0f, 29.0f, 60.0f, 3.0f }); });
    EXPECT_TRUE (isNear (sliding.getPixelAt (120, 30), green));
    const auto glow = sliding.getPixelAt (98, 29);
    EXPECT_FALSE (isNear (glow, tabBar, 4));
    EXPECT_FALSE (isNear (glow, green, 12));
    EXPECT_TRUE (isNear (sliding.getPixelAt (210, 30), tabBar.overlaidWith (green.withAlpha (0.06f)), 3)) << "no fixed underline then";

    // The status bar: its top line, the voices in the left 150 pixels, the pad text from x 170.
    auto bars = paintInto (600, 28, [] (juce::Graphics& g) { paintSamplerStatusBar (g, { 0, 0, 600, 28 }, 3, 32, "C2: Kick 01"); });
    EXPECT_TRUE (isNear (bars.getPixelAt (300, 0), outline, 2));
    EXPECT_TRUE (isNear (bars.getPixelAt (5, 14), status, 2));
    EXPECT_GT (inked (bars, { 10, 1, 150, 27 }, status), 20);
    EXPECT_GT (inked (bars, { 170, 1, 420, 27 }, status), 20);
    auto noInfo = paintInto (600, 28, [] (juce::Graphics& g) { paintSamplerStatusBar (g, { 0, 0, 600, 28 }, 0, -4, {}); });
    EXPECT_EQ (inked (noInfo, { 170, 1, 430, 27 }, status), 0);

    // Degenerate areas and a bar without titles draw nothing.
    auto nothing = paintInto (40, 40, [&] (juce::Graphics& g)
    {
        paintSamplerStatusBar (g, { 0, 0, 0, 28 }, 1, 32, "x");
        paintSamplerTabBar (g, { 0, 0, 40, 0 }, 0, titles, accents, {});
        paintSamplerTabBar (g, { 0, 0, 40, 40 }, 0, {}, accents, {});
    });
    EXPECT_EQ (inked (nothing, { 0, 0, 40, 40 }, juce::Colours::transparentBlack), 0);

    // The editor's status bar with three voices sounding.
    editor->setSize (1200, 760);
    for (int pad = 0; pad < 3; ++pad)
        plugin.loadSampleForPad (pad, folder.sine ("tone" + juce::String (pad) + ".wav", 220.0 * (pad + 1), 0.5f, 2.0));
    render (plugin, 512, 512, Score().on (0, 36).on (0, 37).on (0, 38).asMidiAt());
    editor->selectPad (0);
    const auto shot = snapshot (*editor);
    const auto statusArea = editor->getStatusBarArea();
    EXPECT_TRUE (isNear (shot.getPixelAt (statusArea.getX() + 5, statusArea.getCentreY()), status, 2));
    EXPECT_EQ (editor->makeStatusPadInfo(), "C2: tone0");
    shoot ("pad-sampler-status-three-voices");

    auto strip = paintInto (1200, 60, [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff14141f));
        paintSamplerTabBar (g, { 0, 0, 1200, 32 }, 2, ::kavrodaw::stock::ui::samplerTabNames(),
                            ::kavrodaw::stock::ui::samplerTabAccents(), { 408.0f, 29.0f, 184.0f, 3.0f });
        paintSamplerStatusBar (g, { 0, 32, 1200, 28 }, 3, 32, "C2: Kick 01");
    });
    const auto folderOut = juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("editor-shots");
    folderOut.createDirectory();
    juce::FileOutputStream out (folderOut.getChildFile ("pad-sampler-tab-and-status-bars.png"));
    ASSERT_TRUE (out.openedOk());
    out.setPosition (0);
    out.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (strip, out));
}

TEST_F (SamplerEditor, PadCellMiniWaveformFollowsTheSampleItShows)
{
    auto& cell = editor->getPadCell (0);
    EXPECT_TRUE (cell.getMiniPeaks().isEmpty());

    folder.dir.getChildFile ("soft").createDirectory();
    folder.dir.getChildFile ("hard").createDirectory();
    const auto soft = folder.write ("soft/kick.wav", 4800, 48000.0, 1, [] (int, int) { return 0.25f; });
    const auto hard = folder.write ("hard/kick.wav", 4800, 48000.0, 1, [] (int i, int) { return i % 2 == 0 ? 0.9f : -0.9f; });
    auto peakOf = [] (const juce::Array<float>& peaks)
    {
        float m = 0.0f;
        for (auto v : peaks)
            m = juce::jmax (m, std::abs (v));
        return m;
    };

    // 32 columns over the whole sample of the pad's selected layer.
    editor->onPadFilesDropped (0, soft);
    juce::Array<float> expected;
    plugin.peekWaveformPeaksForUi (0, expected, 32);
    EXPECT_EQ (cell.getMiniPeaks().size(), 64);
    EXPECT_EQ (cell.getMiniPeaks(), expected);
    EXPECT_NEAR (peakOf (cell.getMiniPeaks()), 0.25f, 1e-3f);

    // Another file with the same name (so the same label) still brings its own picture.
    editor->onPadFilesDropped (0, hard);
    EXPECT_NEAR (peakOf (cell.getMiniPeaks()), 0.9f, 1e-3f);

    // Velocity layers: the picture follows the layer selected in the layer map.
    plugin.importVelocityLayersFromFolder (0, { soft, hard });
    editor->selectPad (0);
    auto& map = editor->getVelocityMap();
    map.setSize (256, 44);
    ASSERT_EQ (plugin.getNumLayersForPad (0), 2);

    for (int layer : { 1, 0, 1 })
    {
        int lo, hi;
        plugin.getLayerVelocityRange (0, layer, lo, hi);
        const juce::Point<float> at ((map.velToX (lo) + map.velToX (hi + 1)) / 2.0f, 20.0f);
        map.mouseDown (eventWith (map, at, at, left));
        map.mouseUp (eventWith (map, at, at, left));
        ASSERT_EQ (plugin.getSelectedLayerForPad (0), layer);
        juce::String path;
        int frames = 0;
        plugin.peekSampleForPadForUi (0, path, frames);
        EXPECT_NEAR (peakOf (cell.getMiniPeaks()), path == soft.getFullPathName() ? 0.25f : 0.9f, 1e-3f) << layer;
    }

    // An emptied pad shows no mini waveform.
    editor->clearSampleForPad (0);
    EXPECT_TRUE (cell.getMiniPeaks().isEmpty());
}

TEST_F (SamplerEditor, PadCellClicksAndFileDropsFollowTheirRules)
{
    // A single click selects and flashes a little; a double click previews at full flash.
    auto& cell = editor->getPadCell (4);
    const juce::Point<float> centre (20.0f, 20.0f);
    cell.mouseDown (eventWith (cell, centre, centre, left));
    cell.mouseUp (eventWith (cell, centre, centre, left));
    EXPECT_EQ (editor->getSelectedPad(), 4);
    EXPECT_FLOAT_EQ (editor->getPadFlash (4), 0.18f);
    cell.mouseDown (eventWith (cell, centre, centre, left, 2));
    EXPECT_FLOAT_EQ (editor->getPadFlash (4), 1.0f);

    // Drops: the first existing audio file counts, whatever the case of its extension.
    const auto text = folder.dir.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto tom = folder.dc ("Tom.WAV", 0.2f, 4800);
    auto& target = editor->getPadCell (6);
    EXPECT_TRUE (target.isInterestedInFileDrag ({ text.getFullPathName(), tom.getFullPathName() }));
    EXPECT_FALSE (target.isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_FALSE (target.isInterestedInFileDrag ({}));
    target.fileDragEnter ({ text.getFullPathName() }, 1, 1);
    target.filesDropped ({ text.getFullPathName() }, 1, 1);
    EXPECT_FALSE (target.isDragOver());
    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadForUi (6, path, frames);
    EXPECT_EQ (path, "");
    target.filesDropped ({ text.getFullPathName(), folder.dir.getChildFile ("gone.wav").getFullPathName(), tom.getFullPathName() }, 1, 1);
    plugin.peekSampleForPadForUi (6, path, frames);
    EXPECT_EQ (path, tom.getFullPathName());
    EXPECT_EQ (editor->getSelectedPad(), 6);
}

TEST_F (SamplerEditor, VelocityMapGeometryHoverMenusDropsAndPainting)
{
    auto& map = editor->getVelocityMap();
    map.setSize (256, 44);
    EXPECT_FLOAT_EQ (map.velToX (0), 1.0f);
    EXPECT_FLOAT_EQ (map.velToX (127), 255.0f);
    EXPECT_FLOAT_EQ (map.velToX (-5), 1.0f);
    EXPECT_FLOAT_EQ (map.velToX (300), 255.0f);
    EXPECT_EQ (map.xToVel (129.0f), 64);
    EXPECT_EQ (map.xToVel (-40.0f), 0);
    EXPECT_EQ (map.xToVel (400.0f), 127);

    plugin.importVelocityLayersFromFolder (0, { folder.dc ("a.wav", 0.1f, 400), folder.dc ("b.wav", 0.2f, 400) });
    editor->selectPad (0);
    plugin.setLayerVelocityRange (0, 0, 0, 63);
    plugin.setLayerVelocityRange (0, 1, 64, 127);

    // Over a boundary the cursor offers a resize and no layer is hovered; over a layer it is hovered.
    const juce::Point<float> onBoundary (129.0f, 20.0f), onLower (50.0f, 20.0f);
    map.mouseMove (eventWith (map, onBoundary, onBoundary, {}));
    EXPECT_EQ (map.getHoverLayer(), -1);
    EXPECT_TRUE (map.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);
    map.mouseMove (eventWith (map, onLower, onLower, {}));
    EXPECT_EQ (map.getHoverLayer(), 0);
    EXPECT_TRUE (map.getMouseCursor() == juce::MouseCursor::NormalCursor);
    map.mouseExit (eventWith (map, onLower, onLower, {}));
    EXPECT_EQ (map.getHoverLayer(), -1);

    juce::StringArray texts;
    int menus = 0;
    map.showMenu = [&] (juce::PopupMenu& menu, std::function<void (int)>)
    {
        ++menus;
        texts.clear();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
                texts.add (it.getItem().text);
    };

    // A Control-click selects like a left click; only the right button opens the menu.
    const juce::Point<float> onUpper (200.0f, 20.0f);
    map.mouseDown (eventWith (map, onUpper, onUpper, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ (menus, 0);
    EXPECT_EQ (plugin.getSelectedLayerForPad (0), 1);

    // A gap between the layers: the menu offers only what needs no layer; a drop there adds a layer.
    plugin.setLayerVelocityRange (0, 0, 0, 40);
    plugin.setLayerVelocityRange (0, 1, 80, 127);
    const juce::Point<float> inGap (map.velToX (60), 20.0f);
    ASSERT_EQ (map.hitTestLayer (inGap.x, 2), -1);
    map.mouseDown (eventWith (map, inGap, inGap, right));
    EXPECT_EQ (texts.joinIntoString ("|"), "Add layer|Import velocity layers from folder...");

    const auto c = folder.dc ("c.wav", 0.3f, 400), d = folder.dc ("d.wav", 0.4f, 400);
    map.filesDropped ({ folder.dir.getChildFile ("missing.wav").getFullPathName(), c.getFullPathName(), d.getFullPathName() }, (int) inGap.x, 20);
    ASSERT_EQ (plugin.getNumLayersForPad (0), 3);
    EXPECT_EQ (plugin.getSelectedLayerForPad (0), 2);
    juce::String path;
    int frames = 0;
    plugin.peekSampleForPadLayerForUi (0, 2, path, frames);
    EXPECT_EQ (path, c.getFullPathName());
    int lo, hi;
    plugin.getLayerVelocityRange (0, 0, lo, hi);
    EXPECT_EQ (juce::Array<int> ({ lo, hi }), juce::Array<int> ({ 0, 41 })) << "the layers are spread evenly again";

    // Two files dropped onto the second layer: the first replaces its sample, the second is ignored.
    plugin.getLayerVelocityRange (0, 1, lo, hi);
    map.filesDropped ({ d.getFullPathName(), c.getFullPathName() }, juce::roundToInt ((map.velToX (lo) + map.velToX (hi + 1)) / 2.0f), 20);
    EXPECT_EQ (plugin.getNumLayersForPad (0), 3);
    EXPECT_EQ (plugin.getSelectedLayerForPad (0), 1);
    plugin.peekSampleForPadLayerForUi (0, 1, path, frames);
    EXPECT_EQ (path, d.getFullPathName());
    EXPECT_EQ (plugin.getNumRoundRobinsForLayer (0, 1), 1);

    // A pad without layers: a drop anywhere adds one; that only layer cannot be removed from the menu.
    editor->selectPad (5);
    ASSERT_EQ (plugin.getNumLayersForPad (5), 0);
    map.filesDropped ({ c.getFullPathName() }, 40, 20);
    ASSERT_EQ (plugin.getNumLayersForPad (5), 1);
    plugin.peekSampleForPadLayerForUi (5, 0, path, frames);
    EXPECT_EQ (path, c.getFullPathName());
    map.mouseDown (eventWith (map, onLower, onLower, right));
    EXPECT_EQ (texts.joinIntoString ("|"), "Add layer|Add round-robin variation...|Import velocity layers from folder...");

    // Painting: each layer in its own colour, selected ones stronger, a badge for round-robin variations.
    editor->selectPad (0);
    plugin.addRoundRobinToLayer (0, 2, folder.dc ("c2.wav", 0.3f, 400));
    plugin.addRoundRobinToLayer (0, 2, folder.dc ("c3.wav", 0.3f, 400));
    plugin.setSelectedLayerForPad (0, 0);
    map.setSize (600, 44);
    const auto image = snapshot (map);
    int lo2, hi2;
    plugin.getLayerVelocityRange (0, 1, lo2, hi2);
    const auto green = image.getPixelAt (juce::roundToInt (map.velToX (lo2)) + 6, 33);
    EXPECT_GT (green.getGreen(), green.getRed() + 10) << "layer 2 is drawn green";
    plugin.getLayerVelocityRange (0, 2, lo2, hi2);
    const auto badge = image.getPixelAt (juce::roundToInt (map.velToX (hi2 + 1)) - 22, 7);
    EXPECT_GT (badge.getRed(), 150) << "the round-robin badge of layer 3 is orange";
    const auto file = juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("editor-shots").getChildFile ("pad-sampler-velocity-map.png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

TEST_F (SamplerEditor, ControlsEditTheSelectedPadAndSyncWritesNothing)
{
    auto* pan = dynamic_cast<juce::Slider*> (editor->findChild ("Pan"));
    auto* note = dynamic_cast<juce::Slider*> (editor->findChild ("Note"));
    auto* choke = dynamic_cast<juce::ComboBox*> (editor->findChild ("Choke"));
    ASSERT_TRUE (pan != nullptr && note != nullptr && choke != nullptr);

    editor->selectPad (5);
    pan->setValue (-0.3, juce::sendNotificationSync);
    EXPECT_NEAR (plugin.getPadParams (5)->pan->get(), -0.3f, 1e-3f);
    EXPECT_NEAR (plugin.getPadParams (6)->pan->get(), 0.0f, 1e-6f);
    editor->selectPad (6);
    EXPECT_NEAR (pan->getValue(), 0.0, 1e-6);
    pan->setValue (0.4, juce::sendNotificationSync);
    EXPECT_NEAR (plugin.getPadParams (6)->pan->get(), 0.4f, 1e-3f);
    EXPECT_NEAR (plugin.getPadParams (5)->pan->get(), -0.3f, 1e-3f);

    // The note is a whole number, shown without decimals; the cell follows at once.
    note->setValue (60.4, juce::sendNotificationSync);
    EXPECT_EQ (plugin.getTriggerNoteForPad (6), 60);
    EXPECT_EQ (note->getTextFromValue (note->getValue()), "60");
    EXPECT_EQ (editor->getPadCell (6).getNoteName(), "C4");

    choke->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (plugin.getPadParams (6)->chokeGroup->get(), 3);
    choke->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (plugin.getPadParams (6)->chokeGroup->get(), 0);

    // A pad selected by the host shows at the next tick; taking it over writes no parameter.
    setParam (plugin, "p2_choke_group", 8.0f);
    setParam (plugin, "selected_pad", 2.0f);
    ParameterRecorder recorder (plugin);
    editor->tickForTest();
    EXPECT_EQ (editor->getSelectedPad(), 2);
    EXPECT_EQ (choke->getSelectedId(), 9);
    EXPECT_TRUE (recorder.changes.empty());
}
} // namespace kavrodaw::test::pad
