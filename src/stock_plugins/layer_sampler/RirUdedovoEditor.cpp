#include "stock_plugins/layer_sampler/RirUdedovoEditor.h"

#include "app/Logger.h"

namespace kavrodaw::stock
{
juce::AudioProcessorEditor* RirUdedovoPlugin::createEditor()
{
    // The host's plug-in window owns the editor.
    return new kavrodaw::stock::ui::RirUdedovoEditor (*this);
}
} // namespace kavrodaw::stock

namespace kavrodaw::stock::ui
{
const std::array<juce::Colour, 8> RirUdedovoEditor::kLayerColors {
    juce::Colour (0xff00e5ff), juce::Colour (0xffff0080), juce::Colour (0xff00ff88), juce::Colour (0xffff8c00),
    juce::Colour (0xff8b5cf6), juce::Colour (0xffffcc44), juce::Colour (0xff00d4ff), juce::Colour (0xffff4466),
};

void detail::styleCaption (juce::Label& label)
{
    label.setFont (juce::Font ("Space Grotesk", 9.5f, juce::Font::plain));
    label.setColour (juce::Label::textColourId, juce::Colour (0xff8888aa));
    label.setJustificationType (juce::Justification::centred);
}

juce::String RirUdedovoEditor::layerParamId (int layer, const juce::String& name)
{
    return "zod_l" + juce::String (layer) + "_" + name;
}

namespace
{
juce::AudioProcessorParameter* findById (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* q : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (q); withId != nullptr && withId->getParameterID() == id)
            return q;

    return nullptr;
}

juce::String typeWordFor (const juce::String& category)
{
    const auto c = category.toLowerCase();

    if (c.contains ("kick")) return "Kick";
    if (c.contains ("snare")) return "Snare";
    if (c.contains ("bass")) return "Bass";
    if (c.contains ("stab")) return "Stab";
    if (c.contains ("lead")) return "Lead";
    if (c.contains ("loop")) return "Loop";
    if (c.contains ("fx") || c.contains ("sfx")) return "FX";
    if (c.contains ("hat") || c.contains ("cymbal")) return "Cymbal";
    if (c.contains ("pad")) return "Pad";
    if (c.contains ("perc")) return "Perc";
    return "Sample";
}
} // namespace

juce::AudioParameterFloat* RirUdedovoEditor::findFloat (const juce::String& id) const
{
    return dynamic_cast<juce::AudioParameterFloat*> (findById (processor, id));
}

juce::AudioParameterInt* RirUdedovoEditor::findInt (const juce::String& id) const
{
    return dynamic_cast<juce::AudioParameterInt*> (findById (processor, id));
}

juce::AudioParameterBool* RirUdedovoEditor::findBool (const juce::String& id) const
{
    return dynamic_cast<juce::AudioParameterBool*> (findById (processor, id));
}

juce::AudioParameterChoice* RirUdedovoEditor::findChoice (const juce::String& id) const
{
    return dynamic_cast<juce::AudioParameterChoice*> (findById (processor, id));
}

//==============================================================================
RirUdedovoEditor::RirUdedovoEditor (stock::RirUdedovoPlugin& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    Logger::info ("RirUdedovoEditor ctor -- " + juce::String (8) + " layers");

    for (size_t i = 0; i < layerLookAndFeels.size(); ++i)
        layerLookAndFeels[i] = std::make_unique<ZodLookAndFeel> (kLayerColors[i]);

    setLookAndFeel (&editorLookAndFeel);

    buildHeader();
    buildLayerPanel();
    buildFxStrip();
    buildArpStrip();

    keyboardDisplay = std::make_unique<ZodKeyboardDisplay> (processor);
    addAndMakeVisible (*keyboardDisplay);
    levelMeter = std::make_unique<ZodLevelMeter>();
    addAndMakeVisible (*levelMeter);

    wireLayerAttachments (0);
    wireGlobalFxAndArp();
    setupTooltips();

    setSize (1200, 760);
    setWantsKeyboardFocus (true);
    startTimerHz (30);
    refreshLayerUI();
}

RirUdedovoEditor::~RirUdedovoEditor()
{
    Logger::info ("RirUdedovoEditor dtor");
    stopTimer();

    // Nothing may stay on in the keyboard state once the editor is gone.
    if (keyboardDisplay != nullptr)
        keyboardDisplay->releasePressedNote();

    if (previewNote >= 0)
        processor.keyboardState.noteOff (1, previewNote, 0.0f);

    for (auto* c : lookAndFeelUsers)
        c->setLookAndFeel (nullptr);

    if (sampleBrowser != nullptr)
        sampleBrowser->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

void RirUdedovoEditor::addKnob (juce::Slider& s, juce::Label* caption, bool withTextBox, juce::LookAndFeel* look)
{
    s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    s.setTextBoxStyle (withTextBox ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, false, 44, 13);
    s.setLookAndFeel (look);
    lookAndFeelUsers.push_back (&s);
    addAndMakeVisible (s);

    if (caption != nullptr)
    {
        detail::styleCaption (*caption);
        addAndMakeVisible (*caption);
    }
}

void RirUdedovoEditor::buildHeader()
{
    titleLabel.setText ("RIR Udedovo", juce::dontSendNotification);
    titleLabel.setFont (juce::Font ("Orbitron", 15.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xff00e5ff));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    presetBox.setLookAndFeel (&editorLookAndFeel);
    lookAndFeelUsers.push_back (&presetBox);
    addAndMakeVisible (presetBox);

    const auto& presets = processor.getFactoryPresets();
    juce::String previousCategory;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].category != previousCategory && previousCategory.isNotEmpty())
            presetBox.addSeparator();

        presetBox.addItem (presets[i].name, (int) i + 1);
        previousCategory = presets[i].category;
    }

    presetBox.addSeparator();
    presetBox.addItem ("Custom", (int) presets.size() + 1);
    presetBox.setSelectedId (processor.getCurrentProgram() + 1, juce::dontSendNotification);
    presetBox.onChange = [this]
    {
        if (const auto id = presetBox.getSelectedId(); id > 0)
            processor.setCurrentProgram (id - 1);

        refreshLayerUI();
    };

    for (auto* b : { &randomButton, &clearButton })
    {
        b->setLookAndFeel (&editorLookAndFeel);
        lookAndFeelUsers.push_back (b);
        addAndMakeVisible (*b);
    }

    randomButton.onClick = [this] { randomizeCurrentLayer(); };
    clearButton.onClick = [this]
    {
        for (auto* q : processor.getParameters())
            q->setValueNotifyingHost (q->getDefaultValue());

        presetBox.setSelectedId (1, juce::dontSendNotification);
        waveformDisplay->refreshPeaks (256);
        wireLayerAttachments (selectedLayer);
        refreshLayerUI();
    };

    for (int i = 0; i < 8; ++i)
    {
        auto& b = layerButtons[(size_t) i];
        b.setButtonText ("L" + juce::String (i + 1));
        b.setLookAndFeel (layerLookAndFeels[(size_t) i].get());
        lookAndFeelUsers.push_back (&b);
        b.setClickingTogglesState (true);
        b.setRadioGroupId (1);
        b.onClick = [this, i] { selectLayer (i); };
        addAndMakeVisible (b);
    }

    layerButtons[0].setToggleState (true, juce::dontSendNotification);
}

void RirUdedovoEditor::buildLayerPanel()
{
    auto* firstLayerLook = layerLookAndFeels[0].get();

    waveformDisplay = std::make_unique<ZodWaveformDisplay> (processor, 0);
    waveformDisplay->waveColour = kLayerColors[0];
    addAndMakeVisible (*waveformDisplay);

    browseButton.setLookAndFeel (&editorLookAndFeel);
    lookAndFeelUsers.push_back (&browseButton);
    addAndMakeVisible (browseButton);
    browseButton.onClick = [this] { openPresetBrowser(); };

    sampleBrowser = ui::ProgramChooser::create();

    if (sampleBrowser != nullptr)
    {
        addChildComponent (*sampleBrowser);
        sampleBrowser->onSampleSelected = [this] (const ui::ProgramChooser::Entry& row, bool commit)
        {
            if (! commit || row.databaseId < 0)
                return;

            processor.setCurrentProgram (row.databaseId);
            presetBox.setSelectedId (row.databaseId + 1, juce::dontSendNotification);
            refreshLayerUI();
            waveformDisplay->refreshPeaks (256);
            waveformDisplay->repaint();
        };
        sampleBrowser->onCloseRequested = [this] { sampleBrowser->hide(); };
    }

    adsrDisplay = std::make_unique<ZodAdsrDisplay>();
    adsrDisplay->colour = kLayerColors[0];
    addAndMakeVisible (*adsrDisplay);

    sampleNameLabel.setColour (juce::Label::textColourId, juce::Colour (0xff8888aa));
    sampleNameLabel.setFont (juce::Font ("Space Grotesk", 10.0f, juce::Font::plain));
    sampleNameLabel.setText ("No sample", juce::dontSendNotification);
    addAndMakeVisible (sampleNameLabel);

    loadButton.setLookAndFeel (&editorLookAndFeel);
    lookAndFeelUsers.push_back (&loadButton);
    addAndMakeVisible (loadButton);
    loadButton.onClick = [this] { browseLoadSampleForLayer (selectedLayer); };

    for (auto* b : { &enabledButton, &muteButton, &soloButton, &reverseButton })
    {
        b->setLookAndFeel (&editorLookAndFeel);
        lookAndFeelUsers.push_back (b);
        addAndMakeVisible (*b);
    }

    midiChannelBox.addItem ("Omni", 1);

    for (int n = 1; n <= 16; ++n)
        midiChannelBox.addItem ("CH " + juce::String (n), n + 1);

    busButton.setLookAndFeel (&editorLookAndFeel);
    lookAndFeelUsers.push_back (&busButton);
    busButton.setClickingTogglesState (true);
    addAndMakeVisible (busButton);

    addKnob (volumeSlider, &volumeCaption, true, firstLayerLook);
    addKnob (panSlider, &panCaption, true, firstLayerLook);
    addKnob (coarseSlider, &coarseCaption, true, firstLayerLook);
    addKnob (fineSlider, &fineCaption, true, firstLayerLook);

    for (int i = 0; i < 128; ++i)
        rootNoteBox.addItem (juce::MidiMessage::getMidiNoteName (i, true, true, 4), i + 1);

    detail::styleCaption (rootCaption);
    addAndMakeVisible (rootCaption);

    loopModeBox.addItemList ({ "Off", "Forward", "Ping-Pong" }, 1);
    detail::styleCaption (loopCaption);
    addAndMakeVisible (loopCaption);

    addKnob (attackSlider, &attackCaption, true, firstLayerLook);
    addKnob (decaySlider, &decayCaption, true, firstLayerLook);
    addKnob (sustainSlider, &sustainCaption, true, firstLayerLook);
    addKnob (releaseSlider, &releaseCaption, true, firstLayerLook);
    addKnob (pitchAmountSlider, &pitchAmountCaption, true, firstLayerLook);
    addKnob (pitchAttackSlider, &pitchAttackCaption, true, firstLayerLook);
    addKnob (pitchDecaySlider, &pitchDecayCaption, true, firstLayerLook);
    addKnob (pitchReleaseSlider, &pitchReleaseCaption, true, firstLayerLook);

    lfoShapeBox.addItemList ({ "Sine", "Triangle", "Square", "Sawtooth", "Random" }, 1);
    addKnob (lfoRateSlider, &lfoRateCaption, true, firstLayerLook);
    addKnob (lfoAmountSlider, &lfoAmountCaption, true, firstLayerLook);
    lfoTargetBox.addItemList ({ "Pitch", "Volume", "Filter" }, 1);

    filterTypeBox.addItemList ({ "LPF", "HPF", "BPF", "Notch" }, 1);
    addKnob (cutoffSlider, &cutoffCaption, true, firstLayerLook);
    addKnob (resonanceSlider, &resonanceCaption, true, firstLayerLook);
    addKnob (keyTrackSlider, &keyTrackCaption, true, firstLayerLook);

    for (auto* box : { &midiChannelBox, &rootNoteBox, &loopModeBox, &lfoShapeBox, &lfoTargetBox, &filterTypeBox })
    {
        box->setLookAndFeel (&editorLookAndFeel);
        lookAndFeelUsers.push_back (box);
        addAndMakeVisible (*box);
    }

    midiChannelBox.setTooltip ("MIDI channel for this layer. Omni = responds to all channels.");
    busButton.setTooltip ("Route this layer to its own dedicated output bus instead of the main mix.");
}

void RirUdedovoEditor::buildFxStrip()
{
    auto addSwitch = [this] (juce::ToggleButton& b)
    {
        b.setLookAndFeel (&editorLookAndFeel);
        lookAndFeelUsers.push_back (&b);
        b.setClickingTogglesState (true);
        b.setButtonText ("ON");
        addAndMakeVisible (b);
    };

    addSwitch (eqButton);
    addKnob (eqLowSlider, &eqLowCaption, false, &editorLookAndFeel);
    addKnob (eqMidSlider, &eqMidCaption, false, &editorLookAndFeel);
    addKnob (eqHighSlider, &eqHighCaption, false, &editorLookAndFeel);

    addSwitch (compButton);

    for (auto* s : { &compThresholdSlider, &compRatioSlider, &compAttackSlider, &compReleaseSlider, &compMakeupSlider })
        addKnob (*s, nullptr, false, &editorLookAndFeel);

    addSwitch (chorusButton);

    for (auto* s : { &chorusRateSlider, &chorusDepthSlider, &chorusMixSlider })
        addKnob (*s, nullptr, false, &editorLookAndFeel);

    addSwitch (reverbButton);

    for (auto* s : { &reverbRoomSlider, &reverbDampingSlider, &reverbMixSlider })
        addKnob (*s, nullptr, false, &editorLookAndFeel);

    addSwitch (delayButton);

    for (auto* s : { &delayTimeSlider, &delayFeedbackSlider, &delayMixSlider })
        addKnob (*s, nullptr, false, &editorLookAndFeel);

    addSwitch (phaserButton);

    for (auto* s : { &phaserRateSlider, &phaserDepthSlider, &phaserMixSlider })
        addKnob (*s, nullptr, false, &editorLookAndFeel);

    addKnob (widthSlider, &widthCaption, false, &editorLookAndFeel);
}

void RirUdedovoEditor::buildArpStrip()
{
    for (auto* b : { &arpButton, &arpSyncButton })
    {
        b->setLookAndFeel (&editorLookAndFeel);
        lookAndFeelUsers.push_back (b);
        b->setClickingTogglesState (true);
        addAndMakeVisible (*b);
    }

    arpPatternBox.addItemList ({ "Up", "Down", "Up+Down", "Random" }, 1);
    arpDivisionBox.addItemList ({ "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" }, 1);

    for (int n = 1; n <= 4; ++n)
        arpOctavesBox.addItem (juce::String (n) + " Oct", n);

    for (auto* box : { &arpPatternBox, &arpDivisionBox, &arpOctavesBox })
    {
        box->setLookAndFeel (&editorLookAndFeel);
        lookAndFeelUsers.push_back (box);
        addAndMakeVisible (*box);
    }

    addKnob (arpRateSlider, &arpRateCaption, false, &editorLookAndFeel);
    addKnob (arpGateSlider, &arpGateCaption, false, &editorLookAndFeel);
    addKnob (arpSwingSlider, &arpSwingCaption, false, &editorLookAndFeel);
    addKnob (masterSlider, &masterCaption, false, &editorLookAndFeel);
}

void RirUdedovoEditor::openPresetBrowser()
{
    if (sampleBrowser == nullptr)
        return;

    std::vector<ui::ProgramChooser::Entry> rows;
    const auto& presets = processor.getFactoryPresets();

    for (size_t i = 0; i < presets.size(); ++i)
    {
        ui::ProgramChooser::Entry row;
        row.name = presets[i].name;
        row.category = presets[i].category;
        row.type = typeWordFor (presets[i].category);
        const auto head = presets[i].category.upToFirstOccurrenceOf ("/", false, false).trim();
        row.description = head.isNotEmpty() ? head : presets[i].category;
        row.databaseId = (int) i;
        rows.push_back (std::move (row));
    }

    sampleBrowser->setEntries (std::move (rows));
    sampleBrowser->setBounds (getLocalBounds());
    sampleBrowser->show();
}

//==============================================================================
void RirUdedovoEditor::timerCallback()
{
    // A dropped file that another program is still writing loads once it has grown past a
    // WAV header and kept its size for two ticks.
    if (pendingDropFile != juce::File())
    {
        const auto size = pendingDropFile.existsAsFile() ? pendingDropFile.getSize() : (juce::int64) -1;

        if (size > 44 && size == pendingDropLastSize)
            ++pendingDropStableTicks;
        else
            pendingDropStableTicks = 0;

        pendingDropLastSize = size;

        if (size > 44 && pendingDropStableTicks >= 2)
        {
            const auto file = pendingDropFile;
            pendingDropFile = juce::File();
            pendingDropLastSize = -1;
            pendingDropStableTicks = 0;
            processor.loadSampleForLayer (pendingDropLayer, file);

            if (pendingDropLayer == selectedLayer)
            {
                waveformDisplay->refreshPeaks (256);
                refreshLayerUI();
                waveformDisplay->repaint();
            }
        }
    }

    levelMeter->levelL = processor.getMasterLevelL();
    levelMeter->levelR = processor.getMasterLevelR();
    levelMeter->repaint();
    keyboardDisplay->repaint();
    waveformDisplay->repaint();

    syncAdsrDisplay();

    for (int i = 0; i < 8; ++i)
        if (processor.getLayerMeter (i) > 0.01f)
            repaint (layerButtons[(size_t) i].getBounds());

    repaint (816, 240, 140, 200);
}
} // namespace kavrodaw::stock::ui
