#include "stock_plugins/layer_sampler/RirUdedovoEditor.h"

namespace kavrodaw::stock::ui
{
namespace
{
const juce::Colour layoutPanel { 0xff1a1a2e }, layoutLine { 0xff2a2a44 }, layoutMuted { 0xff8888aa }, layoutBright { 0xffeeeeff },
    layoutDim { 0xff444466 }, layoutCyan { 0xff00e5ff };

juce::Font groteskFont (float height, int style = juce::Font::plain)
{
    return juce::Font ("Space Grotesk", height, style);
}
} // namespace

std::vector<RirUdedovoEditor::PaintedText> RirUdedovoEditor::getPaintedTexts()
{
    std::vector<PaintedText> texts;
    const char* const sections[] = { "EQ", "COMP", "CHORUS", "REVERB", "DELAY", "PHASER", "WIDTH" };
    const int sectionX[] = { 14, 162, 406, 554, 702, 850, 998 };
    for (size_t i = 0; i < std::size (sections); ++i)
        texts.push_back ({ sections[i], { sectionX[i], 440, 80, 12 } });

    texts.push_back ({ "ROUTING", { 808, 300, 70, 10 } });

    const char* const compNames[] = { "Thresh", "Ratio", "Attack", "Release", "Makeup" };
    for (int k = 0; k < 5; ++k)
        texts.push_back ({ compNames[k], { 162 + 48 * k, 520, 44, 12 } });

    const char* const fxNames[4][3] = { { "Rate", "Depth", "Mix" }, { "Room", "Damp", "Mix" }, { "Time", "Fdbk", "Mix" },
                                        { "Rate", "Depth", "Mix" } };
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 3; ++k)
            texts.push_back ({ fxNames[s][k], { 406 + 148 * s + 48 * k, 520, 44, 12 } });

    return texts;
}

void RirUdedovoEditor::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto layerColour = kLayerColors[(size_t) juce::jlimit (0, 7, selectedLayer)];

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0a0a12), 0.0f, 0.0f, juce::Colour (0xff121220), 0.0f, H, false));
    g.fillAll();

    const auto hh = juce::jmin (H, 52.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222236), 0.0f, 0.0f, juce::Colour (0xff1a1a2e), 0.0f, hh, false));
    g.fillRect (0.0f, 0.0f, W, hh);
    g.setColour (layoutCyan.withAlpha (0.6f));
    g.fillRect (0.0f, hh - 1.5f, W, 1.5f);

    auto panel = [&] (float y, float h)
    {
        g.setColour (layoutPanel);
        g.fillRoundedRectangle (8.0f, y, W - 16.0f, h, 8.0f);
        g.setColour (layoutLine);
        g.drawRoundedRectangle (8.0f, y, W - 16.0f, h, 8.0f, 1.0f);
    };

    panel (88.0f, 340.0f);
    g.setColour (layerColour.withAlpha (0.35f));
    g.fillRect (8.0f, 88.0f, W - 16.0f, 2.0f);

    panel (436.0f, 160.0f);
    g.setColour (layoutCyan.withAlpha (0.2f));
    g.fillRect (8.0f, 436.0f, W - 16.0f, 2.0f);

    const std::pair<const char*, juce::Colour> sections[] = {
        { "EQ", layoutCyan }, { "COMP", juce::Colour (0xffff8c00) }, { "CHORUS", juce::Colour (0xffffcc44) },
        { "REVERB", layoutCyan.brighter (0.2f) }, { "DELAY", juce::Colour (0xffff0080) }, { "PHASER", kLayerColors[4] },
        { "WIDTH", layoutMuted },
    };
    const auto texts = getPaintedTexts();
    g.setFont (groteskFont (9.0f, juce::Font::bold));

    for (size_t i = 0; i < std::size (sections); ++i)
    {
        g.setColour (sections[i].second.withAlpha (0.7f));
        g.drawText (sections[i].first, texts[i].bounds, juce::Justification::centred, true);
    }

    // Every effect knob without a label of its own is named under it, as the EQ's are.
    g.setFont (groteskFont (9.5f));
    g.setColour (layoutMuted);
    for (size_t i = std::size (sections) + 1; i < texts.size(); ++i)
        g.drawText (texts[i].text, texts[i].bounds, juce::Justification::centred, true);

    panel (604.0f, 52.0f);

    g.setColour (layoutLine);
    g.drawVerticalLine (378, 96.0f, 420.0f);

    g.setFont (groteskFont (8.5f, juce::Font::bold));
    g.setColour (layoutDim);
    g.drawText ("SAMPLE / ADSR", 16, 94, 120, 12, juce::Justification::centredLeft, true);
    g.drawText ("PITCH ENV", 388, 94, 80, 12, juce::Justification::centredLeft, true);
    g.drawText ("LFO", 508, 94, 40, 12, juce::Justification::centredLeft, true);
    g.drawText ("FILTER", 648, 94, 60, 12, juce::Justification::centredLeft, true);
    g.drawText ("PLAYBACK", 808, 94, 70, 12, juce::Justification::centredLeft, true);

    // The header sits right above the list it names, clear of the channel box.
    g.setFont (groteskFont (8.0f, juce::Font::bold));
    g.setColour (layoutCyan.withAlpha (0.5f));
    g.drawText ("ROUTING", texts[std::size (sections)].bounds, juce::Justification::centredLeft, true);

    for (int i = 0; i < 8; ++i)
    {
        const auto y = 312 + 14 * i;
        const auto colour = kLayerColors[(size_t) i];
        const auto selected = i == selectedLayer;

        g.setColour (selected ? colour : colour.withAlpha (0.5f));
        g.fillEllipse (810.0f, (float) y + 3.0f, 6.0f, 6.0f);

        g.setFont (groteskFont (9.5f));
        g.setColour (selected ? layoutBright : layoutMuted);
        g.drawText ("L" + juce::String (i + 1), 820, y, 16, 14, juce::Justification::centredLeft, true);

        auto* channel = findInt (layerParamId (i, "midi_channel"));
        const auto ch = channel != nullptr ? channel->get() : 0;
        g.setColour (layoutMuted);
        g.drawText (ch >= 1 ? "CH" + juce::String (ch) : juce::String ("Omni"), 840, y, 38, 14, juce::Justification::centredLeft, true);

        auto* bus = findBool (layerParamId (i, "send_to_bus"));
        g.setFont (groteskFont (9.0f));

        if (bus != nullptr && bus->get())
        {
            g.setColour (colour.withAlpha (0.9f));
            g.fillEllipse (880.5f, (float) y + 3.5f, 7.0f, 7.0f);
            g.setColour (colour.withAlpha (0.3f));
            g.fillEllipse (877.0f, (float) y, 14.0f, 14.0f);
            g.setColour (colour);
            g.drawText ("BUS " + juce::String (i + 1), 893, y, 46, 14, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setColour (layoutDim);
            g.drawEllipse (880.5f, (float) y + 3.5f, 7.0f, 7.0f, 0.8f);
            g.drawText ("Main", 893, y, 36, 14, juce::Justification::centredLeft, true);
        }
    }

    for (int i = 0; i < 8; ++i)
    {
        const auto level = processor.getLayerMeter (i);

        if (level > 0.01f)
        {
            const auto b = layerButtons[(size_t) i].getBounds();
            g.setColour (kLayerColors[(size_t) i].withAlpha (juce::jmax (0.3f, juce::jmin (1.0f, 4.0f * level))));
            g.fillEllipse ((float) (b.getX() + b.getWidth() - 8), (float) (b.getY() + 4), 6.0f, 6.0f);
        }
    }

    if (fileDragActive)
    {
        const auto bounds = getLocalBounds().toFloat();
        g.setColour (layerColour.withAlpha (0.06f));
        g.fillAll();
        g.setColour (layerColour.withAlpha (0.55f));
        g.drawRoundedRectangle (bounds.reduced (2.0f), 10.0f, 2.5f);
        g.setColour (layerColour.withAlpha (0.2f));
        g.drawRoundedRectangle (bounds.reduced (5.0f), 10.0f, 4.0f);
        g.setColour (layerColour.withAlpha (0.9f));
        g.setFont (juce::Font ("Orbitron", 16.0f, juce::Font::bold));
        g.drawText ("Drop to load into Layer " + juce::String (selectedLayer + 1), getLocalBounds().reduced (20, 0),
                    juce::Justification::centred, false);
    }
}

void RirUdedovoEditor::resized()
{
    const auto W = getWidth();
    auto knobAt = [] (juce::Slider& s, juce::Label* caption, int x, int y, int w = 54, int h = 68, int captionH = 13)
    {
        s.setBounds (x, y, w, h);

        if (caption != nullptr)
            caption->setBounds (x, y + h, w, captionH);
    };

    titleLabel.setBounds (12, 12, 120, 28);
    browseButton.setBounds (138, 14, 80, 24);
    presetBox.setBounds (224, 14, 160, 24);
    randomButton.setBounds (390, 14, 40, 24);
    clearButton.setBounds (436, 14, 40, 24);
    masterSlider.setBounds (W - 90, 4, 40, 38);
    masterCaption.setBounds (W - 90, 43, 40, 10);

    if (levelMeter != nullptr)
        levelMeter->setBounds (W - 44, 8, 36, 36);

    for (int i = 0; i < 8; ++i)
        layerButtons[(size_t) i].setBounds (8 + 72 * i, 54, 70, 30);

    if (waveformDisplay != nullptr)
        waveformDisplay->setBounds (16, 102, 350, 110);

    sampleNameLabel.setBounds (16, 216, 280, 18);
    loadButton.setBounds (302, 214, 64, 20);
    enabledButton.setBounds (16, 240, 36, 20);
    muteButton.setBounds (56, 240, 30, 20);
    soloButton.setBounds (90, 240, 30, 20);
    reverseButton.setBounds (128, 240, 36, 20);

    if (adsrDisplay != nullptr)
        adsrDisplay->setBounds (16, 266, 350, 80);

    knobAt (attackSlider, &attackCaption, 16, 352);
    knobAt (decaySlider, &decayCaption, 74, 352);
    knobAt (sustainSlider, &sustainCaption, 132, 352);
    knobAt (releaseSlider, &releaseCaption, 190, 352);
    knobAt (volumeSlider, &volumeCaption, 252, 352);
    knobAt (panSlider, &panCaption, 310, 352);
    knobAt (pitchAmountSlider, &pitchAmountCaption, 386, 110);
    knobAt (pitchAttackSlider, &pitchAttackCaption, 444, 110);
    knobAt (pitchDecaySlider, &pitchDecayCaption, 386, 194);
    knobAt (pitchReleaseSlider, &pitchReleaseCaption, 444, 194);
    lfoShapeBox.setBounds (516, 110, 100, 22);
    knobAt (lfoRateSlider, &lfoRateCaption, 516, 144);
    knobAt (lfoAmountSlider, &lfoAmountCaption, 574, 144);
    lfoTargetBox.setBounds (516, 240, 100, 22);
    filterTypeBox.setBounds (656, 110, 100, 22);
    knobAt (cutoffSlider, &cutoffCaption, 656, 144);
    knobAt (resonanceSlider, &resonanceCaption, 714, 144);
    knobAt (keyTrackSlider, &keyTrackCaption, 656, 238);
    knobAt (coarseSlider, &coarseCaption, 816, 110);
    knobAt (fineSlider, &fineCaption, 874, 110);
    rootCaption.setBounds (816, 200, 50, 13);
    rootNoteBox.setBounds (868, 198, 80, 20);
    loopCaption.setBounds (816, 226, 50, 13);
    loopModeBox.setBounds (868, 224, 80, 20);
    midiChannelBox.setBounds (816, 250, 132, 20);
    busButton.setBounds (816, 275, 132, 22);

    eqButton.setBounds (14, 456, 52, 18);
    knobAt (eqLowSlider, &eqLowCaption, 14, 474, 44, 44, 12);
    knobAt (eqMidSlider, &eqMidCaption, 62, 474, 44, 44, 12);
    knobAt (eqHighSlider, &eqHighCaption, 110, 474, 44, 44, 12);
    compButton.setBounds (162, 456, 52, 18);

    juce::Slider* comp[] = { &compThresholdSlider, &compRatioSlider, &compAttackSlider, &compReleaseSlider, &compMakeupSlider };

    for (int k = 0; k < 5; ++k)
        comp[k]->setBounds (162 + 48 * k, 474, 44, 44);

    juce::ToggleButton* toggles[] = { &chorusButton, &reverbButton, &delayButton, &phaserButton };
    juce::Slider* knobs[4][3] = { { &chorusRateSlider, &chorusDepthSlider, &chorusMixSlider },
                                  { &reverbRoomSlider, &reverbDampingSlider, &reverbMixSlider },
                                  { &delayTimeSlider, &delayFeedbackSlider, &delayMixSlider },
                                  { &phaserRateSlider, &phaserDepthSlider, &phaserMixSlider } };

    for (int s = 0; s < 4; ++s)
    {
        toggles[s]->setBounds (406 + 148 * s, 456, 52, 18);

        for (int k = 0; k < 3; ++k)
            knobs[s][k]->setBounds (406 + 148 * s + 48 * k, 474, 44, 44);
    }

    // Under its knob: above it the caption would cover the section name "WIDTH".
    widthCaption.setBounds (998, 502, 52, 12);
    widthSlider.setBounds (1002, 456, 44, 44);

    arpButton.setBounds (14, 602, 44, 24);
    arpPatternBox.setBounds (62, 602, 80, 24);
    knobAt (arpRateSlider, &arpRateCaption, 150, 598, 40, 40, 12);
    arpSyncButton.setBounds (196, 602, 42, 24);
    arpDivisionBox.setBounds (242, 602, 60, 24);
    arpOctavesBox.setBounds (308, 602, 60, 24);
    knobAt (arpGateSlider, &arpGateCaption, 376, 598, 40, 40, 12);
    knobAt (arpSwingSlider, &arpSwingCaption, 422, 598, 40, 40, 12);

    if (keyboardDisplay != nullptr)
        keyboardDisplay->setBounds (8, 650, W - 16, 100);

    if (sampleBrowser != nullptr)
        sampleBrowser->setBounds (getLocalBounds());
}
} // namespace kavrodaw::stock::ui
