#include "stock_plugins/layer_sampler/RirUdedovoEditor.h"

namespace kavrodaw::stock::ui
{
namespace
{
bool hasAudioExtension (const juce::String& path)
{
    const auto ext = juce::File (path).getFileExtension().toLowerCase();
    return ext == ".wav" || ext == ".aif" || ext == ".aiff" || ext == ".flac";
}
} // namespace

//==============================================================================
void RirUdedovoEditor::syncSliderToParam (juce::Slider& slider, juce::AudioParameterFloat* p)
{
    if (p == nullptr)
        return;

    const auto& range = p->getNormalisableRange();
    slider.setRange (range.start, range.end, range.interval);
    slider.setValue (p->get(), juce::dontSendNotification);
}

void RirUdedovoEditor::syncComboToParam (juce::ComboBox& box, juce::AudioParameterChoice* p)
{
    if (p != nullptr)
        box.setSelectedId (p->getIndex() + 1, juce::dontSendNotification);
}

void RirUdedovoEditor::syncToggleToParam (juce::ToggleButton& button, juce::AudioParameterBool* p)
{
    if (p != nullptr)
        button.setToggleState (p->get(), juce::dontSendNotification);
}

void RirUdedovoEditor::bindKnob (juce::Slider& slider, const juce::String& id)
{
    // The range and the value come from the parameter itself.
    syncSliderToParam (slider, findFloat (id));
    slider.onValueChange = [this, &slider, id]
    {
        if (auto* p = findFloat (id))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) slider.getValue()));
    };
}

void RirUdedovoEditor::bindSwitch (juce::Button& button, const juce::String& id, bool inverted)
{
    if (auto* p = findBool (id))
        button.setToggleState (p->get() != inverted, juce::dontSendNotification);

    // State changes also come from the pointer passing over the button: write only a real change.
    button.onStateChange = [this, &button, id, inverted]
    {
        if (auto* p = findBool (id))
        {
            const auto on = button.getToggleState() != inverted;

            if (p->get() != on)
                p->setValueNotifyingHost (on ? 1.0f : 0.0f);
        }
    };
}

void RirUdedovoEditor::bindChoice (juce::ComboBox& box, const juce::String& id)
{
    syncComboToParam (box, findChoice (id));
    box.onChange = [this, &box, id]
    {
        if (auto* p = findChoice (id))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) (box.getSelectedId() - 1)));
    };
}

void RirUdedovoEditor::bindIntBox (juce::ComboBox& box, const juce::String& id, int idOffset)
{
    if (auto* p = findInt (id))
        box.setSelectedId (p->get() + idOffset, juce::dontSendNotification);

    box.onChange = [this, &box, id, idOffset]
    {
        if (auto* p = findInt (id))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) (box.getSelectedId() - idOffset)));
    };
}

void RirUdedovoEditor::wireGlobalFxAndArp()
{
    bindKnob (eqLowSlider, "zod_gfx_eq_low_db");
    bindKnob (eqMidSlider, "zod_gfx_eq_mid_db");
    bindKnob (eqHighSlider, "zod_gfx_eq_high_db");
    bindSwitch (eqButton, "zod_gfx_eq_bypass", true);
    bindKnob (compThresholdSlider, "zod_gfx_comp_thresh_db");
    bindKnob (compRatioSlider, "zod_gfx_comp_ratio");
    bindKnob (compAttackSlider, "zod_gfx_comp_attack_ms");
    bindKnob (compReleaseSlider, "zod_gfx_comp_release_ms");
    bindKnob (compMakeupSlider, "zod_gfx_comp_makeup_db");
    bindSwitch (compButton, "zod_gfx_comp_bypass", true);
    bindKnob (chorusRateSlider, "zod_gfx_chorus_rate");
    bindKnob (chorusDepthSlider, "zod_gfx_chorus_depth");
    bindKnob (chorusMixSlider, "zod_gfx_chorus_mix");
    bindSwitch (chorusButton, "zod_gfx_chorus_bypass", true);
    bindKnob (reverbRoomSlider, "zod_gfx_reverb_room");
    bindKnob (reverbDampingSlider, "zod_gfx_reverb_damping");
    bindKnob (reverbMixSlider, "zod_gfx_reverb_mix");
    bindSwitch (reverbButton, "zod_gfx_reverb_bypass", true);
    bindKnob (delayTimeSlider, "zod_gfx_delay_time_ms");
    bindKnob (delayFeedbackSlider, "zod_gfx_delay_feedback");
    bindKnob (delayMixSlider, "zod_gfx_delay_mix");
    bindSwitch (delayButton, "zod_gfx_delay_bypass", true);
    bindKnob (phaserRateSlider, "zod_gfx_phaser_rate");
    bindKnob (phaserDepthSlider, "zod_gfx_phaser_depth");
    bindKnob (phaserMixSlider, "zod_gfx_phaser_mix");
    bindSwitch (phaserButton, "zod_gfx_phaser_bypass", true);
    bindKnob (widthSlider, "zod_gfx_stereo_width");
    bindKnob (arpRateSlider, "zod_arp_rate_hz");
    bindKnob (arpGateSlider, "zod_arp_gate_pct");
    bindKnob (arpSwingSlider, "zod_arp_swing_pct");
    bindSwitch (arpButton, "zod_arp_enabled", false);
    bindSwitch (arpSyncButton, "zod_arp_sync", false);
    bindChoice (arpPatternBox, "zod_arp_pattern");
    bindChoice (arpDivisionBox, "zod_arp_sync_div");
    bindKnob (masterSlider, "master_volume_db");
    bindIntBox (arpOctavesBox, "zod_arp_octaves", 0);
}

void RirUdedovoEditor::wireLayerAttachments (int layer)
{
    auto* look = layerLookAndFeels[(size_t) juce::jlimit (0, 7, layer)].get();

    for (auto* s : { &volumeSlider, &panSlider, &coarseSlider, &fineSlider, &attackSlider, &decaySlider, &sustainSlider,
                     &releaseSlider, &pitchAmountSlider, &pitchAttackSlider, &pitchDecaySlider, &pitchReleaseSlider,
                     &lfoRateSlider, &lfoAmountSlider, &cutoffSlider, &resonanceSlider, &keyTrackSlider })
        s->setLookAndFeel (look);

    const auto id = [layer] (const char* name) { return layerParamId (layer, name); };

    bindKnob (volumeSlider, id ("volume_db"));
    bindKnob (panSlider, id ("pan"));
    bindKnob (fineSlider, id ("fine_cents"));
    bindKnob (attackSlider, id ("amp_attack_ms"));
    bindKnob (decaySlider, id ("amp_decay_ms"));
    bindKnob (sustainSlider, id ("amp_sustain_pct"));
    bindKnob (releaseSlider, id ("amp_release_ms"));
    bindKnob (pitchAmountSlider, id ("pitch_env_amount"));
    bindKnob (pitchAttackSlider, id ("pitch_env_attack"));
    bindKnob (pitchDecaySlider, id ("pitch_env_decay"));
    bindKnob (pitchReleaseSlider, id ("pitch_env_release"));
    bindKnob (lfoRateSlider, id ("lfo_rate_hz"));
    bindKnob (lfoAmountSlider, id ("lfo_amount"));
    bindKnob (cutoffSlider, id ("filt_cutoff_hz"));
    bindKnob (resonanceSlider, id ("filt_resonance"));
    bindKnob (keyTrackSlider, id ("filt_key_track"));

    coarseSlider.setRange (-24.0, 24.0, 1.0);

    if (auto* p = findInt (id ("coarse_semis")))
        coarseSlider.setValue (p->get(), juce::dontSendNotification);

    coarseSlider.onValueChange = [this, cid = id ("coarse_semis")]
    {
        if (auto* p = findInt (cid))
            p->setValueNotifyingHost (p->convertTo0to1 ((float) (int) coarseSlider.getValue()));
    };

    bindIntBox (rootNoteBox, id ("root_note"), 1);
    bindSwitch (enabledButton, id ("enabled"), false);
    bindSwitch (muteButton, id ("mute"), false);
    bindSwitch (soloButton, id ("solo"), false);
    bindSwitch (reverseButton, id ("reverse"), false);
    bindChoice (loopModeBox, id ("loop_mode"));
    bindChoice (lfoShapeBox, id ("lfo_shape"));
    bindChoice (lfoTargetBox, id ("lfo_target"));
    bindChoice (filterTypeBox, id ("filt_type"));
    bindIntBox (midiChannelBox, id ("midi_channel"), 1);
    bindSwitch (busButton, id ("send_to_bus"), false);
}

//==============================================================================
void RirUdedovoEditor::selectLayer (int layer)
{
    if (! juce::isPositiveAndBelow (layer, 8))
        return;

    selectedLayer = layer;

    for (int i = 0; i < 8; ++i)
        layerButtons[(size_t) i].setToggleState (i == layer, juce::dontSendNotification);

    waveformDisplay->layerIndex = layer;
    waveformDisplay->waveColour = kLayerColors[(size_t) layer];
    adsrDisplay->colour = kLayerColors[(size_t) layer];
    waveformDisplay->refreshPeaks (256);

    if (auto* p = findInt ("zod_selected_layer"))
        p->setValueNotifyingHost (p->convertTo0to1 ((float) layer));

    wireLayerAttachments (layer);
    refreshLayerUI();
}

void RirUdedovoEditor::refreshLayerUI()
{
    juce::String path;
    int frames = 0;
    processor.peekSampleInfoForUi (selectedLayer, path, frames);
    sampleNameLabel.setText (path.isNotEmpty() ? juce::File (path).getFileName() : juce::String ("No sample"), juce::dontSendNotification);

    if (auto* root = findInt (layerParamId (selectedLayer, "root_note")))
        keyboardDisplay->markerNote = root->get();

    syncAdsrDisplay();
    repaint();
}

void RirUdedovoEditor::syncAdsrDisplay()
{
    adsrDisplay->attackMs = (float) attackSlider.getValue();
    adsrDisplay->decayMs = (float) decaySlider.getValue();
    adsrDisplay->sustainPct = (float) sustainSlider.getValue();
    adsrDisplay->releaseMs = (float) releaseSlider.getValue();
    adsrDisplay->repaint();
}

void RirUdedovoEditor::randomizeCurrentLayer()
{
    const auto count = (int) processor.getFactoryPresets().size();

    if (count == 0)
        return;

    const auto i = juce::Random().nextInt (count);
    processor.setCurrentProgram (i);
    presetBox.setSelectedId (i + 1, juce::dontSendNotification);
    waveformDisplay->refreshPeaks (256);
    wireLayerAttachments (selectedLayer);
    refreshLayerUI();
}

void RirUdedovoEditor::refreshAfterLoad()
{
    waveformDisplay->refreshPeaks (256);
    refreshLayerUI();
    waveformDisplay->repaint();
}

void RirUdedovoEditor::browseLoadSampleForLayer (int layer)
{
    auto chooser = std::make_shared<juce::FileChooser> ("Load Sample", juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                        "*.wav;*.aif;*.aiff;*.flac", true);
    juce::Component::SafePointer<RirUdedovoEditor> safe (this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe, chooser, layer] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();

                              if (safe == nullptr || ! file.existsAsFile())
                                  return;

                              safe->processor.loadSampleForLayer (layer, file);
                              juce::MessageManager::callAsync ([safe]
                              {
                                  if (safe != nullptr)
                                      safe->refreshAfterLoad();
                              });
                          });
}

//==============================================================================
bool RirUdedovoEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (hasAudioExtension (f))
            return true;

    return false;
}

void RirUdedovoEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag (files))
    {
        fileDragActive = true;
        repaint();
    }
}

void RirUdedovoEditor::fileDragExit (const juce::StringArray&)
{
    fileDragActive = false;
    repaint();
}

void RirUdedovoEditor::filesDropped (const juce::StringArray& files, int, int)
{
    fileDragActive = false;

    if (files.isEmpty())
    {
        repaint();
        return;
    }

    if (hasAudioExtension (files[0]))
    {
        const juce::File file (files[0]);

        if (file.existsAsFile() && file.getSize() > 44)
        {
            processor.loadSampleForLayer (selectedLayer, file);
            refreshAfterLoad();
        }
        else
        {
            pendingDropFile = file;
            pendingDropLayer = selectedLayer;
            pendingDropLastSize = -1;
            pendingDropStableTicks = 0;
            sampleNameLabel.setText ("Rendering...", juce::dontSendNotification);
        }
    }

    repaint();
}

//==============================================================================
void RirUdedovoEditor::togglePreviewOrParameter (const juce::String& name)
{
    if (auto* p = findBool (layerParamId (selectedLayer, name)))
        p->setValueNotifyingHost (p->get() ? 0.0f : 1.0f);
}

void RirUdedovoEditor::previewRootNote()
{
    auto* root = findInt (layerParamId (selectedLayer, "root_note"));

    if (root == nullptr)
        return;

    // A preview still sounding is let go before the next one starts.
    if (previewNote >= 0)
        processor.keyboardState.noteOff (1, previewNote, 0.0f);

    const auto note = root->get();
    previewNote = note;
    processor.keyboardState.noteOn (1, note, 0.85f);
    juce::Component::SafePointer<RirUdedovoEditor> safe (this);

    juce::Timer::callAfterDelay (400, [safe, note]
    {
        if (safe != nullptr && safe->previewNote == note)
        {
            safe->processor.keyboardState.noteOff (1, note, 0.0f);
            safe->previewNote = -1;
        }
    });
}

bool RirUdedovoEditor::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto command = key.getModifiers().isCommandDown();

    if (! command && code >= '1' && code <= '8')
    {
        selectLayer (code - '1');
        return true;
    }

    if (command && code == 'L')
    {
        browseLoadSampleForLayer (selectedLayer);
        return true;
    }

    if (code == juce::KeyPress::spaceKey)
    {
        previewRootNote();
        return true;
    }

    if (! command && (code == 'M' || code == 'S' || code == 'R'))
    {
        togglePreviewOrParameter (code == 'M' ? "mute" : code == 'S' ? "solo" : "reverse");
        return true;
    }

    if (code == juce::KeyPress::tabKey || code == juce::KeyPress::rightKey)
    {
        selectLayer ((selectedLayer + 1) % 8);
        return true;
    }

    if (code == juce::KeyPress::leftKey)
    {
        selectLayer ((selectedLayer + 7) % 8);
        return true;
    }

    return false;
}

//==============================================================================
void RirUdedovoEditor::setupTooltips()
{
    const std::pair<juce::SettableTooltipClient*, const char*> tips[] = {
        { &titleLabel, "RIR Udedovo -- 8-layer chromatic rave sampler" },
        { &presetBox, "Select a factory preset" },
        { &randomButton, "Pick a random preset" },
        { &clearButton, "Reset all parameters to default values" },
        { &volumeSlider, "Layer output volume in dB" },
        { &panSlider, "Stereo panning (-1 = full left, +1 = full right)" },
        { &coarseSlider, "Coarse pitch transposition in semitones" },
        { &fineSlider, "Fine pitch in cents (+/-100)" },
        { &rootNoteBox, "Root note: the key at which the sample plays at its original pitch" },
        { &loopModeBox, "Loop mode: Off / Forward / Ping-Pong" },
        { &enabledButton, "Enable or disable this layer" },
        { &muteButton, "Mute this layer" },
        { &soloButton, "Solo this layer (silences all others)" },
        { &reverseButton, "Play the sample in reverse" },
        { &loadButton, "Load an audio file (WAV / AIFF / FLAC) for this layer" },
        { &attackSlider, "Amplitude envelope -- Attack time (ms)" },
        { &decaySlider, "Amplitude envelope -- Decay time (ms)" },
        { &sustainSlider, "Amplitude envelope -- Sustain level (%)" },
        { &releaseSlider, "Amplitude envelope -- Release time (ms)" },
        { &pitchAmountSlider, "Pitch envelope amount in semitones" },
        { &pitchAttackSlider, "Pitch envelope attack time (ms)" },
        { &pitchDecaySlider, "Pitch envelope decay time (ms)" },
        { &pitchReleaseSlider, "Pitch envelope release time (ms)" },
        { &lfoShapeBox, "LFO waveform: Sine / Triangle / Square / Sawtooth / Random" },
        { &lfoRateSlider, "LFO rate in Hz" },
        { &lfoAmountSlider, "LFO modulation depth (0 = off, 1 = full)" },
        { &lfoTargetBox, "LFO modulation target: Pitch / Volume / Filter cutoff" },
        { &filterTypeBox, "SVF filter type: LPF / HPF / BPF / Notch" },
        { &cutoffSlider, "Filter cutoff frequency (Hz)" },
        { &resonanceSlider, "Filter resonance / Q (0 = flat, 1 = self-oscillating)" },
        { &keyTrackSlider, "Filter key tracking: 0 = none, 1 = full (cutoff tracks MIDI note)" },
        { &eqButton, "Bypass the global EQ" },
        { &eqLowSlider, "EQ low shelf gain (dB)" },
        { &eqMidSlider, "EQ mid peak gain (dB)" },
        { &eqHighSlider, "EQ high shelf gain (dB)" },
        { &compButton, "Bypass the global compressor" },
        { &compThresholdSlider, "Compressor threshold (dB)" },
        { &compRatioSlider, "Compressor ratio (e.g. 4 = 4:1)" },
        { &compAttackSlider, "Compressor attack time (ms)" },
        { &compReleaseSlider, "Compressor release time (ms)" },
        { &compMakeupSlider, "Compressor makeup gain (dB)" },
        { &chorusButton, "Bypass the global chorus" },
        { &chorusRateSlider, "Chorus LFO rate (Hz)" },
        { &chorusDepthSlider, "Chorus modulation depth" },
        { &chorusMixSlider, "Chorus dry/wet mix (0 = dry, 1 = wet)" },
        { &reverbButton, "Bypass the global reverb" },
        { &reverbRoomSlider, "Reverb room size (0 = small, 1 = huge)" },
        { &reverbDampingSlider, "Reverb damping -- higher = darker tail" },
        { &reverbMixSlider, "Reverb dry/wet mix" },
        { &delayButton, "Bypass the global delay" },
        { &delayTimeSlider, "Delay time (ms)" },
        { &delayFeedbackSlider, "Delay feedback (0 = single echo, 0.95 = near-infinite)" },
        { &delayMixSlider, "Delay dry/wet mix" },
        { &phaserButton, "Bypass the global phaser" },
        { &phaserRateSlider, "Phaser LFO rate (Hz)" },
        { &phaserDepthSlider, "Phaser modulation depth" },
        { &phaserMixSlider, "Phaser dry/wet mix" },
        { &widthSlider, "Stereo width (0 = mono, 1 = normal, 2 = extra wide)" },
        { &arpButton, "Enable / disable the arpeggiator" },
        { &arpPatternBox, "Arp pattern: Up / Down / Up+Down / Random" },
        { &arpRateSlider, "Arp rate in Hz (when sync is off)" },
        { &arpSyncButton, "Sync arp rate to host BPM" },
        { &arpDivisionBox, "Arp note division when synced to BPM" },
        { &arpOctavesBox, "Arp octave range (1-4 octaves)" },
        { &arpGateSlider, "Arp gate length as % of note duration" },
        { &arpSwingSlider, "Arp swing amount (0 = straight, 50 = full shuffle)" },
        { &masterSlider, "Master output volume (dB)" },
    };

    for (const auto& [client, text] : tips)
        client->setTooltip (text);
}
} // namespace kavrodaw::stock::ui
