#include "LayerSamplerTestSupport.h"

#include "stock_plugins/EditorTestSupport.h"
#include "stock_plugins/layer_sampler/RirUdedovoEditor.h"
#include "ui/library/SampleBrowser.h"
#include "support/ShotFiles.h"

namespace kavrodaw::test::layer
{
namespace
{
using stock::ui::RirUdedovoEditor;
using stock::ui::ZodKeyboardDisplay;

/** Records the keyboard state's note events. */
struct KeyRecorder final : juce::MidiKeyboardState::Listener
{
    explicit KeyRecorder (juce::MidiKeyboardState& s) : state (s) { state.addListener (this); }
    ~KeyRecorder() override { state.removeListener (this); }

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        events.push_back ("on " + juce::String (note) + " ch" + juce::String (channel) + " v" + juce::String (velocity, 2));
    }

    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float) override
    {
        events.push_back ("off " + juce::String (note) + " ch" + juce::String (channel));
    }

    juce::MidiKeyboardState& state;
    std::vector<juce::String> events;
};

/** Clicks a button as the user would and lets its posted click run. */
inline void click (juce::Button& b)
{
    b.triggerClick();
    pumpFor (30);
}

class RirUdedovoEditorTest : public EditorTest
{
protected:
    void SetUp() override
    {
        writeFixtureLibrary (resources.rave());
        writeWav (resources.rave().getChildFile ("fx/hats/noise.wav"), 44100.0, 1, 800, [] (int, int i) { return 0.1f * (float) std::sin (i * 0.3); });
        plugin = std::make_unique<RirUdedovoPlugin>();
        editor = std::make_unique<RirUdedovoEditor> (*plugin);
    }

    void TearDown() override
    {
        editor.reset();
        plugin.reset();
    }

    ScopedResources resources;
    std::unique_ptr<RirUdedovoPlugin> plugin;
    std::unique_ptr<RirUdedovoEditor> editor;
};

TEST_F (RirUdedovoEditorTest, LayoutFollowsTheFixedTableAndRendersToPng)
{
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 760);
    EXPECT_EQ (editor->masterSlider.getX(), 1110);
    EXPECT_EQ (editor->levelMeter->getX(), 1156);
    EXPECT_EQ (editor->keyboardDisplay->getWidth(), 1184);
    EXPECT_EQ (editor->layerButtons[3].getBounds(), juce::Rectangle<int> (224, 54, 70, 30));
    EXPECT_EQ (editor->cutoffSlider.getBounds(), juce::Rectangle<int> (656, 144, 54, 68));
    EXPECT_EQ (editor->phaserButton.getBounds(), juce::Rectangle<int> (850, 456, 52, 18));
    EXPECT_EQ (editor->sampleBrowser->getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (editor->sampleBrowser->isVisible());
    EXPECT_TRUE (editor->layerButtons[0].getToggleState());
    EXPECT_EQ (editor->eqButton.getButtonText(), "ON");

    // A layer with a sample, a note playing, the routing of two layers changed.
    plugin->setCurrentProgram (4);
    set (*plugin, "zod_l2_send_to_bus", 1.0f);
    set (*plugin, "zod_l1_midi_channel", 10.0f);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
    plugin->processBlock (buffer, midi);
    editor->selectLayer (0);
    editor->tickForTesting();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_TRUE (kavrodaw::test::writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("rir_udedovo_editor.png")));
    EXPECT_EQ (image.getWidth(), 1200);
}

TEST_F (RirUdedovoEditorTest, KeyboardGeometryAndDragPlaysNotePairs)
{
    ZodKeyboardDisplay keys (*plugin);
    keys.setBounds (0, 0, 224, 100);
    EXPECT_EQ (keys.noteFromPoint ({ 8, 5 }), 37);
    EXPECT_EQ (keys.noteFromPoint ({ 15, 5 }), 38);
    EXPECT_EQ (keys.noteFromPoint ({ 15, 80 }), 38);
    EXPECT_EQ (keys.noteFromPoint ({ 230, 80 }), -1);

    KeyRecorder recorder (plugin->keyboardState);
    const auto kw = 224.0f / 22.0f;
    // Note 60 is white key 14, note 62 white key 15; the lower half holds only white keys.
    drag (keys, { 14.5f * kw, 80.0f }, { 15.5f * kw, 80.0f }, 4);
    const std::vector<juce::String> expected { "on 60 ch1 v0.80", "off 60 ch1", "on 62 ch1 v0.80", "off 62 ch1" };
    EXPECT_EQ (recorder.events, expected);
}

TEST_F (RirUdedovoEditorTest, PresetBoxSeparatesCategoriesAndBrowserRowsCarryTypeWords)
{
    // Fixture: .hidden, A, b, KICK (root); fx/hats/noise; x (Bass); y (Bass / Sub).
    juce::StringArray items;

    for (juce::PopupMenu::MenuItemIterator it (*editor->presetBox.getRootMenu()); it.next();)
        items.add (it.getItem().isSeparator ? juce::String ("--") : it.getItem().text + "#" + juce::String (it.getItem().itemID));

    const juce::StringArray expected { ".hidden#1", "A#2", "b#3", "KICK#4", "--", "x#5", "--", "y#6", "--", "noise#7", "--", "Custom#8" };
    EXPECT_EQ (items, expected);
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1);

    click (editor->browseButton);
    ASSERT_TRUE (editor->sampleBrowser->isVisible());
    auto* browser = dynamic_cast<ui::SampleBrowser*> (editor->sampleBrowser.get());
    ASSERT_NE (browser, nullptr);
    ASSERT_EQ (browser->getNumRows(), 7);

    const auto row = [&] (int id)
    {
        for (int i = 0; i < browser->getNumRows(); ++i)
            if (browser->entryForRow (i)->databaseId == id)
                return *browser->entryForRow (i);
        return ui::SampleBrowser::Entry {};
    };
    EXPECT_EQ (row (6).name, "noise");
    EXPECT_EQ (row (6).category, "fx / hats");
    EXPECT_EQ (row (6).type, "FX");
    EXPECT_EQ (row (6).description, "fx");
    EXPECT_EQ (row (4).type, "Bass");
    EXPECT_EQ (row (0).type, "Sample");
    EXPECT_EQ (row (0).description, "(root)");
    EXPECT_TRUE (row (0).filePath.isEmpty());

    // A double click on a row applies that program.
    auto& list = browser->list;
    int index = -1;

    for (int i = 0; i < browser->getNumRows(); ++i)
        if (browser->entryForRow (i)->databaseId == 4)
            index = i;

    ASSERT_GE (index, 0);
    pumpFor (500); // the panel slides in
    list.updateContent();
    auto* rowComponent = list.getViewport()->getViewedComponent()->getComponentAt (10, index * list.getRowHeight() + 4);
    ASSERT_NE (rowComponent, nullptr);
    rowComponent->mouseDoubleClick (mouseEvent (*rowComponent, { 10.0f, 5.0f }, { 10.0f, 5.0f }, 2));
    EXPECT_EQ (plugin->getCurrentProgram(), 4);
    EXPECT_EQ (editor->presetBox.getSelectedId(), 5);
    EXPECT_EQ (editor->sampleNameLabel.getText(), "x.wav");
}

TEST_F (RirUdedovoEditorTest, RandomAndClearButtons)
{
    editor->selectLayer (3);

    for (int i = 0; i < 10; ++i)
    {
        click (editor->randomButton);
        EXPECT_GE (plugin->getCurrentProgram(), 0);
        EXPECT_LT (plugin->getCurrentProgram(), (int) plugin->getFactoryPresets().size()) << "never Custom";
        EXPECT_EQ (editor->presetBox.getSelectedId(), plugin->getCurrentProgram() + 1);
    }

    set (*plugin, "zod_l3_volume_db", -20.0f);
    set (*plugin, "zod_gfx_delay_mix", 0.5f);
    editor->delayMixSlider.setValue (0.5, juce::dontSendNotification);
    ParameterRecorder recorder (*plugin);
    click (editor->clearButton);

    EXPECT_EQ (get (*plugin, "zod_l3_volume_db"), 0.0f);
    EXPECT_EQ (get (*plugin, "zod_gfx_delay_mix"), 0.0f);
    EXPECT_EQ (recorder.changes.size(), (size_t) plugin->getParameters().size());
    EXPECT_EQ (recorder.gestures, 0);
    EXPECT_EQ (editor->presetBox.getSelectedId(), 1);
    EXPECT_TRUE (editor->layerButtons[3].getToggleState());
    EXPECT_NEAR (editor->volumeSlider.getValue(), 0.0, 1e-4) << "layer controls rebound at their defaults";
    EXPECT_NEAR (editor->delayMixSlider.getValue(), 0.5, 1e-4) << "global controls are not re-read";
}

TEST_F (RirUdedovoEditorTest, ControlsWriteTheSelectedLayerAndSwitchesWriteOnlyChanges)
{
    editor->selectLayer (2);
    EXPECT_EQ (get (*plugin, "zod_selected_layer"), 2.0f);
    ParameterRecorder recorder (*plugin);
    editor->cutoffSlider.setValue (1000.0, juce::sendNotificationSync);
    ASSERT_EQ (recorder.valuesFor ("zod_l2_filt_cutoff_hz").size(), 1u);
    EXPECT_NEAR (recorder.valuesFor ("zod_l2_filt_cutoff_hz")[0], 0.4706f, 1e-4f);
    EXPECT_EQ (editor->cutoffSlider.getMinimum(), 20.0);

    editor->coarseSlider.setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (get (*plugin, "zod_l2_coarse_semis"), 7.0f);
    editor->rootNoteBox.setSelectedId (61, juce::sendNotificationSync);
    EXPECT_EQ (get (*plugin, "zod_l2_root_note"), 60.0f);
    editor->midiChannelBox.setSelectedId (17, juce::sendNotificationSync);
    EXPECT_EQ (get (*plugin, "zod_l2_midi_channel"), 16.0f);
    editor->arpDivisionBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (get (*plugin, "zod_arp_sync_div"), 4.0f);
    editor->arpOctavesBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (get (*plugin, "zod_arp_octaves"), 3.0f);

    // Effect toggles show "on" when the bypass is off.
    EXPECT_TRUE (editor->eqButton.getToggleState());
    EXPECT_FALSE (editor->compButton.getToggleState());

    // The pointer passing over a switch writes nothing; a click writes the change.
    recorder.changes.clear();
    editor->compButton.setState (juce::Button::buttonOver);
    editor->compButton.setState (juce::Button::buttonNormal);
    EXPECT_TRUE (recorder.changes.empty());
    click (editor->compButton);
    EXPECT_EQ (get (*plugin, "zod_gfx_comp_bypass"), 0.0f);
    EXPECT_EQ (recorder.valuesFor ("zod_gfx_comp_bypass").size(), 1u);
}

TEST_F (RirUdedovoEditorTest, KnobsTakeTheirRangeAndValueFromTheirParameters)
{
    editor.reset();
    set (*plugin, "zod_gfx_comp_ratio", 7.5f);
    set (*plugin, "zod_gfx_delay_time_ms", 1200.0f);
    set (*plugin, "master_volume_db", -6.0f);
    set (*plugin, "zod_l3_amp_release_ms", 3000.0f);
    set (*plugin, "zod_l3_pan", -0.5f);
    editor = std::make_unique<RirUdedovoEditor> (*plugin);
    editor->selectLayer (3);

    const std::pair<juce::Slider*, const char*> knobs[] = {
        { &editor->compRatioSlider, "zod_gfx_comp_ratio" },   { &editor->delayTimeSlider, "zod_gfx_delay_time_ms" },
        { &editor->masterSlider, "master_volume_db" },        { &editor->releaseSlider, "zod_l3_amp_release_ms" },
        { &editor->panSlider, "zod_l3_pan" },                 { &editor->cutoffSlider, "zod_l3_filt_cutoff_hz" },
    };

    for (const auto& [slider, id] : knobs)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (param (*plugin, id));
        ASSERT_NE (p, nullptr) << id;
        EXPECT_EQ (slider->getMinimum(), p->getNormalisableRange().start) << id;
        EXPECT_EQ (slider->getMaximum(), p->getNormalisableRange().end) << id;
        EXPECT_NEAR (slider->getValue(), p->get(), 1e-3) << id;
    }

    EXPECT_NEAR (editor->compRatioSlider.getValue(), 7.5, 1e-3);
    EXPECT_NEAR (editor->releaseSlider.getValue(), 3000.0, 1e-2);
}

TEST_F (RirUdedovoEditorTest, KeysSelectLayersToggleSwitchesAndPreview)
{
    auto press = [this] (int code, juce::ModifierKeys mods = {}) { return editor->keyPressed (juce::KeyPress (code, mods, 0)); };

    EXPECT_TRUE (press ('3'));
    EXPECT_EQ (editor->selectedLayer, 2);
    EXPECT_TRUE (editor->layerButtons[2].getToggleState());
    EXPECT_FALSE (editor->layerButtons[0].getToggleState());
    EXPECT_FALSE (press ('5', juce::ModifierKeys::commandModifier));
    EXPECT_EQ (editor->selectedLayer, 2);

    press ('1');
    EXPECT_TRUE (press (juce::KeyPress::leftKey));
    EXPECT_EQ (editor->selectedLayer, 7);
    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    EXPECT_EQ (editor->selectedLayer, 0);
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_EQ (editor->selectedLayer, 1);

    EXPECT_TRUE (press ('M'));
    EXPECT_EQ (get (*plugin, "zod_l1_mute"), 1.0f);
    EXPECT_TRUE (press ('M'));
    EXPECT_EQ (get (*plugin, "zod_l1_mute"), 0.0f);
    EXPECT_FALSE (press ('M', juce::ModifierKeys::commandModifier));
    EXPECT_FALSE (press ('Q'));

    KeyRecorder recorder (plugin->keyboardState);
    press ('1');
    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_EQ (recorder.events[0], "on 60 ch1 v0.85");
    // The preview's release is delayed.
    EXPECT_TRUE (pumpUntil ([&] { return recorder.events.size() >= 2; }));
    ASSERT_EQ (recorder.events.size(), 2u);
    EXPECT_EQ (recorder.events[1], "off 60 ch1");
}

TEST_F (RirUdedovoEditorTest, ClosingTheEditorLetsGoOfHeldKeys)
{
    KeyRecorder recorder (plugin->keyboardState);
    auto& keys = *editor->keyboardDisplay;
    const auto kw = (float) keys.getWidth() / 22.0f;
    keys.mouseDown (mouseEvent (keys, { 14.5f * kw, 80.0f }, { 14.5f * kw, 80.0f }));
    editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_TRUE (plugin->keyboardState.isNoteOn (1, 60));
    editor.reset();
    EXPECT_FALSE (plugin->keyboardState.isNoteOn (1, 60));
    pumpFor (600); // the preview's delayed release finds no editor and does nothing
}

TEST_F (RirUdedovoEditorTest, DropsLoadAtOnceOrWhenTheFileIsComplete)
{
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ "/x/a.txt", "/x/LOUD.WAV" }));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ "/x/a.txt", "/x/b.mp3" }));
    editor->selectLayer (2);
    editor->fileDragEnter ({ "/x/LOUD.WAV" }, 10, 10);
    EXPECT_TRUE (editor->fileDragActive);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_TRUE (kavrodaw::test::writePng (image, juce::File (KAVRO_TEST_OUTPUT_DIR).getChildFile ("rir_udedovo_drop_overlay.png")));
    editor->fileDragExit ({});
    EXPECT_FALSE (editor->fileDragActive);

    // The first file decides: a text file first loads nothing.
    TempWav good (44100.0, 1, 500, [] (int, int) { return 0.3f; });
    juce::TemporaryFile text (".txt");
    text.getFile().replaceWithText ("hello");
    editor->filesDropped ({ text.getFile().getFullPathName(), good.file().getFullPathName() }, 0, 0);
    juce::String path;
    int frames = 0;
    plugin->peekSampleInfoForUi (2, path, frames);
    EXPECT_EQ (frames, 0);

    editor->filesDropped ({ good.file().getFullPathName() }, 0, 0);
    plugin->peekSampleInfoForUi (2, path, frames);
    EXPECT_EQ (frames, 500);
    EXPECT_EQ (editor->sampleNameLabel.getText(), good.file().getFileName());

    // A file still being written: pending, then loaded into the layer selected at the drop
    // once it is past the header and has stopped growing.
    juce::TemporaryFile growing (".wav");
    growing.getFile().replaceWithText (juce::String::repeatedString ("x", 30));
    editor->selectLayer (4);
    editor->filesDropped ({ growing.getFile().getFullPathName() }, 0, 0);
    EXPECT_EQ (editor->sampleNameLabel.getText(), "Rendering...");
    editor->selectLayer (1);
    editor->tickForTesting();

    juce::MemoryBlock complete;
    good.file().loadFileAsData (complete);
    growing.getFile().replaceWithData (complete.getData(), complete.getSize() / 2);
    editor->tickForTesting();
    plugin->peekSampleInfoForUi (4, path, frames);
    EXPECT_EQ (frames, 0) << "still growing";

    growing.getFile().replaceWithData (complete.getData(), complete.getSize());
    editor->tickForTesting();
    editor->tickForTesting();
    plugin->peekSampleInfoForUi (4, path, frames);
    EXPECT_EQ (frames, 0) << "one tick of stable size is not enough";
    editor->tickForTesting();
    plugin->peekSampleInfoForUi (4, path, frames);
    EXPECT_EQ (frames, 500);
    EXPECT_EQ (editor->selectedLayer, 1);
}

TEST_F (RirUdedovoEditorTest, MetersAndDisplaysPaint)
{
    stock::ui::ZodLevelMeter meter;
    meter.setSize (20, 100);
    meter.levelL = 0.2f;
    juce::Image image (juce::Image::ARGB, 20, 100, true);

    for (int paint = 0; paint < 41; ++paint)
    {
        juce::Graphics g (image);
        meter.paint (g);

        if (paint == 0)
            meter.levelL = 0.0f;
    }

    EXPECT_EQ (meter.peakL, 0.2f) << "a peak holds for 40 paints";
    juce::Graphics g (image);
    meter.paint (g);
    EXPECT_NEAR (meter.peakL, 0.19f, 1e-6f);

    // The waveform shows the layer's sample and the markers; the ADSR follows its knob.
    TempWav tone (44100.0, 1, 4000, [] (int, int i) { return 0.5f * (float) std::sin (i * 0.02); });
    plugin->loadSampleForLayer (0, tone.file());
    editor->refreshLayerUI();
    editor->waveformDisplay->refreshPeaks (256);
    EXPECT_EQ (editor->waveformDisplay->peaks.size(), 512);
    editor->attackSlider.setValue (800.0, juce::sendNotificationSync);
    editor->tickForTesting();
    EXPECT_NEAR (editor->adsrDisplay->attackMs, 800.0f, 0.1f);

    // Dragging the end marker moves the layer's window end.
    auto& wave = *editor->waveformDisplay;
    const auto w = (float) wave.getWidth() - 4.0f;
    drag (wave, { 2.0f + w, 50.0f }, { 2.0f + 0.5f * w, 50.0f });
    EXPECT_NEAR (get (*plugin, "zod_l0_sample_end"), 0.5f, 0.01f);
}
} // namespace
} // namespace kavrodaw::test::layer

namespace kavrodaw::test::layer
{
// What paint writes itself must stay readable: no text under a control or over another
// text, and every effect knob named directly below it.
TEST_F (RirUdedovoEditorTest, PaintedTextsCoverNoControlAndNameEveryEffectKnob)
{
    const auto texts = RirUdedovoEditor::getPaintedTexts();

    for (size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE (texts[i].text);
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE (texts[i].bounds.intersects (texts[j].bounds)) << texts[j].text;

        for (auto* child : editor->getChildren())
        {
            if (child->isVisible() && child != editor->sampleBrowser.get())
            {
                EXPECT_FALSE (texts[i].bounds.intersects (child->getBounds())) << child->getName() << " at " << child->getBounds().toString();
            }
        }
    }

    juce::Slider* effectKnobs[] = { &editor->compThresholdSlider, &editor->compRatioSlider, &editor->compAttackSlider,
                                    &editor->compReleaseSlider,   &editor->compMakeupSlider,  &editor->chorusRateSlider,
                                    &editor->chorusDepthSlider,   &editor->chorusMixSlider,   &editor->reverbRoomSlider,
                                    &editor->reverbDampingSlider, &editor->reverbMixSlider,   &editor->delayTimeSlider,
                                    &editor->delayFeedbackSlider, &editor->delayMixSlider,    &editor->phaserRateSlider,
                                    &editor->phaserDepthSlider,   &editor->phaserMixSlider,   &editor->widthSlider };
    for (auto* knob : effectKnobs)
    {
        const auto k = knob->getBounds();
        const auto named = [&] (juce::Rectangle<int> r) { return r.getY() >= k.getBottom() && r.getY() <= k.getBottom() + 4
                                                                 && std::abs (r.getCentreX() - k.getCentreX()) <= 4; };
        bool found = knob == &editor->widthSlider && named (editor->widthCaption.getBounds());
        for (const auto& t : texts)
            found = found || named (t.bounds);
        EXPECT_TRUE (found) << "knob at " << k.toString();
    }
}
} // namespace kavrodaw::test::layer
